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

#include "app/system_settings.h"
#include "detect/engine_interface.h"
#include "platform/drives.h"
#include "platform/terminal_info.h"
#include "results/event_log.h"
#include "results/jsonl.h"
#include "results/results_grid.h"
#include "rules/dictionary_tables.h"
#include "rules/lists.h"
#include "rules/user_dictionary.h"
#include "scan/run_state.h"

namespace kensora::scan {

class Walker;

// What the run tells its front end, on the thread that runs the search.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // An error or exclusion row was added (printed at once, in walk order).
  virtual void EventRow(const results::ResultsGrid& grid, int row) {}
  // A file is finished and has a findings row.
  virtual void FindingRow(const results::ResultsGrid& grid, int row) {}
  // A target starts ("検索中") or ends ("処理済").
  virtual void TargetState(std::size_t index, const SearchTarget& target) {}
  // Counters changed.
  virtual void Progress(const RunTotals& run, const RunTotals& target) {}
  // The shutdown countdown: step 1..200 of 100 ms. Answer false to cancel it.
  virtual bool CountdownStep(int step) { return true; }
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
  // Shutdown countdown (200 steps) and the wait after the request, in milliseconds;
  // shortened by tests.
  int countdownStepMs = 100;
  int shutdownWaitMs = 10000;
  // Text acquisition for documents, archives and markup files: converts or expands the
  // file and reads the results with walker.ReadFileBlocks(path). Returns false when it
  // did not take the file, which is then read directly. Unset: the run uses
  // MakeExtractFileSearch with its own controls and the engine's fileStop.
  std::function<bool(Walker& walker, const std::string& path)> extractFileSearch;
  // The shutdown request (mode 1 = power off) made after the countdown.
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
  bool shutdownRequested = false;
  bool reportSaved = false;   // the automatic report saving wrote summary.report
  RunTotals totals;
  results::RunSummary summary;
};

class ScanRun {
 public:
  // dataRoot: the data root with its trailing "/".
  explicit ScanRun(std::string dataRoot);
  ~ScanRun();

  // Runs the whole search. The targets' state texts and counters are written into
  // request.targets.
  RunOutcome Run(RunRequest& request, RunObserver* observer = nullptr);

  // Run controls, callable from any thread while Run works.
  void RequestStop();
  void TogglePause();
  // Skips the file being read; false when a skip is already pending.
  bool RequestSkip();
  // Set from a signal handler: acted on as the stop button at the next block or file.
  void SetStopSignal(const std::atomic<bool>* flag) { stopSignal_ = flag; }

  RunControls& Controls() { return controls_; }
  results::ResultsGrid& Grid() { return grid_; }
  results::EventLog& EventLog() { return eventLog_; }
  bool Running() const { return running_; }

 private:
  class Hooks;
  friend class Hooks;

  std::string dataRoot_;
  RunControls controls_;
  std::atomic<bool> running_{false};
  std::atomic<bool> skipRowPending_{false};
  std::atomic<bool> stopLogged_{false};
  const std::atomic<bool>* stopSignal_ = nullptr;
  results::ResultsGrid grid_;
  results::EventLog eventLog_;
};

// The surname count of a run: the level's number when names are searched (below 1 it
// becomes 100, above the dictionary's surnames that number), otherwise 1.
int32_t RunSurnameCount(int levelNumber, bool namesSelected, std::size_t surnames);

// Writes the event log's closing lines of an unattended run and makes the shutdown
// request when asked (see RequestShutdown).
inline constexpr const char* kAutoRunDoneText = "自動実行が完了しました";
inline constexpr const char* kShutdownText = "シャットダウンします...";
inline constexpr const char* kProgramEndText = "KENSORAを終了します...";
inline constexpr const char* kStopText = "処理中断ボタンが選択されました...検索処理を終了します";
inline constexpr const char* kSkipMessage = "ユーザの指示により検索処理をスキップしました。";

}  // namespace kensora::scan
