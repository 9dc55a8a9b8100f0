// The table-driven code page 932 decoding gives the converter's text for every
// byte pair and for random windows full of lead bytes, damaged pairs and ASCII.
#include <gtest/gtest.h>

#include <random>

#include "detect/detect_text.h"
#include "detect/fast_decode.h"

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

}  // namespace
}  // namespace kensora::detect
