/*
 * Checks e-mail detection in the Shift_JIS and UTF-16 readings: which address shapes are accepted,
 * the nine-character minimum, refused endings and positions, the width of the window left of the
 * at sign, and that an address accepted in Shift_JIS keeps the UTF-16 reading of that block from
 * being searched. GetMailPart and GetMailCheck are also called directly on UTF-16 strings.
 */
#include <gtest/gtest.h>

#include "detect/checks.h"
#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

// One case: the input text, the expected count and the expected list joined by ", ".
struct MailCase {
  const char* text;
  int count;
  const char* strings;
};

TEST(Mail, AddressesInBothReadings) {
  // A dot right after the at sign, a second at sign, a .dll ending, full-width letters, .htm after
  // a digit domain and a leading underscore are all refused; text before the address that is not
  // ASCII is cut off.
  const MailCase cases[] = {
      {"連絡先：taro.yamada-1+x_y@example.co.jp まで", 1, "taro.yamada-1+x_y@example.co.jp"},
      {"a@b.co.jp", 1, "a@b.co.jp"},      // nine characters
      {"a@b.co.j", 0, ""},                // eight characters
      {"taro@.example.com", 0, ""},
      {"taro@example@example.com", 0, ""},
      {"taro@example.dll", 0, ""},
      {"ｔａｒｏ＠ｅｘａｍｐｌｅ．ｃｏｍ", 0, ""},
      {"山田taro@example.com", 1, "taro@example.com"},
      {"icon@2x.htm", 0, ""},
      {"_taro@example.com", 0, ""},
      {"a@b.co.jp と c@d.co.jp", 2, "a@b.co.jp, c@d.co.jp"},
  };
  const auto tables = SmallTables();
  for (const MailCase& c : cases) {
    // Every case runs once per encoding and must give the same result in both.
    for (bool utf16 : {false, true}) {
      const ScanResult r = ScanFile(SystemSettings{}, tables, Select({CategoryIndex::Mail}),
                                    utf16 ? Utf16(c.text) : Sjis(c.text));
      EXPECT_EQ(Count(r, CategoryIndex::Mail), c.count) << c.text << " utf16=" << utf16;
      EXPECT_EQ(Strings(r, CategoryIndex::Mail), c.strings) << c.text << " utf16=" << utf16;
    }
  }
}

TEST(Mail, LeftWindowLimits) {
  const auto tables = SmallTables();
  // 45-character local part: only the 40 bytes before the at sign are taken.
  const std::string local = "abcde" + std::string(40, 'x');
  const ScanResult r = ScanFile(SystemSettings{}, tables, Select({CategoryIndex::Mail}),
                                Sjis(local + "@example.com"));
  EXPECT_EQ(Strings(r, CategoryIndex::Mail), std::string(40, 'x') + "@example.com");
  // UTF-16: 20 characters; a cut part beginning with a dot is refused.
  const std::string dotted = std::string(10, 'a') + "." + std::string(19, 'b');
  const ScanResult r2 = ScanFile(SystemSettings{}, tables, Select({CategoryIndex::Mail}),
                                 Utf16(dotted + "@example.com"));
  EXPECT_EQ(Strings(r2, CategoryIndex::Mail), "");
  const ScanResult r3 = ScanFile(SystemSettings{}, tables, Select({CategoryIndex::Mail}),
                                 Utf16(std::string(25, 'a') + "@example.com"));
  // 25 a are cut to the last 20.
  EXPECT_EQ(Strings(r3, CategoryIndex::Mail), std::string(20, 'a') + "@example.com");
}

TEST(Mail, ShiftJisAcceptanceSkipsUtf16Reading) {
  const ScanResult r = ScanFile(SystemSettings{}, SmallTables(), Select({CategoryIndex::Mail}),
                                Sjis("a@example.com ") + Utf16("b@example.com"));
  EXPECT_EQ(Strings(r, CategoryIndex::Mail), "a@example.com");
}

TEST(Mail, Parts) {
  // With 2 the part left of the at sign is taken and stops at non-ASCII; with 1 the part from the
  // at sign runs to the next space, and a space before the at sign yields nothing.
  EXPECT_EQ(GetMailPart(u"連絡taro.y", 2), u"taro.y");
  EXPECT_EQ(GetMailPart(u"@example.com です", 1), u"@example.com");
  EXPECT_EQ(GetMailPart(u" @x", 1), u"");
  // A local part of this shape is refused; a one-letter ending is refused and a two-letter one
  // accepted.
  EXPECT_FALSE(GetMailCheck(u"xxx.xxx@example.com"));
  EXPECT_FALSE(GetMailCheck(u"taro@example.h"));
  EXPECT_TRUE(GetMailCheck(u"taro@example.hk"));
}

}  // namespace
}  // namespace kensora::detect
