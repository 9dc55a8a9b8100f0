/*
 * Tests the JSON Lines rendering of a results grid: one object per findings row or error-event
 * row, a summary object, and the string escaping under them all. GridWithRows builds a grid with
 * one finding and one folder event, and the render calls turn its rows into JSON text with keys in
 * a fixed order. RenderAllRows orders rows by a print order kept in the grid's properties.
 * JsonString is compared with ReferenceJsonString over many random byte strings, including names
 * that are not UTF-8, which decode through code page 932 or to a replacement character.
 */
#include <gtest/gtest.h>

#include <random>

#include "results/jsonl.h"
#include "results/report.h"
#include "test_support.h"
#include "text/encoding.h"

namespace kensora::results {
namespace {

// Selects TEL, MAIL and MYOUJI plus one named user dictionary; the finding writes all four, so
// counts and strings show each code once.
ResultsGrid GridWithRows() {
  ResultsGrid g;
  SearchColumns cols;
  cols.selected[3] = true;  // TEL
  cols.selected[4] = true;  // MAIL
  cols.selected[1] = true;  // MYOUJI
  cols.udicNames[0] = "顧客";
  g.ShowSearchColumns(cols);
  g.SetClock([] { return DateTime{2024, 1, 15, 9, 30, 1}; });
  RowFileInfo f;
  f.path = "/data/a.txt";
  f.extension = ".TXT";
  f.size = 1234;
  f.typeName = "テキスト文書";
  f.modified = {2024, 1, 15, 9, 30, 0};
  f.created = {2024, 1, 15, 9, 30, 0};
  g.SetCurrentFile(f);
  // Only the TEL finding is flagged as maximum, so max holds just TEL.
  g.SetDataAdd(true, 7, 3, "03-1234-5678, 090-1111-2222", true);
  g.SetDataAdd(false, 8, 1, "taro.yamada@example.co.jp", false);
  g.SetDataAdd(false, 5, 2, "佐藤, 鈴木", false);
  g.SetDataAdd(false, 15, 1, "A社", false);
  RowFileInfo folder;
  folder.path = "/data/x";
  folder.typeName = "フォルダ";
  g.SetCurrentFile(folder);
  g.SetErrorDataAdd("/data/x", "除外", "フォルダ除外設定により検索処理をスキップしました。");
  return g;
}

TEST(Jsonl, FindingAndEventRowsFollowTheContract) {
  const ResultsGrid g = GridWithRows();
  // Counts and strings follow column order, MYOUJI (5), TEL (7), MAIL (8), UDIC1 (15), not the
  // order of the calls.
  EXPECT_EQ(RenderFindingRow(g, 1),
            "{\"type\":\"finding\",\"no\":1,\"path\":\"/data/a.txt\",\"size\":1234,"
            "\"counts\":{\"MYOUJI\":2,\"TEL\":3,\"MAIL\":1,\"UDIC1\":1},"
            "\"strings\":{\"MYOUJI\":\"佐藤, 鈴木\",\"TEL\":\"03-1234-5678, 090-1111-2222\","
            "\"MAIL\":\"taro.yamada@example.co.jp\",\"UDIC1\":\"A社\"},"
            "\"max\":[\"TEL\"],\"file_type\":\"テキスト文書\","
            "\"modified\":\"2024/01/15 09:30:00\",\"created\":\"2024/01/15 09:30:00\"}");
  // The folder's size was never set and renders as 0.
  EXPECT_EQ(RenderEventRow(g, 1),
            "{\"type\":\"event\",\"no\":1,\"path\":\"/data/x\",\"size\":0,"
            "\"file_type\":\"フォルダ\",\"kind\":\"除外\","
            "\"message\":\"フォルダ除外設定により検索処理をスキップしました。\","
            "\"time\":\"2024/01/15 09:30:01\"}");
}

TEST(Jsonl, PathsThatAreNotUtf8CarryTheirExactBytes) {
  // path as shown, and the base64 of the exact name bytes when the text is not those bytes.
  const struct {
    std::string bytes, path, pathBytes;
  } cases[] = {
      {"/d/名簿.txt", "/d/名簿.txt", ""},
      {"/d/" + text::ToCp932("名簿") + ".txt", "/d/名簿.txt", "L2QvlryV6y50eHQ="},
      {"/d/\x81.txt", "/d/\uFFFD.txt", "L2QvgS50eHQ="},  // neither UTF-8 nor code page 932
  };
  // A UTF-8 name carries no path_bytes; any other name shows readable text in path and its exact
  // bytes, base64-encoded, in path_bytes.
  for (const auto& c : cases) {
    ResultsGrid g;
    RowFileInfo f;
    f.path = c.bytes;
    f.typeName = "ファイル";
    g.SetCurrentFile(f);
    g.SetErrorDataAdd(c.bytes, "エラー", "x");
    const std::string expected =
        "\"path\":\"" + c.path + "\"" +
        (c.pathBytes.empty() ? "" : ",\"path_bytes\":\"" + c.pathBytes + "\"") + ",\"size\":";
    EXPECT_NE(RenderEventRow(g, 1).find(expected), std::string::npos) << RenderEventRow(g, 1);
    // Bytes that cannot be decoded become a replacement character, never a question mark.
    EXPECT_EQ(RenderEventRow(g, 1).find('?'), std::string::npos) << RenderEventRow(g, 1);
  }
}

TEST(Jsonl, StringsAreEscapedAndRawNamesDecoded) {
  EXPECT_EQ(JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
  EXPECT_EQ(JsonString("/d/" + text::ToCp932("名簿") + ".csv"), "\"/d/名簿.csv\"");
  EXPECT_EQ(JsonString("日本語"), "\"日本語\"");
  // Escapes at either end, side by side and between plain runs; a Shift_JIS "表" whose
  // second byte is a backslash decodes to the character, not to an escape.
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"\"", "\"\\\"\""},
      {"\\\\", "\"\\\\\\\\\""},
      {"\tx\r", "\"\\tx\\r\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x7F名\x1F", "\"\\u007f名\\u001f\""},
      {"佐藤, 鈴木", "\"佐藤, 鈴木\""},
      {text::ToCp932("表\""), "\"表\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
  // One byte to escape at every place of a longer text of plain ASCII and UTF-8.
  const std::string plain = "abcdefgh佐藤ijklmnopqrstu";
  // Space and tilde sit just inside the printable range and must pass unchanged, which bounds the
  // escaped range on both sides.
  const struct {
    char c;
    std::string_view escaped;
  } specials[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1F', "\\u001f"},
                  {'\x7F', "\\u007f"}, {' ', " "}, {'~', "~"}};
  for (std::size_t at = 0; at < plain.size(); ++at) {
    // Positions inside the UTF-8 run are skipped: replacing one byte would leave invalid UTF-8 and
    // change how the whole text is decoded.
    if ((static_cast<unsigned char>(plain[at]) & 0x80) != 0) continue;
    for (const auto& sp : specials) {
      std::string in = plain;
      in[at] = sp.c;
      const std::string out = "\"" + plain.substr(0, at) + std::string(sp.escaped) +
                              plain.substr(at + 1) + "\"";
      EXPECT_EQ(JsonString(in), out) << at << " " << int{sp.c};
    }
  }
}

// The string literal as the definition gives it: the readable text, every byte below
// 0x20, 0x7F, '"' and '\\' escaped, one byte at a time.
std::string ReferenceJsonString(std::string_view bytes) {
  // Decoding is decided once for the whole input: valid UTF-8 is used as it is, and anything else
  // goes through ReadableText first.
  const std::string text = text::IsValidUtf8(bytes) ? std::string(bytes) : ReadableText(bytes);
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      // Bytes from 0x80 up are copied unchanged.
      out += ch;
    }
  }
  return out + "\"";
}

TEST(Jsonl, StringsCheckedAndEscapedInOnePassEqualTheDefinition) {
  // Pieces at the edges of well-formed UTF-8 (overlong forms, surrogates, above U+10FFFF,
  // cut sequences), code page 932 bytes and bytes to escape, strung together at random.
  const std::string pieces[] = {
      "a", "abcdefgh", " ", "\"", "\\", "\n", "\x01", "\x7F", std::string(1, '\0'),
      "名", "佐藤, 鈴木", "\xC2\x80", "\xDF\xBF", "\xC1\xBF", "\xC0\x80", "\xE0\xA0\x80",
      "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80",
      "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE3\x81",
      "\xF0\x9F\x98", "\x80", "\xBF", "\xFF", "\x81\x5C", "\x82\xA0", "\x95\x5C"};
  // A fixed seed makes every run draw the same 20000 strings, so a failure repeats.
  std::mt19937 rng(20261214);
  // Each string has 0 to 12 pieces, so the empty string and mixes of valid and broken sequences
  // are both drawn.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), count(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    for (std::size_t k = count(rng); k > 0; --k) in += pieces[pick(rng)];
    // ASSERT stops at the first mismatch and prints the input bytes.
    ASSERT_EQ(JsonString(in), ReferenceJsonString(in)) << ::testing::PrintToString(in);
  }
  // Each piece is also checked alone, in case the random draws missed one.
  for (const std::string& p : pieces) {
    EXPECT_EQ(JsonString(p), ReferenceJsonString(p)) << ::testing::PrintToString(p);
  }
}

TEST(Jsonl, RowsOfAReopenedLogComeInThePrintedOrder) {
  ResultsGrid g = GridWithRows();
  // Printing the error row before the findings row records that order in the grid.
  NoteRowPrinted(g, kErrorSheet, 1);
  NoteRowPrinted(g, kFindingsSheet, 1);
  std::vector<std::string> rows = RenderAllRows(g);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind("{\"type\":\"event\"", 0), 0u);
  EXPECT_EQ(rows[1].rfind("{\"type\":\"finding\"", 0), 0u);

  // Without a recorded order (or with a broken one): findings, then events.
  g.Properties()[std::string(kPropRowOrder)] = "X9 F7 E";
  rows = RenderAllRows(g);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind("{\"type\":\"finding\"", 0), 0u);
}

TEST(Jsonl, SummaryFromACompletedGrid) {
  ResultsGrid g = GridWithRows();
  // Properties hold numbers as text, and the summary prints them as numbers.
  g.Properties()[std::string(kPropFolders)] = "9";
  g.Properties()[std::string(kPropMode)] = "quick";
  g.Properties()[std::string(kPropSkippedUnchanged)] = "95";
  g.Properties()[std::string(kPropRestored)] = "4";
  EventLog log;
  ReportStart start;
  start.searchId = "134D6F316B48A7";
  start.start = {2024, 1, 15, 9, 30, 0};
  // The summary reads the search ID and file counts that the two report calls leave in the grid.
  StartReport(g, start, log);
  ReportEnd end;
  end.start = start.start;
  end.end = start.start;
  end.stopped = true;
  end.filesMet = 120;
  end.filesSearched = 100;
  end.filesNotSearched = 20;
  end.bytesMet = 123456;
  EndReport(g, end, log);
  // listed and events come from the grid's rows and totals from its counts; the log path is passed
  // through as given.
  EXPECT_EQ(RenderSummary(SummaryFromGrid(g, "LOG/134D6F316B48A7.PLG")),
            "{\"type\":\"summary\",\"search_id\":\"134D6F316B48A7\","
            "\"log\":\"LOG/134D6F316B48A7.PLG\",\"files\":120,\"searched\":100,"
            "\"excluded\":20,\"listed\":1,\"events\":1,\"bytes\":123456,\"folders\":9,"
            "\"totals\":{\"MYOUJI\":2,\"TEL\":3,\"MAIL\":1,\"UDIC1\":1},\"stopped\":true,"
            "\"mode\":\"quick\",\"skipped_unchanged\":95,\"restored\":4}");
}

}  // namespace
}  // namespace kensora::results
