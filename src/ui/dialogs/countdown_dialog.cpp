/*
 * Shows the shutdown countdown: the caller advances the bar through SetStep, and キャンセル marks the
 * dialog cancelled, emits CancelRequested and closes it.
 */
#include "ui/dialogs/countdown_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/units.h"

namespace kensora::ui {

CountdownDialog::CountdownDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("KVFMPRGS"));
  setWindowTitle(QStringLiteral("シャットダウンの確認"));
  // CustomizeWindowHint with only the title hint leaves no close button on the title bar, so キャンセル
  // is the way out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                 Qt::Tool);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(QStringLiteral("検索処理が終了しました。シャットダウンします..."), this));
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);  // the percent label stays hidden
  column->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
  row->addWidget(cancel_);
  row->addStretch(1);
  column->addLayout(row);
  cancel_->setDefault(true);
  cancel_->setFocus();
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // Set before the signal so that slots calling Cancelled() already see true.
    cancelled_ = true;
    emit CancelRequested();
    close();
  });
  setFixedWidth(Twips(5400, this));
}

// Integer halving: step 200 shows 100 and step 1 shows 0.
void CountdownDialog::SetStep(int step) { bar_->setValue(step / 2); }

}  // namespace kensora::ui
