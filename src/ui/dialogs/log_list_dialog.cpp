/*
 * Builds the dialog that lists the search log files of one folder and hands back the chosen file's
 * path in chosen_. The folder box drives everything: any change to its text refills entries_ and
 * the list from results::ListSearchLogs, and every later action reads the folder from the box
 * again. The folder starts from the stored setting and is written back whenever the dialog closes.
 * Deleting works on entries_, with an extra question when the folder is not the local log folder.
 */
#include "ui/dialogs/log_list_dialog.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "app/settings_store.h"
#include "ui/format.h"
#include "ui/prompter.h"
#include "ui/resources/pictures.h"
#include "ui/units.h"

namespace kensora::ui {
namespace {

const char kNotChosen[] = "ログファイルが選択させていません。";
const char kBadFolder[] = "ログファイルフォルダが不正です。";
const char kGone[] = "選択されたログファイルは存在しません。";

// Appends a missing slash, so "/var/log" gives "/var/log/"; empty stays empty, so it still counts
// as no folder.
QString WithSlash(QString folder) {
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

// Empty is never a folder, and the error_code form turns a failed check into false instead of an
// exception.
bool FolderExists(const QString& folder) {
  std::error_code ec;
  return !folder.isEmpty() && std::filesystem::is_directory(Ss(folder), ec);
}

}  // namespace

LogListDialog::LogListDialog(std::string dataRoot, const SystemSettings& settings, std::string shownLog,
                             Prompter& prompter, QWidget* parent)
    : QDialog(parent), dataRoot_(std::move(dataRoot)), settings_(settings), shownLog_(std::move(shownLog)),
      prompter_(prompter) {
  setObjectName(QStringLiteral("KVFMLOGS"));
  setWindowTitle(QStringLiteral("検索履歴ログ一覧"));
  auto* column = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("呼び出しだい検索履歴ログファイルを下記の一覧から選択して下さい。"), this);
  note->setStyleSheet(QStringLiteral("color:#0000ff"));
  column->addWidget(note);
  column->addWidget(new QLabel(QStringLiteral("検索履歴ログファイルが保存されているフォルダ："), this));
  auto* folderRow = new QHBoxLayout;
  folderBox_ = new QLineEdit(this);
  folderRow->addWidget(folderBox_, 1);
  auto* browse = new QToolButton(this);
  browse->setIcon(Picture(QStringLiteral("folder")));
  browse->setToolTip(QStringLiteral("ローカルのログ出力フォルダ以外のフォルダを選択することができます"));
  folderRow->addWidget(browse);
  column->addLayout(folderRow);
  auto* folderButtons = new QHBoxLayout;
  auto* local = new QPushButton(QStringLiteral("ローカルフォルダ"), this);
  local->setToolTip(QStringLiteral("ローカルのログ出力フォルダをセットします"));
  auto* report = new QPushButton(QStringLiteral("報告先フォルダ"), this);
  report->setToolTip(QStringLiteral("報告ファイル保存フォルダをセットします"));
  auto* single = new QPushButton(QStringLiteral("ログファイル個別選択"), this);
  single->setToolTip(QStringLiteral("ログファイルを個別に選択します"));
  auto* deleteAll = new QPushButton(QStringLiteral("全て削除"), this);
  auto* deleteOne = new QPushButton(QStringLiteral("１つ削除"), this);
  for (auto* b : {local, report, single}) folderButtons->addWidget(b);
  folderButtons->addStretch(1);
  folderButtons->addWidget(deleteAll);
  folderButtons->addWidget(deleteOne);
  column->addLayout(folderButtons);
  column->addWidget(new QLabel(QStringLiteral("検索履歴ログファイル一覧："), this));
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("検索履歴ログファイル名"), QStringLiteral("検索処理時刻"),
                          QStringLiteral("ファイルサイズ")});
  // Column 1 is as wide as a sample time stamp in the list's font, plus 16 pixels.
  const QFontMetrics fm(list_->font());
  list_->setColumnWidth(0, CharWidth(16, fm));
  list_->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("0000年00月00日 00時00分00秒")) + 16);
  column->addWidget(list_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("検索処理日時の並び："), this));
  ascending_ = new QRadioButton(QStringLiteral("昇順"), this);
  auto* descending = new QRadioButton(QStringLiteral("降順"), this);
  // Descending is the default. Only ascending_ is connected, and its toggled signal fires
  // whichever button gets checked.
  descending->setChecked(true);
  auto* order = new QButtonGroup(this);
  order->addButton(ascending_);
  order->addButton(descending);
  bottom->addWidget(ascending_);
  bottom->addWidget(descending);
  bottom->addSpacing(Twips(600, this));
  count_ = new QLabel(this);
  bottom->addWidget(count_);
  bottom->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  column->addLayout(bottom);
  // No push button becomes the default, so Enter in the folder box closes nothing.
  for (auto* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  // Typing, SetFolder and every folder button all refill the list through this signal.
  connect(folderBox_, &QLineEdit::textChanged, this, [this] { Refill(); });
  connect(ascending_, &QRadioButton::toggled, this, [this] { Refill(); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(ok, &QPushButton::clicked, this, &LogListDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &LogListDialog::reject);
  connect(local, &QPushButton::clicked, this, [this] { SetFolder(LocalFolder()); });
  connect(report, &QPushButton::clicked, this, [this] {
    if (settings_.REPORTSENDFOLDER.empty()) {
      prompter_.Message(this, Prompter::Icon::Warning,
                        QStringLiteral("報告ファイル保存フォルダが設定されていません。システム設定画面で登録して下さい。"));
      return;
    }
    SetFolder(Qs(settings_.REPORTSENDFOLDER));
  });
  connect(browse, &QToolButton::clicked, this, [this] {
    const QString f = QFileDialog::getExistingDirectory(this, QStringLiteral("フォルダを選択して下さい"), Folder());
    if (!f.isEmpty()) SetFolder(f);
  });
  // A file picked here is returned at once, without accept()'s list checks.
  connect(single, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("ファイルを開く"), Folder(),
                                                   QStringLiteral("ログファイル(*.PLG *.plg)"));
    if (f.isEmpty()) return;
    chosen_ = Ss(f);
    QDialog::accept();
  });
  connect(deleteAll, &QPushButton::clicked, this, &LogListDialog::DeleteAll);
  connect(deleteOne, &QPushButton::clicked, this, &LogListDialog::DeleteOne);

  const std::string stored = app::ReadSetting(app::DataRoot(dataRoot_), "SETTING", "ログ参照フォルダ");
  // The stored reference folder is used when there is one; otherwise the LOG folder under the data
  // root is shown.
  SetFolder(stored.empty() ? LocalFolder() : Qs(stored));
  // The log on screen is selected when it is listed.
  if (!shownLog_.empty()) {
    // The shown log is matched by its upper-cased file name without extension, so /a/b/k01.plg
    // matches K01; with several matches, the last one stays current.
    const QString name = QString::fromStdString(std::filesystem::path(shownLog_).stem().string()).toUpper();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
      if (list_->topLevelItem(i)->text(0) == name) {
        list_->setCurrentItem(list_->topLevelItem(i));
        list_->scrollToItem(list_->topLevelItem(i));
      }
    }
  }
  resize(Twips(8400, this), Twips(6000, this));
}

QString LogListDialog::LocalFolder() const { return Qs(dataRoot_) + QStringLiteral("LOG/"); }

QString LogListDialog::Folder() const { return WithSlash(folderBox_->text().trimmed()); }

// setText with unchanged text emits no textChanged, so the refill is called here directly.
void LogListDialog::SetFolder(const QString& folder) {
  if (folderBox_->text() == folder) {
    Refill();
  } else {
    folderBox_->setText(folder);
  }
}

void LogListDialog::Refill() {
  list_->clear();
  entries_.clear();
  const QString folder = Folder();
  // A missing folder leaves the list empty instead of failing, and the count label then reads 0.
  if (FolderExists(folder)) entries_ = results::ListSearchLogs(Ss(folder), ascending_->isChecked());
  for (const auto& e : entries_) {
    auto* item = new QTreeWidgetItem(list_, {Qs(e.name), Qs(e.time), Qs(e.size)});
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  }
  // No row starts out current, so OK needs a row chosen first.
  list_->setCurrentItem(nullptr);
  count_->setText(QStringLiteral("登録件数：") + QString::number(entries_.size()));
}

// Does nothing when the list is empty.
void LogListDialog::accept() {
  if (entries_.empty()) return;
  // The row is -1 unless the current row is also selected, and ChosenLogPath then reports that
  // nothing is chosen.
  const int row = list_->currentItem() != nullptr && list_->currentItem()->isSelected()
                      ? list_->indexOfTopLevelItem(list_->currentItem())
                      : -1;
  if (row < 0) list_->setFocus();
  const std::string path = ChosenLogPath(row);
  if (path.empty()) return;
  chosen_ = path;
  QDialog::accept();
}

// Checks in order that a row is chosen, that the folder exists and that the file is still there.
// Each failure shows its warning and returns an empty path, which callers take as a stop.
std::string LogListDialog::ChosenLogPath(int row) {
  if (row < 0) {
    prompter_.Message(this, Prompter::Icon::Warning, QString::fromUtf8(kNotChosen));
    return {};
  }
  if (!FolderExists(Folder())) {
    prompter_.Message(this, Prompter::Icon::Warning, QString::fromUtf8(kBadFolder));
    return {};
  }
  // entries_ is in list order, so the row indexes it directly.
  std::string path = Ss(Folder()) + entries_[static_cast<size_t>(row)].fileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    prompter_.Message(this, Prompter::Icon::Warning, QString::fromUtf8(kGone));
    return {};
  }
  return path;
}

bool LogListDialog::ConfirmOutsideLocal() {
  // A plain text comparison of the box's folder, slash added, with LocalFolder(); the same folder
  // written another way counts as outside.
  if (Folder() == LocalFolder()) return true;
  return prompter_.Ask(this, Prompter::Icon::Warning,
                       QStringLiteral("表示されているフォルダは、ローカルのログ出力フォルダではありません。削除処理を続けてもよろしいですか？"),
                       true, QStringLiteral("ファイル削除の確認"));
}

// Both questions come before the folder check. Removal errors are ignored, and the list is read
// again, so files that stayed are still shown.
void LogListDialog::DeleteAll() {
  if (entries_.empty()) return;
  if (!ConfirmOutsideLocal()) return;
  if (!prompter_.Ask(this, Prompter::Icon::Question, QStringLiteral("表示されているログファイルをすべて削除します。よろしいですか？"))) {
    return;
  }
  if (!FolderExists(Folder())) {
    prompter_.Message(this, Prompter::Icon::Warning, QString::fromUtf8(kBadFolder));
    return;
  }
  for (const auto& e : entries_) {
    std::error_code ec;
    std::filesystem::remove(Ss(Folder()) + e.fileName, ec);
  }
  Refill();
}

void LogListDialog::DeleteOne() {
  if (entries_.empty()) return;
  // Takes the current row, and the file is checked before any question is asked.
  const int row = list_->currentItem() != nullptr ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
  const std::string path = ChosenLogPath(row);
  if (path.empty()) return;
  if (!ConfirmOutsideLocal()) return;
  std::error_code ec;
  if (prompter_.Ask(this, Prompter::Icon::Question,
                    QStringLiteral("選択されたログファイルを削除します。よろしいですか？\n\n") + Qs(path))) {
    std::filesystem::remove(path, ec);
  }
  // The list is refilled even when the answer was no, and the first row then becomes current.
  Refill();
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

// accept, reject and the single-file button all end here, so the folder in the box is stored on
// every close; an empty box keeps the old setting.
void LogListDialog::done(int result) {
  const QString folder = folderBox_->text().trimmed();
  if (!folder.isEmpty()) app::WriteSetting(app::DataRoot(dataRoot_), "SETTING", "ログ参照フォルダ", Ss(folder));
  QDialog::done(result);
}

}  // namespace kensora::ui
