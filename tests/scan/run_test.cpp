// Whole runs in temporary data roots: report and event log of normal and stopped runs,
// the saved log, the work areas, skip and the unattended end with its shutdown request.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>

#include "../app/temp_root.h"
#include "app/data_root.h"
#include "autorun/auto_run.h"
#include "results/date_time.h"
#include "results/search_log.h"
#include "rules/system_dictionary.h"
#include "rules/targets.h"
#include "rules/text_file.h"
#include "scan/scan_run.h"
#include "scan_tree.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

using testing::TempRoot;
using testing::TempTree;

std::string Sjis(const std::string& utf8) { return text::ToCp932(utf8); }

// Reads the run's event log and converts it from CP932, so the checks below can compare it with
// UTF-8 literals.
std::string EventLogText(const RunOutcome& o) {
  std::string bytes;
  rules::ReadFileBytes(o.eventLogPath, bytes);
  return text::FromCp932(bytes);
}

// Builds a request that uses the system dictionary with FINDMODE 0 and selects only the Tel and
// Mail categories, with one target row per given path. The lists are left unset, so each test
// points req.lists at the fixture's lists itself.
RunRequest Request(const std::vector<std::string>& targets) {
  RunRequest r;
  r.tables = rules::GetSystemDictionary();
  r.settings.FINDMODE = 0;
  r.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  r.selection.selected[static_cast<size_t>(CategoryIndex::Mail)] = true;
  rules::PathSet list;
  for (const auto& t : targets) list.Add(t);
  r.targets = rules::BuildTargetTable(list);
  return r;
}

// Each test gets a fresh data root with its work folders and a tree of three files. a.txt holds a
// phone number and a mail address, sub/b.txt holds no findings, and FOO/c.txt holds a phone
// number. The folder-exclude list names FOO, so c.txt must never be searched or logged.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app::CreateWorkFolders(root));
    ASSERT_NE(rules::GetSystemDictionary(), nullptr);
    tree.Write("d/a.txt", Sjis("連絡先 03-1234-5678 a@example.jp"));
    tree.Write("d/sub/b.txt", Sjis("なし"));
    tree.Write("d/FOO/c.txt", Sjis("090-1111-2222"));
    rules::ParseListText(rules::ListKind::FolderExclude, "FOO\r\n", lists);
  }
  TempRoot root;
  TempTree tree;
  rules::ListSets lists;
};

TEST_F(RunFixture, NormalRunLeavesReportEventLogAndAReopenableLog) {
  // The temporary work and extract folders are made beforehand, so the checks at the end show that
  // the run removes them.
  std::filesystem::create_directories(root / "WORK/TEMP");
  std::filesystem::create_directories(root / "EXTRACT/TEMP");
  RunRequest req = Request({tree / "d"});
  req.lists = &lists;
  ScanRun run(root.path());
  const RunOutcome o = run.Run(req);

  // With FOO excluded, only a.txt and b.txt are searched, and only a.txt is listed. Its single
  // phone number gives the Tel total of 1.
  EXPECT_EQ(o.searchId.size(), 14u);
  EXPECT_EQ(o.logPath, root / ("LOG/" + o.searchId + ".PLG"));
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(o.totals.files, 2u);
  EXPECT_EQ(o.totals.listedFiles, 1u);
  EXPECT_EQ(o.totals.errorEvents, 1u);
  EXPECT_EQ(o.totals.folders, 2u);
  EXPECT_EQ(o.totals.categoryTotals[static_cast<size_t>(CategoryIndex::Tel)], 1);
  EXPECT_EQ(req.targets[0].state, "処理済");
  EXPECT_FALSE(std::filesystem::exists(root / "WORK/TEMP"));
  EXPECT_FALSE(std::filesystem::exists(root / "EXTRACT/TEMP"));

  // The log starts with the terminal-information header and names a.txt. The excluded file never
  // appears in it, and the log ends with the completion line after a blank line and the end
  // section.
  const std::string log = EventLogText(o);
  EXPECT_EQ(log.rfind("[端末情報]\r\n", 0), 0u);
  EXPECT_NE(log.find("\r\n[検索処理ファイル]\r\n"), std::string::npos);
  EXPECT_NE(log.find(" : " + (tree / "d/a.txt") + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find("FOO/c.txt"), std::string::npos);
  EXPECT_NE(log.find("\r\n\r\n[検索処理終了]\r\n"), std::string::npos);
  EXPECT_GE(log.size(), std::string("処理区分:処理完了\r\n").size());
  EXPECT_EQ(log.substr(log.size() - std::string("処理区分:処理完了\r\n").size()),
            "処理区分:処理完了\r\n");

  // The saved log reopens to the same grid.
  results::ResultsGrid reopened;
  ASSERT_EQ(results::OpenSearchLog(o.logPath, reopened).status, results::LogOpenStatus::Ok);
  // Sheets 0 to 2 of the reopened log must match the live grid one by one; the stream index tells
  // which sheet differs.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(reopened.GetSheet(s), run.Grid().GetSheet(s)) << s;
}

// Each findings row carries its own file's modified time, also when files without a row
// (whose dates are never converted) come between them.
TEST_F(RunFixture, FindingsRowsCarryTheirFilesModifiedTimes) {
  // Three distinct modification times are set so that a swapped or stale date would show. 2.txt
  // has no findings, so it gets no row and sits between the two rows.
  const std::time_t times[] = {1500000000, 1600000000, 1700000000};
  tree.Write("m/1.txt", Sjis("03-1234-5678"));
  tree.Write("m/2.txt", Sjis("なし"));
  tree.Write("m/3.txt", Sjis("b@example.jp"));
  for (int i = 0; i < 3; ++i) {
    const std::string path = tree / ("m/" + std::to_string(i + 1) + ".txt");
    // utimensat sets both the access and the modification time of each file to times[i].
    const timespec ts[2] = {{times[i], 0}, {times[i], 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
  }
  RunRequest req = Request({tree / "m"});
  req.lists = &lists;
  ScanRun run(root.path());
  run.Run(req);
  const auto& rows = run.Grid().GetSheet(results::kFindingsSheet);
  ASSERT_EQ(rows.RowCount(), 2);
  // Findings row r comes from file[r-1], so row 1 is 1.txt with 1500000000 and row 2 is 3.txt with
  // 1700000000.
  const int file[] = {0, 2};
  for (int r = 1; r <= 2; ++r) {
    const std::time_t t = times[file[r - 1]];
    EXPECT_EQ(rows.At(r, results::kColPath).text,
              tree / ("m/" + std::to_string(file[r - 1] + 1) + ".txt"));
    EXPECT_EQ(rows.At(r, results::kColModified).text,
              results::FormatGridDate(results::ToDateTime(t))) << r;
  }
}

// A second quick search decides unchanged files from its records and reads the changed
// and new ones among them: its rows and totals are those of a normal search of the tree.
TEST_F(RunFixture, QuickSearchReadsChangedFilesAmongUnchangedOnesLikeANormalSearch) {
  tree.Write("q/1.txt", Sjis("03-1234-5678"));
  tree.Write("q/2.txt", Sjis("なし"));
  tree.Write("q/3.txt", Sjis("なし"));
  tree.Write("q/4.txt", Sjis("c@example.jp"));
  // Runs one search of q in the given mode with a single job. Only quick runs keep their records.
  auto search = [&](SearchMode mode) {
    RunRequest req = Request({tree / "q"});
    req.lists = &lists;
    req.mode = mode;
    req.keepQuickRecords = mode == SearchMode::Quick;
    req.jobs = 1;
    // The run is held by pointer and returned with its outcome, so its grid stays readable after
    // the lambda returns.
    auto run = std::make_unique<ScanRun>(root.path());
    const RunOutcome o = run->Run(req);
    return std::make_pair(std::move(run), o);
  };
  // The first quick search only stores the records that the second quick search compares against.
  search(SearchMode::Quick);
  // Changed after the unchanged 1.txt and 2.txt, and a new file after it.
  tree.Write("q/3.txt", Sjis("連絡先 06-9876-5432 b@example.jp 06-9876-5432"));
  // Setting a fixed past time makes 3.txt's modified time differ from the one recorded at its
  // first write.
  const timespec later[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tree / "q/3.txt").c_str(), later, 0), 0);
  tree.Write("q/5.txt", Sjis("d@example.jp 090-2222-3333"));

  // The quick search runs before the normal one, so it sees the records from the first quick
  // search.
  const auto [quick, q] = search(SearchMode::Quick);
  const auto [normal, n] = search(SearchMode::Normal);
  const auto& rows = quick->Grid().GetSheet(results::kFindingsSheet);
  // Four files have findings: 1.txt, 3.txt, 4.txt and 5.txt. 3.txt gives one row even with three
  // findings.
  ASSERT_EQ(rows.RowCount(), 4);
  EXPECT_EQ(rows, normal->Grid().GetSheet(results::kFindingsSheet));
  int changedRows = 0;
  for (int r = 1; r <= rows.RowCount(); ++r) changedRows += rows.At(r, results::kColPath).text == tree / "q/3.txt";
  EXPECT_EQ(changedRows, 1);
  EXPECT_EQ(q.totals.categoryTotals, n.totals.categoryTotals);
  // The Tel total is 4: one from 1.txt, two from 3.txt (its repeated number counts twice) and one
  // from 5.txt.
  EXPECT_EQ(q.totals.categoryTotals[static_cast<size_t>(CategoryIndex::Tel)], 4);
  EXPECT_EQ(q.totals.listedFiles, n.totals.listedFiles);
}

TEST_F(RunFixture, StopEndsTheRunWithTheStopLinesAndNoShutdown) {
  tree.Write("e/x.txt", Sjis("03-9999-9999"));
  RunRequest req = Request({tree / "d", tree / "e"});
  req.lists = &lists;
  // Shutdown and automatic CSV saving are both requested, so the checks show that a stop overrides
  // them.
  req.settings.ShutdownAfterRun = 1;
  // A stopped search is never saved as a report, even with automatic saving on.
  const std::string reports = tree / "reports";
  std::filesystem::create_directories(reports);
  req.settings.REPORTSENDFOLDER = reports;
  req.settings.AUTOSAVEFILETYPE = "CSVファイル";
  req.autoSaveReport = true;
  int shutdowns = 0;
  req.requestShutdown = [&](int) { ++shutdowns; };
  // The stop signal is already set when Run starts.
  std::atomic<bool> signal{true};  // as a SIGINT right at the start
  ScanRun run(root.path());
  run.SetStopSignal(&signal);
  const RunOutcome o = run.Run(req);
  EXPECT_TRUE(o.stopped);
  EXPECT_FALSE(o.shutdownRequested);
  EXPECT_EQ(shutdowns, 0);
  // Nothing is listed, yet the second target is still marked with the processed state with zero
  // files searched.
  EXPECT_EQ(o.totals.listedFiles, 0u);
  EXPECT_EQ(req.targets[1].state, "処理済");
  EXPECT_EQ(req.targets[1].filesSearched, 0u);
  const std::string log = EventLogText(o);
  EXPECT_NE(log.find("\r\n\r\n"), std::string::npos);
  EXPECT_NE(log.find(" : 処理中断ボタンが選択されました...検索処理を終了します\r\n"), std::string::npos);
  EXPECT_NE(log.find("処理区分:処理中断\r\n"), std::string::npos);
  // The saved log is still written on a stop, but no report file appears and the summary holds
  // neither a report nor a report error.
  EXPECT_TRUE(std::filesystem::exists(o.logPath));
  EXPECT_TRUE(std::filesystem::is_empty(reports));
  EXPECT_EQ(log.find("報告ファイル"), std::string::npos);
  EXPECT_TRUE(o.summary.report.empty() && o.summary.reportError.empty());
}

TEST_F(RunFixture, TwoSkipsOfOneFileAddOneRow) {
  RunRequest req = Request({tree / "d/a.txt"});
  req.lists = &lists;
  ScanRun run(root.path());
  // At the first progress report with one file searched, it asks for a skip twice in a row.
  // `second` starts true, so a false result proves the second call returned false.
  class SkipTwice : public RunObserver {
   public:
    explicit SkipTwice(ScanRun& r) : run(r) {}
    void Progress(RunProgress p) override {
      if (p.run.searchedFiles == 1 && !done) {
        done = true;
        first = run.RequestSkip();
        second = run.RequestSkip();
      }
    }
    ScanRun& run;
    bool done = false, first = false, second = true;
  } observer(run);
  const RunOutcome o = run.Run(req, &observer);
  // Only the first request is accepted; the repeat while a skip is pending is refused.
  EXPECT_TRUE(observer.first);
  EXPECT_FALSE(observer.second);
  const auto& errors = run.Grid().GetSheet(results::kErrorSheet);
  // The skip leaves exactly one error-sheet row, of the exclusion kind, with the user-skip
  // message.
  ASSERT_EQ(errors.RowCount(), 1);
  EXPECT_EQ(errors.TextAt(1, results::kErrColKind), "除外");
  EXPECT_EQ(errors.TextAt(1, results::kErrColMessage), "ユーザの指示により検索処理をスキップしました。");
  // The skip flag is cleared again by the end of the run.
  EXPECT_FALSE(run.Controls().skip);
  (void)o;
}

TEST_F(RunFixture, UnattendedRunFromAStoredSetEndsWithTheShutdownRequest) {
  // A condition set with shutdown, the Tel item and file mode is stored as AUTO2 and read back.
  // The run below is built from the read-back values, so the round trip is part of the test.
  autorun::StoredConditions c;
  c.options.shutdown = true;
  c.items[static_cast<size_t>(CategoryIndex::Tel)] = true;
  c.fileMode = true;
  c.files = {tree / "d"};
  ASSERT_TRUE(autorun::StoreConditionSet(root, "AUTO2", autorun::BuildConditionText(c)));
  const autorun::StoredConditions back = autorun::ApplyStoredConditions(root, "AUTO2");
  EXPECT_TRUE(back.options.shutdown);
  EXPECT_TRUE(back.items[static_cast<size_t>(CategoryIndex::Tel)]);
  ASSERT_EQ(back.files, c.files);

  // The script writes its arguments to shutdown.txt next to itself. The environment variable
  // points the shutdown request at it, so the test only records the command.
  const std::string recorder = root / "record.sh";
  rules::WriteFileBytes(recorder, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/shutdown.txt\"\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  ::setenv("KENSORA_SHUTDOWN_COMMAND", recorder.c_str(), 1);

  RunRequest req = Request(back.files);
  req.lists = &lists;
  req.selection.selected = back.items;
  req.unattended = true;
  req.settings.QUICKLOG = 0;
  req.settings.ShutdownAfterRun = back.options.shutdown ? 1 : 0;
  req.requestShutdown = [](int mode) { autorun::RequestShutdown(mode); };
  ScanRun run(root.path());
  // Run alone only marks the shutdown as due; nothing is requested and no shutdown line is logged
  // yet.
  RunOutcome o = run.Run(req);
  // The run ends saying the shutdown is due; the front end counts down and finishes.
  EXPECT_TRUE(o.shutdownDue);
  EXPECT_FALSE(o.shutdownRequested);
  EXPECT_EQ(EventLogText(o).find("シャットダウンします"), std::string::npos);
  // FinishShutdown takes the countdown result and sends the request. The environment variable is
  // removed only after this call, so the recorder is still in place when the request goes out.
  run.FinishShutdown(req, CountDownToShutdown(kShutdownSteps, 0, nullptr), o);
  ::unsetenv("KENSORA_SHUTDOWN_COMMAND");

  EXPECT_TRUE(o.shutdownRequested);
  std::string recorded;
  rules::ReadFileBytes(root / "shutdown.txt", recorded);
  // The recorder receives `systemctl poweroff` as its arguments.
  EXPECT_EQ(recorded, "systemctl poweroff\n");
  const std::string log = EventLogText(o);
  EXPECT_NE(log.find(" : 自動実行モードで検索処理を開始します..."), std::string::npos);
  // The automatic-run completion line must come before the shutdown line, and no exit line is
  // logged.
  const size_t done = log.find(" : 自動実行が完了しました\r\n");
  const size_t down = log.find(" : シャットダウンします...\r\n");
  ASSERT_NE(done, std::string::npos);
  ASSERT_NE(down, std::string::npos);
  EXPECT_LT(done, down);
  EXPECT_EQ(log.find("KENSORAを終了します"), std::string::npos);
}

TEST(SurnameCount, LevelsAndLimits) {
  // With the flag true, 500 stays 500 under a limit of 10000 and is cut to 300 by a limit of 300,
  // and 0 becomes 100. With the flag false, the count is 1.
  EXPECT_EQ(RunSurnameCount(500, true, 10000), 500);
  EXPECT_EQ(RunSurnameCount(500, true, 300), 300);
  EXPECT_EQ(RunSurnameCount(0, true, 10000), 100);
  EXPECT_EQ(RunSurnameCount(500, false, 10000), 1);
}

}  // namespace
}  // namespace kensora::scan
