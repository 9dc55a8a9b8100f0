// The multi-literal matcher reports exactly the occurrences plain byte searches find.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <set>

#include "detect/fast_literals.h"

namespace kensora::detect {
namespace {

// The occurrences reported, and whether each pattern's came once each in
// ascending order (the engine relies on it; plain searches report so).
struct Hits {
  std::set<std::pair<uint32_t, std::size_t>> all;
  std::map<uint32_t, std::size_t> last;
  bool ordered = true;
  bool operator==(const Hits& o) const { return all == o.all && ordered == o.ordered; }
  friend void PrintTo(const Hits& h, std::ostream* os) {
    *os << h.all.size() << " hits" << (h.ordered ? "" : ", out of order or repeated") << ":";
    for (const auto& [id, end] : h.all) *os << " " << id << "@" << end;
  }
};

void Collect(void* ctx, uint32_t id, std::size_t end) {
  auto* h = static_cast<Hits*>(ctx);
  const auto [it, first] = h->last.try_emplace(id, end);
  if (!first) {
    if (end <= it->second) h->ordered = false;
    it->second = end;
  }
  h->all.insert({id, end});
}

// Random sets of few and of many short literals over a small alphabet (one-byte
// literals, literals that are prefixes of others, zero bytes), scanned at every
// alignment in memory: sets of a few literals and one-byte literals are where the
// matcher library was seen to miss occurrences.
TEST(LiteralSet, EveryOccurrenceOfSmallAndLargeSetsAtAnyAlignment) {
  std::mt19937 rng(11);
  const char alphabet[] = {'@', '\0', 'a', 'b', '\x40', '0', '\x8e', '\x82'};
  LiteralScanner scanner;
  for (int round = 0; round < 400; ++round) {
    const int count = round % 2 ? 1 + static_cast<int>(rng() % 5) : 16 + static_cast<int>(rng() % 200);
    std::vector<std::string> patterns;
    std::vector<uint32_t> ids;
    for (int i = 0; i < count; ++i) {
      std::string p(1 + rng() % (i == 0 ? 1 : 5), '\0');
      for (char& c : p) c = alphabet[rng() % 8];
      patterns.push_back(p);
      ids.push_back(static_cast<uint32_t>(i * 3 + 1));
    }
    LiteralSet set(patterns, ids);
    EXPECT_FALSE(set.Fallback());
    scanner.Prepare(set);
    for (int t = 0; t < 16; ++t) {
      std::string hay(rng() % 600, '\0');
      for (char& c : hay) c = rng() % 3 ? "qwerty\x82\xa0"[rng() % 8] : alphabet[rng() % 8];
      std::string buffer(hay.size() + 128, '\x55');
      const std::size_t offset = rng() % 64;
      std::memcpy(buffer.data() + offset, hay.data(), hay.size());
      const std::string_view placed(buffer.data() + offset, hay.size());
      Hits fast, plain;
      ASSERT_TRUE(scanner.Scan(set, placed, Collect, &fast));
      LiteralScanner::ScanPlain(set, hay, Collect, &plain);
      ASSERT_EQ(fast, plain) << "round " << round << " try " << t;
    }
  }
}

// A lone occurrence after a long stretch without any: the matcher library lost
// such occurrences in the last 32 bytes of a block, depending on where the
// block ended in memory. Every offset of the last bytes, every alignment, a
// set whose literals share their first byte (the telephone prefixes) and one
// that does not, with hostile bytes after the block's end.
TEST(LiteralSet, LoneOccurrenceAtTheEndOfABlockAtAnyAlignment) {
  // Telephone prefixes in code page 932 and UTF-16LE: many literals, one first byte.
  std::vector<std::string> tel;
  for (const char* p : {"01", "022", "03", "042", "045", "06", "0120", "070", "080", "090", "0570"}) {
    tel.push_back(p);
    std::string wide;
    for (const char* c = p; *c != '\0'; ++c) wide += std::string{*c, '\0'};
    tel.push_back(wide);
  }
  std::vector<std::string> mixed = tel;
  mixed.insert(mixed.end(), {"\x8e\x52\x93\x63", std::string("\0\x30\0\x33", 4), "a@b", "pass"});
  // Literals that differ only from their sixth byte on.
  const std::vector<std::string> late = {"abcdeX", "abcdeY", "abcdeXZ", "abcdeYZW", "abcdef12", "ab"};
  const std::vector<std::vector<std::string>> sets = {tel, mixed, {"03", "06", "ab", "cd"}, late};
  LiteralScanner scanner;
  for (const auto& patterns : sets) {
    std::vector<uint32_t> ids;
    for (std::size_t i = 0; i < patterns.size(); ++i) ids.push_back(static_cast<uint32_t>(100 + i));
    LiteralSet set(patterns, ids);
    scanner.Prepare(set);
    for (const std::size_t size : {std::size_t{200}, std::size_t{32768}}) {
      std::string buffer(size + 256, ' ');
      for (std::size_t align = 0; align < 64; ++align) {
        char* block = buffer.data() + align;
        // After the block: digits and pattern bytes that must never count.
        for (std::size_t i = size; i < buffer.size() - align; ++i) block[i] = "0369@\0"[i % 6];
        for (std::size_t k = 0; k < patterns.size(); k += 3) {
          const std::string& p = patterns[k];
          for (std::size_t back = p.size(); back <= 64; ++back) {
            std::memcpy(block + size - back, p.data(), p.size());
            const std::string_view hay(block, size);
            Hits fast, plain;
            ASSERT_TRUE(scanner.Scan(set, hay, Collect, &fast));
            // Only spaces come before the last 80 bytes.
            Hits near;
            LiteralScanner::ScanPlain(set, hay.substr(size - 80), Collect, &near);
            for (const auto& [id, end] : near.all) Collect(&plain, id, end + size - 80);
            ASSERT_EQ(fast, plain) << "pattern " << k << " size " << size << " align " << align
                                   << " from the end " << back;
            std::memset(block + size - back, ' ', p.size());
          }
        }
        std::memset(block + size, ' ', buffer.size() - align - size);
      }
    }
  }
}

// Short patterns (address suffixes, telephone and card prefixes in code page
// 932 and UTF-16LE) are found by a vector scan of their first two bytes, not by
// the matcher: dense text full of them and of near misses, at every alignment,
// in a set that also holds longer literals; and a set with more first-two-byte
// pairs than the scan takes, which the matcher keeps.
TEST(LiteralSet, ShortPatternsInDenseTextAtAnyAlignment) {
  auto wide = [](std::string_view narrow) {
    std::string w;
    for (const char c : narrow) w += std::string{c, '\0'};
    return w;
  };
  std::vector<std::string> dense;
  // Pairs that begin two- and three-byte patterns alike, and one pattern under two ids.
  for (const char* p : {"01", "022", "03", "045", "06", "090", "18", "35", "4", "51", "97", "@", "09", "091", "090"}) {
    dense.push_back(p);
    dense.push_back(wide(p));
  }
  // 都 県 市 区 丁目 in code page 932 and UTF-16LE, and two surnames.
  for (const char* p : {"\x93\x73", "\x8c\xa7", "\x8e\x73", "\x8b\xe6", "\x92\x9a\x96\xda", "\xfd\x90",
                        "\x0c\x77", "\x02\x5e", "\x3a\x53", "\x01\x4e\xee\x76", "\x8e\x52\x93\x63",
                        "\x96\xd8\x91\xba"}) {
    dense.push_back(p);
  }
  std::vector<std::string> many;  // 200 different first-two-byte pairs
  for (int k = 0; k < 200; ++k) many.push_back(std::string{static_cast<char>(0x81 + k % 20), static_cast<char>(0x40 + k / 20)});
  std::mt19937 rng(5);
  LiteralScanner scanner;
  for (const auto* patterns : {&dense, &many}) {
    std::vector<uint32_t> ids;
    for (std::size_t i = 0; i < patterns->size(); ++i) ids.push_back(static_cast<uint32_t>(7 * i + 3));
    LiteralSet set(*patterns, ids);
    EXPECT_EQ(set.ShortPatternCount() > 0, patterns == &dense);
    scanner.Prepare(set);
    for (const std::size_t size : {std::size_t{31}, std::size_t{33}, std::size_t{700}, std::size_t{32768}}) {
      std::string hay;
      while (hay.size() < size) {
        const std::string& p = (*patterns)[rng() % patterns->size()];
        // A whole pattern, its first two bytes alone, or a byte of it.
        hay += rng() % 3 == 0 ? p : rng() % 2 ? p.substr(0, 2) : p.substr(rng() % p.size(), 1);
        if (rng() % 4 == 0) hay += "\x82\xa0\x00\x30"[rng() % 4];
      }
      hay.resize(size);
      for (std::size_t align = 0; align < 32; align += size > 1000 ? 7 : 1) {
        std::string buffer(align, '0');
        buffer += hay;
        buffer += "0300\x93\x73";  // never part of the hay
        const std::string_view placed(buffer.data() + align, hay.size());
        Hits fast, plain;
        ASSERT_TRUE(scanner.Scan(set, placed, Collect, &fast));
        LiteralScanner::ScanPlain(set, hay, Collect, &plain);
        ASSERT_EQ(fast, plain) << "size " << size << " align " << align;
      }
    }
  }
}

// Patterns of four bytes or more in a large set are found by hashing the four
// bytes at every offset: dense text of such words in code page 932 and UTF-16LE
// and of their near misses (the first three bytes, a longer word's first four,
// one byte changed from the fourth on), at every alignment and every end of a
// block, must give exactly what plain byte searches give. The words share
// first four bytes (two-character words and three-character words beginning
// with them), overlap themselves, hold zero bytes (four of them first), run
// past eight bytes, and one is there under two ids. A set with fewer such
// words leaves them to the matcher.
TEST(LiteralSet, WordsOfFourBytesOrMoreInDenseTextAtEveryAlignmentAndEnd) {
  std::mt19937 rng(17);
  auto random = [&](std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = "\x82\x88\x90\x96\x00\x4e\x5c\x30\xa0"[rng() % 9];
    return s;
  };
  std::vector<std::string> words;
  while (words.size() < 300) {
    const std::string two = random(4);
    words.push_back(two);
    if (rng() % 3 == 0) words.push_back(two + random(2));            // a three-character word
    if (rng() % 5 == 0) words.push_back(two + random(2 + rng() % 9));  // up to six characters
  }
  using namespace std::string_literals;
  for (const std::string& w : {"\x00\x4e\x00\x4e"s, "\x82\xa0\x82\xa0\x82\xa0"s, "\x96\xd8\x96\xd8"s,
                               "\0\0\0\0\x4e\x5c"s, "\0\0\0\0\x30\x00\x30\x00\x30"s}) {
    words.push_back(w);
  }
  words.push_back(words[5]);  // the same bytes under a second id
  std::vector<uint32_t> ids;
  for (std::size_t i = 0; i < words.size(); ++i) ids.push_back(static_cast<uint32_t>(5 * i + 2));
  std::vector<std::string> few(words.begin(), words.begin() + LiteralSet::kMinQuadPatterns / 2);
  LiteralScanner scanner;
  for (const auto* patterns : {&words, &few}) {
    const std::vector<uint32_t> setIds(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(patterns->size()));
    LiteralSet set(*patterns, setIds);
    // All but words of zero bytes and one other, which are searched one by one.
    std::size_t quads = 0;
    for (const std::string& p : *patterns) {
      const std::size_t zeros = p.find_first_not_of('\0');
      quads += zeros != std::string::npos && p.size() - zeros >= 2;
    }
    EXPECT_EQ(set.QuadPatternCount(), patterns == &words ? quads : 0u);
    scanner.Prepare(set);
    for (const std::size_t size : {3, 4, 7, 8, 9, 15, 16, 17, 24, 700, 32768}) {
      std::string hay;
      while (hay.size() < size) {
        const std::string& p = (*patterns)[rng() % patterns->size()];
        switch (rng() % 5) {
          case 0: case 1: hay += p; break;
          case 2: hay += p.substr(0, 3); break;
          case 3: {
            std::string miss = p;
            miss[4 + rng() % (miss.size() - 3) - 1] ^= 1;
            hay += miss;
            break;
          }
          default: hay += random(1 + rng() % 3);
        }
      }
      hay.resize(size);
      for (std::size_t align = 0; align < 32; align += size > 1000 ? 5 : 1) {
        std::string buffer(align, '\x82');
        buffer += hay;
        buffer += (*patterns)[0] + (*patterns)[1];  // never part of the hay
        const std::string_view placed(buffer.data() + align, hay.size());
        Hits fast, plain;
        ASSERT_TRUE(scanner.Scan(set, placed, Collect, &fast));
        LiteralScanner::ScanPlain(set, hay, Collect, &plain);
        ASSERT_EQ(fast, plain) << "size " << size << " align " << align;
        if (size > 1000) continue;
        // Every end of the block: the same bytes cut short.
        for (std::size_t end = 0; end < size; ++end) {
          Hits cutFast, cutPlain;
          ASSERT_TRUE(scanner.Scan(set, placed.substr(0, end), Collect, &cutFast));
          LiteralScanner::ScanPlain(set, placed.substr(0, end), Collect, &cutPlain);
          ASSERT_EQ(cutFast, cutPlain) << "size " << size << " align " << align << " end " << end;
        }
      }
    }
  }
}

TEST(LiteralSet, SharedSetsAreCompiledOnce) {
  const std::vector<std::string> patterns = {"山田", "田中"};
  const std::vector<uint32_t> ids = {0, 1};
  EXPECT_EQ(LiteralSet::Shared(patterns, ids), LiteralSet::Shared(patterns, ids));
  EXPECT_NE(LiteralSet::Shared(patterns, ids), LiteralSet::Shared(patterns, {0, 2}));
  LiteralSet empty({}, {});
  LiteralScanner scanner;
  scanner.Prepare(empty);
  Hits h;
  EXPECT_TRUE(scanner.Scan(empty, "abc", Collect, &h));
  EXPECT_TRUE(h.all.empty());
}

}  // namespace
}  // namespace kensora::detect
