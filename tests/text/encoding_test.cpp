#include "text/encoding.h"

#include <unicode/utf8.h>

#include <gtest/gtest.h>

#include <random>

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

// The validity check against ICU's decoder on strings of pieces at the edges of
// well-formed UTF-8 (overlong forms, surrogates, above U+10FFFF, cut sequences) and of
// code page 932 bytes, strung together at random; long ASCII runs cross the eight-byte steps.
TEST(Utf8, ValidityAgreesWithTheDecoder) {
  const std::string pieces[] = {
      "a", "abcdefgh", "abcdefghijklmnopq", std::string(1, '\0'), "名", "\xC2\x80", "\xDF\xBF",
      "\xC1\xBF", "\xC0\x80", "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80",
      "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80", "\xE3\x81", "\xF0\x9F\x98", "\x80", "\xBF", "\xFF", "\x81\x5C", "\x82\xA0"};
  const auto decoderSays = [](const std::string& s) {
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
      UChar32 c;
      U8_NEXT(b, i, n, c);
      if (c < 0) return false;
    }
    return true;
  };
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), count(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    for (std::size_t k = count(rng); k > 0; --k) in += pieces[pick(rng)];
    ASSERT_EQ(IsValidUtf8(in), decoderSays(in)) << ::testing::PrintToString(in);
  }
}
