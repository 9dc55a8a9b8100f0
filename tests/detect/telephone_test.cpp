/*
 * Checks telephone-number detection in the Shift_JIS and UTF-16 readings under the TELNOONLYEXC
 * and TELFREEEXC switches. It also checks that the first reading to accept a number keeps the
 * other reading from being searched for later prefixes, and that the prefix list ends at its first
 * empty entry. GetTelCheck and GetTelWindow are also called directly.
 */
#include <gtest/gtest.h>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

// One case: the input text, the two exclusion switches, the expected count and the expected list.
struct TelCase {
  const char* text;
  int noOnlyExc;
  int freeExc;
  int count;
  const char* strings;
};

TEST(Telephone, CandidatesInBothReadings) {
  // Extra trailing digits are cut back to 03-1234-5678; a number that is too short, one with a
  // misplaced hyphen or the area code in brackets, runs of repeated digits, the listed 010 prefix
  // and full-width digits are refused. Digits alone are refused only with TELNOONLYEXC, and 0120
  // numbers only with TELFREEEXC.
  const TelCase cases[] = {
      {"電話 03-1234-5678 まで", 0, 1, 1, "03-1234-5678"},
      {"携帯090-1234-5678です", 0, 1, 1, "090-1234-5678"},
      {"03-1234-567 は短い", 0, 1, 0, ""},
      {"03-1234-5678-90", 0, 1, 1, "03-1234-5678"},
      {"03-1234-5678--9", 0, 1, 1, "03-1234-5678"},
      {"031234-5678", 0, 1, 0, ""},
      {"(03)1234-5678", 0, 1, 0, ""},
      {"03(1234)5678", 0, 1, 1, "03(1234)5678"},
      {"0312345678", 0, 1, 1, "0312345678"},
      {"0312345678", 1, 1, 0, ""},
      {"0120-123-456", 0, 0, 1, "0120-123-456"},
      {"0120-123-456", 0, 1, 0, ""},
      {"03-0000-0012", 0, 1, 0, ""},
      {"03-3333-3312", 0, 1, 0, ""},
      {"010-1234-5678", 0, 1, 0, ""},
      {"０３－１２３４－５６７８", 0, 1, 0, ""},
      {"03-1234-5678 06-1234-5678", 0, 1, 2, "03-1234-5678, 06-1234-5678"},
  };
  const auto tables = SmallTables();
  for (const TelCase& c : cases) {
    // Each case runs once per encoding with the same expected result.
    for (bool utf16 : {false, true}) {
      SystemSettings s;
      s.TELNOONLYEXC = static_cast<int16_t>(c.noOnlyExc);
      s.TELFREEEXC = static_cast<int16_t>(c.freeExc);
      const std::string bytes = utf16 ? Utf16(c.text) : Sjis(c.text);
      const ScanResult r = ScanFile(s, tables, Select({CategoryIndex::Tel}), bytes);
      EXPECT_EQ(Count(r, CategoryIndex::Tel), c.count) << c.text << " utf16=" << utf16;
      EXPECT_EQ(Strings(r, CategoryIndex::Tel), c.strings) << c.text << " utf16=" << utf16;
    }
  }
}

TEST(Telephone, FirstAcceptingReadingWins) {
  // The Shift_JIS number is accepted first; the UTF-16 copy of another number is then
  // never searched in this block.
  SystemSettings s;
  const std::string bytes = Sjis("03-1234-5678 ") + Utf16("06-9876-5432");
  // The 06 number sits only in the UTF-16 reading, which is skipped once the Shift_JIS reading
  // accepts a number in this block.
  const ScanResult r = ScanFile(s, SmallTables(), Select({CategoryIndex::Tel}), bytes);
  EXPECT_EQ(Strings(r, CategoryIndex::Tel), "03-1234-5678");

  // Only UTF-16 text: accepted in the UTF-16 reading, the Shift_JIS reading is then skipped
  // for the following prefixes.
  const std::string bytes2 = Utf16("03-1234-5678 ") + Sjis("06-9876-5432");
  const ScanResult r2 = ScanFile(s, SmallTables(), Select({CategoryIndex::Tel}), bytes2);
  EXPECT_EQ(Strings(r2, CategoryIndex::Tel), "03-1234-5678");
}

TEST(Telephone, PrefixListEndsAtFirstEmptyEntry) {
  auto tables = SmallTables();
  // The empty second entry ends the list, so 06 is never searched.
  tables.telPrefixes = Pairs({"03", "", "06"});
  const ScanResult r = ScanFile(SystemSettings{}, tables, Select({CategoryIndex::Tel}),
                         Sjis("03-1234-5678 06-1234-5678"));
  EXPECT_EQ(Strings(r, CategoryIndex::Tel), "03-1234-5678");
}

TEST(Telephone, CheckShortensInPlace) {
  std::u16string c = u"03-1234-5678-90";
  // GetTelCheck shortens its argument in place to the accepted number.
  EXPECT_TRUE(GetTelCheck(c, 0, 1));
  EXPECT_EQ(c, u"03-1234-5678");
  // The window ends at the first space.
  EXPECT_EQ(GetTelWindow(u"03-1234-5678 06"), u"03-1234-5678");
  EXPECT_EQ(GetTelWindow(u"x03"), u"x03");  // the first character is always kept
}

}  // namespace
}  // namespace kensora::detect
