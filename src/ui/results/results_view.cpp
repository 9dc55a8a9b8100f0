/*
 * Builds a bottom-tabbed widget of three read-only table views that select whole rows, each with
 * its own ResultsModel, bound to the three sheets of a caller-owned grid. SetGrid and Reload
 * rebind every model, reapply the column layout, then switch to the grid's active sheet. AppendRow
 * feeds rows through the model and schedules a deferred scroll. Double-clicks on the first two
 * tabs are reported as 1-based rows.
 */
#include "ui/results/results_view.h"

#include <QHeaderView>

#include <algorithm>
#include <QTableView>
#include <QTimer>

#include "ui/format.h"
#include "ui/results/results_model.h"
#include "ui/units.h"

namespace kensora::ui {

ResultsView::ResultsView(QWidget* parent) : QTabWidget(parent) {
  setObjectName(QStringLiteral("SpResult"));
  setTabPosition(QTabWidget::South);
  setDocumentMode(true);
  const char* names[] = {"検索抽出ファイル一覧", "エラーイベント情報", "検索結果レポート"};
  for (size_t i = 0; i < 3; ++i) {
    auto* view = new QTableView(this);
    auto* model = new ResultsModel(view);
    // 9000 twips are 9000*96/1440 = 600 pixels at 96 DPI, the same as the model's default tool tip
    // width.
    model->SetToolTipWidth(Twips(9000, this));
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->setWordWrap(false);
    view->setGridStyle(Qt::SolidLine);
    view->setStyleSheet(QStringLiteral("QTableView { gridline-color: silver; }"));
    // Only the findings and error event sheets report double-clicks; the report tab does not.
    if (i < 2) {
      connect(view, &QTableView::doubleClicked, this,
              [this, i](const QModelIndex& index) { emit RowActivated(static_cast<int>(i), index.row() + 1); });
    }
    views_[i] = view;
    models_[i] = model;
    addTab(view, QString::fromUtf8(names[i]));
  }
}

void ResultsView::SetGrid(results::ResultsGrid* grid) {
  grid_ = grid;
  Reload();
}

void ResultsView::Reload() {
  for (int s = 0; s < 3; ++s) {
    models_[static_cast<size_t>(s)]->SetSheet(grid_ != nullptr ? &grid_->GetSheet(s) : nullptr);
    ApplyLayout(s);
  }
  if (grid_ != nullptr) ShowSheet(grid_->ActiveSheet());
}

void ResultsView::ApplyLayout(int sheet) {
  QTableView* view = views_[static_cast<size_t>(sheet)];
  // Grid lines are shown when no grid is bound.
  view->setShowGrid(grid_ == nullptr || grid_->GridLines());
  if (grid_ == nullptr) return;
  const results::Sheet& s = grid_->GetSheet(sheet);
  const QFontMetrics fm(view->font());
  const QFontMetrics hm(view->horizontalHeader()->font());
  for (int c = 0; c < s.ColumnCount(); ++c) {
    const results::Column& col = s.columns[static_cast<size_t>(c)];
    const bool filler = c == s.ColumnCount() - 1;
    // Column 0 is always hidden. The last column is the stretching filler, so neither the hidden
    // flag nor a zero width hides it, and it gets no explicit width.
    view->setColumnHidden(c, c == 0 || (col.hidden && !filler) || (!filler && col.width <= 0));
    // Widths are counted in characters; a caption never gets cut off.
    const bool spanned = c == s.headerSpanFirst && s.headerSpanLast > c;
    // A caption's width plus 14 pixels of padding; a spanned picture column needs none, since its
    // header is blank. For example, width 10 with a 7-pixel '0' gives lround(10*1.3*7)+6 = 97
    // pixels, unless the caption needs more.
    const int caption = spanned ? 0 : hm.horizontalAdvance(Qs(col.caption)) + 14;
    if (!filler) view->setColumnWidth(c, std::max(CharWidth(col.width, fm), caption));
  }
}

void ResultsView::AppendRow(int sheet, std::vector<results::Cell> cells) {
  ResultsModel* model = models_[static_cast<size_t>(sheet)];
  model->AppendRow(std::move(cells));
  // Scrolling is coalesced: rows can arrive far faster than the screen is drawn.
  if (!scrollPending_[static_cast<size_t>(sheet)]) {
    scrollPending_[static_cast<size_t>(sheet)] = true;
    // The flag clears only when the timer fires, so a burst of appends within 50 ms causes one
    // scroll; a tab that is not visible is not scrolled.
    QTimer::singleShot(50, this, [this, sheet] {
      scrollPending_[static_cast<size_t>(sheet)] = false;
      QTableView* view = views_[static_cast<size_t>(sheet)];
      if (view->isVisible()) view->scrollToBottom();
    });
  }
}

void ResultsView::ShowSheet(int sheet) {
  // Out-of-range sheets are ignored. Otherwise the grid's active sheet is updated too, so a later
  // Reload returns to it.
  if (sheet < 0 || sheet > 2) return;
  if (grid_ != nullptr) grid_->SetActiveSheet(sheet);
  setCurrentIndex(sheet);
}

}  // namespace kensora::ui
