// The table-driven code page 932 decoding gives the converter's text for every
// byte pair and for random windows full of lead bytes, damaged pairs and ASCII.
#include <gtest/gtest.h>

#include <random>

#include "detect/detect_text.h"
#include "detect/fast_decode.h"
#include "text/block_decode.h"

namespace kensora::detect {
namespace {

TEST(FastSjisDecode, SameTextAsTheConverter) {
  for (int l = 0; l < 256; ++l) {
    for (int r = 0; r < 256; ++r) {
      const char two[2] = {static_cast<char>(l), static_cast<char>(r)};
      const std::string_view s(two, 2);
      ASSERT_EQ(FastFromSjisBytes(s), FromSjisBytes(s)) << l << " " << r;
      ASSERT_EQ(FastFromSjisBytes(s.substr(0, 1)), FromSjisBytes(s.substr(0, 1))) << l;
    }
  }
  std::mt19937 rng(3);
  const uint8_t interesting[] = {0x81, 0x82, 0x88, 0x9F, 0xE0, 0xEF, 0xFC, 0xFD, 0x80, 0xA0,
                                 0x40, 0x7F, 0x20, 0x30, 0x0A, 0x00, 0xFF, 0xA5, 0xDF, 0x5C};
  for (int round = 0; round < 100000; ++round) {
    std::string s(rng() % 40, '\0');
    for (char& c : s) {
      c = static_cast<char>(rng() % 2 ? interesting[rng() % sizeof interesting] : rng() % 256);
    }
    ASSERT_EQ(FastFromSjisBytes(s), FromSjisBytes(s)) << "round " << round;
    const std::size_t pos = s.empty() ? 0 : rng() % s.size();
    ASSERT_EQ(FastSjisWindow(s, pos, 30), SjisWindow(s, pos, 30));
  }
}

// UTF-8 and ISO-2022-JP blocks decoded directly give the converter's bytes:
// valid text, every kind of damaged sequence, truncated ends, escapes.
TEST(FastBlockDecode, SameBytesAsTheConverter) {
  std::mt19937 rng(8);
  const std::string samples[] = {"山田太郎 横浜市", "abc\r\n", "\xF0\x9F\x98\x80", "\xE3\x81",
                                 "\xED\xA0\x80", "\xC0\xAF", "\x1B$B8=\x1B(B", "\x0E\x0F",
                                 "\xF4\x90\x80\x80", "\xEF\xBB\xBF", "\x82\xa0\x8e\x52"};
  for (int round = 0; round < 60000; ++round) {
    std::string s;
    const int parts = static_cast<int>(rng() % 8);
    for (int k = 0; k < parts; ++k) {
      if (rng() % 2) {
        s += samples[rng() % (sizeof samples / sizeof samples[0])];
      } else {
        const int n = static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(rng() % (rng() % 2 ? 128 : 256)));
      }
    }
    for (const char* cs : {"UTF-8", "ISO-2022-JP", "EUC-JP"}) {
      ASSERT_EQ(FastCharsetUtf16le(s, cs), text::GetCharsetUtf16le(s, cs)) << cs << " round " << round;
    }
  }
}

}  // namespace
}  // namespace kensora::detect
