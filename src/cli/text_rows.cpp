/*
 * Builds the lines of the text output format from the results grid: one line per findings-sheet
 * row, one per error-sheet row, and a closing summary line. A findings line starts with the
 * readable path and then adds, for each non-empty count column, that column's caption and count. A
 * red count cell gets a trailing "+", and a cell note is added in parentheses, shortened to
 * kTextStringsWidth.
 */
#include "cli/text_rows.h"

#include "cli/terminal_text.h"
#include "detect/categories.h"

namespace kensora::cli {
namespace {

// Category caption of a findings count column: the category's own caption, the
// dictionary name for a user dictionary column.
std::string ColumnCaption(const results::ResultsGrid& grid, int column) {
  const std::string code = results::ColumnCategoryCode(column, grid.Columns());
  // Column 5 is shared, and SlotOfColumn(5) gives the SHIMEI slot, so the MYOUJI code is tested
  // first to give that column the caption of the Myouji entry.
  if (code == "MYOUJI") return std::string(detect::kCategoryLabels[1]);
  // Columns 6 to 14 map to fixed slots 2 to 10, so column 7 gives slot 3 and its caption. Columns
  // 15 to 19 give slots 11 to 15, which fall through to the sheet's own caption.
  const int slot = detect::SlotOfColumn(column);
  if (slot >= 0 && slot < kFixedCategoryCount) {
    return std::string(detect::kCategoryLabels[static_cast<std::size_t>(slot)]);
  }
  const auto& sheet = grid.GetSheet(results::kFindingsSheet);
  // The column is bounds-checked before indexing. An empty caption, like an out-of-range column,
  // falls back to the category code.
  if (column < sheet.ColumnCount() && !sheet.columns[static_cast<std::size_t>(column)].caption.empty()) {
    return ReadableText(sheet.columns[static_cast<std::size_t>(column)].caption);
  }
  return code;
}

}  // namespace

std::string TextFindingLine(const results::ResultsGrid& grid, int row) {
  const results::Sheet& s = grid.GetSheet(results::kFindingsSheet);
  std::string line = ReadableText(s.TextAt(row, results::kColPath));
  // Every count column from first to last is visited in sheet order, and columns whose cell text
  // is empty add nothing.
  for (int c = results::kColFirstCount; c <= results::kColLastCount; ++c) {
    if (s.TextAt(row, c).empty()) continue;
    const results::Cell& cell = s.At(row, c);
    line += "  " + ColumnCaption(grid, c) + " " + cell.text;
    if (cell.colour == results::kRed) line += "+";
    if (!cell.note.empty()) line += " (" + FitEnd(ReadableText(cell.note), kTextStringsWidth) + ")";
  }
  return line;
}

std::string TextEventLine(const results::ResultsGrid& grid, int row) {
  const results::Sheet& s = grid.GetSheet(results::kErrorSheet);
  std::string kind(s.TextAt(row, results::kErrColKind));
  // A row with no kind is shown as an error.
  if (kind.empty()) kind = results::kKindError;
  std::string line = ReadableText(s.TextAt(row, results::kErrColPath)) + "  [" + kind + "]";
  const std::string_view message = s.TextAt(row, results::kErrColMessage);
  if (!message.empty()) line += " " + ReadableText(message);
  return line;
}

std::string TextSummaryLine(const TextSummary& m) {
  std::string line = "files " + GroupDigits(m.files) + ", searched " + GroupDigits(m.searched);
  if (m.showExcluded) line += ", excluded " + GroupDigits(m.excluded);
  line += ", listed " + GroupDigits(m.listed) + ", errors " + GroupDigits(m.errors);
  line += ", bytes " + GroupDigits(m.bytes) + ", elapsed " + ElapsedText(m.elapsedSeconds);
  // Only the "quick" and "date" modes add the unchanged and restored counters. Any other mode,
  // including an empty one, leaves them out.
  if (m.mode == "quick" || m.mode == "date") {
    line += ", mode " + m.mode + ", unchanged " + GroupDigits(m.skippedUnchanged) + ", restored " +
            GroupDigits(m.restored);
  }
  if (!m.log.empty()) line += ", log " + ReadableText(m.log);
  if (m.stopped) line += " (stopped)";
  return line;
}

}  // namespace kensora::cli
