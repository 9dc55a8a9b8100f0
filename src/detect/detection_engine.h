// The detection engine (detection half of KVMDFDMD): block driver, record step,
// word scan and the twelve detectors, following the word-by-word order that
// defines every count, detected string and early stop.
//
// One engine per search; no shared mutable state, so engines can run side by side.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_settings.h"
#include "detect/finding_record.h"
#include "rules/dictionary_tables.h"
#include "rules/user_dictionary.h"
#include "text/word_pair.h"

namespace kensora::detect {

struct DetectionSelection {
  std::array<bool, kFixedCategoryCount> selected{};  // by CategoryIndex
  int udicCount = 0;      // selected user dictionaries, 0..5
  int surnameCount = 1;   // N of the name-search level
  bool operator==(const DetectionSelection&) const = default;
};

// Name-search level 1..6 -> number of surnames.
int SurnameCountForLevel(int level);

// Per-file state shared by every engine: the resets of a FindingRecord, the
// slots of a selection and their thresholds, and the file's progress.
void ClearFileFindings(FindingRecord& record);  // counts, detected strings, progress
void ClearSeen(FindingRecord& record);          // seen-sets and rowPath
void ClearFinished(FindingRecord& record);      // finished flags and fileStop
bool IsSlotSelected(const DetectionSelection& selection, int slot);
int32_t SlotMinCount(const SystemSettings& settings,
                     const std::vector<rules::UserDictionary>& udic, int slot);
int32_t SlotMaxCount(const SystemSettings& settings,
                     const std::vector<rules::UserDictionary>& udic, int slot);
double FileProgress(const FindingRecord& record, int64_t size);

// One block through the selected slots as every engine runs it: the block
// counted into the file's progress, then the categories in search order
// (n = 1..11) and the user dictionary slots, a slot at its maximum skipped;
// `run(slot)` searches one slot and is true when that slot is finished. With
// MAXFINDMODE 1 the first finished slot ends the file. False when the file's
// search ends here (fileStop set).
bool SearchBlockSlots(FindingRecord& record, std::size_t blockSize, int64_t fileSize,
                      ResultsSink* sink, const DetectionSelection& selection,
                      const SystemSettings& settings,
                      const std::vector<rules::UserDictionary>& udic,
                      const std::function<bool(int)>& run);

class DetectionEngine {
 public:
  // `tables` must outlive the engine. `stop` (may be null) is the search-wide
  // stop request, tested before each word.
  DetectionEngine(const SystemSettings& settings, const rules::DictionaryTables& tables,
                  DetectionSelection selection, std::string_view freeKeywordText,
                  std::vector<rules::UserDictionary> userDictionaries, ResultsSink* sink,
                  const std::atomic<bool>* stop = nullptr);

  // Per-file resets.
  void ResetFileFindings(std::string path, int64_t size);  // counts, strings, file info
  void ResetSeen();                                         // seen-sets and rowPath
  void ResetFinished();                                     // finished flags and fileStop
  void StartFile(std::string path, int64_t size) {
    ResetFileFindings(std::move(path), size);
    ResetSeen();
    ResetFinished();
  }

  // Searches one block; false = stop reading this file.
  bool SetBlockFind(std::string_view block);

  const FindingRecord& Record() const { return record_; }
  const DetectionSelection& Selection() const { return selection_; }
  bool SlotSelected(int slot) const;
  int32_t MinCount(int slot) const;
  int32_t MaxCount(int slot) const;
  double ProgressFraction() const;
  const std::vector<WordPair>& FreeKeywordList() const { return freeWords_; }
  // Rebuilds the free keyword list from the free keyword text.
  void SetFreeKeywordList(std::string_view freeKeywordText);

  // Record step: counts `text` in `slot`; false once the maximum is reached.
  bool SetFindDataAdd(int slot, const std::string& text);

  // Detectors over the current block's variants (built by SetBlockFind).
  bool SetFindShimei();
  bool SetFindMyouji();
  bool SetFindJhusho();
  bool SetFindTel();
  bool SetFindCredit();
  bool SetFindMail();
  bool SetFindFree();
  bool SetFindKouza();
  bool SetFindKimitsu();
  bool SetFindPw();
  bool SetFindPi();
  bool SetFindUdic(int k);  // k = 1..5

 private:
  enum class Filter { Empty, OneChar, Surname };
  bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  bool SkipWord(const WordPair& w, Filter f) const;
  bool SetFindWords(int slot, const std::vector<WordPair>& list, std::size_t limit, Filter f);
  void BuildVariants(std::string_view block);
  std::size_t SurnameLimit() const;
  bool RunDetector(int slot);  // slot 0..15
  bool RunDetectorUnguarded(int slot);

  SystemSettings settings_;
  const rules::DictionaryTables& tables_;
  DetectionSelection selection_;
  std::vector<WordPair> freeWords_;
  std::vector<rules::UserDictionary> udic_;
  ResultsSink* sink_;
  const std::atomic<bool>* stop_;

  FindingRecord record_;
  std::string currentPath_;
  int64_t currentSize_ = 0;

  // Variants of the current block: [0] raw, [1] UTF-8, [2] EUC-JP, [3] ISO-2022-JP.
  std::string_view raw_;
  std::array<std::string, 3> decoded_;
  std::array<bool, 4> present_{};
  std::string_view Variant(int v) const { return v == 0 ? raw_ : std::string_view(decoded_[v - 1]); }
};

}  // namespace kensora::detect
