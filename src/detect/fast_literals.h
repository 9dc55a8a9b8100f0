// Multi-literal byte matching for the fast detection engine: a compiled set of
// byte strings (Vectorscan literal database) that reports every occurrence of
// every string in one pass, overlapping occurrences included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct hs_database;
struct hs_scratch;

namespace kensora::detect {

// Called for every occurrence: the pattern's id and the offset one past its end.
using LiteralHit = void (*)(void* context, uint32_t id, std::size_t end);

class LiteralSet {
 public:
  // `patterns[i]` is reported with `ids[i]`; empty patterns are ignored. A large set
  // is kept compiled in cacheFolder (see below); empty: no cache.
  LiteralSet(std::vector<std::string> patterns, std::vector<uint32_t> ids,
             std::string_view cacheFolder = {});
  ~LiteralSet();
  LiteralSet(const LiteralSet&) = delete;
  LiteralSet& operator=(const LiteralSet&) = delete;

  // The set for these patterns and ids, compiled once per program run and shared
  // (the system word lists do not change while the program runs). cacheFolder is
  // used only when the set is not already held: every folder's file compiles to
  // the same set. Lists given as temporaries become the new set's own.
  static std::shared_ptr<const LiteralSet> Shared(std::vector<std::string> patterns,
                                                  std::vector<uint32_t> ids,
                                                  std::string_view cacheFolder = {});

  bool Empty() const { return patterns_.empty(); }
  // True when the matcher database was read from the literal cache instead of compiled.
  bool LoadedFromCache() const { return fromCache_; }
  // True when the matcher database could not be built and plain byte searches are used.
  bool Fallback() const {
    return db_ == nullptr && patterns_.size() > plain_.size() + single_.size() + shortIds_.size() +
                                                    quadEntries_.size();
  }

  const std::vector<std::string>& Patterns() const { return patterns_; }
  const std::vector<uint32_t>& Ids() const { return ids_; }
  hs_database* Database() const { return db_; }
  // Leading zero bytes of pattern i, left out of the compiled literal (the matcher
  // refuses literals that begin with one) and checked at each match instead.
  uint32_t LeadingZeros(std::size_t i) const { return leadingZeros_[i]; }
  const uint32_t* LeadingZerosData() const { return leadingZeros_.data(); }
  // Patterns searched one by one: zero bytes followed by at most one other byte.
  const std::vector<std::size_t>& PlainPatterns() const { return plain_; }
  // One-byte patterns, found by one pass over the bytes.
  const std::vector<std::size_t>& SingleBytePatterns() const { return single_; }

  // The matcher library misses occurrences now and then in sets of a few
  // literals and with one-byte literals (found by the differential tests), so
  // one-byte patterns never go to it (a byte pass finds them) and a smaller set
  // is brought up to this many literals with filler literals whose matches are
  // ignored.
  static constexpr std::size_t kMinMatcherPatterns = 16;

  // The matcher library (seen with Vectorscan 5.4.9) loses occurrences within
  // the last 32 bytes of the bytes it is given when a long stretch before them
  // holds no other occurrence (for sets whose literals share a first byte, such
  // as the telephone prefixes); which ones it loses depends on where those bytes
  // end in memory, so the same file was found under one path and missed under
  // another. Occurrences that end in the last kTailBytes bytes are therefore
  // found by a search of our own, and the matcher's reports there are ignored.
  static constexpr std::size_t kTailBytes = 128;
  // Calls `hit` for every occurrence of a matcher pattern that ends after
  // `tailFrom`, pattern by pattern in ascending order of offset.
  void ScanTail(std::string_view hay, std::size_t tailFrom, LiteralHit hit, void* context) const;

  // Short patterns (two or three bytes: address suffixes, telephone and card
  // prefixes in code page 932, the suffixes in UTF-16LE) occur every few
  // bytes of dense text, and each occurrence the matcher reports costs it far
  // more than finding it costs a vector scan of the first two bytes. They are
  // left out of the matcher while their first two bytes are at most this many.
  static constexpr std::size_t kMaxShortPrefixes = 128;
  // Calls `hit` for every occurrence of a short pattern, in ascending order of offset.
  void ScanShort(std::string_view hay, LiteralHit hit, void* context) const;
  // Patterns found by ScanShort (diagnostics and tests).
  std::size_t ShortPatternCount() const { return shortIds_.size(); }

  // Patterns of four bytes or more (the words of the word lists in code page 932
  // and UTF-16LE: most of them two- and three-character surnames) occur every
  // few dozen bytes of dense text; the matcher's database for the lot is
  // several times the cache and each of its hits costs it misses to confirm.
  // When a set has at least this many of them, they are found by a scan of our
  // own instead: the first four bytes at every offset are hashed into a small
  // bitmap, and the few offsets that pass are looked up exactly in a table of
  // the patterns by their first four bytes.
  static constexpr std::size_t kMinQuadPatterns = 64;
  // The size of ScanQuad's bitmap in bits, as a power of two: 64 KB passes ~1 %
  // of the offsets of text without the words (32 KB: ~3.5 %, measured slower).
  static constexpr unsigned kQuadFilterBits = 19;
  // Calls `hit` for every occurrence of a pattern the scan took, in ascending
  // order of offset.
  void ScanQuad(std::string_view hay, LiteralHit hit, void* context) const;
  // Patterns found by ScanQuad (diagnostics and tests).
  std::size_t QuadPatternCount() const { return quadEntries_.size(); }

  // Patterns by their first two bytes (key): those beginning with byte b are
  // pattern[first[b], first[b + 1]), in ascending order of key.
  struct PrefixIndex {
    std::vector<uint32_t> first;
    std::vector<uint64_t> bits;  // a bit per first two bytes that begin a pattern
    std::vector<uint16_t> key;
    std::vector<uint32_t> pattern;
    // By entry: the pattern's length and its bytes 2 to 5 as far as it has
    // them (little endian, with the mask of those it has).
    std::vector<uint32_t> length, next, nextMask;
    std::size_t longest = 0;
    void Build(const std::vector<std::string>& patterns, const std::vector<uint32_t>& which);
    bool Has(uint16_t k) const { return ((bits[k / 64] >> (k % 64)) & 1u) != 0; }
  };
  // Nibble masks of the short patterns' first two bytes in eight groups: a
  // position may begin one of group g's patterns only when bit g is set in
  // all four of lo0[b0 & 15], hi0[b0 >> 4], lo1[b1 & 15] and hi1[b1 >> 4].
  struct PairMasks {
    alignas(16) uint8_t lo0[16], hi0[16], lo1[16], hi1[16];
  };

 private:
  std::vector<std::string> patterns_;
  std::vector<uint32_t> ids_;
  std::vector<uint32_t> leadingZeros_;
  std::vector<std::size_t> plain_;
  std::vector<std::size_t> single_;
  PrefixIndex tail_;   // the matcher's patterns, for the search of the last bytes
  // The short patterns by their first two bytes: a table open-addressed by
  // those two bytes gives each pair's two-byte patterns (a run of ids) and
  // whether it begins three-byte ones, which a second table gives by all three
  // bytes. Each lookup thus yields exactly the patterns that occur there.
  struct ShortSlot {
    uint16_t key = 0;
    uint8_t used = 0;
    uint8_t third = 0;  // 1: three-byte patterns begin with the pair
    uint32_t start = 0;  // the pair's two-byte patterns: shortIds_[start, start + count)
    uint32_t count = 0;
  };
  struct ThirdSlot {
    uint32_t key = 0;  // the three bytes (first byte high) + 1; 0: an empty slot
    uint32_t start = 0;  // their patterns: shortIds_[start, start + count)
    uint32_t count = 0;
  };
  static constexpr std::size_t kShortSlots = 512;
  std::vector<uint32_t> shortIds_;
  std::vector<ShortSlot> shortSlots_;
  std::vector<ThirdSlot> thirdSlots_;  // a power of two of them
  std::vector<uint64_t> shortBits_;  // a bit per first two bytes that begin a short pattern
  PairMasks shortMasks_{};
  [[gnu::always_inline]] inline void ReportShort(std::string_view hay, std::size_t at, uint16_t key, LiteralHit hit, void* context) const;
  // ScanQuad's patterns: a bit per hash of their first four bytes (the top
  // kQuadFilterBits bits of the hash); the distinct first four bytes
  // open-addressed by the hash's top bits, each with its run of entries (the
  // patterns that begin with them, in pattern order).
  struct QuadSlot {
    uint32_t bytes = 0;  // the first four bytes as a native-order word
    uint32_t start = 0;  // the run's first entry + 1; 0: an empty slot
  };
  struct QuadEntry {
    uint32_t id;
    uint32_t length;        // bit 31: the last entry of its run
    uint32_t next, nextMask;  // bytes 4 to 7 as far as the pattern has them
    uint32_t pattern;       // index into patterns_ (read only past byte 8)
  };
  static constexpr uint32_t kQuadLast = 0x80000000u;
  std::vector<uint32_t> quadFilter_;
  std::vector<QuadSlot> quadSlots_;
  std::vector<QuadEntry> quadEntries_;
  unsigned quadSlotBits_ = 0;
  void BuildQuad(const std::vector<uint32_t>& which);
  // The run (its first entry + 1) of the patterns that begin with `word`; 0: none.
  [[gnu::always_inline]] inline uint32_t FindQuad(uint32_t word) const;
  // Reports those of the run starting at `start` that occur at `at`.
  [[gnu::always_inline]] inline void ReportQuadRun(std::string_view hay, std::size_t at, uint32_t start,
                                                   LiteralHit hit, void* context) const;
  hs_database* db_ = nullptr;
  bool fromCache_ = false;
};

// Compiling a large literal set takes a noticeable part of a second and even a
// small one a few milliseconds of every start, so every set of at least
// kMinCachedPatterns literals (any set that has one) is kept compiled in the cache
// folder given to the set (the application context's literal cache folder; created with mode 0700 on
// first write) and read back by later runs. A cache file is used only when it
// matches in every respect (its key covers the literals, their ids and flags, the
// matcher mode, the matcher library version and the CPU features compiled for);
// anything else is compiled afresh and the file replaced. Any failure of the cache
// only means compiling as without it.
inline constexpr std::size_t kMinCachedPatterns = 1;
// Cache files kept at most; the least recently used go first.
inline constexpr std::size_t kMaxLiteralCacheFiles = 64;

// Per-engine scratch space; one scanner serves any number of sets.
class LiteralScanner {
 public:
  LiteralScanner() = default;
  ~LiteralScanner();
  LiteralScanner(const LiteralScanner&) = delete;
  LiteralScanner& operator=(const LiteralScanner&) = delete;

  // Makes the scratch space fit `set` (call once per set before scanning).
  void Prepare(const LiteralSet& set);
  // Reports every occurrence of every pattern of `set` in `hay`. False when the
  // matcher failed part way; the caller then discards what it got and uses ScanPlain.
  bool Scan(const LiteralSet& set, std::string_view hay, LiteralHit hit, void* context);
  // The same occurrences through plain byte searches (pattern by pattern).
  static void ScanPlain(const LiteralSet& set, std::string_view hay, LiteralHit hit,
                        void* context);

 private:
  hs_scratch* scratch_ = nullptr;
};

}  // namespace kensora::detect
