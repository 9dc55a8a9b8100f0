// Automatic report saving (AutoSaveReport): at the end of a search that was not stopped,
// the report is written into the reporting folder in the form AUTOSAVEFILETYPE names, and
// the outcome goes to the event log.
#pragma once

#include <string>

#include "app/system_settings.h"
#include "results/event_log.h"
#include "results/export.h"
#include "results/log_info.h"
#include "results/results_grid.h"

namespace kensora::results {

struct AutoSaveOutcome {
  bool ok = false;
  std::string path;     // the report file (also set on failure: the file that was tried)
  std::string message;  // what failed
};

// The form and the file of the automatic report: REPORTSENDFOLDER + base name +
// GetMakeLogFileName + extension; an unknown AUTOSAVEFILETYPE means the workbook.
ExportType AutoSaveType(const SystemSettings& settings);
std::string AutoSavePath(const SystemSettings& settings, const LogInfo& info,
                         std::string_view searchId);

// Writes the report (the report sheet for the single-sheet forms; the log copy reads
// `logPath`) and the event log lines of the start and of the success or failure.
AutoSaveOutcome AutoSaveReport(const ResultsGrid& grid, const SystemSettings& settings,
                               const LogInfo& info, std::string_view searchId,
                               const std::string& logPath, EventLog& log);

}  // namespace kensora::results
