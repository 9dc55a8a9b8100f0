// Saving the settings as a whole: one rewrite per file, nothing changed on failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>

#include "app/data_root.h"
#include "app/settings_store.h"
#include "file_faults.h"
#include "temp_root.h"
#include "text/encoding.h"

using namespace kensora;
using namespace kensora::app;
using kensora::testing::CountNamesWith;
using kensora::testing::FileSizeLimit;
using kensora::testing::ReadAll;
using kensora::testing::RenameCounter;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;
using kensora::text::ToCp932;

namespace {

// Returns the inode number, or 0 when stat fails. A save that rewrites a file through a new file
// and a rename changes the inode, so an equal inode shows the file was not replaced.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Settings files as an operator may keep them: comments, unknown keys, LF line ends.
void WriteOperatorFiles(const TempRoot& root) {
  // KENSORA.INI uses CRLF ends, a leading comment, an unknown key and an extra section, all of
  // which a save must carry over; FINDMODE=2 differs from the fresh default.
  WriteAll(root / "KENSORA.INI",
           ToCp932("; 検索条件\r\n[OPTION]\r\nFINDMODE=2\r\nMYKEY=keep\r\n\r\n[OTHER]\r\nX=1\r\n"));
  // The user file uses LF ends and a trailing comment; the network file is empty.
  WriteAll(root / "KS-USER.INI", ToCp932("[USER]\nUSERNAME=山田\n; note\n"));
  WriteAll(root / "KS-NETWORK.INI", "");
}

}  // namespace

TEST(SettingsSave, EachChangedFileIsRewrittenOnceKeepingWhatItHeld) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root));
  WriteOperatorFiles(root);
  SystemSettings s;
  ASSERT_TRUE(LoadSettings(root, s));
  ASSERT_TRUE(SaveSettings(root, s));  // every key now stored

  // The network file is captured after the full save, because the second save changes only user
  // and OPTION fields and must leave it alone in bytes and in inode.
  const std::string network = ReadAll(root / "KS-NETWORK.INI");
  const ino_t networkInode = Inode(root / "KS-NETWORK.INI");
  // USERNAME and POSTNAME belong to KS-USER.INI and the other two fields to KENSORA.INI, so
  // exactly two files should change.
  s.USERNAME = "佐藤";
  s.POSTNAME = "総務部";
  s.FINDMODE = 0;
  // Index 3 is stored as MAXCOUNT4, since key numbers are one more than the array index.
  s.MaxCount[3] = 500;
  // Counts renames inside the root. The empty result later shows each Take reports only the
  // renames made since the previous call.
  RenameCounter renames(root.path());
  ASSERT_TRUE(SaveSettings(root, s));
  const std::map<std::string, int> expected{{"KENSORA.INI", 1}, {"KS-USER.INI", 1}};
  // One rename per changed file: each file is written whole beside itself and moved over once,
  // however many of its keys changed.
  EXPECT_EQ(renames.Take(), expected);
  EXPECT_EQ(Inode(root / "KS-NETWORK.INI"), networkInode);
  EXPECT_EQ(ReadAll(root / "KS-NETWORK.INI"), network);
  EXPECT_EQ(CountNamesWith(root.path(), ".part-"), 0);

  // Comments, unknown keys, other sections and line ends stay where they were.
  const std::string ini = ReadAll(root / "KENSORA.INI");
  // rfind with position 0 tests for a prefix. The comment, the section and MYKEY stay in order,
  // and only FINDMODE's value changes in place.
  EXPECT_EQ(ini.rfind(ToCp932("; 検索条件\r\n[OPTION]\r\nFINDMODE=0\r\nMYKEY=keep\r\n"), 0), 0u) << ini;
  // A key the file did not hold is added with a CRLF end.
  EXPECT_NE(ini.find("MAXCOUNT4=500\r\n"), std::string::npos);
  EXPECT_NE(ini.find("\r\n[OTHER]\r\nX=1\r\n"), std::string::npos);
  const std::string user = ReadAll(root / "KS-USER.INI");
  // Existing LF lines keep their LF, while the added POSTNAME line below is written with CRLF.
  EXPECT_EQ(user.rfind(ToCp932("[USER]\nUSERNAME=佐藤\n; note\n"), 0), 0u) << user;
  EXPECT_NE(user.find(ToCp932("POSTNAME=総務部\r\n")), std::string::npos);

  // A save that changes nothing replaces no file.
  const ino_t iniInode = Inode(root / "KENSORA.INI");
  // Every value already matches the files, so nothing is renamed and both files keep their inode
  // and bytes.
  ASSERT_TRUE(SaveSettings(root, s));
  EXPECT_TRUE(renames.Take().empty());
  EXPECT_EQ(Inode(root / "KENSORA.INI"), iniInode);
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), ini);
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), user);
}

TEST(SettingsSave, AFullDiskKeepsEveryPreviousFile) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root));
  WriteOperatorFiles(root);
  SystemSettings s;
  ASSERT_TRUE(LoadSettings(root, s));
  s.USERNAME = "佐藤";
  s.SharedFolder = "/srv/共有";
  s.FINDMODE = 0;
  // A snapshot of all three files, compared after the failed save.
  const std::string files[] = {"KENSORA.INI", "KS-USER.INI", "KS-NETWORK.INI"};
  std::map<std::string, std::string> before;
  for (const auto& f : files) before[f] = ReadAll(root / f);

  Status saved;
  {
    // The user file (a few hundred bytes) fits; the main file with all its keys does not.
    FileSizeLimit limit(600);
    // FileSizeLimit caps each written file at 600 bytes inside this scope; the save is made while
    // the cap holds.
    saved = SaveSettings(root, s);
  }
  ASSERT_FALSE(saved.ok());
  // The message names the file that could not be written and carries the fixed notice text checked
  // next.
  EXPECT_NE(saved.message().find(root / "KENSORA.INI"), std::string::npos) << saved.message();
  EXPECT_NE(saved.message().find("保存前のまま"), std::string::npos) << saved.message();
  // The user file fits and is still unchanged, so no file is committed until every file has been
  // written.
  for (const auto& f : files) EXPECT_EQ(ReadAll(root / f), before[f]) << f;
  EXPECT_EQ(CountNamesWith(root.path(), ".part-"), 0);

  // With room again the same save goes through.
  ASSERT_TRUE(SaveSettings(root, s));
  // After the retry a fresh record reads the saved values back.
  SystemSettings back;
  ASSERT_TRUE(LoadSettings(root, back));
  EXPECT_EQ(back.USERNAME, "佐藤");
  EXPECT_EQ(back.FINDMODE, 0);
}

TEST(SettingsSave, AFileThatIsNotTextIsNotWrittenInto) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root));
  // A UTF-16LE byte-order mark followed by two UTF-16 characters, which IsPlainText refuses.
  const std::string utf16 = std::string("\xFF\xFE[\0U\0", 6);
  WriteAll(root / "KS-USER.INI", utf16);
  SystemSettings s;
  // Loading only warns about such a file; saving into it is refused.
  ASSERT_TRUE(LoadSettings(root, s));
  s.USERNAME = "佐藤";
  const Status saved = SaveSettings(root, s);
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.message().find(root / "KS-USER.INI"), std::string::npos) << saved.message();
  EXPECT_NE(saved.message().find("テキストファイルではありません"), std::string::npos);
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), utf16);
  // The check on the user file fails the save before anything is written, the main file included.
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), "");  // nothing of the save was written
}

TEST(SettingsSave, TheFieldTableGivesKeysRangesAndDefaults) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root));
  // The table depends on the root, since a default such as MOVEFOLDER is built from it.
  const std::vector<SettingField> fields = SettingFields(root);
  SystemSettings fresh;
  ASSERT_TRUE(LoadSettings(root, fresh));
  // One entry per stored key, in load order, each default being what a fresh load gives.
  std::vector<std::pair<std::string, std::string>> described;
  // extensionLengthRule is described but has no table entry; its value follows EXTEXCLEN on load.
  for (auto& kv : DescribeSettings(fresh)) {
    if (kv.first != "extensionLengthRule") described.push_back(kv);
  }
  ASSERT_EQ(fields.size(), described.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].key, described[i].first);
    // MOVEFOLDER's default is left out of this comparison; a fresh load gives the root plus MOVE/
    // for it.
    if (fields[i].key != "MOVEFOLDER") {
      EXPECT_EQ(fields[i].defaultValue, described[i].second) << fields[i].key;
    }
  }
  EXPECT_TRUE(ValidateSettings(fresh).ok()) << ValidateSettings(fresh).message();

  // Text fields carry a range of 0 to 0, which means no range applies.
  const struct {
    const char* key;
    const char* section;
    const char* file;
    SettingKind kind;
    int64_t min, max;
  } cases[] = {
      {"USERNAME", "USER", "KS-USER.INI", SettingKind::Text, 0, 0},
      {"FINDMODE", "OPTION", "KENSORA.INI", SettingKind::Number, 0, 2},
      {"EXTEXCLEN", "OPTION", "KENSORA.INI", SettingKind::Number, 0, 99},
      {"pdfmode", "OPTION", "KENSORA.INI", SettingKind::Flag, 0, 1},
      {"MINCOUNT11", "OPTION", "KENSORA.INI", SettingKind::Number, 1, 99},
      {"MAXCOUNT5", "OPTION", "KENSORA.INI", SettingKind::Number, 1, 999999},
      {"起動時連携", "NETWORK", "KS-NETWORK.INI", SettingKind::Flag, 0, 1},
  };
  for (const auto& c : cases) {
    const auto f = FindSettingField(root, c.key);
    ASSERT_TRUE(f.has_value()) << c.key;
    EXPECT_EQ(f->section, c.section) << c.key;
    EXPECT_EQ(f->file, c.file) << c.key;
    EXPECT_EQ(f->kind, c.kind) << c.key;
    EXPECT_EQ(f->min, c.min) << c.key;
    EXPECT_EQ(f->max, c.max) << c.key;
  }
  // An unknown key gives no field rather than a default entry.
  EXPECT_FALSE(FindSettingField(root, "NOSUCHKEY").has_value());

  SystemSettings bad = fresh;
  // The Credit slot is stored as MAXCOUNT5, whose range starts at 1, so 0 is below it.
  bad.MaxCount[static_cast<int>(CategoryIndex::Credit)] = 0;  // MAXCOUNT5
  const Status v = ValidateSettings(bad);
  ASSERT_FALSE(v.ok());
  // The message names section, key, value and range.
  EXPECT_EQ(v.message(), "設定 [OPTION] MAXCOUNT5 の値 0 は範囲外です（1～999999）。");
  bad = fresh;
  // FINDMODE ranges from 0 to 2, so 3 is just above it.
  bad.FINDMODE = 3;
  EXPECT_NE(ValidateSettings(bad).message().find("FINDMODE"), std::string::npos);
}
