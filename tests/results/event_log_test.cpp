/*
 * Tests of the event log writer and of the folder log listings. Each EventLog test points a log at
 * a temporary folder, usually fixes its clock, clears the file, writes lines and compares the
 * exact bytes on disk. Those bytes are CP932 text with CRLF endings, and timed lines carry a "date
 * time : " prefix. The later tests cover free helpers that write fixed message lines, and the
 * lists of .PLG and .TXT files with their names, times and sizes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "results/event_log.h"
#include "results/log_list.h"
#include "test_support.h"
#include "text/encoding.h"

namespace kensora::results {
namespace {

using testing::ReadBytes;
using testing::TempDir;

TEST(EventLog, WritesCodePage932LinesWithCrLf) {
  TempDir dir;
  EventLog log;
  log.SetPath(dir.Path("E.TXT"));
  // A fixed clock makes stamps predictable: month and day are zero-padded but the hour is not,
  // giving "2024/01/15 9:30:00".
  log.SetClock([] { return DateTime{2024, 1, 15, 9, 30, 0}; });
  log.Clear();
  EXPECT_TRUE(std::filesystem::exists(dir.Path("E.TXT")));
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), "");
  log.WriteLine("[端末情報]");
  log.WriteLine("\r\n[検索処理開始]");
  // With true, a blank line comes before the stamped line, which is the second CRLF before
  // "2024/01/15" in the expected bytes.
  log.WriteTimed("処理中断ボタンが選択されました...検索処理を終了します", true);
  // The expected text is written in UTF-8 and converted, so the file must hold CP932 bytes rather
  // than UTF-8.
  const std::string expected = text::ToCp932(
      "[端末情報]\r\n\r\n[検索処理開始]\r\n\r\n2024/01/15 9:30:00 : "
      "処理中断ボタンが選択されました...検索処理を終了します\r\n");
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), expected);
  log.Clear();  // replaces the file
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), "");
}

TEST(EventLog, RecordsEachFileOnceInARow) {
  TempDir dir;
  EventLog log;
  log.SetPath(dir.Path("E.TXT"));
  log.SetClock([] { return DateTime{2024, 1, 15, 10, 0, 0}; });
  log.Clear();
  // Only the path just before is compared: the repeated a.txt is dropped, but a.txt after b.txt is
  // written again.
  log.WriteFileLine("/data/a.txt");
  log.WriteFileLine("/data/a.txt");
  log.WriteFileLine("/data/b.txt");
  log.WriteFileLine("/data/a.txt");
  // A raw Shift_JIS file name is written as it is.
  const std::string sjisName = "/data/" + text::ToCp932("名簿") + ".csv";
  // These bytes are already CP932, and the expected text appends them unconverted.
  log.WriteFileLine(sjisName);
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")),
            "2024/01/15 10:00:00 : /data/a.txt\r\n2024/01/15 10:00:00 : /data/b.txt\r\n"
            "2024/01/15 10:00:00 : /data/a.txt\r\n2024/01/15 10:00:00 : " +
                sjisName + "\r\n");
}

TEST(EventLog, FileLinesAreTheTimedLinesOfTheirPaths) {
  // Lines of opened files are made with the folder's conversion and the time stamp kept
  // from line to line; they are the bytes a timed line of the path gives.
  const std::string sjis = text::ToCp932("名簿");
  const std::vector<std::string> paths = {
      "/data/a.txt", "/data/b.txt", "/データ/顧客/一覧.csv", "/データ/顧客/a.txt", "/データ/顧客/",
      "/data/" + sjis + ".csv", "/" + sjis + "/a.txt", "/data/\x7f\x1a.txt", "/data/～①.txt",
      "/data/한국.txt", "no-folder.txt", "/data/a.txt"};
  TempDir dir;
  EventLog fast, timed;
  fast.SetPath(dir.Path("F.TXT"));
  timed.SetPath(dir.Path("T.TXT"));
  int second = 0;
  // second / 3 moves the stamp every third line (0,0,0,1,1,1,...), so a kept stamp must be
  // refreshed when the second changes.
  fast.SetClock([&] { return DateTime{2024, 1, 15, 9, 30, second / 3}; });
  timed.SetClock([&] { return DateTime{2024, 1, 15, 9, 30, second / 3}; });
  fast.Clear();
  timed.Clear();
  for (const std::string& p : paths) {
    fast.WriteFileLine(p);
    timed.WriteTimed(p);
    ++second;
  }
  EXPECT_EQ(ReadBytes(dir.Path("F.TXT")), ReadBytes(dir.Path("T.TXT")));
  // The first line is stamped 9:30:00, and its UTF-8 path appears in the file converted to CP932.
  EXPECT_NE(ReadBytes(dir.Path("F.TXT")).find("9:30:00 : " + text::ToCp932("/データ/顧客/一覧.csv\r\n")), std::string::npos);
}

TEST(EventLog, FileLinesFindADeletedFileSoon) {
  TempDir dir;
  EventLog log;
  log.SetPath(dir.Path("E.TXT"));
  log.SetClock([] { return DateTime{2024, 1, 15, 10, 0, 0}; });
  log.Clear();
  log.WriteFileLine("/a/0");
  std::filesystem::remove(dir.Path("E.TXT"));
  // Within one folder and one second: within kFileLinesPerCheck lines.
  for (int i = 1; i <= EventLog::kFileLinesPerCheck; ++i) log.WriteFileLine("/a/" + std::to_string(i));
  ASSERT_TRUE(std::filesystem::exists(dir.Path("E.TXT")));
  EXPECT_NE(ReadBytes(dir.Path("E.TXT")).find("/a/" + std::to_string(EventLog::kFileLinesPerCheck) + "\r\n"),
            std::string::npos);
  // Another folder's first line: at once.
  std::filesystem::remove(dir.Path("E.TXT"));
  // A new folder checks the file at once, so the recreated file holds only this line.
  log.WriteFileLine("/b/1");
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), "2024/01/15 10:00:00 : /b/1\r\n");
  // Any other line: at once.
  std::filesystem::remove(dir.Path("E.TXT"));
  log.WriteLine("next");
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), "next\r\n");
}

TEST(EventLog, LostFilesAreRecreatedAndMissingFoldersIgnored) {
  TempDir dir;
  EventLog log;
  log.SetPath(dir.Path("E.TXT"));
  log.Clear();
  log.WriteLine("one");
  std::filesystem::remove(dir.Path("E.TXT"));  // deleted while the search writes
  log.WriteLine("two");
  // The recreated file holds only what was written after the deletion.
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), "two\r\n");

  EventLog nowhere;
  nowhere.SetPath(dir.Path("missing/folder/E.TXT"));
  nowhere.Clear();
  nowhere.WriteLine("lost");  // no error escapes; the line is lost
  // The missing folders are not created.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
  EventLog unset;
  unset.WriteLine("nothing");  // no path yet: nothing written
}

}  // namespace
}  // namespace kensora::results

namespace kensora::results {
namespace {

TEST(EventLog, InterventionAndReportSavingLines) {
  TempDir dir;
  EventLog log;
  log.SetPath(dir.Path("E.TXT"));
  log.SetClock([] { return DateTime{2024, 1, 15, 9, 30, 0}; });
  log.Clear();
  // Each helper writes fixed lines; the close question opens with a blank line, and a false answer
  // gives the cancel message followed by a blank line.
  WriteCloseAsked(log);
  WriteCloseAnswer(log, false);
  WriteAutoSaveStarted(log);
  WriteAutoSaveDone(log, "/srv/report/a.xlsx");
  WriteAutoSaveFailed(log, "/srv/report");
  // The bytes are decoded from CP932 before comparing. Paths go on a second, indented line.
  EXPECT_EQ(text::FromCp932(ReadBytes(dir.Path("E.TXT"))),
            "\r\n2024/01/15 9:30:00 : 検索処理中にプログラム終了指示を受け付けました...終了確認メッセージを表示\r\n"
            "2024/01/15 9:30:00 : キャンセルボタンが選択されました...処理を続行します\r\n\r\n"
            "\r\n2024/01/15 9:30:00 : 報告ファイルを自動保存します...\r\n"
            "2024/01/15 9:30:00 : 報告ファイルが保存されました\r\n"
            "　　　 報告ファイル : /srv/report/a.xlsx\r\n"
            "2024/01/15 9:30:00 : 報告ファイルの保存に失敗しました...報告先フォルダが見つからないか書込み禁止の可能性があります\r\n"
            "　　 報告先フォルダ : /srv/report\r\n");
}

TEST(LogLists, SearchLogsAndEventLogsOfAFolder) {
  TempDir dir;
  // Sizes are bytes divided by 1000 and rounded up: 1500 gives "2 K", 1 gives "1 K", 0 gives "0
  // K".
  testing::WriteBytes(dir.Path("134D6F316B48A7.PLG"), std::string(1500, 'x'));
  testing::WriteBytes(dir.Path("134d6f316b48a8.plg"), "x");
  testing::WriteBytes(dir.Path("OLD.PLG"), "");
  testing::WriteBytes(dir.Path("134D6F316B48A7.TXT"), "x");
  testing::WriteBytes(dir.Path("README.TXT"), "x");
  std::filesystem::create_directory(dir.Path("134D6F316B48A9.PLG"));  // a folder is no log

  // The default order is descending by name: "OLD" sorts above digits, then A8, then A7; passing
  // true gives ascending order.
  const auto logs = ListSearchLogs(dir.Path());
  ASSERT_EQ(logs.size(), 3u);
  // OLD is not a hex ID, so its time is empty.
  EXPECT_EQ(logs[0].name, "OLD");
  EXPECT_EQ(logs[0].time, "");
  EXPECT_EQ(logs[0].size, "0 K");
  EXPECT_EQ(logs[1].name, "134D6F316B48A8");
  // The name is upper-cased while fileName keeps the case found on disk.
  EXPECT_EQ(logs[1].fileName, "134d6f316b48a8.plg");
  EXPECT_EQ(logs[1].size, "1 K");
  EXPECT_EQ(logs[2].time, "2024年01月15日 09時30分00秒");
  EXPECT_EQ(logs[2].size, "2 K");
  EXPECT_EQ(ListSearchLogs(dir.Path(), true).front().name, "134D6F316B48A7");

  const auto events = ListEventLogs(dir.Path() + "/");
  ASSERT_EQ(events.size(), 1u);  // README.TXT is not a search ID
  EXPECT_EQ(events[0].name, "134D6F316B48A7");
  EXPECT_TRUE(ListEventLogs(dir.Path("none")).empty());
  // 1234567 / 1000 rounds up to 1235, and it is shown with a thousands comma.
  EXPECT_EQ(FormatKiloSize(1234567), "1,235 K");
}

}  // namespace
}  // namespace kensora::results
