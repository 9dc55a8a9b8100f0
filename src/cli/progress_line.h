// The progress line of kensora-scan on standard error: one line rewritten in place,
// at most ten times a second, while a search runs, and cleared at its end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kensora::cli {

struct ProgressCounts {
  std::uint64_t files = 0, searched = 0, listed = 0, bytes = 0;
};

// "files 1,234  searched 1,200  listed 3  12.3 MB  0:05  /home/.../name.txt" in fewer
// than `columns` terminal columns (the last column is left free so the line never wraps).
std::string ProgressText(const ProgressCounts& counts, std::string_view path, double elapsedSeconds,
                         std::size_t columns);

// Whether to show progress: --progress / --no-progress as given (the last one wins),
// otherwise when standard error is a terminal.
bool WantProgress(bool progressFlag, bool noProgressFlag, std::FILE* err);

class ProgressLine {
 public:
  // `out`: the stream rows go to; when it shows on the same terminal, the line is taken
  // off the screen while a row is printed.
  ProgressLine(std::FILE* err, std::FILE* out);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Starts the clock and the redraw thread.
  void Start();
  // New counters and current path (exact bytes); drawn now when nothing was drawn yet,
  // otherwise by the redraw thread.
  void Update(const ProgressCounts& counts, std::string_view path);
  // Prints `text` and a line end to `out` (a row, or a message on standard error) with
  // the progress line off the screen.
  void PrintRow(std::FILE* out, const std::string& text);
  // Stops the redraw thread and clears the line.
  void Finish();

 private:
  void Loop();
  void DrawLocked();
  void ClearLocked();
  std::size_t Columns() const;

  std::FILE* err_;
  bool clearForRows_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool running_ = false;
  bool dirty_ = false;
  bool everDrawn_ = false;
  std::size_t shownWidth_ = 0;  // columns of the line on the screen, 0 when none
  std::string lastText_;
  ProgressCounts counts_;
  std::string path_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kensora::cli
