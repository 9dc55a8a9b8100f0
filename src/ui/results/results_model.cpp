/*
 * Presents one results sheet as a flat Qt table. Rows and columns come straight from the sheet,
 * and each cell's kind, colour, alignment, note and image serve the display, foreground,
 * alignment, tool tip and decoration roles. Writes go through AppendRow and ReplaceRow, which wrap
 * each sheet change in the model's insert or change notifications. SetSheet and Reload reset the
 * whole model, so attached views drop their state and read everything again.
 */
#include "ui/results/results_model.h"

#include <QBrush>
#include <QColor>

#include "ui/format.h"
#include "ui/resources/pictures.h"

namespace kensora::ui {
namespace {

Qt::Alignment AlignmentOf(results::Align a) {
  switch (a) {
    case results::Align::Left: return Qt::AlignLeft | Qt::AlignVCenter;
    case results::Align::Centre: return Qt::AlignCenter;
    case results::Align::Right: return Qt::AlignRight | Qt::AlignVCenter;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultsModel::SetSheet(results::Sheet* sheet) {
  // The pointer changes between beginResetModel and endResetModel, so a view never pairs the row
  // counts of one sheet with the cells of another.
  beginResetModel();
  sheet_ = sheet;
  endResetModel();
}

void ResultsModel::Reload() {
  beginResetModel();
  endResetModel();
}

void ResultsModel::AppendRow(std::vector<results::Cell> cells) {
  if (sheet_ == nullptr) return;
  // The new row's index equals the current count: with 4 rows, index 4 is announced before the
  // push.
  const int row = sheet_->RowCount();
  beginInsertRows({}, row, row);
  // Short rows are padded and long ones cut to the column count, so data() finds a cell in every
  // column.
  cells.resize(static_cast<size_t>(sheet_->ColumnCount()));
  sheet_->rows.push_back(std::move(cells));
  endInsertRows();
}

void ResultsModel::ReplaceRow(int row, std::vector<results::Cell> cells) {
  // row is 1-based: ReplaceRow(1, …) overwrites rows[0] and refreshes view row 0 across all
  // columns; out-of-range rows are ignored.
  if (sheet_ == nullptr || row < 1 || row > sheet_->RowCount()) return;
  cells.resize(static_cast<size_t>(sheet_->ColumnCount()));
  sheet_->rows[static_cast<size_t>(row - 1)] = std::move(cells);
  emit dataChanged(index(row - 1, 0), index(row - 1, columnCount() - 1));
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || sheet_ == nullptr ? 0 : sheet_->RowCount();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || sheet_ == nullptr ? 0 : sheet_->ColumnCount();
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (sheet_ == nullptr || !index.isValid() || index.row() >= sheet_->RowCount()) return {};
  const auto& row = sheet_->rows[static_cast<size_t>(index.row())];
  // Guards against rows shorter than the column list.
  if (index.column() >= static_cast<int>(row.size())) return {};
  const results::Cell& cell = row[static_cast<size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole: {
      if (cell.kind == results::CellKind::Picture) return {};
      if (cell.kind == results::CellKind::NumberSep && !cell.text.empty()) {
        bool ok = false;
        // Separated numbers are parsed and regrouped by Thousands; text that does not parse as an
        // integer is shown as it is.
        const qlonglong n = QString::fromStdString(cell.text).toLongLong(&ok);
        if (ok) return Thousands(n);
      }
      return Qs(cell.text);
    }
    case Qt::ToolTipRole:
      if (cell.note.empty()) return {};
      // The note is HTML-escaped and wrapped in a fixed-width div, so long strings wrap inside the
      // tip rather than stretching it across the screen.
      return QStringLiteral("<div style=\"width:%1px; white-space:pre-wrap\">%2</div>")
          .arg(toolTipWidth_)
          .arg(Qs(cell.note).toHtmlEscaped());
    case Qt::ForegroundRole:
      return QBrush(QColor::fromRgb(cell.colour));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(AlignmentOf(cell.align));
    case Qt::DecorationRole:
      if (cell.kind == results::CellKind::Picture && !cell.image.empty()) return ResultsCellIcon(Qs(cell.image));
      return {};
    default:
      return {};
  }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (sheet_ == nullptr || orientation != Qt::Horizontal || section >= sheet_->ColumnCount()) {
    // Vertical headers and sections past the sheet's columns fall back to the base class
    // numbering.
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) {
    // The picture column shares its caption with the path column beside it.
    if (sheet_->headerSpanFirst == section && sheet_->headerSpanLast > section) return QString();
    return Qs(sheet_->columns[static_cast<size_t>(section)].caption);
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace kensora::ui
