// Text for the terminal: display widths of Japanese text, shortening to a width, readable
// paths and the progress line's fit.
#include <gtest/gtest.h>

#include <string>

#include "cli/progress_line.h"
#include "cli/terminal_text.h"
#include "text/encoding.h"

namespace kensora::cli {
namespace {

// Columns are counted per character: wide characters count 2, ASCII and half-width katakana count
// 1, and a combining mark counts 0. The path case is 5 + 4 + 6 = 15.
TEST(TerminalText, DisplayWidthCountsWideCharactersTwice) {
  const struct {
    std::string text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"名簿", 4},               // ideographs
      {"かナ", 4},               // hiragana, katakana
      {"ｶﾅ", 2},                 // half-width katakana stay narrow
      {"ＡＢ１", 6},             // full-width forms
      {"a　b", 4},               // the full-width blank
      {"が", 2},                 // precomposed
      {"か\u3099", 2},           // combining voiced mark takes no column
      {"/srv/顧客/a.txt", 15},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(TerminalText, ShortenedTextFitsItsWidthAndKeepsTheFileName) {
  const std::string path = "/srv/share/営業部/顧客管理/二〇二四年度/顧客名簿の一覧表.txt";
  // w runs from 0 to two past the full width, covering widths that force shortening, the exact
  // width, and spare room.
  for (std::size_t w = 0; w <= DisplayWidth(path) + 2; ++w) {
    const std::string mid = FitMiddle(path, w);
    const std::string end = FitEnd(path, w);
    EXPECT_LE(DisplayWidth(mid), w) << w << " " << mid;
    EXPECT_LE(DisplayWidth(end), w) << w << " " << end;
    // Shortened text still uses every column but one that a wide character left over.
    if (w >= 4) {
      // Each result is at most one column short of min(w, full width), since a 2-column character
      // that does not fit leaves one column unused. This is checked only from 4 columns up.
      EXPECT_GE(DisplayWidth(mid) + 1, w < DisplayWidth(path) ? w : DisplayWidth(path)) << w;
      EXPECT_GE(DisplayWidth(end) + 1, w < DisplayWidth(path) ? w : DisplayWidth(path)) << w;
    }
    // A cut must fall between characters, never inside a multibyte UTF-8 sequence.
    EXPECT_TRUE(text::IsValidUtf8(mid)) << w;
    EXPECT_TRUE(text::IsValidUtf8(end)) << w;
  }
  EXPECT_EQ(FitMiddle(path, 200), path);
  const std::string shortened = FitMiddle(path, 40);
  EXPECT_NE(shortened.find("..."), std::string::npos);
  // FitMiddle drops the middle for "..." and keeps the tail, so the file name survives.
  EXPECT_EQ(shortened.substr(shortened.size() - std::string("一覧表.txt").size()), "一覧表.txt");
  // FitEnd keeps the head: 12 characters plus "..." make 15 columns.
  EXPECT_EQ(FitEnd("03-1234-5678, 090-1111-2222", 15), "03-1234-5678...");
}

TEST(TerminalText, ReadableTextDecodesShiftJisNamesAndHidesControlCharacters) {
  EXPECT_EQ(ReadableText(text::ToCp932("名簿.txt")), "名簿.txt");
  EXPECT_EQ(ReadableText("名簿.txt"), "名簿.txt");
  // Newline and tab each become '?' so the terminal line cannot break or jump.
  EXPECT_EQ(ReadableText("a\nb\tc"), "a?b?c");
}

TEST(TerminalText, NumbersAndTimes) {
  EXPECT_EQ(GroupDigits(0), "0");
  EXPECT_EQ(GroupDigits(1234567), "1,234,567");
  EXPECT_EQ(ShortBytes(512), "512 B");
  // 1572864 bytes is 1.5 × 1024 × 1024, so units are 1024-based.
  EXPECT_EQ(ShortBytes(3 * 1024 * 1024 / 2), "1.5 MB");
  EXPECT_EQ(ElapsedText(0.42), "0.4 s");
  // 185 s is 3 min 5 s. Hours appear only from an hour up, as in 3723 s giving 1:02:03.
  EXPECT_EQ(ElapsedText(185), "3:05");
  EXPECT_EQ(ElapsedText(3723), "1:02:03");
}

TEST(ProgressText, FitsTheTerminalWithAWideCharacterPath) {
  ProgressCounts c;
  c.files = 12345;
  c.searched = 12000;
  c.listed = 3;
  // 5 << 20 bytes is shown as 5.0 MB, and the 65 seconds passed below is shown as 1:05.
  c.bytes = 5u << 20;
  const std::string path = "/srv/share/営業部/顧客管理/二〇二四年度/顧客名簿の一覧表.txt";
  for (std::size_t cols : {10u, 40u, 60u, 61u, 80u, 200u}) {
    const std::string line = ProgressText(c, path, 65, cols);
    // The line must be strictly narrower than cols, down to a 10-column terminal, and must never
    // hold a newline.
    EXPECT_LT(DisplayWidth(line), cols) << cols << " " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  const std::string wide = ProgressText(c, path, 65, 200);
  EXPECT_EQ(wide, "files 12,345  searched 12,000  listed 3  5.0 MB  1:05  " + path);
  const std::string narrow = ProgressText(c, path, 65, 80);
  EXPECT_EQ(narrow.rfind("files 12,345  searched 12,000  listed 3  5.0 MB  1:05  ", 0), 0u);
  // At 80 columns the counters stay whole and the path loses its front, keeping its end after
  // "...".
  EXPECT_EQ(narrow.substr(narrow.size() - std::string("...簿の一覧表.txt").size()), "...簿の一覧表.txt");
}

}  // namespace
}  // namespace kensora::cli
