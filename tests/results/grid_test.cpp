/*
 * Tests ResultsGrid, which keeps three sheets (findings, error events and report) and fills them
 * as a search reports files. SetCurrentFile names the file; SetDataAdd then writes category counts
 * and notes into that file's findings row, with true beginning the row and false adding to it.
 * SetErrorDataAdd adds an error-sheet row that takes defaults from the current file. Each change
 * also updates counters and row flags, and reports to an optional observer, which Recorder
 * implements to capture status panel texts and target-row values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system_settings.h"
#include "results/results_grid.h"

namespace kensora::results {
namespace {

// Records what a front end would be told.
struct Recorder : GridObserver {
  // Each status-panel update as its panel number and text, in call order.
  std::vector<std::pair<int, std::string>> panels;
  // Each target-row update, in call order.
  std::vector<TargetRowValues> targetRows;
  void StatusPanel(int panel, const std::string& text) override { panels.emplace_back(panel, text); }
  void TargetRow(const TargetRowValues& v) override { targetRows.push_back(v); }
};

RowFileInfo File(const std::string& path, const std::string& ext, std::int64_t size = 10) {
  RowFileInfo f;
  f.path = path;
  f.extension = ext;
  f.size = size;
  // The type name depends only on whether an extension is given; tests that need another one
  // overwrite it.
  f.typeName = ext == "" ? "ファイル" : "テキスト文書";
  // Fixed times keep the date columns predictable.
  f.modified = {2024, 1, 15, 9, 30, 0};
  f.created = {2023, 12, 1, 8, 0, 5};
  return f;
}

SearchColumns Select(std::initializer_list<int> categories) {
  SearchColumns c;
  // Sets the chosen category indices; every other category stays unselected.
  for (int i : categories) c.selected[i] = true;
  return c;
}

TEST(ResultsGrid, ResetBuildsThreeEmptySheetsWithTheirLayout) {
  ResultsGrid g;
  const Sheet& f = g.GetSheet(kFindingsSheet);
  EXPECT_EQ(f.name, "検索抽出ファイル一覧");
  EXPECT_EQ(g.GetSheet(kErrorSheet).name, "エラーイベント情報");
  EXPECT_EQ(g.GetSheet(kReportSheet).name, "検索結果レポート");
  // The findings, error and report sheets have 25, 10 and 8 columns even before any row exists.
  EXPECT_EQ(f.ColumnCount(), 25);
  EXPECT_EQ(g.GetSheet(kErrorSheet).ColumnCount(), 10);
  EXPECT_EQ(g.GetSheet(kReportSheet).ColumnCount(), 8);
  EXPECT_EQ(f.RowCount(), 0);
  // Columns 0 and 23 start hidden; column 23 holds the row status.
  EXPECT_TRUE(f.columns[0].hidden);
  EXPECT_TRUE(f.columns[23].hidden);
  EXPECT_EQ(f.columns[23].caption, "ステータス");
  EXPECT_EQ(f.columns[24].caption, "　");
  // The header span covers columns 2 and 3 of the findings sheet; the report sheet has none,
  // marked by -1.
  EXPECT_EQ(f.headerSpanFirst, 2);
  EXPECT_EQ(f.headerSpanLast, 3);
  EXPECT_EQ(g.GetSheet(kReportSheet).headerSpanFirst, -1);
  // All fifteen category and dictionary columns start hidden until ShowSearchColumns runs.
  for (int c = 5; c <= 19; ++c) EXPECT_TRUE(f.columns[c].hidden) << c;
  EXPECT_DOUBLE_EQ(f.columns[5].width, 3.35);  // "氏名": 2 characters / 4 * 6.7
  // Width is characters / 4 * 6.7: 電話番号 has 4 characters and gets 6.7, クレジット has 5 and gets 8.375.
  EXPECT_DOUBLE_EQ(f.columns[7].width, 6.7);
  EXPECT_DOUBLE_EQ(f.columns[9].width, 8.375);  // "クレジット"
  // A dictionary column without a name gets a numbered default caption.
  EXPECT_EQ(f.columns[15].caption, "1辞書");
  EXPECT_EQ(g.GetSheet(kErrorSheet).columns[4].align, Align::Left);
  EXPECT_EQ(g.GetSheet(kReportSheet).columns[1].kind, CellKind::Text);
}

TEST(ResultsGrid, ShowSearchColumnsShowsOnlyTheSearchedCategories) {
  ResultsGrid g;
  g.ShowSearchColumns(Select({static_cast<int>(CategoryIndex::Tel)}));
  const Sheet& f = g.GetSheet(kFindingsSheet);
  // Only TEL's column 7 is shown; the fixed columns around the categories stay visible and the
  // status column stays hidden.
  for (int c = 5; c <= 19; ++c) EXPECT_EQ(f.columns[c].hidden, c != 7) << c;
  // Once shown, the category columns all take the width 6.7 instead of their caption widths.
  for (int c = 5; c <= 14; ++c) EXPECT_DOUBLE_EQ(f.columns[c].width, 6.7) << c;
  for (int c : {1, 2, 3, 4, 20, 21, 22}) EXPECT_FALSE(f.columns[c].hidden) << c;
  EXPECT_TRUE(f.columns[23].hidden);

  SearchColumns withDics = Select({1});  // MYOUJI shares column 5
  withDics.udicNames[0] = "顧客名簿";      // 4 characters
  withDics.udicNames[2] = "取引先担当者一覧";  // 8 characters
  g.ShowSearchColumns(withDics);
  EXPECT_FALSE(f.columns[5].hidden);
  EXPECT_EQ(f.columns[15].caption, "顧客名簿");
  // Dictionary widths follow the same rule applied to their names: 4 characters give 6.7 and 8
  // give 13.4.
  EXPECT_DOUBLE_EQ(f.columns[15].width, 6.7);
  EXPECT_FALSE(f.columns[15].hidden);
  // The second dictionary has no name, so its column stays hidden and keeps the default caption.
  EXPECT_TRUE(f.columns[16].hidden);
  EXPECT_EQ(f.columns[16].caption, "2辞書");
  EXPECT_DOUBLE_EQ(f.columns[17].width, 13.4);
  // SHIMEI and MYOUJI share column 5, so its code depends on which of the two is selected.
  EXPECT_EQ(ColumnCategoryCode(5, withDics), "MYOUJI");
  EXPECT_EQ(ColumnCategoryCode(5, Select({0})), "SHIMEI");
  EXPECT_EQ(ColumnCategoryCode(9, withDics), "CREDIT");
  EXPECT_EQ(ColumnCategoryCode(14, withDics), "FREE");
  EXPECT_EQ(ColumnCategoryCode(17, withDics), "UDIC3");
  // Mail, category index 4, is column 8.
  EXPECT_EQ(CategoryColumn(static_cast<int>(CategoryIndex::Mail)), 8);
}

TEST(ResultsGrid, FindingsOfOneFileShareOneRowWithTheLatestCounts) {
  ResultsGrid g;
  Recorder rec;
  g.SetObserver(&rec);
  g.ShowSearchColumns(Select({0, 3, 4}));
  g.SetCurrentFile(File("/data/名簿.txt", ".TXT", 1234567));
  // Every call writes to the current file's row; only the first passes true.
  g.SetDataAdd(true, 7, 1, "03-1234-5678", false);
  g.SetDataAdd(false, 7, 2, "03-1234-5678, 090-1111-2222", true);
  g.SetDataAdd(false, 8, 1, "a@example.jp", false);
  g.SetDataAdd(false, 5, 3, "山田太郎", false);  // SHIMEI
  g.SetDataAdd(false, 5, 4, "山田", true);       // MYOUJI writes the same cell; later wins

  const Sheet& f = g.GetSheet(kFindingsSheet);
  ASSERT_EQ(f.RowCount(), 1);
  // Columns 0 and 1 both hold the row number, and the icon is KEY_ followed by the upper-case
  // extension.
  EXPECT_EQ(f.At(1, 0).text, "1");
  EXPECT_EQ(f.At(1, 1).text, "1");
  EXPECT_EQ(f.At(1, 2).image, "KEY_.TXT");
  EXPECT_EQ(f.At(1, 3).text, "/data/名簿.txt");
  EXPECT_EQ(f.At(1, 4).text, "1234567");
  // The second TEL call replaced the count, colour and note; red marks the count flagged as
  // maximum.
  EXPECT_EQ(f.At(1, 7).text, "2");
  EXPECT_EQ(f.At(1, 7).colour, kRed);
  EXPECT_EQ(f.At(1, 7).note, "03-1234-5678, 090-1111-2222");
  EXPECT_EQ(f.At(1, 8).colour, kBlack);
  // The MYOUJI call's count and note replace the SHIMEI ones in their shared column.
  EXPECT_EQ(f.At(1, 5).text, "4");
  EXPECT_EQ(f.At(1, 5).note, "山田");
  EXPECT_EQ(f.At(1, 20).text, "テキスト文書");
  EXPECT_EQ(f.At(1, 21).text, "2024/01/15 09:30:00");
  EXPECT_EQ(f.At(1, 22).text, "2023/12/01 08:00:05");
  // The hidden status column marks the row as extracted.
  EXPECT_EQ(f.At(1, 23).text, "抽出");
  EXPECT_EQ(f.At(1, 4).kind, CellKind::NumberSep);
  EXPECT_EQ(f.At(1, 3).align, Align::Left);
  // The total and per-target counters rise once for the file, however many calls it took.
  EXPECT_EQ(g.Counters().extractedFiles, 1);
  EXPECT_EQ(g.Counters().extractedFilesTarget, 1);
  EXPECT_TRUE(g.Flags().listed);
  EXPECT_TRUE(g.Flags().findingsRow);
  EXPECT_FALSE(g.Flags().errorEvent);
  ASSERT_FALSE(rec.targetRows.empty());
  EXPECT_EQ(rec.targetRows.back().extractedFiles, 1);

  // After ResetFileFlags, the next true call opens a fresh row for the new file.
  g.ResetFileFlags();
  g.SetCurrentFile(File("/data/noext", ""));
  g.SetDataAdd(true, 8, 1, "b@example.jp", false);
  EXPECT_EQ(f.RowCount(), 2);
  // A file without an extension gets the NONCATEFILE icon.
  EXPECT_EQ(f.At(2, 2).image, "NONCATEFILE");
  EXPECT_EQ(f.At(2, 7).text, "");  // no carry-over from the previous file
}

TEST(ResultsGrid, StatusPanelsShowCountsWithThousandsSeparators) {
  ResultsGrid g;
  Recorder rec;
  g.SetObserver(&rec);
  g.ShowSearchColumns(Select({3}));
  // 1234 files with one row each, so the count needs a thousands separator.
  for (int i = 0; i < 1234; ++i) {
    g.SetCurrentFile(File("/d/" + std::to_string(i) + ".txt", ".TXT"));
    g.SetDataAdd(true, 7, 1, "x", false);
  }
  std::string last5;
  // Keeps only the last text for panel 5; earlier ones show the running count.
  for (const auto& [panel, text] : rec.panels) {
    if (panel == 5) last5 = text;
  }
  EXPECT_EQ(last5, "抽出:1,234");
  g.SetErrorDataAdd("/d/x", "", "");
  // An error row updates panel 6 with its own count, and that is the latest observer call.
  EXPECT_EQ(rec.panels.back(), std::make_pair(6, std::string("情報:1")));
}

TEST(ResultsGrid, ErrorRowsTakeDefaultsFromTheCurrentFile) {
  struct Case {
    std::string path, ext, type, kind, message, wantKind, wantMessage, wantImage;
  };
  // An empty kind and message are filled from the file: the kind becomes エラー, and here the .TXT
  // file gets the access-denied text while .XML and .ZIP get the cannot-open text. Given values,
  // as in the folder case, are kept.
  const std::vector<Case> cases = {
      {"/d/a.xml", ".XML", "XML 文書", "", "", "エラー", "このファイルは開くことができませんでした。", "KEY_.XML"},
      {"/d/a.txt", ".TXT", "テキスト文書", "", "", "エラー", "このファイルはアクセスが拒否されました。", "KEY_.TXT"},
      {"/d/a.zip", ".ZIP", "ZIP", "", "", "エラー", "このファイルは開くことができませんでした。", "KEY_.ZIP"},
      {"/d/cache", "", "フォルダ", "除外", "フォルダ除外設定により検索処理をスキップしました。",
       "除外", "フォルダ除外設定により検索処理をスキップしました。", "FOLDER"},
  };
  ResultsGrid g;
  // A fixed clock keeps the error time column predictable.
  g.SetClock([] { return DateTime{2024, 1, 15, 9, 30, 1}; });
  int row = 0;
  for (const Case& c : cases) {
    RowFileInfo f = File(c.path, c.ext, 42);
    f.typeName = c.type;
    g.ResetFileFlags();
    g.SetCurrentFile(f);
    g.SetErrorDataAdd(c.path, c.kind, c.message);
    ++row;
    const Sheet& e = g.GetSheet(kErrorSheet);
    ASSERT_EQ(e.RowCount(), row);
    EXPECT_EQ(e.At(row, 1).text, std::to_string(row));
    EXPECT_EQ(e.At(row, 2).image, c.wantImage);
    EXPECT_EQ(e.At(row, 3).text, c.path);
    EXPECT_EQ(e.At(row, 4).text, "42");
    EXPECT_EQ(e.At(row, 5).text, c.type);
    EXPECT_EQ(e.At(row, 6).text, c.wantKind);
    EXPECT_EQ(e.At(row, 6).align, Align::Centre);
    EXPECT_EQ(e.At(row, 7).text, c.wantMessage);
    EXPECT_EQ(e.At(row, 8).text, "2024/01/15 09:30:01");
    // An error row sets listed and errorEvent but not findingsRow.
    EXPECT_TRUE(g.Flags().listed && g.Flags().errorEvent);
    EXPECT_FALSE(g.Flags().findingsRow);
  }
  EXPECT_EQ(g.Counters().errorEvents, 4);
  EXPECT_EQ(g.Counters().errorEventsTarget, 4);
  // Clears only the per-target counters; the total error-event count stays.
  g.ZeroTargetCounters();
  EXPECT_EQ(g.Counters().errorEvents, 4);
  EXPECT_EQ(g.Counters().errorEventsTarget, 0);
}

TEST(ResultsGrid, IconsAreEmptiedAndRebuiltFromPaths) {
  ResultsGrid g;
  g.ShowSearchColumns(Select({3}));
  g.SetCurrentFile(File("/d/a.csv", ".CSV"));
  g.SetDataAdd(true, 7, 1, "x", false);
  RowFileInfo folder = File("/d/sub", "");
  folder.typeName = "フォルダ";
  g.SetCurrentFile(folder);
  g.SetErrorDataAdd("/d/sub", "除外", "m");
  // Clearing empties every icon cell. Rebuilding derives the icons again from each row's path and
  // type, including the folder icon on the error sheet.
  g.ClearIcons();
  EXPECT_EQ(g.GetSheet(kFindingsSheet).At(1, 2).image, "");
  g.RebuildIcons();
  EXPECT_EQ(g.GetSheet(kFindingsSheet).At(1, 2).image, "KEY_.CSV");
  EXPECT_EQ(g.GetSheet(kErrorSheet).At(1, 2).image, "FOLDER");
  // Dots in folder names don't count, only the last extension is taken and upper-cased, and a
  // trailing dot gives none.
  EXPECT_EQ(ExtensionOf("/a.b/c"), "");
  EXPECT_EQ(ExtensionOf("/a/c.tar.Gz"), ".GZ");
  EXPECT_EQ(ExtensionOf("/a/c."), "");
}

TEST(ResultsGrid, TargetRowShowsZeroForNegativeCounts) {
  ResultsGrid g;
  Recorder rec;
  g.SetObserver(&rec);
  // Searched bytes, searched files, extracted files and state, in that order, going by the checks
  // below.
  g.CurrentTarget() = TargetRowValues{-5, 7, -1, "検索中"};
  // Sends the current target values to the observer once, with negative counts shown as 0.
  g.SetSpDataShow();
  ASSERT_EQ(rec.targetRows.size(), 1u);
  EXPECT_EQ(rec.targetRows[0].searchedBytes, 0);
  EXPECT_EQ(rec.targetRows[0].searchedFiles, 7);
  EXPECT_EQ(rec.targetRows[0].extractedFiles, 0);
  EXPECT_EQ(rec.targetRows[0].state, "検索中");
}

}  // namespace
}  // namespace kensora::results
