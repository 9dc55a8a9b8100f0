// One search run without the window: the start and end sequences of the start command,
// the run controls and the bridge from the walk to detection, results and logs.
#include "scan/scan_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/file_helpers.h"
#include "app/data_root.h"
#include "platform/terminal_info.h"
#include "results/auto_save.h"
#include "results/date_time.h"
#include "results/log_info.h"
#include "results/report.h"
#include "results/search_id.h"
#include "results/search_log.h"
#include "scan/extract_search.h"
#include "scan/file_jobs.h"
#include "scan/quick_ahead.h"
#include "scan/quick_code.h"
#include "scan/quick_run.h"
#include "scan/walk.h"

namespace kensora::scan {
namespace {

results::DateTime ToDate(const FileTime& t) {
  if (!t.valid) return {};
  return results::ToDateTime(static_cast<std::time_t>(t.sec));
}

// The row description of a file without its dates, assigned into the grid's own record
// (its buffers reused file after file): most files never get a row, and the dates
// (local-time conversions) are added only when one is made (FillRowDates).
void RowInfo(const CurrentFile& f, const std::string& path, results::RowFileInfo& r) {
  r.path = path;
  r.name = f.name;
  r.folder = f.folder;
  r.size = static_cast<int64_t>(f.size);
  r.typeName = f.typeName;
  r.extension = f.extension;
  r.modified = r.created = r.accessed = {};
}


}  // namespace

QuickCondition MakeQuickCondition(const RunRequest& req) {
  QuickCondition q;
  const auto& s = req.selection.selected;
  auto on = [&](CategoryIndex c) { return s[static_cast<size_t>(c)]; };
  q.fullName = on(CategoryIndex::Shimei);
  q.lastName = on(CategoryIndex::Myouji);
  q.nameLevel = req.nameLevelIndex;
  q.address = on(CategoryIndex::Jhusho);
  q.tel = on(CategoryIndex::Tel);
  q.credit = on(CategoryIndex::Credit);
  q.mail = on(CategoryIndex::Mail);
  q.free = on(CategoryIndex::Free);
  q.freeKeywords = req.freeKeywordText;
  q.bank = on(CategoryIndex::Kouza);
  q.confDoc = on(CategoryIndex::Kimitsu);
  q.password = on(CategoryIndex::Pw);
  q.piInfo = on(CategoryIndex::Pi);
  q.userDictionaries = req.userDictionaryNames;
  return q;
}

// The walk's side of the run: detection, the grid, the event log and the quick-search
// database.
class ScanRun::Hooks : public WalkHooks, public detect::ResultsSink {
 public:
  Hooks(ScanRun& run, const RunRequest& req, RunObserver* observer, QuickWalkAdapter* quick)
      : run_(run),
        req_(req),
        observer_(observer),
        quick_(quick),
        wantsProgress_(observer != nullptr && observer->WantsProgress()) {}

  using EngineMaker = std::function<std::unique_ptr<detect::DetectionEngineInterface>()>;
  // `makeEngine` builds the run's own engine when the run's thread first reads a block
  // itself: a run whose files are all read by workers or decided from the quick-search
  // database never builds it.
  void Attach(Walker* walker, EngineMaker makeEngine) {
    walker_ = walker;
    makeEngine_ = std::move(makeEngine);
  }
  // The engine, built on first use in the state the resets so far would have left it:
  // the current file's findings, seen sets and finished flags cleared.
  detect::DetectionEngineInterface& Engine() {
    if (engine_ == nullptr) {
      engine_ = makeEngine_();
      engine_->StartFile(pendingPath_, pendingSize_);
      pendingPath_ = std::string();
    }
    return *engine_;
  }
  // An engine not built yet has found nothing: its per-file record is an empty one.
  const detect::FindingRecord& EngineRecord() const {
    static const detect::FindingRecord kNone;
    return engine_ != nullptr ? engine_->Record() : kNone;
  }
  void ResetEngineFinished() {
    if (engine_ != nullptr) engine_->ResetFinished();
  }

  // Workers read files ahead: rows follow the walk's own record of the last file
  // that produced one, not each worker engine's.
  void SetParallel(bool on) { parallel_ = on; }

  // detect::ResultsSink. The file's entries are kept and the row is built once, when the
  // file is done; restored findings go in at once, as the database gives them.
  void SetDataAdd(bool newRow, int column, int32_t count, const std::string& strings,
                  bool reachedMax) override {
    if (restoring_) {
      GridAdd(newRow, column, count, strings, reachedMax);
    } else {
      cells_.Add(newRow, column, count, strings, reachedMax);
    }
  }
  void GridAdd(bool newRow, int column, int32_t count, const std::string& strings,
               bool reachedMax) {
    // One row per top-level file: the members of an archive each start their
    // reading afresh (and so ask for a new row), but their counts go on
    // growing in the row the file already has.
    if (newRow && run_.grid_.Flags().findingsRow) newRow = false;
    FillRowDates();
    run_.grid_.SetDataAdd(newRow, column, count, strings, reachedMax);
  }
  void EnterCells(const FileCells& cells) {
    if (cells.empty()) return;
    const std::string& path = walker_->CurrentPath();
    bool first = parallel_ && path != rowPath_;
    cells.ForEach([&](bool newRow, int column, int32_t count, const std::string& strings,
                      bool reachedMax) {
      if (parallel_) newRow = std::exchange(first, false);
      GridAdd(newRow, column, count, strings, reachedMax);
    });
    rowPath_ = path;
  }
  void FlushCells() {
    EnterCells(cells_);
    cells_.Clear();
  }
  void ApplyOutcome(const FileOutcome& outcome) override {
    FlushCells();
    EnterCells(outcome.cells);
    record_ = &outcome.record;
  }
  const detect::FindingRecord& FileRecord() const {
    return record_ != nullptr ? *record_ : EngineRecord();
  }

  // WalkHooks
  void AddErrorRow(const std::string& path, const std::string& kind,
                   const std::string& message) override {
    SetRowFile(walker_->Current(), path);
    run_.grid_.SetErrorDataAdd(path, kind, message);
    const int row = run_.grid_.GetSheet(results::kErrorSheet).RowCount();
    results::NoteRowPrinted(run_.grid_, results::kErrorSheet, row);
    if (observer_ != nullptr) {
      observer_->EventRow(results::SnapshotRow(run_.grid_, results::kErrorSheet, row));
    }
  }
  void LogOpenedFile(const std::string& longPath) override {
    run_.eventLog_.WriteFileLine(longPath);
  }
  void ResetFileFindings() override {
    FlushCells();
    record_ = nullptr;
    const CurrentFile& f = walker_->Current();
    run_.grid_.ResetFileFlags();
    SetRowFile(f, walker_->CurrentPath());
    if (engine_ != nullptr) {
      engine_->ResetFileFindings(walker_->CurrentPath(), static_cast<int64_t>(f.size));
    } else {
      pendingPath_.assign(walker_->CurrentPath());
      pendingSize_ = static_cast<int64_t>(f.size);
    }
    restoredFromDatabase_ = false;
    // A file counted for searching has been described; an excluded one has not. The
    // counters that follow at once are those of the file's start.
    fileStarting_ = !f.path.empty();
  }
  // The grid's current file, its dates kept as they are now and converted when a row
  // needs them.
  void SetRowFile(const CurrentFile& f, const std::string& path) {
    RowInfo(f, path, run_.grid_.CurrentFileToFill());
    rowTimes_ = {f.modified, f.created, f.accessed};
    rowDatesPending_ = true;
  }
  void FillRowDates() {
    if (!rowDatesPending_) return;
    rowDatesPending_ = false;
    results::RowFileInfo& info = run_.grid_.CurrentFileToFill();
    info.modified = ToDate(rowTimes_[0]);
    info.created = ToDate(rowTimes_[1]);
    info.accessed = ToDate(rowTimes_[2]);
  }
  void ClearFileStop() override { ResetEngineFinished(); }
  bool ExtractFileSearch(Walker& walker, const std::string& path) override {
    return extract_ && extract_(walker, path);
  }
  void SetExtract(std::function<bool(Walker&, const std::string&)> extract) {
    extract_ = std::move(extract);
  }
  void ClearSeenSets() override {
    if (engine_ != nullptr) engine_->ResetSeen();
  }
  bool SearchBlock(const char* data, std::size_t size) override {
    PollSignals();
    if (run_.controls_.stop) return false;
    return Engine().SetBlockFind(std::string_view(data, size));
  }
  void AddFileToTotals(RunTotals& run, RunTotals& target) override {
    if (restoredFromDatabase_ && quick_ != nullptr) {
      AddRestoredToTotals(quick_->restored(), quick_->selection(), req_.settings, run, target);
      return;
    }
    FlushCells();
    const detect::FindingRecord& rec = FileRecord();
    const auto& sel = req_.selection;
    for (int c = 0; c < kFixedCategoryCount; ++c) {
      if (!sel.selected[static_cast<size_t>(c)]) continue;
      const int32_t n = rec.count[static_cast<size_t>(c)];
      if (n > 0 && n >= req_.settings.MinCount[static_cast<size_t>(c)]) {
        run.categoryTotals[static_cast<size_t>(c)] += n;
        target.categoryTotals[static_cast<size_t>(c)] += n;
      }
    }
    for (int k = 0; k < sel.udicCount && k < kUdicSlotCount; ++k) {
      const int32_t n = rec.count[static_cast<size_t>(detect::UdicSlot(k + 1))];
      if (n > 0 && n >= req_.settings.UdicMinCount[static_cast<size_t>(k)]) {
        run.udicTotals[static_cast<size_t>(k)] += n;
        target.udicTotals[static_cast<size_t>(k)] += n;
      }
    }
  }
  bool QuickDateCheck(const CurrentFile& file) override {
    return quick_ == nullptr || quick_->QuickDateCheck(file);
  }
  int QuickLogCheck(const CurrentFile& file) override {
    if (quick_ == nullptr) return 0;
    restoring_ = true;
    const int r = quick_->QuickLogCheck(file, this, walker_->AheadRecord());
    restoring_ = false;
    restoredFromDatabase_ = r == 2;
    return r;
  }
  bool QuickSkipUnchanged(const QuickLog::AheadRecord& record) override {
    // A front end that shows each file gets it described as usual.
    return quick_ != nullptr && !wantsProgress_ && quick_->log().SkipUnchangedAhead(record);
  }
  void QuickLogAdd(const CurrentFile& file, int status) override {
    if (quick_ == nullptr) return;
    FlushCells();
    const results::FileFlags& f = run_.grid_.Flags();
    if (status == 1 && !f.listed) {
      quick_->QuickLogAdd(file, 1, FileRecord());
    } else if (f.findingsRow && !f.errorEvent) {
      // A file with a findings row and no error row is recorded as detected.
      quick_->QuickLogAdd(file, 9, FileRecord());
    }
  }
  void FileDone(const CurrentFile& file, bool searched) override {
    FlushCells();
    record_ = nullptr;
    AddPendingSkipRow();
    if (searched && run_.grid_.Flags().findingsRow) {
      const int row = run_.grid_.GetSheet(results::kFindingsSheet).RowCount();
      if (row != lastFindingRow_) {
        lastFindingRow_ = row;
        ++walker_->Totals().listedFiles;
        ++walker_->TargetTotals().listedFiles;
        results::NoteRowPrinted(run_.grid_, results::kFindingsSheet, row);
        if (observer_ != nullptr) {
          observer_->FindingRow(results::SnapshotRow(run_.grid_, results::kFindingsSheet, row));
        }
      }
    }
  }
  void Progress(const RunTotals& run, const RunTotals& target) override {
    results::TargetRowValues& row = run_.grid_.CurrentTarget();
    row.searchedBytes = static_cast<int64_t>(target.bytes);
    row.searchedFiles = target.searchedFiles;
    row.extractedFiles = run_.grid_.Counters().extractedFilesTarget;
    run_.grid_.SetSpDataShow();
    if (!wantsProgress_) return;
    const results::RowFileInfo& at = run_.grid_.CurrentFile();
    const auto size = static_cast<uint64_t>(std::max<int64_t>(at.size, 0));
    RunProgress progress{run, target, at.path, size};
    if (fileStarting_) {
      fileStarting_ = false;
      observer_->FileStarted(progress);
    }
    observer_->Progress(std::move(progress));
  }
  void Yield() override {
    PollSignals();
    AddPendingSkipRow();
  }
  void Paused(bool on) override {
    if (observer_ != nullptr) observer_->Paused(on);
  }

  void PollSignals() {
    if (run_.stopSignal_ != nullptr && run_.stopSignal_->load() && !run_.controls_.stop) {
      run_.RequestStop();
    }
  }
  void AddPendingSkipRow() {
    // Looked at before the exchange: a locked exchange for every file costs more than
    // the read that is nearly always false.
    if (run_.skipRowPending_.load(std::memory_order_relaxed) && run_.skipRowPending_.exchange(false)) {
      walker_->AddError("除外", kSkipMessage);
    }
  }

 private:
  ScanRun& run_;
  const RunRequest& req_;
  RunObserver* observer_;
  QuickWalkAdapter* quick_;
  bool wantsProgress_;
  Walker* walker_ = nullptr;
  EngineMaker makeEngine_;
  std::unique_ptr<detect::DetectionEngineInterface> engine_;
  // The last file reset while no engine was built, replayed when one is.
  std::string pendingPath_;
  int64_t pendingSize_ = 0;
  bool restoredFromDatabase_ = false;
  bool restoring_ = false;
  bool parallel_ = false;
  bool fileStarting_ = false;
  bool rowDatesPending_ = false;  // the grid's current file still lacks rowTimes_
  std::array<FileTime, 3> rowTimes_{};  // modified, created, accessed
  FileCells cells_;  // the current file's entries from the run's own engine
  std::string rowPath_;  // the file that last produced findings-sheet entries
  const detect::FindingRecord* record_ = nullptr;  // a worker's record of the current file
  int lastFindingRow_ = 0;
  std::function<bool(Walker&, const std::string&)> extract_;
};

// The list sets of a request that gives none: nothing excluded, nothing included.
const rules::ListSets& NoLists() {
  static const rules::ListSets kNoLists;
  return kNoLists;
}

// What one run holds from its start to its end.
struct ScanRun::Session {
  Session(RunRequest& r, RunObserver* o, const std::string& dataRoot)
      : req(r),
        observer(o),
        lists(r.lists != nullptr ? *r.lists : NoLists()),
        code(GetQuickLogFileName(MakeQuickCondition(r), r.settings)),
        quickLog(GetQuickLogPath(dataRoot, code)) {}

  RunRequest& req;
  RunObserver* observer;
  const rules::ListSets& lists;
  std::string code;  // the search condition code
  QuickLog quickLog;
  QuickRunSetup quick;
  std::unique_ptr<QuickWalkAdapter> quickAdapter;
  results::DateTime start;
  results::LogInfo logInfo;
  std::string modeCode = "normal";
  RunOutcome out;
};

ScanRun::ScanRun(std::string dataRoot) : dataRoot_(std::move(dataRoot)) {
  if (!dataRoot_.empty() && dataRoot_.back() != '/') dataRoot_.push_back('/');
}

ScanRun::~ScanRun() = default;

void ScanRun::RequestStop() {
  controls_.stop = true;
  controls_.pause = false;
  if (running_ && !stopLogged_.exchange(true)) eventLog_.WriteTimed(kStopText, true);
}

bool ScanRun::RequestSkip() {
  if (controls_.skip.exchange(true)) return false;
  skipRowPending_ = true;
  return true;
}

int32_t RunSurnameCount(int levelNumber, bool namesSelected, std::size_t surnames) {
  if (!namesSelected) return 1;
  int64_t n = levelNumber;
  if (n < 1) n = 100;
  if (static_cast<uint64_t>(n) > surnames) n = static_cast<int64_t>(surnames);
  return static_cast<int32_t>(n);
}

std::string RunErrorMessage(int number, const std::string& description) {
  return "検索処理中にエラーが発生しました。\n\nエラーコード　:　" + std::to_string(number) +
         "\nエラー内容　:　" + description;
}

template <typename Step>
void ScanRun::Guarded(Session& s, Step&& step) {
  auto report = [&s](int number, const char* what) {
    std::string message = RunErrorMessage(number, what);
    if (s.req.prompter != nullptr) s.req.prompter->Message(message, app::PromptIcon::Warning);
    s.out.errors.push_back(std::move(message));
  };
  try {
    step();
  } catch (const std::system_error& e) {
    report(e.code().value(), e.what());
  } catch (const std::exception& e) {
    report(0, e.what());
  }
}

RunOutcome ScanRun::Run(RunRequest& req, RunObserver* observer) {
  if (req.tables == nullptr) return RunOutcome{};
  Session s(req, observer, dataRoot_);
  OpenQuickSearch(s);
  BeginRun(s);
  WalkTargets(s);
  EndRun(s);
  Summarise(s);
  EndSteps(s);
  // The event log stays open while the run writes it; later lines (the front end's
  // shutdown steps) open it again.
  eventLog_.Close();
  return std::move(s.out);
}

SearchMode RequestedMode(const RunRequest& req) {
  if (!req.unattended) return req.mode;
  return req.settings.QUICKLOG == 1 ? SearchMode::Quick : SearchMode::Normal;
}

int RequestedJobs(const RunRequest& req) { return EffectiveJobs(req.jobs > 0 ? req.jobs : req.settings.SEARCHJOBS); }

// The quick-search database of this condition and the mode the run takes.
void ScanRun::OpenQuickSearch(Session& s) {
  const RunRequest& req = s.req;
  const bool keep = req.unattended ? req.settings.QUICKLOG == 1 : req.keepQuickRecords;
  s.quick = PrepareQuickRun(s.quickLog, RequestedMode(req), keep);
  if (s.quick.databaseOpen) {
    s.quickAdapter = std::make_unique<QuickWalkAdapter>(
        s.quickLog, req.settings, req.selection,
        s.quick.mode == SearchMode::DateSpecified ? req.searchDay : std::string());
  }
  s.modeCode = s.quick.mode == SearchMode::Quick           ? "quick"
               : s.quick.mode == SearchMode::DateSpecified ? "date"
                                                           : "normal";
}

// Run controls, results grid and columns, search ID, event log and the start of the report.
void ScanRun::BeginRun(Session& s) {
  const RunRequest& req = s.req;
  running_ = true;
  s.out.started = true;
  controls_.Clear();
  skipRowPending_ = false;
  stopLogged_ = false;

  results::SearchColumns columns;
  for (size_t i = 0; i < columns.selected.size(); ++i) columns.selected[i] = req.selection.selected[i];
  for (size_t k = 0; k < req.userDictionaryNames.size() && k < columns.udicNames.size(); ++k) {
    columns.udicNames[k] = req.userDictionaryNames[k];
  }
  grid_.ResetResultsGrid();
  grid_.ResetCounters();
  grid_.ShowSearchColumns(columns);
  if (s.observer != nullptr) s.observer->GridReset(results::LayoutOf(grid_));

  s.start = results::Now();
  s.out.searchId = results::MakeSearchId(s.start);
  const platform::TerminalInfo terminal = req.terminal ? *req.terminal : platform::GetTerminalInfo();
  s.logInfo = results::GetLogInfo(req.settings, terminal.computerName, s.start, s.code);
  s.out.eventLogPath = dataRoot_ + results::EventLogFileName(s.out.searchId);
  s.out.logPath = dataRoot_ + results::LogFileName(s.out.searchId);
  eventLog_.SetPath(s.out.eventLogPath);
  eventLog_.Clear();

  results::ReportStart rs;
  rs.conditionCode = s.code;
  rs.searchMode = static_cast<int>(s.quick.mode);
  rs.searchDay = req.searchDay;
  rs.settings = &req.settings;
  rs.terminal = terminal;
  rs.driveMode = req.driveMode;
  for (const auto& t : req.targets) {
    if (req.driveMode) {
      rs.drives.push_back({t.path, t.selected != 0, t.kindCode == 3});
    } else if (t.selected != 0) {
      rs.targets.push_back({t.path, t.kindText});
    }
  }
  rs.searchId = s.out.searchId;
  rs.start = s.start;
  rs.unattended = req.unattended;
  Guarded(s, [&] { results::StartReport(grid_, rs, eventLog_); });
  // Stored files taken with defaults instead (damaged settings or lists) are on record.
  for (const auto& w : req.storedFileWarnings) eventLog_.WriteTimed("警告 : " + w);
}

// The walk over every selected target, with the detection engine it needs.
void ScanRun::WalkTargets(Session& s) {
  RunRequest& req = s.req;
  RunObserver* observer = s.observer;
  Hooks hooks(*this, req, observer, s.quickAdapter.get());
  WalkOptions wo;
  wo.mode = s.quick.mode;
  wo.keepQuickRecords = s.quick.keepQuickRecords;
  Walker walker(req.settings, s.lists, dataRoot_, controls_, hooks, wo);
  hooks.Attach(&walker, [&req, &hooks, this] {
    return detect::MakeDetectionEngine(req.settings, *req.tables, req.selection,
                                       req.freeKeywordText, req.userDictionaries, &hooks,
                                       &controls_.stop, req.engine, req.literalCacheFolder);
  });
  if (req.extractFileSearch) {
    hooks.SetExtract(req.extractFileSearch);
  } else {
    // Documents and archives through the run's own controls; the engine's fileStop
    // (every selected category finished) ends the reading of a file's content early.
    ExtractObserver shown;
    if (observer != nullptr) {
      shown.showPath = [observer](const std::string& text) { observer->CurrentPath(text); };
      shown.showStatus = [observer](const std::string& text) { observer->StatusText(text); };
      shown.paused = [observer](bool on) { observer->Paused(on); };
    }
    Hooks* h = &hooks;
    hooks.SetExtract(MakeExtractFileSearch(
        req.settings, dataRoot_, &controls_, [h] { return h->EngineRecord().fileStop; },
        [h] { h->ResetEngineFinished(); }, std::move(shown)));
  }

  // A stop signal is acted on within a moment even while a converter or unpacker
  // runs, when the walk itself does not look at it.
  // The watcher is woken when the walk ends, so the run does not wait out its pause.
  bool walkDone = false;
  std::mutex walkDoneMutex;
  std::condition_variable walkDoneChanged;
  std::thread signalWatch;
  if (stopSignal_ != nullptr) {
    signalWatch = std::thread([this, &walkDone, &walkDoneMutex, &walkDoneChanged] {
      std::unique_lock<std::mutex> lock(walkDoneMutex);
      while (!walkDone) {
        if (stopSignal_->load() && !controls_.stop) RequestStop();
        walkDoneChanged.wait_for(lock, std::chrono::milliseconds(50));
      }
    });
  }

  // Detection workers read plain files ahead in a normal search; quick and
  // date-specified searches decide each file from the database first and read few.
  const int jobs = RequestedJobs(req);
  std::unique_ptr<FileJobs> fileJobs;
  if (jobs > 1 && s.quick.mode == SearchMode::Normal) {
    FileJobsSetup setup;
    setup.settings = &req.settings;
    setup.lists = &s.lists;
    setup.appFolder = dataRoot_;
    setup.controls = &controls_;
    for (const SearchTarget& t : req.targets) {
      if (t.selected != 0) setup.targets.push_back(t);
    }
    setup.makeEngine = [&req, this](detect::ResultsSink* sink) {
      return detect::MakeDetectionEngine(req.settings, *req.tables, req.selection,
                                         req.freeKeywordText, req.userDictionaries, sink,
                                         &controls_.stop, req.engine, req.literalCacheFolder);
    };
    if (!req.extractFileSearch) {
      // Documents and archives are searched ahead by the workers too, each in its own
      // folder, at most one per worker; the walk enters their outcomes in its order.
      AheadExtraction ahead = MakeAheadExtraction(req.settings, dataRoot_, &controls_);
      setup.extractsAhead = std::move(ahead.handles);
      setup.extract = std::move(ahead.search);
      setup.workFolder = dataRoot_ + "EXTRACT/JOBS";
      if (observer != nullptr) {
        setup.show = [observer](const std::string* path, const std::string* status) {
          if (path != nullptr) observer->CurrentPath(*path);
          if (status != nullptr) observer->StatusText(*status);
        };
      }
    }
    Guarded(s, [&] { fileJobs = std::make_unique<FileJobs>(std::move(setup), jobs); });
    if (fileJobs != nullptr) {
      walker.SetFileJobs(fileJobs.get());
      hooks.SetParallel(true);
    }
  }

  // Quick and date-specified searches: a lister asks the lists, describes each file and
  // looks it up ahead of the walk, which then decides an unchanged file without a system
  // call or a lookup of its own.
  std::unique_ptr<QuickAhead> ahead;
  if (s.quick.mode != SearchMode::Normal) {
    std::vector<SearchTarget> targets;
    for (const SearchTarget& t : req.targets) {
      if (t.selected != 0) targets.push_back(t);
    }
    Guarded(s, [&] {
      ahead = std::make_unique<QuickAhead>(req.settings, s.lists, dataRoot_, controls_,
                                           std::move(targets), &s.quickLog);
    });
    walker.SetQuickAhead(ahead.get());
  }

  for (size_t i = 0; i < req.targets.size(); ++i) {
    SearchTarget& t = req.targets[i];
    if (t.selected == 0) continue;
    walker.ResetTargetTotals();
    grid_.ZeroTargetCounters();
    t.state = "検索中";
    if (observer != nullptr) observer->TargetState(i, t);
    Guarded(s, [&] { walker.WalkTarget(t); });
    t.state = "処理済";
    if (observer != nullptr) observer->TargetState(i, t);
  }

  hooks.FlushCells();
  walker.SetFileJobs(nullptr);
  fileJobs.reset();
  walker.SetQuickAhead(nullptr);
  ahead.reset();
  {
    std::lock_guard<std::mutex> lock(walkDoneMutex);
    walkDone = true;
  }
  walkDoneChanged.notify_all();
  if (signalWatch.joinable()) signalWatch.join();
  hooks.PollSignals();
  s.out.totals = walker.Totals();
}

// The end of the report, the search history log, the automatic report saving and the
// clean-up of the work areas.
void ScanRun::EndRun(Session& s) {
  const RunRequest& req = s.req;
  RunOutcome& out = s.out;
  const results::DateTime end = results::Now();
  out.stopped = controls_.stop;
  results::ReportEnd re;
  re.start = s.start;
  re.end = end;
  re.stopped = out.stopped;
  re.filesMet = out.totals.files;
  re.filesSearched = out.totals.searchedFiles;
  re.filesNotSearched = out.totals.excludedFiles;
  re.bytesMet = static_cast<int64_t>(out.totals.bytes);
  re.nameLevelText = req.nameLevelText;
  re.freeKeywordText = req.freeKeywordText;
  grid_.Properties()[std::string(results::kPropFolders)] = std::to_string(out.totals.folders);
  // The quick database's counters, read before it is closed and kept with the log.
  const QuickRunStats quickStats = s.quickLog.stats();
  grid_.Properties()[std::string(results::kPropMode)] = s.modeCode;
  grid_.Properties()[std::string(results::kPropSkippedUnchanged)] =
      std::to_string(quickStats.skippedUnchanged);
  grid_.Properties()[std::string(results::kPropRestored)] = std::to_string(quickStats.restored);
  out.summary.skippedUnchanged = quickStats.skippedUnchanged;
  out.summary.restored = quickStats.restored;
  Guarded(s, [&] { results::EndReport(grid_, re, eventLog_); });
  Guarded(s, [&] { out.logSaved = results::SaveSearchLog(grid_, out.logPath, &out.logMessage); });
  if (req.autoSaveReport && !out.stopped) {
    Guarded(s, [&] {
      const results::AutoSaveOutcome saved = results::AutoSaveReport(
          grid_, req.settings, s.logInfo, out.searchId, out.logPath, eventLog_);
      out.reportSaved = saved.ok;
      if (saved.ok) {
        out.summary.report = saved.path;
      } else {
        out.summary.reportError = saved.message.empty() ? "the report was not written" : saved.message;
      }
    });
  }
  if (s.quick.databaseOpen) s.quickLog.SetDbClose();
  if (s.observer != nullptr) s.observer->ReportReady(grid_.GetSheet(results::kReportSheet));

  controls_.pause = false;
  controls_.skip = false;
  running_ = false;
  app::DeleteFolderSilently(dataRoot_ + "EXTRACT/TEMP");
  app::DeleteFolderSilently(dataRoot_ + "WORK/TEMP");
}

void ScanRun::Summarise(Session& s) {
  RunOutcome& out = s.out;
  results::RunSummary& m = out.summary;
  m.searchId = out.searchId;
  m.log = results::LogFileName(out.searchId);
  m.files = out.totals.files;
  m.searched = out.totals.searchedFiles;
  m.excluded = out.totals.excludedFiles;
  m.listed = out.totals.listedFiles;
  m.events = out.totals.errorEvents;
  m.bytes = static_cast<int64_t>(out.totals.bytes);
  m.folders = out.totals.folders;
  m.totals = results::SearchedTotals(grid_);
  m.stopped = out.stopped;
  m.mode = s.modeCode;
}

// The end steps of an unattended run or of one that shuts down: the countdown is the
// front end's, so a due shutdown ends the run here (FinishShutdown follows).
void ScanRun::EndSteps(Session& s) {
  const RunRequest& req = s.req;
  if (req.unattended) eventLog_.WriteTimed(kAutoRunDoneText, true);
  if (req.settings.ShutdownAfterRun != 0 && !s.out.stopped) {
    s.out.shutdownDue = true;
    return;
  }
  if (req.unattended) eventLog_.WriteTimed(kProgramEndText, true);
}

void ScanRun::FinishShutdown(const RunRequest& req, bool shutdown, RunOutcome& outcome) {
  if (!outcome.shutdownDue) return;
  outcome.shutdownDue = false;
  if (shutdown) {
    eventLog_.WriteTimed(kShutdownText, true);
    if (req.requestShutdown) req.requestShutdown(1);
    outcome.shutdownRequested = true;
    return;
  }
  if (req.unattended) eventLog_.WriteTimed(kProgramEndText, true);
}

bool CountDownToShutdown(int steps, int stepMs, const std::atomic<bool>* cancel,
                         const std::function<void(int)>& step) {
  for (int i = 1; i <= steps; ++i) {
    if (stepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    if (cancel != nullptr && cancel->load()) return false;
    if (step) step(i);
  }
  return true;
}

}  // namespace kensora::scan
