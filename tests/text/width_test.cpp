#include "text/width.h"

#include <gtest/gtest.h>

#include "text/encoding.h"

using namespace kensora::text;

namespace {
struct Pair {
  const char* half;
  const char* full;
};
}  // namespace

// Pairs that convert both ways exactly.
TEST(Width, RoundTripPairs) {
  const Pair cases[] = {
      {"ABC xyz 0129", "ＡＢＣ　ｘｙｚ　０１２９"},
      {"!#$%&()*+,-./:;<=>?@[]^_`{|}", "！＃＄％＆（）＊＋，－．／：；＜＝＞？＠［］＾＿｀｛｜｝"},
      {"\"'", "”’"},
      {"\\~", "￥￣"},
      {"ｱｲｳｴｵ ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "アイウエオ　ガギグ　パピプペポ"},
      {"ｳﾞｧｨｩｪｫｬｭｮｯｰｦﾝ", "ヴァィゥェォャュョッーヲン"},
      {"ﾂﾞﾄﾞﾊﾞﾎﾞ", "ヅドバボ"},
      {"｡｢｣､･ﾞﾟ", "。「」、・゛゜"},
      {"ﾔﾏﾀﾞ ﾀﾛｳ", "ヤマダ　タロウ"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToFullWidth(c.half), c.full) << c.half;
    EXPECT_EQ(ToHalfWidth(c.full), c.half) << c.full;
  }
}

TEST(Width, OneWayAndUnchanged) {
  const struct {
    const char* in;
    const char* full;
    const char* half;
  } cases[] = {
      // Marks after kana that cannot take them stay separate.
      {"ｱﾞﾏﾟｶﾟ", "ア゛マ゜カ゜", "ｱﾞﾏﾟｶﾟ"},
      // Kanji, hiragana and kana without a half-width form pass through.
      {"山田 はなこ ヰヱヵヶヮ", "山田　はなこ　ヰヱヵヶヮ", "山田 はなこ ヰヱヵヶヮ"},
      // ＼ and ～ are characters of their own in code page 932; ＂ and ＇ narrow.
      {"＼～＂＇", "＼～＂＇", "＼～\"'"},
      // Mixed widths normalise in both directions.
      {"Ａb３-", "Ａｂ３－", "Ab3-"},
      {"tab\there\r\n", "ｔａｂ\tｈｅｒｅ\r\n", "tab\there\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToFullWidth(c.in), c.full) << c.in;
    EXPECT_EQ(ToHalfWidth(c.in), c.half) << c.in;
  }
  // Width conversions of code page 932 text stay inside code page 932.
  const std::string all = "ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~";
  const std::string wide = ToFullWidth(all);
  EXPECT_EQ(ToCp932(wide).find('?'), std::string::npos) << wide;
  EXPECT_EQ(GetSjisByteLength(wide), 2 * Utf8ToUtf16(wide).size());
  EXPECT_EQ(ToHalfWidth(wide), all);
}

TEST(Width, LetterCase) {
  const struct {
    const char* in;
    const char* upper;
    const char* lower;
    const char* proper;
  } cases[] = {
      {"pass word", "PASS WORD", "pass word", "Pass Word"},
      {"hELLO wORLD", "HELLO WORLD", "hello world", "Hello World"},
      {"ｐａｓｓ　ｗｏｒｄ", "ＰＡＳＳ　ＷＯＲＤ", "ｐａｓｓ　ｗｏｒｄ", "Ｐａｓｓ　Ｗｏｒｄ"},
      {"αβγ абв ⅰ", "ΑΒΓ АБВ Ⅰ", "αβγ абв ⅰ", "Αβγ Абв Ⅰ"},
      {"a-b\tc\nd,e", "A-B\tC\nD,E", "a-b\tc\nd,e", "A-b\tC\nD,e"},
      {"山田taro ﾀﾛｳ", "山田TARO ﾀﾛｳ", "山田taro ﾀﾛｳ", "山田taro ﾀﾛｳ"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUpperCase(c.in), c.upper) << c.in;
    EXPECT_EQ(ToLowerCase(c.in), c.lower) << c.in;
    EXPECT_EQ(ToProperCase(c.in), c.proper) << c.in;
  }
}

TEST(Width, Kana) {
  EXPECT_EQ(ToHiragana("ヤマダ　タロウ ァンヽヾ"), "やまだ　たろう ぁんゝゞ");
  EXPECT_EQ(ToKatakana("やまだ　たろう ぁんゝゞ"), "ヤマダ　タロウ ァンヽヾ");
  // Code page 932 has no hiragana for these; half-width kana are not touched.
  EXPECT_EQ(ToHiragana("ヴヵヶｱ漢A"), "ヴヵヶｱ漢A");
  EXPECT_EQ(ToKatakana("ゔ漢A"), "ゔ漢A");
}

TEST(Width, InvalidUtf8DoesNotCrash) {
  const std::string junk("\xFF\xFE\x80 a\xE3\x81", 7);
  EXPECT_FALSE(ToFullWidth(junk).empty());
  EXPECT_FALSE(ToHalfWidth(junk).empty());
  EXPECT_FALSE(ToProperCase(junk).empty());
}
