// Hostile blocks: random bytes mixed with fragments of every kind of finding, all
// readings on, odd block sizes. Nothing may crash and the record stays consistent.
#include <gtest/gtest.h>

#include <random>

#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

// 150 rounds of random files scanned with every category, every decoded reading and one user
// dictionary enabled.
TEST(Robustness, RandomBlocksKeepTheRecordConsistent) {
  const auto tables = SmallTables();
  // Fragments of real findings in several encodings mixed with a bare JIS escape, a lone Shift_JIS
  // lead byte, a UTF-16 byte-order mark, NUL bytes and partial prefixes.
  const std::vector<std::string> pieces = {
      Sjis("山田 太郎"), Utf16("田中　一"), "taro@example.com", Utf16("a@b.co.jp"),
      Sjis("横浜市中区1-2"), Encode("千代田区", "EUC-JP"), Encode("山田太郎", "ISO-2022-JP"),
      "4539-1234-5678-9017", Utf16("03-1234-5678"), "\x1b$B", "\x82", "\xff\xfe", "@", "@@.",
      std::string("\0\0", 2), "03-", "36", "37"};
  // The fixed seed makes every failing round repeatable.
  std::mt19937 rng(20240115);
  for (int round = 0; round < 150; ++round) {
    std::string file;
    // Up to 59 parts; one in three is a fragment, the rest are runs of 0 to 11 random bytes.
    const int parts = static_cast<int>(rng() % 60);
    for (int i = 0; i < parts; ++i) {
      if (rng() % 3 == 0) {
        file += pieces[rng() % pieces.size()];
      } else {
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) file.push_back(static_cast<char>(rng()));
      }
    }
    SystemSettings s;
    s.CODE_UTF8 = s.CODE_EUC = s.CODE_JIS = 1;
    s.MAXFINDMODE = static_cast<int16_t>(rng() % 2);
    s.COUNTFLG = static_cast<int16_t>(rng() % 2);
    // Each maximum is 0 to 5, so zero maxima and early stops occur.
    for (auto& m : s.MaxCount) m = static_cast<int32_t>(rng() % 6);
    // The fourth field, read back as maxCount below, is 0 to 3.
    rules::UserDictionary dic{"D", Pairs({"太郎", "@b"}), 1, static_cast<int32_t>(rng() % 4)};
    DetectionSelection sel;
    sel.selected.fill(true);
    sel.udicCount = 1;
    // Block sizes of 1 to 97 bytes cut fragments at arbitrary points.
    const std::size_t block = 1 + rng() % 97;
    const ScanResult r = ScanFile(s, tables, sel, file, block, "太郎, @", {dic});
    for (int slot = 0; slot < kSlotCount; ++slot) {
      // Fixed categories are bounded by their own MaxCount and user slot 1 by its dictionary
      // maximum; other user slots are unused and must stay at 0.
      const int32_t max = slot < kFixedCategoryCount ? s.MaxCount[slot] : (slot == UdicSlot(1) ? dic.maxCount : 0);
      EXPECT_LE(r.record.count[slot], std::max(max, 0)) << round << " slot " << slot;
      // A slot has a count exactly when it has a listed string.
      EXPECT_EQ(r.record.count[slot] == 0, r.record.detectedStrings[slot].empty());
    }
    for (const GridCall& c : r.sink.calls) {
      // Every grid column falls between 5 and 19.
      EXPECT_GE(c.column, 5);
      EXPECT_LE(c.column, 19);
    }
  }
}

}  // namespace
}  // namespace kensora::detect
