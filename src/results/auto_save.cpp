// AutoSaveReport of the main window, shared by window, headless and unattended runs.
#include "results/auto_save.h"

#include <sys/stat.h>

namespace kensora::results {

namespace {

// An empty path is rejected before stat. stat follows symbolic links, so a link to a folder counts
// as a folder.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A setting with no matching export type falls back to the workbook type.
ExportType AutoSaveType(const SystemSettings& settings) {
  return ExportTypeFromAutoSaveValue(settings.AUTOSAVEFILETYPE).value_or(ExportType::Workbook);
}

// The path is the folder, a slash when missing, a base name chosen by type, the log-derived name
// and the type's extension. Example: folder "/srv/rep" with LogCopy and search id "S1" gives
// "/srv/rep/S1" followed by the log name and the extension.
std::string AutoSavePath(const SystemSettings& settings, const LogInfo& info,
                         std::string_view searchId) {
  const ExportType type = AutoSaveType(settings);
  std::string base;
  switch (type) {
    case ExportType::Workbook: base = "検索結果"; break;
    case ExportType::LogCopy: base = std::string(searchId); break;
    default: base = std::string(kReportSheetName); break;
  }
  std::string folder = settings.REPORTSENDFOLDER;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + base + GetMakeLogFileName(info, settings) +
         std::string(ExportTypeOf(type).extension);
}

// When the reporting folder is missing, only the message is set and no export is tried. Success
// needs both the exporter's report and a regular file at the computed path. A failure event names
// the folder, not the path.
AutoSaveOutcome AutoSaveReport(const ResultsGrid& grid, const SystemSettings& settings,
                               const LogInfo& info, std::string_view searchId,
                               const std::string& logPath, EventLog& log) {
  AutoSaveOutcome outcome;
  WriteAutoSaveStarted(log);
  if (!IsFolder(settings.REPORTSENDFOLDER)) {
    outcome.message = "reporting folder not found: " + settings.REPORTSENDFOLDER;
  } else {
    outcome.path = AutoSavePath(settings, info, searchId);
    ExportRequest request;
    request.type = AutoSaveType(settings);
    request.sheet = kReportSheet;
    request.path = outcome.path;
    request.logPath = logPath;
    const ExportOutcome written = ExportResults(grid, request);
    outcome.ok = written.ok && IsFile(outcome.path);
    outcome.message = written.message;
  }
  if (outcome.ok) {
    WriteAutoSaveDone(log, outcome.path);
  } else {
    WriteAutoSaveFailed(log, settings.REPORTSENDFOLDER);
  }
  return outcome;
}

}  // namespace kensora::results
