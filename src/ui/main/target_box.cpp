/*
 * Runs the search target section: it keeps a path set and two target tables, one built from that
 * set for file/folder mode and one from the drive list for drive mode, and the grid shows
 * whichever table fileMode_ picks. ReplaceFileList, AddPath, ClearFileList and RemoveActiveRow
 * sort the set, rebuild the file table and redraw, so table rows and grid rows stay in the same
 * order; SetFileTargets instead installs a given table unsorted. The pattern list, the tool
 * buttons, the menus, the dialogs and drag-and-drop all end in those calls. During a search
 * SetSearching hides the mode row, and the searching_ flag blocks row toggles and drags, while
 * SetRunColumns, SetState and ClearRunColumns write run results into the current table and the
 * grid.
 */
#include "ui/main/target_box.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/drives.h"
#include "ui/dialogs/file_folder_dialog.h"
#include "ui/dialogs/multi_folder_dialog.h"
#include "ui/dialogs/text_edit_dialog.h"
#include "ui/format.h"
#include "ui/prompter.h"
#include "ui/resources/pictures.h"
#include "ui/units.h"

namespace kensora::ui {
namespace {

// Grid columns in display order; kNo is hidden, kFiller is the stretched last column that Redraw
// gives no width, and kCols sizes the table.
enum Col { kNo = 0, kCheck, kIcon, kPath, kKind, kCapacity, kUsed, kBytes, kFiles, kExtracted, kState, kFiller, kCols };

// Negative counts are shown as 0 before thousands grouping.
QString Count(int64_t n) { return Thousands(n > 0 ? n : 0); }

}  // namespace

// The order matters: BuildMenus needs operationButton_ from BuildProgressRow, ConnectCommands
// finds the tool buttons by object name so they must already exist, and SetFileMode(false) last
// builds the drive list and draws the grid with its column widths.
TargetBox::TargetBox(std::string dataRoot, Prompter& prompter, QWidget* parent)
    : QWidget(parent), dataRoot_(std::move(dataRoot)), prompter_(prompter) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(Twips(300, this), 2, 4, 2);
  column->setSpacing(3);
  column->addWidget(BuildModeRow());
  column->addWidget(BuildGrid(), 1);
  column->addLayout(BuildProgressRow());
  ShowProgress(false);
  BuildMenus();
  ConnectCommands();
  FillPatternList();
  SetFileMode(false);
}

// The mode options, then the pattern row with its buttons (file/folder mode only).
QWidget* TargetBox::BuildModeRow() {
  modeRow_ = new QWidget(this);
  auto* modeLayout = new QHBoxLayout(modeRow_);
  modeLayout->setContentsMargins(0, 0, 0, 0);
  driveOption_ = new QRadioButton(QStringLiteral("ドライブ指定"), modeRow_);
  fileOption_ = new QRadioButton(QStringLiteral("ファイル フォルダ指定"), modeRow_);
  driveOption_->setObjectName(QStringLiteral("OptionSearchTarget0"));
  fileOption_->setObjectName(QStringLiteral("OptionSearchTarget1"));
  // The group makes the two options exclusive.
  auto* group = new QButtonGroup(this);
  group->addButton(driveOption_);
  group->addButton(fileOption_);
  // Checked before ConnectCommands wires the toggled handlers, so this sets the starting state
  // without calling SetFileMode.
  driveOption_->setChecked(true);
  modeLayout->addWidget(driveOption_);
  modeLayout->addWidget(fileOption_);
  modeLayout->addSpacing(Twips(300, this));

  // The pattern row (file/folder mode only).
  patternRow_ = new QWidget(modeRow_);
  auto* patternLayout = new QHBoxLayout(patternRow_);
  patternLayout->setContentsMargins(0, 0, 0, 0);
  patternLayout->setSpacing(2);
  patternLayout->addWidget(new QLabel(QStringLiteral("検索パターン"), patternRow_));
  patternList_ = new QComboBox(patternRow_);
  patternList_->setObjectName(QStringLiteral("ComboPattern"));
  patternList_->setMinimumWidth(Twips(2400, this));
  patternLayout->addWidget(patternList_);
  // These object names are the keys the hook in ConnectCommands uses to find the buttons, so each
  // must match its hook call letter for letter.
  patternLayout->addWidget(MakeButton(QStringLiteral("CommandFFSelect"), QStringLiteral("ファイルフォルダ選択"),
                                      QStringLiteral("folder"), QString()));
  patternLayout->addWidget(MakeButton(QStringLiteral("CommandFileSelect"), QString(), QStringLiteral("file"),
                                      QStringLiteral("ファイル選択")));
  patternLayout->addWidget(MakeButton(QStringLiteral("CommandFolerSelect"), QString(), QStringLiteral("folder"),
                                      QStringLiteral("フォルダ選択")));
  auto* multi = MakeButton(QStringLiteral("CommandFolderMultiS"), QStringLiteral("複数選択"), QString(),
                           QStringLiteral("フォルダの複数選択"));
  // Hidden from the start, though ConnectCommands still connects it to OpenMultiFolderDialog.
  multi->hide();
  patternLayout->addWidget(multi);
  patternLayout->addWidget(MakeButton(QStringLiteral("CommandAllClear"), QString(), QStringLiteral("reset"),
                                      QStringLiteral("すべてクリア")));
  patternLayout->addWidget(MakeButton(QStringLiteral("CommandClear"), QString(), QStringLiteral("nofile"),
                                      QStringLiteral("一行クリア")));
  patternLayout->addWidget(MakeButton(QStringLiteral("CommandTED"), QStringLiteral("テキスト編集"),
                                      QStringLiteral("log"), QString()));
  // The pattern row is a child of the mode row, so SetSearching hiding the mode row hides it too,
  // while SetFileMode shows or hides only the pattern row.
  modeLayout->addWidget(patternRow_);
  modeLayout->addStretch(1);
  return modeRow_;
}

QTableWidget* TargetBox::BuildGrid() {
  // Rows come only from Redraw, which sizes the grid to the current table; cells are read-only and
  // one row is selected at a time, which RemoveActiveRow relies on through currentRow.
  grid_ = new QTableWidget(0, kCols, this);
  grid_->setObjectName(QStringLiteral("SpTarget"));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setShowGrid(false);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->horizontalHeader()->setHighlightSections(false);
  grid_->setColumnHidden(kNo, true);
  grid_->setAcceptDrops(true);
  grid_->viewport()->setAcceptDrops(true);
  // Drag and drop events arrive at the viewport, not the table, so the filter goes there and
  // eventFilter handles them.
  grid_->viewport()->installEventFilter(this);
  // A single click toggles only in the check column and a double click only elsewhere, so one
  // double click on the check column does not flip the row twice more; both go through ToggleRow.
  connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int col) {
    if (col == kCheck) ToggleRow(row);
  });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
    if (col != kCheck) ToggleRow(row);
  });
  return grid_;
}

// The overall progress line and "操作".
QHBoxLayout* TargetBox::BuildProgressRow() {
  // Made without a parent; the constructor's addLayout takes it over.
  auto* progressRow = new QHBoxLayout;
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setFixedWidth(Twips(2000, this));
  progressPath_ = new QLabel(this);
  progressPath_->setObjectName(QStringLiteral("TargetProgressPath"));
  progressPercent_ = new QLabel(this);
  progressRow->addWidget(progress_);
  progressRow->addWidget(progressPath_, 1);
  progressRow->addWidget(progressPercent_);
  operationButton_ = new QPushButton(Picture(QStringLiteral("operation")), QStringLiteral("操作"), this);
  operationButton_->setObjectName(QStringLiteral("CommandOperation2"));
  progressRow->addWidget(operationButton_);
  return progressRow;
}

// The "操作" menus of the two modes, opened at the pointer.
void TargetBox::BuildMenus() {
  driveMenu_ = new QMenu(QStringLiteral("検索対象ドライブ指定操作"), this);
  driveMenu_->addAction(QStringLiteral("すべて解除する"), this, [this] { SetAllSelected(false); });
  driveMenu_->addAction(QStringLiteral("すべて選択する"), this, [this] { SetAllSelected(true); });
  driveMenu_->addAction(QStringLiteral("ローカルディスクをすべて選択する"), this, [this] { SelectLocalDisks(); });
  fileMenu_ = new QMenu(QStringLiteral("検索対象ファイルフォルダ指定操作"), this);
  fileMenu_->addAction(QStringLiteral("すべて解除する"), this, [this] { SetAllSelected(false); });
  fileMenu_->addAction(QStringLiteral("すべて選択する"), this, [this] { SetAllSelected(true); });
  fileMenu_->addSeparator();
  fileMenu_->addAction(QStringLiteral("ファイルフォルダ選択画面を表示"), this, [this] { OpenFileFolderDialog(); });
  fileMenu_->addAction(QStringLiteral("ファイルを選択する"), this, [this] { ChooseFile(); });
  fileMenu_->addAction(QStringLiteral("フォルダを選択する"), this, [this] { ChooseFolder(); });
  fileMenu_->addSeparator();
  fileMenu_->addAction(QStringLiteral("すべてクリアする"), this, [this] { ClearFileList(); });
  fileMenu_->addAction(QStringLiteral("選択されている1行をクリアする"), this, [this] { RemoveActiveRow(); });
  fileMenu_->addAction(QStringLiteral("検索対象ファイルフォルダをテキスト編集する"), this, [this] { EditAsText(); });
  // Opens on press at the pointer; setDown(false) drops the pressed look before the popup, and the
  // menu is chosen by the mode at the moment of the press.
  connect(operationButton_, &QPushButton::pressed, this, [this] {
    const QPoint at = QCursor::pos();
    operationButton_->setDown(false);
    (fileMode_ ? fileMenu_ : driveMenu_)->popup(at);
  });
}

// The mode options, the pattern list and the buttons of the pattern row.
void TargetBox::ConnectCommands() {
  // Only the option turned on acts, so one switch calls SetFileMode once rather than also for the
  // option turned off.
  connect(driveOption_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SetFileMode(false);
  });
  connect(fileOption_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SetFileMode(true);
  });
  // Index 0 is the blank item FillPatternList adds; other indexes go to LoadPattern unchanged. A
  // failed load shows its message and an empty set leaves the list as it was.
  connect(patternList_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    if (index <= 0) return;  // the empty first item changes nothing
    rules::PathSet set;
    std::string message;
    if (!rules::LoadPattern(patterns_, index, set, &message)) {
      prompter_.Message(this, Prompter::Icon::Error, Qs(message));
      return;
    }
    if (!set.Empty()) ReplaceFileList(set);
  });
  // Looks each button up by object name among this widget's descendants, so the name must be one
  // given in BuildModeRow.
  auto hook = [this](const char* name, auto fn) {
    connect(findChild<QToolButton*>(QString::fromLatin1(name)), &QToolButton::clicked, this, fn);
  };
  hook("CommandFFSelect", [this] { OpenFileFolderDialog(); });
  hook("CommandFileSelect", [this] { ChooseFile(); });
  hook("CommandFolerSelect", [this] { ChooseFolder(); });
  hook("CommandFolderMultiS", [this] { OpenMultiFolderDialog(); });
  hook("CommandAllClear", [this] { ClearFileList(); });
  hook("CommandClear", [this] { RemoveActiveRow(); });
  hook("CommandTED", [this] { EditAsText(); });
}

// The text decides the style: with no text the button shows only its icon, with text the icon sits
// beside it; empty strings leave picture, text or tip unset. For example CommandClear, with no
// text and picture nofile, is icon-only with its tip.
QToolButton* TargetBox::MakeButton(const QString& name, const QString& text, const QString& picture,
                                   const QString& tip) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  if (!picture.isEmpty()) b->setIcon(Picture(picture));
  if (!text.isEmpty()) b->setText(text);
  b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  if (!tip.isEmpty()) b->setToolTip(tip);
  b->setAutoRaise(false);
  return b;
}

// Both options are set under signal blockers so their toggled handlers do not call back in. The
// drive list is built only when drive mode is entered with an empty table, so later switches keep
// drive selections; ModeChanged is emitted even when the mode is unchanged.
void TargetBox::SetFileMode(bool fileMode) {
  fileMode_ = fileMode;
  {
    const QSignalBlocker a(driveOption_), b(fileOption_);
    driveOption_->setChecked(!fileMode);
    fileOption_->setChecked(fileMode);
  }
  patternRow_->setVisible(fileMode);
  if (!fileMode && driveTargets_.empty()) RebuildDriveList();
  Redraw();
  emit ModeChanged(fileMode);
}

void TargetBox::ReplaceFileList(const rules::PathSet& set) {
  fileList_ = set;
  RebuildFileTable();
}

// When PathSet::Add refuses the path, nothing is rebuilt and false is returned.
bool TargetBox::AddPath(const std::string& path) {
  if (!fileList_.Add(path)) return false;
  RebuildFileTable();
  return true;
}

// Neither sorts nor rebuilds, so the given table with its selection flags is shown as it is.
void TargetBox::SetFileTargets(const rules::PathSet& list, const rules::TargetTable& table) {
  fileList_ = list;
  fileTargets_ = table;
  Redraw();
}

void TargetBox::ClearFileList() {
  fileList_.Clear();
  RebuildFileTable();
}

// File mode only: the current grid row indexes fileTargets_, whose order matches the grid, and
// that row's path leaves the set; no current row (-1) does nothing.
void TargetBox::RemoveActiveRow() {
  const int row = grid_->currentRow();
  if (!fileMode_ || row < 0 || row >= static_cast<int>(fileTargets_.size())) return;
  fileList_.Remove(fileTargets_[static_cast<size_t>(row)].path);
  RebuildFileTable();
}

// Sorting first keeps the freshly built table in the set's sorted order.
void TargetBox::RebuildFileTable() {
  rules::SortPathSet(fileList_);
  fileTargets_ = rules::BuildTargetTable(fileList_);
  Redraw();
}

// Redraws only in drive mode; in file mode the drive table is refreshed for the next switch.
void TargetBox::RebuildDriveList() {
  driveTargets_ = platform::BuildDriveList();
  if (!fileMode_) Redraw();
}

// The blank first item puts combo item i+1 on patterns_ entry i; -1 leaves the combo showing
// nothing until the user picks.
void TargetBox::FillPatternList() {
  patterns_ = rules::LoadPatternList(dataRoot_);
  patternList_->clear();
  patternList_->addItem(QString());
  for (const auto& p : patterns_) patternList_->addItem(Qs(p.name));
  patternList_->setCurrentIndex(-1);
}

// Acts on the current mode's table only.
void TargetBox::SetAllSelected(bool on) {
  for (auto& t : Targets()) t.selected = on ? 1 : 0;
  Redraw();
}

// Only reloads the drive list, so which rows come out selected depends on the flags
// platform::BuildDriveList sets.
void TargetBox::SelectLocalDisks() {
  RebuildDriveList();
  Redraw();
}

// Lines are joined with CRLF and split back on CRLF, then on LF, so either ending works; parts are
// trimmed and blanks dropped. For example "/a\r\n\r\n  /b \n" gives /a and /b. The result replaces
// the list even when empty, so emptied text clears it.
void TargetBox::EditAsText() {
  QString text;
  for (const auto& p : fileList_) text += Qs(p) + QStringLiteral("\r\n");
  TextEditDialog dialog(QStringLiteral("検索対象のファイルフォルダを指定して下さい。"), text, prompter_, window());
  if (dialog.exec() != QDialog::Accepted) return;
  rules::PathSet set;
  for (const QString& line : dialog.Text().split(QStringLiteral("\r\n"))) {
    for (const QString& part : line.split(QLatin1Char('\n'))) {
      const QString trimmed = part.trimmed();
      if (!trimmed.isEmpty()) set.Add(Ss(trimmed));
    }
  }
  ReplaceFileList(set);
}

// The pattern list is reloaded after every close, accepted or not; an empty result leaves the file
// list as it was.
void TargetBox::OpenFileFolderDialog() {
  FileFolderDialog dialog(dataRoot_, fileList_, prompter_, window());
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (ok && !dialog.Result().Empty()) ReplaceFileList(dialog.Result());
  FillPatternList();
}

void TargetBox::OpenMultiFolderDialog() {
  MultiFolderDialog dialog(fileList_, prompter_, window());
  if (dialog.exec() == QDialog::Accepted && !dialog.Result().Empty()) ReplaceFileList(dialog.Result());
}

// A chosen file or folder is added to the list rather than replacing it; cancelling gives an empty
// string and changes nothing.
void TargetBox::ChooseFile() {
  const QString file = QFileDialog::getOpenFileName(window(), QStringLiteral("ファイルを開く"), QStringLiteral("/"),
                                                    QStringLiteral("すべてのファイル(*)"));
  if (!file.isEmpty()) AddPath(Ss(file));
}

void TargetBox::ChooseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(window(), QStringLiteral("フォルダを選択して下さい"),
                                                           QDir::homePath());
  if (!folder.isEmpty()) AddPath(Ss(folder));
}

// Headers and widths follow the mode: the path column is wide in file mode, the kind column in
// drive mode, and the capacity and used columns are hidden in file mode.
void TargetBox::Redraw() {
  const QStringList headers = {QStringLiteral("行NO"), QStringLiteral("対象"), QString(),
                               fileMode_ ? QStringLiteral("ファイル フォルダ名") : QStringLiteral("ドライブ"),
                               QStringLiteral("種類"), QStringLiteral("全容量(B)"), QStringLiteral("使用容量(B)"),
                               QStringLiteral("サーチサイズ計(B)"), QStringLiteral("サーチファイル数"),
                               QStringLiteral("抽出ファイル数"), QStringLiteral("状態"), QStringLiteral("　")};
  grid_->setHorizontalHeaderLabels(headers);
  const QFontMetrics fm(grid_->font());
  const double widths[] = {5.0, 3.0, 2.5, fileMode_ ? 51.3 : 14.0, fileMode_ ? 14.0 : 31.0, 14.0, 14.0,
                           14.0, 10.0, 10.0, 6.0};
  const QFontMetrics hm(grid_->horizontalHeader()->font());
  for (int c = 0; c < kFiller; ++c) {
    // Each width is the larger of a character count in the grid font and the header text plus 14
    // pixels, so no header is cut.
    grid_->setColumnWidth(c, std::max(CharWidth(widths[c], fm), hm.horizontalAdvance(headers[c]) + 14));
  }
  // Overrides the loop's width for the check column: three characters plus 4, whatever its header
  // needs.
  grid_->setColumnWidth(kCheck, CharWidth(3.0, fm) + 4);
  grid_->setColumnHidden(kCapacity, fileMode_);
  grid_->setColumnHidden(kUsed, fileMode_);
  const auto& table = fileMode_ ? fileTargets_ : driveTargets_;
  // setRowCount keeps the items of surviving rows, which RedrawRow relies on for the extracted
  // count.
  grid_->setRowCount(static_cast<int>(table.size()));
  for (int r = 0; r < static_cast<int>(table.size()); ++r) RedrawRow(r);
}

// Writes every column except kExtracted from the target; the extracted count lives only in the
// grid cell, set by SetRunColumns and ClearRunColumns, so a redraw keeps it and only a new cell
// starts at 0.
void TargetBox::RedrawRow(int index) {
  const auto& table = fileMode_ ? fileTargets_ : driveTargets_;
  if (index < 0 || index >= static_cast<int>(table.size()) || index >= grid_->rowCount()) return;
  const SearchTarget& t = table[static_cast<size_t>(index)];
  // Creates a read-only cell on first use, then overwrites text and alignment and returns it for
  // the icon or check state.
  auto set = [&](int c, const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* item = grid_->item(index, c);
    if (item == nullptr) {
      item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      grid_->setItem(index, c, item);
    }
    item->setText(text);
    item->setTextAlignment(align);
    return item;
  };
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  set(kNo, QString::number(index + 1));
  set(kCheck, QString())->setCheckState(t.selected != 0 ? Qt::Checked : Qt::Unchecked);
  set(kIcon, QString())->setIcon(TargetKindIcon(t.kindCode));
  set(kPath, Qs(t.path));
  set(kKind, Qs(t.kindText));
  set(kCapacity, Count(static_cast<int64_t>(t.capacity)), right);
  set(kUsed, Count(static_cast<int64_t>(t.used)), right);
  set(kBytes, Count(static_cast<int64_t>(t.bytesSearched)), right);
  set(kFiles, Count(static_cast<int64_t>(t.filesSearched)), right);
  set(kState, Qs(t.state), Qt::AlignCenter);
  if (grid_->item(index, kExtracted) == nullptr) set(kExtracted, QStringLiteral("0"), right);
}

// Any nonzero flag becomes 0 and 0 becomes 1; ignored while searching or for a row out of range.
void TargetBox::ToggleRow(int row) {
  if (searching_) return;
  auto& table = Targets();
  if (row < 0 || row >= static_cast<int>(table.size())) return;
  auto& t = table[static_cast<size_t>(row)];
  t.selected = t.selected != 0 ? 0 : 1;
  RedrawRow(row);
}

// The grid stays visible during a search; searching_ blocks row toggles and drags there.
void TargetBox::SetSearching(bool searching) {
  searching_ = searching;
  modeRow_->setEnabled(!searching);
  modeRow_->setVisible(!searching);
  operationButton_->setEnabled(!searching);
}

// A negative extracted count leaves the cell as it is; the cell exists because RedrawRow has just
// run. For example (2, 4096, 3, -1) updates bytes and files on the third row and keeps its
// extracted count.
void TargetBox::SetRunColumns(int index, uint64_t bytes, uint64_t files, int32_t extracted) {
  auto& table = Targets();
  if (index < 0 || index >= static_cast<int>(table.size())) return;
  table[static_cast<size_t>(index)].bytesSearched = bytes;
  table[static_cast<size_t>(index)].filesSearched = files;
  RedrawRow(index);
  if (auto* item = grid_->item(index, kExtracted); item != nullptr && extracted >= 0) item->setText(Count(extracted));
}

void TargetBox::SetState(int index, const std::string& state) {
  auto& table = Targets();
  if (index < 0 || index >= static_cast<int>(table.size())) return;
  table[static_cast<size_t>(index)].state = state;
  RedrawRow(index);
}

// Only the current mode's table is cleared; the other table keeps its run results.
void TargetBox::ClearRunColumns() {
  for (auto& t : Targets()) {
    t.bytesSearched = 0;
    t.filesSearched = 0;
    t.state.clear();
  }
  for (int r = 0; r < grid_->rowCount(); ++r) {
    RedrawRow(r);
    if (auto* item = grid_->item(r, kExtracted)) item->setText(QStringLiteral("0"));
  }
}

// Every call resets the bar and labels, so a shown line starts from 0.
void TargetBox::ShowProgress(bool shown) {
  progress_->setVisible(shown);
  progress_->setValue(0);
  progressPath_->clear();
  progressPercent_->clear();
}

// Drag enter and move are accepted only when they carry URLs and no search runs. A drop adds the
// local-file URLs to a copy of the list and skips the others.
bool TargetBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDropEvent*>(event);
      if (!searching_ && e->mimeData()->hasUrls()) {
        e->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      rules::PathSet set = fileList_;
      for (const QUrl& url : e->mimeData()->urls()) {
        if (url.isLocalFile()) set.Add(Ss(url.toLocalFile()));
      }
      // Switching first means a drop in drive mode moves to file mode and the rebuilt table is
      // drawn there.
      if (!fileMode_) SetFileMode(true);
      ReplaceFileList(set);
      e->acceptProposedAction();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kensora::ui
