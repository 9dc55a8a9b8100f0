// kensora-scan --open-log run as a real process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "results/jsonl.h"
#include "results/report.h"
#include "results/search_log.h"
#include "test_support.h"

namespace kensora::results {
namespace {

using testing::TempDir;
using testing::WriteBytes;

using Output = testing::ScanOutput;
using testing::RunScan;

// Builds a grid with one error row and one finding row for /data/a.txt, then a start report and an
// end report, so the saved log carries the search ID. The log file is named after that ID.
TEST(OpenLogCommand, PrintsTheRowsOfASavedLog) {
  TempDir dir;
  ResultsGrid g;
  SearchColumns cols;
  cols.selected[3] = true;
  g.ShowSearchColumns(cols);
  RowFileInfo f;
  f.path = "/data/a.txt";
  f.extension = ".TXT";
  g.SetCurrentFile(f);
  g.SetErrorDataAdd("/data/a.txt", "", "x");
  g.SetDataAdd(true, 7, 2, "03-1234-5678, 090-1111-2222", false);
  NoteRowPrinted(g, kErrorSheet, 1);
  NoteRowPrinted(g, kFindingsSheet, 1);
  EventLog log;
  ReportStart start;
  start.searchId = "134D6F316B48A7";
  start.start = {2024, 1, 15, 9, 30, 0};
  StartReport(g, start, log);
  ReportEnd end;
  end.start = end.end = start.start;
  EndReport(g, end, log);
  const std::string path = dir.Path("134D6F316B48A7.PLG");
  ASSERT_TRUE(SaveSearchLog(g, path));

  const Output o = RunScan("--open-log '" + path + "'", dir);
  EXPECT_EQ(o.status, 0) << o.err;
  // Stdout must hold exactly three lines in this order: the error row, the finding row, then the
  // summary made from the grid and the log path, each rendered from the same grid by the library.
  const std::string expected = RenderEventRow(g, 1) + "\n" + RenderFindingRow(g, 1) + "\n" +
                               RenderSummary(SummaryFromGrid(g, path)) + "\n";
  EXPECT_EQ(o.out, expected);
  EXPECT_NE(o.out.find("\"search_id\":\"134D6F316B48A7\""), std::string::npos);
}

// Every failure exits with status 2. A missing file leaves stdout empty and prints the not-found
// message, a file that is not a log prints the invalid-log message, and --open-log with no path
// also fails.
TEST(OpenLogCommand, MissingOrInvalidLogsExitWithStatus2) {
  TempDir dir;
  Output o = RunScan("--open-log '" + dir.Path("none.PLG") + "'", dir);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "指定されたログファイルが存在しません。\n");

  WriteBytes(dir.Path("bad.PLG"), "not a log");
  o = RunScan("--open-log '" + dir.Path("bad.PLG") + "'", dir);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "ログファイルが不正です。\n");

  o = RunScan("--open-log", dir);
  EXPECT_EQ(o.status, 2);
}

}  // namespace
}  // namespace kensora::results
