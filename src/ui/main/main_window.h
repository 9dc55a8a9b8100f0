// The main window (KVFMMNGN): header band, command band, the three collapsible sections
// ("検索項目", "検索対象", "検索結果"), the seven status bar panels, the pop-up menus, the
// start check and the window state kept between sessions. Searching from the window goes
// through the run controller; the results section views the window's own copy of the grid.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "results/results_grid.h"
#include "scan/scan_run.h"
#include "scan/search_conditions.h"
#include "ui/desktop_context.h"
#include "ui/main/run_controller.h"
#include "ui/prompter.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace kensora::ui {

class CountdownDialog;
class Prompter;

class ResultsView;
class SearchItemsBox;
class SectionHeader;
class TargetBox;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  enum Section { kItems = 0, kTargets = 1, kResults = 2 };

  MainWindow(DesktopContext context, Prompter& prompter, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Brings the window to the front, restored when it was minimised (a second start
  // of the program asked for it); targets handed over replace the file/folder list.
  void Activate(const std::vector<std::string>& targets = {});
  int activationCount() const { return activations_; }

  // The search conditions the item and target sections hold (the current mode's targets).
  scan::SearchConditions SectionConditions() const;
  // The start check (the engine's search assembly over SectionConditions): fills the run
  // request; false after showing the first failure's message, with its section expanded
  // and the focus on the control it names.
  bool CheckSearchStart(scan::RunRequest& request);
  // The start command (CommandFindExcute), pause, stop and the skip of the current file.
  void StartSearch();
  void PauseSearch();
  void StopSearch();
  void SkipCurrentFile();
  bool Searching() const { return searching_; }
  // Switches the controls between idle and searching.
  void SetRunControls(bool searching);

  void SaveWindowState();
  void RestoreWindowState();
  void LayoutSections();
  void SetSectionExpanded(Section section, bool expanded);
  bool SectionExpanded(Section section) const { return expanded_[section]; }
  // "画面表示切替".
  void CycleSections();
  void CloseResults();
  // "ALLリセット" after its question was answered OK.
  void ResetAll();
  // Opens a search history log into the results section; false when it was refused.
  bool OpenLogFile(const std::string& path);
  // "検索履歴ログ": the log list, then the chosen log.
  void OpenLog();
  // Status bar panel 5, 6 or 7 was clicked.
  void PanelClicked(int panel);

  SearchItemsBox* Items() const { return items_; }
  TargetBox* Targets() const { return targets_; }
  ResultsView* Results() const { return resultsView_; }
  const results::ResultsGrid& ShownGrid() const { return *shown_; }
  QLabel* StatusPanel(int panel) const { return panels_[static_cast<size_t>(panel - 1)]; }
  QLabel* CurrentPathBox() const { return currentPath_; }
  QLabel* ModeLabel() const { return modeLabel_; }
  QLabel* WarningLabel() const { return warningLabel_; }
  QMenu* HelpMenu() const { return helpMenu_; }
  QMenu* ResultsMenu() const { return resultsMenu_; }
  QMenu* FileMenu() const { return fileMenu_; }
  CountdownDialog* Countdown() const { return countdown_; }
  RunController& Controller() { return *controller_; }
  const scan::RunOutcome& LastOutcome() const { return lastOutcome_; }
  const std::string& LogPath() const { return logPath_; }

 signals:
  // The search ended and the window is idle again.
  void SearchEnded();
  // An unattended run has finished its end steps: the program ends.
  void UnattendedRunDone();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildHeaderBand();
  QWidget* BuildCommandBand();
  QWidget* BuildResultsSection();
  void BuildStatusBar();
  void BuildMenus();
  void ConnectRunController();
  void PlaceAtOpeningSize();
  void ClearStatusBar();
  // The view shows the grid, which becomes the window's copy.
  void ShowGrid(std::unique_ptr<results::ResultsGrid> grid);
  void ShowSearchIdBox(bool shown);
  void ApplyUnattendedConditions();
  void StartUnattended();
  void OnRowAdded(int sheet, int row, std::vector<results::Cell> cells);
  void OnTargetState(int index, const SearchTarget& target);
  void OnProgress(const RunProgress& progress);
  void OnGridReset(const results::GridLayout& layout);
  // The shutdown countdown after a run that ends with a shutdown due; then the run's
  // shutdown step and the end of the window.
  void RunShutdownCountdown();
  void EndShutdownCountdown(bool shutdown);
  void OnFinished(const RunEnd& end);
  void UpdateElapsed();
  QWidget* FocusOf(scan::SearchFocus focus) const;
  bool ConfirmStart(scan::RunRequest& request);
  void ShowNewSearch(const scan::RunRequest& request);
  void PopupAtPress(QPushButton* button, QMenu* menu);
  void ClearQuickLog(bool all);
  std::string CurrentQuickLogPath();

  DesktopContext context_;
  scan::AppContext& app_;  // context_.app
  Prompter& prompter_;
  std::unique_ptr<WindowPrompter> runPrompter_;  // the run's messages, through prompter_
  std::unique_ptr<RunController> controller_;
  std::unique_ptr<results::ResultsGrid> shown_;
  scan::RunOutcome lastOutcome_;
  std::string logPath_;
  QString runningPath_;  // the file the search is reading
  std::string searchId_, searchTime_;
  bool searching_ = false;
  bool unattended_ = false;
  bool unattendedShutdown_ = false;
  bool unattendedAutoSave_ = false;
  bool ending_ = false;
  bool runShutdown_ = false;
  bool operationLock_ = false;
  bool minimise_ = false;
  int activations_ = 0;
  std::array<bool, 3> expanded_{true, true, true};
  std::vector<int> runTargetRows_;  // grid rows of the run's targets
  QElapsedTimer elapsed_;
  QTimer* timer_ = nullptr;

  QLabel* versionLabel_ = nullptr;
  QLabel* modeLabel_ = nullptr;
  QLabel* warningLabel_ = nullptr;
  QWidget* headerBand_ = nullptr;
  QWidget* commandBand_ = nullptr;
  QToolButton* resizeButton_ = nullptr;
  QToolButton* helpButton_ = nullptr;
  QToolButton* startButton_ = nullptr;
  QToolButton* pauseButton_ = nullptr;
  QToolButton* stopButton_ = nullptr;
  QToolButton* resetButton_ = nullptr;
  QToolButton* logButton_ = nullptr;
  QToolButton* optionButton_ = nullptr;
  QToolButton* endButton_ = nullptr;
  std::array<SectionHeader*, 3> headers_{};
  std::array<QWidget*, 3> sections_{};
  std::array<QWidget*, 3> bodies_{};
  SearchItemsBox* items_ = nullptr;
  TargetBox* targets_ = nullptr;
  ResultsView* resultsView_ = nullptr;
  QWidget* fileRow_ = nullptr;
  QProgressBar* fileProgress_ = nullptr;
  QLabel* currentPath_ = nullptr;
  QLabel* filePercent_ = nullptr;
  QPushButton* fileOperation_ = nullptr;
  QWidget* searchIdBox_ = nullptr;
  QLabel* searchIdValue_ = nullptr;
  QLabel* searchTimeValue_ = nullptr;
  QWidget* resultsCommands_ = nullptr;
  QPushButton* resultsOperation_ = nullptr;
  std::array<QLabel*, 7> panels_{};
  QMenu* helpMenu_ = nullptr;
  QMenu* resultsMenu_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  CountdownDialog* countdown_ = nullptr;
  QTimer* countdownTimer_ = nullptr;
  int countdownStep_ = 0;
  QSize openingSize_;
};

}  // namespace kensora::ui
