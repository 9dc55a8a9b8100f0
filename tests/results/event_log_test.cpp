#include <gtest/gtest.h>

#include <filesystem>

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
  log.SetClock([] { return DateTime{2024, 1, 15, 9, 30, 0}; });
  log.Clear();
  EXPECT_TRUE(std::filesystem::exists(dir.Path("E.TXT")));
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), "");
  log.WriteLine("[端末情報]");
  log.WriteLine("\r\n[検索処理開始]");
  log.WriteTimed("処理中断ボタンが選択されました...検索処理を終了します", true);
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
  log.WriteFileLine("/data/a.txt");
  log.WriteFileLine("/data/a.txt");
  log.WriteFileLine("/data/b.txt");
  log.WriteFileLine("/data/a.txt");
  // A raw Shift_JIS file name is written as it is.
  const std::string sjisName = "/data/" + text::ToCp932("名簿") + ".csv";
  log.WriteFileLine(sjisName);
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")),
            "2024/01/15 10:00:00 : /data/a.txt\r\n2024/01/15 10:00:00 : /data/b.txt\r\n"
            "2024/01/15 10:00:00 : /data/a.txt\r\n2024/01/15 10:00:00 : " +
                sjisName + "\r\n");
}

TEST(EventLog, LostFilesAreRecreatedAndMissingFoldersIgnored) {
  TempDir dir;
  EventLog log;
  log.SetPath(dir.Path("E.TXT"));
  log.Clear();
  log.WriteLine("one");
  std::filesystem::remove(dir.Path("E.TXT"));  // deleted while the search writes
  log.WriteLine("two");
  EXPECT_EQ(ReadBytes(dir.Path("E.TXT")), "two\r\n");

  EventLog nowhere;
  nowhere.SetPath(dir.Path("missing/folder/E.TXT"));
  nowhere.Clear();
  nowhere.WriteLine("lost");  // no error escapes; the line is lost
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
  WriteCloseAsked(log);
  WriteCloseAnswer(log, false);
  WriteAutoSaveStarted(log);
  WriteAutoSaveDone(log, "/srv/report/a.xlsx");
  WriteAutoSaveFailed(log, "/srv/report");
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
  testing::WriteBytes(dir.Path("134D6F316B48A7.PLG"), std::string(1500, 'x'));
  testing::WriteBytes(dir.Path("134d6f316b48a8.plg"), "x");
  testing::WriteBytes(dir.Path("OLD.PLG"), "");
  testing::WriteBytes(dir.Path("134D6F316B48A7.TXT"), "x");
  testing::WriteBytes(dir.Path("README.TXT"), "x");
  std::filesystem::create_directory(dir.Path("134D6F316B48A9.PLG"));  // a folder is no log

  const auto logs = ListSearchLogs(dir.Path());
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0].name, "OLD");
  EXPECT_EQ(logs[0].time, "");
  EXPECT_EQ(logs[0].size, "0 K");
  EXPECT_EQ(logs[1].name, "134D6F316B48A8");
  EXPECT_EQ(logs[1].fileName, "134d6f316b48a8.plg");
  EXPECT_EQ(logs[1].size, "1 K");
  EXPECT_EQ(logs[2].time, "2024年01月15日 09時30分00秒");
  EXPECT_EQ(logs[2].size, "2 K");
  EXPECT_EQ(ListSearchLogs(dir.Path(), true).front().name, "134D6F316B48A7");

  const auto events = ListEventLogs(dir.Path() + "/");
  ASSERT_EQ(events.size(), 1u);  // README.TXT is not a search ID
  EXPECT_EQ(events[0].name, "134D6F316B48A7");
  EXPECT_TRUE(ListEventLogs(dir.Path("none")).empty());
  EXPECT_EQ(FormatKiloSize(1234567), "1,235 K");
}

}  // namespace
}  // namespace kensora::results
