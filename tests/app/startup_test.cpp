/*
 * Tests how startup reads its command line, both from one text and from separate arguments, and
 * what RunStartup does with a data root. A first start builds the folders and clears leftover
 * temporary files. A second start on the same root, however it is spelled, only forwards its
 * targets to the first instance and leaves its files alone. FinishStartup reports a first start
 * from the saved USERMODE, and EndProgramCleanup removes the work areas when the program ends.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/data_root.h"
#include "app/file_helpers.h"
#include "app/settings_store.h"
#include "temp_root.h"
#include "text/encoding.h"

using namespace kensora::app;
using kensora::testing::ReadAll;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;
namespace fs = std::filesystem;

namespace {
using Targets = std::vector<std::string>;
}

// /AUTO matches in any case, and the digits after it are joined even across blanks ("/Auto 1 2"
// gives AUTO12). An auto-run text reports its targets as not parsed. Otherwise targets split at
// blanks and commas; quotes keep blanks together but not commas.
TEST(CommandLine, TextForms) {
  const struct {
    const char* text;
    bool autoRun;
    const char* section;
    Targets targets;
    bool parsed;
  } cases[] = {
      {"", false, "", {}, false},
      {"   ", false, "", {}, false},
      {"/auto2", true, "AUTO2", {}, false},
      {"  /AUTO 5 ", true, "AUTO5", {}, false},
      {"/AUTO", true, "AUTO", {}, false},
      {"/Auto 1 2", true, "AUTO12", {}, false},
      {"/data/a /srv/B", false, "", {"/data/a", "/srv/B"}, true},
      {"\"/my data\" \"/x\"", false, "", {"/my data", "/x"}, true},
      {"/my data", false, "", {"/my", "data"}, true},
      {"/a,b", false, "", {"/a", "b"}, true},
      {"\"/a,b\"", false, "", {"/a", "b"}, true},
  };
  for (const auto& c : cases) {
    const CommandLine r = ParseCommandLineText(c.text);
    EXPECT_EQ(r.AutoRun, c.autoRun) << c.text;
    EXPECT_EQ(r.AutoSection, c.section) << c.text;
    EXPECT_EQ(r.CommandLineTargets, c.targets) << c.text;
    EXPECT_EQ(r.targetsParsed, c.parsed) << c.text;
  }
}

// /auto and --auto both work, and a following numeric argument becomes the section number. Every
// other argument is one whole path, and empty arguments are dropped.
TEST(CommandLine, ArgumentForms) {
  const struct {
    Targets args;
    bool autoRun;
    const char* section;
    Targets targets;
  } cases[] = {
      {{}, false, "", {}},
      {{"/AUTO1"}, true, "AUTO1", {}},
      {{"/auto", "3"}, true, "AUTO3", {}},
      {{"--auto", "4"}, true, "AUTO4", {}},
      {{"--AUTO"}, true, "AUTO", {}},
      // Each argument is one path, with its blanks, commas and case.
      {{"/My Data", "/srv/a,b"}, false, "", {"/My Data", "/srv/a,b"}},
      {{"", "/x"}, false, "", {"/x"}},
  };
  for (const auto& c : cases) {
    const CommandLine r = ParseCommandLineArgs(c.args);
    EXPECT_EQ(r.AutoRun, c.autoRun);
    EXPECT_EQ(r.AutoSection, c.section);
    EXPECT_EQ(r.CommandLineTargets, c.targets);
  }
}

TEST(Startup, FirstStartBuildsTheDataRoot) {
  TempRoot root;
  const std::string home = root / "home";
  const std::string work = home + "/WORK";  // the work folder of the data root
  fs::create_directories(work);
  // A temporary file left in WORK by an earlier run must be gone after startup.
  WriteAll(work + "/sor1.tmp", "left by a crash");
  auto r = RunStartup({home, {"/auto", "2"}, true});
  ASSERT_EQ(r.status, StartupResult::Status::Ok) << r.message;
  // The data root is given back with a trailing slash.
  EXPECT_EQ(r.dataRoot, home + "/");
  // Path kind 2 is a folder and 1 is a file.
  for (const char* name : kWorkFolders) EXPECT_EQ(GetPathKind(home + "/" + name), 2) << name;
  EXPECT_EQ(GetPathKind(home + "/KENSORA.INI"), 1);
  EXPECT_EQ(GetPathKind(work + "/sor1.tmp"), 0);
  EXPECT_EQ(r.versionText, "1.9.0");
  EXPECT_TRUE(r.commandLine.AutoRun);
  EXPECT_EQ(r.commandLine.AutoSection, "AUTO2");
  EXPECT_EQ(r.settings.FINDMODE, 1);

  const DataRoot dataRoot(r.dataRoot);
  // True means a first start; the call also stores the log folder, built from the data root, under
  // SETTING.
  EXPECT_TRUE(FinishStartup(r.dataRoot));  // USERMODE never saved
  EXPECT_EQ(ReadSetting(dataRoot, "SETTING", "ログ参照フォルダ"), home + "/LOG/");
  WriteSetting(dataRoot, "USER", "USERMODE", int64_t{0});
  // Once USERMODE has been saved, the start no longer counts as the first.
  EXPECT_FALSE(FinishStartup(r.dataRoot));

  // Program end removes the work areas and temporary files.
  fs::create_directories(home + "/EXTRACT/TEMP/1");
  fs::create_directories(work + "/TEMP");
  // A temporary file made through the data root, which the cleanup at program end must also
  // remove.
  const std::string tmp = MakeTempFileName(dataRoot);
  EndProgramCleanup(r.dataRoot);
  EXPECT_EQ(GetPathKind(home + "/EXTRACT/TEMP"), 0);
  EXPECT_EQ(GetPathKind(work + "/TEMP"), 0);
  EXPECT_EQ(GetPathKind(tmp), 0);
}

TEST(Startup, SecondInstanceLeavesTheWorkAreasAlone) {
  TempRoot root;
  const std::string home = root / "home";
  auto first = RunStartup({home, {}, true});
  ASSERT_EQ(first.status, StartupResult::Status::Ok);
  ASSERT_EQ(first.instance->state(), SingleInstance::State::First);
  // The first instance is searching: its work areas hold files.
  fs::create_directories(home + "/EXTRACT/TEMP/1");
  WriteAll(home + "/EXTRACT/TEMP/1/a.txt", "x");
  // The temporary file exists while the first instance runs; the second start must not remove it.
  const std::string tmp = MakeTempFileName(DataRoot(first.dataRoot));

  // The second start finds the root held, sends "activate" followed by its targets to the first
  // instance, and skips the cleanup of the work areas.
  auto second = RunStartup({home, {"/data/One File", "/x"}, true});
  EXPECT_EQ(second.status, StartupResult::Status::OtherInstance);
  EXPECT_EQ(ReadAll(home + "/EXTRACT/TEMP/1/a.txt"), "x");
  EXPECT_EQ(GetPathKind(tmp), 1);
  const auto msg = first.instance->TakeMessage();
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(*msg, (Targets{"activate", "/data/One File", "/x"}));
  // A single start sends a single message, so the queue is now empty.
  EXPECT_FALSE(first.instance->TakeMessage().has_value());

  // Another data root is another instance.
  auto other = RunStartup({root / "other", {}, true});
  // A different root takes its own lock and starts as a first instance.
  EXPECT_EQ(other.status, StartupResult::Status::Ok);
}

TEST(Startup, FailuresGiveTheirMessages) {
  TempRoot root;
  WriteAll(root / "file", "x");
  // A data root path that names a file cannot become a folder, so the start fails with the fixed
  // folder message.
  auto r = RunStartup({root / "file", {}, true});
  EXPECT_EQ(r.status, StartupResult::Status::FolderError);
  EXPECT_EQ(r.message, kFolderErrorMessage);

}

TEST(Startup, SettingsThatCannotBeTakenWarnAndTheProgramStarts) {
  TempRoot root;
  const std::string home = root / "home";
  fs::create_directories(home);
  // The full-width digits read as 2147483648, one past the 32-bit signed maximum, so MINCOUNT1 is
  // refused and keeps its default 1.
  const std::string ini =
      kensora::text::ToCp932("[OPTION]\r\nMINCOUNT1=２１４７４８３６４８\r\nFINDMODE=2\r\n");
  // This unreadable KS-SETTING.INI adds no warning; only the refused MINCOUNT1 is reported.
  const std::string setting = std::string("\xFF\xFE[\0S\0", 6);  // UTF-16
  WriteAll(home + "/KENSORA.INI", ini);
  WriteAll(home + "/KS-SETTING.INI", setting);
  auto r = RunStartup({home, {}, true});
  ASSERT_EQ(r.status, StartupResult::Status::Ok) << r.message;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find(home + "/KENSORA.INI"), std::string::npos) << r.warnings[0];
  EXPECT_NE(r.warnings[0].find("[OPTION] MINCOUNT1 "), std::string::npos) << r.warnings[0];
  EXPECT_EQ(r.settings.MinCount[0], 1);
  EXPECT_EQ(r.settings.FINDMODE, 2);
  // FinishStartup writes under SETTING, yet the UTF-16 file must keep its bytes, as the last check
  // shows.
  FinishStartup(r.dataRoot);
  // The operator's files are kept as they stand.
  EXPECT_EQ(ReadAll(home + "/KENSORA.INI"), ini);
  EXPECT_EQ(ReadAll(home + "/KS-SETTING.INI"), setting);
}
