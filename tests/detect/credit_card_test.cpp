#include <gtest/gtest.h>

#include <random>

#include "detect/checks.h"
#include "detect/detect_text.h"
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

// The issuers looked up by number give what the walk over the list gives, on
// random candidates of both kinds (digits only, as the engine reads them in
// place, and with separators and spaces), of every length rule, valid and
// not, against a list with a repeated prefix, a short one and one with a
// letter.
TEST(CreditCards, IssuerIndexAgreesWithTheListWalk) {
  const std::vector<rules::CardIssuer> issuers = {
      {"453912", "First"}, {"453912", "Second"}, {"36123", "Short"}, {"37a456", "Letter"},
      {"371234", "Amex"},  {"361234", "Diners"}, {"512345", "Master"}};
  const CardIssuerIndex index = MakeCardIssuerIndex(issuers);
  std::mt19937 rng(3);
  const std::u16string heads[] = {u"453912", u"371234", u"361234", u"512345", u"36", u"37", u"4"};
  int passed = 0;
  for (int round = 0; round < 40000; ++round) {
    std::u16string n = heads[rng() % 7];
    const std::size_t length = 13 + rng() % 5;
    while (n.size() < length) n.push_back(static_cast<char16_t>(u'0' + rng() % 10));
    n.resize(length);
    if (rng() % 2 == 0) {
      // Made valid for the Luhn check by its last digit.
      for (char16_t d = u'0'; d <= u'9'; ++d) {
        n.back() = d;
        if (LuhnValid(n)) break;
      }
    }
    std::u16string candidate = n;
    if (rng() % 4 == 0) candidate.insert(4 + rng() % 8, rng() % 2 ? u"-" : u" ");
    if (rng() % 8 == 0) candidate.insert(0, u"\u3000");
    for (int mode : {0, 1}) {
      std::u16string walked = u"left", indexed = u"over";
      const bool pass = GetCardCheck(candidate, issuers, mode, walked);
      ASSERT_EQ(GetCardCheck(candidate, index, mode, indexed), pass) << U8(candidate) << " " << mode;
      ASSERT_EQ(indexed, walked) << U8(candidate) << " " << mode;
      passed += pass;
    }
  }
  EXPECT_GT(passed, 1000);
}

}  // namespace
}  // namespace kensora::detect
