/*
 * Builds the dialog that edits working_, the set of search target paths, and shows that set as a
 * sorted two-column list. Every way of adding or removing a path changes working_ first and then
 * calls Redraw, which rebuilds the list from it. Those ways are a typed path, the file and folder
 * pickers, the multi-folder dialog, the shortcut buttons, drops on the list and a loaded pattern.
 * Search patterns are files under the data root: FillPatternList reads them into patterns_, and
 * the combo box shows them after one blank entry. OK keeps working_ only when the list is not
 * empty, and キャンセル clears it.
 */
#include "ui/dialogs/file_folder_dialog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "app/file_helpers.h"
#include "platform/drives.h"
#include "ui/dialogs/multi_folder_dialog.h"
#include "ui/format.h"
#include "ui/prompter.h"
#include "ui/resources/pictures.h"
#include "ui/units.h"

namespace kensora::ui {
namespace {

// Drawn by HintTree over the list while the list is empty.
const char kDropHint[] = "エクスプローラからファイルまたはフォルダをここにドラッグ＆ドロップすることができます";
const char kNoneSelected[] = "ファイル フォルダが選択されていません。";

// The list with the drop hint drawn on its empty background.
class HintTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;

 protected:
  // The base class paints first so that the hint lands on top, and only while there are no rows;
  // the text is blue, wrapped and kept 8 pixels from the edges.
  void paintEvent(QPaintEvent* event) override {
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0) return;
    QPainter p(viewport());
    p.setPen(QColor(0, 0, 255));
    p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromUtf8(kDropHint));
  }
};

// One shortcut button: its caption, its tool tip and the keyword passed to app::GetSpecialFolder.
struct Shortcut {
  const char* caption;
  const char* tip;
  const char* keyword;
};
// The folders of the Windows original have their Linux counterparts; the last two buttons
// show the folders they open.
const Shortcut kShortcuts[] = {
    {"マイ ドキュメント", "マイドキュメント", "PERSONAL"},
    {"デスクトップ", "デスクトップ パス", "DESKTOP"},
    {"Doc And Settings", "Documents and Settings パス", "DOC"},
    {"ユーザプロファイル", "Documents and Settingsのカレントユーザプロファイル パス", "APPDATA"},
    {"/opt", "Program Files パス", "PROGRAM_FILES"},
    {"/etc", "Windowsフォルダ", "WINDOWS"},
};

}  // namespace

// working is copied into working_, so the caller's set stays untouched until it reads Result().
FileFolderDialog::FileFolderDialog(std::string dataRoot, const rules::PathSet& working, Prompter& prompter,
                                   QWidget* parent)
    : QDialog(parent), dataRoot_(std::move(dataRoot)), working_(working), prompter_(prompter) {
  setObjectName(QStringLiteral("KVFMFFSG"));
  setWindowTitle(QStringLiteral("KENSORA 検索対象ファイルフォルダ選択画面"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  // Rows from top to bottom; the tab order follows the order they are made in.
  auto* column = new QVBoxLayout(this);
  column->addLayout(MakeNoteRow());
  column->addLayout(MakeEntryRow());
  column->addWidget(MakeList(), 1);
  column->addLayout(MakeShortcutRow());
  column->addLayout(MakeBottomRow());
  // No push button becomes the default on focus, so Enter in the path box presses none of them.
  for (auto* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  Redraw();
  FillPatternList();
  resize(Twips(9600, this), Twips(6000, this));
}

QLayout* FileFolderDialog::MakeNoteRow() {
  auto* top = new QHBoxLayout;
  auto* note = new QLabel(QStringLiteral("※検索対象ファイルフォルダを下記のリストに追加してください"), this);
  note->setStyleSheet(QStringLiteral("color:#0000ff"));
  top->addWidget(note, 1);
  auto* explorer = new QPushButton(Picture(QStringLiteral("folder")), QStringLiteral("エクスプローラ起動"), this);
  top->addWidget(explorer);
  // Opens the file system root in the desktop's file manager.
  connect(explorer, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl::fromLocalFile(QStringLiteral("/"))); });
  return top;
}

// The path box and the buttons that add to or clear the list.
QLayout* FileFolderDialog::MakeEntryRow() {
  auto* entry = new QHBoxLayout;
  entry->addWidget(new QLabel(QStringLiteral("検索対象リスト"), this));
  entry->addSpacing(Twips(300, this));
  entry->addWidget(new QLabel(QStringLiteral("パス入力："), this));
  pathBox_ = new QLineEdit(this);
  pathBox_->installEventFilter(this);
  entry->addWidget(pathBox_, 1);
  // Makes a tool button in this row: icon only when text is empty, otherwise text beside the icon.
  auto tool = [this, entry](const QString& text, const QString& picture, const QString& tip) {
    auto* b = new QToolButton(this);
    if (!picture.isEmpty()) b->setIcon(Picture(picture));
    if (!text.isEmpty()) b->setText(text);
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    b->setToolTip(tip);
    entry->addWidget(b);
    return b;
  };
  auto* add = tool(QStringLiteral("追加"), QString(), QStringLiteral("入力したパスを追加します"));
  auto* file = tool(QString(), QStringLiteral("file"), QStringLiteral("ファイル選択"));
  auto* folder = tool(QString(), QStringLiteral("folder"), QStringLiteral("フォルダ選択"));
  auto* multi = tool(QStringLiteral("複数選択"), QString(), QStringLiteral("フォルダの複数選択"));
  auto* clearAll = tool(QString(), QStringLiteral("reset"), QStringLiteral("すべてクリア"));
  auto* clearOne = tool(QString(), QStringLiteral("nofile"), QStringLiteral("一行クリア"));

  connect(add, &QToolButton::clicked, this, &FileFolderDialog::AddEntered);
  connect(file, &QToolButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, QStringLiteral("ファイルを開く"), QStringLiteral("/"),
                                                   QStringLiteral("すべてのファイル(*)"));
    // The list is redrawn only when Add reports true; a cancelled picker returns an empty string
    // and changes nothing.
    if (!f.isEmpty() && working_.Add(Ss(f))) Redraw();
  });
  connect(folder, &QToolButton::clicked, this, [this] {
    const QString f = QFileDialog::getExistingDirectory(this, QStringLiteral("フォルダを選択して下さい"), QDir::homePath());
    if (!f.isEmpty() && working_.Add(Ss(f))) Redraw();
  });
  connect(multi, &QToolButton::clicked, this, [this] {
    MultiFolderDialog dialog(working_, prompter_, this);
    // The multi-folder result replaces the whole set, but only when that dialog is accepted and
    // its result is not empty; the list is redrawn either way.
    if (dialog.exec() == QDialog::Accepted && !dialog.Result().Empty()) working_ = dialog.Result();
    Redraw();
  });
  connect(clearAll, &QToolButton::clicked, this, [this] {
    working_.Clear();
    Redraw();
  });
  connect(clearOne, &QToolButton::clicked, this, [this] {
    // Needs a current row that is also selected; that row's column 0 text is the path removed from
    // working_.
    if (auto* item = list_->currentItem(); item != nullptr && item->isSelected()) {
      working_.Remove(Ss(item->text(0)));
      Redraw();
    }
  });
  return entry;
}

QWidget* FileFolderDialog::MakeList() {
  list_ = new HintTree(this);
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("ファイル名"), QStringLiteral("種類")});
  list_->setRootIsDecorated(false);
  list_->setAcceptDrops(true);
  // Drops land on the viewport, so the viewport must accept them, and its events go through
  // eventFilter.
  list_->viewport()->setAcceptDrops(true);
  list_->viewport()->installEventFilter(this);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->setColumnWidth(1, Twips(1800, this));
  // A clicked row's path is copied into the path box.
  connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { pathBox_->setText(item->text(0)); });
  return list_;
}

QLayout* FileFolderDialog::MakeShortcutRow() {
  auto* shortcuts = new QHBoxLayout;
  for (const Shortcut& s : kShortcuts) {
    auto* b = new QPushButton(Picture(QStringLiteral("folder")), QString::fromUtf8(s.caption), this);
    b->setToolTip(QString::fromUtf8(s.tip));
    b->setAutoDefault(false);
    // The keyword points into the static kShortcuts table, so the lambda can keep the pointer
    // itself.
    const char* keyword = s.keyword;
    connect(b, &QPushButton::clicked, this, [this, keyword] { AddSpecialFolder(keyword); });
    shortcuts->addWidget(b);
  }
  return shortcuts;
}

// The search patterns and the dialog's own buttons.
QLayout* FileFolderDialog::MakeBottomRow() {
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("検索パターン"), this));
  patternList_ = new QComboBox(this);
  patternList_->setMinimumWidth(Twips(2400, this));
  bottom->addWidget(patternList_);
  auto* savePattern = new QPushButton(QStringLiteral("検索パターン追加"), this);
  savePattern->setToolTip(QStringLiteral("検索パターン登録"));
  auto* deletePattern = new QPushButton(QStringLiteral("検索パターン削除"), this);
  bottom->addWidget(savePattern);
  bottom->addWidget(deletePattern);
  bottom->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);

  connect(patternList_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    // Index 0 is the blank first entry. Any other combo index is passed to LoadPattern unchanged.
    // A failed load is reported, and an empty loaded set leaves the list as it is.
    if (index <= 0) return;
    rules::PathSet set;
    std::string message;
    if (!rules::LoadPattern(patterns_, index, set, &message)) {
      prompter_.Message(this, Prompter::Icon::Error, Qs(message));
      return;
    }
    if (!set.Empty()) {
      working_ = set;
      Redraw();
    }
  });
  connect(savePattern, &QPushButton::clicked, this, [this] {
    // The list mirrors working_, so an empty list means there is nothing to save.
    if (list_->topLevelItemCount() == 0) {
      prompter_.Message(this, Prompter::Icon::Warning, QString::fromUtf8(kNoneSelected));
      return;
    }
    bool ok = false;
    // The name box starts with the combo's current text, so saving a loaded pattern again only
    // needs the overwrite confirmed.
    const QString name = QInputDialog::getText(this, QStringLiteral("検索パターン名"),
                                               QStringLiteral("登録する検索パターン名を入力してください。"),
                                               QLineEdit::Normal, patternList_->currentText().trimmed(), &ok);
    if (ok) SavePatternAs(name);
  });
  connect(deletePattern, &QPushButton::clicked, this, &FileFolderDialog::DeleteChosenPattern);
  connect(ok, &QPushButton::clicked, this, &FileFolderDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &FileFolderDialog::reject);
  return bottom;
}

void FileFolderDialog::Redraw() {
  // Sorts a copy, so working_ keeps its own order. Each row gets the path, the kind text from
  // platform::GetTargetKind and an icon for that kind's code.
  list_->clear();
  rules::PathSet sorted = working_;
  rules::SortPathSet(sorted);
  for (const auto& path : sorted) {
    const platform::TargetKind kind = platform::GetTargetKind(path);
    auto* item = new QTreeWidgetItem(list_, {Qs(path), Qs(kind.text)});
    item->setIcon(0, TargetKindIcon(kind.code));
  }
  // After every rebuild, the first row becomes current.
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
}

void FileFolderDialog::FillPatternList() {
  patterns_ = rules::LoadPatternList(dataRoot_);
  patternList_->clear();
  // The blank first entry shifts every pattern by one, so patterns_[0] is combo index 1; index -1
  // leaves nothing shown as chosen.
  patternList_->addItem(QString());
  for (const auto& p : patterns_) patternList_->addItem(Qs(p.name));
  patternList_->setCurrentIndex(-1);
}

void FileFolderDialog::AddEntered() {
  QString text = pathBox_->text().trimmed();
  if (text.isEmpty()) return;
  // The path must exist as a file or folder; otherwise the warning is shown and focus goes back to
  // the box for correcting.
  if (!QFileInfo::exists(text)) {
    prompter_.Message(this, Prompter::Icon::Warning, QStringLiteral("入力されたパスが正しくありません。"));
    pathBox_->setFocus();
    return;
  }
  // A trailing slash is dropped except on the root: "/home/a/" becomes "/home/a", and "/" stays as
  // it is.
  if (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
  working_.Add(Ss(text));
  Redraw();
}

void FileFolderDialog::AddSpecialFolder(const char* keyword) {
  const std::string folder = app::GetSpecialFolder(keyword);
  // An empty folder string adds nothing; focus goes to the list either way.
  if (!folder.empty()) {
    working_.Add(folder);
    Redraw();
  }
  list_->setFocus();
}

void FileFolderDialog::SavePatternAs(const QString& name) {
  if (name.trimmed().isEmpty()) return;
  // The file path comes from rules::PatternFilePath with the trimmed name, and an existing file is
  // overwritten only after the user agrees.
  const std::string file = rules::PatternFilePath(dataRoot_, Ss(name.trimmed()));
  if (std::filesystem::exists(file) &&
      !prompter_.Ask(this, Prompter::Icon::Information,
                     QStringLiteral("すでに同じ検索パターン名が存在します。上書きしてもよろしいですか？"))) {
    return;
  }
  rules::PathSet set;
  // The pattern is built from the list rows, which hold working_ in sorted order.
  for (int i = 0; i < list_->topLevelItemCount(); ++i) set.Add(Ss(list_->topLevelItem(i)->text(0)));
  std::string message;
  if (!rules::SavePattern(file, set, &message)) prompter_.Message(this, Prompter::Icon::Warning, Qs(message));
  // The list is read from disk again whether saving worked or not, so a new name appears in the
  // combo.
  FillPatternList();
}

void FileFolderDialog::DeleteChosenPattern() {
  const int index = patternList_->currentIndex();
  // Refuses index 0 (the blank entry), -1 (nothing shown) and any index past the end of patterns_.
  if (index <= 0 || index > static_cast<int>(patterns_.size())) {
    prompter_.Message(this, Prompter::Icon::Warning, QStringLiteral("検索パターンが選択されていません。"));
    patternList_->setFocus();
    return;
  }
  // One is taken off for the blank first entry, so combo index 3 is patterns_[2].
  const auto& entry = patterns_[static_cast<size_t>(index - 1)];
  if (!prompter_.Ask(this, Prompter::Icon::Information,
                     QStringLiteral("検索パターン「") + Qs(entry.name) + QStringLiteral("」を削除してもよろしいですか？"))) {
    patternList_->setFocus();
    return;
  }
  std::error_code ec;
  std::filesystem::remove(entry.path, ec);  // a refused deletion is not reported
  FillPatternList();
}

void FileFolderDialog::AddDropped(const QStringList& paths) {
  // Each dropped path is cut to its first 1024 UTF-16 units before it joins working_.
  for (const QString& p : paths) working_.Add(Ss(p.left(1024)));
  Redraw();
}

void FileFolderDialog::accept() {
  if (list_->topLevelItemCount() == 0) {
    prompter_.Message(this, Prompter::Icon::Warning, QString::fromUtf8(kNoneSelected));
    return;
  }
  for (int i = 0; i < list_->topLevelItemCount(); ++i) working_.Add(Ss(list_->topLevelItem(i)->text(0)));
  QDialog::accept();
}

void FileFolderDialog::reject() {
  // Clearing makes Result() empty after キャンセル and also after Escape, since both go through reject.
  working_.Clear();
  QDialog::reject();
}

bool FileFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    // Drags are taken only when they carry URLs, and returning true keeps the tree's own drag
    // handling out.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDropEvent*>(event);
      if (e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      QStringList paths;
      // Only local-file URLs become paths and others are dropped silently; the drop is accepted
      // even when no path remains.
      for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
      }
      AddDropped(paths);
      e->acceptProposedAction();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kensora::ui
