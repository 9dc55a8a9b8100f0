// KVMDELG: the event log of a search, written line by line while the search runs so
// that after a crash or forced stop it shows the last file being processed.
//
// Lines are code page 932 with CR LF. The file stays open for appending between lines and
// every line is one write, so the file on disk holds each line as soon as it is written.
// A file deleted meanwhile is created again by the next line; among the per-file lines,
// which come by the thousand a second, the check is made when the folder or the second
// changes and at least every kFileLinesPerCheck lines. Write errors are ignored: the line
// is lost and the search goes on.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "results/date_time.h"

namespace kensora::results {

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // The file all writes go to (EVENTLOG/ + search ID + ".TXT" under the data root).
  void SetPath(std::string path);
  std::string Path() const;

  // Creates the file empty, replacing an existing one.
  void Clear();

  // Lets go of the open file (the next line opens it again).
  void Close();

  // Appends the text and CR LF. A text starting with CR LF gives an empty line first.
  void WriteLine(std::string_view text);

  // Appends time + " : " + text; with blankBefore an empty line precedes it.
  void WriteTimed(std::string_view text, bool blankBefore = false);

  // Records the file being opened: time + " : " + path, once per file (only when the
  // path differs from the path written last).
  void WriteFileLine(std::string_view path);

  // Per-file lines written between two checks that the file still has a name.
  static constexpr int kFileLinesPerCheck = 64;

  // The source of time stamps (the present local time unless replaced).
  void SetClock(std::function<DateTime()> clock);
  DateTime Time() const;

 private:
  void AppendRaw(const std::string& bytes, bool checkDeleted = true);
  void CloseLocked();
  // The time stamp text of the present second (formatted once per second).
  const std::string& StampLocked(bool& changed);

  mutable std::mutex mutex_;
  int fd_ = -1;  // the file open for appending, -1 when not open
  std::string path_;
  std::string lastFilePath_;
  std::function<DateTime()> clock_;
  // Time stamp cache: the clock's reading (or the system second) it was made from.
  std::time_t stampSecond_ = -1;
  DateTime stampTime_;
  std::string stamp_;
  // Per-file lines: the folder last written and its log bytes, the line being built and
  // the lines written since the last deletion check.
  std::string folder_;
  std::string folderBytes_;
  bool folderUtf8_ = true;
  std::string line_;
  std::size_t linePrefix_ = 0;  // bytes of line_ that are the time stamp and the folder (0: none)
  int fileLinesUnchecked_ = 0;
};

// Lines of the operator's interventions and of the automatic report saving.
// Closing the window during a search: the question, then the operator's answer.
void WriteCloseAsked(EventLog& log);
void WriteCloseAnswer(EventLog& log, bool endProgram);
// Automatic report saving: the start, then the saved file or the failure and its folder.
void WriteAutoSaveStarted(EventLog& log);
void WriteAutoSaveDone(EventLog& log, std::string_view reportPath);
void WriteAutoSaveFailed(EventLog& log, std::string_view reportFolder);

// Turns an engine text into the bytes of a log line: UTF-8 becomes code page 932;
// bytes that are not UTF-8 (a raw file name in another encoding) are kept as they are.
std::string ToLogBytes(std::string_view text);

inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace kensora::results
