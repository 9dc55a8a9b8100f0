// The multi-literal matcher reports exactly the occurrences plain byte searches find.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "detect/fast_literals.h"

namespace kensora::detect {
namespace {

using Hits = std::set<std::pair<uint32_t, std::size_t>>;

void Collect(void* ctx, uint32_t id, std::size_t end) {
  static_cast<Hits*>(ctx)->insert({id, end});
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
  EXPECT_TRUE(h.empty());
}

}  // namespace
}  // namespace kensora::detect
