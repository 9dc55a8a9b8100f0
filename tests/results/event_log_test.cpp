#include <gtest/gtest.h>

#include <filesystem>

#include "results/event_log.h"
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
