// Quick-search database in a run and its walk.
#include "scan/quick_run.h"

namespace kensora::scan {
// An invalid time becomes no value; a valid one becomes whole nanoseconds, so sec 2 and nsec 5
// give 2000000005.
QuickTime ToQuickTime(const FileTime& t) {
  if (!t.valid) return std::nullopt;
  return t.sec * 1000000000 + t.nsec;
}

// The order matters: the log is opened first, its record count is read whether or not it opened,
// and the database is opened only when the log is ready and the run will look up or keep records;
// whatever fails, a setup is still returned.
QuickRunSetup PrepareQuickRun(QuickLog& log, SearchMode requested, bool keepQuickRecords) {
  QuickRunSetup setup;
  setup.mode = requested;
  // Quick and date-specified modes always keep records, whatever the caller asked.
  setup.keepQuickRecords = requested != SearchMode::Normal || keepQuickRecords;
  const bool ready = log.SetQuickLogOpen();
  setup.recordCount = log.recordCount();
  if (ready && (setup.mode != SearchMode::Normal || setup.keepQuickRecords)) {
    setup.databaseOpen = log.SetDbOpen();
  }
  // A quick or date-specified search looks up every file: from memory.
  if (setup.databaseOpen && setup.mode != SearchMode::Normal) log.setRunIndex(true);
  // Falling back here means a Quick request whose database did not open runs as Normal with
  // nothing kept, so later steps need only look at databaseOpen and mode.
  if (!setup.databaseOpen) {
    setup.mode = SearchMode::Normal;
    setup.keepQuickRecords = false;
  }
  return setup;
}

// Assigning into the caller's record lets its path buffer be reused; the unsigned size becomes the
// signed form the database holds.
void FillQuickFile(const CurrentFile& file, QuickFile& q) {
  q.path.assign(file.path);  // reuses the buffer of the file before
  q.modified = ToQuickTime(file.modified);
  q.created = ToQuickTime(file.created);
  q.size = static_cast<int64_t>(file.size);
}

QuickFile ToQuickFile(const CurrentFile& file) {
  QuickFile q;
  FillQuickFile(file, q);
  return q;
}

QuickSelection ToQuickSelection(const detect::DetectionSelection& selection) {
  QuickSelection q;
  q.selected = selection.selected;
  q.udicCount = selection.udicCount;
  return q;
}

// Fixed categories are copied by the same index, while user-dictionary slots 1 to kUdicSlotCount
// are read from the record at UdicSlot(k) and stored from index 0.
QuickFindings ToQuickFindings(const detect::FindingRecord& record) {
  QuickFindings f;
  for (int i = 0; i < kFixedCategoryCount; ++i) {
    f.count[i] = record.count[i];
    f.strings[i] = record.detectedStrings[i];
  }
  for (int k = 1; k <= kUdicSlotCount; ++k) {
    f.udicCount[k - 1] = record.count[detect::UdicSlot(k)];
    f.udicStrings[k - 1] = record.detectedStrings[detect::UdicSlot(k)];
  }
  return f;
}

QuickRestoreSink ToRestoreSink(detect::ResultsSink& sink) {
  // The function holds a reference to the sink, so the sink must outlive it; the adapter rebuilds
  // it whenever the sink pointer changes.
  return [&sink](const QuickRestoredEntry& e) {
    const int slot = e.isUdic ? detect::UdicSlot(e.udicSlot) : static_cast<int>(e.category);
    sink.SetDataAdd(e.newRow, detect::ResultsColumn(slot), e.count, e.detectedStrings, e.reachedMax);
  };
}

void AddRestoredToTotals(const QuickFindings& findings, const QuickSelection& selection,
                         const SystemSettings& settings, RunTotals& run, RunTotals& target) {
  for (int i = 0; i < kFixedCategoryCount; ++i) {
    // A count is added only for a selected category that reaches its minimum: with MinCount 3, a
    // count of 5 adds 5 to both totals and a count of 2 adds nothing.
    if (selection.selected[i] && findings.count[i] >= settings.MinCount[i]) {
      run.categoryTotals[i] += findings.count[i];
      target.categoryTotals[i] += findings.count[i];
    }
  }
  // Bounded by both the selection's dictionary count and the slot count.
  for (int k = 0; k < selection.udicCount && k < kUdicSlotCount; ++k) {
    if (findings.udicCount[k] >= settings.UdicMinCount[k]) {
      run.udicTotals[k] += findings.udicCount[k];
      target.udicTotals[k] += findings.udicCount[k];
    }
  }
}

QuickWalkAdapter::QuickWalkAdapter(QuickLog& log, const SystemSettings& settings,
                                   const detect::DetectionSelection& selection, std::string searchDay)
    : log_(log), settings_(settings), selection_(ToQuickSelection(selection)), day_(std::move(searchDay)) {
  // The log is given the selection up front, before any file is looked up.
  log_.SetAheadSelection(selection_);
}

bool QuickWalkAdapter::QuickDateCheck(const CurrentFile& file) const {
  // An empty day means no date condition, so every file is searched.
  return day_.empty() || GetQuickDateCheck(day_, ToQuickFile(file));
}

int QuickWalkAdapter::QuickLogCheck(const CurrentFile& file, detect::ResultsSink* sink,
                                    const QuickLog::AheadRecord* ahead) {
  // The previous file's restored counts are cleared first, so restored() is empty unless this
  // lookup restores.
  if (restoredSet_) {
    restored_ = QuickFindings{};
    restoredSet_ = false;
  }
  FillQuickFile(file, file_);
  if (sink != sink_) {
    sink_ = sink;
    sinkFunction_ = sink != nullptr ? ToRestoreSink(*sink) : QuickRestoreSink{};
  }
  QuickCheckResult r = log_.GetQuickLogCheck(file_, selection_, settings_, sinkFunction_, ahead);
  // A skip answer wins over any restored findings.
  if (r.skip == 1) return 1;
  if (r.takenFromDatabase) {
    restored_ = std::move(r.findings);
    restoredSet_ = true;
    return 2;
  }
  return 0;
}

void QuickWalkAdapter::QuickLogAdd(const CurrentFile& file, int status, const detect::FindingRecord& record) {
  FillQuickFile(file, file_);
  // Any status other than the no-problem one is recorded as detected, with the file's findings and
  // the run's selection.
  if (status == kQuickStatusNoProblem) {
    log_.SetQuickLogAdd(kQuickStatusNoProblem, file_);
  } else {
    log_.SetQuickLogAdd(kQuickStatusDetected, file_, ToQuickFindings(record), selection_);
  }
}

}  // namespace kensora::scan
