/*
 * Builds and runs the main window: a header band, a command band, three collapsible sections for
 * search items, targets and results, and a seven-panel status bar. The run controller's queued
 * signals update the grid and the status, and the handlers drop them once ending_ is set or a stop
 * was requested. shown_ owns the grid that resultsView_ displays; ShowGrid and the destructor keep
 * the view from pointing at a freed grid. Window state lives in section SETTING: restored at
 * construction and saved on close, both skipped in unattended runs, which apply their own
 * conditions and start once the event loop runs.
 */
#include "ui/main/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>

#include "app/settings_store.h"
#include "results/date_time.h"
#include "results/event_log.h"
#include "results/search_log.h"
#include "rules/targets.h"
#include "scan/quick_code.h"
#include "scan/quick_log.h"
#include "ui/dialogs/countdown_dialog.h"
#include "ui/dialogs/log_list_dialog.h"
#include "ui/dialogs/version_dialog.h"
#include "ui/format.h"
#include "ui/main/search_items_box.h"
#include "ui/main/section_header.h"
#include "ui/main/target_box.h"
#include "ui/prompter.h"
#include "ui/resources/pictures.h"
#include "ui/results/results_view.h"
#include "ui/units.h"

namespace kensora::ui {
namespace {

// Tooltips indexed by panel position; the first panel carries the status text and has no tooltip.
const char* const kPanelTips[] = {"", "総サーチファイルサイズ", "カレントサーチファイルサイズ", "総ファイル数",
                                  "検索抽出ファイル件数", "エラーイベント情報", "経過時間"};
// Keys of section SETTING, in the order of the search item boxes that have one.
struct StateKey {
  const char* key;
  SearchItemsBox::Item item;
};
// SaveWindowState and RestoreWindowState both walk this table, so an item added here is written
// and read under the same key.
const StateKey kStateKeys[] = {
    {"氏名", SearchItemsBox::FullName},      {"名字のみ", SearchItemsBox::LastName},
    {"住所", SearchItemsBox::Address},       {"電話番号", SearchItemsBox::Tel},
    {"メール", SearchItemsBox::Mail},        {"クレジットカード", SearchItemsBox::CreditCard},
    {"口座情報", SearchItemsBox::Bank},      {"機密文書", SearchItemsBox::ConfDoc},
    {"パスワード情報", SearchItemsBox::PassWord}, {"個人情報キーワード", SearchItemsBox::PiInfo},
};

// The HTML manual installed with the program.
QString ManualPath() {
  // Looked up relative to the executable's folder, and the first candidate that exists wins. With
  // none, the help action opens nothing.
  const QString here = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {here + QStringLiteral("/../share/doc/kensora/manual/index.html"),
                                   here + QStringLiteral("/../share/kensora/manual/index.html")}) {
    if (QFileInfo::exists(candidate)) return QFileInfo(candidate).canonicalFilePath();
  }
  return {};
}

}  // namespace

MainWindow::MainWindow(DesktopContext context, Prompter& prompter, QWidget* parent)
    : QMainWindow(parent), context_(std::move(context)), app_(*context_.app), prompter_(prompter) {
  setObjectName(QStringLiteral("KVFMMNGN"));
  setWindowTitle(Qs(context_.title));
  setWindowIcon(Picture(QStringLiteral("kensora")));
  // These are made before the widgets because ConnectRunController and the grid set-up further
  // down use them.
  controller_ = std::make_unique<RunController>(app_.dataRoot);
  runPrompter_ = std::make_unique<WindowPrompter>(prompter_, this);
  shown_ = std::make_unique<results::ResultsGrid>();

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  headerBand_ = BuildHeaderBand();
  commandBand_ = BuildCommandBand();
  column->addWidget(headerBand_);
  column->addWidget(commandBand_);

  const char* captions[] = {"検索項目", "検索対象", "検索結果"};
  // The dictionary folder is appended straight to dataRoot, so dataRoot must end with a separator.
  items_ = new SearchItemsBox(app_.dataRoot + "USERDIC/", central);
  targets_ = new TargetBox(app_.dataRoot, prompter_, central);
  // Body order matches the captions and the Section indices kItems, kTargets and kResults.
  // BuildResultsSection must run here, before resultsView_ is connected and before BuildMenus
  // hooks menus to its operation buttons.
  bodies_ = {items_, targets_, BuildResultsSection()};
  for (int s = 0; s < 3; ++s) {
    auto* section = new QWidget(central);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headers_[s] = new SectionHeader(QString::fromUtf8(captions[s]), section);
    headers_[s]->setFixedHeight(Twips(420, this));
    layout->addWidget(headers_[s]);
    layout->addWidget(bodies_[s], 1);
    bodies_[s]->setParent(section);
    sections_[s] = section;
    column->addWidget(section);
    // s is captured by value, so each header toggles its own section.
    connect(headers_[s], &SectionHeader::Toggled, this,
            [this, s] { SetSectionExpanded(Section(s), !expanded_[s]); });
  }
  // The trailing stretch is the column's last item; LayoutSections turns it on when no section
  // stretches.
  column->addStretch(0);
  setCentralWidget(central);
  BuildStatusBar();
  BuildMenus();

  connect(items_, &SearchItemsBox::DictionarySettingsRequested, this, [this] {
    // The user dictionary window comes with its own step; the list is refilled afterwards.
    items_->FillDictionaryList();
  });
  connect(resultsView_, &ResultsView::RowActivated, this, [this](int sheet, int row) {
    // The file the running search is reading is not opened.
    const QString path = Qs(std::string(shown_->GetSheet(sheet).TextAt(row, 3))).trimmed();
    if (path.isEmpty() || (searching_ && path == runningPath_)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  });
  ConnectRunController();
  // openingSize_ set here is the size CycleSections returns to from a maximized window.
  PlaceAtOpeningSize();

  ClearStatusBar();
  shown_->ResetResultsGrid();
  shown_->ApplyGridLook(app_.settings.GRIDSHOW == 1);
  resultsView_->SetGrid(shown_.get());
  ShowSearchIdBox(false);
  resultsCommands_->hide();
  SetRunControls(false);

  unattended_ = app_.commandLine.AutoRun;
  // Unattended runs skip the saved state and use their own conditions. The zero timer starts the
  // search only after the constructor has returned and the event loop is running.
  if (unattended_) {
    ApplyUnattendedConditions();
  } else {
    RestoreWindowState();
  }
  LayoutSections();

  setTabOrder(startButton_, items_->Box(SearchItemsBox::FullName));
  if (unattended_) QTimer::singleShot(0, this, &MainWindow::StartUnattended);
}

// The run controller's queued signals, and the elapsed-time timer of a search.
void MainWindow::ConnectRunController() {
  connect(controller_.get(), &RunController::RowAdded, this, &MainWindow::OnRowAdded);
  connect(controller_.get(), &RunController::TargetStateChanged, this, &MainWindow::OnTargetState);
  connect(controller_.get(), &RunController::ProgressChanged, this, &MainWindow::OnProgress);
  connect(controller_.get(), &RunController::GridReset, this, &MainWindow::OnGridReset);
  connect(controller_.get(), &RunController::PausedChanged, this, [this](bool on) {
    // Signals still queued after the window began ending or a stop was requested are dropped, so
    // the panels keep their final text.
    if (!searching_ || ending_ || controller_->StopRequested()) return;
    panels_[0]->setText(QString::fromUtf8(on ? "一時停止中..." : "処理中..."));
  });
  connect(controller_.get(), &RunController::CurrentPathChanged, this, [this](const QString& text) {
    if (!searching_ || ending_ || controller_->StopRequested()) return;
    currentPath_->setText(text);
  });
  connect(controller_.get(), &RunController::StatusTextChanged, this, [this](const QString& text) {
    if (!searching_ || ending_ || controller_->StopRequested()) return;
    panels_[0]->setText(text);
  });
  connect(controller_.get(), &RunController::Finished, this, &MainWindow::OnFinished);
  timer_ = new QTimer(this);
  // UpdateElapsed runs on each 1000 ms tick.
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &MainWindow::UpdateElapsed);
}

// Opening size: by the screen, less the task bar; centred in the work area.
void MainWindow::PlaceAtOpeningSize() {
  // Without a primary screen, a 1366×768 area is assumed and no task bar is subtracted.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect all = screen != nullptr ? screen->geometry() : QRect(0, 0, 1366, 768);
  const QRect work = screen != nullptr ? screen->availableGeometry() : all;
  // Height taken by the task bar: a 1080-pixel screen with a 1040-pixel work area gives 40.
  const int taskbar = all.height() - work.height();
  // Screens at most 800 wide or 600 tall get the smaller base size in twips. Both sides are then
  // capped at the work area, so the window never spills off it.
  const int width = Twips(all.width() <= 800 ? 12000 : 15360, this);
  const int height = Twips(all.height() <= 600 ? 9000 : 11520, this) - taskbar;
  openingSize_ = QSize(std::min(width, work.width()), std::min(height, work.height()));
  resize(openingSize_);
  move(work.center() - QPoint(openingSize_.width() / 2, openingSize_.height() / 2));
}

MainWindow::~MainWindow() {
  ending_ = true;  // what the run still sends while it ends is not shown
  if (controller_) controller_->Abandon();
  resultsView_->SetGrid(nullptr);  // the views never outlive the grid they show
}

void MainWindow::ShowGrid(std::unique_ptr<results::ResultsGrid> grid) {
  // The view is switched to the new grid before the move assignment destroys the old one, so it
  // never shows a freed grid.
  resultsView_->SetGrid(grid.get());
  shown_ = std::move(grid);
}

QWidget* MainWindow::BuildHeaderBand() {
  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("HeaderBand"));
  band->setAutoFillBackground(true);
  band->setStyleSheet(QStringLiteral("#HeaderBand { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                     "stop:0 #e8f0fa, stop:1 #ffffff); border-bottom: 1px solid #b9c9dc; }"));
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(6, 2, 6, 2);
  auto* title = new QLabel(band);
  title->setPixmap(PicturePixmap(QStringLiteral("header"), Twips(600, this)));
  row->addWidget(title);
  versionLabel_ = new QLabel(QStringLiteral("Ver. ") + Qs(app_.versionText), band);
  versionLabel_->setObjectName(QStringLiteral("versionLabel"));
  QFont underlined = versionLabel_->font();
  underlined.setUnderline(true);
  versionLabel_->setFont(underlined);
  versionLabel_->setCursor(Qt::PointingHandCursor);
  // A press on the version label opens the version dialog through eventFilter.
  versionLabel_->installEventFilter(this);
  row->addWidget(versionLabel_, 0, Qt::AlignBottom);
  row->addSpacing(Twips(600, this));
  modeLabel_ = new QLabel(band);
  modeLabel_->setObjectName(QStringLiteral("LabelQuickSearch"));
  modeLabel_->setStyleSheet(QStringLiteral("color:#ff0000; font-weight:bold"));
  modeLabel_->hide();
  row->addWidget(modeLabel_);
  row->addStretch(1);
  resizeButton_ = new QToolButton(band);
  resizeButton_->setObjectName(QStringLiteral("CommandReSize"));
  resizeButton_->setText(QStringLiteral("画面表示切替"));
  resizeButton_->setIcon(Picture(QStringLiteral("resize")));
  resizeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  resizeButton_->setToolTip(QStringLiteral("画面表示を切り替えます"));
  helpButton_ = new QToolButton(band);
  helpButton_->setObjectName(QStringLiteral("CommandHelp"));
  helpButton_->setText(QStringLiteral("ヘルプ"));
  helpButton_->setIcon(Picture(QStringLiteral("help")));
  helpButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  helpButton_->setToolTip(QStringLiteral("ヘルプメニューを表示します"));
  row->addWidget(resizeButton_);
  row->addWidget(helpButton_);
  connect(resizeButton_, &QToolButton::clicked, this, &MainWindow::CycleSections);
  return band;
}

QWidget* MainWindow::BuildCommandBand() {
  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("PictureMainBtnBox"));
  band->setStyleSheet(QStringLiteral("#PictureMainBtnBox { background:#f4f6f9; border-bottom:1px solid #c8d2de; }"));
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(6, 3, 6, 3);
  row->setSpacing(4);
  const int big = Twips(480, this);
  // Makes a tool button in the band. An empty text gives an icon-only button; otherwise the text
  // sits beside the icon.
  auto make = [&](const char* name, const QString& text, const char* picture, const char* tip) {
    auto* b = new QToolButton(band);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(Picture(QString::fromLatin1(picture)));
    b->setIconSize(QSize(big, big));
    if (!text.isEmpty()) b->setText(text);
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    b->setToolTip(QString::fromUtf8(tip));
    row->addWidget(b);
    return b;
  };
  startButton_ = make("CommandFindExcute", QString(), "start", "検索処理を開始します");
  pauseButton_ = make("CommandPause", QString(), "pause", "検索処理を一時停止します");
  stopButton_ = make("CommandStop", QString(), "stop", "検索処理を中止します");
  row->addSpacing(Twips(240, this));
  resetButton_ = make("CommandReset", QStringLiteral("ALLリセット"), "reset",
                      "検索項目・検索対象・検索結果の内容をすべてクリアしてソフト起動時状態にリセットします");
  logButton_ = make("CommandLog", QStringLiteral("検索履歴ログ"), "log", "検索履歴ログ画面を開きます");
  optionButton_ = make("CommandOption", QStringLiteral("システム設定"), "settings", "システム設定画面を開きます");
  warningLabel_ = new QLabel(band);
  warningLabel_->setObjectName(QStringLiteral("LabelWarning"));
  warningLabel_->setStyleSheet(QStringLiteral("color:#ff0000; font-weight:bold"));
  warningLabel_->setWordWrap(true);
  warningLabel_->hide();
  row->addWidget(warningLabel_, 1);
  row->addStretch(0);
  endButton_ = make("CommandEnd", QStringLiteral("終了する"), "end", "KENSORAを終了します");

  connect(startButton_, &QToolButton::clicked, this, &MainWindow::StartSearch);
  connect(pauseButton_, &QToolButton::clicked, this, &MainWindow::PauseSearch);
  connect(stopButton_, &QToolButton::clicked, this, &MainWindow::StopSearch);
  // ALL reset runs only after the operator confirms.
  connect(resetButton_, &QToolButton::clicked, this, [this] {
    if (prompter_.Ask(this, Prompter::Icon::Warning,
                      QStringLiteral("検索項目・検索対象・検索結果の内容をすべてクリアして初期状態にします。よろしいですか？"))) {
      ResetAll();
    }
  });
  connect(logButton_, &QToolButton::clicked, this, &MainWindow::OpenLog);
  connect(optionButton_, &QToolButton::clicked, this, [this] {
    // The system settings dialog comes with its own step; the grid look follows the settings.
    shown_->ApplyGridLook(app_.settings.GRIDSHOW == 1);
    resultsView_->Reload();
  });
  // Closing goes through closeEvent, which asks first during a search.
  connect(endButton_, &QToolButton::clicked, this, &QWidget::close);
  return band;
}

QWidget* MainWindow::BuildResultsSection() {
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(Twips(300, this), 2, 4, 2);
  column->setSpacing(3);

  // The current-file progress line, shown while a search runs.
  fileRow_ = new QWidget(body);
  auto* progressRow = new QHBoxLayout(fileRow_);
  progressRow->setContentsMargins(0, 0, 0, 0);
  fileProgress_ = new QProgressBar(body);
  // A range of 0 to 0 shows a busy indicator instead of a percentage.
  fileProgress_->setRange(0, 0);
  fileProgress_->setTextVisible(false);
  fileProgress_->setFixedWidth(Twips(2000, this));
  fileProgress_->hide();
  // A right-click on the bar opens the file menu during a search; eventFilter handles it.
  fileProgress_->installEventFilter(this);
  currentPath_ = new QLabel(body);
  currentPath_->setObjectName(QStringLiteral("CurrentFilePath"));
  currentPath_->setMinimumWidth(10);
  // The Ignored width policy lets a long path be cut off instead of widening the window.
  currentPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  filePercent_ = new QLabel(body);
  fileOperation_ = new QPushButton(Picture(QStringLiteral("operation")), QStringLiteral("操作"), body);
  fileOperation_->setObjectName(QStringLiteral("CommandOperation4"));
  fileOperation_->hide();
  progressRow->addWidget(fileProgress_);
  progressRow->addWidget(currentPath_, 1);
  progressRow->addWidget(filePercent_);
  progressRow->addWidget(fileOperation_);
  column->addWidget(fileRow_);
  fileRow_->hide();

  searchIdBox_ = new QWidget(body);
  auto* idRow = new QHBoxLayout(searchIdBox_);
  idRow->setContentsMargins(0, 0, 0, 0);
  idRow->addWidget(new QLabel(QStringLiteral("検索処理ID"), searchIdBox_));
  searchIdValue_ = new QLabel(searchIdBox_);
  searchIdValue_->setObjectName(QStringLiteral("SearchIdValue"));
  idRow->addWidget(searchIdValue_);
  idRow->addSpacing(Twips(600, this));
  idRow->addWidget(new QLabel(QStringLiteral("検索処理時刻 "), searchIdBox_));
  searchTimeValue_ = new QLabel(searchIdBox_);
  idRow->addWidget(searchTimeValue_);
  idRow->addStretch(1);
  column->addWidget(searchIdBox_);

  resultsView_ = new ResultsView(body);
  column->addWidget(resultsView_, 1);

  resultsCommands_ = new QWidget(body);
  auto* commands = new QHBoxLayout(resultsCommands_);
  commands->setContentsMargins(0, 0, 0, 0);
  const char* const names[][2] = {{"CommandStrShow", "検出文字列確認"}, {"CommandSelefVerify", "自己検証入力"},
                                  {"CommandPrint", "印刷"}, {"CommandExport", "出力"},
                                  {"CommandMail", "報告メール作成"}};
  for (const auto& n : names) {
    auto* b = new QPushButton(QString::fromUtf8(n[1]), resultsCommands_);
    b->setObjectName(QString::fromLatin1(n[0]));
    commands->addWidget(b);  // their windows come with later steps
  }
  commands->addStretch(1);
  resultsOperation_ = new QPushButton(Picture(QStringLiteral("operation")), QStringLiteral("操作"), resultsCommands_);
  resultsOperation_->setObjectName(QStringLiteral("CommandOperation3"));
  commands->addWidget(resultsOperation_);
  column->addWidget(resultsCommands_);
  return body;
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBarPI"));
  bar->setSizeGripEnabled(true);
  const QFontMetrics fm(bar->font());
  // Minimum panel widths in characters; the first panel takes the stretch instead.
  const int widths[] = {0, 16, 14, 10, 12, 12, 13};
  for (int i = 0; i < 7; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    if (i == 0) {
      bar->addWidget(label, 1);
    } else {
      label->setMinimumWidth(CharWidth(widths[i], fm));
      bar->addPermanentWidget(label);
    }
    // Panels 5 to 7 react to clicks through eventFilter.
    if (i >= 4) {
      label->setCursor(Qt::PointingHandCursor);
      label->installEventFilter(this);
    }
    panels_[static_cast<size_t>(i)] = label;
  }
}

void MainWindow::BuildMenus() {
  helpMenu_ = new QMenu(QStringLiteral("ヘルプメニュー"), this);
  helpMenu_->addAction(QStringLiteral("ヘルプファイルを開く"), this, [] {
    const QString manual = ManualPath();
    if (!manual.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
  });
  helpMenu_->addSeparator();
  // Added without a handler, so choosing it does nothing.
  helpMenu_->addAction(QStringLiteral("イベントログ一覧"));
  helpMenu_->addAction(QStringLiteral("タスクスケジューラ用自動実行設定"), this, [this] {
    scan::RunRequest request;
    CheckSearchStart(request);  // the wizard itself comes with its own step
  });
  QMenu* quick = helpMenu_->addMenu(QStringLiteral("クイック検索ログ"));
  // false clears only the log for the current conditions; true clears all logs after a
  // confirmation.
  quick->addAction(QStringLiteral("現在の画面条件のクイック検索ログをクリアする"), this, [this] { ClearQuickLog(false); });
  quick->addAction(QStringLiteral("すべてのクイック検索ログをクリアする"), this, [this] { ClearQuickLog(true); });
  helpMenu_->addSeparator();
  helpMenu_->addAction(QStringLiteral("バージョン情報"), this, [this] {
    VersionDialog dialog(Qs(app_.versionText), this);
    dialog.exec();
  });
  connect(helpButton_, &QToolButton::pressed, this, [this] {
    const QPoint at = QCursor::pos();
    // The button is released at once, so it is not drawn pressed while the menu is open.
    helpButton_->setDown(false);
    helpMenu_->popup(at);
  });

  resultsMenu_ = new QMenu(QStringLiteral("検索結果"), this);
  resultsMenu_->addAction(QStringLiteral("検索結果を閉じる"), this, &MainWindow::CloseResults);
  QAction* openLog = resultsMenu_->addAction(QStringLiteral("検索履歴ログを開く"), this, &MainWindow::OpenLog);
  openLog->setVisible(false);
  resultsMenu_->addAction(QStringLiteral("除外されたファイルフォルダを検索対象リストに追加する"));
  PopupAtPress(resultsOperation_, resultsMenu_);

  fileMenu_ = new QMenu(QStringLiteral("ファイル"), this);
  fileMenu_->addAction(QStringLiteral("検索処理中のファイルを今回だけスキップする"), this, &MainWindow::SkipCurrentFile);
  PopupAtPress(fileOperation_, fileMenu_);
}

void MainWindow::PopupAtPress(QPushButton* button, QMenu* menu) {
  if (menu == nullptr) return;  // the section boxes open their own menus
  connect(button, &QPushButton::pressed, this, [button, menu] {
    const QPoint at = QCursor::pos();
    button->setDown(false);
    menu->popup(at);
  });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == versionLabel_ && versionLabel_->isEnabled()) {
      VersionDialog dialog(Qs(app_.versionText), this);
      dialog.exec();
      // Returning true consumes the press.
      return true;
    }
    // Panels are numbered from 1, while panels_ starts at 0.
    for (int p = 5; p <= 7; ++p) {
      if (watched == panels_[static_cast<size_t>(p - 1)]) {
        PanelClicked(p);
        return true;
      }
    }
  }
  // Only the right button opens the file menu, and only while a search runs.
  if (watched == fileProgress_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && searching_) {
    fileMenu_->popup(QCursor::pos());
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::PanelClicked(int panel) {
  // Panel 5 shows sheet 0, panel 6 sheet 1 and panel 7 sheet 2; any other number is ignored.
  if (panel >= 5 && panel <= 7) resultsView_->ShowSheet(panel - 5);
}

void MainWindow::ClearStatusBar() {
  for (int i = 0; i < 7; ++i) {
    panels_[static_cast<size_t>(i)]->clear();
    // The text is cleared, but each panel's tooltip is put back.
    panels_[static_cast<size_t>(i)]->setToolTip(QString::fromUtf8(kPanelTips[i]));
  }
}

void MainWindow::ShowSearchIdBox(bool shown) {
  searchIdValue_->setText(QStringLiteral("：　") + Qs(searchId_));
  searchTimeValue_->setText(QStringLiteral("：　") + Qs(searchTime_));
  // The labels are refreshed in any case. The box shows only when asked for and when both the ID
  // and the time are known.
  searchIdBox_->setVisible(shown && !searchId_.empty() && !searchTime_.empty());
}

void MainWindow::Activate(const std::vector<std::string>& targets) {
  // Activations are counted even when no targets come with them.
  ++activations_;
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  // Targets that arrive during a search are ignored. Otherwise they replace the file list and
  // switch the target box to file mode.
  if (!targets.empty() && !searching_) {
    rules::PathSet set;
    for (const auto& t : targets) set.Add(t);
    targets_->SetFileMode(true);
    targets_->ReplaceFileList(set);
  }
}

// Section layout: the item and target sections take their own heights or the rest, the
// results section fills what remains; collapsed sections show their header only.
void MainWindow::LayoutSections() {
  // The sections sit in the central widget's column layout.
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  const int header = Twips(420, this);
  for (int s = 0; s < 3; ++s) {
    headers_[s]->SetExpanded(expanded_[s]);
    bodies_[s]->setVisible(expanded_[s]);
    // Limits and stretches from the previous pass are cleared first, because setFixedHeight pins
    // both the minimum and the maximum.
    sections_[s]->setMinimumHeight(0);
    sections_[s]->setMaximumHeight(QWIDGETSIZE_MAX);
    column->setStretchFactor(sections_[s], 0);
  }
  // The items section is its content plus the header, but never under 1800 twips.
  const int itemsHeight = std::max(Twips(1800, this), header + items_->sizeHint().height());
  if (expanded_[kItems]) {
    sections_[kItems]->setFixedHeight(itemsHeight);
  } else {
    sections_[kItems]->setFixedHeight(header);
  }
  const int targetsHeight = Twips(3300, this);
  if (!expanded_[kTargets]) {
    sections_[kTargets]->setFixedHeight(header);
  } else if (!expanded_[kResults]) {
    // The targets take the remaining height.
    sections_[kTargets]->setMinimumHeight(targetsHeight);
    column->setStretchFactor(sections_[kTargets], 1);
  } else if (!expanded_[kItems]) {
    // With the items folded, the targets take over the room they freed. With targetsHeight 220,
    // itemsHeight 160 and header 28 pixels, the targets get 352.
    sections_[kTargets]->setFixedHeight(targetsHeight + itemsHeight - header);
  } else {
    sections_[kTargets]->setFixedHeight(targetsHeight);
  }
  if (expanded_[kResults]) {
    // The results section never shrinks below four header heights.
    sections_[kResults]->setMinimumHeight(header * 4);
    column->setStretchFactor(sections_[kResults], 1);
  } else {
    sections_[kResults]->setFixedHeight(header);
  }
  // With nothing that stretches, the space below stays empty.
  const bool anyStretch = expanded_[kResults] || expanded_[kTargets];
  column->setStretch(column->count() - 1, anyStretch ? 0 : 1);
}

void MainWindow::SetSectionExpanded(Section section, bool expanded) {
  // Every toggle lays out all three sections again.
  expanded_[section] = expanded;
  LayoutSections();
}

void MainWindow::CycleSections() {
  // From maximized, the window returns to its opening size with all sections open.
  if (isMaximized()) {
    showNormal();
    resize(openingSize_);
    expanded_ = {true, true, true};
    LayoutSections();
    return;
  }
  // The cycle runs from all open to results only and back to all open. Items and targets go to
  // targets only, then to targets and results, then to results only. Any other combination opens
  // all.
  const auto e = expanded_;
  if (e == std::array<bool, 3>{true, true, true}) {
    expanded_ = {false, false, true};
  } else if (e == std::array<bool, 3>{true, true, false}) {
    expanded_ = {false, true, false};
  } else if (e == std::array<bool, 3>{false, true, false}) {
    expanded_ = {false, true, true};
  } else if (e == std::array<bool, 3>{false, true, true}) {
    expanded_ = {false, false, true};
  } else {
    expanded_ = {true, true, true};
  }
  LayoutSections();
}

void MainWindow::CloseResults() {
  // A fresh, reset grid replaces the shown one instead of the shown one being cleared in place.
  auto grid = std::make_unique<results::ResultsGrid>();
  grid->ResetResultsGrid();
  grid->ApplyGridLook(app_.settings.GRIDSHOW == 1);
  ShowGrid(std::move(grid));
  searchId_.clear();
  searchTime_.clear();
  // logPath_ is cleared, so the log list has nothing to preselect next time.
  logPath_.clear();
  ShowSearchIdBox(false);
  resultsCommands_->hide();
  ClearStatusBar();
  resultsView_->ShowSheet(results::kFindingsSheet);
  expanded_ = {true, true, true};
  LayoutSections();
}

void MainWindow::ResetAll() {
  items_->UncheckAll();
  items_->SetLevelIndex(-1);
  items_->SetKeywordText(QString());
  items_->FillDictionaryList();
  targets_->ClearFileList();
  targets_->RebuildDriveList();
  targets_->SetFileMode(false);
  targets_->FillPatternList();
  // CloseResults comes last, so the results and the layout also return to their opening state.
  CloseResults();
}

bool MainWindow::OpenLogFile(const std::string& path) {
  // The results on screen are forgotten first.
  searchId_.clear();
  searchTime_.clear();
  ShowSearchIdBox(false);
  // logPath_ is kept even when opening fails.
  logPath_ = path;
  auto grid = std::make_unique<results::ResultsGrid>();
  // The wait cursor covers only the load itself.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const results::OpenLogResult opened = results::OpenSearchLog(path, *grid);
  QApplication::restoreOverrideCursor();
  const bool ok = opened.status == results::LogOpenStatus::Ok;
  if (!ok) {
    // A grid partly filled by a failed open is dropped for an empty reset one.
    grid = std::make_unique<results::ResultsGrid>();
    grid->ResetResultsGrid();
  } else {
    searchId_ = opened.info.searchId;
    // searchTime_ stays empty when the log has no start time, which keeps the ID box hidden.
    searchTime_ = opened.info.start ? results::FormatGridDate(*opened.info.start) : std::string();
  }
  grid->ApplyGridLook(app_.settings.GRIDSHOW == 1);
  grid->RebuildIcons();
  ShowGrid(std::move(grid));
  ClearStatusBar();
  // After a failure the ID and time are empty, so this still hides the box.
  ShowSearchIdBox(true);
  if (!ok) {
    prompter_.Message(this, Prompter::Icon::Warning, Qs(opened.message));
    resultsCommands_->hide();
    return false;
  }
  resultsView_->ShowSheet(results::kReportSheet);
  resultsCommands_->show();
  // A successful open folds items and targets and shows the report sheet.
  expanded_ = {false, false, true};
  LayoutSections();
  return true;
}

void MainWindow::OpenLog() {
  // The log list does not open while a search runs.
  if (searching_) return;
  // The shown log's path is passed so the list can select it.
  LogListDialog dialog(app_.dataRoot, app_.settings, logPath_, prompter_, this);
  // Nothing happens unless OK was pressed with a chosen path.
  if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().empty()) return;
  OpenLogFile(dialog.ChosenPath());
}

void MainWindow::SaveWindowState() {
  if (unattended_) return;
  const app::DataRoot root = app_.Root();
  for (const StateKey& k : kStateKeys) app::WriteSetting(root, "SETTING", k.key, items_->Checked(k.item) ? "1" : "0");
  app::WriteSetting(root, "SETTING", "名字件数", static_cast<int64_t>(items_->LevelIndex()));
  // The keyword is stored only while its box is ticked; otherwise an empty value replaces the
  // saved one.
  app::WriteSetting(root, "SETTING", "フリーキーワード",
                    items_->Checked(SearchItemsBox::FreeKeyWord) ? Ss(items_->KeywordText()) : std::string());
  const QStringList names = items_->SelectedDictionaryNames();
  // All five dictionary slots are always written, empty ones included, so names from an earlier
  // save do not linger. Names beyond the fifth are not saved.
  for (int i = 0; i < 5; ++i) {
    app::WriteSetting(root, "SETTING", "ユーザ辞書" + std::to_string(i + 1), i < names.size() ? Ss(names[i]) : std::string());
  }
  app::WriteSetting(root, "SETTING", "検索対象", targets_->FileMode() ? "1" : "0");
  rules::SaveTargetList(app_.dataRoot, targets_->FileTargets());
}

void MainWindow::RestoreWindowState() {
  const app::DataRoot root = app_.Root();
  for (const StateKey& k : kStateKeys) {
    items_->SetChecked(k.item, app::IsCheckOn(app::ReadSetting(root, "SETTING", k.key)));
  }
  const std::string level = app::ReadSetting(root, "SETTING", "名字件数");
  // Only a single digit from 0 to 5 is taken: "3" gives 3, while "12", "7" or an empty value gives
  // -1.
  const bool whole = level.size() == 1 && level[0] >= '0' && level[0] <= '5';
  items_->SetLevelIndex(whole ? level[0] - '0' : -1);
  const std::string keyword = app::ReadSetting(root, "SETTING", "フリーキーワード");
  // A saved keyword also ticks the free keyword box, matching SaveWindowState, which saves the
  // keyword only while it is ticked.
  if (!keyword.empty()) {
    items_->SetKeywordText(Qs(keyword));
    items_->SetChecked(SearchItemsBox::FreeKeyWord, true);
  }
  for (int i = 1; i <= 5; ++i) {
    items_->SelectDictionaryByName(Qs(app::ReadSetting(root, "SETTING", "ユーザ辞書" + std::to_string(i))));
  }

  const auto& commandTargets = app_.commandLine.CommandLineTargets;
  rules::PathSet list;
  // Command-line targets win: file mode with exactly those paths. The saved list, FLFDSELECT and
  // the saved mode are not read.
  if (!commandTargets.empty()) {
    for (const auto& t : commandTargets) list.Add(t);
    targets_->SetFileMode(true);
    targets_->ReplaceFileList(list);
    return;
  }
  const rules::TargetTable table = rules::LoadTargetList(app_.dataRoot, list);
  targets_->SetFileTargets(list, table);
  // FLFDSELECT 1 forces file mode. FLFDFMSHOW 1 also opens the file and folder dialog once the
  // event loop runs.
  if (app_.settings.FLFDSELECT == 1) {
    targets_->SetFileMode(true);
    if (app_.settings.FLFDFMSHOW == 1) QTimer::singleShot(0, targets_, &TargetBox::OpenFileFolderDialog);
  } else {
    // Otherwise the mode saved under 検索対象 decides, and only "1" means file mode.
    targets_->SetFileMode(app::ReadSetting(root, "SETTING", "検索対象") == "1");
  }
}

void MainWindow::ClearQuickLog(bool all) {
  if (all) {
    if (prompter_.Ask(this, Prompter::Icon::Warning, QStringLiteral("すべてのクイック検索ログをクリアします。よろしいですか？"))) {
      scan::ClearAllQuickLogs(app_.dataRoot);
    }
    return;
  }
  const std::string path = CurrentQuickLogPath();
  // The log for the current conditions must exist before clearing it is offered.
  if (!scan::QuickLogExists(path)) {
    prompter_.Message(this, Prompter::Icon::Warning, QStringLiteral("現在の画面条件のクイック検索ログは存在しません。"));
    return;
  }
  if (prompter_.Ask(this, Prompter::Icon::Warning,
                    QStringLiteral("現在の画面条件のクイック検索ログをクリアします。よろしいですか？"))) {
    scan::ClearCurrentQuickLog(path);
  }
}

std::string MainWindow::CurrentQuickLogPath() {
  // The log file name comes from the current section conditions and the settings, so changing
  // either one points at a different log.
  const scan::QuickCondition q = scan::QuickConditionOf(SectionConditions());
  return scan::GetQuickLogPath(app_.dataRoot, scan::GetQuickLogFileName(q, app_.settings));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Once ending_ is set, by the destructor or an earlier close, the window closes without any
  // question.
  if (ending_) {
    event->accept();
    return;
  }
  // Unattended searches close without asking.
  if (searching_ && !unattended_) {
    results::EventLog& log = controller_->EventLog();
    // Both the question and the answer are written to the run's event log.
    results::WriteCloseAsked(log);
    const bool end = prompter_.Ask(
        this, Prompter::Icon::Warning,
        QStringLiteral("ただいま検索処理中です。\n\nもしここでプログラムを終了させたら処理中の検索履歴ログ情報は保存されません。"
                       "\n\nKENSORAを終了してもよろしいですか？\n"),
        true);
    results::WriteCloseAnswer(log, end);
    if (!end) {
      // On No, the window stays open and the search goes on.
      event->ignore();
      return;
    }
    // The search ends without its end sequence: no search history log for it.
    ending_ = true;
    controller_->Abandon();
  }
  if (!unattended_) SaveWindowState();
  // Set before accepting, so controller signals that arrive late are ignored.
  ending_ = true;
  event->accept();
}

}  // namespace kensora::ui
