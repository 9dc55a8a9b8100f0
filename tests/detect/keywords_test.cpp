#include <gtest/gtest.h>

#include "detect/checks.h"
#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

TEST(Keywords, FreeKeywordList) {
  using V = std::vector<std::string>;
  EXPECT_EQ(GetFreeKeywordWords("山田 太郎,東京"), (V{"山田 太郎", "山田　太郎", "山田太郎", "東京"}));
  EXPECT_EQ(GetFreeKeywordWords("a,,b"), (V{"a", "b"}));
  EXPECT_EQ(GetFreeKeywordWords("  "), V{});
  EXPECT_EQ(GetFreeKeywordWords("山田　太郎"), (V{"山田　太郎", "山田 太郎", "山田太郎"}));
  EXPECT_EQ(GetFreeKeywordWords("a  b"),
            (V{"a  b", "a b", "a　　b", "a　b", "ab"}));
  std::string many;
  for (int i = 0; i < 150; ++i) many += "w" + std::to_string(i) + ",";
  const V list = GetFreeKeywordWords(many);
  ASSERT_EQ(list.size(), 101u);
  EXPECT_EQ(list.back(), "w100");
  std::string spaced;
  for (int i = 0; i < 101; ++i) spaced += "a b" + std::to_string(i) + ",";
  EXPECT_EQ(GetFreeKeywordWords(spaced).size(), 300u);
}

TEST(Keywords, FiltersAndForms) {
  SystemSettings s;
  s.MaxCount.fill(100);
  const auto tables = SmallTables();
  // One-character free keywords are searched; one-character list words (口) are not.
  const ScanResult r = ScanFile(s, tables,
                                Select({CategoryIndex::Free, CategoryIndex::Kouza,
                                        CategoryIndex::Kimitsu}),
                                Sjis("口座番号と口とｺｳｻﾞ、社外秘、ｼｬｶﾞｲﾋ"), 32768, "口");
  EXPECT_EQ(Count(r, CategoryIndex::Free), 2);
  EXPECT_EQ(Strings(r, CategoryIndex::Kouza), "口座番号, ｺｳｻﾞ");
  EXPECT_EQ(Count(r, CategoryIndex::Kouza), 2);
  EXPECT_EQ(Strings(r, CategoryIndex::Kimitsu), "社外秘");
}

TEST(Keywords, ShiftJisLatchRestrictsLaterWords) {
  SystemSettings s;
  s.MaxCount.fill(100);
  const auto tables = SmallTables();
  // "password" occurs in both readings and is counted twice; after its Shift_JIS
  // occurrence, PASSWORD (a later word) is searched in the Shift_JIS reading only.
  const std::string bytes = Utf16("password PASSWORD") + Sjis(" password ");
  const ScanResult r = ScanFile(s, tables, Select({CategoryIndex::Pw}), bytes);
  EXPECT_EQ(Count(r, CategoryIndex::Pw), 2);
  EXPECT_EQ(Strings(r, CategoryIndex::Pw), "password");
  // Without the Shift_JIS occurrence both UTF-16 words count.
  const ScanResult r2 = ScanFile(s, tables, Select({CategoryIndex::Pw}), Utf16("password PASSWORD"));
  EXPECT_EQ(Strings(r2, CategoryIndex::Pw), "password, PASSWORD");
}

TEST(Keywords, UserDictionarySlotsCountSeparately) {
  SystemSettings s;
  rules::UserDictionary a{"A", Pairs({"社外秘", "x"}), 1, 10};
  rules::UserDictionary b{"B", Pairs({"社外秘"}), 2, 10};
  const ScanResult r = ScanFile(s, SmallTables(), Select({}, 2), Sjis("社外秘 x 社外秘"), 32768,
                                {}, {a, b});
  EXPECT_EQ(r.record.count[UdicSlot(1)], 2);
  EXPECT_EQ(r.record.count[UdicSlot(2)], 2);
  ASSERT_EQ(r.sink.calls.size(), 3u);
  EXPECT_EQ(r.sink.calls[0].column, 15);
  EXPECT_EQ(r.sink.calls[1].column, 15);
  EXPECT_EQ(r.sink.calls[2].column, 16);  // slot 2 reaches its minimum 2 only at its 2nd count
  EXPECT_FALSE(r.sink.calls[2].newRow);
  // A slot without words finds nothing.
  rules::UserDictionary empty{"E", {}, 1, 10};
  const ScanResult r2 = ScanFile(s, SmallTables(), Select({}, 1), Sjis("社外秘"), 32768, {}, {empty});
  EXPECT_EQ(r2.record.count[UdicSlot(1)], 0);
}

}  // namespace
}  // namespace kensora::detect
