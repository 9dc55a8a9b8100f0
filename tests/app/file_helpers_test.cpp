/*
 * Checks the app layer's file-system helpers against real folders: choosing the data root from an
 * argument and environment variables, making work folders and clearing their temporary areas, path
 * kinds, folder deletion, temp files and special-folder lookup. Each test works in its own
 * TempRoot, and tests that change HOME put the saved value back at the end.
 */
#include "app/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/data_root.h"
#include "temp_root.h"

using namespace kensora::app;
using kensora::testing::ReadAll;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;
namespace fs = std::filesystem;

// Expected order: an explicit argument, then KENSORA_HOME, then XDG_DATA_HOME with kensora
// appended, then HOME/.local/share/kensora, each given back with a trailing slash.
TEST(DataRoot, ChoiceOrder) {
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("KENSORA_HOME", "/env/root", 1);
  EXPECT_EQ(ChooseDataRoot("/opt/x"), "/opt/x/");
  EXPECT_EQ(ChooseDataRoot(""), "/env/root/");
  unsetenv("KENSORA_HOME");
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(ChooseDataRoot(""), "/xdg/kensora/");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(ChooseDataRoot(""), "/home/u/.local/share/kensora/");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(DataRoot, CreatesWorkFoldersAndClearsWorkAreas) {
  TempRoot root;
  fs::create_directories(root / "WORK/TEMP/sub");
  fs::create_directories(root / "EXTRACT/TEMP/1");
  WriteAll(root / "EXTRACT/TEMP/1/a.txt", "x");
  ASSERT_TRUE(CreateWorkFolders(root.dataRoot()));
  // Kinds as these tests read them: 2 is a folder, 1 a file, 0 nothing. Both temp areas were
  // filled beforehand and are now gone entirely.
  for (const char* name : kWorkFolders) EXPECT_EQ(GetPathKind(root / name), 2) << name;
  EXPECT_EQ(GetPathKind(root.dataRoot().WorkTempArea()), 0);
  EXPECT_EQ(GetPathKind(root.dataRoot().ExtractTempArea()), 0);
  // A missing KENSORA.INI is created empty.
  EXPECT_EQ(GetPathKind(root / "KENSORA.INI"), 1);
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), "");
  // A second start keeps what the operator stored.
  WriteAll(root / "KENSORA.INI", "[OPTION]\r\nFINDMODE=2\r\n");
  ASSERT_TRUE(CreateWorkFolders(root.dataRoot()));
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), "[OPTION]\r\nFINDMODE=2\r\n");
}

TEST(DataRoot, UnwritableRootFails) {
  TempRoot root;
  WriteAll(root / "file", "x");
  // A folder cannot be made under a file.
  EXPECT_FALSE(CreateWorkFolders(DataRoot(root / "file/sub")));
  WriteAll(root / "LOG", "a file where a folder belongs");
  EXPECT_FALSE(CreateWorkFolders(root.dataRoot()));
  EXPECT_FALSE(CreateWorkFolders(DataRoot()));
}

TEST(FileHelpers, PathKind) {
  TempRoot root;
  WriteAll(root / "f", "x");
  EXPECT_EQ(GetPathKind(root / "f"), 1);
  EXPECT_EQ(GetPathKind(root.path()), 2);
  EXPECT_EQ(GetPathKind(root / "none"), 0);
  EXPECT_EQ(GetPathKind(""), 0);
  // Linux paths are case-sensitive.
  EXPECT_EQ(GetPathKind(root / "F"), 0);
}

TEST(FileHelpers, DeleteFolderNeverFollowsLinks) {
  TempRoot root;
  fs::create_directories(root / "keep");
  WriteAll(root / "keep/precious", "x");
  fs::create_directories(root / "gone/sub");
  WriteAll(root / "gone/sub/f", "x");
  // The link inside the tree points at keep, so deleting must drop the link without walking into
  // it, and precious survives.
  fs::create_directory_symlink(root / "keep", root / "gone/link");
  EXPECT_TRUE(DeleteFolderSilently(root / "gone"));
  EXPECT_EQ(GetPathKind(root / "gone"), 0);
  EXPECT_EQ(ReadAll(root / "keep/precious"), "x");
  // A missing path and a plain file both count as success, and the file is removed.
  EXPECT_TRUE(DeleteFolderSilently(root / "never-existed"));
  WriteAll(root / "file", "x");
  EXPECT_TRUE(DeleteFolderSilently(root / "file"));
  EXPECT_EQ(GetPathKind(root / "file"), 0);
}

TEST(FileHelpers, TempFilesLiveInWorkAndAreCleared) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root.dataRoot()));
  const std::string a = MakeTempFileName(root.dataRoot());
  const std::string b = MakeTempFileName(root.dataRoot());
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  // Names start with WORK/sor and end in .tmp, and each file exists at once, empty, with mode
  // 0600.
  EXPECT_EQ(a.rfind(root / "WORK/sor", 0), 0u) << a;
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // Clearing ignores case (SOR123.TMP goes) but needs both the sor prefix and the .tmp suffix, and
  // it looks only inside WORK.
  WriteAll(root / "WORK/SOR123.TMP", "left by a crash");
  WriteAll(root / "WORK/other.tmp", "x");
  WriteAll(root / "WORK/sor.txt", "x");
  WriteAll(root / "sor9.tmp", "outside WORK");
  EXPECT_TRUE(ClearTempFiles(root.dataRoot()));
  EXPECT_EQ(GetPathKind(a), 0);
  EXPECT_EQ(GetPathKind(b), 0);
  EXPECT_EQ(GetPathKind(root / "WORK/SOR123.TMP"), 0);
  EXPECT_EQ(GetPathKind(root / "WORK/other.tmp"), 1);
  EXPECT_EQ(GetPathKind(root / "WORK/sor.txt"), 1);
  EXPECT_EQ(GetPathKind(root / "sor9.tmp"), 1);

  // With a default DataRoot no file is made and the name is empty.
  EXPECT_EQ(MakeTempFileName(DataRoot()), "");
}

TEST(FileHelpers, SpecialFolders) {
  TempRoot root;
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  // HOME and XDG_CONFIG_HOME point into the scratch folder, so user-dirs.dirs comes from the file
  // written here: comments are skipped and $HOME is expanded.
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  fs::create_directories(root / "config");
  WriteAll(root / "config/user-dirs.dirs",
           "# comment\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\nXDG_DOCUMENTS_DIR=\"/data/docs\"\n");
  const struct {
    const char* key;
    std::string expected;
  } cases[] = {
      {"DESKTOP", root / "home/デスクトップ"}, {"PERSONAL", "/data/docs"},
      {"APPDATA", root / "home"},             {"DOC", "/home"},
      {"PROGRAM_FILES", "/opt"},              {"WINDOWS", "/etc"},
      {"desktop", root / "home/デスクトップ"}, {"UNKNOWN", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSpecialFolder(c.key), c.expected) << c.key;
  fs::remove(root / "config/user-dirs.dirs");
  // Without user-dirs.dirs, DESKTOP falls back to HOME/Desktop and PERSONAL to HOME.
  EXPECT_EQ(GetSpecialFolder("DESKTOP"), root / "home/Desktop");
  EXPECT_EQ(GetSpecialFolder("PERSONAL"), root / "home");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", savedHome.c_str(), 1);
}
