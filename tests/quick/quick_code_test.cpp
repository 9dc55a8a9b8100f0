// Search condition code and the MD5 text key.
#include <gtest/gtest.h>

#include "app/md5_text.h"
#include "scan/quick_code.h"

namespace {

using kensora::SystemSettings;
using kensora::app::GetMd5Text;
using kensora::scan::GetQuickCode;
using kensora::scan::GetQuickLogFileName;
using kensora::scan::GetQuickLogPath;
using kensora::scan::QuickCondition;

TEST(Md5Text, DigestsOfCodePage932Bytes) {
  EXPECT_EQ(GetMd5Text(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(GetMd5Text("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(GetMd5Text("abc", false), "900150983cd24fb0d6963f7d28e17f72");
  // "あ" is hashed as its Shift_JIS bytes 82 A0, not as UTF-8.
  EXPECT_EQ(GetMd5Text("あ"), "8F03C3A6DBEC1D0F1A5AF60947B7B052");
  EXPECT_EQ(GetMd5Text("/data/山田's 名簿.txt"), "EA918A2295FC0FB627E0F4BF7A6A7F6F");
  // Bytes that are not UTF-8 are hashed as they stand, so distinct raw names stay distinct.
  EXPECT_NE(GetMd5Text("/d/\x83\x65.txt"), GetMd5Text("/d/\x83\x66.txt"));
}

TEST(QuickCode, PositionSumsModulo256) {
  struct Case {
    const char* text;
    const char* code;
  } cases[] = {
      {"", "000000"},
      {"A", "410000"},
      {"ABC", "414243"},
      {"ABCD", "854243"},  // 0x41 + 0x44 in the first sum
      {"BAC", "424143"},   // swapping positions of different remainder changes the code
      {"あ", "600000"},    // 0x82A0 as signed 16-bit is -32096; 32096 mod 256 = 0x60
      {"ｱ", "B10000"},     // half-width katakana is one byte
      {"あA", "604100"},   // positions count characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(GetQuickCode(c.text), c.code) << c.text;
  // Each sum is taken modulo 256.
  EXPECT_EQ(GetQuickCode(std::string(3 * 256, 'A')), "000000");
}

QuickCondition AllNames() {
  QuickCondition c;
  c.fullName = true;
  c.nameLevel = 3;
  c.address = true;
  c.mail = true;
  return c;
}

TEST(QuickCode, ConditionCodeLayout) {
  SystemSettings s;  // defaults: ONENAMEFLG 1, TELFREEEXC 1, USERDICMODE 1
  QuickCondition c = AllNames();
  c.free = true;
  c.freeKeywords = "abc";
  c.bank = true;
  c.piInfo = true;
  c.userDictionaries = {"社員", "顧客"};
  const std::string code = GetQuickLogFileName(c, s);
  ASSERT_EQ(code.size(), 39u);
  EXPECT_EQ(code.substr(0, 8), "1031001_");
  EXPECT_EQ(code.substr(8, 7), GetQuickCode("ABC") + "_");
  EXPECT_EQ(code.substr(15, 5), "1001_");
  EXPECT_EQ(code.substr(20, 7), GetQuickCode("社員顧客") + "_");
  EXPECT_EQ(code.substr(27), "100010000001");

  // The name level counts only when a name box is ticked.
  QuickCondition noNames;
  noNames.nameLevel = 5;
  noNames.tel = true;
  EXPECT_EQ(GetQuickLogFileName(noNames, s).substr(0, 27), "0000100_000000_0000_000000_");
}

TEST(QuickCode, SameDatabaseOnlyForSameFindingConditions) {
  SystemSettings s;
  QuickCondition a = AllNames();
  a.free = true;
  a.freeKeywords = "ABCD";
  QuickCondition spaced = a;
  spaced.freeKeywords = " a b,c　d ";  // blanks, commas and full-width blanks do not count
  EXPECT_EQ(GetQuickLogFileName(a, s), GetQuickLogFileName(spaced, s));
  QuickCondition swapped = a;
  swapped.freeKeywords = "BACD";
  EXPECT_NE(GetQuickLogFileName(a, s), GetQuickLogFileName(swapped, s));

  // Free keywords do not count while the box is unticked.
  QuickCondition unticked = a;
  unticked.free = false;
  EXPECT_EQ(GetQuickLogFileName(unticked, s).substr(8, 6), "000000");

  // Character 37 is the EUC switch.
  SystemSettings euc = s;
  euc.CODE_EUC = 1;
  const std::string plain = GetQuickLogFileName(a, s), withEuc = GetQuickLogFileName(a, euc);
  EXPECT_EQ(plain[36], '0');
  EXPECT_EQ(withEuc[36], '1');
  EXPECT_EQ(plain.substr(0, 36), withEuc.substr(0, 36));

  // Minimums, maximums and the archive switches are not part of the code.
  SystemSettings other = s;
  other.MaxCount[0] = 3;
  other.MinCount[2] = 5;
  other.ZIPMODE = 1;
  other.PDFMODE = 1;
  EXPECT_EQ(GetQuickLogFileName(a, other), plain);

  EXPECT_EQ(GetQuickLogPath("/home/u/kensora", plain), "/home/u/kensora/QUICKLOG/" + plain + ".pql");
  EXPECT_EQ(GetQuickLogPath("/h/", "X"), "/h/QUICKLOG/X.pql");
}

}  // namespace
