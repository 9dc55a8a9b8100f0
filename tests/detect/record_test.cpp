/*
 * Checks how the engine keeps its per-file record and drives the grid. It covers maxima in both
 * MAXFINDMODE settings, a maximum of zero, minimum counts, repeated texts with COUNTFLG, the cap
 * on the listed strings, a stop request, windows cut at block ends and independent engines. The
 * helper tests cover the seen-text set, GetDeleteText, Like and Trim.
 */
#include <gtest/gtest.h>

#include "detect/detect_text.h"
#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

// Five telephone numbers, then a mail address, so Mail is searched only after TEL.
constexpr const char* kFiveNumbers =
    "03-1111-2345 03-2222-3456 03-3333-4567 03-4444-5678 03-5555-6789 taro@example.com";

// With the default MAXFINDMODE, a category reaching its maximum stops the whole file: later
// categories are skipped and the first block already returns false.
TEST(Driver, MaximumStopsTheFileWithMaxFindMode1) {
  SystemSettings s;
  s.MaxCount[Slot(CategoryIndex::Tel)] = 3;
  const ScanResult r = ScanFile(s, SmallTables(), Select({CategoryIndex::Tel, CategoryIndex::Mail}),
                                Sjis(kFiveNumbers));
  EXPECT_EQ(Count(r, CategoryIndex::Tel), 3);
  EXPECT_EQ(Count(r, CategoryIndex::Mail), 0);  // after TEL in the search order: not searched
  EXPECT_TRUE(r.record.finished[Slot(CategoryIndex::Tel)]);
  EXPECT_TRUE(r.record.fileStop);
  ASSERT_EQ(r.blockResults, std::vector<bool>{false});
  ASSERT_EQ(r.sink.calls.size(), 3u);
  // The first grid call opens the row; the third, whose count reaches 3, is marked as having
  // reached the maximum.
  EXPECT_TRUE(r.sink.calls[0].newRow);
  EXPECT_FALSE(r.sink.calls[1].newRow);
  EXPECT_EQ(r.sink.calls[2].column, 7);
  EXPECT_TRUE(r.sink.calls[2].reachedMax);
  EXPECT_FALSE(r.sink.calls[1].reachedMax);
}

TEST(Driver, MaxFindMode0ReadsOnUntilAllAreFinished) {
  SystemSettings s;
  s.MAXFINDMODE = 0;
  s.MaxCount[Slot(CategoryIndex::Tel)] = 3;
  const std::string text = Sjis(kFiveNumbers);
  const ScanResult r = ScanFile(s, SmallTables(),
                                Select({CategoryIndex::Tel, CategoryIndex::Mail}), text + text, 90);
  EXPECT_EQ(Count(r, CategoryIndex::Tel), 3);
  EXPECT_GE(Count(r, CategoryIndex::Mail), 1);
  EXPECT_FALSE(r.record.fileStop);
  // TEL reaching its maximum does not stop reading in this mode, so every block asks for more.
  EXPECT_TRUE(std::all_of(r.blockResults.begin(), r.blockResults.end(), [](bool b) { return b; }));

  // Both categories reach their maxima: reading stops.
  s.MaxCount[Slot(CategoryIndex::Mail)] = 1;
  const ScanResult r2 = ScanFile(s, SmallTables(),
                                 Select({CategoryIndex::Tel, CategoryIndex::Mail}), text + text, 90);
  EXPECT_TRUE(r2.record.fileStop);
  EXPECT_FALSE(r2.blockResults.back());
  // (2n+89)/90 is the number of 90-byte blocks in the whole file, so fewer entries prove reading
  // stopped early.
  EXPECT_LT(r2.blockResults.size(), (2 * text.size() + 89) / 90);
}

TEST(Driver, MaximumZeroIsNeverSearchedNorFinished) {
  SystemSettings s;
  // A maximum of 0 means TEL is not searched and never counts as finished; with 20-byte blocks the
  // file is read to its end.
  s.MaxCount[Slot(CategoryIndex::Tel)] = 0;
  const ScanResult r = ScanFile(s, SmallTables(), Select({CategoryIndex::Tel}), Sjis(kFiveNumbers), 20);
  EXPECT_EQ(Count(r, CategoryIndex::Tel), 0);
  EXPECT_FALSE(r.record.finished[Slot(CategoryIndex::Tel)]);
  EXPECT_TRUE(r.blockResults.back());  // read to the end
}

TEST(Record, MinimumAndRepetition) {
  SystemSettings s;
  // The first grid call waits until the count reaches the minimum of 2.
  s.MinCount[Slot(CategoryIndex::Shimei)] = 2;
  const auto tables = SmallTables();
  const auto sel = Select({CategoryIndex::Shimei});
  const ScanResult one = ScanFile(s, tables, sel, Sjis("山田 太郎"));
  EXPECT_EQ(Count(one, CategoryIndex::Shimei), 1);
  EXPECT_TRUE(one.sink.calls.empty());

  const ScanResult two = ScanFile(s, tables, sel, Sjis("山田 太郎、田中 一"));
  ASSERT_EQ(two.sink.calls.size(), 1u);
  EXPECT_EQ(two.sink.calls[0].count, 2);
  EXPECT_TRUE(two.sink.calls[0].newRow);
  EXPECT_EQ(two.sink.calls[0].strings, "山田　太郎, 田中　一");

  // The same name twice counts 2 but is listed once.
  const ScanResult same = ScanFile(s, tables, sel, Sjis("山田 太郎、山田 太郎"));
  ASSERT_EQ(same.sink.calls.size(), 1u);
  EXPECT_EQ(same.sink.calls[0].count, 2);
  EXPECT_EQ(same.sink.calls[0].strings, "山田　太郎");
}

TEST(Record, CountFlagCountsEachTextOnce) {
  auto tables = SmallTables();
  tables.municipalities = Pairs({"千代田区"});
  const std::string text = Sjis("千代田区。千代田区。千代田区。");
  SystemSettings s;
  // With COUNTFLG 1 each distinct text counts once, giving 1; with 0 every occurrence counts,
  // giving 3, though the list still holds one entry.
  s.COUNTFLG = 1;
  EXPECT_EQ(Count(ScanFile(s, tables, Select({CategoryIndex::Jhusho}), text), CategoryIndex::Jhusho), 1);
  s.COUNTFLG = 0;
  const ScanResult r = ScanFile(s, tables, Select({CategoryIndex::Jhusho}), text);
  EXPECT_EQ(Count(r, CategoryIndex::Jhusho), 3);
  EXPECT_EQ(Strings(r, CategoryIndex::Jhusho), "千代田区");
}

TEST(Record, DetectedStringsCap) {
  SystemSettings s;
  s.MaxCount[Slot(CategoryIndex::Free)] = 100000;
  // 600 distinct 10-byte words: the list stops growing once above 4096 bytes.
  std::string freeText, body;
  // 100 distinct 9-byte words ("kw" plus 7 digits), each occurring twice in the body.
  for (int i = 0; i < 100; ++i) {
    const std::string w = "kw" + std::to_string(1000000 + i);
    freeText += w + ",";
    body += w + " ";
  }
  const ScanResult r = ScanFile(s, SmallTables(), Select({CategoryIndex::Free}), Sjis(body + body),
                                32768, freeText);
  EXPECT_EQ(Count(r, CategoryIndex::Free), 200);
  const std::string& list = Strings(r, CategoryIndex::Free);
  // 100 words of 9 bytes and 99 separators ", " of 2 bytes give 1098 bytes.
  EXPECT_EQ(list.size(), 100u * 9 + 99u * 2);  // all fit below the cap

  std::string bigFree, bigBody;
  for (int i = 0; i < 101; ++i) {
    // 101 distinct words, each 60 letters plus 3 digits, so 63 bytes long.
    const std::string w = std::string(60, static_cast<char>('a' + i % 26)) + std::to_string(100 + i);
    bigFree += w + ",";
    bigBody += w + " ";
  }
  const ScanResult big = ScanFile(s, SmallTables(), Select({CategoryIndex::Free}), Sjis(bigBody),
                                  32768, bigFree);
  EXPECT_EQ(Count(big, CategoryIndex::Free), 101);
  const std::size_t len = Strings(big, CategoryIndex::Free).size();
  EXPECT_GT(len, 4096u);
  // After 63 words the list is 63*63 + 62*2 = 4093 bytes, still not above the cap; the 64th adds
  // 65 bytes to reach 4158, and growth stops there.
  EXPECT_LE(len, 4096u + 2 + 63);  // the last append may carry it past the cap, once
}

TEST(Record, StopRequestFinishesEveryCategory) {
  // The flag is set before the first block, so nothing is counted and every selected category is
  // marked finished.
  std::atomic<bool> stop{true};
  SystemSettings s;
  s.MAXFINDMODE = 0;
  const ScanResult r = ScanFile(s, SmallTables(), Select({CategoryIndex::Tel, CategoryIndex::Mail}),
                                Sjis(kFiveNumbers), 32768, {}, {}, &stop);
  EXPECT_EQ(Count(r, CategoryIndex::Tel), 0);
  EXPECT_TRUE(r.record.finished[Slot(CategoryIndex::Tel)]);
  EXPECT_TRUE(r.record.finished[Slot(CategoryIndex::Mail)]);
  EXPECT_TRUE(r.record.fileStop);
}

TEST(Record, WindowsAreCutAtBlockEnds) {
  // The number straddles the end of the first block: only the part inside each block
  // is seen, so neither half is a telephone number.
  const std::string text = Sjis("xxxxxxxxxx03-1234-5678");
  const ScanResult r = ScanFile(SystemSettings{}, SmallTables(), Select({CategoryIndex::Tel}), text, 16);
  EXPECT_EQ(Count(r, CategoryIndex::Tel), 0);
  EXPECT_EQ(r.blockResults.size(), 2u);
}

TEST(Record, TwoEnginesSideBySide) {
  const auto tables = SmallTables();
  RecordingSink a, b;
  // The two engines share the tables but nothing else, so a hit in one leaves the other's count at
  // zero.
  DetectionEngine e1(SystemSettings{}, tables, Select({CategoryIndex::Tel}), {}, {}, &a);
  DetectionEngine e2(SystemSettings{}, tables, Select({CategoryIndex::Tel}), {}, {}, &b);
  e1.StartFile("/a", 10);
  e2.StartFile("/b", 10);
  e1.SetBlockFind(Sjis("03-1234-5678"));
  EXPECT_EQ(e1.Record().count[Slot(CategoryIndex::Tel)], 1);
  EXPECT_EQ(e2.Record().count[Slot(CategoryIndex::Tel)], 0);
  // A new file resets counts, strings and the row path.
  e1.StartFile("/c", 10);
  EXPECT_EQ(e1.Record().count[Slot(CategoryIndex::Tel)], 0);
  e1.SetBlockFind(Sjis("03-1234-5678"));
  ASSERT_EQ(a.calls.size(), 2u);
  // After StartFile the next grid call opens a new row again.
  EXPECT_TRUE(a.calls[1].newRow);
}

TEST(Helpers, UniqueAddDeleteTextAndLike) {
  SeenTexts set;
  // SetUniqueAdd returns true only when the text was already present; the empty text reports false
  // both times.
  EXPECT_FALSE(SetUniqueAdd(set, "a"));
  EXPECT_TRUE(SetUniqueAdd(set, "a"));
  EXPECT_FALSE(SetUniqueAdd(set, ""));
  EXPECT_FALSE(SetUniqueAdd(set, ""));
  // Through the table's growth, in two orders: the same texts, equal sets.
  SeenTexts up, down;
  // 3000 inserts make the set grow; equality must not depend on insertion order.
  for (int i = 0; i < 3000; ++i) EXPECT_FALSE(up.Insert("山田" + std::to_string(i)));
  for (int i = 2999; i >= 0; --i) EXPECT_FALSE(down.Insert("山田" + std::to_string(i)));
  EXPECT_TRUE(up.Insert("山田1234"));
  EXPECT_EQ(up.size(), 3000u);
  EXPECT_TRUE(up == down);
  down.Insert("佐藤");
  EXPECT_FALSE(up == down);
  up.clear();
  EXPECT_TRUE(up.empty());
  EXPECT_FALSE(up.Contains("山田1"));
  EXPECT_FALSE(up.Insert("山田1"));
  // Every "ab" in "aabab" is removed, leaving "a".
  EXPECT_EQ(GetDeleteText(std::string("aabab"), std::string("ab")), "a");
  // # matches one digit, [1-3] a character class, [!1] a negated class, * any run and ? one
  // character.
  EXPECT_TRUE(Like(u"03-1234", u"0#-[1-3]*"));
  EXPECT_FALSE(Like(u"03-1234", u"0#-[!1]*"));
  EXPECT_TRUE(Like(u"abc", u"a?c"));
  // Both ASCII and full-width (U+3000) spaces are trimmed from each end.
  EXPECT_EQ(Trim(u"\u3000 ab \u3000"), u"ab");
}

}  // namespace
}  // namespace kensora::detect
