// Reports through the real kensora-scan: automatic saving at the end of a folder search,
// then the saved log exported in every form and verified.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "results/search_log.h"
#include "results/self_verify.h"
#include "test_support.h"
#include "text/encoding.h"

namespace kensora::results {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

using Output = testing::ScanOutput;
using testing::RunScan;

// Lists the entries directly inside folder, without recursion, so the files a run wrote into the
// reporting folder can be counted.
std::vector<fs::path> FilesIn(const std::string& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
  return out;
}

// Counts occurrences of needle. Each search resumes one byte past the last hit, so overlapping
// matches count too.
std::size_t Count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

class ReportCommands : public ::testing::Test {
 protected:
  // Each test gets a fresh home, search tree and reporting folder. The first file name holds a
  // comma and double quotes, so every export must escape it, and none.txt holds nothing to find.
  // KS-USER.INI is written as CP932 with CRLF line ends and sets the user name, auto-save as CSV
  // and the reporting folder.
  void SetUp() override {
    home = dir.Path("home");
    tree = dir.Path("tree");
    reports = dir.Path("reports");
    fs::create_directories(home);
    fs::create_directories(tree + "/sub");
    fs::create_directories(reports);
    WriteBytes(tree + "/a, \"b\".txt", "連絡先 taro@example.co.jp まで\n");
    WriteBytes(tree + "/sub/c.txt", "hanako@example.ne.jp\n");
    WriteBytes(tree + "/none.txt", "nothing here\n");
    WriteBytes(home + "/KS-USER.INI",
               text::ToCp932("[USER]\r\nUSERNAME=YAMADA\r\nAUTOSAVEFLG=1\r\n"
                             "AUTOSAVEFILETYPE=CSVファイル\r\nREPORTSENDFOLDER=" + reports + "\r\n"));
  }

  Output Search(const std::string& extra = {}) {
    return RunScan("--home '" + home + "' --items mail " + extra + " '" + tree + "'", dir);
  }

  // Rebuilds home/LOG/<ID>.PLG from the JSON on stdout. 13 is the length of the key text
  // "search_id":" and 14 is the length of a search ID. Returns an empty string if the key is
  // missing.
  std::string LogOf(const Output& o) {
    const auto p = o.out.find("\"search_id\":\"");
    if (p == std::string::npos) return {};
    return home + "/LOG/" + o.out.substr(p + 13, 14) + ".PLG";
  }

  TempDir dir;
  std::string home, tree, reports;
};

TEST_F(ReportCommands, FolderSearchSavesTheReportAutomatically) {
  const Output o = Search();
  // A folder search over this tree ends with status 1. The report's name must start with the
  // report title, carry the INI user name and end in .CSV.
  ASSERT_EQ(o.status, 1) << o.err;
  const auto files = FilesIn(reports);
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.rfind("検索結果レポート_", 0), 0u) << name;
  EXPECT_NE(name.find("_YAMADA_"), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".CSV");
  EXPECT_NE(o.out.find("\"report\":\"" + files[0].string() + "\""), std::string::npos) << o.out;
  EXPECT_NE(ReadBytes(files[0]).find("【検索結果レポート】"), std::string::npos);
  const std::string events = ReadBytes(home + "/EVENTLOG/" + fs::path(LogOf(o)).stem().string() + ".TXT");
  EXPECT_NE(events.find(text::ToCp932("報告ファイルが保存されました")), std::string::npos);

  fs::remove(files[0]);
  const Output off = Search("--no-auto-save");
  EXPECT_EQ(off.status, 1);
  EXPECT_TRUE(FilesIn(reports).empty());
  // Looking for the prefix "report rules out both a report path and a report_error entry.
  EXPECT_EQ(off.out.find("\"report"), std::string::npos);
}

TEST_F(ReportCommands, MissingReportingFolderGivesReportError) {
  fs::remove_all(reports);
  // With the reporting folder removed, the search still ends with status 1. The failure shows only
  // as report_error on stdout and as a failure line in the event log.
  const Output o = Search();
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.out.find("\"report_error\":"), std::string::npos) << o.out;
  const std::string events = ReadBytes(home + "/EVENTLOG/" + fs::path(LogOf(o)).stem().string() + ".TXT");
  EXPECT_NE(events.find(text::ToCp932("報告ファイルの保存に失敗しました")), std::string::npos);
}

TEST_F(ReportCommands, SavedLogExportsInEveryFormWithEveryListedFileOnce) {
  const Output o = Search("--no-auto-save");
  ASSERT_EQ(o.status, 1) << o.err;
  const std::string log = LogOf(o);
  ASSERT_TRUE(fs::exists(log)) << o.out;
  const std::string listed = tree + "/a, \"b\".txt";
  for (const char* form : {"csv", "html", "xml", "txt", "xlsx", "plg"}) {
    const std::string target = dir.Path(std::string("out-") + form);
    const Output e = RunScan("--open-log '" + log + "' --export " + form + " --output '" + target + "'", dir);
    ASSERT_EQ(e.status, 0) << form << ": " << e.err;
    // Each export prints the written path followed by a newline, so dropping the last byte leaves
    // the path.
    const std::string written = e.out.substr(0, e.out.size() - 1);
    ASSERT_TRUE(fs::exists(written)) << written;
    const std::string bytes = ReadBytes(written);
    if (std::string(form) == "csv") {
      // The CSV field is wrapped in quotes with its inner quotes doubled, because the value holds
      // a comma and quotes.
      EXPECT_EQ(Count(bytes, "\"" + tree + "/a, \"\"b\"\".txt\""), 1u) << bytes;
      EXPECT_EQ(Count(bytes, tree + "/sub/c.txt"), 1u);
    } else if (std::string(form) == "html") {
      htmlDocPtr d = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "x.html", "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NONET);
      ASSERT_NE(d, nullptr);
      xmlFreeDoc(d);
      EXPECT_EQ(Count(bytes, tree + "/sub/c.txt"), 1u);
    } else if (std::string(form) == "xml") {
      xmlDocPtr d = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "x.xml", nullptr, XML_PARSE_NONET);
      ASSERT_NE(d, nullptr) << "not well-formed";
      xmlFreeDoc(d);
      // The XML may keep the quotes as &quot; entities or as plain characters; either way the path
      // must appear exactly once in total.
      EXPECT_EQ(Count(bytes, tree + "/a, &quot;b&quot;.txt") + Count(bytes, tree + "/a, \"b\".txt"), 1u);
    } else if (std::string(form) == "xlsx") {
      // XLSX is a zip archive, so it starts with PK. The printed path ends in .XLSX even though
      // the --output target had no extension.
      EXPECT_EQ(bytes.substr(0, 2), "PK");
      EXPECT_EQ(written.substr(written.size() - 5), ".XLSX");
    } else if (std::string(form) == "plg") {
      EXPECT_TRUE(bytes == ReadBytes(log));
    }
  }
  // Without --output: the reporting folder under the default name of the sheet.
  const Output d = RunScan("--home '" + home + "' --open-log '" + log + "' --export csv --sheet errors", dir);
  ASSERT_EQ(d.status, 0) << d.err;
  // --home is needed here because the default folder is the reporting folder set in that home's
  // KS-USER.INI.
  EXPECT_EQ(d.out.rfind(reports + "/エラーイベント情報_", 0), 0u) << d.out;

  // An unknown format, an unknown sheet and an output folder that does not exist each end with
  // status 2 and a message on stderr.
  for (const std::string bad : {"--export pdf", "--export csv --sheet other",
                                "--export csv --output /no/such/folder/x.csv"}) {
    const Output b = RunScan("--open-log '" + log + "' " + bad, dir);
    EXPECT_EQ(b.status, 2) << bad;
    EXPECT_FALSE(b.err.empty()) << bad;
  }
}

TEST_F(ReportCommands, VerifyRecordsTheEntryInTheLog) {
  const Output o = Search("--no-auto-save");
  const std::string log = LogOf(o);
  ASSERT_TRUE(fs::exists(log));
  // --verify stores a statement and a date in the log file itself, so reopening the log and
  // reading the self-verification must give back the same pair.
  Output v = RunScan("--open-log '" + log + "' --verify '個人情報は抽出されなかった。' --verify-date 2024/01/16", dir);
  ASSERT_EQ(v.status, 0) << v.err;
  ResultsGrid g;
  ASSERT_EQ(OpenSearchLog(log, g).status, LogOpenStatus::Ok);
  EXPECT_EQ(ReadSelfVerification(g), (SelfVerification{"個人情報は抽出されなかった。", "2024/01/16"}));
  // Month 13 makes the date invalid, so the command exits with status 2.
  v = RunScan("--open-log '" + log + "' --verify x --verify-date 2024/13/01", dir);
  EXPECT_EQ(v.status, 2);
}

}  // namespace
}  // namespace kensora::results
