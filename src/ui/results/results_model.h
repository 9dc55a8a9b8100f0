// The model adapter of the results view: one sheet of the window's own copy of the results
// grid (findings, error events or report) as a Qt table model. Rows are appended through
// the adapter, which keeps the view informed; nothing else writes the sheet while shown.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "results/results_grid.h"

namespace kensora::ui {

class ResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ResultsModel(QObject* parent = nullptr);

  // Views the sheet (owned by the caller; may be null).
  void SetSheet(results::Sheet* sheet);
  results::Sheet* GetSheet() const { return sheet_; }
  // Appends a row of cells to the sheet.
  void AppendRow(std::vector<results::Cell> cells);
  // Replaces data row `row` (1-based) with new cells.
  void ReplaceRow(int row, std::vector<results::Cell> cells);
  // The sheet was changed wholesale (layout or rows).
  void Reload();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The tool tip width of the detected strings, in pixels.
  void SetToolTipWidth(int pixels) { toolTipWidth_ = pixels; }

 private:
  results::Sheet* sheet_ = nullptr;
  int toolTipWidth_ = 600;
};

}  // namespace kensora::ui
