// One search run from its start to its end, without the window: selection, search ID,
// event log, report, walk over the targets, search history log and the clean-up of the
// work areas. The window and the headless scanner both drive it.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prompter.h"
#include "app/system_settings.h"
#include "detect/engine_interface.h"
#include "platform/drives.h"
#include "platform/terminal_info.h"
#include "results/event_log.h"
#include "results/jsonl.h"
#include "results/results_grid.h"
#include "results/row_snapshot.h"
#include "rules/dictionary_tables.h"
#include "rules/lists.h"
#include "rules/user_dictionary.h"
#include "scan/quick_code.h"
#include "scan/run_state.h"

namespace kensora::scan {

class Walker;

// Counters of the run and of the current target, with the file or folder the walk is at.
struct RunProgress {
  RunTotals run;
  RunTotals target;
  std::string path;        // exact bytes
  uint64_t fileSize = 0;   // of the file at `path` (0 for a folder)
};

// What the run tells its front end.
//
// Threading contract:
// - Every callback is made on the thread that called ScanRun::Run (the worker), one at a
//   time, in the order the search produces the events: GridReset first, then rows,
//   progress and states as the walk meets them, ReportReady last. The search waits while a
//   callback runs, so a callback should be short: a window copies the values into its
//   queue (or a queued signal) and returns.
// - Every argument is a value made for the call: it refers to nothing the worker goes on
//   changing, so the observer may keep it or move it to another thread.
// - From a callback (or from any other thread, at any time) the front end may call the
//   run controls SetPause, RequestSkip and RequestStop, Running and EventLog. It must not
//   call Run, and must not touch Grid() or the request while Run works: they belong to the
//   worker until Run has returned and the reading thread has synchronised with that
//   return (joined the worker, or received a queued event sent after it).
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The grid was reset for this run: the sheets' columns and the search columns.
  virtual void GridReset(results::GridLayout layout) {}
  // An error or exclusion row was added (at once, in walk order).
  virtual void EventRow(results::RowSnapshot row) {}
  // A file is finished and has a findings row; the row is final.
  virtual void FindingRow(results::RowSnapshot row) {}
  // A target starts ("検索中") or ends ("処理済"); `index` is its place in the request.
  virtual void TargetState(std::size_t index, SearchTarget target) {}
  // A file is about to be searched: its path and size, counters that already count it.
  virtual void FileStarted(RunProgress progress) {}
  // Counters changed (after every file, error row and folder).
  virtual void Progress(RunProgress progress) {}
  // Whether FileStarted and Progress are wanted at all; asked once, when the walk
  // starts. A front end that shows no progress is spared the path copied for each file.
  virtual bool WantsProgress() const { return true; }
  // The pause request is being honoured (true) or has ended (false).
  virtual void Paused(bool on) {}
  // While a document is converted or an archive expanded: the text of the current path
  // box (the top-level file and the member) and of the first status panel ("処理中..."
  // when the step is over).
  virtual void CurrentPath(std::string text) {}
  virtual void StatusText(std::string text) {}
  // The report sheet as the run leaves it, after the search history log was saved.
  virtual void ReportReady(results::Sheet report) {}
};

struct RunRequest {
  SystemSettings settings;  // with the run options IgnoreExclusions / ShutdownAfterRun
  const rules::DictionaryTables* tables = nullptr;
  const rules::ListSets* lists = nullptr;  // the search lists; none (empty sets) unless given
  // This machine for the log and the report; gathered at the start of the run unless given.
  std::optional<platform::TerminalInfo> terminal;
  detect::DetectionSelection selection;    // categories, user dictionary count, surnames
  std::vector<rules::UserDictionary> userDictionaries;
  std::vector<std::string> userDictionaryNames;  // list texts of the selected slots
  std::string freeKeywordText;
  int nameLevelIndex = -1;     // list position of the name search level, -1 none
  std::string nameLevelText;   // as the report shows it
  std::vector<SearchTarget> targets;  // the run target list (selected ones are walked)
  bool driveMode = false;
  SearchMode mode = SearchMode::Normal;
  std::string searchDay;       // "yyyy/mm/dd" of a date-specified search
  bool keepQuickRecords = false;
  bool unattended = false;     // takes the mode from QUICKLOG
  bool autoSaveReport = false; // the report is saved into REPORTSENDFOLDER at the end
  detect::EngineKind engine = detect::EngineKind::Fast;
  // Where the engine keeps its compiled word sets (the context's literal cache folder).
  std::string literalCacheFolder;
  // Stored values taken with defaults (damaged settings or lists), for the event log.
  std::vector<std::string> storedFileWarnings;
  // Files searched at once (detection workers); 0 takes SEARCHJOBS of the settings,
  // and 0 there the number of processors (at most 8). 1 reads every file on the run's
  // own thread.
  int jobs = 0;
  // Messages the run must show (an error raised by one of its steps), called on the
  // worker thread; may be null.
  app::Prompter* prompter = nullptr;
  // Text acquisition for documents, archives and markup files: converts or expands the
  // file and reads the results with walker.ReadFileBlocks(path). Returns false when it
  // did not take the file, which is then read directly. Unset: the run uses
  // MakeExtractFileSearch with its own controls and the engine's fileStop.
  std::function<bool(Walker& walker, const std::string& path)> extractFileSearch;
  // The shutdown request (mode 1 = power off), made by FinishShutdown.
  std::function<void(int mode)> requestShutdown;
};

struct RunOutcome {
  bool started = false;
  std::string searchId;
  std::string logPath;        // full path of the search history log
  std::string eventLogPath;
  bool logSaved = false;
  std::string logMessage;     // why the log could not be saved
  bool stopped = false;
  // ShutdownAfterRun was on and the run was not stopped: the front end counts down
  // (kShutdownSteps steps) and then calls FinishShutdown.
  bool shutdownDue = false;
  bool shutdownRequested = false;
  bool reportSaved = false;   // the automatic report saving wrote summary.report
  RunTotals totals;
  results::RunSummary summary;
  // Messages of errors raised by the run's steps (each also went to the prompter).
  std::vector<std::string> errors;
};

// The mode a request asks for: an unattended run's comes from its settings (QUICKLOG).
SearchMode RequestedMode(const RunRequest& req);
// The detection workers a request's run uses.
int RequestedJobs(const RunRequest& req);

class ScanRun {
 public:
  // dataRoot: the data root with its trailing "/".
  explicit ScanRun(std::string dataRoot);
  ~ScanRun();

  // Runs the whole search up to its end steps; an unattended run's closing event-log
  // lines are written here unless a shutdown is due (see FinishShutdown). The targets'
  // state texts and counters are written into request.targets.
  RunOutcome Run(RunRequest& request, RunObserver* observer = nullptr);

  // After the front end's countdown for RunOutcome::shutdownDue: `shutdown` true (the
  // countdown ran out) writes "シャットダウンします..." and makes the request; false (it
  // was cancelled) ends an unattended run with "KENSORAを終了します...". The front end
  // then waits kShutdownWaitMs before it ends the program.
  void FinishShutdown(const RunRequest& request, bool shutdown, RunOutcome& outcome);

  // Run controls: plain stores, callable from any thread at any time.
  // The pause request on or off (the walk waits before its next file while it is on).
  void SetPause(bool on) { controls_.pause = on; }
  // Stops the search at its next test; the pause request is cleared.
  void RequestStop();
  // Skips the file being read; false when a skip is already pending.
  bool RequestSkip();
  // Set from a signal handler: acted on as the stop button at the next block or file.
  void SetStopSignal(const std::atomic<bool>* flag) { stopSignal_ = flag; }

  const RunControls& Controls() const { return controls_; }
  // The worker's grid: see the threading contract of RunObserver.
  results::ResultsGrid& Grid() { return grid_; }
  results::EventLog& EventLog() { return eventLog_; }
  bool Running() const { return running_; }

 private:
  class Hooks;
  friend class Hooks;
  struct Session;

  void OpenQuickSearch(Session& s);
  void BeginRun(Session& s);
  void WalkTargets(Session& s);
  void EndRun(Session& s);
  void Summarise(Session& s);
  void EndSteps(Session& s);
  // Runs one step; an error it raises is shown and the run goes on with its next step.
  template <typename Step>
  void Guarded(Session& s, Step&& step);

  std::string dataRoot_;
  RunControls controls_;
  std::atomic<bool> running_{false};
  std::atomic<bool> skipRowPending_{false};
  std::atomic<bool> stopLogged_{false};
  const std::atomic<bool>* stopSignal_ = nullptr;
  results::ResultsGrid grid_;
  results::EventLog eventLog_;
};

// The quick-search condition of a request: what names its quick-search database.
QuickCondition MakeQuickCondition(const RunRequest& req);

// The surname count of a run: the level's number when names are searched (below 1 it
// becomes 100, above the dictionary's surnames that number), otherwise 1.
int32_t RunSurnameCount(int levelNumber, bool namesSelected, std::size_t surnames);

// The shutdown countdown a front end runs (200 steps of 100 ms) and the wait after the
// request before the program ends.
inline constexpr int kShutdownSteps = 200;
inline constexpr int kShutdownStepMs = 100;
inline constexpr int kShutdownWaitMs = 10000;

// The countdown of a front end without a window: `steps` steps of `stepMs`; false as soon
// as *cancel (may be null) is set, true when it ran out. `step` (may be empty) is told
// each step number after its wait.
bool CountDownToShutdown(int steps, int stepMs, const std::atomic<bool>* cancel,
                         const std::function<void(int)>& step = {});

// The event log's closing lines of an unattended run and of the shutdown.
inline constexpr const char* kAutoRunDoneText = "自動実行が完了しました";
inline constexpr const char* kShutdownText = "シャットダウンします...";
inline constexpr const char* kProgramEndText = "KENSORAを終了します...";
inline constexpr const char* kStopText = "処理中断ボタンが選択されました...検索処理を終了します";
inline constexpr const char* kSkipMessage = "ユーザの指示により検索処理をスキップしました。";

// The message of an error raised by a step of the run: the text, then the error's number
// and description.
std::string RunErrorMessage(int number, const std::string& description);

}  // namespace kensora::scan
