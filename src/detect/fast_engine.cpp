#include "detect/fast_engine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <immintrin.h>
#include <limits>
#include <mutex>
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

// True when the `text.size()` ASCII characters at s[i * stride] are `text`.
bool AsciiEquals(const char* s, std::size_t stride, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<uint8_t>(s[i * stride]) != text[i]) return false;
  }
  return true;
}

// False only where GetCardCheck is bound to reject: a number has 14 to 16 digits.
bool CardMayPass(std::u16string_view cand) { return cand.size() >= 14; }

}  // namespace

// Byte strings numbered in the order they go in: the strings one after another
// in one buffer and an open-addressing table of their numbers, sized up front
// and at most half full. Each slot keeps the high half of its string's hash
// beside the number, so a probe compares bytes only when those halves agree.
class FastDetectionEngine::PatternIndex {
 public:
  void Reserve(std::size_t count, std::size_t bytes) {
    bytes_.reserve(bytes_.size() + bytes);
    start_.reserve(start_.size() + count);
    std::size_t want = 16;
    while (want < 2 * (Size() + count)) want *= 2;
    if (want > slots_.size()) Rehash(want);
  }

  // The number of `bytes`, or kNoPattern.
  uint32_t Find(std::string_view bytes) const {
    if (slots_.empty()) return kNoPattern;
    const std::size_t mask = slots_.size() - 1;
    const uint64_t h = Hash(bytes), tag = h >> 32;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
      const uint64_t slot = slots_[at];
      if (slot == kEmpty) return kNoPattern;
      const auto k = static_cast<uint32_t>(slot);
      if ((slot >> 32) == tag && At(k) == bytes) return k;
    }
  }

  // The number of `bytes`, added when new (`added`).
  uint32_t Intern(std::string_view bytes, bool& added) {
    if (2 * (Size() + 1) > slots_.size()) Rehash(std::max<std::size_t>(16, 2 * slots_.size()));
    const std::size_t mask = slots_.size() - 1;
    const uint64_t h = Hash(bytes), tag = h >> 32;
    std::size_t at = h & mask;
    for (; slots_[at] != kEmpty; at = (at + 1) & mask) {
      const uint64_t slot = slots_[at];
      const auto k = static_cast<uint32_t>(slot);
      if ((slot >> 32) == tag && At(k) == bytes) {
        added = false;
        return k;
      }
    }
    const auto k = static_cast<uint32_t>(Size());
    bytes_.append(bytes);
    start_.push_back(static_cast<uint32_t>(bytes_.size()));
    slots_[at] = tag << 32 | k;
    added = true;
    return k;
  }

  std::size_t Size() const { return start_.size() - 1; }
  uint32_t Length(uint32_t k) const { return start_[k + 1] - start_[k]; }
  std::string_view At(uint32_t k) const { return std::string_view(bytes_.data() + start_[k], Length(k)); }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};  // no number is kNoPattern

  // The words are a few bytes long: eight bytes at a time, multiplied and
  // folded (a general string hash cost several times as much per word).
  // The last word is read overlapping the one before it (the length is hashed
  // too, so no two strings give the same words).
  static uint64_t Hash(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    uint64_t h = n * 0x9E3779B97F4A7C15ull, w = 0;
    if (n >= 8) {
      for (const char* const last = p + n - 8; p < last; p += 8) {
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
      }
      std::memcpy(&w, bytes.data() + n - 8, 8);
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      w = uint64_t{hi} << 32 | lo;
    } else if (n > 0) {
      w = uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
          uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
    }
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
  }
  void Rehash(std::size_t slots) {
    slots_.assign(slots, kEmpty);
    const std::size_t mask = slots - 1;
    for (uint32_t k = 0; k < Size(); ++k) {
      const uint64_t h = Hash(At(k));
      std::size_t at = h & mask;
      while (slots_[at] != kEmpty) at = (at + 1) & mask;
      slots_[at] = (h >> 32) << 32 | k;
    }
  }

  std::string bytes_;
  std::vector<uint32_t> start_{0};
  std::vector<uint64_t> slots_;
};

// The system word lists of one selection, built once and shared read-only by
// every engine made for it while any of them lives.
struct FastDetectionEngine::SystemLists {
  struct Key {
    const rules::DictionaryTables* tables = nullptr;
    std::array<bool, kFixedCategoryCount> selected{};  // the categories with system lists
    int surnames = 0;
    int16_t oneName = 0;
    bool decodedReadings = false;
    bool operator==(const Key&) const = default;
  };
  Key key;
  std::u16string text16;  // the words' texts, one after another
  std::array<std::vector<Word>, kListCount> words;
  std::array<WordList, kListCount> lists;
  PatternIndex index;             // pattern id -> bytes and back
  std::vector<uint8_t> wide;      // by pattern id: some word's UTF-16LE form
  UseTable uses;
  std::unique_ptr<NameTables> names;  // when full names are searched
  CardIssuerIndex issuers;
  std::shared_ptr<const LiteralSet> set, wideSet;

  static std::shared_ptr<const SystemLists> Build(const Key& key, std::string_view literalCacheFolder);
};

// Gives each distinct byte string one pattern id and collects the lists' words.
// The system lists are built on their own (ids from 0); the lists of a search
// over them: a byte string of the system lists keeps its id, any other gets the
// next id after theirs.
class FastDetectionEngine::ListBuilder {
 public:
  ListBuilder(const SystemLists* base, int16_t oneName)
      : base_(base), firstId_(base != nullptr ? static_cast<uint32_t>(base->index.Size()) : 0),
        oneName_(oneName) {}

  // Room for the first `limit` words of each list in `sources`, so that nothing
  // is reallocated while they go in (the words' texts are viewed where they lie).
  using Sources = std::vector<std::pair<const std::vector<WordPair>*, std::size_t>>;
  void Reserve(const Sources& sources, std::u16string& text) {
    std::size_t words = 0, bytes = 0, units = 0;
    for (const auto& [source, limit] : sources) {
      const std::size_t n = std::min(limit, source->size());
      words += n;
      for (std::size_t i = 0; i < n; ++i) {
        const WordPair& w = (*source)[i];
        bytes += w.utf16le.size() + w.sjis.size();
        units += w.utf16le.size() / 2;
      }
    }
    index_.Reserve(2 * words, bytes);
    uses_.reserve(uses_.size() + 2 * words);
    text.reserve(text.size() + units);
  }

  // Adds the first `limit` words of `source` as list `id` (held in `words`, their
  // texts appended to `text`, which Reserve made room for); `endsAtEmpty`: the
  // loop ends at the list's first empty entry.
  void AddList(int id, const std::vector<WordPair>& source, std::size_t limit, ListFilter f,
               bool endsAtEmpty, std::vector<Word>& words, std::u16string& text, WordList& list) {
    const std::size_t n = std::min(limit, source.size());
    list.testsStop = n > 0;
    words.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const WordPair& w = source[i];
      if (endsAtEmpty && w.text.empty()) break;
      if (Skip(w, f)) continue;
      Word word;
      // Viewed from the word itself, so that a replay reads one record per word.
      word.text = w.text;
      // The UTF-16LE form read back: the word's text in UTF-16.
      const std::size_t at = text.size(), units = w.utf16le.size() / 2;
      text.resize(at + units);
      char16_t* const out = text.data() + at;
      for (std::size_t k = 0; k < units; ++k) {
        out[k] = static_cast<char16_t>(static_cast<uint8_t>(w.utf16le[2 * k]) |
                                       static_cast<uint8_t>(w.utf16le[2 * k + 1]) << 8);
      }
      word.text16 = std::u16string_view(text.data() + at, units);
      word.utf16 = Add(w.utf16le, true);
      word.sjis = Add(w.sjis, false);
      word.utf16Len = static_cast<uint32_t>(w.utf16le.size());
      word.sjisLen = static_cast<uint32_t>(w.sjis.size());
      const auto index = static_cast<uint32_t>(words.size());
      const auto listId = static_cast<uint16_t>(id);
      if (word.utf16 != kNoPattern) uses_.push_back({word.utf16, {listId, index}});
      if (word.sjis != kNoPattern && word.sjis != word.utf16) uses_.push_back({word.sjis, {listId, index}});
      words.push_back(word);
    }
    list.words = words;
  }

  // The uses of every pattern: the base's first, then those added here.
  void MakeUses(UseTable& out) const {
    const std::size_t patterns = firstId_ + index_.Size();
    const std::size_t fromBase = base_ != nullptr ? base_->uses.size() : 0;
    std::vector<uint32_t>& start = out.start_;
    if (fromBase > 0 && std::all_of(uses_.begin(), uses_.end(), [this](const auto& u) { return u.first >= firstId_; })) {
      // Nothing added here uses a base pattern (the usual case: the search's own
      // words are not system words): the base's table is copied as it stands and
      // the new patterns' uses follow it.
      start.assign(base_->uses.start_.begin(), base_->uses.start_.end());
      start.resize(patterns + 1, 0);
      for (const auto& [id, use] : uses_) ++start[id + 1];
      for (std::size_t id = fromBase; id < patterns; ++id) start[id + 1] += start[id];
      out.uses_.reserve(start[patterns]);
      out.uses_.assign(base_->uses.uses_.begin(), base_->uses.uses_.end());
      out.uses_.resize(start[patterns]);
      std::vector<uint32_t> next(start.begin() + static_cast<std::ptrdiff_t>(fromBase), start.end() - 1);
      for (const auto& [id, use] : uses_) out.uses_[next[id - fromBase]++] = use;
      return;
    }
    start.assign(patterns + 1, 0);
    for (std::size_t id = 0; id < fromBase; ++id) {
      start[id + 1] = base_->uses.start_[id + 1] - base_->uses.start_[id];
    }
    for (const auto& [id, use] : uses_) ++start[id + 1];
    for (std::size_t id = 0; id < patterns; ++id) start[id + 1] += start[id];
    out.uses_.resize(start[patterns]);
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t id = 0; id < fromBase; ++id) {
      for (const PatternUse& use : base_->uses[static_cast<uint32_t>(id)]) out.uses_[next[id]++] = use;
    }
    for (const auto& [id, use] : uses_) out.uses_[next[id]++] = use;
  }

  // The patterns added here (ids from firstId_), and with `wideOnly` those a
  // word's UTF-16LE form uses, together with the base's patterns that only
  // words added here use in that form.
  void Patterns(bool wideOnly, std::vector<std::string>& patterns, std::vector<uint32_t>& ids) const {
    // Room for them all at once: tens of thousands of patterns grown step by step
    // copied each step's strings and touched twice the memory.
    const std::size_t most = index_.Size() + (wideOnly ? baseMadeWide_.size() : 0);
    patterns.reserve(patterns.size() + most);
    ids.reserve(ids.size() + most);
    if (wideOnly) {
      for (const uint32_t id : baseMadeWide_) {
        patterns.emplace_back(base_->index.At(id));
        ids.push_back(id);
      }
    }
    for (uint32_t k = 0; k < index_.Size(); ++k) {
      if (wideOnly && wide_[k] == 0) continue;
      patterns.emplace_back(index_.At(k));
      ids.push_back(firstId_ + k);
    }
  }

  PatternIndex& Index() { return index_; }
  std::vector<uint8_t>& Wide() { return wide_; }

 private:
  bool Skip(const WordPair& w, ListFilter f) const {
    const std::size_t chars = w.utf16le.size() / 2;
    switch (f) {
      case ListFilter::None: return false;
      case ListFilter::Empty: return chars == 0;
      case ListFilter::OneChar: return chars <= 1;
      case ListFilter::Surname: return chars == 0 || (chars == 1 && oneName_ == 1);
    }
    return false;
  }

  // `wide`: the bytes are a word's UTF-16LE form (searched in every reading);
  // otherwise its code page 932 form (searched in the raw block only).
  uint32_t Add(std::string_view bytes, bool wide) {
    if (bytes.empty()) return kNoPattern;
    if (base_ != nullptr) {
      const uint32_t id = base_->index.Find(bytes);
      if (id != kNoPattern) {
        if (wide && base_->wide[id] == 0 &&
            std::find(baseMadeWide_.begin(), baseMadeWide_.end(), id) == baseMadeWide_.end()) {
          baseMadeWide_.push_back(id);
        }
        return id;
      }
    }
    bool added = false;
    const uint32_t k = index_.Intern(bytes, added);
    if (added) wide_.push_back(0);
    if (wide) wide_[k] = 1;
    return firstId_ + k;
  }

  const SystemLists* base_;
  uint32_t firstId_;
  int16_t oneName_;
  PatternIndex index_;
  std::vector<uint8_t> wide_;            // by pattern added here
  std::vector<uint32_t> baseMadeWide_;   // see Patterns
  std::vector<std::pair<uint32_t, PatternUse>> uses_;
};

std::shared_ptr<const FastDetectionEngine::SystemLists> FastDetectionEngine::SharedSystemLists(
    const SystemSettings& settings, const rules::DictionaryTables& tables,
    const DetectionSelection& selection, std::string_view literalCacheFolder) {
  SystemLists::Key key;
  key.tables = &tables;
  key.selected = selection.selected;
  key.selected[Slot(CategoryIndex::Free)] = false;
  // Full names and surnames alone are never searched together: surnames win.
  if (key.selected[Slot(CategoryIndex::Myouji)]) key.selected[Slot(CategoryIndex::Shimei)] = false;
  if (key.selected[Slot(CategoryIndex::Shimei)] || key.selected[Slot(CategoryIndex::Myouji)]) {
    key.surnames = selection.surnameCount < 1 ? 100 : selection.surnameCount;
    key.oneName = settings.ONENAMEFLG;
  }
  key.decodedReadings = settings.CODE_UTF8 == 1 || settings.CODE_EUC == 1 || settings.CODE_JIS == 1;

  // Held weakly: the lists point into the tables, which live at least as long
  // as the engines that use them, so a held entry's tables are still these.
  static std::mutex mutex;
  static std::vector<std::weak_ptr<const SystemLists>> held;
  std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(held, [](const auto& w) { return w.expired(); });
  for (const auto& w : held) {
    if (auto lists = w.lock(); lists != nullptr && lists->key == key) return lists;
  }
  auto lists = SystemLists::Build(key, literalCacheFolder);
  held.push_back(lists);
  return lists;
}

std::shared_ptr<const FastDetectionEngine::SystemLists> FastDetectionEngine::SystemLists::Build(
    const Key& key, std::string_view literalCacheFolder) {
  auto s = std::make_shared<SystemLists>();
  s->key = key;
  const rules::DictionaryTables& t = *key.tables;
  auto selected = [&key](CategoryIndex c) { return key.selected[Slot(c)]; };
  s->issuers = MakeCardIssuerIndex(t.cardIssuers);
  if (selected(CategoryIndex::Shimei)) s->names = std::make_unique<NameTables>(t);

  struct ListSource {
    CategoryIndex category;
    int id;
    const std::vector<WordPair>* words;
    std::size_t limit;
    ListFilter filter;
    bool endsAtEmpty;
  };
  const bool names = selected(CategoryIndex::Shimei) || selected(CategoryIndex::Myouji);
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  const ListSource sources[] = {
      {CategoryIndex::Myouji, kSurnames, &t.surnames,
       static_cast<std::size_t>(std::max(key.surnames, 0)), ListFilter::Surname, false},
      {CategoryIndex::Jhusho, kSuffixes, &t.addressSuffixes, all, ListFilter::None, false},
      {CategoryIndex::Jhusho, kMunicipalities, &t.municipalities, all, ListFilter::None, true},
      {CategoryIndex::Tel, kTelPrefixes, &t.telPrefixes, all, ListFilter::None, true},
      {CategoryIndex::Credit, kCardPrefixes, &t.cardPrefixes, all, ListFilter::None, true},
      {CategoryIndex::Mail, kMailWords, &t.mail, all, ListFilter::None, true},
      {CategoryIndex::Kouza, kKouza, &t.kouza, all, ListFilter::OneChar, false},
      {CategoryIndex::Kimitsu, kKimitsu, &t.kimitsu, all, ListFilter::OneChar, false},
      {CategoryIndex::Pw, kPw, &t.pw, all, ListFilter::OneChar, false},
      {CategoryIndex::Pi, kPi, &t.pi, all, ListFilter::OneChar, false},
  };
  auto on = [&](const ListSource& l) { return l.id == kSurnames ? names : selected(l.category); };
  ListBuilder builder(nullptr, key.oneName);
  ListBuilder::Sources reserve;
  for (const ListSource& l : sources) {
    if (on(l)) reserve.emplace_back(l.words, l.limit);
  }
  builder.Reserve(reserve, s->text16);
  for (const ListSource& l : sources) {
    if (!on(l)) continue;
    const auto id = static_cast<std::size_t>(l.id);
    builder.AddList(l.id, *l.words, l.limit, l.filter, l.endsAtEmpty, s->words[id], s->text16, s->lists[id]);
  }
  builder.MakeUses(s->uses);
  std::vector<std::string> patterns;
  std::vector<uint32_t> ids;
  builder.Patterns(false, patterns, ids);
  s->set = LiteralSet::Shared(std::move(patterns), std::move(ids), literalCacheFolder);
  if (key.decodedReadings) {
    patterns.clear();
    ids.clear();
    builder.Patterns(true, patterns, ids);
    s->wideSet = LiteralSet::Shared(std::move(patterns), std::move(ids), literalCacheFolder);
  }
  s->index = std::move(builder.Index());
  s->wide = std::move(builder.Wide());
  return s;
}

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
      system_(SharedSystemLists(settings, tables, selection, literalCacheFolder)),
      issuerIndex_(system_->issuers),
      names_(system_->names.get()) {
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
  const SystemLists& sys = *system_;
  for (std::size_t id = 0; id < kUdic1; ++id) {
    if (id != kFree) lists_[id] = sys.lists[id];
  }
  ListBuilder builder(&sys, settings_.ONENAMEFLG);
  AddSearchLists(builder);
  builder.MakeUses(patternUses_);
  const std::size_t patterns = patternUses_.size();
  patternLength_.resize(patterns);
  for (uint32_t id = 0; id < sys.index.Size(); ++id) patternLength_[id] = sys.index.Length(id);
  {
    std::vector<std::string> own;
    std::vector<uint32_t> ids;
    builder.Patterns(false, own, ids);
    for (std::size_t k = 0; k < own.size(); ++k) patternLength_[ids[k]] = static_cast<uint32_t>(own[k].size());
    systemSet_ = sys.set;
    // Shared: every engine of a search has the same own words (the workers' engines
    // would otherwise each compile the same set).
    searchSet_ = LiteralSet::Shared(std::move(own), std::move(ids), literalCacheFolder_);
  }
  systemWideSet_ = sys.wideSet;
  searchWideSet_.reset();
  if (sys.key.decodedReadings) {
    // The decoded readings are searched for UTF-16LE forms alone: code page 932
    // forms are never read there, and leaving them out makes those passes far cheaper.
    std::vector<std::string> wide;
    std::vector<uint32_t> ids;
    builder.Patterns(true, wide, ids);
    searchWideSet_ = LiteralSet::Shared(std::move(wide), std::move(ids), literalCacheFolder_);
  }
  for (const auto* set : {&systemSet_, &searchSet_, &systemWideSet_, &searchWideSet_}) {
    if (*set) scanner_.Prepare(**set);
  }
  span_[0].resize(patterns);
  touched_[0].resize(patterns);
  const int16_t flags[] = {settings_.CODE_UTF8, settings_.CODE_EUC, settings_.CODE_JIS};
  for (int i = 0; i < 3; ++i) {
    if (flags[i] == 1) {
      span_[static_cast<std::size_t>(i + 1)].resize(patterns);
      touched_[static_cast<std::size_t>(i + 1)].resize(patterns);
    }
  }
  BuildPatternInfo();
}

void FastDetectionEngine::ResetLists() {
  for (WordList& l : lists_) l = WordList{};
  for (auto& w : ownWords_) w.clear();
  ownText16_.clear();
  patternLength_.clear();
  patternUses_.clear();
  for (std::size_t v = 0; v < 4; ++v) {
    span_[v].clear();
    touched_[v].clear();
    touchedCount_[v] = 0;
  }
  for (auto& h : hits_) h.clear();
  for (auto& w : wordSeen_) w.clear();
  scanned_ = false;
}

void FastDetectionEngine::AddSearchLists(ListBuilder& builder) {
  const bool free = selection_.selected[Slot(CategoryIndex::Free)];
  ListBuilder::Sources reserve;
  if (free) reserve.emplace_back(&freeWords_, freeWords_.size());
  for (int k = 1; k <= selection_.udicCount; ++k) {
    const auto& words = udic_[static_cast<std::size_t>(k - 1)].words;
    reserve.emplace_back(&words, words.size());
  }
  builder.Reserve(reserve, ownText16_);
  if (free) {
    builder.AddList(kFree, freeWords_, freeWords_.size(), ListFilter::Empty, false, ownWords_[kFree],
                    ownText16_, lists_[kFree]);
  }
  for (int k = 1; k <= selection_.udicCount; ++k) {
    const auto& words = udic_[static_cast<std::size_t>(k - 1)].words;
    const auto id = static_cast<std::size_t>(kUdic1 + k - 1);
    builder.AddList(static_cast<int>(id), words, words.size(), ListFilter::OneChar, false, ownWords_[id],
                    ownText16_, lists_[id]);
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
    const std::span<const PatternUse> uses = patternUses_[id];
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
  for (auto& spans : span_) {
    for (uint32_t id = 0; id < spans.size(); ++id) {
      if (info_[id].existenceOnly != 0) spans[id].length = kFirstOnly;
    }
  }
  for (std::size_t l = 0; l < kListCount; ++l) hitBits_[l].assign(lists_[l].words.size() / 64 + 1, 0);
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

namespace {

// For four characters held in the 32-bit lanes of a vector, each lane its
// character's UTF-8 bytes from its lowest (one for ASCII, else three): indexed
// by which lanes are ASCII, the shuffle that packs their bytes and its length.
struct PackTable {
  alignas(16) uint8_t shuffle[16][16];
  uint8_t length[16];
};

constexpr PackTable MakePackTable() {
  PackTable t{};
  for (int mask = 0; mask < 16; ++mask) {
    int n = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const int bytes = (mask >> lane) & 1 ? 1 : 3;
      for (int b = 0; b < bytes; ++b) t.shuffle[mask][n++] = static_cast<uint8_t>(4 * lane + b);
    }
    t.length[mask] = static_cast<uint8_t>(n);
    for (; n < 16; ++n) t.shuffle[mask][n] = 0x80;
  }
  return t;
}

constexpr PackTable kPackTable = MakePackTable();

// Encodes [in, end) to UTF-8 at `out` eight characters at a time while they
// are ASCII or three-byte characters (no two-byte ones, no surrogates);
// returns where it stopped. Each store writes 16 bytes: `out` needs room for
// 16 bytes past the text's own.
__attribute__((target("avx2"))) const char16_t* EncodeUtf8Blocks(const char16_t* in, const char16_t* end,
                                                                 char*& out) {
  char* o = out;
  const __m256i zero = _mm256_setzero_si256();
  for (; end - in >= 8; in += 8) {
    const __m256i c = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    const __m256i ascii = _mm256_cmpeq_epi32(_mm256_and_si256(c, _mm256_set1_epi32(0xFF80)), zero);
    const __m256i high = _mm256_and_si256(c, _mm256_set1_epi32(0xF800));
    const __m256i other = _mm256_andnot_si256(
        ascii, _mm256_or_si256(_mm256_cmpeq_epi32(high, zero), _mm256_cmpeq_epi32(high, _mm256_set1_epi32(0xD800))));
    if (!_mm256_testz_si256(other, other)) break;
    // Each lane its character's bytes from the lowest: 1110xxxx 10xxxxxx 10xxxxxx.
    __m256i w = _mm256_or_si256(_mm256_srli_epi32(c, 12), _mm256_and_si256(_mm256_slli_epi32(c, 2), _mm256_set1_epi32(0x3F00)));
    w = _mm256_or_si256(_mm256_or_si256(w, _mm256_slli_epi32(_mm256_and_si256(c, _mm256_set1_epi32(0x3F)), 16)),
                        _mm256_set1_epi32(0x8080E0));
    w = _mm256_blendv_epi8(w, c, ascii);
    const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(ascii));
    const int lo = mask & 15, hi = mask >> 4;
    const __m256i shuffle = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPackTable.shuffle[lo]))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kPackTable.shuffle[hi])), 1);
    const __m256i packed = _mm256_shuffle_epi8(w, shuffle);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
    o += kPackTable.length[lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(packed, 1));
    o += kPackTable.length[hi];
  }
  out = o;
  return in;
}

}  // namespace

bool FastDetectionEngine::AddFinding(int slot, std::u16string_view text) {
  // Encoded into a buffer that only grows (so it is never cleared per finding),
  // with room for three bytes a unit and for the stores past the last
  // character; a surrogate sends the text to the general conversion.
  if (findingUtf8_.size() < 3 * text.size() + 16) findingUtf8_.resize(3 * text.size() + 16);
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
  // Then eight characters at a time while the processor can; a block it
  // cannot take (and the last few characters) go one by one: each one's bytes
  // made in a word (little-endian, first byte lowest) and stored at once, the
  // bytes past its own overwritten next.
  static const bool blocks = __builtin_cpu_supports("avx2");
  for (const char16_t* stop = in; in < end; ++in) {
    if (in == stop) {
      if (blocks) in = EncodeUtf8Blocks(in, end, o);
      if (in == end) break;
      stop = std::min(end, in + 8);
    }
    const uint32_t c = *in;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
      continue;
    }
    uint32_t bytes;
    if (c < 0x800) {
      bytes = 0x80C0u | (c >> 6) | ((c & 0x3F) << 8);
      std::memcpy(o, &bytes, 4);
      o += 2;
      continue;
    }
    if ((c & 0xF800) == 0xD800) {
      const std::string utf8 = text::Utf16ToUtf8(text);
      return SetFindDataAdd(slot, utf8);
    }
    bytes = 0x8080E0u | (c >> 12) | ((c << 2) & 0x3F00) | ((c & 0x3F) << 16);
    std::memcpy(o, &bytes, 4);
    o += 3;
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

// Called for every match, about one per eight bytes of dense text: it keeps the
// hit and counts it in its pattern's span, the one table it touches that is
// larger than the first-level cache. The pattern's length is taken off later,
// once per pattern hit (GroupHits).
void FastDetectionEngine::OnHit(void* self, uint32_t id, std::size_t end) {
  auto* e = static_cast<FastDetectionEngine*>(self);
  if (id >= e->hitPatterns_) return;
  Span& sp = e->hitSpans_[id];
  const uint32_t had = sp.length;
  if ((had & kFirstOnly) != 0) {
    // Only whether it occurs is read: keep its first occurrence alone.
    if (had != kFirstOnly || end < e->info_[id].length) return;
  }
  sp.length = had + 1;
  if ((had & ~kFirstOnly) == 0) *e->hitTouched_++ = id;
  const uint64_t key = (static_cast<uint64_t>(id) << 32) | static_cast<uint32_t>(end);
  if (e->hitAt_ == e->hitEnd_) return OnHitGrow(e, key);
  *e->hitAt_++ = key;
}

void FastDetectionEngine::OnHitGrow(FastDetectionEngine* e, uint64_t key) {
  std::vector<uint64_t>& found = e->found_[e->hitVariant_];
  const auto used = static_cast<std::size_t>(e->hitAt_ - found.data());
  found.resize(std::max<std::size_t>(4096, 2 * found.size()));
  found[used] = key;
  e->hitAt_ = found.data() + used + 1;
  e->hitEnd_ = found.data() + found.size();
}

void FastDetectionEngine::ScanReading(int variant, std::string_view hay, const LiteralSet* a,
                                      const LiteralSet* b) {
  const auto v = static_cast<std::size_t>(variant);
  std::vector<uint64_t>& found = found_[v];
  hitPatterns_ = info_.size();
  hitSpans_ = span_[v].data();
  hitTouched_ = touched_[v].data();
  hitVariant_ = v;
  hitAt_ = found.data();
  hitEnd_ = found.data() + found.size();
  bool ok = true;
  for (const LiteralSet* set : {a, b}) {
    if (set != nullptr && ok) ok = scanner_.Scan(*set, hay, OnHit, this);
  }
  if (!ok) {
    // The matcher failed part way: start this reading again with plain searches
    // (forgetting what was counted and which first-occurrence-only patterns
    // were already reported).
    for (const uint32_t* id = touched_[v].data(); id != hitTouched_; ++id) {
      Span& sp = span_[v][*id];
      sp = Span{0, sp.length & kFirstOnly};
    }
    hitTouched_ = touched_[v].data();
    hitAt_ = found.data();
    for (const LiteralSet* set : {a, b}) {
      if (set != nullptr) LiteralScanner::ScanPlain(*set, hay, OnHit, this);
    }
  }
  hitCount_[v] = static_cast<std::size_t>(hitAt_ - found.data());
  touchedCount_[v] = static_cast<std::size_t>(hitTouched_ - touched_[v].data());
}

void FastDetectionEngine::EnsureScanned() {
  if (scanned_) return;
  scanned_ = true;
  for (std::size_t v = 0; v < 4; ++v) {
    for (const uint32_t id : std::span(touched_[v].data(), touchedCount_[v])) {
      Span& sp = span_[v][id];
      sp = Span{0, sp.length & kFirstOnly};
    }
    touchedCount_[v] = 0;
    hitCount_[v] = 0;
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
  for (std::size_t v = 0; v < 4; ++v) {
    if (hitCount_[v] != 0) GroupHits(v);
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

// Notes that word `index` of `list` has occurrences.
inline void FastDetectionEngine::MarkHit(uint16_t list, uint32_t index) {
  hitBits_[list][index / 64] |= uint64_t{1} << (index % 64);
  listHit_[list] = true;
}

// Groups a reading's hits by pattern (a counting sort over the patterns hit,
// counted as they came in): place each pattern's run, fill the runs in arrival
// order, then turn each run's end offsets into start offsets. The matcher
// reports a pattern's hits with offsets ascending; a run that is not (or that
// repeats an offset) is sorted and made distinct.
void FastDetectionEngine::GroupHits(std::size_t v) {
  const std::size_t n = hitCount_[v];
  const uint64_t* found = found_[v].data();
  Span* spans = span_[v].data();
  const std::span<const uint32_t> touched(touched_[v].data(), touchedCount_[v]);
  uint32_t total = 0;
  for (const uint32_t id : touched) {
    spans[id].start = total;
    total += spans[id].length & ~kFirstOnly;
    spans[id].length = 0;  // the fill's count (kFirstOnly is put back below)
  }
  std::vector<uint32_t>& offsets = offsets_[v];
  offsets.resize(total);
  uint32_t* out = offsets.data();
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t key = found[i];
    Span& sp = spans[static_cast<uint32_t>(key >> 32)];
    out[sp.start + sp.length++] = static_cast<uint32_t>(key);
  }
  for (std::size_t t = 0; t < touched.size(); ++t) {
    // The patterns hit lie anywhere in the table: ask for a later one's record
    // while this one is looked at.
    if (t + kPatternsAhead < touched.size()) __builtin_prefetch(&info_[touched[t + kPatternsAhead]]);
    const uint32_t id = touched[t];
    Span& sp = spans[id];
    const PatternInfo& pi = info_[id];
    const uint32_t len = pi.length;
    uint32_t* run = out + sp.start;
    const uint32_t count = sp.length;
    // End offsets to start offsets, checking on the way that the run ascends
    // and starts no earlier than the block.
    uint32_t prev = run[0];
    bool plain = prev >= len;
    run[0] = prev - len;
    for (uint32_t k = 1; k < count; ++k) {
      const uint32_t end = run[k];
      plain &= end > prev;
      prev = end;
      run[k] = end - len;
    }
    if (!plain) {
      uint32_t kept = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t end = run[k] + len;
        if (end >= len) run[kept++] = end - len;
      }
      std::sort(run, run + kept);
      sp.length = static_cast<uint32_t>(std::unique(run, run + kept) - run);
    }
    const uint32_t length = sp.length;
    if (pi.existenceOnly != 0) sp.length |= kFirstOnly;
    if (length == 0) continue;
    if (pi.useCount == 1) {
      MarkHit(pi.firstList, pi.firstIndex);
    } else {
      for (const PatternUse& use : patternUses_[id]) MarkHit(use.list, use.index);
    }
  }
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
  const std::vector<uint32_t>& hits = hits_[static_cast<std::size_t>(listId)];
  for (std::size_t k = 0; k < hits.size(); ++k) {
    if (StopRequested()) return true;
    // The words hit lie anywhere in a long list: ask for a later one's record
    // while this one is looked at.
    if (k + kWordsAhead < hits.size()) {
      const Word* ahead = &list.words[hits[k + kWordsAhead]];
      __builtin_prefetch(ahead);
      __builtin_prefetch(reinterpret_cast<const char*>(ahead + 1) - 1);
    }
    const Word& w = list.words[hits[k]];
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
  const std::span<const Word> words = lists_[static_cast<std::size_t>(listId)].words;
  std::vector<uint32_t>& marks = wordSeen_[static_cast<std::size_t>(listId)];
  if (marks.size() != words.size()) marks.assign(words.size(), 0);
  return ReplayLatched(listId, [&](const Word& w, int v, uint32_t p, std::size_t& next) {
    next = p + (v < 0 ? w.sjisLen : w.utf16Len);
    const std::string_view text = w.text;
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
    // The window is a part of the decoded bytes, looked at in place.
    std::u16string_view window;
    if (v < 0) {
      std::size_t bytes = 0;
      window = FastSjisNameWindow(raw_, p, 20, cut_, bytes);
      next = p + std::max<std::size_t>(1, bytes);
    } else {
      Utf16Window(Variant(v), p, 20, cut_);
      window = GetNameWindowView(cut_);
      next = p + std::max<std::size_t>(1, window.size() * 2);
    }
    if (!GetFullNameMatch(window, w.text16, *names_, given)) return true;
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
      // The window is cut straight from the bytes and looked at in place.
      std::u16string_view window;
      if (utf16Reading) {
        window = Utf16AddressWindow(Variant(v), p, 100, cut_);
        next = p + std::max<std::size_t>(1, window.size() * 2);
      } else {
        std::size_t bytes = 0;
        window = FastSjisAddressWindow(raw_, p, 100, cut_, bytes);
        next = p + std::max<std::size_t>(1, bytes);
      }
      if ((settings_.JUSHOMODE != 1 || window != m.text16) && GetAddressCheck(window, m.text16) &&
          !AddFinding(slot, window)) {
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
    std::size_t units = 0, cut = 0;
    const TelVerdict verdict =
        FastTelLookCheck(raw_, p, wide, settings_.TELNOONLYEXC, settings_.TELFREEEXC, units, cut);
    if (verdict != TelVerdict::kUndecided) {
      // The candidate is its ASCII characters as they stand in the block (so
      // also its code page 932 length, and in code page 932 its UTF-8 text):
      // no character another reading would change. It was checked in place.
      next = p + std::max<std::size_t>(1, units * unit);
      if (verdict == TelVerdict::kReject) return 0;
      if (units == w.text16.size() && AsciiEquals(raw_.data() + p, unit, w.text16)) return 0;
      if (!wide) return SetFindDataAdd(slot, raw_.substr(p, cut)) ? 1 : -1;
      narrow_.resize(cut);
      for (std::size_t i = 0; i < cut; ++i) narrow_[i] = raw_[p + 2 * i];
      return SetFindDataAdd(slot, narrow_) ? 1 : -1;
    }
    cand_ = GetTelWindow(wide ? Utf16Window(raw_, p, 30) : FastSjisTelCut(raw_, p, 30));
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
    if (look.decided) {
      // The candidate is the run's digits as they stand in the block (its
      // length in characters is also its code page 932 length).
      next = p + std::max<std::size_t>(1, look.units * (wide ? 2 : 1));
      if (!look.mayPass) return 0;
      LookCardDigits(raw_, p, wide, look.units, cand_);
    } else {
      // 30 characters in either reading.
      cand_ = GetCardWindow(wide ? Utf16Window(raw_, p, 60) : FastSjisCardCut(raw_, p, 30));
      next = p + std::max<std::size_t>(1, wide ? cand_.size() * 2 : SjisLength(cand_));
    }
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

// The record step of a mail candidate of ASCII characters (as bytes, which
// are also its UTF-8 text): a text already in the slot's seen-set passed the
// check when it was recorded (only checked texts are, and the check gives
// the same answer for the same characters), so it is counted again without
// being checked again.
int FastDetectionEngine::RecordAsciiMail(int slot, std::string_view text) {
  SeenTexts& seen = record_.seen[slot];
  SeenTexts::Spot spot;
  if (seen.Find(text, spot)) return RecordFinding(slot, text, true) ? 1 : -1;
  if (!FastMailCheck(text)) return 0;
  seen.Add(text, spot);
  return RecordFinding(slot, text, false) ? 1 : -1;
}

bool FastDetectionEngine::ReplayMail() {
  const int slot = Slot(CategoryIndex::Mail);
  return ReplayTwoForms(kMailWords, [&](const Word&, bool wide, uint32_t h, std::size_t& next) {
    next = h + 5;
    // The candidate: the address characters of the 40 bytes left of the "@" and
    // of the 30 bytes from it.
    const std::size_t start = h > 40 ? h - 40 : 0;
    const std::size_t n = std::max<std::size_t>(1, h - start);
    if (wide) {
      if (!Utf16MailRightMayPass(raw_, h)) return 0;
      // Usually ASCII: its UTF-8 text is its characters as bytes.
      if (FastUtf16MailAscii(raw_, start, n, h, narrow_)) return RecordAsciiMail(slot, narrow_);
      FastUtf16MailCandidate(raw_, start, n, h, cand_);
    } else {
      // Usually the candidate is ASCII bytes of the block: checked and counted
      // as they stand (their UTF-8 text).
      std::size_t begin = 0, end = 0;
      switch (FastSjisMailLook(raw_, start, n, h, begin, end)) {
        case MailLook::kReject: return 0;
        case MailLook::kSpan: return RecordAsciiMail(slot, raw_.substr(begin, end - begin));
        case MailLook::kUndecided: break;
      }
      if (!SjisMailRightMayPass(raw_, h)) return 0;
      FastSjisMailCandidate(raw_, start, n, h, cand_);
    }
    if (!FastMailCheck(cand_)) return 0;
    return AddFinding(slot, cand_) ? 1 : -1;
  });
}

}  // namespace kensora::detect
