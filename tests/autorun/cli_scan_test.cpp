// kensora-scan's full run as an operator uses it: a folder tree with documents in several
// encodings, the files it leaves in the data root, --open-log, --auto and SIGINT.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"
#include "../scan/scan_tree.h"
#include "autorun/auto_run.h"
#include "rules/text_file.h"
#include "text/encoding.h"

extern char** environ;

namespace kensora {
namespace {

using testing::TempRoot;
using testing::TempTree;

using Result = testing::ScanResult;

// Runs the scanner; `interruptAfterMs` >= 0 sends SIGINT after that time.
Result Scan(std::vector<std::string> args, int interruptAfterMs = -1) {
  return testing::RunScanner(std::move(args), interruptAfterMs);
}

std::vector<std::string> Lines(const std::string& s) { return rules::SplitLines(s); }

// Of the files written, the .dll is excluded by extension and the .git folder by the folder
// setting. The summary then reads files 4 (the .git config is not counted), searched 3 once the
// .dll is dropped, listed 2 for the two files with numbers, and events 1, the row for .git.
TEST(ScanCommand, FolderTreeInSeveralEncodingsListsTheRightFilesAndLeavesItsLogs) {
  TempRoot home;
  TempTree tree;
  tree.Write("docs/sjis.txt", text::ToCp932("顧客 03-1234-5678 / yamada@example.co.jp"));
  tree.Write("docs/utf16.txt", text::ToUtf16leBytes("連絡 090-1234-5678"));
  tree.Write("docs/plain/none.txt", "nothing here");
  tree.Write("docs/plain/app.dll", "03-1111-2222");  // excluded by the default list
  tree.Write("docs/.git/config", "03-3333-4444");    // excluded folder

  const Result r = Scan({"--home", home.path(), "--items", "shimei,jhusho,tel,mail,credit",
                         "--name-level", "3", "--set", "FINDMODE=2", tree / "docs"});
  ASSERT_EQ(r.status, 1) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  int findings = 0, events = 0;
  for (const auto& l : lines) {
    if (l.find("\"type\":\"finding\"") != std::string::npos) ++findings;
    if (l.find("\"type\":\"event\"") != std::string::npos) ++events;
  }
  EXPECT_EQ(findings, 2);
  EXPECT_EQ(events, 1);
  EXPECT_NE(r.out.find("sjis.txt\",\"size\""), std::string::npos);
  // sjis.txt holds one phone number and one mail address, while utf16.txt's mobile number has to
  // be read from UTF-16LE bytes to make the second finding.
  EXPECT_NE(r.out.find("\"TEL\":1,\"MAIL\":1"), std::string::npos);
  const std::string& summary = lines.back();
  ASSERT_EQ(summary.rfind("{\"type\":\"summary\"", 0), 0u);
  EXPECT_NE(summary.find("\"files\":4,\"searched\":3,\"excluded\":1,\"listed\":2,\"events\":1"),
            std::string::npos);
  EXPECT_NE(summary.find("\"stopped\":false"), std::string::npos);

  // The key text "search_id": with its opening quote is 13 characters, and the 14 characters after
  // it are the id that names both LOG/<id>.PLG and the CP932 event log EVENTLOG/<id>.TXT.
  const std::string id = summary.substr(summary.find("\"search_id\":\"") + 13, 14);
  EXPECT_TRUE(std::filesystem::exists(home / ("LOG/" + id + ".PLG")));
  std::string ev;
  rules::ReadFileBytes(home / ("EVENTLOG/" + id + ".TXT"), ev);
  EXPECT_NE(text::FromCp932(ev).find("処理区分:処理完了"), std::string::npos);

  // The saved log prints the same rows.
  const Result opened = Scan({"--home", home.path(), "--open-log", home / ("LOG/" + id + ".PLG")});
  ASSERT_EQ(opened.status, 0) << opened.err;
  const auto reopened = Lines(opened.out);
  // Reopening the saved log must give as many lines, equal to the first run's except the final
  // summary line, which is left out of the comparison.
  ASSERT_EQ(reopened.size(), lines.size());
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(reopened[i], lines[i]);
}

// With both 氏名 and 名字のみ chosen, 山田太郎 counts only as a surname: MYOUJI 1 and no SHIMEI key at all.
TEST(ScanCommand, BothNameBoxesSearchSurnamesOnly) {
  TempRoot home;
  TempTree tree;
  tree.Write("docs/name.txt", text::ToCp932("担当 山田太郎"));
  const Result r = Scan({"--home", home.path(), "--items", "shimei,myouji", "--name-level", "1",
                         tree / "docs"});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("\"counts\":{\"MYOUJI\":1}"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"SHIMEI\""), std::string::npos) << r.out;
}

// Exit status 130 is 128 plus SIGINT's number 2. Even when stopped, the run prints a summary with
// stopped true and writes both the .PLG log and an event log marked 処理中断.
TEST(ScanCommand, SigintStopsTheRunAndStillWritesTheLogs) {
  TempRoot home;
  TempTree tree;
  // A large sparse file keeps the reader busy long enough to be interrupted.
  const std::string big = tree / "big/huge.txt";
  std::filesystem::create_directories(tree / "big");
  { std::ofstream(big) << "x"; }
  // 8ull << 30 is 8 GiB, of which only the first byte was written, so the file takes little disk
  // yet keeps the reader busy past the 700 ms before SIGINT.
  std::filesystem::resize_file(big, 8ull << 30);
  const Result r = Scan({"--home", home.path(), "--items", "tel", tree / "big"}, 700);
  EXPECT_EQ(r.status, 130) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"stopped\":true"), std::string::npos);
  const std::string summary = lines.back();
  const std::string id = summary.substr(summary.find("\"search_id\":\"") + 13, 14);
  std::string ev;
  rules::ReadFileBytes(home / ("EVENTLOG/" + id + ".TXT"), ev);
  const std::string log = text::FromCp932(ev);
  EXPECT_NE(log.find("処理中断ボタンが選択されました...検索処理を終了します"), std::string::npos);
  EXPECT_NE(log.find("処理区分:処理中断"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home / ("LOG/" + id + ".PLG")));
}

// Month 13 and day 40 are refused with status 2 before any search, while 2024/1/5 is accepted and
// the saved log holds it zero-padded as 2024/01/05.
TEST(ScanCommand, DateSpecifiedSearchDayIsCheckedAndNormalised) {
  TempRoot home;
  TempTree tree;
  tree.Write("t/a.txt", text::ToCp932("03-1234-5678"));
  const Result bad = Scan({"--home", home.path(), "--items", "tel", "--mode", "date", "--day",
                           "2024/13/40", tree / "t"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("日付を指定して下さい。"), std::string::npos);
  // Files changed after the day are searched; the report names the normalised day.
  const Result ok = Scan({"--home", home.path(), "--items", "tel", "--mode", "date", "--day",
                          "2024/1/5", tree / "t"});
  // a.txt was just written, so it changed after the given day and is listed, giving status 1.
  ASSERT_EQ(ok.status, 1) << ok.err;
  const std::string summary = Lines(ok.out).back();
  const std::string id = summary.substr(summary.find("\"search_id\":\"") + 13, 14);
  const Result opened = Scan({"--home", home.path(), "--open-log", home / ("LOG/" + id + ".PLG")});
  ASSERT_EQ(opened.status, 0);
  std::string log;
  rules::ReadFileBytes(home / ("LOG/" + id + ".PLG"), log);
  EXPECT_NE(log.find("2024/01/05"), std::string::npos);
}

// The set is stored as AUTO3 in the home folder and run by naming /AUTO3 alone. The event log
// records the finished auto-run and the exit, and with QUICKLOG at its default the mode is quick.
TEST(ScanCommand, UnattendedRunOfAStoredSet) {
  TempRoot home;
  TempTree tree;
  tree.Write("t/a.txt", text::ToCp932("03-1234-5678"));
  autorun::StoredConditions c;
  c.items[static_cast<size_t>(CategoryIndex::Tel)] = true;
  c.fileMode = true;
  c.files = {tree / "t"};
  ASSERT_TRUE(autorun::StoreConditionSet(home, "AUTO3", autorun::BuildConditionText(c)));
  const Result r = Scan({"--home", home.path(), "/AUTO3"});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("a.txt"), std::string::npos);
  const std::string summary = Lines(r.out).back();
  const std::string id = summary.substr(summary.find("\"search_id\":\"") + 13, 14);
  std::string ev;
  rules::ReadFileBytes(home / ("EVENTLOG/" + id + ".TXT"), ev);
  const std::string log = text::FromCp932(ev);
  EXPECT_NE(log.find("自動実行が完了しました"), std::string::npos);
  EXPECT_NE(log.find("KENSORAを終了します..."), std::string::npos);
  EXPECT_NE(summary.find("\"mode\":\"quick\""), std::string::npos);  // QUICKLOG=1 by default

  // QUICKLOG=0: a normal search. With QUICKLOG=1 the next unattended run finds the
  // file recorded by the first one unchanged and restores its findings unread.
  const Result normal = Scan({"--home", home.path(), "--set", "QUICKLOG=0", "/AUTO3"});
  EXPECT_NE(Lines(normal.out).back().find("\"mode\":\"normal\""), std::string::npos);
  const Result q = Scan({"--home", home.path(), "/AUTO3"});
  ASSERT_EQ(q.status, 1) << q.err;
  EXPECT_NE(q.out.find("a.txt"), std::string::npos);
  const std::string again = Lines(q.out).back();
  EXPECT_NE(again.find("\"mode\":\"quick\""), std::string::npos) << again;
  EXPECT_NE(again.find("\"restored\":1"), std::string::npos) << again;

  // A set that was never stored selects nothing.
  const Result none = Scan({"--home", home.path(), "--auto", "4"});
  // Set 4 has no stored section, so nothing is selected and the run stops with status 2 and the
  // item-selection message.
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("検索項目を選択してください。"), std::string::npos);
}

}  // namespace
}  // namespace kensora
