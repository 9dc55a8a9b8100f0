// KVMDELG
#include "results/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "text/encoding.h"

namespace kensora::results {

namespace {

// Appends the bytes to the file open for appending. A write at an offset with
// RWF_APPEND appends just the same, without the lock a write at the file position takes
// while the descriptor is shared by threads; a kernel without it gets a plain write.
void WriteAll(int fd, const std::string& bytes) {
  static std::atomic<bool> plain{false};
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = -1;
    if (!plain.load(std::memory_order_relaxed)) {
      const iovec part{const_cast<char*>(bytes.data() + done), bytes.size() - done};
      n = ::pwritev2(fd, &part, 1, 0, RWF_APPEND);
      if (n < 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) {
        plain.store(true, std::memory_order_relaxed);
        continue;
      }
    } else {
      n = ::write(fd, bytes.data() + done, bytes.size() - done);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// Printable ASCII and the line controls, which code page 932 keeps as their own bytes
// (some other controls it maps elsewhere).
bool IsAscii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  // Eight bytes a step: every byte from 0x20 to 0x7E passes without a look of its own.
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // A byte below 0x20, or above 0x7E (0x7F adds up to 0x80; bytes from 0x80 have it).
    if (((w - kOnes * 0x20) | (w + kOnes * 0x01) | w) & kHigh) break;
  }
  for (; n > 0; ++p, --n) {
    const auto b = static_cast<unsigned char>(*p);
    if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b >= 0x7F) return false;
  }
  return true;
}

// Checked once against the converter itself, so that a converter that did not keep
// these bytes would still be used.
bool AsciiIsCp932() {
  static const bool same = [] {
    std::string ascii = "\t\r\n";
    for (int c = 0x20; c < 0x7F; ++c) ascii.push_back(static_cast<char>(c));
    return text::ToCp932(ascii) == ascii;
  }();
  return same;
}

}  // namespace

std::string ToLogBytes(std::string_view text) {
  if (IsAscii(text) && AsciiIsCp932()) return std::string(text);
  if (text::IsValidUtf8(text)) return text::ToCp932(text);
  return std::string(text);
}

EventLog::~EventLog() { CloseLocked(); }

void EventLog::SetPath(std::string path) {
  std::lock_guard lock(mutex_);
  if (path != path_) CloseLocked();
  path_ = std::move(path);
  lastFilePath_.clear();
}

void EventLog::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void EventLog::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string EventLog::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void EventLog::SetClock(std::function<DateTime()> clock) {
  std::lock_guard lock(mutex_);
  clock_ = std::move(clock);
  stampSecond_ = -1;
  stamp_.clear();
}

DateTime EventLog::Time() const {
  std::lock_guard lock(mutex_);
  return clock_ ? clock_() : Now();
}

void EventLog::Clear() {
  std::lock_guard lock(mutex_);
  lastFilePath_.clear();
  CloseLocked();
  if (path_.empty()) return;
  // Kept open: the lines of the search are appended to it.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

void EventLog::AppendRaw(const std::string& bytes, bool checkDeleted) {
  if (path_.empty()) return;
  // A file deleted since the last line (the event log list deletes files while a search
  // runs) has no links left: the line goes to a new file under the path, as it would
  // had the file been opened for every line.
  if (checkDeleted && fd_ >= 0) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_nlink == 0) CloseLocked();
  }
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  WriteAll(fd_, bytes);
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

const std::string& EventLog::StampLocked(bool& changed) {
  DateTime t;
  if (clock_) {
    t = clock_();
  } else {
    const std::time_t now = std::time(nullptr);
    if (now == stampSecond_ && !stamp_.empty()) {
      changed = false;
      return stamp_;
    }
    stampSecond_ = now;
    t = ToDateTime(now);
  }
  changed = stamp_.empty() || !(t == stampTime_);
  if (changed) {
    stampTime_ = t;
    stamp_ = FormatGeneralDate(t);
  }
  return stamp_;
}

// The same line as WriteTimed(path), made with the work that repeats from file to file
// done once: the time stamp once a second, the folder's conversion once a folder.
void EventLog::WriteFileLine(std::string_view path) {
  std::lock_guard lock(mutex_);
  if (path == lastFilePath_) return;
  lastFilePath_.assign(path);
  bool secondChanged = false;
  const std::string& stamp = StampLocked(secondChanged);
  const void* last = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
  const std::string_view folder =
      last == nullptr ? std::string_view()
                      : path.substr(0, static_cast<std::size_t>(static_cast<const char*>(last) - path.data()) + 1);
  const std::string_view name = path.substr(folder.size());
  bool folderChanged = false;
  if (folder != folder_) {
    folder_.assign(folder);
    folderUtf8_ = text::IsValidUtf8(folder);
    folderBytes_ = folderUtf8_ ? ToLogBytes(folder) : std::string(folder);
    folderChanged = true;
  }
  // A path that is not UTF-8 as a whole is written as its bytes stand; splitting it at a
  // "/" keeps every UTF-8 sequence whole, so the parts are converted alike.
  const bool ascii = IsAscii(name);
  if (folderUtf8_ && (ascii || text::IsValidUtf8(name))) {
    // "stamp : folder" stays at the start of the line while neither changes.
    if (folderChanged || secondChanged || linePrefix_ == 0) {
      line_.assign(stamp);
      line_ += " : ";
      line_ += folderBytes_;
      linePrefix_ = line_.size();
    } else {
      line_.resize(linePrefix_);
    }
    if (ascii && AsciiIsCp932()) {
      line_.append(name);
    } else {
      line_ += text::ToCp932(name);
    }
  } else {
    line_.assign(stamp);
    line_ += " : ";
    line_.append(path);
    linePrefix_ = 0;
  }
  line_ += kCrLf;
  const bool check = folderChanged || secondChanged || ++fileLinesUnchecked_ >= kFileLinesPerCheck;
  if (check) fileLinesUnchecked_ = 0;
  AppendRaw(line_, check);
}

void WriteCloseAsked(EventLog& log) {
  log.WriteTimed("検索処理中にプログラム終了指示を受け付けました...終了確認メッセージを表示", true);
}

void WriteCloseAnswer(EventLog& log, bool endProgram) {
  log.WriteTimed(std::string(endProgram ? "終了ボタンが選択されました...プログラムを終了します"
                                        : "キャンセルボタンが選択されました...処理を続行します") +
                 std::string(kCrLf));
}

void WriteAutoSaveStarted(EventLog& log) { log.WriteTimed("報告ファイルを自動保存します...", true); }

void WriteAutoSaveDone(EventLog& log, std::string_view reportPath) {
  log.WriteTimed("報告ファイルが保存されました");
  log.WriteLine("　　　 報告ファイル : " + std::string(reportPath));
}

void WriteAutoSaveFailed(EventLog& log, std::string_view reportFolder) {
  log.WriteTimed(
      "報告ファイルの保存に失敗しました...報告先フォルダが見つからないか書込み禁止の可能性があります");
  log.WriteLine("　　 報告先フォルダ : " + std::string(reportFolder));
}

}  // namespace kensora::results
