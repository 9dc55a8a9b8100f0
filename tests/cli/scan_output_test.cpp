// kensora-scan as a person or a script meets it, run as a real process: exit statuses
// for targets that cannot be searched, the text format, the progress line on standard
// error, and both name boxes in every command.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"
#include "../scan/scan_tree.h"
#include "cli/terminal_text.h"
#include "rules/text_file.h"
#include "text/encoding.h"

namespace kensora {
namespace {

using testing::TempRoot;
using testing::TempTree;

testing::ScanResult Scan(std::vector<std::string> args) { return testing::RunScanner(std::move(args)); }

std::vector<std::string> Lines(const std::string& s) { return rules::SplitLines(s); }

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(ScanExitStatus, TargetsThatCannotBeSearchedGiveStatusTwoAfterTheOthersAreSearched) {
  TempRoot home;
  TempTree tree;
  const std::string listed = tree.Write("found/a.txt", text::ToCp932("連絡先 03-1234-5678"));
  tree.Write("found/.git/config", "03-3333-4444");  // an exclusion row inside the walk
  tree.Write("found/app.dll", "03-1111-2222");      // excluded by extension, not listed
  tree.Write("empty/none.txt", "nothing here");
  const std::string fifo = tree / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::mkfifo((tree / "found/inner-pipe").c_str(), 0600);  // met inside the walk: excluded
  const std::string missingFile = tree / "no/such.txt";
  const std::string missingFolder = tree / "no/such-folder";

  const struct {
    const char* name;
    std::vector<std::string> targets;
    int status;
    std::string complaint;   // on standard error; empty: nothing there
    int findingRows;         // of a.txt
    bool summary;            // a folder search: its summary row
  } cases[] = {
      {"missing file", {missingFile}, 2, missingFile + ": No such file or directory", 0, false},
      {"listed file and missing file", {listed, missingFile}, 2, missingFile, 1, false},
      {"FIFO named directly", {fifo}, 2, fifo + ": not a regular file (a FIFO)", 0, false},
      {"device named directly", {"/dev/null"}, 2, "/dev/null: not a regular file (a device)", 0, false},
      {"listed file", {listed}, 1, "", 1, false},
      {"file with nothing", {tree / "empty/none.txt"}, 0, "", 0, false},
      {"folder and missing folder", {tree / "found", missingFolder}, 2,
       missingFolder + ": No such file or directory", 1, true},
      {"folder and FIFO", {tree / "found", fifo}, 2, fifo + ": not a regular file (a FIFO)", 1, true},
      {"folder with rows inside the walk", {tree / "found"}, 1, "", 1, true},
      {"folder with nothing", {tree / "empty"}, 0, "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--home", home.path(), "--items", "tel"};
    args.insert(args.end(), c.targets.begin(), c.targets.end());
    const testing::ScanResult r = Scan(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.complaint.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find("kensora-scan: " + c.complaint), std::string::npos) << r.err;
    }
    EXPECT_EQ(Count(r.out, "a.txt\",\"size\""), c.findingRows) << r.out;
    EXPECT_EQ(Count(r.out, "\"type\":\"summary\""), c.summary ? 1 : 0) << r.out;
  }

  // The missing folder is still a row of the log, as the walk saw it.
  const testing::ScanResult r = Scan({"--home", home.path(), "--items", "tel", tree / "found", missingFolder});
  EXPECT_NE(r.out.find("\"path\":\"" + missingFolder + "\""), std::string::npos) << r.out;
  // The .dll and the FIFO inside are counted as excluded; .git and the missing folder are rows.
  EXPECT_NE(r.out.find("\"excluded\":2,\"listed\":1,\"events\":2"), std::string::npos) << r.out;
}

TEST(ScanExitStatus, UnreadableFileNamedOnTheCommandLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempRoot home;
  TempTree tree;
  const std::string secret = tree.Write("d/secret.txt", "03-1234-5678");
  tree.Write("d/open.txt", "03-1234-5678");
  ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
  const testing::ScanResult direct = Scan({"--home", home.path(), "--items", "tel", secret, tree / "d/open.txt"});
  EXPECT_EQ(direct.status, 2);
  EXPECT_NE(direct.err.find(secret + ": Permission denied"), std::string::npos) << direct.err;
  EXPECT_NE(direct.out.find("open.txt"), std::string::npos);
  // Inside a folder the same file is an error row, not a failed command.
  const testing::ScanResult walk = Scan({"--home", home.path(), "--items", "tel", tree / "d"});
  EXPECT_EQ(walk.status, 1) << walk.err;
  EXPECT_NE(walk.out.find("\"type\":\"event\""), std::string::npos);
}

TEST(ScanTextFormat, OneLinePerListedFileAndErrorRowThenASummary) {
  TempRoot home;
  TempTree tree;
  const std::string file = tree.Write("docs/顧客.txt", text::ToCp932("顧客 03-1234-5678 / 090-1111-2222 yamada@example.co.jp"));
  tree.Write("docs/long.txt", text::ToCp932(std::string("担当 ") + "03-1234-5678 03-2345-6789 03-3456-7890 03-4567-8901 03-5678-9012"));
  tree.Write("docs/app.dll", "03-1111-2222");
  tree.Write("docs/bad.zip", "not a zip at all");
  tree.Write("docs/.git/config", "03-3333-4444");  // an exclusion row: shown, no error
  const testing::ScanResult r = Scan({"--home", home.path(), "--items", "tel,mail", "--set", "ZIPMODE=1",
                                      "--set", "MAXCOUNT4=4", "--format", "text", tree / "docs"});
  ASSERT_EQ(r.status, 1) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // Findings in walk order, the error row as it comes; rows and lines are one each.
  std::string findingLine, longLine, eventLine, excludedLine;
  for (const auto& l : lines) {
    if (l.rfind(file, 0) == 0) findingLine = l;
    if (l.find("long.txt") != std::string::npos) longLine = l;
    if (l.find("bad.zip") != std::string::npos) eventLine = l;
    if (l.find(".git") != std::string::npos) excludedLine = l;
  }
  EXPECT_EQ(findingLine, file + "  電話番号 2 (03-1234-5678, 090-1111-2222)  メールアドレス 1 (yamada@example.co.jp)");
  // A count at its maximum is marked, and long detected strings are shortened.
  EXPECT_EQ(longLine, tree / "docs/long.txt" + "  電話番号 4+ (03-1234-5678, 03-2345-6789, 03-3456-7890, 03-...)");
  EXPECT_EQ(eventLine.rfind(tree / "docs/bad.zip" + "  [エラー] ", 0), 0u) << eventLine;
  EXPECT_EQ(excludedLine, tree / "docs/.git" + "  [除外] フォルダ除外設定により検索処理をスキップしました。");
  const std::string& summary = lines.back();
  EXPECT_EQ(summary.rfind("files 4, searched 3, excluded 1, listed 2, errors 1, bytes ", 0), 0u) << summary;
  EXPECT_NE(summary.find(", elapsed "), std::string::npos);
  const std::size_t log = summary.find(", log ");
  ASSERT_NE(log, std::string::npos);
  const std::string logPath = summary.substr(log + 6);
  EXPECT_EQ(logPath.rfind(home.path() + "LOG/", 0), 0u) << logPath;
  EXPECT_TRUE(std::filesystem::exists(logPath)) << logPath;

  // The direct-file command prints the same finding line for the same file.
  const testing::ScanResult direct = Scan({"--home", home.path(), "--items", "tel,mail", "--format", "text", file});
  ASSERT_EQ(direct.status, 1) << direct.err;
  const auto directLines = Lines(direct.out);
  ASSERT_EQ(directLines.size(), 2u) << direct.out;
  EXPECT_EQ(directLines[0], findingLine);
  EXPECT_EQ(directLines[1].rfind("files 1, searched 1, listed 1, errors 0, bytes ", 0), 0u) << directLines[1];

  // jsonl stays the default.
  const testing::ScanResult jsonl = Scan({"--home", home.path(), "--items", "tel", tree / "docs"});
  for (const auto& l : Lines(jsonl.out)) EXPECT_EQ(l.rfind("{\"type\":", 0), 0u) << l;
  EXPECT_EQ(Scan({"--home", home.path(), "--items", "tel", "--format", "xml", tree / "docs"}).status, 2);
}

TEST(ScanProgress, GoesToStandardErrorOnlyFitsTheWidthAndIsCleared) {
  TempRoot home;
  TempTree tree;
  const std::string deep = "docs/営業部の顧客管理フォルダ/二〇二四年度の名簿/顧客名簿の一覧表.txt";
  tree.Write(deep, text::ToCp932("03-1234-5678"));
  ::setenv("COLUMNS", "80", 1);
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder search" : "direct-file command");
    const std::string target = folder ? tree / "docs" : tree / deep;
    const testing::ScanResult shown = Scan({"--home", home.path(), "--items", "tel", "--progress", target});
    ASSERT_EQ(shown.status, 1) << shown.err;
    EXPECT_EQ(shown.out.find('\r'), std::string::npos);
    for (const auto& l : Lines(shown.out)) EXPECT_EQ(l.rfind("{\"type\":", 0), 0u) << l;
    ASSERT_NE(shown.err.find("files 1  searched 1  listed 0  12 B  "), std::string::npos) << shown.err;
    // The path is shortened in the middle and keeps its file name.
    EXPECT_NE(shown.err.find("..."), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("顧客名簿の一覧表.txt"), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.find(tree / deep), std::string::npos) << shown.err;
    EXPECT_EQ(shown.err.find('\n'), std::string::npos) << shown.err;
    // Every drawing fits in 79 columns; the last thing written blanks the line out.
    std::size_t start = 0;
    std::string last;
    while (start < shown.err.size()) {
      std::size_t cr = shown.err.find('\r', start);
      if (cr == std::string::npos) cr = shown.err.size();
      const std::string piece = shown.err.substr(start, cr - start);
      EXPECT_LT(cli::DisplayWidth(piece), 80u) << piece;
      if (!piece.empty()) last = piece;
      start = cr + 1;
    }
    EXPECT_EQ(last.find_first_not_of(' '), std::string::npos) << last;
    EXPECT_EQ(shown.err.back(), '\r');

    // Off with --no-progress, and off by default when standard error is not a terminal.
    for (const char* flag : {"--no-progress", "--format"}) {
      std::vector<std::string> args{"--home", home.path(), "--items", "tel", flag};
      if (std::string(flag) == "--format") args.push_back("jsonl");
      args.push_back(target);
      const testing::ScanResult quiet = Scan(args);
      EXPECT_EQ(quiet.status, 1);
      EXPECT_EQ(quiet.err, "") << flag;
    }
  }
  ::unsetenv("COLUMNS");
}

TEST(BothNameBoxes, SurnamesOnlyInEveryCommand) {
  TempRoot home;
  TempTree tree;
  const std::string file = tree.Write("docs/name.txt", text::ToCp932("担当 山田太郎"));
  // The direct-file command, as the folder search does.
  const testing::ScanResult direct = Scan({"--home", home.path(), "--items", "shimei,myouji", "--name-level", "1", file});
  ASSERT_EQ(direct.status, 1) << direct.err;
  EXPECT_NE(direct.out.find("\"counts\":{\"MYOUJI\":1}"), std::string::npos) << direct.out;
  // A quick search with the pair records into the surname database, and --quick-records
  // takes the pair for that same database.
  const testing::ScanResult quick = Scan({"--home", home.path(), "--items", "shimei,myouji", "--name-level", "1",
                                          "--mode", "quick", tree / "docs"});
  ASSERT_EQ(quick.status, 1) << quick.err;
  const testing::ScanResult pair = Scan({"--home", home.path(), "--quick-records", "--items", "shimei,myouji",
                                         "--name-level", "1"});
  ASSERT_EQ(pair.status, 0) << pair.err;
  EXPECT_EQ(pair.err, "");
  EXPECT_NE(pair.out.find("name.txt"), std::string::npos) << pair.out;
  const testing::ScanResult alone = Scan({"--home", home.path(), "--quick-records", "--items", "myouji",
                                          "--name-level", "1"});
  EXPECT_EQ(alone.out, pair.out);
  // --help says so.
  const testing::ScanResult help = Scan({"--help"});
  EXPECT_NE(help.out.find("名字のみ replaces 氏名"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
}

// The dictionary and the decoding tables are made on helper threads while the settings
// and lists are read: every start-up message still comes in its place and the rows
// are those of the search, with one worker or two, run after run.
TEST(ScanStartMessages, KeepTheirOrderWhileTablesAreMadeAside) {
  testing::TempRoot home;
  testing::TempTree tree;
  tree.Write("data/a.txt", text::ToCp932("山田太郎 東京都千代田区1-1 03-1234-5678 yamada@example.com"));
  auto write = [&home](const std::string& name, const std::string& bytes) {
    std::ofstream(home / name, std::ios::binary | std::ios::trunc) << bytes;
  };
  std::string firstErr, firstRows;
  for (const char* jobs : {"1", "2", "1", "2"}) {
    SCOPED_TRACE(jobs);
    write("KENSORA.INI", "[OPTION]\r\nMINCOUNT1=2147483648\r\n");
    write("EXT_INC.PID", "\xff\xfe\x01damaged");
    write("FILE_EXC.PID", "garbage\x01\x02");
    const testing::ScanResult r =
        Scan({"--home", home.path(), "--items", "shimei,jhusho,tel,mail", "--udic", "NOSUCH", "--jobs", jobs,
              "--no-auto-save", tree / "data"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::size_t setting = r.err.find("[OPTION] MINCOUNT1 "), included = r.err.find("EXT_INC.PID"),
                      excluded = r.err.find("FILE_EXC.PID"), dictionary = r.err.find("no user dictionary NOSUCH");
    ASSERT_NE(dictionary, std::string::npos) << r.err;
    EXPECT_LT(setting, included) << r.err;
    EXPECT_LT(included, excluded) << r.err;
    EXPECT_LT(excluded, dictionary) << r.err;
    // The rows without the search's own id and log name.
    std::string rows;
    for (const std::string& line : Lines(r.out)) {
      if (line.find("\"type\":\"summary\"") == std::string::npos) rows += line + "\n";
    }
    EXPECT_NE(rows.find("03-1234-5678"), std::string::npos) << r.out;
    // The messages, each up to the name its damaged file was set aside under.
    std::string messages;
    for (const std::string& line : Lines(r.err)) messages += line.substr(0, line.find(".damaged-")) + "\n";
    if (firstErr.empty()) {
      firstErr = messages;
      firstRows = rows;
    }
    EXPECT_EQ(messages, firstErr);
    EXPECT_EQ(rows, firstRows);
  }
}

}  // namespace
}  // namespace kensora

namespace kensora {
namespace {

// A folder and a folder inside it would be walked twice and every finding listed twice:
// the start check refuses them, naming the inner target.
TEST(ScanStartCheck, OverlappingTargetsAreRefusedBeforeAnythingIsSearched) {
  testing::TempRoot home;
  testing::TempTree tree;
  tree.Write("data/sub/a.txt", text::ToCp932("連絡先 03-1234-5678"));
  const testing::ScanResult r =
      testing::RunScanner({"--home", home.path(), "--items", "tel", tree / "data", tree / "data/sub"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("検索対象パスが重複して選択されています。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(tree / "data/sub"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kensora
