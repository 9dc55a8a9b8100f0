#include "detect/fast_engine.h"

#include <algorithm>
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

// GetMailCheck without its pattern matcher: the same answer for every candidate.
bool FastMailCheck(std::u16string_view c) {
  const std::size_t n = c.size();
  if (n <= 8) return false;
  // One pass: single-byte characters only, exactly one "@" with a "." after
  // it, and none of the excluded runs "..", "@.", "---", "+++", "xxx.xxx".
  // An accepted candidate holds "@", so it is never empty once trimmed.
  std::size_t at = std::u16string_view::npos;
  bool dotAfterAt = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t ch = c[i];
    if (SjisCharBytes(ch) != 1) return false;
    const char16_t next = i + 1 < n ? c[i + 1] : u'\0';
    switch (ch) {
      case u'@':
        if (at != std::u16string_view::npos) return false;  // "*@*@*"
        at = i;
        if (next == u'.') return false;                       // "*@.*"
        break;
      case u'.':
        if (at != std::u16string_view::npos) dotAfterAt = true;
        if (next == u'.') return false;                       // "*..*"
        break;
      case u'-':
      case u'+':
        if (i + 2 < n && next == ch && c[i + 2] == ch) return false;  // "*---*", "*+++*"
        break;
      case u'x':
        if (c.substr(i, 7) == u"xxx.xxx") return false;
        break;
      default:
        break;
    }
  }
  if (at == std::u16string_view::npos || at == 0 || !dotAfterAt) return false;  // "*@*.*", "@*.*"
  auto starts = [c](std::u16string_view p) { return c.substr(0, p.size()) == p; };
  auto ends = [c](std::u16string_view p) {
    return c.size() >= p.size() && c.substr(c.size() - p.size()) == p;
  };
  for (std::u16string_view p : {u"@", u".", u"/", u"&", u"_", u"-", u".ht", u".h"}) {
    if (ends(p)) return false;
  }
  for (std::u16string_view p : {u".", u"/", u"&", u"_", u"-"}) {
    if (starts(p)) return false;
  }
  if (ends(u".dll") && at < n - 4) return false;                           // "*@*.dll"
  if (c.find(u".htm", at + 1) != std::u16string_view::npos) return false;  // "*@*.htm*"
  return true;
}

// GetTelCheck with its exclusion patterns written as direct tests over the
// digits: the same answer and the same shortened candidate.
bool FastTelCheck(std::u16string& candidate, int telNoOnlyExc, int telFreeExc) {
  const std::optional<std::u16string> number = GetTelDigits(candidate, telNoOnlyExc);
  if (!number) return false;
  const std::u16string_view d(*number);
  // "0*0" over the first three characters.
  const std::u16string_view head = d.substr(0, 3);
  const bool longForm = head.size() >= 2 && head.front() == u'0' && head.back() == u'0';
  if (d.size() != (longForm ? 11u : 10u)) return false;
  // Any character but a digit fails the final test; the exclusions below are
  // then only asked of digit strings, which gives the same answer.
  if (!std::all_of(d.begin(), d.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; })) {
    return false;
  }
  std::size_t zeros = 0, run = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d[i] == u'0') ++zeros;
    run = (i > 0 && d[i] == d[i - 1]) ? run + 1 : 1;
    if (run >= 6) return false;                                          // "*000000*" ...
    if (i + 8 <= d.size() && d[i] != u'0' && d[i + 1] == u'0' && d[i + 2] == d[i] &&
        d[i + 3] == u'0' && d[i + 4] == d[i] && d[i + 5] == u'0' && d[i + 6] == d[i] &&
        d[i + 7] == u'0') {
      return false;                                                      // "*10101010*" ...
    }
  }
  if (zeros >= 6) return false;                                          // "*0*0*0*0*0*0*"
  if (d.find(u"123456789") != std::u16string_view::npos) return false;
  auto starts = [d](std::u16string_view p) { return d.substr(0, p.size()) == p; };
  for (std::u16string_view p : {u"010", u"020", u"030", u"040"}) {
    if (starts(p)) return false;
  }
  if (telFreeExc == 1) {
    for (std::u16string_view p : {u"060", u"0120", u"0800", u"0570", u"0990"}) {
      if (starts(p)) return false;
    }
  }
  return true;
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
  for (WordList& l : lists_) l = WordList{};
  patternLength_.clear();
  patternUses_.clear();
  for (std::size_t v = 0; v < 4; ++v) {
    span_[v].clear();
    touched_[v].clear();
  }
  for (auto& h : hits_) h.clear();
  scanned_ = false;

  enum class Filter { None, Empty, OneChar, Surname };
  const int oneName = settings_.ONENAMEFLG;
  auto skip = [oneName](const WordPair& w, Filter f) {
    const std::size_t chars = w.utf16le.size() / 2;
    switch (f) {
      case Filter::None: return false;
      case Filter::Empty: return chars == 0;
      case Filter::OneChar: return chars <= 1;
      case Filter::Surname: return chars == 0 || (chars == 1 && oneName == 1);
    }
    return false;
  };

  SetBuilder builder(*this);
  // `endsAtEmpty`: the loop ends at the list's first empty entry.
  auto addList = [&](int id, const std::vector<WordPair>& source, std::size_t limit, Filter f,
                     bool endsAtEmpty) {
    WordList& list = lists_[static_cast<std::size_t>(id)];
    const std::size_t n = std::min(limit, source.size());
    list.testsStop = n > 0;
    for (std::size_t i = 0; i < n; ++i) {
      const WordPair& w = source[i];
      if (endsAtEmpty && w.text.empty()) break;
      if (skip(w, f)) continue;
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
  };
  auto selected = [this](CategoryIndex c) { return selection_.selected[Slot(c)]; };

  if (selected(CategoryIndex::Shimei) && names_ == nullptr) {
    names_ = std::make_unique<NameTables>(tables_);
  }
  if (selected(CategoryIndex::Shimei) || selected(CategoryIndex::Myouji)) {
    int n = selection_.surnameCount;
    if (n < 1) n = 100;
    addList(kSurnames, tables_.surnames, static_cast<std::size_t>(n), Filter::Surname, false);
  }
  if (selected(CategoryIndex::Jhusho)) {
    addList(kSuffixes, tables_.addressSuffixes, tables_.addressSuffixes.size(), Filter::None,
            false);
    addList(kMunicipalities, tables_.municipalities, tables_.municipalities.size(), Filter::None,
            true);
  }
  if (selected(CategoryIndex::Tel)) {
    addList(kTelPrefixes, tables_.telPrefixes, tables_.telPrefixes.size(), Filter::None, true);
  }
  if (selected(CategoryIndex::Credit)) {
    addList(kCardPrefixes, tables_.cardPrefixes, tables_.cardPrefixes.size(), Filter::None, true);
  }
  if (selected(CategoryIndex::Mail)) {
    addList(kMailWords, tables_.mail, tables_.mail.size(), Filter::None, true);
  }
  const std::pair<CategoryIndex, std::pair<int, const std::vector<WordPair>*>> keywordLists[] = {
      {CategoryIndex::Kouza, {kKouza, &tables_.kouza}},
      {CategoryIndex::Kimitsu, {kKimitsu, &tables_.kimitsu}},
      {CategoryIndex::Pw, {kPw, &tables_.pw}},
      {CategoryIndex::Pi, {kPi, &tables_.pi}},
  };
  for (const auto& [category, list] : keywordLists) {
    if (selected(category)) {
      addList(list.first, *list.second, list.second->size(), Filter::OneChar, false);
    }
  }

  builder.NextPhase();
  if (selected(CategoryIndex::Free)) {
    addList(kFree, freeWords_, freeWords_.size(), Filter::Empty, false);
  }
  for (int k = 1; k <= selection_.udicCount; ++k) {
    const auto& words = udic_[static_cast<std::size_t>(k - 1)].words;
    addList(kUdic1 + k - 1, words, words.size(), Filter::OneChar, false);
  }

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
  // Patterns read only by the address gate, which asks whether a suffix occurs
  // at all: the suffixes are common single characters, so recording their every
  // occurrence would cost more than the rest of the replay.
  // What a hit needs to know of its pattern, in one small record per pattern:
  // the matcher's hits land on patterns all over the lists, and one cache line
  // per hit is what this costs.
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
  currentSize_ = size;
}

void FastDetectionEngine::ResetSeen() { ClearSeen(record_); }

void FastDetectionEngine::ResetFinished() { ClearFinished(record_); }

bool FastDetectionEngine::SlotSelected(int slot) const { return IsSlotSelected(selection_, slot); }

int32_t FastDetectionEngine::MinCount(int slot) const { return SlotMinCount(settings_, udic_, slot); }

int32_t FastDetectionEngine::MaxCount(int slot) const { return SlotMaxCount(settings_, udic_, slot); }

double FastDetectionEngine::ProgressFraction() const { return FileProgress(record_, currentSize_); }

// ---- record step ----

bool FastDetectionEngine::AddFinding(int slot, std::u16string_view text) {
  text::Utf16ToUtf8(text, findingUtf8_);
  return SetFindDataAdd(slot, findingUtf8_);
}

bool FastDetectionEngine::SetFindDataAdd(int slot, std::string_view text) {
  const bool repetition = SetUniqueAdd(record_.seen[slot], text);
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
  const int32_t maxCount = MaxCount(slot);
  const bool reachedMax = count >= maxCount;
  const bool result = count < maxCount;
  if (count < MinCount(slot)) return result;

  const bool newRow = currentPath_ != record_.rowPath;
  if (newRow) record_.rowPath = currentPath_;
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
  if (id >= e->info_.size()) return;
  const PatternInfo& pi = e->info_[id];
  const uint32_t len = pi.length;
  if (end < len) return;
  if (pi.existenceOnly != 0) {
    // Only whether it occurs is read: keep its first occurrence alone.
    uint8_t& reported = e->existenceSeen_[static_cast<std::size_t>(e->scanningVariant_)][id];
    if (reported != 0) return;
    reported = 1;
  }
  e->found_[static_cast<std::size_t>(e->scanningVariant_)].push_back(
      (static_cast<uint64_t>(id) << 32) | static_cast<uint32_t>(end - len));
}

void FastDetectionEngine::ScanReading(int variant, std::string_view hay, const LiteralSet* a,
                                      const LiteralSet* b) {
  scanningVariant_ = variant;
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
        hits_[pi.firstList].push_back(pi.firstIndex);
      } else {
        for (const PatternUse& use : patternUses_[id]) hits_[use.list].push_back(use.index);
      }
    }
  }
  for (auto& h : hits_) {
    if (h.size() > 1) {
      std::sort(h.begin(), h.end());
      h.erase(std::unique(h.begin(), h.end()), h.end());
    }
  }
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

bool FastDetectionEngine::ReplayWords(int slot, int listId) {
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
        const auto occ = Occurrences(v, w.utf16);
        std::size_t next = 0;
        for (uint32_t p : occ) {
          if (p < next) continue;
          if (!SetFindDataAdd(slot, w.pair->text)) return true;
          next = p + w.utf16Len;
        }
      }
    }
    std::size_t next = 0;
    for (uint32_t p : Occurrences(0, w.sjis)) {
      if (p < next) continue;
      latch = true;
      if (!SetFindDataAdd(slot, w.pair->text)) return true;
      next = p + w.sjisLen;
    }
  }
  return false;
}

bool FastDetectionEngine::ReplayShimei() {
  const int slot = Slot(CategoryIndex::Shimei);
  const WordList& list = lists_[kSurnames];
  if (!list.testsStop) return false;
  if (StopRequested()) return true;
  EnsureScanned();
  bool latch = false;
  std::u16string given;
  for (uint32_t index : hits_[kSurnames]) {
    if (StopRequested()) return true;
    const Word& w = list.words[index];
    auto examine = [&](const std::u16string& window) -> bool {
      if (GetFullNameMatch(window, w.text16, *names_, given)) {
        findingText_.assign(w.text16);
        findingText_ += u'\u3000';
        findingText_ += given;
        return AddFinding(slot, findingText_);
      }
      return true;
    };
    if (!latch) {
      for (int v = 0; v < 4; ++v) {
        if (!present_[static_cast<std::size_t>(v)]) continue;
        const std::string_view hay = Variant(v);
        std::size_t next = 0;
        for (uint32_t p : Occurrences(v, w.utf16)) {
          if (p < next) continue;
          const std::u16string window = GetNameWindow(Utf16Window(hay, p, 20));
          next = p + std::max<std::size_t>(1, window.size() * 2);
          if (!examine(window)) return true;
        }
      }
    }
    std::size_t next = 0;
    for (uint32_t p : Occurrences(0, w.sjis)) {
      if (p < next) continue;
      latch = true;
      const std::u16string window = GetNameWindow(FastSjisWindow(raw_, p, 20));
      next = p + std::max<std::size_t>(1, SjisLength(window));
      if (!examine(window)) return true;
    }
  }
  return false;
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
  for (uint32_t index : hits_[kMunicipalities]) {
    if (StopRequested()) return true;
    const Word& m = names.words[index];
    auto examine = [&](const std::u16string& window) -> bool {
      if ((settings_.JUSHOMODE != 1 || window != m.text16) && GetAddressCheck(window, m.text16)) {
        return AddFinding(slot, window);
      }
      return true;
    };
    if (utf16Reading) {
      for (int v = 0; v < 4; ++v) {
        if (!present_[static_cast<std::size_t>(v)]) continue;
        const std::string_view hay = Variant(v);
        std::size_t next = 0;
        for (uint32_t p : Occurrences(v, m.utf16)) {
          if (p < next) continue;
          const std::u16string window = GetAddressWindow(Utf16Window(hay, p, 100));
          next = p + std::max<std::size_t>(1, window.size() * 2);
          if (!examine(window)) return true;
        }
      }
    } else {
      std::size_t next = 0;
      for (uint32_t p : Occurrences(0, m.sjis)) {
        if (p < next) continue;
        const std::u16string window = GetAddressWindow(FastSjisAddressCut(raw_, p, 100));
        next = p + std::max<std::size_t>(1, SjisLength(window));
        if (!examine(window)) return true;
      }
    }
  }
  return false;
}

bool FastDetectionEngine::ReplayTel() {
  const int slot = Slot(CategoryIndex::Tel);
  const WordList& list = lists_[kTelPrefixes];
  if (!list.testsStop) return false;
  if (StopRequested()) return true;
  EnsureScanned();
  int state = 0;
  for (uint32_t index : hits_[kTelPrefixes]) {
    if (StopRequested()) return true;
    const Word& w = list.words[index];
    if (state == 0 || state == 5) {
      std::size_t next = 0;
      for (uint32_t p : Occurrences(0, w.sjis)) {
        if (p < next) continue;
        const WindowLook look = LookSjisTel(raw_, p);
        if (look.decided && !look.mayPass) {
          next = p + std::max<std::size_t>(1, look.units);
          continue;
        }
        // A decided window's candidate is its ASCII bytes as they stand.
        std::u16string cand = look.decided ? std::u16string(raw_.begin() + p, raw_.begin() + p + look.units)
                                           : GetTelWindow(FastSjisTelCut(raw_, p, 30));
        next = p + std::max<std::size_t>(1, SjisLength(cand));
        if (cand != w.text16 && TelMayPass(cand) &&
            FastTelCheck(cand, settings_.TELNOONLYEXC, settings_.TELFREEEXC)) {
          state = 5;
          if (!AddFinding(slot, cand)) return true;
        }
      }
    }
    if (state == 0 || state == 1) {
      std::size_t next = 0;
      for (uint32_t p : Occurrences(0, w.utf16)) {
        if (p < next) continue;
        const WindowLook look = LookUtf16Tel(raw_, p);
        if (look.decided && !look.mayPass) {
          next = p + std::max<std::size_t>(1, look.units * 2);
          continue;
        }
        std::u16string cand = look.decided ? FromUtf16le(raw_.substr(p, look.units * 2))
                                           : GetTelWindow(Utf16Window(raw_, p, 30));
        next = p + std::max<std::size_t>(1, cand.size() * 2);
        if (cand != w.text16 && TelMayPass(cand) &&
            FastTelCheck(cand, settings_.TELNOONLYEXC, settings_.TELFREEEXC)) {
          state = 1;
          if (!AddFinding(slot, cand)) return true;
        }
      }
    }
  }
  return false;
}

bool FastDetectionEngine::ReplayCredit() {
  const int slot = Slot(CategoryIndex::Credit);
  const WordList& list = lists_[kCardPrefixes];
  if (!list.testsStop) return false;
  if (StopRequested()) return true;
  EnsureScanned();
  int state = 0;
  std::u16string namePart;
  auto masked = [&](const std::u16string& cand) -> std::u16string_view {
    findingText_.assign(cand, 0, cand.size() - 4);
    findingText_ += u"****";
    findingText_ += namePart;
    return findingText_;
  };
  for (uint32_t index : hits_[kCardPrefixes]) {
    if (StopRequested()) return true;
    const Word& w = list.words[index];
    if (state == 0 || state == 5) {
      std::size_t next = 0;
      for (uint32_t p : Occurrences(0, w.sjis)) {
        if (p < next) continue;
        const WindowLook look = LookSjisCard(raw_, p);
        if (look.decided && !look.mayPass) {
          next = p + std::max<std::size_t>(1, look.units);
          continue;
        }
        const std::u16string cand = GetCardWindow(FastSjisCardCut(raw_, p, 30));
        next = p + std::max<std::size_t>(1, SjisLength(cand));
        if (cand != w.text16 && CardMayPass(cand) &&
            GetCardCheck(cand, issuerIndex_, settings_.CREDITMODE, namePart)) {
          if (!AddFinding(slot, masked(cand))) return true;
          state = 5;
        }
      }
    }
    if (state == 0 || state == 1) {
      std::size_t next = 0;
      for (uint32_t p : Occurrences(0, w.utf16)) {
        if (p < next) continue;
        const WindowLook look = LookUtf16Card(raw_, p);
        if (look.decided && !look.mayPass) {
          next = p + std::max<std::size_t>(1, look.units * 2);
          continue;
        }
        // 30 characters, as in the Shift_JIS reading.
        const std::u16string cand = GetCardWindow(Utf16Window(raw_, p, 60));
        next = p + std::max<std::size_t>(1, cand.size() * 2);
        if (cand != w.text16 && CardMayPass(cand) &&
            GetCardCheck(cand, issuerIndex_, settings_.CREDITMODE, namePart)) {
          if (!AddFinding(slot, masked(cand))) return true;
          state = 1;
        }
      }
    }
  }
  return false;
}

bool FastDetectionEngine::ReplayMail() {
  const int slot = Slot(CategoryIndex::Mail);
  const WordList& list = lists_[kMailWords];
  if (!list.testsStop) return false;
  if (StopRequested()) return true;
  EnsureScanned();
  int state = 0;
  auto leftRange = [](std::size_t h, std::size_t span) {
    const std::size_t start = h > span ? h - span : 0;
    return std::pair<std::size_t, std::size_t>(start, std::max<std::size_t>(1, h - start));
  };
  auto examine = [&](const std::u16string& cand) -> int {
    if (FastMailCheck(cand)) {
      return AddFinding(slot, cand) ? 1 : -1;
    }
    return 0;
  };
  for (uint32_t index : hits_[kMailWords]) {
    if (StopRequested()) return true;
    const Word& at = list.words[index];
    if (state == 0 || state == 5) {
      std::size_t next = 0;
      for (uint32_t h : Occurrences(0, at.sjis)) {
        if (h < next) continue;
        if (!SjisMailRightMayPass(raw_, h)) {
          next = h + 5;
          continue;
        }
        const auto [ls, ln] = leftRange(h, 40);
        const int r = examine(FastSjisMailCandidate(raw_, ls, ln, h));
        if (r < 0) return true;
        if (r > 0) state = 5;
        next = h + 5;
      }
    }
    if (state != 5) {
      std::size_t next = 0;
      for (uint32_t h : Occurrences(0, at.utf16)) {
        if (h < next) continue;
        if (!Utf16MailRightMayPass(raw_, h)) {
          next = h + 5;
          continue;
        }
        const auto [ls, ln] = leftRange(h, 40);
        const int r = examine(FastUtf16MailCandidate(raw_, ls, ln, h));
        if (r < 0) return true;
        if (r > 0) state = 1;
        next = h + 5;
      }
    }
  }
  return false;
}

}  // namespace kensora::detect
