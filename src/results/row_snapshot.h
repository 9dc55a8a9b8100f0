// Copies of the results grid that a front end may keep and hand to another thread: the
// layout of the three sheets and single rows. A run sends these to its observer instead of
// the grid its worker goes on filling; the front end builds its own model from them.
#pragma once

#include <array>
#include <vector>

#include "results/results_grid.h"

namespace kensora::results {

// The sheets as a run starts: names, columns and header spans (no rows), and the search
// columns that name the findings count columns.
struct GridLayout {
  std::array<Sheet, 3> sheets;
  SearchColumns columns;
};

// One row of a sheet as it stood when it was sent (row numbers from 1).
struct RowSnapshot {
  int sheet = kFindingsSheet;
  int row = 0;
  std::vector<Cell> cells;
};

inline GridLayout LayoutOf(const ResultsGrid& grid) {
  GridLayout layout;
  for (int s = 0; s < 3; ++s) {
    const Sheet& from = grid.GetSheet(s);
    Sheet& to = layout.sheets[static_cast<std::size_t>(s)];
    to.name = from.name;
    to.columns = from.columns;
    to.headerSpanFirst = from.headerSpanFirst;
    to.headerSpanLast = from.headerSpanLast;
  }
  layout.columns = grid.Columns();
  return layout;
}

inline RowSnapshot SnapshotRow(const ResultsGrid& grid, int sheet, int row) {
  return RowSnapshot{sheet, row, grid.GetSheet(sheet).rows.at(static_cast<std::size_t>(row - 1))};
}

// Gives a front end's own grid the layout: every sheet emptied and given its columns.
inline void ApplyLayout(ResultsGrid& grid, const GridLayout& layout) {
  for (int s = 0; s < 3; ++s) grid.GetSheet(s) = layout.sheets[static_cast<std::size_t>(s)];
  grid.SetColumns(layout.columns);
}

// Puts a row into a front end's own grid at its number (the sheet grows to reach it).
inline void PutRow(ResultsGrid& grid, const RowSnapshot& snapshot) {
  if (snapshot.row < 1) return;
  auto& rows = grid.GetSheet(snapshot.sheet).rows;
  const auto at = static_cast<std::size_t>(snapshot.row);
  if (rows.size() < at) rows.resize(at);
  rows[at - 1] = snapshot.cells;
}

}  // namespace kensora::results
