/*
 * Asks the operator to confirm a search start and collects the chosen mode and run options into a
 * StartChoice. The constructor takes its opening ticks from the system settings and its link text
 * from the quick-search record count. Toggling any mode option re-runs ShowModeRows, which shows
 * only the row that belongs to the selected mode. The record link can renew its count through the
 * optional recount_ callback. accept checks the day in date mode, fills choice_ and only then
 * closes, so Choice() holds defaults unless OK succeeded.
 */
#include "ui/dialogs/start_confirm_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "scan/quick_log.h"
#include "ui/format.h"
#include "ui/prompter.h"
#include "ui/units.h"

namespace kensora::ui {

StartConfirmDialog::StartConfirmDialog(const SystemSettings& settings, int64_t recordCount, Prompter& prompter,
                                       QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
  setObjectName(QStringLiteral("KVFMKSRN"));
  setWindowTitle(QStringLiteral("検索処理開始確認画面"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  auto* column = new QVBoxLayout(this);
  auto* question = new QLabel(QStringLiteral("検索処理を開始します。よろしいですか？"), this);
  QFont big = question->font();
  big.setBold(true);
  question->setFont(big);
  column->addWidget(question);

  auto* modes = new QGroupBox(QStringLiteral("【検索モード】"), this);
  auto* grid = new QGridLayout(modes);
  normal_ = new QRadioButton(QStringLiteral("通常検索"), modes);
  normal_->setToolTip(QStringLiteral("通常フルスキャンモードで処理を行います。"));
  quick_ = new QRadioButton(QStringLiteral("クイック検索"), modes);
  quick_->setToolTip(QStringLiteral(
      "過去に同一条件で処理した履歴が存在する場合、ファイル内容が変更されていなければそのファイルに対して処理を省略して検索時間を短縮します。"));
  date_ = new QRadioButton(QStringLiteral("日付指定検索"), modes);
  date_->setToolTip(QStringLiteral("指定した日付が更新日または作成日より古いファイルについては処理を省略して検索時間を短縮します。"));
  // The group keeps the three mode options exclusive. It is parented to the dialog, so it lives as
  // long as the buttons.
  auto* group = new QButtonGroup(this);
  group->addButton(normal_);
  group->addButton(quick_);
  group->addButton(date_);
  keepQuick_ = new QCheckBox(QStringLiteral("クイック検索履歴を保存する"), modes);
  keepQuick_->setToolTip(QStringLiteral("クイック検索用に検索履歴ログを保存します。"));
  recordLink_ = new QLabel(modes);
  recordLink_->setTextFormat(Qt::RichText);
  recordLink_->setCursor(Qt::PointingHandCursor);
  dayRow_ = new QWidget(modes);
  auto* dayLayout = new QHBoxLayout(dayRow_);
  dayLayout->setContentsMargins(0, 0, 0, 0);
  dayLayout->addWidget(new QLabel(QStringLiteral("更新日または作成日が"), dayRow_));
  dayBox_ = new QLineEdit(dayRow_);
  // Ten characters hold exactly yyyy/mm/dd.
  dayBox_->setMaxLength(10);
  dayBox_->setToolTip(QStringLiteral("前回検索処理を行った日付等を指定します。"));
  dayBox_->setFixedWidth(Twips(1500, this));
  dayLayout->addWidget(dayBox_);
  dayLayout->addWidget(new QLabel(QStringLiteral("( yyyy/mm/dd )"), dayRow_));
  dayLayout->addWidget(new QLabel(QStringLiteral("以降のファイルのみを対象"), dayRow_));
  dayLayout->addStretch(1);
  grid->addWidget(normal_, 0, 0);
  grid->addWidget(keepQuick_, 0, 1);
  grid->addWidget(quick_, 1, 0);
  grid->addWidget(recordLink_, 1, 1);
  grid->addWidget(date_, 2, 0);
  grid->addWidget(dayRow_, 2, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, Twips(5400, this));
  column->addWidget(modes);

  auto* options = new QGroupBox(QStringLiteral("【動作設定】"), this);
  auto* optionColumn = new QVBoxLayout(options);
  autoSave_ = new QCheckBox(QStringLiteral("検索処理終了後、報告ファイルを自動的に報告先フォルダに保存する"), options);
  ignoreExclusions_ = new QCheckBox(QStringLiteral("ファイル・フォルダ除外設定に登録されているものも対象とする"), options);
  shutdown_ = new QCheckBox(QStringLiteral("検索処理終了後、シャットダウンする"), options);
  optionColumn->addWidget(autoSave_);
  optionColumn->addWidget(ignoreExclusions_);
  optionColumn->addWidget(shutdown_);
  column->addWidget(options);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &StartConfirmDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &StartConfirmDialog::reject);

  // Opening state.
  autoSave_->setVisible(settings.AUTOSAVEFLG == 1);
  // Auto-save is offered only when AUTOSAVEFLG is 1, and then starts ticked. With any other value
  // the box is hidden and unticked, so choice_.autoSave ends up false.
  autoSave_->setChecked(settings.AUTOSAVEFLG == 1);
  ignoreExclusions_->setChecked(settings.IgnoreExclusions != 0);
  shutdown_->setChecked(false);
  // QUICKLOG 1 opens in quick mode. Otherwise normal mode opens with keeping quick-search records
  // unticked.
  if (settings.QUICKLOG == 1) {
    quick_->setChecked(true);
    keepQuick_->setChecked(true);
  } else {
    normal_->setChecked(true);
    keepQuick_->setChecked(false);
  }
  // Sets the link text before ShowModeRows decides whether the link is visible.
  SetRecordCount(recordCount);
  // Each switch emits toggled twice, once for the option leaving and once for the one arriving.
  // ShowModeRows only reads the current state, so running it twice is harmless.
  for (auto* option : {normal_, quick_, date_}) connect(option, &QRadioButton::toggled, this, [this] { ShowModeRows(); });
  // A click on the link does nothing unless a recount callback was set.
  connect(recordLink_, &QLabel::linkActivated, this, [this] {
    // The quick search history window belongs to a later step; the count is renewed.
    if (recount_) SetRecordCount(recount_());
  });
  ShowModeRows();
  // The fixed-size layout makes the window follow its content, so showing or hiding a mode row
  // resizes the dialog.
  column->setSizeConstraint(QLayout::SetFixedSize);
}

QRadioButton* StartConfirmDialog::ModeOption(scan::SearchMode mode) const {
  switch (mode) {
    case scan::SearchMode::Normal: return normal_;
    case scan::SearchMode::Quick: return quick_;
    case scan::SearchMode::DateSpecified: return date_;
  }
  // Reached only for a value outside the three enumerators; such a value maps to the normal
  // option.
  return normal_;
}

void StartConfirmDialog::SetRecordCount(int64_t n) {
  // A count of zero or less gives empty text, so quick mode then shows no link at all. A count of
  // 12345 reads 12,345 through Thousands.
  recordLink_->setText(n > 0 ? QStringLiteral("<a href=\"history\" style=\"color:#0000ff\">") + Thousands(n) +
                                   QStringLiteral(" ファイルの検索履歴が存在します</a>")
                             : QString());
}

void StartConfirmDialog::ShowModeRows() {
  // Each mode has one extra row: the keep-records tick for normal, the record link for quick, and
  // the day row for date.
  keepQuick_->setVisible(normal_->isChecked());
  recordLink_->setVisible(quick_->isChecked());
  dayRow_->setVisible(date_->isChecked());
}

void StartConfirmDialog::accept() {
  StartChoice c;
  c.autoSave = autoSave_->isChecked();
  c.shutdown = shutdown_->isChecked();
  c.ignoreExclusions = ignoreExclusions_->isChecked();
  if (normal_->isChecked()) {
    c.mode = scan::SearchMode::Normal;
    // Only normal mode lets the operator decline keeping quick-search records; quick and date
    // modes always keep them.
    c.keepQuickRecords = keepQuick_->isChecked();
  } else if (quick_->isChecked()) {
    c.mode = scan::SearchMode::Quick;
    c.keepQuickRecords = true;
  } else {
    // The day is read from the trimmed box text. If ParseQuickDay gives nothing back, the dialog
    // stays open with the focus back in the box.
    const auto day = scan::ParseQuickDay(Ss(dayBox_->text().trimmed()));
    if (!day) {
      prompter_.Message(this, Prompter::Icon::Warning, QStringLiteral("日付を指定して下さい。"));
      dayBox_->setFocus();
      return;
    }
    c.mode = scan::SearchMode::DateSpecified;
    c.searchDay = *day;
    c.keepQuickRecords = true;
  }
  // choice_ is written only here, after every check has passed.
  choice_ = c;
  QDialog::accept();
}

}  // namespace kensora::ui
