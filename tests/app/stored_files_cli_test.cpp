// kensora-scan with damaged stored files: it still searches, says what it replaced on
// standard error and in the event log, and leaves the files for the operator.
#include <gtest/gtest.h>

#include <filesystem>

#include "scanner_process.h"
#include "temp_root.h"
#include "text/encoding.h"

using kensora::testing::ReadAll;
using kensora::testing::RunScanner;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;
namespace fs = std::filesystem;

namespace {

TEST(StoredFilesCli, DamagedSettingsAndListWarnAndTheSearchRuns) {
  TempRoot tmp;
  const std::string home = tmp / "home";
  fs::create_directories(home);
  fs::create_directories(tmp / "tree");
  WriteAll(tmp / "tree/a.txt", "yamada@example.co.jp");
  const std::string ini = "[OPTION]\r\nFINDMODE=abc\r\nEXTEXCLEN=" + std::string(100000, '7') + "\r\n";
  WriteAll(home + "/KENSORA.INI", ini);
  std::string junk;
  for (int i = 0; i < 200; ++i) junk.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
  WriteAll(home + "/EXT_EXC.PID", junk);

  const auto r = RunScanner({"--home", home, "--items", "mail", tmp / "tree"});
  ASSERT_EQ(r.status, 1) << r.err;  // the mail address was found
  EXPECT_NE(r.err.find("[OPTION] FINDMODE "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[OPTION] EXTEXCLEN "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(home + "/EXT_EXC.PID"), std::string::npos) << r.err;
  EXPECT_LT(r.err.size(), 2000u);  // the digit run is not echoed
  EXPECT_EQ(ReadAll(home + "/KENSORA.INI"), ini);

  const std::string summary = r.out.substr(r.out.rfind("{\"type\":\"summary\""));
  const std::string id = summary.substr(summary.find("\"search_id\":\"") + 13, 14);
  const std::string log = kensora::text::FromCp932(ReadAll(home + "/EVENTLOG/" + id + ".TXT"));
  EXPECT_NE(log.find("[OPTION] FINDMODE "), std::string::npos) << log;
  EXPECT_NE(log.find("EXT_EXC.PID.damaged-"), std::string::npos) << log;
}

}  // namespace
