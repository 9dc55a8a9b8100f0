// The fast detection engine: finds every word form of a block in one
// multi-literal pass per reading, then replays the detectors' word-by-word
// loops over the occurrence lists, so that counts, detected strings and their
// order, grid calls, finished flags and stops are exactly those of the
// word-by-word engine (DetectionEngine).
//
// The system word lists (their words, pattern index and compiled sets, the
// name and card issuer tables) are built once and shared read-only by every
// engine made for the same lists while any of them lives: the engines of one
// search and its detection workers. The free keywords and user dictionaries
// are compiled per engine; each engine has its own scratch space.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "detect/checks.h"
#include "detect/detection_engine.h"
#include "detect/engine_interface.h"
#include "detect/fast_literals.h"

namespace kensora::detect {

class FastDetectionEngine final : public DetectionEngineInterface {
 public:
  FastDetectionEngine(const SystemSettings& settings, const rules::DictionaryTables& tables,
                      DetectionSelection selection, std::string_view freeKeywordText,
                      std::vector<rules::UserDictionary> userDictionaries, ResultsSink* sink,
                      const std::atomic<bool>* stop = nullptr,
                      std::string_view literalCacheFolder = {});
  ~FastDetectionEngine() override;

  void ResetFileFindings(std::string path, int64_t size) override;
  void ResetSeen() override;
  void ResetFinished() override;
  bool SetBlockFind(std::string_view block) override;
  const FindingRecord& Record() const override { return record_; }
  double ProgressFraction() const override;

  // Rebuilds the free keyword list from the free keyword text (and recompiles the
  // word sets of this search).
  void SetFreeKeywordList(std::string_view freeKeywordText) override;

  const DetectionSelection& Selection() const { return selection_; }
  bool SlotSelected(int slot) const;
  int32_t MinCount(int slot) const;
  int32_t MaxCount(int slot) const;
  // Number of distinct byte strings searched (diagnostics and benchmarks).
  std::size_t PatternCount() const { return patternLength_.size(); }

  // Where findings go and what stops the search, for an engine made before its search
  // (what the constructor builds does not depend on them).
  void Attach(ResultsSink* sink, const std::atomic<bool>* stop) {
    sink_ = sink;
    stop_ = stop;
  }

 private:
  // The word lists the detectors walk; UDIC slots follow the fixed lists.
  enum ListId : int {
    kSurnames, kSuffixes, kMunicipalities, kTelPrefixes, kCardPrefixes, kMailWords,
    kFree, kKouza, kKimitsu, kPw, kPi, kUdic1, kListCount = kUdic1 + kUdicSlotCount
  };
  static constexpr uint32_t kNoPattern = 0xFFFFFFFFu;

  struct Word {
    std::string_view text;       // the word as the lists hold it (into its WordPair)
    std::u16string_view text16;  // into its list owner's text
    uint32_t utf16 = kNoPattern, sjis = kNoPattern;  // pattern ids of the two forms
    uint32_t utf16Len = 0, sjisLen = 0;
  };
  struct WordList {
    std::span<const Word> words;  // in list order, only the words the loop would search
    bool testsStop = false;   // the loop tests the stop request before its first word
  };
  struct PatternUse {
    uint16_t list;
    uint32_t index;
  };
  // The uses of each pattern id, in the order the words went in.
  class UseTable {
   public:
    std::span<const PatternUse> operator[](uint32_t id) const {
      return {uses_.data() + start_[id], start_[id + 1] - start_[id]};
    }
    std::size_t size() const { return start_.empty() ? 0 : start_.size() - 1; }
    void clear() {
      start_.clear();
      uses_.clear();
    }

   private:
    friend class FastDetectionEngine;
    std::vector<uint32_t> start_;  // size() + 1 entries
    std::vector<PatternUse> uses_;
  };
  class PatternIndex;
  class ListBuilder;
  struct SystemLists;
  static std::shared_ptr<const SystemLists> SharedSystemLists(const SystemSettings& settings,
                                                              const rules::DictionaryTables& tables,
                                                              const DetectionSelection& selection,
                                                              std::string_view literalCacheFolder);

  // Which words of a list its loop skips.
  enum class ListFilter { None, Empty, OneChar, Surname };

  void BuildLists();
  void ResetLists();
  void AddSearchLists(ListBuilder& builder);  // the free keywords and user dictionaries
  void BuildPatternInfo();
  void BuildVariants(std::string_view block);
  void EnsureScanned();
  void ScanReading(int variant, std::string_view hay, const LiteralSet* a, const LiteralSet* b);
  static void OnHit(void* self, uint32_t id, std::size_t end);
  static void OnHitGrow(FastDetectionEngine* e, uint64_t key);
  void GroupHits(std::size_t v);
  static constexpr std::size_t kPatternsAhead = 8;  // how far ahead GroupHits fetches patterns
  void MarkHit(uint16_t list, uint32_t index);

  // Offsets of pattern `id` in variant `v` (sorted, distinct); empty when none.
  std::span<const uint32_t> Occurrences(int v, uint32_t id) const {
    const auto& spans = span_[static_cast<std::size_t>(v)];
    if (id == kNoPattern || id >= spans.size()) return {};
    const Span s = spans[id];
    const uint32_t length = s.length & ~kFirstOnly;
    if (length == 0) return {};
    return std::span<const uint32_t>(offsets_[static_cast<std::size_t>(v)].data() + s.start, length);
  }

  bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  bool SetFindDataAdd(int slot, std::string_view text);
  // The record step once it is known whether `text` was already in the slot's seen-set.
  bool RecordFinding(int slot, std::string_view text, bool repetition);
  // The record step for a text found as UTF-16: converted into a buffer that
  // is kept between findings.
  bool AddFinding(int slot, std::u16string_view text);
  // The mail record step of an ASCII candidate: -1 (the search stops), 0 (it
  // fails the check) or 1 (counted).
  int RecordAsciiMail(int slot, std::string_view text);
  bool RunDetector(int slot);
  template <class Examine>
  bool ReplayLatched(int listId, Examine&& examine);
  static constexpr std::size_t kWordsAhead = 8;  // how far ahead ReplayLatched fetches words
  template <class Examine>
  bool ReplayTwoForms(int listId, Examine&& examine);
  bool ReplayWords(int slot, int list);
  bool ReplayShimei();
  bool ReplayJhusho();
  bool ReplayTel();
  bool ReplayCredit();
  bool ReplayMail();
  std::string_view Variant(int v) const {
    return v == 0 ? raw_ : std::string_view(decoded_[static_cast<std::size_t>(v - 1)]);
  }

  SystemSettings settings_;
  const rules::DictionaryTables& tables_;
  DetectionSelection selection_;
  std::vector<WordPair> freeWords_;
  std::vector<rules::UserDictionary> udic_;
  ResultsSink* sink_;
  const std::atomic<bool>* stop_;
  std::string literalCacheFolder_;  // where large compiled sets are kept; empty: nowhere
  std::shared_ptr<const SystemLists> system_;
  const CardIssuerIndex& issuerIndex_;
  const NameTables* names_ = nullptr;  // when full names are searched
  std::string findingUtf8_;            // AddFinding's buffers
  std::u16string findingText_;
  // The replays' windows, candidates and digits, kept between occurrences.
  std::u16string cut_, cand_, digits_;
  std::string narrow_;  // an ASCII finding of a UTF-16LE block

  FindingRecord record_;
  // Shift_JIS byte length of each slot's detected strings, kept as they grow.
  std::array<std::size_t, kSlotCount> listSjisBytes_{};
  std::string currentPath_;
  bool rowIsCurrent_ = false;  // record_.rowPath is known to be currentPath_
  // Each slot's minimum and maximum count (read once: the settings do not change).
  std::array<int32_t, kSlotCount> minCount_{}, maxCount_{};
  bool countsKnown_ = false;
  int64_t currentSize_ = 0;

  // Word lists, patterns and the compiled sets (system lists, lists of this search).
  std::array<WordList, kListCount> lists_;
  std::array<std::vector<Word>, kListCount> ownWords_;  // the lists of this search
  std::u16string ownText16_;                            // their words' texts
  std::vector<uint32_t> patternLength_;
  UseTable patternUses_;
  std::shared_ptr<const LiteralSet> systemSet_, searchSet_;
  // The UTF-16LE forms alone, for the decoded readings (only when one is on).
  std::shared_ptr<const LiteralSet> systemWideSet_, searchWideSet_;
  LiteralScanner scanner_;

  // The current block.
  std::string_view raw_;
  std::array<std::string, 3> decoded_;
  std::array<bool, 4> present_{};
  bool scanned_ = false;
  // Occurrences of each reading: the matcher's hits as (pattern id << 32 | end
  // offset) in arrival order, `hitCount_[v]` of them at the front of `found_[v]`
  // (whose size is its room), then grouped into runs of start offsets per
  // pattern: `span_[v][id]` locates pattern id's run in `offsets_[v]` (start,
  // length), reset through the ids of `touched_[v]`. Each hit counts itself in
  // its pattern's span as it comes in.
  struct Span {
    uint32_t start = 0, length = 0;
  };
  // In a span's length, for good: its pattern's occurrences only matter as "any
  // at all", so only its first one is kept.
  static constexpr uint32_t kFirstOnly = 0x80000000u;
  std::array<std::vector<uint64_t>, 4> found_;
  std::array<std::size_t, 4> hitCount_{};
  std::array<std::vector<uint32_t>, 4> offsets_;
  std::array<std::vector<Span>, 4> span_;
  // The ids hit, `touchedCount_[v]` of them at the front of `touched_[v]`, which
  // has room for every pattern.
  std::array<std::vector<uint32_t>, 4> touched_;
  std::array<std::size_t, 4> touchedCount_{};
  // Per pattern: its length, first use and whether its occurrences only matter
  // as "any at all"; per reading, whether such a pattern was reported in this block.
  struct PatternInfo {
    uint32_t length = 0;
    uint32_t firstIndex = 0;  // the first use (most patterns have just one)
    uint16_t firstList = 0;
    uint8_t useCount = 0;     // 255 and more: see patternUses_
    uint8_t existenceOnly = 0;
  };
  std::vector<PatternInfo> info_;
  // OnHit's view of the reading being scanned.
  std::size_t hitPatterns_ = 0;
  Span* hitSpans_ = nullptr;
  uint32_t* hitTouched_ = nullptr;  // where the next id hit goes
  uint64_t* hitAt_ = nullptr;  // where the next hit goes
  uint64_t* hitEnd_ = nullptr;
  std::size_t hitVariant_ = 0;
  std::array<std::vector<uint32_t>, kListCount> hits_;  // word indices with occurrences
  // While the hits are gathered: a bit per word of each list (room for all its
  // words; read out in order into hits_, which leaves them clear again), and
  // which lists have any.
  std::array<std::vector<uint64_t>, kListCount> hitBits_;
  std::array<bool, kListCount> listHit_{};
  // Per list word: seenGeneration_ when its text is known to be in its slot's
  // seen-set (the seen-sets are emptied only by ResetSeen, which starts a new
  // generation), so a word found again is not hashed again.
  std::array<std::vector<uint32_t>, kListCount> wordSeen_;
  uint32_t seenGeneration_ = 1;
};

}  // namespace kensora::detect
