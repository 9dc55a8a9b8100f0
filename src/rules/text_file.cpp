/*
 * Reads and writes the program's own text files: EncodeTextFile picks code page 932 when the text
 * survives a round trip and UTF-8 otherwise, and DecodeTextFile reverses that line by line.
 * SplitLines cuts file bytes into lines, ReadFileBytes and WriteFileBytes move whole files with
 * POSIX calls that retry on EINTR, and TrimText strips ASCII and full-width blanks. A reader goes
 * ReadFileBytes, SplitLines, then DecodeTextFile on each line; a writer builds UTF-8 text, encodes
 * it once and writes it.
 */
#include "rules/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "text/encoding.h"

namespace kensora::rules {

std::string EncodeTextFile(std::string_view utf8) {
  // The choice covers the whole text: one line that code page 932 cannot hold keeps every line in
  // UTF-8.
  std::string cp = text::ToCp932(utf8);
  if (text::FromCp932(cp) == utf8) return cp;
  return std::string(utf8);
}

std::string DecodeTextFile(std::string_view bytes) {
  // Valid UTF-8 is taken first, so pure ASCII decodes the same under either reading.
  if (text::IsValidUtf8(bytes)) return std::string(bytes);
  return text::FromCp932(bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop stops at the end of the text, so "a\nb\n" gives {"a","b"}, "a\n\nb" keeps the empty
  // middle line, and an empty text gives no lines.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

bool ReadFileBytes(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // 64 KiB stack buffer; out grows by append until read returns 0.
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  // A partial write moves done forward and the loop writes the rest; an EINTR retries the same
  // chunk.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // A failing close also counts as a failed write.
  return ::close(fd) == 0;
}

std::string TrimText(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  bool changed = true;
  // Passes repeat until nothing changes, because ASCII blanks and full-width blanks can alternate
  // at an end; for example a space, then a full-width blank, then a tab are all removed over two
  // passes.
  while (changed) {
    changed = false;
    while (!s.empty() && blank(s.front())) { s.remove_prefix(1); changed = true; }
    while (!s.empty() && blank(s.back())) { s.remove_suffix(1); changed = true; }
    if (s.size() >= 3 && s.substr(0, 3) == "\xE3\x80\x80") { s.remove_prefix(3); changed = true; }
    if (s.size() >= 3 && s.substr(s.size() - 3) == "\xE3\x80\x80") { s.remove_suffix(3); changed = true; }
  }
  return std::string(s);
}

}  // namespace kensora::rules
