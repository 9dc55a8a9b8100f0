#include "detect/fast_engine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/fast_decode.h"
#include "text/block_decode.h"
#include "text/encoding.h"
#include "text/width.h"

namespace kensora::detect {
namespace {

// False only where GetTelCheck is bound to reject: ASCII text is its own
// half-width form, and a number needs at least 10 characters that are not
// spaces, hyphens or parentheses.
bool TelMayPass(std::u16string_view cand) {
  std::size_t kept = 0;
  for (char16_t c : cand) {
    if (c >= 0x80) return true;
    if (c != u' ' && c != u'-' && c != u'(' && c != u')') ++kept;
  }
  return kept >= 10;
}

// False only where GetCardCheck is bound to reject: a number has 14 to 16 digits.
bool CardMayPass(std::u16string_view cand) { return cand.size() >= 14; }

}  // namespace

// Gives each distinct byte string one pattern id. Phase 0 collects the system
// lists (compiled once per program run and shared), phase 1 the lists of this
// search. One set per phase serves the raw block and the decoded variants alike:
// a form found where its detector does not look is simply never read.
class FastDetectionEngine::SetBuilder {
 public:
  explicit SetBuilder(FastDetectionEngine& e) : e_(e) {}

  // `wide`: the bytes are a word's UTF-16LE form (searched in every reading);
  // otherwise its code page 932 form (searched in the raw block only).
  uint32_t Add(const std::string& bytes, bool wide) {
    if (bytes.empty()) return kNoPattern;
    const auto [it, inserted] = ids_.try_emplace(bytes, static_cast<uint32_t>(e_.patternLength_.size()));
    if (inserted) {
      e_.patternLength_.push_back(static_cast<uint32_t>(bytes.size()));
      e_.patternUses_.emplace_back();
      patterns_[phase_].push_back(bytes);
      ids_by_phase_[phase_].push_back(it->second);
      wideUse_.push_back(0);
    }
    if (wide) wideUse_[it->second] = 1;
    return it->second;
  }

  void NextPhase() { phase_ = 1; }

  // Room for `words` more words in both forms, so that the index of the
  // patterns is not rebuilt as a list of thousands of words goes in.
  void Reserve(std::size_t words) { ids_.reserve(ids_.size() + 2 * words); }

  // The sets for the raw block (every form) and, when `decodedReadings`, the
  // sets of UTF-16LE forms alone for the decoded readings: code page 932 forms
  // are never read there, and leaving them out makes those passes far cheaper.
  void Compile(bool decodedReadings) {
    const std::string& cache = e_.literalCacheFolder_;
    e_.systemSet_ = LiteralSet::Shared(patterns_[0], ids_by_phase_[0], cache);
    e_.searchSet_ = std::make_shared<const LiteralSet>(patterns_[1], ids_by_phase_[1], cache);
    e_.systemWideSet_.reset();
    e_.searchWideSet_.reset();
    if (!decodedReadings) return;
    std::array<std::vector<std::string>, 2> wide;
    std::array<std::vector<uint32_t>, 2> wideIds;
    for (int phase = 0; phase < 2; ++phase) {
      for (std::size_t k = 0; k < patterns_[phase].size(); ++k) {
        const uint32_t id = ids_by_phase_[phase][k];
        if (wideUse_[id] == 0) continue;
        wide[phase].push_back(patterns_[phase][k]);
        wideIds[phase].push_back(id);
      }
    }
    e_.systemWideSet_ = LiteralSet::Shared(wide[0], wideIds[0], cache);
    e_.searchWideSet_ = std::make_shared<const LiteralSet>(wide[1], wideIds[1], cache);
  }

 private:
  FastDetectionEngine& e_;
  std::unordered_map<std::string, uint32_t> ids_;
  int phase_ = 0;
  std::array<std::vector<std::string>, 2> patterns_;
  std::array<std::vector<uint32_t>, 2> ids_by_phase_;
  std::vector<uint8_t> wideUse_;  // by pattern id
};

FastDetectionEngine::FastDetectionEngine(const SystemSettings& settings,
                                         const rules::DictionaryTables& tables,
                                         DetectionSelection selection,
                                         std::string_view freeKeywordText,
                                         std::vector<rules::UserDictionary> userDictionaries,
                                         ResultsSink* sink, const std::atomic<bool>* stop,
                                         std::string_view literalCacheFolder)
    : settings_(settings),
      tables_(tables),
      selection_(selection),
      udic_(std::move(userDictionaries)),
      sink_(sink),
      stop_(stop),
      literalCacheFolder_(literalCacheFolder),
      issuerIndex_(MakeCardIssuerIndex(tables.cardIssuers)) {
  // Full names and surnames alone are never searched together: surnames win.
  if (selection_.selected[Slot(CategoryIndex::Shimei)] &&
      selection_.selected[Slot(CategoryIndex::Myouji)]) {
    selection_.selected[Slot(CategoryIndex::Shimei)] = false;
  }
  selection_.udicCount = std::clamp(
      selection_.udicCount, 0, std::min<int>(kUdicSlotCount, static_cast<int>(udic_.size())));
  if (selection_.selected[Slot(CategoryIndex::Free)]) {
    SetFreeKeywordList(freeKeywordText);
  } else {
    BuildLists();
  }
}

void FastDetectionEngine::SetFreeKeywordList(std::string_view freeKeywordText) {
  freeWords_.clear();
  for (const std::string& w : GetFreeKeywordWords(freeKeywordText)) {
    freeWords_.push_back(MakeWordPair(w));
  }
  BuildLists();
}

FastDetectionEngine::~FastDetectionEngine() = default;

void FastDetectionEngine::BuildLists() {
  ResetLists();
  SetBuilder builder(*this);
  AddSystemLists(builder);
  builder.NextPhase();
  AddSearchLists(builder);
  const bool decodedReadings =
      settings_.CODE_UTF8 == 1 || settings_.CODE_EUC == 1 || settings_.CODE_JIS == 1;
  builder.Compile(decodedReadings);
  for (const auto* set : {&systemSet_, &searchSet_, &systemWideSet_, &searchWideSet_}) {
    if (*set) scanner_.Prepare(**set);
  }
  const std::size_t patterns = patternLength_.size();
  span_[0].resize(patterns);
  const int16_t flags[] = {settings_.CODE_UTF8, settings_.CODE_EUC, settings_.CODE_JIS};
  for (int i = 0; i < 3; ++i) {
    if (flags[i] == 1) span_[static_cast<std::size_t>(i + 1)].resize(patterns);
  }
  BuildPatternInfo();
}

void FastDetectionEngine::ResetLists() {
  for (WordList& l : lists_) l = WordList{};
  patternLength_.clear();
  patternUses_.clear();
  for (std::size_t v = 0; v < 4; ++v) {
    span_[v].clear();
    touched_[v].clear();
  }
  for (auto& h : hits_) h.clear();
  for (auto& w : wordSeen_) w.clear();
  scanned_ = false;
}

bool FastDetectionEngine::SkipWord(const WordPair& w, ListFilter f) const {
  const std::size_t chars = w.utf16le.size() / 2;
  switch (f) {
    case ListFilter::None: return false;
    case ListFilter::Empty: return chars == 0;
    case ListFilter::OneChar: return chars <= 1;
    case ListFilter::Surname: return chars == 0 || (chars == 1 && settings_.ONENAMEFLG == 1);
  }
  return false;
}

void FastDetectionEngine::AddList(SetBuilder& builder, int id, const std::vector<WordPair>& source,
                                  std::size_t limit, ListFilter f, bool endsAtEmpty) {
  WordList& list = lists_[static_cast<std::size_t>(id)];
  const std::size_t n = std::min(limit, source.size());
  list.testsStop = n > 0;
  builder.Reserve(n);
  list.words.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const WordPair& w = source[i];
    if (endsAtEmpty && w.text.empty()) break;
    if (SkipWord(w, f)) continue;
    Word word;
    word.pair = &w;
    word.text16 = U16(w.text);
    word.utf16 = builder.Add(w.utf16le, true);
    word.sjis = builder.Add(w.sjis, false);
    word.utf16Len = static_cast<uint32_t>(w.utf16le.size());
    word.sjisLen = static_cast<uint32_t>(w.sjis.size());
    const uint32_t index = static_cast<uint32_t>(list.words.size());
    if (word.utf16 != kNoPattern) patternUses_[word.utf16].push_back({static_cast<uint16_t>(id), index});
    if (word.sjis != kNoPattern && word.sjis != word.utf16) {
      patternUses_[word.sjis].push_back({static_cast<uint16_t>(id), index});
    }
    list.words.push_back(std::move(word));
  }
}

void FastDetectionEngine::AddSystemLists(SetBuilder& builder) {
  auto selected = [this](CategoryIndex c) { return selection_.selected[Slot(c)]; };
  if (selected(CategoryIndex::Shimei) && names_ == nullptr) {
    names_ = std::make_unique<NameTables>(tables_);
  }
  if (selected(CategoryIndex::Shimei) || selected(CategoryIndex::Myouji)) {
    int n = selection_.surnameCount;
    if (n < 1) n = 100;
    AddList(builder, kSurnames, tables_.surnames, static_cast<std::size_t>(n), ListFilter::Surname, false);
  }
  if (selected(CategoryIndex::Jhusho)) {
    AddList(builder, kSuffixes, tables_.addressSuffixes, tables_.addressSuffixes.size(), ListFilter::None,
            false);
    AddList(builder, kMunicipalities, tables_.municipalities, tables_.municipalities.size(),
            ListFilter::None, true);
  }
  if (selected(CategoryIndex::Tel)) {
    AddList(builder, kTelPrefixes, tables_.telPrefixes, tables_.telPrefixes.size(), ListFilter::None, true);
  }
  if (selected(CategoryIndex::Credit)) {
    AddList(builder, kCardPrefixes, tables_.cardPrefixes, tables_.cardPrefixes.size(), ListFilter::None,
            true);
  }
  if (selected(CategoryIndex::Mail)) {
    AddList(builder, kMailWords, tables_.mail, tables_.mail.size(), ListFilter::None, true);
  }
  const std::pair<CategoryIndex, std::pair<int, const std::vector<WordPair>*>> keywordLists[] = {
      {CategoryIndex::Kouza, {kKouza, &tables_.kouza}},
      {CategoryIndex::Kimitsu, {kKimitsu, &tables_.kimitsu}},
      {CategoryIndex::Pw, {kPw, &tables_.pw}},
      {CategoryIndex::Pi, {kPi, &tables_.pi}},
  };
  for (const auto& [category, list] : keywordLists) {
    if (selected(category)) {
      AddList(builder, list.first, *list.second, list.second->size(), ListFilter::OneChar, false);
    }
  }
}

void FastDetectionEngine::AddSearchLists(SetBuilder& builder) {
  if (selection_.selected[Slot(CategoryIndex::Free)]) {
    AddList(builder, kFree, freeWords_, freeWords_.size(), ListFilter::Empty, false);
  }
  for (int k = 1; k <= selection_.udicCount; ++k) {
    const auto& words = udic_[static_cast<std::size_t>(k - 1)].words;
    AddList(builder, kUdic1 + k - 1, words, words.size(), ListFilter::OneChar, false);
  }
}

// What a hit needs to know of its pattern, in one small record per pattern: the
// matcher's hits land on patterns all over the lists, and one cache line per
// hit is what this costs. Patterns read only by the address gate, which asks
// whether a suffix occurs at all, are marked: the suffixes are common single
// characters, so recording their every occurrence would cost more than the
// rest of the replay.
void FastDetectionEngine::BuildPatternInfo() {
  const std::size_t patterns = patternLength_.size();
  info_.assign(patterns, PatternInfo{});
  for (uint32_t id = 0; id < patterns; ++id) {
    PatternInfo& pi = info_[id];
    const std::vector<PatternUse>& uses = patternUses_[id];
    pi.length = patternLength_[id];
    pi.useCount = static_cast<uint8_t>(std::min<std::size_t>(uses.size(), 255));
    if (!uses.empty()) {
      pi.firstList = uses.front().list;
      pi.firstIndex = uses.front().index;
    }
    pi.existenceOnly = 1;
    for (const PatternUse& use : uses) {
      if (use.list != kSuffixes) pi.existenceOnly = 0;
    }
  }
  for (auto& seen : existenceSeen_) seen.assign(patterns, 0);
}

// ---- per-file state ----

void FastDetectionEngine::ResetFileFindings(std::string path, int64_t size) {
  ClearFileFindings(record_);
  listSjisBytes_.fill(0);
  currentPath_ = std::move(path);
  rowIsCurrent_ = false;
  currentSize_ = size;
}

void FastDetectionEngine::ResetSeen() {
  ClearSeen(record_);
  rowIsCurrent_ = false;
  if (++seenGeneration_ == 0) {  // wrapped: forget every mark
    for (auto& w : wordSeen_) std::fill(w.begin(), w.end(), 0);
    seenGeneration_ = 1;
  }
}

void FastDetectionEngine::ResetFinished() { ClearFinished(record_); }

bool FastDetectionEngine::SlotSelected(int slot) const { return IsSlotSelected(selection_, slot); }

int32_t FastDetectionEngine::MinCount(int slot) const { return SlotMinCount(settings_, udic_, slot); }

int32_t FastDetectionEngine::MaxCount(int slot) const { return SlotMaxCount(settings_, udic_, slot); }

double FastDetectionEngine::ProgressFraction() const { return FileProgress(record_, currentSize_); }

// ---- record step ----

bool FastDetectionEngine::AddFinding(int slot, std::u16string_view text) {
  // Encoded into a buffer that only grows (so it is never cleared per finding);
  // a surrogate sends the text to the general conversion.
  if (findingUtf8_.size() < 3 * text.size()) findingUtf8_.resize(3 * text.size());
  char* const begin = findingUtf8_.data();
  char* o = begin;
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  // Telephone numbers, card numbers and mail addresses are ASCII: four
  // characters at a time while they are (as one little-endian word).
  static_assert(std::endian::native == std::endian::little);
  for (uint64_t w; end - in >= 4 && (std::memcpy(&w, in, 8), (w & 0xFF80FF80FF80FF80ull) == 0); in += 4) {
    o[0] = static_cast<char>(w);
    o[1] = static_cast<char>(w >> 16);
    o[2] = static_cast<char>(w >> 32);
    o[3] = static_cast<char>(w >> 48);
    o += 4;
  }
  for (; in < end; ++in) {
    const char16_t c = *in;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      *o++ = static_cast<char>(0xE0 | (c >> 12));
      *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      const std::string utf8 = text::Utf16ToUtf8(text);
      return SetFindDataAdd(slot, utf8);
    }
  }
  return SetFindDataAdd(slot, std::string_view(begin, static_cast<std::size_t>(o - begin)));
}

bool FastDetectionEngine::SetFindDataAdd(int slot, std::string_view text) {
  return RecordFinding(slot, text, SetUniqueAdd(record_.seen[slot], text));
}

bool FastDetectionEngine::RecordFinding(int slot, std::string_view text, bool repetition) {
  if (repetition && settings_.COUNTFLG == 1) return true;

  // The list's Shift_JIS length is the sum of its parts' (the encoding has no
  // shift states), so it is kept up to date instead of measured on every call.
  std::string& list = record_.detectedStrings[slot];
  std::size_t& listBytes = listSjisBytes_[static_cast<std::size_t>(slot)];
  if (list.empty()) {
    list.assign(text);
    listBytes = SjisTextLength(text);
  } else if (!repetition && listBytes <= kDetectedStringsCap) {
    list += ", ";
    list += text;
    listBytes += 2 + SjisTextLength(text);
  }

  ++record_.count[slot];
  const int32_t count = record_.count[slot];
  if (!countsKnown_) {
    for (int k = 0; k < kSlotCount; ++k) {
      minCount_[static_cast<std::size_t>(k)] = MinCount(k);
      maxCount_[static_cast<std::size_t>(k)] = MaxCount(k);
    }
    countsKnown_ = true;
  }
  const int32_t maxCount = maxCount_[static_cast<std::size_t>(slot)];
  const bool reachedMax = count >= maxCount;
  const bool result = count < maxCount;
  if (count < minCount_[static_cast<std::size_t>(slot)]) return result;

  const bool newRow = !rowIsCurrent_ && currentPath_ != record_.rowPath;
  if (newRow) record_.rowPath = currentPath_;
  rowIsCurrent_ = true;
  if (sink_ != nullptr) sink_->SetDataAdd(newRow, ResultsColumn(slot), count, list, reachedMax);
  return result;
}

// ---- block driver ----

void FastDetectionEngine::BuildVariants(std::string_view block) {
  raw_ = block;
  present_ = {true, false, false, false};
  static constexpr const char* kCharsets[] = {"UTF-8", "EUC-JP", "ISO-2022-JP"};
  const int16_t flags[] = {settings_.CODE_UTF8, settings_.CODE_EUC, settings_.CODE_JIS};
  for (int i = 0; i < 3; ++i) {
    decoded_[static_cast<std::size_t>(i)].clear();
    if (flags[i] == 1) {
      decoded_[static_cast<std::size_t>(i)] = FastCharsetUtf16le(block, kCharsets[i]);
      present_[static_cast<std::size_t>(i + 1)] = true;
    }
  }
  scanned_ = false;
}

void FastDetectionEngine::OnHit(void* self, uint32_t id, std::size_t end) {
  auto* e = static_cast<FastDetectionEngine*>(self);
  if (id >= e->hitPatterns_) return;
  const PatternInfo& pi = e->info_.data()[id];
  const uint32_t len = pi.length;
  if (end < len) return;
  if (pi.existenceOnly != 0) {
    // Only whether it occurs is read: keep its first occurrence alone.
    uint8_t& reported = e->hitReported_[id];
    if (reported != 0) return;
    reported = 1;
  }
  e->hitOut_->push_back((static_cast<uint64_t>(id) << 32) | static_cast<uint32_t>(end - len));
}

void FastDetectionEngine::ScanReading(int variant, std::string_view hay, const LiteralSet* a,
                                      const LiteralSet* b) {
  hitPatterns_ = info_.size();
  hitReported_ = existenceSeen_[static_cast<std::size_t>(variant)].data();
  hitOut_ = &found_[static_cast<std::size_t>(variant)];
  bool ok = true;
  for (const LiteralSet* set : {a, b}) {
    if (set != nullptr && ok) ok = scanner_.Scan(*set, hay, OnHit, this);
  }
  if (ok) return;
  // The matcher failed part way: start this reading again with plain searches
  // (forgetting which first-occurrence-only patterns were already reported).
  std::vector<uint64_t>& found = found_[static_cast<std::size_t>(variant)];
  for (const uint64_t key : found) existenceSeen_[static_cast<std::size_t>(variant)][key >> 32] = 0;
  found.clear();
  for (const LiteralSet* set : {a, b}) {
    if (set != nullptr) LiteralScanner::ScanPlain(*set, hay, OnHit, this);
  }
}

void FastDetectionEngine::EnsureScanned() {
  if (scanned_) return;
  scanned_ = true;
  for (std::size_t v = 0; v < 4; ++v) {
    for (uint32_t id : touched_[v]) {
      span_[v][id] = Span{};
      existenceSeen_[v][id] = 0;
    }
    touched_[v].clear();
    found_[v].clear();
    offsets_[v].clear();
  }
  for (auto& h : hits_) h.clear();

  for (int v = 0; v < 4; ++v) {
    if (present_[static_cast<std::size_t>(v)] && !span_[static_cast<std::size_t>(v)].empty()) {
      const bool wide = v > 0 && systemWideSet_ != nullptr;
      ScanReading(v, Variant(v), wide ? systemWideSet_.get() : systemSet_.get(),
                  wide ? searchWideSet_.get() : searchSet_.get());
    }
  }

  // Group the hits by pattern (a counting sort over the patterns hit): count,
  // place each pattern's run, then fill the runs in arrival order. The matcher
  // reports a pattern's hits with offsets ascending; a run that is not (or that
  // repeats an offset) is sorted and made distinct.
  for (std::size_t v = 0; v < 4; ++v) {
    const std::vector<uint64_t>& found = found_[v];
    if (found.empty()) continue;
    std::vector<Span>& spans = span_[v];
    std::vector<uint32_t>& touched = touched_[v];
    for (const uint64_t key : found) {
      Span& sp = spans[static_cast<uint32_t>(key >> 32)];
      if (sp.length++ == 0) touched.push_back(static_cast<uint32_t>(key >> 32));
    }
    uint32_t total = 0;
    for (const uint32_t id : touched) {
      spans[id].start = total;
      total += spans[id].length;
      spans[id].length = 0;
    }
    std::vector<uint32_t>& offsets = offsets_[v];
    offsets.resize(total);
    for (const uint64_t key : found) {
      Span& sp = spans[static_cast<uint32_t>(key >> 32)];
      offsets[sp.start + sp.length++] = static_cast<uint32_t>(key);
    }
    for (const uint32_t id : touched) {
      Span& sp = spans[id];
      const auto first = offsets.begin() + sp.start;
      const auto last = first + sp.length;
      if (std::adjacent_find(first, last, std::greater_equal<uint32_t>()) != last) {
        std::sort(first, last);
        sp.length = static_cast<uint32_t>(std::unique(first, last) - first);
      }
      const PatternInfo& pi = info_[id];
      if (pi.useCount == 1) {
        MarkHit(pi.firstList, pi.firstIndex);
      } else {
        for (const PatternUse& use : patternUses_[id]) MarkHit(use.list, use.index);
      }
    }
  }
  // Each list's words with occurrences, in list order.
  for (std::size_t l = 0; l < kListCount; ++l) {
    if (!listHit_[l]) continue;
    listHit_[l] = false;
    std::vector<uint64_t>& bits = hitBits_[l];
    std::vector<uint32_t>& h = hits_[l];
    for (std::size_t k = 0; k < bits.size(); ++k) {
      for (uint64_t b = bits[k]; b != 0; b &= b - 1) {
        h.push_back(static_cast<uint32_t>(k * 64 + static_cast<std::size_t>(__builtin_ctzll(b))));
      }
      bits[k] = 0;
    }
  }
}

void FastDetectionEngine::MarkHit(uint16_t list, uint32_t index) {
  std::vector<uint64_t>& bits = hitBits_[list];
  if (bits.size() * 64 <= index) bits.resize(lists_[list].words.size() / 64 + 1, 0);
  bits[index / 64] |= uint64_t{1} << (index % 64);
  listHit_[list] = true;
}

std::span<const uint32_t> FastDetectionEngine::Occurrences(int v, uint32_t id) const {
  const auto& spans = span_[static_cast<std::size_t>(v)];
  if (id == kNoPattern || id >= spans.size()) return {};
  const Span s = spans[id];
  if (s.length == 0) return {};
  return std::span<const uint32_t>(offsets_[static_cast<std::size_t>(v)].data() + s.start, s.length);
}

bool FastDetectionEngine::RunDetector(int slot) {
  switch (static_cast<CategoryIndex>(slot)) {
    case CategoryIndex::Shimei: return ReplayShimei();
    case CategoryIndex::Myouji: return ReplayWords(slot, kSurnames);
    case CategoryIndex::Jhusho: return ReplayJhusho();
    case CategoryIndex::Tel: return ReplayTel();
    case CategoryIndex::Credit: return ReplayCredit();
    case CategoryIndex::Mail: return ReplayMail();
    case CategoryIndex::Free: return ReplayWords(slot, kFree);
    case CategoryIndex::Kouza: return ReplayWords(slot, kKouza);
    case CategoryIndex::Kimitsu: return ReplayWords(slot, kKimitsu);
    case CategoryIndex::Pw: return ReplayWords(slot, kPw);
    case CategoryIndex::Pi: return ReplayWords(slot, kPi);
  }
  return false;
}

bool FastDetectionEngine::SetBlockFind(std::string_view block) {
  BuildVariants(block);
  return SearchBlockSlots(record_, block.size(), currentSize_, sink_, selection_, settings_, udic_,
                          [this](int slot) {
                            return slot < kFixedCategoryCount
                                       ? RunDetector(slot)
                                       : ReplayWords(slot, kUdic1 + slot - UdicSlot(1));
                          });
}

// ---- replays of the detectors' loops ----
//
// Each loop below walks only the words that occur somewhere in the block, in list
// order; a word without occurrences changes nothing in the word-by-word loop. A
// search "from position p" becomes the first listed occurrence at or after p.

// The loop of the word lists and full names: per word, its UTF-16LE occurrences
// in every reading until a code page 932 occurrence of an earlier word has been
// seen (the latch), then its code page 932 occurrences in the raw block.
// `examine(word, reading, offset, next)` looks at one occurrence, sets `next`
// (where the search of that form goes on) and is false when the search stops.
template <class Examine>
bool FastDetectionEngine::ReplayLatched(int listId, Examine&& examine) {
  const WordList& list = lists_[static_cast<std::size_t>(listId)];
  if (!list.testsStop) return false;
  if (StopRequested()) return true;
  EnsureScanned();
  bool latch = false;
  for (uint32_t index : hits_[static_cast<std::size_t>(listId)]) {
    if (StopRequested()) return true;
    const Word& w = list.words[index];
    if (!latch) {
      for (int v = 0; v < 4; ++v) {
        if (!present_[static_cast<std::size_t>(v)]) continue;
        std::size_t next = 0;
        for (uint32_t p : Occurrences(v, w.utf16)) {
          if (p < next) continue;
          if (!examine(w, v, p, next)) return true;
        }
      }
    }
    std::size_t next = 0;
    for (uint32_t p : Occurrences(0, w.sjis)) {
      if (p < next) continue;
      latch = true;
      if (!examine(w, -1, p, next)) return true;
    }
  }
  return false;
}

// The loop of the telephone, card and mail detectors, over the raw block only:
// per prefix, its code page 932 occurrences unless a UTF-16LE one has counted,
// then its UTF-16LE ones unless a code page 932 one has counted.
// `examine(word, wide, offset, next)` looks at one occurrence, sets `next` and
// answers -1 (the search stops), 0 (nothing counted) or 1 (counted).
template <class Examine>
bool FastDetectionEngine::ReplayTwoForms(int listId, Examine&& examine) {
  const WordList& list = lists_[static_cast<std::size_t>(listId)];
  if (!list.testsStop) return false;
  if (StopRequested()) return true;
  EnsureScanned();
  enum { kNone, kWide, kNarrow } counted = kNone;
  for (uint32_t index : hits_[static_cast<std::size_t>(listId)]) {
    if (StopRequested()) return true;
    const Word& w = list.words[index];
    for (const bool wide : {false, true}) {
      if (counted == (wide ? kNarrow : kWide)) continue;
      std::size_t next = 0;
      for (uint32_t p : Occurrences(0, wide ? w.utf16 : w.sjis)) {
        if (p < next) continue;
        const int r = examine(w, wide, p, next);
        if (r < 0) return true;
        if (r > 0) counted = wide ? kWide : kNarrow;
      }
    }
  }
  return false;
}

bool FastDetectionEngine::ReplayWords(int slot, int listId) {
  const std::vector<Word>& words = lists_[static_cast<std::size_t>(listId)].words;
  std::vector<uint32_t>& marks = wordSeen_[static_cast<std::size_t>(listId)];
  if (marks.size() != words.size()) marks.assign(words.size(), 0);
  return ReplayLatched(listId, [&](const Word& w, int v, uint32_t p, std::size_t& next) {
    next = p + (v < 0 ? w.sjisLen : w.utf16Len);
    const std::string& text = w.pair->text;
    uint32_t& mark = marks[static_cast<std::size_t>(&w - words.data())];
    if (mark == seenGeneration_) return RecordFinding(slot, text, true);
    const bool repetition = SetUniqueAdd(record_.seen[slot], text);
    if (!text.empty()) mark = seenGeneration_;
    return RecordFinding(slot, text, repetition);
  });
}

bool FastDetectionEngine::ReplayShimei() {
  const int slot = Slot(CategoryIndex::Shimei);
  std::u16string given;
  return ReplayLatched(kSurnames, [&](const Word& w, int v, uint32_t p, std::size_t& next) {
    if (v < 0) {
      window_ = GetNameWindow(FastSjisWindow(raw_, p, 20));
      next = p + std::max<std::size_t>(1, SjisLength(window_));
    } else {
      window_ = GetNameWindow(Utf16Window(Variant(v), p, 20));
      next = p + std::max<std::size_t>(1, window_.size() * 2);
    }
    if (!GetFullNameMatch(window_, w.text16, *names_, given)) return true;
    findingText_.assign(w.text16);
    findingText_ += u'\u3000';
    findingText_ += given;
    return AddFinding(slot, findingText_);
  });
}

bool FastDetectionEngine::ReplayJhusho() {
  const int slot = Slot(CategoryIndex::Jhusho);
  const WordList& suffixes = lists_[kSuffixes];
  if (!suffixes.testsStop) return false;
  if (StopRequested()) return true;
  EnsureScanned();

  // Gate: the first address suffix found decides the reading for this block.
  bool utf16Reading = false, gatePassed = false;
  for (const Word& s : suffixes.words) {
    for (int v = 0; v < 4 && !gatePassed; ++v) {
      if (present_[static_cast<std::size_t>(v)] && !Occurrences(v, s.utf16).empty()) {
        utf16Reading = gatePassed = true;
      }
    }
    if (!gatePassed && !Occurrences(0, s.sjis).empty()) gatePassed = true;
    if (gatePassed) break;
  }
  if (!gatePassed) return false;

  const WordList& names = lists_[kMunicipalities];
  if (!names.testsStop) return false;
  if (StopRequested()) return true;
  // The windows of one municipality's occurrences in one reading, each searched
  // from the end of the previous window.
  auto replay = [&](const Word& m, int v, uint32_t id) {
    std::size_t next = 0;
    for (uint32_t p : Occurrences(v, id)) {
      if (p < next) continue;
      if (utf16Reading) {
        Utf16Window(Variant(v), p, 100, cut_);
        GetAddressWindow(cut_, window_);
        next = p + std::max<std::size_t>(1, window_.size() * 2);
      } else {
        FastSjisAddressCut(raw_, p, 100, cut_);
        GetAddressWindow(cut_, window_);
        next = p + std::max<std::size_t>(1, SjisLength(window_));
      }
      if ((settings_.JUSHOMODE != 1 || window_ != m.text16) && GetAddressCheck(window_, m.text16) &&
          !AddFinding(slot, window_)) {
        return false;
      }
    }
    return true;
  };
  for (uint32_t index : hits_[kMunicipalities]) {
    if (StopRequested()) return true;
    const Word& m = names.words[index];
    if (!utf16Reading) {
      if (!replay(m, 0, m.sjis)) return true;
      continue;
    }
    for (int v = 0; v < 4; ++v) {
      if (present_[static_cast<std::size_t>(v)] && !replay(m, v, m.utf16)) return true;
    }
  }
  return false;
}

bool FastDetectionEngine::ReplayTel() {
  const int slot = Slot(CategoryIndex::Tel);
  return ReplayTwoForms(kTelPrefixes, [&](const Word& w, bool wide, uint32_t p, std::size_t& next) {
    const std::size_t unit = wide ? 2 : 1;  // bytes per single-byte character
    const WindowLook look = wide ? LookUtf16Tel(raw_, p) : LookSjisTel(raw_, p);
    if (look.decided && !look.mayPass) {
      next = p + std::max<std::size_t>(1, look.units * unit);
      return 0;
    }
    // A decided window's candidate is its ASCII characters as they stand.
    if (look.decided) {
      cand_.resize(look.units);
      for (std::size_t i = 0; i < look.units; ++i) cand_[i] = static_cast<uint8_t>(raw_[p + i * unit]);
    } else {
      cand_ = GetTelWindow(wide ? Utf16Window(raw_, p, 30) : FastSjisTelCut(raw_, p, 30));
    }
    next = p + std::max<std::size_t>(1, wide ? cand_.size() * 2 : SjisLength(cand_));
    if (cand_ == w.text16 || !TelMayPass(cand_) ||
        !FastTelCheck(cand_, settings_.TELNOONLYEXC, settings_.TELFREEEXC, digits_)) {
      return 0;
    }
    return AddFinding(slot, cand_) ? 1 : -1;
  });
}

bool FastDetectionEngine::ReplayCredit() {
  const int slot = Slot(CategoryIndex::Credit);
  std::u16string namePart;
  return ReplayTwoForms(kCardPrefixes, [&](const Word& w, bool wide, uint32_t p, std::size_t& next) {
    const WindowLook look = wide ? LookUtf16Card(raw_, p) : LookSjisCard(raw_, p);
    if (look.decided && !look.mayPass) {
      next = p + std::max<std::size_t>(1, look.units * (wide ? 2 : 1));
      return 0;
    }
    // 30 characters in either reading.
    cand_ = GetCardWindow(wide ? Utf16Window(raw_, p, 60) : FastSjisCardCut(raw_, p, 30));
    next = p + std::max<std::size_t>(1, wide ? cand_.size() * 2 : SjisLength(cand_));
    if (cand_ == w.text16 || !CardMayPass(cand_) ||
        !GetCardCheck(cand_, issuerIndex_, settings_.CREDITMODE, namePart)) {
      return 0;
    }
    findingText_.assign(cand_, 0, cand_.size() - 4);
    findingText_ += u"****";
    findingText_ += namePart;
    return AddFinding(slot, findingText_) ? 1 : -1;
  });
}

bool FastDetectionEngine::ReplayMail() {
  const int slot = Slot(CategoryIndex::Mail);
  return ReplayTwoForms(kMailWords, [&](const Word&, bool wide, uint32_t h, std::size_t& next) {
    next = h + 5;
    if (!(wide ? Utf16MailRightMayPass(raw_, h) : SjisMailRightMayPass(raw_, h))) return 0;
    // The candidate: the address characters of the 40 bytes left of the "@" and
    // of the 30 bytes from it.
    const std::size_t start = h > 40 ? h - 40 : 0;
    const std::size_t n = std::max<std::size_t>(1, h - start);
    if (wide) {
      FastUtf16MailCandidate(raw_, start, n, h, cand_);
    } else {
      FastSjisMailCandidate(raw_, start, n, h, cand_);
    }
    if (!FastMailCheck(cand_)) return 0;
    return AddFinding(slot, cand_) ? 1 : -1;
  });
}

}  // namespace kensora::detect
