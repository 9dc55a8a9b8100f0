#include "text/encoding.h"

#include <gtest/gtest.h>

using namespace kensora::text;

TEST(Cp932, MatchesWindowsMappings) {
  struct Case {
    const char* utf8;
    std::string cp932;
  } cases[] = {
      {"A", "A"},
      {"\\", "\x5C"},                 // backslash stays 0x5C, as on Windows
      {"～", "\x81\x60"},             // U+FF5E FULLWIDTH TILDE is 0x8160 on Windows
      {"山田", "\x8E\x52\x93\x63"},
      {"①", "\x87\x40"},            // NEC row 13
      {"髙", "\xFB\xFC"},            // IBM extension
      {"ｱ", "\xB1"},                 // half-width katakana
      {"😀", "?"},                   // not in code page 932
      {"é", "?"},
  };
  // Appended text by text into kept storage, the bytes are the same.
  std::string appended = "head";
  std::u16string units;
  for (const auto& c : cases) {
    EXPECT_EQ(ToCp932(c.utf8), c.cp932) << c.utf8;
    AppendCp932(c.utf8, units, appended);
  }
  std::string joined = "head";
  for (const auto& c : cases) joined += c.cp932;
  EXPECT_EQ(appended, joined);
  AppendCp932("", units, appended);
  AppendCp932("\xE5\xB1", units, appended);  // a cut character, as ToCp932 gives it
  EXPECT_EQ(appended, joined + ToCp932("\xE5\xB1"));
  EXPECT_EQ(FromCp932("\x81\x60"), "～");
  EXPECT_EQ(FromCp932("\x8E\x52\x93\x63"), "山田");
  EXPECT_EQ(FromCp932(std::string("\x82", 1)), "?");  // cut double-byte character
}

TEST(Utf16, RoundTripsAndLengths) {
  const std::string s = "佐藤 a😀";
  EXPECT_EQ(FromUtf16leBytes(ToUtf16leBytes(s)), s);
  EXPECT_EQ(ToUtf16leBytes("A"), std::string("A\0", 2));
  EXPECT_EQ(GetSjisByteLength("佐藤a"), 5u);
  EXPECT_EQ(GetSjisByteLength(""), 0u);
  EXPECT_TRUE(IsValidUtf8("佐藤"));
  EXPECT_FALSE(IsValidUtf8("\x8D\xB2"));
}
