// Quick-search database in a run and its walk.
#include "scan/quick_run.h"

namespace kensora::scan {
namespace {

QuickTime ToQuickTime(const FileTime& t) {
  if (!t.valid) return std::nullopt;
  return t.sec * 1000000000 + t.nsec;
}

}  // namespace

QuickRunSetup PrepareQuickRun(QuickLog& log, SearchMode requested, bool keepQuickRecords) {
  QuickRunSetup setup;
  setup.mode = requested;
  setup.keepQuickRecords = requested != SearchMode::Normal || keepQuickRecords;
  const bool ready = log.SetQuickLogOpen();
  setup.recordCount = log.recordCount();
  if (ready && (setup.mode != SearchMode::Normal || setup.keepQuickRecords)) {
    setup.databaseOpen = log.SetDbOpen();
  }
  if (!setup.databaseOpen) {
    setup.mode = SearchMode::Normal;
    setup.keepQuickRecords = false;
  }
  return setup;
}

QuickFile ToQuickFile(const CurrentFile& file) {
  QuickFile q;
  q.path = file.path;
  q.modified = ToQuickTime(file.modified);
  q.created = ToQuickTime(file.created);
  q.size = static_cast<int64_t>(file.size);
  return q;
}

QuickSelection ToQuickSelection(const detect::DetectionSelection& selection) {
  QuickSelection q;
  q.selected = selection.selected;
  q.udicCount = selection.udicCount;
  return q;
}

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
  return [&sink](const QuickRestoredEntry& e) {
    const int slot = e.isUdic ? detect::UdicSlot(e.udicSlot) : static_cast<int>(e.category);
    sink.SetDataAdd(e.newRow, detect::ResultsColumn(slot), e.count, e.detectedStrings, e.reachedMax);
  };
}

void AddRestoredToTotals(const QuickFindings& findings, const QuickSelection& selection,
                         const SystemSettings& settings, RunTotals& run, RunTotals& target) {
  for (int i = 0; i < kFixedCategoryCount; ++i) {
    if (selection.selected[i] && findings.count[i] >= settings.MinCount[i]) {
      run.categoryTotals[i] += findings.count[i];
      target.categoryTotals[i] += findings.count[i];
    }
  }
  for (int k = 0; k < selection.udicCount && k < kUdicSlotCount; ++k) {
    if (findings.udicCount[k] >= settings.UdicMinCount[k]) {
      run.udicTotals[k] += findings.udicCount[k];
      target.udicTotals[k] += findings.udicCount[k];
    }
  }
}

QuickWalkAdapter::QuickWalkAdapter(QuickLog& log, const SystemSettings& settings,
                                   const detect::DetectionSelection& selection, std::string searchDay)
    : log_(log), settings_(settings), selection_(ToQuickSelection(selection)), day_(std::move(searchDay)) {}

bool QuickWalkAdapter::QuickDateCheck(const CurrentFile& file) const {
  return day_.empty() || GetQuickDateCheck(day_, ToQuickFile(file));
}

int QuickWalkAdapter::QuickLogCheck(const CurrentFile& file, detect::ResultsSink* sink) {
  restored_ = QuickFindings{};
  QuickCheckResult r = log_.GetQuickLogCheck(ToQuickFile(file), selection_, settings_,
                                             sink != nullptr ? ToRestoreSink(*sink) : QuickRestoreSink{});
  if (r.skip == 1) return 1;
  if (r.takenFromDatabase) {
    restored_ = std::move(r.findings);
    return 2;
  }
  return 0;
}

void QuickWalkAdapter::QuickLogAdd(const CurrentFile& file, int status, const detect::FindingRecord& record) {
  if (status == kQuickStatusNoProblem) {
    log_.SetQuickLogAdd(kQuickStatusNoProblem, ToQuickFile(file));
  } else {
    log_.SetQuickLogAdd(kQuickStatusDetected, ToQuickFile(file), ToQuickFindings(record), selection_);
  }
}

}  // namespace kensora::scan
