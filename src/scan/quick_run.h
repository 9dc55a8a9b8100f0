// Connects one search run and its walk to the quick-search database: the mode a run ends
// up in, the walk's three quick-search questions, and the totals of restored files.
#pragma once

#include <string>

#include "app/system_settings.h"
#include "detect/detection_engine.h"
#include "detect/finding_record.h"
#include "scan/quick_log.h"
#include "scan/run_state.h"

namespace kensora::scan {

// The quick-search part of a run's start.
struct QuickRunSetup {
  SearchMode mode = SearchMode::Normal;
  bool keepQuickRecords = false;
  bool databaseOpen = false;  // the connection is open for the walk
  int64_t recordCount = 0;
};

// Prepares the database for a run asked for in `requested` mode (quick and date-specified
// searches always keep records). When the database cannot be created, opened or written,
// the run goes on as a normal search that records nothing; the database never stops a
// search from starting. Close with log.SetDbClose() at the end of the run.
QuickRunSetup PrepareQuickRun(QuickLog& log, SearchMode requested, bool keepQuickRecords);

QuickTime ToQuickTime(const FileTime& time);
QuickFile ToQuickFile(const CurrentFile& file);
QuickSelection ToQuickSelection(const detect::DetectionSelection& selection);
QuickFindings ToQuickFindings(const detect::FindingRecord& record);

// Sends each restored category to the findings sheet as the record step would.
QuickRestoreSink ToRestoreSink(detect::ResultsSink& sink);

// Adds the restored counts that reach their category's minimum to both totals.
void AddRestoredToTotals(const QuickFindings& findings, const QuickSelection& selection,
                         const SystemSettings& settings, RunTotals& run, RunTotals& target);

// The walk's quick-search questions for one run.
class QuickWalkAdapter {
 public:
  // `searchDay` is "yyyy/mm/dd" for a date-specified search, else empty.
  QuickWalkAdapter(QuickLog& log, const SystemSettings& settings,
                   const detect::DetectionSelection& selection, std::string searchDay);

  // Date-specified search: true when the file is to be searched.
  bool QuickDateCheck(const CurrentFile& file) const;
  // 0: search the file; 1: skip it; 2: its recorded findings were put back through `sink`
  // (the file is not read and not recorded; its counts are in restored()).
  // `ahead` (may be null): the file's record as looked up ahead of the walk.
  int QuickLogCheck(const CurrentFile& file, detect::ResultsSink* sink,
                    const QuickLog::AheadRecord* ahead = nullptr);
  // Records the file: status 1 (no findings row) or 9 (findings row, no error row).
  void QuickLogAdd(const CurrentFile& file, int status, const detect::FindingRecord& record);

  const QuickFindings& restored() const { return restored_; }
  const QuickSelection& selection() const { return selection_; }
  QuickLog& log() { return log_; }

 private:
  QuickLog& log_;
  const SystemSettings& settings_;
  QuickSelection selection_;
  std::string day_;
  QuickFindings restored_;
  bool restoredSet_ = false;
  QuickFile file_;  // the file looked up or recorded, its buffer kept from file to file
  detect::ResultsSink* sink_ = nullptr;
  QuickRestoreSink sinkFunction_;
};

}  // namespace kensora::scan
