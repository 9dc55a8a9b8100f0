// Targets, KENSORA.FLG, search patterns and the drive list.
#include <gtest/gtest.h>

#include <filesystem>

#include "../app/temp_root.h"
#include "platform/drives.h"
#include "rules/patterns.h"
#include "rules/targets.h"
#include "rules/text_file.h"

namespace kensora::rules {
namespace {

using testing::TempRoot;

// Each FLG line is a selection digit followed by the path, ending in CRLF; the empty line and the
// line starting with x are skipped, so four non-empty lines give three rows.
TEST(Targets, FlgRestoresSelectionKindAndSkipsBadLines) {
  TempRoot root;
  std::filesystem::create_directories(root / "data");
  WriteFileBytes(root / "KENSORA.FLG", "1" + (root / "data") + "\r\n0" + (root / "work") +
                                           "\r\n\r\nx/garbage\r\n1" + (root / "a.txt") + "\r\n");
  PathSet list;
  TargetTable t = LoadTargetList(root.path(), list);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].selected, 1);
  // data exists as a folder, so its kind comes from the disk, while the two missing paths are
  // judged by their form.
  EXPECT_EQ(t[0].kindCode, platform::kKindFolder);
  EXPECT_EQ(t[0].kindText, "フォルダ");
  EXPECT_EQ(t[1].selected, 0);
  EXPECT_EQ(t[1].kindCode, platform::kKindFolder);  // missing, no dot: a folder by form
  EXPECT_EQ(t[2].kindCode, platform::kKindFile);    // missing, with a dot: a file
  EXPECT_EQ(t[2].selected, 1);
  // The path set keeps the paths in the order of the file's lines.
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{root / "data", root / "work", root / "a.txt"}));

  // Saving writes back only the three kept rows, so the blank and garbage lines do not return.
  ASSERT_TRUE(SaveTargetList(root.path(), t));
  std::string bytes;
  ReadFileBytes(root / "KENSORA.FLG", bytes);
  EXPECT_EQ(bytes, "1" + (root / "data") + "\r\n0" + (root / "work") + "\r\n1" + (root / "a.txt") +
                       "\r\n");
}

TEST(Targets, MissingFlgIsCreatedEmptyAndJapanesePathsSurvive) {
  TempRoot root;
  PathSet list;
  // A missing FLG gives an empty table and is created on disk.
  EXPECT_TRUE(LoadTargetList(root.path(), list).empty());
  EXPECT_TRUE(std::filesystem::exists(root / "KENSORA.FLG"));
  TargetTable t(1);
  t[0].selected = 1;
  t[0].path = "/home/個人/書類";
  ASSERT_TRUE(SaveTargetList(root.path(), t));
  std::string bytes;
  ReadFileBytes(root / "KENSORA.FLG", bytes);
  // The selection digit and the ASCII part of the path are written unchanged.
  EXPECT_EQ(bytes.substr(0, 7), "1/home/");
  EXPECT_NE(bytes.find("\x8C\xC2\x90\x6C"), std::string::npos);  // 個人 in code page 932
  // Loading turns the code page 932 bytes back into the same UTF-8 path.
  EXPECT_EQ(LoadTargetList(root.path(), list)[0].path, "/home/個人/書類");
}

TEST(Targets, PathSetAndSort) {
  PathSet s;
  // Add returns whether a new entry was made; it ignores case and surrounding spaces but not a
  // trailing slash, and it refuses a blank path.
  EXPECT_TRUE(s.Add("/data/b"));
  EXPECT_FALSE(s.Add(" /DATA/B "));  // same path in other case
  EXPECT_TRUE(s.Add("/data/b/"));    // a trailing slash makes another entry
  EXPECT_FALSE(s.Add("   "));
  s.Add("/Data/a");
  s.Add("/data/C");
  // Sorting ignores case while each entry keeps its own case, so /Data/a comes first and /data/C
  // comes last.
  SortPathSet(s);
  EXPECT_EQ(s.Paths(), (std::vector<std::string>{"/Data/a", "/data/b", "/data/b/", "/data/C"}));
  // Each row of a table built from a set starts selected.
  const TargetTable t = BuildTargetTable(s);
  ASSERT_EQ(t.size(), 4u);
  for (const auto& r : t) EXPECT_EQ(r.selected, 1);
}

TEST(Patterns, SaveListLoadAndEdgeCases) {
  TempRoot root;
  std::filesystem::create_directories(root / "PATTERN");
  PathSet set;
  set.Add("/data/x");
  set.Add("/data/y");
  const std::string file = PatternFilePath(root.path(), "abc");
  // A pattern name is uppercased and given .PTN inside the PATTERN folder.
  EXPECT_EQ(file, root / "PATTERN/ABC.PTN");
  ASSERT_TRUE(SavePattern(file, set));
  // The spaced and differently cased copy of /data/x and the blank line collapse, so four lines
  // load as /data/x and /d/z.
  WriteFileBytes(root / "PATTERN/SPACED.PTN", "/data/x\r\n\r\n   /DATA/X  \r\n/d/z\r\n");
  // notes.txt is not a pattern file and is left out of the list; the lowercase .ptn names in the
  // next test are listed.
  WriteFileBytes(root / "PATTERN/notes.txt", "ignored");

  auto list = LoadPatternList(root.path());
  ASSERT_EQ(list.size(), 2u);
  // The list order is not fixed, so the test finds ABC's position; LoadPattern indexes from 1
  // because index 0 is the empty first item, so abc is 1 or 2 and spaced is the other.
  int abc = list[0].name == "ABC" ? 1 : 2;
  int spaced = 3 - abc;
  EXPECT_EQ(list[spaced - 1].name, "SPACED");

  PathSet loaded;
  ASSERT_TRUE(LoadPattern(list, abc, loaded));
  EXPECT_EQ(loaded.Paths(), (std::vector<std::string>{"/data/x", "/data/y"}));
  ASSERT_TRUE(LoadPattern(list, spaced, loaded));
  EXPECT_EQ(loaded.Paths(), (std::vector<std::string>{"/data/x", "/d/z"}));
  EXPECT_TRUE(LoadPattern(list, 0, loaded));  // the empty first item changes nothing
  EXPECT_EQ(loaded.Size(), 2u);

  std::filesystem::remove(root / "PATTERN/ABC.PTN");
  std::string message;
  // Once the file is gone, the load empties the set and names the missing pattern in the message.
  EXPECT_FALSE(LoadPattern(list, abc, loaded, &message));
  EXPECT_EQ(message, "「ABC」が見つかりません。");
  EXPECT_TRUE(loaded.Empty());

  // A name never leads out of the pattern folder.
  EXPECT_EQ(PatternFilePath(root.path(), "../evil"), "");
  // A name holding a slash cannot be saved.
  EXPECT_FALSE(SavePattern(PatternFilePath(root.path(), "a/b"), set, &message));
}

TEST(Patterns, OnlyTheFirstHundredAreOffered) {
  TempRoot root;
  std::filesystem::create_directories(root / "PATTERN");
  // 120 pattern files are made, and the list offers only 100 of them.
  for (int i = 0; i < 120; ++i) WriteFileBytes(root / ("PATTERN/P" + std::to_string(i) + ".ptn"), "");
  EXPECT_EQ(LoadPatternList(root.path()).size(), 100u);
}

TEST(Drives, MountTableKindsAndTexts) {
  // These are mountinfo lines: the fields before " - " come first, then the file system type and
  // the source; \040 is the mountinfo escape for a space.
  const std::string info =
      "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
      "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "26 25 0:30 / /home/my\\040docs rw - ext4 /dev/sdb1 rw\n"
      "27 25 0:40 / /mnt/nas rw - nfs4 nas:/export rw\n"
      "28 25 0:41 / /run rw - tmpfs tmpfs rw\n"
      "29 25 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "30 25 0:50 / /weird rw - fuse.unknownfs thing rw\n"
      "garbage line\n"
      "31 25 8:2 / / rw - ext4 /dev/sda2 rw\n";
  auto mounts = platform::ParseMountInfo(info);
  // The garbage line is dropped and the second / mount takes the first one's place, so eight
  // parsed lines give seven mounts.
  ASSERT_EQ(mounts.size(), 7u);
  EXPECT_EQ(mounts[1].mountPoint, "/");
  EXPECT_EQ(mounts[1].source, "/dev/sda2");  // the visible mount, at its first position
  EXPECT_EQ(mounts[2].mountPoint, "/home/my docs");
  // proc and the fuse.unknownfs mount are left out, so five drives remain, in mount order, with
  // their texts taken from the file system type.
  auto drives = platform::BuildDriveList(mounts);
  std::vector<std::string> texts;
  for (const auto& d : drives) texts.push_back(d.kindText);
  EXPECT_EQ(texts, (std::vector<std::string>{"ローカル ディスク (/)", "ローカル ディスク (/home/my docs)",
                                             "ネットワーク (nas:/export)", "RAM ディスク (/run)",
                                             "CD ドライブ (/media/cd)"}));
  // The local disk is selected; the network share is not, and its capacity is 0.
  EXPECT_EQ(drives[0].selected, 1);
  EXPECT_EQ(drives[2].selected, 0);
  EXPECT_EQ(drives[2].capacity, 0u);

  // The kind is taken from the mount holding the path: a file below the NFS mount gets the network
  // file text, and a path under proc is unknown.
  EXPECT_EQ(platform::GetTargetKind("/mnt/nas", mounts).code, platform::kKindNetwork);
  EXPECT_EQ(platform::GetTargetKind("/mnt/nas/x.doc", mounts).text, "ネットワークファイル");
  EXPECT_EQ(platform::GetTargetKind("/proc/self", mounts).code, platform::kKindUnknown);
  EXPECT_EQ(platform::GetTargetKind("/", mounts).code, platform::kKindFixed);
}

TEST(Drives, TheRealMachineListsTheRoot) {
  const auto drives = platform::BuildDriveList();
  ASSERT_FALSE(drives.empty());
  for (const auto& d : drives) {
    // On any machine, every drive kind must lie between removable and RAM.
    EXPECT_GE(d.kindCode, platform::kKindRemovable);
    EXPECT_LE(d.kindCode, platform::kKindRam);
  }
}

}  // namespace
}  // namespace kensora::rules
