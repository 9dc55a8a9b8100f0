// The report sheet ("検索結果レポート"): its start part, written when a search starts, and
// its end part, written when the search ends, with the event log lines of both steps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_settings.h"
#include "platform/terminal_info.h"
#include "results/date_time.h"
#include "results/event_log.h"
#include "results/results_grid.h"

namespace kensora::results {

// One row of the report sheet: section -1 writes "★", 0 nothing, n > 0 the number.
void AddReportRow(ResultsGrid& grid, int section, std::string_view sectionName, int itemNumber,
                  std::string_view item, bool itemRight, std::string_view value, bool valueRight,
                  std::string_view content);
inline void AddBlankReportRow(ResultsGrid& grid) {
  AddReportRow(grid, 0, {}, 0, {}, false, {}, false, {});
}
// Text colour of one cell of the last report row.
void ColourReportCell(ResultsGrid& grid, int column, std::uint32_t colour);

struct ReportDrive {
  std::string root;  // mount point
  bool selected = false;
  bool localFixed = false;  // drive type 3
};

struct ReportTarget {
  std::string path;
  std::string kindName;  // the target's kind name from the target list
};

struct ReportStart {
  std::string conditionCode;
  int searchMode = 0;      // 0 normal, 1 quick, 2 date-specified
  std::string searchDay;   // "yyyy/mm/dd" of a date-specified search
  const SystemSettings* settings = nullptr;
  platform::TerminalInfo terminal;
  bool driveMode = false;
  std::vector<ReportDrive> drives;    // drive mode: the drive table in order
  std::vector<ReportTarget> targets;  // file/folder mode: the run's targets
  std::string searchId;
  DateTime start;
  bool unattended = false;
};

struct ReportEnd {
  DateTime start, end;
  bool stopped = false;
  std::int64_t filesMet = 0, filesSearched = 0, filesNotSearched = 0, bytesMet = 0;
  std::string nameLevelText;    // e.g. "3: 一般的名字(中速)【推奨】"
  std::string freeKeywordText;  // the free keyword box as typed
};

// Mode text of the report and the run: "通常検索", "クイック検索", "日付指定検索(...)".
std::string SearchModeText(int searchMode, std::string_view searchDay);
// "すべてのファイルが対象", "指定した拡張子のみ対象" or "指定した拡張子を除く".
std::string ExtensionModeText(int findMode);

void StartReport(ResultsGrid& grid, const ReportStart& in, EventLog& log);
void EndReport(ResultsGrid& grid, const ReportEnd& in, EventLog& log);

// Detection totals of the 16 report conditions (SHIMEI, MYOUJI, JHUSHO, TEL, CREDIT, MAIL,
// KOUZA, KIMITSU, PW, PI, FREE, UDIC1..5): the sum of the findings sheet's counts.
std::array<std::int64_t, 16> DetectionTotals(const ResultsGrid& grid);
// Category code of report condition k (1..16).
std::string_view ConditionCode(int k);

}  // namespace kensora::results
