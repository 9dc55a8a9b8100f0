// The system dictionary's tables kept as one block of bytes (see the header).
#include "rules/dictionary_snapshot.h"

#include <cstring>

#include "text/checksum64.h"
#include "text/le_bytes.h"

namespace kensora::rules {

namespace detail {
// The snapshot generated at build time (size 0 when none was made).
extern const char kSystemDicSnapshot[];
extern const std::size_t kSystemDicSnapshotSize;
}  // namespace detail

namespace {

// Compared with memcmp over exactly 8 bytes; there is no terminating zero.
constexpr char kMagic[8] = {'K', 'S', 'D', 'I', 'C', 'S', 'N', 'P'};
// 8 magic bytes, two u32 and four u64: 8 + 4 + 4 + 4×8 = 48.
constexpr std::size_t kHeaderSize = 48;

using text::GetU32;
using text::GetU64;
using text::PutU32;
using text::PutU64;

// Every list of the tables, in the order they are written.
template <class Tables, class Words, class Set, class Issuers>
void ForEachList(Tables& t, Words&& words, Set&& set, Issuers&& issuers) {
  // The writer and the reader both walk the lists through this one function, so this order is the
  // body's format. Moving, adding or removing a list changes the format that
  // kDictionarySnapshotVersion names.
  words(t.surnames);
  set(t.givenNames);
  set(t.givenNameExclusions);
  set(t.fullNameExclusions);
  words(t.municipalities);
  words(t.addressSuffixes);
  words(t.telPrefixes);
  words(t.cardPrefixes);
  issuers(t.cardIssuers);
  words(t.kouza);
  words(t.kimitsu);
  words(t.pw);
  words(t.pi);
  words(t.mail);
}

// Reads the body; every length is checked against what is left.
class Reader {
 public:
  explicit Reader(std::string_view body) : p_(body.data()), end_(body.data() + body.size()) {}

  bool Count(uint32_t& n) {
    if (end_ - p_ < 4) return false;
    n = GetU32(p_);
    p_ += 4;
    return true;
  }
  // `k` lengths, then that many byte strings.
  template <std::size_t k>
  bool Strings(std::string_view (&out)[k]) {
    // All k lengths are read first, and then the bytes they add up to are checked. For k = 3 with
    // lengths 2, 4 and 2, it needs 12 bytes of lengths, then 8 bytes.
    if (static_cast<std::size_t>(end_ - p_) < 4 * k) return false;
    uint32_t len[k];
    std::size_t total = 0;
    for (std::size_t i = 0; i < k; ++i) total += len[i] = GetU32(p_ + 4 * i);
    p_ += 4 * k;
    // The lengths are already consumed when this fails. The callers stop at the first failure, so
    // the position left behind is never used.
    if (static_cast<std::size_t>(end_ - p_) < total) return false;
    for (std::size_t i = 0; i < k; ++i) {
      out[i] = std::string_view(p_, len[i]);
      p_ += len[i];
    }
    return true;
  }
  // A count no larger than the bytes left could hold (each entry takes at least `least`).
  bool Plausible(uint32_t n, std::size_t least) const {
    // Rejects a damaged count before reserve() can ask for huge memory. `least` is 4 bytes per
    // length, because each string may be empty. With 100 bytes left and least 12, at most 8 words
    // are accepted.
    return n <= static_cast<std::size_t>(end_ - p_) / least;
  }
  bool AtEnd() const { return p_ == end_; }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace

std::string MakeDictionarySnapshot(const DictionaryTables& tables, std::string_view storedDictionary) {
  // The body is built first because the header carries its size and checksum.
  std::string body;
  auto words = [&](const std::vector<WordPair>& list) {
    PutU32(body, static_cast<uint32_t>(list.size()));
    for (const WordPair& w : list) {
      PutU32(body, static_cast<uint32_t>(w.text.size()));
      PutU32(body, static_cast<uint32_t>(w.utf16le.size()));
      PutU32(body, static_cast<uint32_t>(w.sjis.size()));
      body += w.text;
      body += w.utf16le;
      body += w.sjis;
    }
  };
  auto set = [&](const std::unordered_set<std::string>& s) {
    PutU32(body, static_cast<uint32_t>(s.size()));
    // The reader puts the entries back into a set, so the order they are written in does not
    // change the result.
    for (const std::string& e : s) {
      PutU32(body, static_cast<uint32_t>(e.size()));
      body += e;
    }
  };
  auto issuers = [&](const std::vector<CardIssuer>& list) {
    PutU32(body, static_cast<uint32_t>(list.size()));
    for (const CardIssuer& c : list) {
      PutU32(body, static_cast<uint32_t>(c.prefix.size()));
      PutU32(body, static_cast<uint32_t>(c.name.size()));
      body += c.prefix;
      body += c.name;
    }
  };
  ForEachList(tables, words, set, issuers);
  std::string out(kMagic, sizeof kMagic);
  PutU32(out, kDictionarySnapshotVersion);
  // The four zero bytes after the version; the reader rejects any other value.
  PutU32(out, 0);
  PutU64(out, storedDictionary.size());
  PutU64(out, text::Checksum64(storedDictionary));
  PutU64(out, body.size());
  PutU64(out, text::Checksum64(body));
  return out + body;
}

bool ReadDictionarySnapshot(std::string_view snapshot, std::string_view storedDictionary,
                            DictionaryTables& tables) {
  // Cleared first so that every false return leaves `tables` empty, including the header checks.
  tables = DictionaryTables{};
  if (snapshot.size() < kHeaderSize) return false;
  const char* h = snapshot.data();
  const std::string_view body = snapshot.substr(kHeaderSize);
  // The sizes are compared before the checksums, so most mismatches are found without hashing. A
  // snapshot made from another stored dictionary of equal size is rejected by the checksum at
  // offset 24.
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0 || GetU32(h + 8) != kDictionarySnapshotVersion ||
      GetU32(h + 12) != 0 || GetU64(h + 16) != storedDictionary.size() ||
      GetU64(h + 32) != body.size() || GetU64(h + 40) != text::Checksum64(body) ||
      GetU64(h + 24) != text::Checksum64(storedDictionary)) {
    return false;
  }
  Reader r(body);
  bool ok = true;
  auto words = [&](std::vector<WordPair>& list) {
    uint32_t n = 0;
    // Once `ok` is false, each later list returns at once and stays empty. 12 is three 4-byte
    // lengths per word.
    if (!ok || !(ok = r.Count(n) && r.Plausible(n, 12))) return;
    list.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      std::string_view f[3];
      if (!(ok = r.Strings(f))) return;
      list.push_back(WordPair{std::string(f[0]), std::string(f[1]), std::string(f[2])});
    }
  };
  auto set = [&](std::unordered_set<std::string>& s) {
    uint32_t n = 0;
    // One 4-byte length per entry.
    if (!ok || !(ok = r.Count(n) && r.Plausible(n, 4))) return;
    s.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      std::string_view f[1];
      if (!(ok = r.Strings(f))) return;
      // A repeated entry collapses into one without error.
      s.emplace(f[0]);
    }
  };
  auto issuers = [&](std::vector<CardIssuer>& list) {
    uint32_t n = 0;
    // Two 4-byte lengths per issuer.
    if (!ok || !(ok = r.Count(n) && r.Plausible(n, 8))) return;
    list.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      std::string_view f[2];
      if (!(ok = r.Strings(f))) return;
      list.push_back(CardIssuer{std::string(f[0]), std::string(f[1])});
    }
  };
  ForEachList(tables, words, set, issuers);
  // The body must be used up exactly, so trailing bytes reject the snapshot. The lists filled
  // before a failure are cleared again here.
  if (!ok || !r.AtEnd()) {
    tables = DictionaryTables{};
    return false;
  }
  return true;
}

std::string_view GetSystemDicSnapshot() {
  // Size 0 gives an empty view, which ReadDictionarySnapshot rejects because it is under 48 bytes.
  return std::string_view(detail::kSystemDicSnapshot, detail::kSystemDicSnapshotSize);
}

}  // namespace kensora::rules
