// The main window's side of a search (KVFMMNGN with the window side of the scan run):
// the start check, the start confirmation, the run controls, the progress and the end.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "autorun/auto_run.h"
#include "results/date_time.h"
#include "results/log_info.h"
#include "rules/system_dictionary.h"
#include "scan/quick_code.h"
#include "scan/quick_log.h"
#include "scan/search_conditions.h"
#include "ui/dialogs/countdown_dialog.h"
#include "ui/dialogs/start_confirm_dialog.h"
#include "ui/format.h"
#include "ui/main/main_window.h"
#include "ui/main/search_items_box.h"
#include "ui/main/target_box.h"
#include "ui/prompter.h"
#include "ui/results/results_view.h"

namespace kensora::ui {
namespace {

const char kRunningText[] = "処理中...";
const char kPausedText[] = "一時停止中...";

// The check boxes of the item section and the categories they search.
constexpr std::pair<CategoryIndex, SearchItemsBox::Item> kItemCategories[] = {
    {CategoryIndex::Shimei, SearchItemsBox::FullName}, {CategoryIndex::Myouji, SearchItemsBox::LastName},
    {CategoryIndex::Jhusho, SearchItemsBox::Address},  {CategoryIndex::Tel, SearchItemsBox::Tel},
    {CategoryIndex::Credit, SearchItemsBox::CreditCard}, {CategoryIndex::Mail, SearchItemsBox::Mail},
    {CategoryIndex::Free, SearchItemsBox::FreeKeyWord}, {CategoryIndex::Kouza, SearchItemsBox::Bank},
    {CategoryIndex::Kimitsu, SearchItemsBox::ConfDoc},  {CategoryIndex::Pw, SearchItemsBox::PassWord},
    {CategoryIndex::Pi, SearchItemsBox::PiInfo}};

void SetRed(QLabel* label, bool red) { label->setStyleSheet(red ? QStringLiteral("color:#ff0000") : QString()); }

}  // namespace

// Fills one SearchConditions from what the item and target sections show now. Each pair of
// kItemCategories sets the item slot at its category's index from that check box.
scan::SearchConditions MainWindow::SectionConditions() const {
  scan::SearchConditions c;
  for (const auto& [category, item] : kItemCategories) c.items[static_cast<size_t>(category)] = items_->Checked(item);
  c.nameLevel = items_->LevelIndex();
  // Keyword text is taken only while its box is ticked, so text left in an unticked box is not
  // searched.
  if (items_->Checked(SearchItemsBox::FreeKeyWord)) c.freeKeywords = Ss(items_->KeywordText());
  for (const QString& name : items_->SelectedDictionaryNames()) c.userDictionaries.push_back(Ss(name));
  // Drive mode is the opposite of the target section's file mode.
  c.driveMode = !targets_->FileMode();
  c.targets = targets_->Targets();
  // The run options as the window holds them: an interactive start asks for them again in
  // its confirmation, an unattended one takes the stored set's.
  c.ignoreExclusions = app_.settings.IgnoreExclusions != 0;
  // An unattended run takes the shutdown flag stored by ApplyUnattendedConditions; an interactive
  // one takes the settings' flag, which its confirmation can still change.
  c.shutdownAfterRun = unattended_ ? unattendedShutdown_ : app_.settings.ShutdownAfterRun != 0;
  // Only an unattended run sets autoSave here; an interactive run gets autoSaveReport from its
  // confirmation instead.
  c.autoSave = unattended_ && unattendedAutoSave_;
  c.unattended = unattended_;
  return c;
}

// Assembles the search and reports any fault: the section holding the fault is expanded, the
// message is shown and the widget from FocusOf takes focus. The request is written only when the
// check passes.
bool MainWindow::CheckSearchStart(scan::RunRequest& request) {
  scan::SearchAssembly assembly = scan::AssembleSearch(app_, SectionConditions());
  // A chosen dictionary that is gone or failed to load is told; the check goes on.
  for (const scan::DictionaryNotice& notice : assembly.dictionaryNotices) {
    prompter_.Message(this, Prompter::Icon::Warning,
                      Qs(notice.message));
  }
  if (!assembly.status) {
    const bool targetStep = assembly.focus == scan::SearchFocus::Targets;
    // Any focus other than Targets, None included, opens the item section.
    const Section section = targetStep ? kTargets : kItems;
    if (!expanded_[section]) SetSectionExpanded(section, true);
    QString message = Qs(assembly.status.message());
    // Windows line ends in the message become plain "\n" for the message box.
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    prompter_.Message(this, Prompter::Icon::Warning, message);
    // FocusOf gives null for SearchFocus::None, and then no focus is set.
    if (QWidget* focus = FocusOf(assembly.focus)) focus->setFocus();
    return false;
  }
  request = std::move(assembly.request);
  return true;
}

// Maps the fault's focus to the widget to focus. Items points at the full-name box, Targets at the
// option of the mode now in use, and None at nothing.
QWidget* MainWindow::FocusOf(scan::SearchFocus focus) const {
  using I = SearchItemsBox::Item;
  switch (focus) {
    case scan::SearchFocus::NameLevel: return items_->LevelList();
    case scan::SearchFocus::FreeKeyword: return items_->KeywordBox();
    case scan::SearchFocus::UserDictionaries: return items_->DictionaryList();
    case scan::SearchFocus::Items: return items_->Box(I::FullName);
    case scan::SearchFocus::Targets: return targets_->ModeOption(targets_->FileMode());
    case scan::SearchFocus::None: break;
  }
  return nullptr;
}

// Starting runs in this order: condition check, system tables, confirmation (interactive only),
// window reset, run controls, mode text and progress range, then the controller. A cancelled
// confirmation returns before ShowNewSearch, so the previous results stay shown.
void MainWindow::StartSearch() {
  // A second start while a run is on is ignored.
  if (searching_) return;
  scan::RunRequest request;
  if (!CheckSearchStart(request)) return;
  // The tables are checked after the conditions, so faults in the conditions are reported first.
  if (app_.tables == nullptr) {
    prompter_.Message(this, Prompter::Icon::Warning, Qs(rules::GetSystemDicLoadErrorMessage()));
    return;
  }
  request.requestShutdown = context_.requestShutdown;
  request.prompter = runPrompter_.get();

  if (!unattended_ && !ConfirmStart(request)) return;
  ShowNewSearch(request);

  if (!unattended_) SaveWindowState();
  SetRunControls(true);
  // The mode index picks one of these texts, so it must be 0, 1 or 2.
  static const char* const kModeTexts[] = {"通常検索中...", "クイック検索中...", "日付指定検索中...("};
  const bool quickOff = unattended_ && request.settings.QUICKLOG != 1;
  // An unattended run is never in date mode. It shows normal search (0) when QUICKLOG is not 1 and
  // quick search (1) otherwise. An interactive run uses its chosen mode.
  const int mode = unattended_ ? (quickOff ? 0 : 1) : static_cast<int>(request.mode);
  QString modeText = QString::fromUtf8(kModeTexts[mode]);
  // The date-mode text ends with "(", and the search day and closing words complete it.
  if (mode == 2) modeText += Qs(request.searchDay) + QStringLiteral("以降に変化があった分のみ)");
  modeLabel_->setText(modeText);
  modeLabel_->show();

  // OnTargetState appends each target as it starts, so the list must start empty for each run.
  runTargetRows_.clear();
  int selectedCount = 0;
  for (const auto& t : request.targets) selectedCount += t.selected != 0 ? 1 : 0;
  // The range is the number of selected targets, at least 1, so no selected targets still gives
  // the range 0..1. For example, 3 of 5 selected gives 0..3.
  targets_->Progress()->setRange(0, std::max(1, selectedCount));

  // Read after the confirmation has written its choice. OnFinished uses it to hold back the end
  // message.
  runShutdown_ = request.settings.ShutdownAfterRun != 0;
  // Set before the controller starts, so the worker's first signals pass the guards of the On
  // handlers.
  searching_ = true;
  fileRow_->show();
  elapsed_.start();
  timer_->start();
  panels_[0]->setText(QString::fromUtf8(kRunningText));
  // The request is moved into the controller and is not used here after this line.
  controller_->Start(std::move(request));
}

// The start confirmation (KVFMKSRN) with the record count of these conditions'
// quick-search database; its choices complete the request. False when cancelled.
bool MainWindow::ConfirmStart(scan::RunRequest& request) {
  // The quick-search database of these conditions and its record count.
  const scan::QuickCondition q = scan::MakeQuickCondition(request);
  const std::string quickPath =
      scan::GetQuickLogPath(app_.dataRoot, scan::GetQuickLogFileName(q, request.settings));
  // The lambda captures the path by value and opens a new QuickLog on each call; a log that does
  // not open counts as 0. The dialog gets the first count and the lambda itself to count again.
  auto count = [quickPath] {
    scan::QuickLog log(quickPath);
    return log.SetQuickLogOpen() ? log.recordCount() : int64_t{0};
  };
  StartConfirmDialog confirm(request.settings, count(), prompter_, this);
  confirm.SetRecount(count);
  // When cancelled, the request keeps what CheckSearchStart gave it.
  if (confirm.exec() != QDialog::Accepted) return false;
  const StartChoice& c = confirm.Choice();
  request.mode = c.mode;
  request.keepQuickRecords = c.keepQuickRecords;
  request.searchDay = c.searchDay;
  request.settings.IgnoreExclusions = c.ignoreExclusions ? 1 : 0;
  request.settings.ShutdownAfterRun = c.shutdown ? 1 : 0;
  // The report is auto-saved only if the settings allow it (AUTOSAVEFLG 1) and the user also chose
  // it.
  request.autoSaveReport = request.settings.AUTOSAVEFLG == 1 && c.autoSave;
  // Only the ignore-exclusions choice goes back into the window's settings, where
  // SectionConditions reads it for the next start; the shutdown choice stays in this request.
  app_.settings.IgnoreExclusions = request.settings.IgnoreExclusions;
  return true;
}

// The window for the new search: progress and results emptied, the grid with the
// search's columns, all sections expanded.
void MainWindow::ShowNewSearch(const scan::RunRequest& request) {
  // The previous run's path, search id, time and log path are cleared. OnFinished sets them again.
  currentPath_->clear();
  SetRed(currentPath_, false);
  ShowSearchIdBox(false);
  ClearStatusBar();
  targets_->ClearRunColumns();
  searchId_.clear();
  searchTime_.clear();
  logPath_.clear();
  results::SearchColumns columns;
  for (size_t i = 0; i < columns.selected.size(); ++i) columns.selected[i] = request.selection.selected[i];
  // Dictionary names are copied up to the smaller of the two counts; any names beyond that are
  // dropped.
  for (size_t k = 0; k < request.userDictionaryNames.size() && k < columns.udicNames.size(); ++k) {
    columns.udicNames[k] = request.userDictionaryNames[k];
  }
  // A new empty grid with this search's columns replaces the shown one before any row arrives.
  auto grid = std::make_unique<results::ResultsGrid>();
  grid->ResetResultsGrid();
  grid->ShowSearchColumns(columns);
  grid->ApplyGridLook(request.settings.GRIDSHOW == 1);
  ShowGrid(std::move(grid));
  resultsCommands_->hide();
  expanded_ = {true, true, true};
  LayoutSections();
  resultsView_->ShowSheet(results::kFindingsSheet);
  // The per-file rows stay hidden until OnProgress reports a non-empty path.
  fileProgress_->hide();
  filePercent_->clear();
  fileOperation_->hide();
  targets_->ShowProgress(false);
}

// Called with true by StartSearch and with false by OnFinished. Start is usable only when idle,
// pause and stop only while searching, and the section and result commands are locked for the run.
void MainWindow::SetRunControls(bool searching) {
  startButton_->setEnabled(!searching);
  pauseButton_->setEnabled(searching);
  stopButton_->setEnabled(searching);
  resetButton_->setVisible(!searching);
  logButton_->setVisible(!searching);
  optionButton_->setVisible(!searching);
  items_->setEnabled(!searching);
  targets_->SetSearching(searching);
  versionLabel_->setEnabled(!searching);
  helpButton_->setEnabled(!searching);
  items_->OperationButton()->setEnabled(!searching);
  resultsOperation_->setEnabled(!searching);
}

void MainWindow::PauseSearch() {
  if (!searching_) return;
  // The toggle starts from the controller's own pause state, not from a window flag, so the window
  // follows the run.
  const bool paused = !controller_->Paused();
  controller_->SetPause(paused);
  // The path shows red while paused; OnProgress keeps that colour in line with Paused().
  SetRed(currentPath_, paused);
  panels_[0]->setText(QString::fromUtf8(paused ? kPausedText : kRunningText));
}

// Only asks the run to stop; the window is reset later, in OnFinished. Once the stop is requested,
// OnProgress leaves this message in place and UpdateElapsed stops the clock.
void MainWindow::StopSearch() {
  if (!searching_) return;
  currentPath_->setText(QStringLiteral("処理中断ボタンが選択されました...検索処理を終了します...しばらくお待ち下さい"));
  SetRed(currentPath_, true);
  panels_[0]->clear();
  ShowSearchIdBox(false);
  controller_->Stop();
}

void MainWindow::SkipCurrentFile() {
  if (!searching_ || controller_->StopRequested()) return;
  // The path is read before the skip, so the note is appended to the file that was being searched.
  const QString path = currentPath_->text();
  // Skip is false while a skip is pending or no run is going, so the note is never appended twice.
  if (!controller_->Skip()) return;
  currentPath_->setText(path + QStringLiteral(" [ 処理をスキップします...しばらくお待ち下さい ]"));
  SetRed(currentPath_, true);
}

void MainWindow::OnRowAdded(int sheet, int /*row*/, std::vector<results::Cell> cells) {
  // ending_ or a cleared searching_ drops rows that arrive late, after the end or while closing.
  if (ending_ || !searching_) return;
  resultsView_->AppendRow(sheet, std::move(cells));
  if (sheet == results::kFindingsSheet) {
    // Counts are read back from the shown grid after the append. Any sheet other than the findings
    // sheet updates the error count.
    panels_[4]->setText(QStringLiteral("抽出:") + Thousands(shown_->GetSheet(results::kFindingsSheet).RowCount()));
  } else {
    panels_[5]->setText(QStringLiteral("情報:") + Thousands(shown_->GetSheet(results::kErrorSheet).RowCount()));
  }
}

void MainWindow::OnTargetState(int index, const SearchTarget& target) {
  if (ending_ || !searching_) return;
  targets_->SetState(index, target.state);
  targets_->SetRunColumns(index, target.bytesSearched, target.filesSearched,
                          target.state == "検索中" ? 0 : -1);  // "処理済" keeps its count
  // Each target that starts searching is appended. The bar shows how many targets finished before
  // it: the third target to start, with range 3, gives the value 2 and 2*100/3 = 66%, since
  // integer division truncates.
  if (target.state == "検索中") {
    runTargetRows_.push_back(index);
    targets_->Progress()->show();
    targets_->Progress()->setValue(static_cast<int>(runTargetRows_.size()) - 1);
    targets_->ProgressPath()->setText(Qs(target.path));
    targets_->ProgressPercent()->setText(
        QString::number((static_cast<int>(runTargetRows_.size()) - 1) * 100 / std::max(1, targets_->Progress()->maximum())) +
        QStringLiteral("%"));
  }
}

void MainWindow::OnProgress(const RunProgress& p) {
  if (ending_ || !searching_) return;
  // Panels 1 to 3 take the run's totals: bytes, the current file's size and the file count.
  panels_[1]->setText(Thousands(static_cast<int64_t>(p.run.bytes)));
  panels_[2]->setText(Thousands(static_cast<int64_t>(p.fileSize)));
  panels_[3]->setText(Thousands(p.run.files));
  if (!runTargetRows_.empty()) {
    // The per-target counters go to the target that started last.
    targets_->SetRunColumns(runTargetRows_.back(), p.target.bytes, p.target.searchedFiles,
                            static_cast<int32_t>(p.target.listedFiles));
  }
  // Once a stop is requested, the stop message in the path line stays.
  if (controller_->StopRequested()) return;
  const QString path = Qs(p.path);
  runningPath_ = path;
  // The text is replaced only when it does not already start with the path. The skip note appended
  // to the same file's path survives further reports, and an empty path clears the line.
  if (!currentPath_->text().startsWith(path) || path.isEmpty()) {
    currentPath_->setText(path);
    SetRed(currentPath_, controller_->Paused());
  }
  fileProgress_->setVisible(!path.isEmpty());
  fileOperation_->setVisible(!path.isEmpty());
}

// Refreshes the elapsed-time panel; after a stop request it stops its timer, so the shown time
// freezes.
void MainWindow::UpdateElapsed() {
  if (controller_->StopRequested()) {
    timer_->stop();
    return;
  }
  const qint64 s = elapsed_.elapsed() / 1000;
  // hh:mm:ss with hours not wrapped: 3725 s shows 01:02:05. A field width of 2 is a minimum, so
  // 100 hours or more shows three digits.
  panels_[6]->setText(QStringLiteral("経過 %1:%2:%3")
                          .arg(s / 3600, 2, 10, QLatin1Char('0'))
                          .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                          .arg(s % 60, 2, 10, QLatin1Char('0')));
}

void MainWindow::OnGridReset(const results::GridLayout& layout) {
  if (ending_ || !searching_) return;
  // The window's own grid takes the run's columns; rows follow as snapshots.
  auto grid = std::make_unique<results::ResultsGrid>();
  results::ApplyLayout(*grid, layout);
  // The look comes from the window's settings, not from the request's.
  grid->ApplyGridLook(app_.settings.GRIDSHOW == 1);
  ShowGrid(std::move(grid));
  resultsView_->ShowSheet(results::kFindingsSheet);
}

// Shows a countdown before the shutdown. The dialog and the timer are children of the window; each
// tick advances a step, reaching kShutdownSteps ends with shutdown, and Cancel ends without it.
void MainWindow::RunShutdownCountdown() {
  // The window is restored from minimised or maximised first, so the countdown can be seen.
  if (isMinimized() || isMaximized()) showNormal();
  countdown_ = new CountdownDialog(this);
  countdownStep_ = 0;
  countdownTimer_ = new QTimer(this);
  countdownTimer_->setInterval(std::max(0, context_.countdownStepMs));
  connect(countdown_, &CountdownDialog::CancelRequested, this, [this] { EndShutdownCountdown(false); });
  connect(countdownTimer_, &QTimer::timeout, this, [this] {
    countdown_->SetStep(++countdownStep_);
    if (countdownStep_ >= scan::kShutdownSteps) EndShutdownCountdown(true);
  });
  countdown_->show();
  countdownTimer_->start();
}

void MainWindow::EndShutdownCountdown(bool shutdown) {
  // The timer being null marks the countdown as already ended, so a cancel arriving after the last
  // tick, or a second tick, does nothing.
  if (countdownTimer_ == nullptr) return;
  countdownTimer_->stop();
  countdownTimer_->deleteLater();
  countdownTimer_ = nullptr;
  countdown_->close();
  countdown_->deleteLater();
  countdown_ = nullptr;
  // lastOutcome_ is passed by reference, and its shutdownRequested is read after this call.
  controller_->FinishShutdown(shutdown, lastOutcome_);
  const bool endProgram = unattended_ || lastOutcome_.shutdownRequested;
  // An interactive run whose shutdown was cancelled keeps the window open.
  if (!endProgram) return;
  // The program ends after the wait that lets the shutdown request take hold.
  QTimer::singleShot(std::max(0, lastOutcome_.shutdownRequested ? context_.shutdownWaitMs : 0), this, [this] {
    ending_ = true;
    if (unattended_) emit UnattendedRunDone();
    close();
  });
}

void MainWindow::OnFinished(const RunEnd& end) {
  // The worker thread is joined first; lastOutcome_ is stored even when searching_ is already
  // false, because the countdown reads it.
  controller_->Wait();
  lastOutcome_ = end.outcome;
  if (!searching_) return;
  searching_ = false;
  // The clock gets its final value, unless a stop froze it.
  if (!controller_->StopRequested()) UpdateElapsed();
  timer_->stop();
  if (ending_) return;
  if (countdown_ != nullptr) {
    countdown_->close();
    countdown_->deleteLater();
    countdown_ = nullptr;
  }

  // The completed grid replaces the rows gathered during the run.
  auto grid = std::make_unique<results::ResultsGrid>(*end.grid);
  grid->RebuildIcons();
  ShowGrid(std::move(grid));
  // Final target states are copied up to the smaller of the two counts.
  for (size_t i = 0; i < end.targets.size() && i < targets_->Targets().size(); ++i) {
    targets_->SetState(static_cast<int>(i), end.targets[i].state);
  }
  SetRunControls(false);
  fileRow_->hide();
  currentPath_->clear();
  SetRed(currentPath_, false);
  fileProgress_->hide();
  filePercent_->clear();
  fileOperation_->hide();
  targets_->ShowProgress(false);
  modeLabel_->hide();
  panels_[0]->clear();
  panels_[4]->setText(QStringLiteral("抽出:") + Thousands(shown_->GetSheet(results::kFindingsSheet).RowCount()));
  panels_[5]->setText(QStringLiteral("情報:") + Thousands(shown_->GetSheet(results::kErrorSheet).RowCount()));
  searchId_ = end.outcome.searchId;
  const results::LogInfo info = results::GetLogInfo(*shown_);
  // The search time is empty when the log info has no start.
  searchTime_ = info.start ? results::FormatGridDate(*info.start) : std::string();
  logPath_ = end.outcome.logPath;
  ShowSearchIdBox(true);
  resultsCommands_->show();
  // A warning is shown only if the log was not saved and there is a message to show.
  if (!end.outcome.logSaved && !end.outcome.logMessage.empty()) {
    prompter_.Message(this, Prompter::Icon::Warning, Qs(end.outcome.logMessage));
  }
  // Emitted before the shutdown and unattended branches, so it is sent on every end that gets past
  // the ending_ check.
  emit SearchEnded();

  // With a shutdown due, whether the program ends is decided in EndShutdownCountdown.
  if (end.outcome.shutdownDue) {
    if (unattended_) warningLabel_->hide();
    RunShutdownCountdown();
    return;
  }
  if (unattended_) {
    warningLabel_->hide();
    ending_ = true;
    emit UnattendedRunDone();
    close();
    return;
  }
  const bool shutdownRun = end.outcome.shutdownRequested;
  // The end message is shown only for a run that was not stopped and had no shutdown-after-run
  // chosen.
  if (!end.outcome.stopped && !runShutdown_) {
    prompter_.Message(this, Prompter::Icon::Information, QStringLiteral("検索処理が終了しました。"));
  }
  if (shutdownRun) {
    ending_ = true;
    close();
  }
}

void MainWindow::ApplyUnattendedConditions() {
  // Loads the stored conditions of the command line's auto section into the sections. Every box is
  // unticked first, so the stored set replaces what was ticked.
  const autorun::StoredConditions c = autorun::ApplyStoredConditions(app_.Root(), app_.commandLine.AutoSection);
  using I = SearchItemsBox::Item;
  items_->UncheckAll();
  for (const auto& [category, item] : kItemCategories) {
    // The keyword box is ticked with its text below.
    if (item != I::FreeKeyWord && c.items[static_cast<size_t>(category)]) items_->SetChecked(item, true);
  }
  items_->SetLevelIndex(c.nameLevel);
  if (c.freeKeyword) {
    items_->SetKeywordText(Qs(c.freeKeywordText));
    // Setting the text fires the box's textChanged, which ticks by whether the text is empty;
    // ticking after it keeps the box on even for an empty text.
    items_->SetChecked(I::FreeKeyWord, true);
  }
  // Stored names not found in the list are ignored.
  for (const auto& name : c.userDictionaries) items_->SelectDictionaryByName(Qs(name));
  // File mode replaces the file list with the stored files; drive mode rebuilds the drive list.
  if (c.fileMode) {
    rules::PathSet list;
    for (const auto& f : c.files) list.Add(f);
    targets_->SetFileMode(true);
    targets_->ReplaceFileList(list);
  } else {
    targets_->SetFileMode(false);
    targets_->RebuildDriveList();
  }
  // SectionConditions reads this setting when the run starts.
  app_.settings.IgnoreExclusions = c.options.includeExcluded ? 1 : 0;
  // These are kept for SectionConditions because an unattended start skips the confirmation.
  unattendedShutdown_ = c.options.shutdown;
  unattendedAutoSave_ = c.options.autoSave;
  QString warning = QStringLiteral("ただいま自動実行処理中です。しばらくお待ち下さい。");
  // The lock disables the sections and run buttons. SetRunControls(true) enables pause and stop
  // again, which is why StartUnattended disables them after the start.
  if (c.options.operationLock) {
    warning += QStringLiteral("ユーザによる操作はできません。");
    for (QWidget* w : {headerBand_, static_cast<QWidget*>(sections_[kItems]), static_cast<QWidget*>(sections_[kTargets]),
                       static_cast<QWidget*>(sections_[kResults])}) {
      w->setEnabled(false);
    }
    for (auto* b : {startButton_, pauseButton_, stopButton_, resetButton_, logButton_, optionButton_, endButton_}) {
      b->setEnabled(false);
    }
  }
  if (c.options.shutdown) warning += QStringLiteral("終了後シャットダウンします。");
  warningLabel_->setText(warning);
  // StartUnattended reads both flags.
  operationLock_ = c.options.operationLock;
  minimise_ = c.options.minimise;
}

void MainWindow::StartUnattended() {
  if (minimise_) showMinimized();
  warningLabel_->show();
  // searching_ is set only once the controller was started, so any early return of StartSearch,
  // including missing system tables, reaches the end below.
  StartSearch();
  if (operationLock_) {
    for (auto* b : {pauseButton_, stopButton_}) b->setEnabled(false);
  }
  if (!searching_) {
    // The stored conditions did not pass the start check: the program ends.
    ending_ = true;
    emit UnattendedRunDone();
    close();
  }
}

}  // namespace kensora::ui
