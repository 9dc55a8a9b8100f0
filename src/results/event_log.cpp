// KVMDELG
#include "results/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "text/encoding.h"

namespace kensora::results {

namespace {

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string ToLogBytes(std::string_view text) {
  if (text::IsValidUtf8(text)) return text::ToCp932(text);
  return std::string(text);
}

void EventLog::SetPath(std::string path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
  lastFilePath_.clear();
}

std::string EventLog::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void EventLog::SetClock(std::function<DateTime()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
}

DateTime EventLog::Time() const {
  std::lock_guard lock(mutex_);
  return clock_ ? clock_() : Now();
}

void EventLog::Clear() {
  std::lock_guard lock(mutex_);
  lastFilePath_.clear();
  if (path_.empty()) return;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void EventLog::AppendRaw(const std::string& bytes) {
  if (path_.empty()) return;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  WriteAll(fd, bytes);
  ::close(fd);
}

void EventLog::WriteLine(std::string_view text) {
  std::string bytes = ToLogBytes(text);
  bytes += kCrLf;
  std::lock_guard lock(mutex_);
  AppendRaw(bytes);
}

void EventLog::WriteTimed(std::string_view text, bool blankBefore) {
  std::string line = blankBefore ? std::string(kCrLf) : std::string();
  line += FormatGeneralDate(Time());
  line += " : ";
  line += text;
  WriteLine(line);
}

void EventLog::WriteFileLine(std::string_view path) {
  {
    std::lock_guard lock(mutex_);
    if (path == lastFilePath_) return;
    lastFilePath_ = std::string(path);
  }
  WriteTimed(path);
}

}  // namespace kensora::results
