#include <gtest/gtest.h>

#include "detect/checks.h"
#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

struct CardCase {
  const char* text;
  int mode;
  int count;
  const char* strings;
};

TEST(CreditCards, CandidatesInBothReadings) {
  const CardCase cases[] = {
      {"番号 4539-1234-5678-9017 です", 0, 1, "453912345678****：【テストカード】"},
      {"番号 4539 1234 5678 9017", 0, 1, "453912345678****：【テストカード】"},
      {"4539123456789018", 0, 0, ""},                      // wrong check digit
      {"36123456789013", 0, 1, "3612345678****：【カード名不明】"},
      {"36123456789013", 1, 0, ""},                        // unknown issuer with CREDITMODE 1
      {"375821947362014", 0, 1, "37582194736****：【カード名不明】"},
      {"3712345678901237", 0, 0, ""},                      // 16 digits beginning 37
      {"361234567890127", 0, 0, ""},                       // 15 digits beginning 36
      {"４５３９１２３４５６７８９０１７", 0, 0, ""},      // full-width digits
  };
  const auto tables = SmallTables();
  for (const CardCase& c : cases) {
    for (bool utf16 : {false, true}) {
      SystemSettings s;
      s.CREDITMODE = static_cast<int16_t>(c.mode);
      const ScanResult r = ScanFile(s, tables, Select({CategoryIndex::Credit}),
                                    utf16 ? Utf16(c.text) : Sjis(c.text));
      EXPECT_EQ(Count(r, CategoryIndex::Credit), c.count) << c.text << " utf16=" << utf16;
      EXPECT_EQ(Strings(r, CategoryIndex::Credit), c.strings) << c.text << " utf16=" << utf16;
      EXPECT_EQ(Strings(r, CategoryIndex::Credit).find("9017"), std::string::npos);
    }
  }
}

TEST(CreditCards, Utf16WindowHoldsAGroupedSixteenDigitNumber) {
  // 19 characters with the hyphens: found in UTF-16 text as in Shift_JIS text.
  const ScanResult r = ScanFile(SystemSettings{}, SmallTables(), Select({CategoryIndex::Credit}),
                                Utf16("4539-1234-5678-9017 4539 1234 5678 9017"));
  EXPECT_EQ(Count(r, CategoryIndex::Credit), 2);
}

TEST(CreditCards, Checks) {
  const auto issuers = SmallTables().cardIssuers;
  std::u16string name;
  EXPECT_FALSE(GetCardCheck(u"4111111111111111", issuers, 0, name));  // digit 1 six times+
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(LuhnValid(u"4539123456789017"));
  EXPECT_FALSE(LuhnValid(u"4539123456789018"));
  EXPECT_EQ(GetCardWindow(u"4539 1234-5678_9017 1234"), u"4539123456789017");
  EXPECT_EQ(GetCardWindow(u"4539-12x34"), u"453912");
  // Fewer than seven different digits.
  EXPECT_FALSE(GetCardCheck(u"4539453945394539", issuers, 0, name));
}

}  // namespace
}  // namespace kensora::detect
