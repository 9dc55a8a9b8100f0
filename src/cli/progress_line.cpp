/*
 * Draws a single status line on standard error that is rewritten in place while a search runs.
 * ProgressText builds the text; ProgressLine keeps the latest counters and path under one mutex,
 * which is shared by the caller's Update and PrintRow and by a redraw thread that Start launches
 * and that wakes every 100 ms. The first Update after Start draws at once; later ones only mark
 * the line dirty for the thread. PrintRow takes the line off the screen before writing a row so
 * the two never mix. Finish, also run by the destructor, stops the thread and erases the line.
 */
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/terminal_text.h"

namespace kensora::cli {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

}  // namespace

std::string ProgressText(const ProgressCounts& c, std::string_view path, double elapsedSeconds,
                         std::size_t columns) {
  const std::string counters = "files " + GroupDigits(c.files) + "  searched " + GroupDigits(c.searched) +
                               "  listed " + GroupDigits(c.listed) + "  " + ShortBytes(c.bytes) + "  " +
                               ElapsedText(elapsedSeconds);
  // One column is kept free; 0 or 1 columns leave no room at all.
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  std::string line = FitEnd(counters, room);
  const std::size_t used = DisplayWidth(line);
  // The path is added only when at least 8 columns remain after the two-space gap. Example: 80
  // columns give a room of 79; counters 50 wide leave 79 - 50 - 2 = 27 columns for the
  // middle-shortened path.
  if (!path.empty() && used + 2 + 8 <= room) {
    line += "  " + FitMiddle(ReadableText(path), room - used - 2);
  }
  return line;
}

bool WantProgress(bool progressFlag, bool noProgressFlag, std::FILE* err) {
  if (noProgressFlag) return false;
  if (progressFlag) return true;
  // Without either flag, progress is shown only when err is a terminal.
  return ::isatty(::fileno(err)) == 1;
}

ProgressLine::ProgressLine(std::FILE* err, std::FILE* out)
    : err_(err), clearForRows_(::isatty(::fileno(out)) == 1 && ::isatty(::fileno(err)) == 1) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  start_ = std::chrono::steady_clock::now();
  running_ = true;
  thread_ = std::thread([this] { Loop(); });
}

void ProgressLine::Update(const ProgressCounts& counts, std::string_view path) {
  std::lock_guard lock(mutex_);
  counts_ = counts;
  // Assigned only on change, so a repeated path costs no copy.
  if (path_ != path) path_.assign(path);
  dirty_ = true;
  // Draws immediately so the line appears without waiting up to 100 ms for the thread. Before
  // Start, nothing is drawn.
  if (!everDrawn_ && running_) DrawLocked();
}

void ProgressLine::PrintRow(std::FILE* out, const std::string& text) {
  std::lock_guard lock(mutex_);
  if ((out == err_ || clearForRows_) && shownWidth_ > 0) {
    ClearLocked();
    // The erased line must be redrawn on the next tick, even when its text has not changed.
    dirty_ = true;
  }
  std::fputs(text.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

void ProgressLine::Finish() {
  {
    std::lock_guard lock(mutex_);
    // A second Finish (the destructor after an explicit call) returns here.
    if (!running_) return;
    running_ = false;
  }
  // Notified after the lock is released, so the waiting thread can reacquire it and see running_
  // false.
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The line is cleared only after the join, so the thread cannot draw it again afterwards.
  std::lock_guard lock(mutex_);
  ClearLocked();
}

void ProgressLine::Loop() {
  std::unique_lock lock(mutex_);
  while (running_) {
    // The predicate ends the wait early when Finish clears running_.
    wake_.wait_for(lock, kInterval, [this] { return !running_; });
    if (!running_) break;
    // Nothing to show before the walk meets its first file; after that the elapsed
    // time changes the line even when the counters do not.
    if (everDrawn_) DrawLocked();
  }
}

std::size_t ProgressLine::Columns() const {
  winsize ws{};
  // The width of err's terminal; the fallback is COLUMNS in the range 1 to 9999, else 80.
  if (::ioctl(::fileno(err_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* c = std::getenv("COLUMNS"); c != nullptr && *c != '\0') {
    const long n = std::strtol(c, nullptr, 10);
    if (n > 0 && n < 10000) return static_cast<std::size_t>(n);
  }
  return 80;
}

void ProgressLine::DrawLocked() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string text = ProgressText(counts_, path_, elapsed, Columns());
  // Skips output when the same text is already on screen and nothing erased it; the elapsed time
  // usually makes the text differ.
  if (everDrawn_ && !dirty_ && text == lastText_ && shownWidth_ > 0) return;
  const std::size_t width = DisplayWidth(text);
  std::string out = "\r" + text;
  // Blank out what is left of a longer earlier line, then return to the line's end.
  if (width < shownWidth_) out += std::string(shownWidth_ - width, ' ') + "\r" + text;
  std::fputs(out.c_str(), err_);
  std::fflush(err_);
  shownWidth_ = width;
  lastText_ = text;
  dirty_ = false;
  everDrawn_ = true;
}

void ProgressLine::ClearLocked() {
  if (shownWidth_ == 0) return;
  // Spaces overwrite the line, and the carriage return leaves the cursor at column 0 for the next
  // output.
  std::fputs(("\r" + std::string(shownWidth_, ' ') + "\r").c_str(), err_);
  std::fflush(err_);
  shownWidth_ = 0;
}

}  // namespace kensora::cli
