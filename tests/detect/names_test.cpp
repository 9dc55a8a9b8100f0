#include <gtest/gtest.h>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

struct NameCase {
  const char* text;
  int oneNameFlg;
  int count;
  const char* strings;
};

TEST(Names, FullNamesInEveryReading) {
  const NameCase cases[] = {
      {"担当は山田 太郎です。", 1, 1, "山田　太郎"},
      {"担当は山田太郎です。", 1, 1, "山田　太郎"},
      {"担当は山田　太郎です。", 1, 1, "山田　太郎"},  // full-width space removed by trimming
      {"田中一です", 1, 0, ""},
      {"田中 一です", 1, 1, "田中　一"},
      {"林太郎です", 1, 0, ""},
      {"林 太郎です", 1, 0, ""},
      {"林太郎です", 0, 0, ""},
      {"林 太郎です", 0, 1, "林　太郎"},
      {"山田町。", 1, 0, ""},
      {"佐藤花子さん、佐藤 花子さん", 1, 0, ""},  // full-name exclusion, any spacing
      {"鈴木次郎さん", 1, 0, ""},                // given-name exclusion
      {"山田 太郎と田中 一郎", 1, 2, "山田　太郎, 田中　一郎"},
  };
  const auto tables = SmallTables();
  for (const NameCase& c : cases) {
    for (const char* charset : {"sjis", "utf16", "utf8", "euc", "jis"}) {
      SystemSettings s;
      s.ONENAMEFLG = static_cast<int16_t>(c.oneNameFlg);
      std::string bytes;
      const std::string cs = charset;
      if (cs == "sjis") bytes = Sjis(c.text);
      if (cs == "utf16") bytes = Utf16(c.text);
      if (cs == "utf8") { bytes = c.text; s.CODE_UTF8 = 1; }
      if (cs == "euc") { bytes = Encode(c.text, "EUC-JP"); s.CODE_EUC = 1; }
      if (cs == "jis") { bytes = Encode(c.text, "ISO-2022-JP"); s.CODE_JIS = 1; }
      const ScanResult r = ScanFile(s, tables, Select({CategoryIndex::Shimei}), bytes);
      EXPECT_EQ(Count(r, CategoryIndex::Shimei), c.count) << c.text << " " << charset;
      EXPECT_EQ(Strings(r, CategoryIndex::Shimei), c.strings) << c.text << " " << charset;
    }
  }
}

TEST(Names, DecodedVariantsAreSearchedOnlyWhenSwitchedOn) {
  const auto tables = SmallTables();
  SystemSettings off;
  for (const auto& [bytes, flag] : std::vector<std::pair<std::string, int16_t SystemSettings::*>>{
           {"山田 太郎", &SystemSettings::CODE_UTF8},
           {Encode("山田 太郎", "EUC-JP"), &SystemSettings::CODE_EUC},
           {Encode("山田 太郎", "ISO-2022-JP"), &SystemSettings::CODE_JIS}}) {
    EXPECT_EQ(Count(ScanFile(off, tables, Select({CategoryIndex::Shimei}), bytes),
                    CategoryIndex::Shimei), 0);
    SystemSettings on;
    on.*flag = 1;
    EXPECT_EQ(Count(ScanFile(on, tables, Select({CategoryIndex::Shimei}), bytes),
                    CategoryIndex::Shimei), 1);
  }
}

TEST(Names, SurnamesAloneAndLatch) {
  const auto tables = SmallTables();
  SystemSettings s;
  // Both name categories selected: surnames only.
  const ScanResult r = ScanFile(s, tables, Select({CategoryIndex::Shimei, CategoryIndex::Myouji}),
                                Sjis("山田山田と山田 太郎"));
  EXPECT_EQ(Count(r, CategoryIndex::Myouji), 3);
  EXPECT_EQ(Strings(r, CategoryIndex::Myouji), "山田");
  EXPECT_EQ(Count(r, CategoryIndex::Shimei), 0);

  // 山田 is found in the Shift_JIS reading, so 田中 (a later surname) is no longer
  // searched in the UTF-16 reading of the same block.
  const ScanResult latched = ScanFile(s, tables, Select({CategoryIndex::Myouji}),
                                      Sjis("山田") + Utf16("田中"));
  EXPECT_EQ(Strings(latched, CategoryIndex::Myouji), "山田");
  // Without the Shift_JIS hit both are found.
  const ScanResult free = ScanFile(s, tables, Select({CategoryIndex::Myouji}),
                                   Utf16("山田") + Utf16("田中"));
  EXPECT_EQ(Strings(free, CategoryIndex::Myouji), "山田, 田中");
  // The level's N limits the surnames used.
  const ScanResult limited = ScanFile(s, tables, Select({CategoryIndex::Myouji}, 0, 1),
                                      Sjis("田中と山田"));
  EXPECT_EQ(Strings(limited, CategoryIndex::Myouji), "山田");
}

TEST(Names, ShiftJisHitLatchesLaterSurnames) {
  const auto tables = SmallTables();
  const auto sel = Select({CategoryIndex::Shimei});
  EXPECT_EQ(Strings(ScanFile(SystemSettings{}, tables, sel, Sjis("山田 太郎、") + Utf16("田中 一")),
                    CategoryIndex::Shimei),
            "山田　太郎");
  EXPECT_EQ(Strings(ScanFile(SystemSettings{}, tables, sel, Utf16("山田 太郎、") + Sjis("田中 一")),
                    CategoryIndex::Shimei),
            "山田　太郎, 田中　一");
}

TEST(Names, WindowCut) {
  EXPECT_EQ(GetNameWindow(u"山田 太郎です。"), u"山田 太郎です");
  EXPECT_EQ(GetNameWindow(u"山田太郎(営業)"), u"山田太郎");
  EXPECT_EQ(GetNameWindow(u"山田々ー〆ヽ１"), u"山田々ー〆ヽ");
  EXPECT_EQ(GetNameWindow(u"山田abc"), u"山田");
  std::u16string given;
  const auto tables = SmallTables();
  EXPECT_TRUE(GetFullNameMatch(u"山田 太郎です", u"山田", tables, given));
  EXPECT_EQ(given, u"太郎");
  EXPECT_FALSE(GetFullNameMatch(u"山田町", u"山田", tables, given));
}

// The UTF-16 tables answer as the UTF-8 sets do, also where an entry does not
// survive the trip through UTF-16 (U+FFFD, invalid UTF-8, a lone surrogate in
// the window) and where the longest given name bounds the heads asked.
TEST(Names, TablesAnswerAsTheWordSets) {
  auto plain = SmallTables();
  auto odd = SmallTables();
  odd.givenNames.insert("\xEF\xBF\xBD");  // U+FFFD: a lone surrogate converts to it
  odd.givenNames.insert("\xE5\xA4");       // cut UTF-8
  odd.givenNameExclusions.insert("\xFF");
  odd.fullNameExclusions.insert("\xE5");
  const std::u16string windows[] = {
      u"山田 太郎です", u"山田太郎", u"山田一郎さん", u"山田 一", u"山田町", u"佐藤花子",
      u"佐藤　花子", u"鈴木次郎", u"山田\xD800", u"山田 \xDC00x", u"山田太郎太郎太郎太郎",
      u"山田", u"田中一", u"山田\uFFFD", u"x山田太郎", u"田中山田一郎", u"山田一郎一", u"林 太郎花子",
      u"山田山田太郎", u"山田　　一", u"鈴木次郎太", u"佐藤花子さん", u"佐藤 花子"};
  const std::u16string surnames[] = {u"山田", u"佐藤", u"鈴木", u"田中", u"林"};
  for (const auto* tables : {&plain, &odd}) {
    const NameTables names(*tables);
    for (const auto& w : windows) {
      for (const auto& s : surnames) {
        std::u16string a, b;
        const bool viaSets = GetFullNameMatch(w, s, *tables, a);
        const bool viaTables = GetFullNameMatch(w, s, names, b);
        EXPECT_EQ(viaSets, viaTables) << U8(w) << " / " << U8(s);
        EXPECT_EQ(a, b) << U8(w) << " / " << U8(s);
      }
    }
  }
  std::u16string given;
  const NameTables odd16(odd);
  EXPECT_TRUE(GetFullNameMatch(u"山田 \xD800", u"山田", odd16, given));  // U+FFFD is a given name
}

}  // namespace
}  // namespace kensora::detect
