#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "scanner_process.h"
#include "temp_root.h"

using kensora::app::SingleInstance;
using kensora::testing::RunScanner;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;
namespace fs = std::filesystem;

namespace {

using State = SingleInstance::State;

TEST(SingleInstance, EverySpellingOfOneRootIsOneInstance) {
  TempRoot tmp;
  const std::string root = tmp / "root";
  fs::create_directories(root + "/sub");
  fs::create_directory_symlink(root, tmp / "link");

  SingleInstance first(root);
  ASSERT_EQ(first.state(), State::First);
  for (const std::string& other :
       {tmp / "link", tmp / "link/", root + "/./", root + "/sub/..", tmp / "./root//"}) {
    SingleInstance second(other);
    EXPECT_EQ(second.state(), State::Other) << other;
  }
  // A message sent through another spelling reaches the first instance.
  SingleInstance viaLink(tmp / "link");
  ASSERT_TRUE(viaLink.Notify({"activate", "/x"}));
  const auto msg = first.TakeMessage();
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(*msg, (std::vector<std::string>{"activate", "/x"}));
}

TEST(SingleInstance, TheLockInTheRootDecidesAndADeadHolderLeavesNothingBehind) {
  TempRoot tmp;
  const std::string root = tmp / "root";
  {
    SingleInstance first(root);  // creates the root and its lock file
    ASSERT_EQ(first.state(), State::First);
  }
  const std::string lock = root + "/" + SingleInstance::kLockFileName;
  ASSERT_TRUE(fs::exists(lock));
  // The lock file left behind by an ended (or crashed) holder does not block.
  { EXPECT_EQ(SingleInstance(root).state(), State::First); }

  // A holder of the lock whose socket name differs (another resolution of the path,
  // another network namespace) still makes this start the second one.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(SingleInstance(root).state(), State::Other);
  ::close(fd);
  EXPECT_EQ(SingleInstance(root).state(), State::First);
}

TEST(SingleInstance, ScannerOnASymlinkedRootIsRefusedWhileTheRootIsInUse) {
  TempRoot tmp;
  const std::string root = tmp / "root";
  fs::create_directories(tmp / "tree");
  WriteAll(tmp / "tree/a.txt", "yamada@example.co.jp");
  fs::create_directory_symlink(root, tmp / "link");

  auto holder = std::make_unique<SingleInstance>(root);
  ASSERT_EQ(holder->state(), State::First);
  for (const std::string& home : {tmp / "link", root + "/./"}) {
    const auto r = RunScanner({"--home", home, "--items", "mail", tmp / "tree"});
    EXPECT_EQ(r.status, 2) << home << ": " << r.err;
    EXPECT_NE(r.err.find("already running"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  holder.reset();
  const auto r = RunScanner({"--home", tmp / "link", "--items", "mail", tmp / "tree"});
  EXPECT_EQ(r.status, 1) << r.err;  // something was found
}

}  // namespace
