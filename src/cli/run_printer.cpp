#include "cli/run_printer.h"

#include "cli/text_rows.h"
#include "results/jsonl.h"

namespace kensora::cli {

RowPrinter::RowPrinter(std::FILE* out, bool text, ProgressLine* progress)
    : out_(out), text_(text), progress_(progress) {}

void RowPrinter::GridReset(results::GridLayout layout) { results::ApplyLayout(rowGrid_, layout); }

const results::ResultsGrid& RowPrinter::OneRow(const results::RowSnapshot& row) {
  for (int s = 0; s < 3; ++s) rowGrid_.GetSheet(s).rows.clear();
  rowGrid_.GetSheet(row.sheet).rows.push_back(row.cells);
  return rowGrid_;
}

void RowPrinter::EventRow(results::RowSnapshot row) {
  const results::ResultsGrid& grid = OneRow(row);
  Print(text_ ? TextEventLine(grid, 1) : results::RenderEventRow(grid, 1));
  // Exclusion rows (an excluded folder, a skipped file) are no errors.
  const auto& sheet = grid.GetSheet(results::kErrorSheet);
  if (sheet.TextAt(1, results::kErrColKind) != results::kKindExcluded) ++errorRows;
}

void RowPrinter::FindingRow(results::RowSnapshot row) {
  const results::ResultsGrid& grid = OneRow(row);
  Print(text_ ? TextFindingLine(grid, 1) : results::RenderFindingRow(grid, 1));
  listed = true;
}

void RowPrinter::Progress(scan::RunProgress progress) {
  if (progress_ == nullptr) return;
  const scan::RunTotals& run = progress.run;
  progress_->Update({run.files, run.searchedFiles, run.listedFiles, run.bytes}, progress.path);
}

void RowPrinter::Print(const std::string& line) {
  if (progress_ != nullptr) {
    progress_->PrintRow(out_, line);
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
}

}  // namespace kensora::cli
