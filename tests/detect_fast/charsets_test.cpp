// The table-driven EUC-JP and ISO-2022-JP block decodings give exactly the
// converter's UTF-16LE bytes: every short sequence, random and damaged blocks,
// real text cut at every offset of its multi-byte characters.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>

#include "detect/fast_charsets.h"
#include "detect/fast_decode.h"
#include "text/block_decode.h"
#include "text/encoding.h"

namespace kensora::detect {
namespace {

// One to six bytes of `s` replaced, dropped or doubled.
void Damage(std::string& s, std::mt19937& rng) {
  const int damage = 1 + static_cast<int>(rng() % 6);
  for (int k = 0; k < damage && !s.empty(); ++k) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 3) {
      case 0: s[at] = static_cast<char>(rng() % 256); break;
      case 1: s.erase(at, 1); break;
      default: s.insert(at, 1, s[at]); break;
    }
  }
}

std::string Hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s.substr(0, 400)) {
    h += digits[c >> 4];
    h += digits[c & 15];
    h += ' ';
  }
  return h;
}

// UTF-8 text in a legacy charset, through the converter.
std::string Encode(std::string_view utf8, const char* charset) {
  const std::u16string u = text::Utf8ToUtf16(utf8);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(charset, &status);
  std::string out(u.size() * 8 + 16, '\0');
  const int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(u.data()),
                                    static_cast<int32_t>(u.size()), &status);
  ucnv_close(cnv);
  EXPECT_TRUE(U_SUCCESS(status)) << charset;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The EUC-JP decoding must answer every block.
::testing::AssertionResult SameEuc(std::string_view block) {
  std::string fast;
  if (!FastEucJpUtf16le(block, fast)) return ::testing::AssertionFailure() << "refused: " << Hex(block);
  if (fast != text::GetCharsetUtf16le(block, "EUC-JP")) {
    return ::testing::AssertionFailure() << "differs: " << Hex(block);
  }
  return ::testing::AssertionSuccess();
}

// Kanji, kana, symbols, half-width katakana (two bytes after 0x8E), JIS X 0212
// characters (three bytes after 0x8F), ASCII and line ends.
const char kJapanese[] =
    "東京都千代田区丸の内１丁目２番３号　山田太郎様\r\n"
    "電話番号：03-1234-5678 メール yamada@example.co.jp\r\n"
    "ｶﾀｶﾅ ﾃﾞｰﾀ　個人情報の取扱いについて（機密）\n"
    "丂丄丅丌丒丟 鼈鼉鼍 ①②③ ㈱ 髙﨑 ～∥－\t"
    "パスワード：abcDEF123 口座番号 1234567 普通預金\r\n";

std::string JapaneseBlock(std::size_t size) {
  const std::string one = Encode(kJapanese, "EUC-JP");
  std::string block;
  while (block.size() < size) block += one;
  block.resize(size);
  return block;
}

TEST(FastEucJp, EverySequenceOfUpToThreeBytes) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    ASSERT_TRUE(SameEuc(std::string_view(&c, 1)));
  }
  // Each pair alone, before an ASCII byte and before a lead byte; then all
  // pairs of one lead in a single long block, so the 64-byte chunks see them.
  for (int l = 0; l < 256; ++l) {
    std::string row;
    for (int r = 0; r < 256; ++r) {
      const std::string two{static_cast<char>(l), static_cast<char>(r)};
      ASSERT_TRUE(SameEuc(two));
      ASSERT_TRUE(SameEuc(two + "A"));
      ASSERT_TRUE(SameEuc(two + "\xB0"));
      row += two + (r % 3 == 0 ? "A" : r % 3 == 1 ? "\xB0\xA1" : "");
    }
    ASSERT_TRUE(SameEuc(row)) << l;
  }
  // Three-byte starts: 0x8F, any byte, any byte; at the end, before ASCII,
  // and in long blocks.
  for (int x = 0; x < 256; ++x) {
    std::string row;
    for (int y = 0; y < 256; ++y) {
      const std::string three{'\x8F', static_cast<char>(x), static_cast<char>(y)};
      ASSERT_TRUE(SameEuc(three));
      ASSERT_TRUE(SameEuc(three.substr(0, 2)));
      ASSERT_TRUE(SameEuc(three + "A"));
      row += three + (y % 2 ? "\xA4\xA2" : "");
    }
    ASSERT_TRUE(SameEuc(row)) << x;
  }
}

TEST(FastEucJp, RandomBlocks) {
  std::mt19937 rng(20);
  const uint8_t hot[] = {0x8E, 0x8F, 0xA1, 0xA2, 0xA0, 0xFE, 0xFF, 0x80, 0x8D, 0x90,
                         0x9F, 0x41, 0x0A, 0xB0, 0xA4, 0xAD, 0xF5, 0xF4, 0xDF, 0xE0};
  auto fill = [&](std::string& s, int mode) {
    for (char& c : s) {
      switch (mode) {
        case 0: c = static_cast<char>(rng() % 256); break;  // anything
        case 1: c = static_cast<char>(rng() % 2 ? hot[rng() % sizeof hot] : 0xA0 + rng() % 96); break;
        case 2: c = static_cast<char>(rng() % 8 ? 0x20 + rng() % 95 : hot[rng() % sizeof hot]); break;
        default: c = static_cast<char>(hot[rng() % sizeof hot]); break;
      }
    }
  };
  for (int round = 0; round < 40000; ++round) {
    std::string s(rng() % 300, '\0');
    fill(s, round % 4);
    ASSERT_TRUE(SameEuc(s)) << round;
  }
  for (int round = 0; round < 40; ++round) {
    std::string s(32768, '\0');
    fill(s, round % 4);
    ASSERT_TRUE(SameEuc(s)) << round;
  }
}

TEST(FastEucJp, JapaneseTextCutAndDamaged) {
  const std::string text = JapaneseBlock(32768);
  ASSERT_TRUE(SameEuc(text));
  // Block boundaries at every offset: the head and the tail of each cut.
  const std::string piece = text.substr(0, 700);
  for (std::size_t cut = 0; cut <= piece.size(); ++cut) {
    ASSERT_TRUE(SameEuc(piece.substr(0, cut))) << cut;
    ASSERT_TRUE(SameEuc(piece.substr(cut))) << cut;
  }
  // Random slices with bytes replaced, dropped or doubled.
  std::mt19937 rng(21);
  for (int round = 0; round < 3000; ++round) {
    std::string s = text.substr(rng() % 20000, 200 + rng() % 3000);
    Damage(s, rng);
    ASSERT_TRUE(SameEuc(s)) << round;
  }
}

TEST(FastEucJp, TheEngineReadsBlocksThroughIt) {
  const std::string text = JapaneseBlock(5000);
  EXPECT_EQ(FastCharsetUtf16le(text, "EUC-JP"), text::GetCharsetUtf16le(text, "EUC-JP"));
  // Partial output left in `out` by a caller does not survive.
  std::string out = "stale";
  ASSERT_TRUE(FastEucJpUtf16le("A", out));
  EXPECT_EQ(out, std::string("A\0", 2));
}

// The ISO-2022-JP decoding, where it answers, answers as the converter does;
// `refused` counts the blocks it left to the converter.
::testing::AssertionResult SameJis(std::string_view block, int* refused = nullptr) {
  std::string fast;
  if (!FastIso2022JpUtf16le(block, fast)) {
    if (refused == nullptr) return ::testing::AssertionFailure() << "refused: " << Hex(block);
    ++*refused;
    return ::testing::AssertionSuccess();
  }
  if (fast != text::GetCharsetUtf16le(block, "ISO-2022-JP")) {
    return ::testing::AssertionFailure() << "differs: " << Hex(block);
  }
  return ::testing::AssertionSuccess();
}

const char* const kDesignations[] = {"\x1B(B", "\x1B(J", "\x1B$B", "\x1B$@", "\x1B(I"};

TEST(FastIso2022Jp, EveryByteAndPairInEveryState) {
  // Each designation, then every byte or pair, then what tells the states apart
  // (and another designation: a character must end the segment). An escape
  // byte before every byte: only the starts of other escape sequences are
  // left to the converter.
  int refused = 0;
  for (const char* d : kDesignations) {
    for (int a = 0; a < 256; ++a) {
      const std::string one = std::string(d) + static_cast<char>(a);
      ASSERT_TRUE(SameJis(std::string(d) + "\x1B" + static_cast<char>(a) + "\\!~", &refused));
      ASSERT_TRUE(SameJis(std::string(d) + "\x30\x21\x1B" + static_cast<char>(a), &refused));
      if (a == 0x1B) continue;
      ASSERT_TRUE(SameJis(one));
      ASSERT_TRUE(SameJis(one + "\\!~"));
      ASSERT_TRUE(SameJis(one + "\x1B(J\\~"));
      std::string row = d;
      for (int b = 0; b < 256; ++b) {
        if (b == 0x1B) continue;
        const std::string two = one + static_cast<char>(b);
        ASSERT_TRUE(SameJis(two));
        ASSERT_TRUE(SameJis(two + "\x1B(B\\"));
        row += two.substr(3) + (b % 4 == 0 ? "\x1B$B" : "");
      }
      ASSERT_TRUE(SameJis(row)) << Hex(row);
    }
  }
  EXPECT_LE(refused, 5 * 2 * 8);
}

TEST(FastIso2022Jp, EveryThreeByteEscapeInEveryState) {
  // An escape byte and any two bytes, right after a designation and after a
  // character, followed by what tells the states apart; only the starts of
  // four-byte escape sequences are left to the converter.
  int refused = 0;
  for (const char* d : kDesignations) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        const std::string seq{'\x1B', static_cast<char>(x), static_cast<char>(y)};
        ASSERT_TRUE(SameJis(std::string(d) + seq + "\\!~", &refused));
        ASSERT_TRUE(SameJis(std::string(d) + "\x30\x21" + seq, &refused));
      }
    }
  }
  // ESC $ (, ESC $ ), ESC $ *, ESC $ + and ESC % /, in five states, two ways.
  EXPECT_LE(refused, 5 * 5 * 2);
}

TEST(FastIso2022Jp, DesignationsOneAfterAnother) {
  // Runs of designations with and without characters between them, from
  // every state: an empty segment is irregular, the one after it is not.
  std::mt19937 rng(30);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int parts = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < parts; ++k) {
      s += kDesignations[rng() % 5];
      if (rng() % 3 == 0) s += "\x30\x21";
      if (rng() % 5 == 0) s += "\r\n";
    }
    ASSERT_TRUE(SameJis(s));
  }
}

TEST(FastIso2022Jp, RandomAndDamagedBlocks) {
  std::mt19937 rng(31);
  const char* pieces[] = {"\x1B(B", "\x1B(J", "\x1B$B", "\x1B$@", "\x1B(I", "\x1B", "\x1B$", "\x1B(",
                          "\x1B$(D", "\x1B$A", "\r\n", "\n", "\r", "\x0E", "\x0F", "\x30\x21",
                          "\x3B\x33", "\\~", "\x80", "\xA1", "\xFF", "\x7F", " ", "A", "\x21\x7E",
                          "\x1BN", "\x1B\x1B", "\x1B\x30\x21", "\x1B\xFF", "\x1B\x00"};
  int refused = 0;
  for (int round = 0; round < 60000; ++round) {
    std::string s;
    const int parts = static_cast<int>(rng() % (round % 2 ? 6 : 40));
    for (int k = 0; k < parts; ++k) {
      const int kind = static_cast<int>(rng() % 3);
      if (kind == 0) {
        s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
      } else {
        const int count = static_cast<int>(rng() % 6);
        for (int j = 0; j < count; ++j) {
          s.push_back(static_cast<char>(kind == 1 ? 0x21 + rng() % 94 : rng() % 256));
        }
      }
    }
    ASSERT_TRUE(SameJis(s, &refused)) << round;
  }
  // Broken designations are left to the converter; most blocks are answered.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 45000);
}

TEST(FastIso2022Jp, JapaneseTextCutAndDamaged) {
  const std::string one = Encode(kJapanese, "ISO-2022-JP") + "\x1B(I\x36\x40\x36\x45\x1B(B\r\n";
  std::string text;
  while (text.size() < 32768) text += one;
  text.resize(32768);
  ASSERT_TRUE(SameJis(text));
  EXPECT_EQ(FastCharsetUtf16le(text, "ISO-2022-JP"), text::GetCharsetUtf16le(text, "ISO-2022-JP"));
  // Cut at every offset, designations included.
  const std::string piece = text.substr(0, 600);
  for (std::size_t cut = 0; cut <= piece.size(); ++cut) {
    ASSERT_TRUE(SameJis(piece.substr(0, cut))) << cut;
    ASSERT_TRUE(SameJis(piece.substr(cut))) << cut;
  }
  std::mt19937 rng(32);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string s = text.substr(rng() % 20000, 200 + rng() % 3000);
    Damage(s, rng);
    ASSERT_TRUE(SameJis(s, &refused)) << round;
  }
  EXPECT_LT(refused, 3000);
}

TEST(FastIso2022Jp, ShiftBytesStrayEscapesAndUtf16Blocks) {
  // Shift bytes are damaged bytes in this charset, and so is an escape byte
  // that starts no escape sequence; UTF-16LE text is full of both, and is read
  // as ISO-2022-JP all the same.
  for (const char* s : {"\x0E" "A\x0F", "\x1B$B\x30\x0E\x21\x0F\x1B(B", "\x1B$B\x0E\x1B$B\x30\x21",
                        "\x1BN", "\x1B", "A\x1B", "\x1B$B\x30\x21\x1B\x4E\x30\x21", "\x1B$B\x1B\x41\x30\x21",
                        "\x1B\x1B(J\\", "\x1B(I\x1B\x1B$B\x30\x21", "\x1B$B\x30\x1B\x30\x21",
                        "\x1B$", "\x1B(", "\x1B$B\x30\x21\x1B(", "\x1B$A\x30\x21", "A\x1B.A\x1B(J\\",
                        "\x1B$B\x30\x21\x1B$A\x30\x21\x1B(B\x1B(B", "\x1B(B\x1B$A\x1B(B"}) {
    EXPECT_TRUE(SameJis(s)) << Hex(s);
  }
  const std::string utf16 = text::ToUtf16leBytes(kJapanese);
  std::string block;
  while (block.size() < 32768) block += utf16 + "\x1B\x4E\x0E\x4E\x0F\x4E\x1B\x1B";
  block.resize(32768);
  ASSERT_TRUE(SameJis(block));
  for (std::size_t cut = 1; cut < 200; cut += 7) ASSERT_TRUE(SameJis(block.substr(cut, 5000)));
  // Escape sequences of four bytes are left to the converter.
  int refused = 0;
  for (const char* s : {"\x1B$(D\x30\x21", "A\x1B$(", "\x1B$(B\x30\x21"}) {
    ASSERT_TRUE(SameJis(s, &refused));
  }
  EXPECT_EQ(refused, 3);
  std::string out = "stale";
  ASSERT_TRUE(FastIso2022JpUtf16le("\x1B(JA", out));
  EXPECT_EQ(out, std::string("A\0", 2));
}

TEST(FastCharsets, BlocksOfOtherEncodingsReadAsEucJpAndIso2022Jp) {
  // The optional readings mostly see text that is in neither charset: Shift_JIS,
  // UTF-8 and UTF-16 text (with characters from all over the BMP).
  std::mt19937 rng(40);
  std::string utf8 = kJapanese;
  for (int k = 0; k < 3000; ++k) {
    const char32_t c = 0x20 + rng() % 0xD7E0;
    utf8 += text::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c)));
    if (k % 50 == 0) utf8 += kJapanese;
  }
  int refused = 0;
  int blocks = 0;
  for (const char* charset : {"Shift_JIS", "UTF-8", "UTF-16LE", "UTF-16BE"}) {
    const std::string one = Encode(utf8, charset);
    std::string text;
    while (text.size() < 3 * 32768) text += one;
    for (std::size_t at = 0; at < text.size(); at += 32768 - 7) {
      const std::string_view block = std::string_view(text).substr(at, 32768);
      ASSERT_TRUE(SameEuc(block)) << charset << " " << at;
      ASSERT_TRUE(SameJis(block, &refused)) << charset << " " << at;
      ++blocks;
    }
  }
  // Only an escape sequence of four bytes would leave a block to the converter.
  EXPECT_LE(refused * 10, blocks);
}

}  // namespace
}  // namespace kensora::detect
