// The jsonl rows of the headless scanner: one line per findings row ("finding"), error
// event row ("event") and run ("summary"). Used by the live run and by --open-log, so a
// saved log prints exactly what the run printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/results_grid.h"

namespace kensora::results {

// Text for showing bytes that may not be UTF-8: UTF-8 as it is, else the code page 932
// decoding when every byte decodes (a raw Shift_JIS file name), else UTF-8 with U+FFFD for
// every byte that is not.
std::string ReadableText(std::string_view bytes);

// A JSON string literal of ReadableText(text).
std::string JsonString(std::string_view text);

// "path":<readable text>, followed by ,"path_bytes":<base64 of the exact bytes> when the
// text is not those bytes (a name that is not UTF-8), so that the file can still be named.
std::string JsonPathFields(std::string_view bytes);

// {"type":"finding","no":..,"path":..,["path_bytes":..,]"size":..,"counts":{..},"strings":{..},"max":[..],
//  "file_type":..,"modified":..,"created":..} of findings row `row` (1-based).
std::string RenderFindingRow(const ResultsGrid& grid, int row);
// The same row appended to `out` (a buffer kept from row to row).
void AppendFindingRow(std::string& out, const ResultsGrid& grid, int row);
// {"type":"event","no":..,"path":..,["path_bytes":..,]"size":..,"file_type":..,"kind":..,"message":..,"time":..}
std::string RenderEventRow(const ResultsGrid& grid, int row);

struct RunSummary {
  std::string searchId;
  std::string log;  // log path as shown (data-root relative for a run)
  std::int64_t files = 0, searched = 0, excluded = 0, listed = 0, events = 0, bytes = 0,
               folders = 0;
  std::vector<std::pair<std::string, std::int64_t>> totals;  // searched categories only
  bool stopped = false;
  std::string mode = "normal";  // "normal", "quick" or "date": the mode the run used
  std::int64_t skippedUnchanged = 0;  // files the quick database showed unchanged, not read
  std::int64_t restored = 0;          // of those, files whose recorded findings were put back
  std::string report;       // the report the automatic saving wrote
  std::string reportError;  // why the automatic saving failed
};

std::string RenderSummary(const RunSummary& summary);

// Detection totals of the searched categories, in column order, keyed by category code.
std::vector<std::pair<std::string, std::int64_t>> SearchedTotals(const ResultsGrid& grid);

// Grid property holding the number of folders met (the report sheet does not show it).
inline constexpr std::string_view kPropFolders = "folders";
// Grid properties holding the run's search mode and quick-search counters.
inline constexpr std::string_view kPropMode = "mode";
inline constexpr std::string_view kPropSkippedUnchanged = "skipped_unchanged";
inline constexpr std::string_view kPropRestored = "restored";

// The order in which a run printed its rows, kept with the grid (and so in the saved log)
// so that a reopened log prints its rows in the same order. The live run calls
// NoteRowPrinted for every row it prints, before the log is saved.
inline constexpr std::string_view kPropRowOrder = "row_order";
void NoteRowPrinted(ResultsGrid& grid, int sheet, int row);

// Every findings and error row of the grid as jsonl lines: first in the recorded order,
// then any row not recorded (findings, then error events).
std::vector<std::string> RenderAllRows(const ResultsGrid& grid);

// The summary of a completed grid (a reopened log): counts from the report sheet.
RunSummary SummaryFromGrid(const ResultsGrid& grid, std::string logPath);

}  // namespace kensora::results
