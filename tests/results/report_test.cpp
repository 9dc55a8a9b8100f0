/*
 * Drives StartReport and EndReport on a fixed ReportRun and checks the report sheet cell by cell,
 * including colours and alignment, plus the CP932 event log text the two calls append. StartReport
 * fills the terminal, target and search-process sections and writes the first event log sections.
 * Results are then added to the grid, and EndReport appends times, counts, per-item totals, the
 * extracted-file list and the error list, leaving the report sheet active. GetLogInfo is checked
 * both when it builds file-name parts from settings and when it reads them back out of a written
 * report.
 */
#include <gtest/gtest.h>

#include <vector>

#include "results/log_info.h"
#include "results/report.h"
#include "test_support.h"
#include "text/encoding.h"

namespace kensora::results {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// One report row as (section, name, number, item, value, content).
using Row = std::vector<std::string>;

// Column 0 holds the row number and is checked on its own, so a row is read from columns 1 to 6.
Row RowAt(const ResultsGrid& g, int r) {
  const Sheet& s = g.GetSheet(kReportSheet);
  Row row;
  for (int c = 1; c <= 6; ++c) row.emplace_back(s.TextAt(r, c));
  return row;
}

struct ReportRun {
  TempDir dir;
  SystemSettings settings;
  ResultsGrid grid;
  EventLog log;
  ReportStart start;

  ReportRun() {
    settings.USERNAME = "山田 太郎";
    settings.STAFFID = "S001";
    settings.CORPORATIONNAME = "株式会社例";
    settings.POSTNAME = "総務部";
    settings.PCNUMBER = "PC-01";
    settings.PCCAPTION = "受付端末";
    settings.FINDMODE = 1;
    // start keeps a pointer to this member, so a test may still change run.settings before calling
    // StartReport and the change is used.
    start.settings = &settings;
    start.conditionCode = "000100000000000000000000000000000000001";
    start.terminal.computerName = "PC01";
    start.terminal.userName = "yamada";
    start.terminal.ipAddress = "192.168.001.010";
    start.terminal.macAddress = "0011223344AA";
    start.terminal.domain = "WORKGROUP";
    start.terminal.localDisks = "/ /home ";
    start.targets = {{"/data/docs", "フォルダ"}, {"/data/list.csv", "ファイル"}};
    start.searchId = "134D6F316B48A7";
    start.start = {2024, 1, 15, 9, 30, 0};
    log.SetPath(dir.Path("134D6F316B48A7.TXT"));
    // The fixed clock makes timestamped event lines repeatable; 09:30:02 is the time expected on
    // the unattended-start line.
    log.SetClock([] { return DateTime{2024, 1, 15, 9, 30, 2}; });
    log.Clear();
    SearchColumns cols;
    // Only the name and phone columns and the first user dictionary are shown. The end part marks
    // exactly these three items with [●] and names the dictionary.
    cols.selected[static_cast<int>(CategoryIndex::Shimei)] = true;
    cols.selected[static_cast<int>(CategoryIndex::Tel)] = true;
    cols.udicNames[0] = "顧客";
    grid.ShowSearchColumns(cols);
  }

  // Each file's first SetDataAdd passes true and its second passes false, and the end report lists
  // each file once with both counts. The phone column gets 12 + 2 = 14, which is the total in the
  // item section.
  void AddResults() {
    RowFileInfo f;
    f.path = "/data/docs/a.txt";
    f.extension = ".TXT";
    grid.SetCurrentFile(f);
    grid.SetDataAdd(true, 5, 3, "山田太郎", false);
    grid.SetDataAdd(false, 7, 12, "03-1234-5678", true);
    f.path = "/data/list.csv";
    f.extension = ".CSV";
    grid.SetCurrentFile(f);
    grid.SetDataAdd(true, 7, 2, "090-1111-2222", false);
    grid.SetDataAdd(false, 15, 4, "顧客A", false);
    // With empty texts, the error row carries the access-denied message seen in the report's error
    // list.
    grid.SetErrorDataAdd("/data/docs/locked.txt", "", "");
  }

  // The file counts and byte total reach the result section unchanged. 09:30:00 to 09:35:03 is 303
  // seconds, shown as 0 hours 5 minutes 3 seconds.
  ReportEnd End(bool stopped) {
    ReportEnd e;
    e.start = start.start;
    e.end = {2024, 1, 15, 9, 35, 3};
    e.stopped = stopped;
    e.filesMet = 120;
    e.filesSearched = 100;
    e.filesNotSearched = 20;
    e.bytesMet = 123456;
    e.nameLevelText = "3: 一般的名字(中速)【推奨】";
    return e;
  }
};

TEST(Report, StartPartRowsAndEventLogLines) {
  ReportRun run;
  StartReport(run.grid, run.start, run.log);
  const std::vector<Row> expected = {
      {"★", "【検索結果レポート】", "", "", "", ""},
      {"", "", "", "【検索条件CD】", run.start.conditionCode, "通常検索"},
      {"1", "端末情報", "1", "コンピュータ名", "PC01", ""},
      {"", "", "2", "利用者名(社員番号)", "山田 太郎", "S001"},
      {"", "", "3", "法人名(所属部署)", "株式会社例", "総務部"},
      {"", "", "4", "管理番号(端末説明)", "PC-01", "受付端末"},
      {"", "", "5", "IPアドレス(MACアドレス)", "192.168.001.010", "0011223344AA"},
      {"", "", "6", "ユーザ名(ドメイン／ワークグループ名)", "yamada", "WORKGROUP"},
      {"", "", "7", "ローカルディスク情報", "/ /home ", ""},
      {"", "", "", "", "", ""},
      {"2", "検索対象", "1", "【ファイルフォルダ指定】", "2 個のファイルフォルダが指定されています。", ""},
      {"", "", "", "(1)", "/data/docs", "【フォルダ】"},
      {"", "", "", "(2)", "/data/list.csv", "【ファイル】"},
      {"", "", "", "", "", ""},
      {"3", "検索処理情報", "1", "検索処理ID", "134D6F316B48A7", ""},
      {"", "", "2", "検索対象", "指定した拡張子のみ対象", ""},
      {"", "", "3", "開始時刻", "2024/01/15 09:30:00", ""},
  };
  const Sheet& s = run.grid.GetSheet(kReportSheet);
  // The title, the condition code, seven terminal rows, the target heading with two target rows,
  // two blanks and three search-process rows make 17. The end time and later rows come from
  // EndReport.
  ASSERT_EQ(s.RowCount(), static_cast<int>(expected.size()));
  for (int r = 1; r <= s.RowCount(); ++r) {
    EXPECT_EQ(RowAt(run.grid, r), expected[r - 1]) << "row " << r;
    EXPECT_EQ(s.At(r, 0).text, std::to_string(r));
  }
  // With the default mode, the title cells and the mode text are blue. Row 12 is the first target,
  // with its number right-aligned and its path left-aligned.
  EXPECT_EQ(s.At(1, 1).colour, kBlue);
  EXPECT_EQ(s.At(1, 2).colour, kBlue);
  EXPECT_EQ(s.At(2, 6).colour, kBlue);
  EXPECT_EQ(s.At(12, 4).align, Align::Right);
  EXPECT_EQ(s.At(12, 5).align, Align::Left);

  // The event log writes the hour without padding (9:30:00) where the grid pads it, and the log
  // ends with the heading of the file section.
  EXPECT_EQ(ReadBytes(run.log.Path()),
            text::ToCp932("[端末情報]\r\n"
                          "検索条件CD:000100000000000000000000000000000000001\r\n"
                          "コンピュータ名:PC01\r\n"
                          "IPアドレス(MACアドレス):192.168.001.010,0011223344AA\r\n"
                          "ユーザ名(ドメイン):yamada,WORKGROUP\r\n"
                          "ローカルディスク情報:/ /home \r\n"
                          "\r\n[検索処理開始]\r\n"
                          "ファイルフォルダ指定\r\n/data/docs\r\n/data/list.csv\r\n"
                          "検索対象:指定した拡張子のみ対象\r\n"
                          "開始時刻:2024/01/15 9:30:00\r\n"
                          "\r\n[検索処理ファイル]\r\n"));
}

TEST(Report, ModeTextsDriveModeAndUnattendedStart) {
  ReportRun run;
  run.start.searchMode = 2;
  run.start.searchDay = "2024/01/05";
  run.start.driveMode = true;
  run.start.unattended = true;
  run.start.drives = {{"/", true, true}, {"/mnt/usb", false, false}, {"/home", false, true},
                      {"/srv", true, true}};
  // FINDMODE 0 makes the target text "all files", where 1 gave "only the listed extensions".
  run.settings.FINDMODE = 0;
  StartReport(run.grid, run.start, run.log);
  const Sheet& s = run.grid.GetSheet(kReportSheet);
  EXPECT_EQ(s.TextAt(2, 6), "日付指定検索(2024/01/05以降に変化があった分のみ)");
  EXPECT_EQ(s.At(2, 6).colour, kRed);
  // This drive list gives the red partial-selection text. The second run's list, without /home and
  // /srv, gives the black all-selected text.
  EXPECT_EQ(RowAt(run.grid, 11),
            (Row{"2", "検索対象", "1", "【ドライブ指定】", "/ ", "一部のローカルディスクが選択されていません。"}));
  EXPECT_EQ(s.At(11, 6).colour, kRed);
  // Drive mode has one drive row and a blank in place of one row per target, so the search-target
  // row moves from 16 to 14.
  EXPECT_EQ(s.TextAt(14, 5), "すべてのファイルが対象");
  const std::string log = text::FromCp932(ReadBytes(run.log.Path()));
  // Drive mode writes its own heading instead of the target list. The unattended start adds a line
  // stamped by the fixed clock just before the file section.
  EXPECT_NE(log.find("\r\n[検索処理開始]\r\nドライブ指定\r\n検索対象:"), std::string::npos);
  EXPECT_NE(log.find("開始時刻:2024/01/15 9:30:00\r\n\r\n2024/01/15 9:30:02 : "
                     "自動実行モードで検索処理を開始します...\r\n\r\n[検索処理ファイル]\r\n"),
            std::string::npos);

  ReportRun all;
  all.start.driveMode = true;
  all.start.drives = {{"/", true, true}, {"/mnt/usb", false, false}};
  StartReport(all.grid, all.start, all.log);
  EXPECT_EQ(all.grid.GetSheet(kReportSheet).TextAt(11, 6), "すべてのローカルディスクが選択されています。");
  EXPECT_EQ(all.grid.GetSheet(kReportSheet).At(11, 6).colour, kBlack);
  EXPECT_EQ(SearchModeText(1, ""), "クイック検索");
  EXPECT_EQ(ExtensionModeText(2), "指定した拡張子を除く");
}

TEST(Report, EndPartOfACompletedRun) {
  ReportRun run;
  StartReport(run.grid, run.start, run.log);
  run.AddResults();
  // before is 17, the rows of the start part; EndReport appends below them.
  const int before = run.grid.GetSheet(kReportSheet).RowCount();
  EndReport(run.grid, run.End(false), run.log);
  const Sheet& s = run.grid.GetSheet(kReportSheet);
  std::vector<Row> rows;
  for (int r = before + 1; r <= s.RowCount(); ++r) rows.push_back(RowAt(run.grid, r));
  const std::vector<Row> expected = {
      {"", "", "2", "終了時刻", "2024/01/15 09:35:03", ""},
      {"", "", "3", "処理時間", "0時間5分3秒", ""},
      {"", "", "4", "処理区分", "処理完了", ""},
      {"", "", "", "", "", ""},
      {"4", "検索結果情報", "1", "総サーチファイル", "120", "個中"},
      {"", "", "2", "対象ファイル", "100", "個"},
      {"", "", "3", "対象外ファイル", "20", "個"},
      {"", "", "4", "検索抽出ファイル", "2", "個"},
      {"", "", "5", "エラーイベント情報", "1", "個"},
      {"", "", "6", "総サーチファイルサイズ", "123456", "バイト"},
      {"", "", "", "", "", ""},
      {"5", "検索結果抽出情報", "1", "[●]氏名（3: 一般的名字(中速)【推奨】)", "3", "個"},
      {"", "", "2", "[　 ]名字のみ", "0", "個"},
      {"", "", "3", "[　 ]住所", "0", "個"},
      {"", "", "4", "[●]電話番号", "14", "個"},
      {"", "", "5", "[　 ]クレジットカード", "0", "個"},
      {"", "", "6", "[　 ]メール", "0", "個"},
      {"", "", "7", "[　 ]口座情報", "0", "個"},
      {"", "", "8", "[　 ]機密文書", "0", "個"},
      {"", "", "9", "[　 ]パスワード情報", "0", "個"},
      {"", "", "10", "[　 ]個人情報キーワード", "0", "個"},
      {"", "", "11", "[　 ]フリーキーワード", "0", "個"},
      {"", "", "12", "[●]ユーザ辞書1:顧客", "4", "個"},
      {"", "", "13", "[　 ]ユーザ辞書2", "0", "個"},
      {"", "", "14", "[　 ]ユーザ辞書3", "0", "個"},
      {"", "", "15", "[　 ]ユーザ辞書4", "0", "個"},
      {"", "", "16", "[　 ]ユーザ辞書5", "0", "個"},
      {"", "", "", "", "", ""},
      {"6", "検索抽出ファイル一覧", "", "抽出ファイル数", "2", "個"},
      {"", "", "", "(1)", "/data/docs/a.txt", "[氏名] 3 [電話番号] 12 "},
      {"", "", "", "(2)", "/data/list.csv", "[電話番号] 2 [顧客] 4 "},
      {"", "", "", "", "", ""},
      {"7", "エラーイベント情報", "", "エラーイベント情報ファイル数", "1", "個"},
      {"", "", "", "(1)", "/data/docs/locked.txt", "【エラー】このファイルはアクセスが拒否されました。"},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "end row " << i;
  // Row before + 5 holds the total of 120 and row before + 29 is the extracted-file heading; both
  // are right-aligned.
  EXPECT_EQ(s.At(before + 5, 5).align, Align::Right);
  EXPECT_EQ(s.At(before + 29, 4).align, Align::Right);
  EXPECT_EQ(run.grid.ActiveSheet(), kReportSheet);

  // Only the tail is compared, because the log also holds the start part written earlier.
  const std::string log = ReadBytes(run.log.Path());
  const std::string tail =
      text::ToCp932("\r\n[検索処理終了]\r\n終了時刻:2024/01/15 9:35:03\r\n"
                    "処理時間:0時間5分3秒\r\n処理区分:処理完了\r\n");
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST(Report, StoppedRunIsMarkedCancelled) {
  ReportRun run;
  StartReport(run.grid, run.start, run.log);
  const int before = run.grid.GetSheet(kReportSheet).RowCount();
  EndReport(run.grid, run.End(true), run.log);
  const Sheet& s = run.grid.GetSheet(kReportSheet);
  // before + 3 is the status row. A stop shows as interrupted, with a red cancel message, while
  // the status value stays black.
  EXPECT_EQ(RowAt(run.grid, before + 3),
            (Row{"", "", "4", "処理区分", "処理中断", "ユーザによって処理がキャンセルされました。"}));
  EXPECT_EQ(s.At(before + 3, 6).colour, kRed);
  EXPECT_EQ(s.At(before + 3, 5).colour, kBlack);
  const std::string log = ReadBytes(run.log.Path());
  const std::string last = text::ToCp932("処理区分:処理中断\r\n");
  EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

TEST(LogInfo, FileNameSuffixFromSettingsAndFromAReopenedReport) {
  SystemSettings st;
  st.USERNAME = "YAMADA";
  // The condition code is trimmed. The suffix joins computer, user and start time as
  // yyyymmddhhmmss, each after an underscore.
  LogInfo info = GetLogInfo(st, "PC01", DateTime{2024, 1, 15, 9, 30, 0}, " CODE ");
  EXPECT_EQ(GetMakeLogFileName(info, st), "_PC01_YAMADA_20240115093000");
  EXPECT_EQ(info.conditionCode, "CODE");

  struct Case {
    std::string computer, user;
    int16_t staffSwitch;
    std::string staff;
    std::string want;
  };
  // A zero DateTime adds no time part. With FILEELEMENT_STAFFID at 1, the trimmed and cleaned
  // staff ID is appended last.
  const std::vector<Case> cases = {
      {"   ", "YAMADA", 0, "", "_YAMADA"},                 // blank computer name
      {"PC01", "山田 太郎", 0, "", "_PC01_山田太郎"},        // space removed
      {"PC.01", "a:b", 1, " S1 ", "_PC01_ab_S1"},           // cleaned, staff ID trimmed
      {"PC01", "山田　太郎", 1, "営業/1", "_PC01_山田太郎_営業1"},  // no folder separator
  };
  for (const Case& c : cases) {
    SystemSettings s;
    s.USERNAME = c.user;
    s.STAFFID = c.staff;
    s.FILEELEMENT_STAFFID = c.staffSwitch;
    EXPECT_EQ(GetMakeLogFileName(GetLogInfo(s, c.computer, DateTime{}, ""), s), c.want)
        << c.computer << "/" << c.user;
  }

  ReportRun run;
  StartReport(run.grid, run.start, run.log);
  // Read back from the written report rows, the user name loses its space, and the ID, date and
  // start match the report's start.
  const LogInfo reopened = GetLogInfo(run.grid);
  EXPECT_EQ(reopened.conditionCode, run.start.conditionCode);
  EXPECT_EQ(reopened.computerName, "PC01");
  EXPECT_EQ(reopened.userName, "山田太郎");
  EXPECT_EQ(reopened.staffId, "S001");
  EXPECT_EQ(reopened.postName, "総務部");
  EXPECT_EQ(reopened.pcCaption, "受付端末");
  EXPECT_EQ(reopened.pcNumber, "PC-01");
  EXPECT_EQ(reopened.searchId, "134D6F316B48A7");
  EXPECT_EQ(reopened.searchDate, "20240115093000");
  ASSERT_TRUE(reopened.start.has_value());
  EXPECT_EQ(*reopened.start, (DateTime{2024, 1, 15, 9, 30, 0}));
}

}  // namespace
}  // namespace kensora::results
