// The headless scanner's observer of a search run: prints each row as it comes (jsonl or
// text) and feeds the progress line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "cli/progress_line.h"
#include "results/results_grid.h"
#include "results/row_snapshot.h"
#include "scan/scan_run.h"

namespace kensora::cli {

class RowPrinter : public scan::RunObserver {
 public:
  // `progress` may be null (no progress line).
  RowPrinter(std::FILE* out, bool text, ProgressLine* progress);

  void GridReset(results::GridLayout layout) override;
  void EventRow(results::RowSnapshot row) override;
  void FindingRow(results::RowSnapshot row) override;
  void Progress(scan::RunProgress progress) override;
  bool WantsProgress() const override { return progress_ != nullptr; }

  bool listed = false;
  std::uint64_t errorRows = 0;

 private:
  // Renders the row from a one-row sheet (the row's cells moved in): the renderers read
  // the cells, the columns and the search columns, never the row's place.
  const results::ResultsGrid& OneRow(results::RowSnapshot& row);
  void Print(const std::string& line);

  std::FILE* out_;
  bool text_;
  ProgressLine* progress_;
  results::ResultsGrid rowGrid_;
  std::string line_;  // the row being printed, its storage kept from row to row
};

}  // namespace kensora::cli
