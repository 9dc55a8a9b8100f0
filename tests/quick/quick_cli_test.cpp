// kensora-scan --quick-records on a real data root.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "scan/quick_code.h"
#include "scan/quick_log.h"

namespace {

namespace fs = std::filesystem;
using namespace kensora;
using namespace kensora::scan;

// Runs the built binary through the shell with stderr merged into the output, and returns the exit
// code that WEXITSTATUS takes from pclose.
std::string RunScan(const std::string& args, int* status) {
  const std::string command = std::string(KENSORA_BINARY_DIR) + "/src/cli/kensora-scan " + args + " 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = WEXITSTATUS(pclose(p));
  return out;
}

TEST(QuickRecordsCommand, ListsTheRecordsOfTheConditionDatabase) {
  char tmpl[] = "/tmp/kensora-quickcli-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  QuickCondition c;
  c.tel = true;
  c.mail = true;
  const std::string code = GetQuickLogFileName(c, SystemSettings{});  // a fresh root's settings
  int status = 0;
  // Before any database exists, the command still exits 0 and prints that there is no quick-search
  // log for the current condition.
  std::string out = RunScan("--home " + root + " --quick-records --items tel,mail", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("現在の画面条件のクイック検索ログは存在しません。"), std::string::npos) << out;
  {
    QuickLog log(GetQuickLogPath(root, code));
    ASSERT_TRUE(log.SetQuickLogOpen());
    ASSERT_TRUE(log.SetDbOpen());
    QuickFile f;
    f.path = "/data/say \"hi\"/it's.txt";
    f.modified = int64_t{1700000000} * 1000000000;
    f.size = 12;
    ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, f));
    f.path = "/data/b.txt";
    QuickFindings found;
    found.count[static_cast<int>(CategoryIndex::Tel)] = 1;
    QuickSelection sel;
    sel.selected[static_cast<int>(CategoryIndex::Tel)] = true;
    ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusDetected, f, found, sel));
    ASSERT_TRUE(log.SetDbClose());
  }
  // The order of the items does not matter: "mail,tel" names the same condition database as
  // "tel,mail".
  out = RunScan("--home " + root + " --quick-records --items mail,tel", &status);
  EXPECT_EQ(status, 0);
  const std::string hash = GetQuickHashKey("/data/say \"hi\"/it's.txt");
  // The path is JSON-escaped, with its double quotes escaped and the apostrophe kept; the two
  // statuses show as 1 and 9.
  EXPECT_NE(out.find("{\"type\":\"quick_record\",\"code\":\"" + code + "\",\"hash\":\"" + hash +
                     "\",\"path\":\"/data/say \\\"hi\\\"/it's.txt\",\"status\":1,"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"path\":\"/data/b.txt\",\"status\":9,\"status_text\":\"検出ファイル\""), std::string::npos) << out;
  // The file was added without a creation time, so "created" is an empty string while size comes
  // through as 12.
  EXPECT_NE(out.find("\"created\":\"\",\"size\":12,"), std::string::npos) << out;

  // Another condition has no database; without --items every database is listed.
  out = RunScan("--home " + root + " --quick-records --items tel", &status);
  EXPECT_EQ(out.find("quick_record"), std::string::npos);
  out = RunScan("--home " + root + " --quick-records", &status);
  EXPECT_NE(out.find("/data/b.txt"), std::string::npos);
  out = RunScan("--home " + root + " --quick-records --items tel,bogus", &status);
  // An unknown item name makes the command exit with status 2.
  EXPECT_EQ(status, 2);
  fs::remove_all(root);
}

}  // namespace
