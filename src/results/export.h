// Report export (ExportResults of KVFMMNGN): the results grid written as a workbook, CSV,
// HTML, XML, tab-separated text or a copy of the search history log.
//
// Every form is written to a new file beside the target, flushed and renamed over it, so
// a failed export never leaves a half-written report in place of a good one. The writer
// reads the grid and never changes it.
//
// Columns: a sheet is exported as the operator sees it — the visible columns only, in
// grid order; the hidden row-number and status columns, the categories the search did not
// use, the picture column and the filler column are left out. Counts are plain numbers;
// a count that reached its maximum is red in the workbook and the detected strings are the
// comment of their count cell there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/results_grid.h"

namespace kensora::results {

enum class ExportType : int { Workbook = 1, Csv = 2, Html = 3, Xml = 4, Text = 5, LogCopy = 7 };

struct ExportTypeInfo {
  ExportType type;
  std::string_view menuItem;       // item of the "ファイル出力" menu
  std::string_view autoSaveValue;  // the AUTOSAVEFILETYPE value naming it
  std::string_view extension;      // ".XLSX", ".CSV", ...
  std::string_view filterName;     // save dialog filter description
  std::string_view filterPattern;  // save dialog filter pattern
};

// The six forms in menu order.
const std::vector<ExportTypeInfo>& ExportTypes();
const ExportTypeInfo& ExportTypeOf(ExportType type);
// The form an AUTOSAVEFILETYPE value names (trimmed), or nothing for an unknown value.
std::optional<ExportType> ExportTypeFromAutoSaveValue(std::string_view value);
// The form a short name names ("xlsx", "csv", "html", "xml", "txt", "plg"), or nothing.
std::optional<ExportType> ExportTypeFromName(std::string_view name);

// Default base name: "検索結果" for the workbook, the search ID for the log copy, else the
// name of the exported sheet.
std::string ExportDefaultBaseName(ExportType type, const ResultsGrid& grid, int sheet,
                                  std::string_view searchId);
// The path with the form's extension appended when its file name has no extension.
std::string AddExportExtension(std::string_view path, ExportType type);

struct ExportRequest {
  ExportType type = ExportType::Csv;
  int sheet = kFindingsSheet;  // the sheet exported by CSV, HTML, XML and text
  std::string path;            // the file to write
  std::string logPath;         // log copy: the search history log of the results shown
};

struct ExportOutcome {
  bool ok = false;
  std::string message;  // what failed, empty on success
};

ExportOutcome ExportResults(const ResultsGrid& grid, const ExportRequest& request);

// The texts of the exported columns of a sheet: the caption row first, then every data
// row. Texts are UTF-8 (file names that are not UTF-8 are read as code page 932).
std::vector<std::vector<std::string>> ExportTable(const ResultsGrid& grid, int sheet);

}  // namespace kensora::results
