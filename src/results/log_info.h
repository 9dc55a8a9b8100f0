// File-name elements of a search (GetLogInfo) and the report file-name suffix
// (GetMakeLogFileName).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/system_settings.h"
#include "results/date_time.h"
#include "results/results_grid.h"

namespace kensora::results {

struct LogInfo {
  std::string computerName, userName, staffId, postName, pcCaption, pcNumber;
  std::string searchDate;     // start time "yyyymmddhhnnss", empty when unknown
  std::string conditionCode;
  // Reopened logs only: the search ID found in the report and its decoded start time.
  std::string searchId;
  std::optional<DateTime> start;
};

// For a new search: the computer name, the user texts of the settings (trimmed), the
// start time (unset = no search started) and the search condition code.
LogInfo GetLogInfo(const SystemSettings& settings, std::string_view computerName,
                   const DateTime& start, std::string_view conditionCode);
// For a reopened log: read from the report sheet of the loaded grid.
LogInfo GetLogInfo(const ResultsGrid& grid);

// "_" + element for each element switched on and not blank, then "_" + search date.
std::string GetMakeLogFileName(const LogInfo& info, const SystemSettings& settings);

// Removes the characters a file name cannot carry: full-width space, space, \ / ･ : ; * " < > | . ?
std::string CleanFileNameText(std::string_view text);

// Half-width spaces trimmed from both ends.
std::string TrimSpaces(std::string_view text);

}  // namespace kensora::results
