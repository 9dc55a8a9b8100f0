// Several files searched at once give exactly the output of one file at a time: the
// rows, the summary, the saved search history log, the event log (but its times) and
// the quick-search records, in a normal search and in the quick search after it; a stop
// leaks nothing of the files after the one it ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../app/scanner_process.h"
#include "rules/text_file.h"
#include "scan_tree.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

using testing::RunScanner;
using testing::ScanResult;
using testing::TempTree;

std::string ToEucJp(const std::string& utf8) {
  iconv_t cd = ::iconv_open("EUC-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string in = utf8, out(utf8.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size(), room = out.size();
  ::iconv(cd, &src, &left, &dst, &room);
  ::iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A mixed tree: text in four encodings with and without findings, a file of several
// blocks, files reaching a maximum (reading stops there), a document and an archive,
// files never read (a link, a FIFO, ".*_"), a file nobody may read and sub-folders.
void MakeTree(const TempTree& t) {
  const std::string person = "氏名 山田太郎 住所 東京都千代田区丸の内1-1-1 電話 03-1234-";
  for (int i = 0; i < 24; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/a/f%02d.txt", i);
    std::string text = i % 3 == 0 ? "nothing to see here\n"
                                  : person + std::to_string(1000 + i) + " u" + std::to_string(i) +
                                        "@example.jp\n";
    switch (i % 4) {
      case 0: t.Write(name, text::ToCp932(text)); break;
      case 1: t.Write(name, text); break;
      case 2: t.Write(name, ToEucJp(text)); break;
      default: t.Write(name, "\xFF\xFE" + text::ToUtf16leBytes(text)); break;
    }
  }
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) {
    big += std::string(900, 'x') + " 090-" + std::to_string(1000 + i % 7) + "-5678\n";
  }
  t.Write("d/a/big.txt", big);
  std::string many;
  for (int i = 0; i < 40; ++i) many += text::ToCp932("電話 06-6" + std::to_string(100 + i) + "-1234 ");
  t.Write("d/a/max.txt", many + std::string(100000, ' ') + text::ToCp932(" m@example.jp"));
  t.Write("d/b/max2.txt", many);
  std::filesystem::copy_file(std::string(KENSORA_SOURCE_DIR) + "/tests/fixtures/documents/sample.docx",
                             t / "d/b/sample.docx");
  t.Write("d/b/work/in.txt", text::ToCp932("担当 03-5555-6666 z@example.jp"));
  const std::string zip = "cd '" + (t / "d/b/work") + "' && 7z a -tzip ../arch.zip in.txt >/dev/null";
  EXPECT_EQ(std::system(zip.c_str()), 0);
  std::filesystem::remove_all(t / "d/b/work");
  std::filesystem::create_symlink(t / "d/a/f01.txt", t / "d/b/link.txt");
  ::mkfifo((t / "d/b/pipe.txt").c_str(), 0600);
  t.Write("d/b/skip.tx_", "03-1234-5678");
  ::chmod(t.Write("d/b/closed.txt", "03-9999-8888").c_str(), 0);
  for (int i = 0; i < 6; ++i) {
    t.Write("d/c/e" + std::to_string(i) + "/g.txt", "090-2222-" + std::to_string(3000 + i));
    t.Write("d/c/e" + std::to_string(i) + "/none.txt", "plain");
  }
}

// Times and the search ID differ from run to run; nothing else may.
std::string Normalise(std::string s, const std::string& searchId, const std::string& home = "") {
  for (const auto& [from, to] : {std::pair{searchId, "ID"}, std::pair{home, "HOME"}}) {
    if (from.empty()) continue;
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  }
  static const std::regex kTime(R"(\d{4}/\d{2}/\d{2} \d{1,2}:\d{2}:\d{2}|\b\d{2}:\d{2}:\d{2}\b)");
  // The elapsed time of the report ("0時間0分1秒"), in UTF-8 and in Shift_JIS.
  static const std::regex kElapsed("\\d+時間\\d+分\\d+秒|\\d+" + text::ToCp932("時間") + "\\d+" +
                                   text::ToCp932("分") + "\\d+" + text::ToCp932("秒"));
  return std::regex_replace(std::regex_replace(s, kTime, "T"), kElapsed, "E");
}

std::string SearchIdOf(const std::string& out) {
  static const std::regex kId(R"re("search_id":"([0-9A-F]+)")re");
  std::smatch m;
  return std::regex_search(out, m, kId) ? m[1].str() : std::string();
}

struct RunFiles {
  int status = -1;
  std::string rows, log, report, eventLog, quick, err;
};

RunFiles Search(const std::string& home, int jobs, std::vector<std::string> extra,
                const std::vector<std::string>& targets) {
  // The search conditions, which also name the quick-search database.
  const std::vector<std::string> items = {"--items", "shimei,jhusho,tel,mail", "--set", "CODE_UTF8=1",
                                          "--set", "CODE_EUC=1", "--set", "COMPRESSED=1", "--set",
                                          "ZIPMODE=1", "--set", "FINDMODE=0"};
  std::vector<std::string> args = {"--home", home, "--no-auto-save", "--jobs", std::to_string(jobs)};
  args.insert(args.end(), items.begin(), items.end());
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), targets.begin(), targets.end());
  const ScanResult r = RunScanner(args);
  RunFiles f;
  f.status = r.status;
  f.err = r.err;
  const std::string id = SearchIdOf(r.out);
  f.rows = Normalise(r.out, id, home);
  const std::string plg = home + "/LOG/" + id + ".PLG";
  f.log = Normalise(RunScanner({"--home", home, "--open-log", plg}).out, id, home);
  const std::string csv = home + "/report.csv";
  RunScanner({"--home", home, "--open-log", plg, "--export", "csv", "--sheet", "report", "--output", csv});
  f.report = Normalise(ReadAll(csv), id, home);
  f.eventLog = Normalise(ReadAll(home + "/EVENTLOG/" + id + ".TXT"), id, home);
  std::vector<std::string> quick = {"--home", home, "--quick-records"};
  quick.insert(quick.end(), items.begin(), items.end());
  f.quick = Normalise(RunScanner(quick).out, id, home);
  return f;
}

void ExpectSame(const RunFiles& one, const RunFiles& four) {
  EXPECT_EQ(one.status, four.status) << four.err;
  EXPECT_EQ(one.rows, four.rows);
  EXPECT_EQ(one.log, four.log);
  EXPECT_EQ(one.report, four.report);
  EXPECT_EQ(one.eventLog, four.eventLog);
  EXPECT_EQ(one.quick, four.quick);
}

TEST(Jobs, FourWorkersGiveTheOutputOfOneInNormalAndQuickSearches) {
  TempTree tree, home1, home4;
  MakeTree(tree);
  const std::vector<std::string> targets = {tree / "d", tree / "missing", tree / "d/a/f05.txt"};
  const RunFiles one = Search(home1.path(), 1, {"--keep-quick"}, targets);
  const RunFiles four = Search(home4.path(), 4, {"--keep-quick"}, targets);
  ExpectSame(one, four);
  // The tree gave what it was made for.
  EXPECT_EQ(one.status, 2) << one.err;  // findings and a missing target
  EXPECT_NE(one.rows.find("/d/a/big.txt"), std::string::npos);
  EXPECT_NE(one.rows.find("\"max\":[\"TEL\"]"), std::string::npos) << one.rows;
  EXPECT_NE(one.rows.find("/d/b/arch.zip"), std::string::npos);
  EXPECT_NE(one.rows.find("/d/b/sample.docx"), std::string::npos);
  EXPECT_NE(one.rows.find("\"excluded\":2"), std::string::npos) << one.rows;
  EXPECT_NE(one.quick.find("/d/c/e5/g.txt"), std::string::npos);
  EXPECT_NE(one.eventLog.find(text::ToCp932("/d/c/e5/none.txt")), std::string::npos);

  // Files changed, added and removed, then a quick search of each data root.
  tree.Write("d/a/f01.txt", "changed 03-4444-5555");
  tree.Write("d/c/e2/new.txt", "added 090-7777-8888");
  std::filesystem::remove(tree / "d/c/e3/g.txt");
  const RunFiles quickOne = Search(home1.path(), 1, {"--mode", "quick"}, targets);
  const RunFiles quickFour = Search(home4.path(), 4, {"--mode", "quick"}, targets);
  ExpectSame(quickOne, quickFour);
  EXPECT_NE(quickOne.rows.find("\"mode\":\"quick\""), std::string::npos);
  EXPECT_NE(quickOne.rows.find("\"skipped_unchanged\":"), std::string::npos);
}

// A stop ends the search at the file being committed: every row before it is the
// one-thread search's, and nothing of a file after it reaches the rows or the records.
TEST(Jobs, AStopLeaksNothingOfTheFilesReadAhead) {
  TempTree tree, homeFull, homeStopped;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/f%03d.txt", i);
    tree.Write(name, std::string(60000, 'x') + " 03-1234-" + std::to_string(1000 + i));
  }
  const RunFiles full = Search(homeFull.path(), 1, {"--keep-quick"}, {tree / "d"});
  const ScanResult stopped = RunScanner(
      {"--home", homeStopped.path(), "--no-auto-save", "--jobs", "4", "--keep-quick", "--items",
       "shimei,jhusho,tel,mail", tree / "d"},
      150);
  const std::string id = SearchIdOf(stopped.out);
  const std::vector<std::string> all = rules::SplitLines(full.rows);
  const std::vector<std::string> part = rules::SplitLines(Normalise(stopped.out, id));
  // The signal may come before the handler is set (a loaded machine) or after the end.
  if (stopped.status == -1) GTEST_SKIP() << "interrupted before the search started";
  ASSERT_GE(part.size(), 1u) << stopped.err;
  if (part.back().find("\"stopped\":true") == std::string::npos) GTEST_SKIP() << "ended before the stop";
  // Rows but the last (the file the stop cut short) and the summary.
  ASSERT_LT(part.size(), all.size());
  for (std::size_t i = 0; i + 2 < part.size(); ++i) EXPECT_EQ(part[i], all[i]) << i;
  // Quick records only of files whose rows were committed before the stop.
  const ScanResult quick =
      RunScanner({"--home", homeStopped.path(), "--quick-records", "--items", "shimei,jhusho,tel,mail"});
  const std::size_t records = rules::SplitLines(quick.out).size();
  EXPECT_LE(records + 1, part.size()) << quick.out;
  for (const std::string& line : rules::SplitLines(quick.out)) {
    if (line.empty()) continue;
    const auto at = line.find("\"path\":\"");
    ASSERT_NE(at, std::string::npos);
    const std::string path = line.substr(at + 8, line.find('"', at + 8) - at - 8);
    EXPECT_NE(Normalise(stopped.out, id).find("\"path\":\"" + path + "\""), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace kensora::scan
