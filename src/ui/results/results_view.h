// The results grid SpResult of the main window (KVFMMNGN): three sheets ("検索抽出ファイル一覧",
// "エラーイベント情報", "検索結果レポート") as tabbed table views over the window's own copy
// of the results grid, with the column captions, widths, hidden columns, colours,
// alignment, icons and the detected strings as tool tips.
#pragma once

#include <QTabWidget>

#include <array>
#include <vector>

#include "results/results_grid.h"

class QTableView;

namespace kensora::ui {

class ResultsModel;

class ResultsView : public QTabWidget {
  Q_OBJECT

 public:
  explicit ResultsView(QWidget* parent = nullptr);

  // The grid the view shows (owned by the caller, kept alive while shown).
  void SetGrid(results::ResultsGrid* grid);
  results::ResultsGrid* Grid() const { return grid_; }
  // Re-reads the whole grid: layout, rows, active sheet and grid lines.
  void Reload();
  // Appends a row to a sheet and scrolls it into view.
  void AppendRow(int sheet, std::vector<results::Cell> cells);
  void ShowSheet(int sheet);
  QTableView* SheetView(int sheet) const { return views_[static_cast<size_t>(sheet)]; }
  ResultsModel* SheetModel(int sheet) const { return models_[static_cast<size_t>(sheet)]; }

 signals:
  // A data row (1-based) of the findings or error event sheet was double-clicked.
  void RowActivated(int sheet, int row);

 private:
  void ApplyLayout(int sheet);

  results::ResultsGrid* grid_ = nullptr;
  std::array<QTableView*, 3> views_{};
  std::array<ResultsModel*, 3> models_{};
  std::array<bool, 3> scrollPending_{};
};

}  // namespace kensora::ui
