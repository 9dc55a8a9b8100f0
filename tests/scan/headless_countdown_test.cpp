// The shutdown countdown of kensora-scan: the run ends saying the shutdown is due, the
// scanner counts on its own, and SIGINT cancels the count without a shutdown request.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"
#include "autorun/auto_run.h"
#include "rules/text_file.h"
#include "scan/scan_run.h"
#include "scan_tree.h"
#include "text/encoding.h"

extern char** environ;

namespace kensora::scan {
namespace {

using testing::TempRoot;
using testing::TempTree;

// The event log of the data root's only search, decoded; empty while there is none.
std::string OnlyEventLog(const std::string& root) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(root + "EVENTLOG", ec)) {
    std::string bytes;
    rules::ReadFileBytes(e.path().string(), bytes);
    return text::FromCp932(bytes);
  }
  return {};
}

TEST(HeadlessCountdown, SigintDuringTheCountdownCancelsTheShutdown) {
  TempRoot root;
  TempTree tree;
  tree.Write("t/a.txt", text::ToCp932("03-1234-5678"));
  autorun::StoredConditions c;
  c.items[static_cast<size_t>(CategoryIndex::Tel)] = true;
  c.options.shutdown = true;
  c.fileMode = true;
  c.files = {tree / "t"};
  ASSERT_TRUE(autorun::StoreConditionSet(root, "AUTO2", autorun::BuildConditionText(c)));
  const std::string recorder = root / "record.sh";
  rules::WriteFileBytes(recorder, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/shutdown.txt\"\n");
  std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  ::setenv("KENSORA_SHUTDOWN_COMMAND", recorder.c_str(), 1);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const std::string outPath = root / "out.txt";
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{testing::ScannerPath(), "--home", root.path(), "/AUTO2"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::unsetenv("KENSORA_SHUTDOWN_COMMAND");

  // The run is over once its event log says so; the scanner is then counting.
  const auto begin = std::chrono::steady_clock::now();
  while (OnlyEventLog(root.path()).find("自動実行が完了しました") == std::string::npos &&
         std::chrono::steady_clock::now() - begin < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The summary is printed before the count starts.
  EXPECT_NE(testing::ReadAll(outPath).find("\"type\":\"summary\""), std::string::npos);
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the search itself ran to its end and listed a.txt

  const std::string log = OnlyEventLog(root.path());
  EXPECT_NE(log.find("処理区分:処理完了"), std::string::npos);
  const std::size_t done = log.find(" : 自動実行が完了しました\r\n");
  const std::size_t end = log.find(" : KENSORAを終了します...\r\n");
  ASSERT_NE(done, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(done, end);
  EXPECT_EQ(log.find("シャットダウンします"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root / "shutdown.txt"));
}

TEST(HeadlessCountdown, RunsItsStepsAndStopsAtTheCancelFlag) {
  std::atomic<bool> cancel{false};
  int last = 0;
  EXPECT_TRUE(CountDownToShutdown(kShutdownSteps, 0, &cancel, [&](int step) { last = step; }));
  EXPECT_EQ(last, 200);
  last = 0;
  EXPECT_FALSE(CountDownToShutdown(kShutdownSteps, 0, &cancel, [&](int step) {
    last = step;
    if (step == 7) cancel = true;
  }));
  EXPECT_EQ(last, 7);
}

}  // namespace
}  // namespace kensora::scan
