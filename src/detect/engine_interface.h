// The face of a detection engine as the walk and the programs see it, and the
// factory that chooses between the two engines.
//
// Both engines give the same counts, detected strings, grid calls, finished
// flags and stops; the fast one finds all words of a block in one pass per
// reading, the reference one searches word by word and serves tests and
// diagnosis.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_settings.h"
#include "detect/detection_engine.h"
#include "detect/finding_record.h"
#include "rules/dictionary_tables.h"
#include "rules/user_dictionary.h"

namespace kensora::detect {

class DetectionEngineInterface {
 public:
  virtual ~DetectionEngineInterface() = default;

  // Per-file resets (see DetectionEngine).
  virtual void ResetFileFindings(std::string path, int64_t size) = 0;
  virtual void ResetSeen() = 0;
  virtual void ResetFinished() = 0;
  void StartFile(std::string path, int64_t size) {
    ResetFileFindings(std::move(path), size);
    ResetSeen();
    ResetFinished();
  }

  // Searches one block; false = stop reading this file.
  virtual bool SetBlockFind(std::string_view block) = 0;
  // Rebuilds the free keyword list from the free keyword text.
  virtual void SetFreeKeywordList(std::string_view freeKeywordText) = 0;

  virtual const FindingRecord& Record() const = 0;
  virtual double ProgressFraction() const = 0;
};

enum class EngineKind {
  Fast,       // one multi-literal pass per reading (the default)
  Reference,  // word-by-word byte searches
};

// "fast" or "reference" (any case); false for any other name.
bool ParseEngineKind(std::string_view name, EngineKind& kind);

// The engine of one search. `tables` must outlive it; `sink` and `stop` may be null.
// literalCacheFolder: where the fast engine keeps its large compiled word sets between
// runs (the application context's literal cache folder); empty: compiled every time.
std::unique_ptr<DetectionEngineInterface> MakeDetectionEngine(
    const SystemSettings& settings, const rules::DictionaryTables& tables,
    DetectionSelection selection, std::string_view freeKeywordText,
    std::vector<rules::UserDictionary> userDictionaries, ResultsSink* sink,
    const std::atomic<bool>* stop = nullptr, EngineKind kind = EngineKind::Fast,
    std::string_view literalCacheFolder = {});

// Starts making `engines` fast engines with these inputs, each on a helper thread, so
// that they are ready or under way when the search asks for them: MakeDetectionEngine
// with exactly these inputs hands them out (waiting for one still being made), then
// makes engines as usual. The shared parts (system word lists, compiled word sets) are
// made once, by the first thread to come. Holding the result keeps the engines not
// handed out; dropping it waits for the threads. Null when nothing is made ahead.
std::shared_ptr<const void> PrepareDetectionEngines(const SystemSettings& settings,
                                                    const rules::DictionaryTables& tables,
                                                    DetectionSelection selection, std::string_view freeKeywordText,
                                                    std::vector<rules::UserDictionary> userDictionaries,
                                                    EngineKind kind, std::string_view literalCacheFolder,
                                                    int engines);

}  // namespace kensora::detect
