#include "app/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "temp_root.h"
#include "text/encoding.h"

using namespace kensora::app;
using kensora::testing::ReadAll;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;
using kensora::text::ToCp932;

namespace {
// Names as the profile layer compares them: trimmed, any case.
std::string FoldForTest(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

namespace {
// An INI file as Windows writes and operators edit it: Shift_JIS, CR LF, comments,
// blanks around names, a duplicated section and key, a last line without line end.
std::string WindowsIni() {
  return ToCp932(
      "; 設定ファイル\r\n"
      "[SETTING]\r\n"
      "名字件数=3\r\n"
      "  住所  =  1  \r\n"
      "フリーキーワード=\"  引用  \"\r\n"
      "Quoted='x'\r\n"
      ";COMMENTED=1\r\n"
      "移動先フォルダ=C:\\DATA\\表\r\n"
      "eq=a=b\r\n"
      "名字件数=9\r\n"
      "\r\n"
      "[Option]\r\n"
      "FindMode=2\r\n"
      "[SETTING]\r\n"
      "検索対象=1\r\n"
      "[NETWORK]\r\n"
      "共有フォルダ=\\\\server\\share");
}
}  // namespace

TEST(ProfileFile, ReadsAsWindowsDoes) {
  TempRoot root;
  const std::string ini = root / "A.INI";
  WriteAll(ini, WindowsIni());
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"SETTING", "名字件数", "3"},        // the first of two keys wins
      {"setting", "住所", "1"},            // blanks and case ignored
      {"SETTING", "フリーキーワード", "引用"},  // quotes removed, then trimmed
      {"SETTING", "quoted", "x"},
      {"SETTING", ";COMMENTED", ""},
      {"SETTING", "COMMENTED", ""},
      {"SETTING", "移動先フォルダ", "C:\\DATA\\表"},
      {"SETTING", "EQ", "a=b"},
      {"SETTING", "検索対象", ""},          // only the first section of a name is read
      {"OPTION", "FINDMODE", "2"},
      {" Network ", "共有フォルダ", "\\\\server\\share"},
      {"NONE", "X", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetProfileString(ini, c.section, c.key), c.value) << c.section << "/" << c.key;
  }
  EXPECT_EQ(GetProfileString(root / "missing.ini", "A", "B"), "");
  const auto section = GetProfileSection(ini, "option");
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0].first, "FindMode");
}

TEST(ProfileFile, WritesOnlyWhatChanged) {
  TempRoot root;
  const std::string ini = root / "A.INI";
  const std::string original = WindowsIni();
  WriteAll(ini, original);

  // Writing the values already stored leaves the file byte for byte as it was.
  ASSERT_TRUE(WriteProfileString(ini, "SETTING", "名字件数", "3"));
  ASSERT_TRUE(WriteProfileString(ini, "Option", "FindMode", "2"));
  ASSERT_TRUE(DeleteProfileKey(ini, "SETTING", "NOKEY"));
  ASSERT_TRUE(DeleteProfileSection(ini, "NOSECTION"));
  EXPECT_EQ(ReadAll(ini), original);

  // A change replaces that one line, keeping the key as the file spells it.
  ASSERT_TRUE(WriteProfileString(ini, "option", "FINDMODE", "0"));
  std::string expected = original;
  expected.replace(expected.find("FindMode=2"), 10, "FindMode=0");
  EXPECT_EQ(ReadAll(ini), expected);

  // A new key goes after the last non-blank line of its section.
  ASSERT_TRUE(WriteProfileString(ini, "SETTING", "NEW", "値"));
  expected.replace(expected.find(ToCp932("名字件数=9\r\n")), ToCp932("名字件数=9\r\n").size(),
                   ToCp932("名字件数=9\r\nNEW=値\r\n"));
  EXPECT_EQ(ReadAll(ini), expected);

  // A new section is appended; the last line gains its line end first.
  ASSERT_TRUE(WriteProfileString(ini, "USER", "USERNAME", "山田"));
  expected += ToCp932("\r\n[USER]\r\nUSERNAME=山田\r\n");
  EXPECT_EQ(ReadAll(ini), expected);
  EXPECT_EQ(GetProfileString(ini, "USER", "USERNAME"), "山田");
}

TEST(ProfileFile, DeletesKeysAndSections) {
  TempRoot root;
  const std::string ini = root / "A.INI";
  WriteAll(ini, "[A]\r\nX=1\r\nY=2\r\n[B]\r\nZ=3\r\n[A]\r\nX=4\r\n");
  ASSERT_TRUE(DeleteProfileKey(ini, "a", "x"));
  EXPECT_EQ(ReadAll(ini), "[A]\r\nY=2\r\n[B]\r\nZ=3\r\n[A]\r\nX=4\r\n");
  ASSERT_TRUE(DeleteProfileSection(ini, "A"));
  EXPECT_EQ(ReadAll(ini), "[B]\r\nZ=3\r\n[A]\r\nX=4\r\n");
  EXPECT_EQ(GetProfileString(ini, "A", "X"), "4");
}

TEST(ProfileFile, CreatesMissingFileInCp932) {
  TempRoot root;
  const std::string ini = root / "NEW.INI";
  ASSERT_TRUE(WriteProfileString(ini, "SETTING", "名字件数", "２"));
  EXPECT_EQ(ReadAll(ini), ToCp932("[SETTING]\r\n名字件数=２\r\n"));
}

TEST(ProfileFile, BadInputNeverBreaksTheFile) {
  TempRoot root;
  const std::string ini = root / "A.INI";
  // Binary junk, NULs, unmatched brackets and an over-long value.
  const char raw[] = "\x00\xFF\xFE[\x81\r\n[S]\r\nK=ab\x00" "cd\r\n\x82\xA0\x82=\r\n";
  std::string junk(raw, sizeof raw - 1);
  junk += "LONG=" + std::string(2000, 'a') + "\r\n";
  junk += "KANJI=";
  std::string kanji;
  for (int i = 0; i < 600; ++i) kanji += "\x95\x5C";  // 表 x600 = 1200 bytes
  junk += kanji + "\r\n";
  WriteAll(ini, junk);
  EXPECT_EQ(GetProfileString(ini, "S", "K"), "ab");
  EXPECT_EQ(GetProfileString(ini, "S", "LONG"), std::string(1023, 'a'));
  // 1023 bytes would split a double-byte character: 511 characters are returned.
  std::string expect;
  for (int i = 0; i < 511; ++i) expect += "表";
  EXPECT_EQ(GetProfileString(ini, "S", "KANJI"), expect);

  // A value cannot start a new line or section.
  ASSERT_TRUE(WriteProfileString(ini, "S", "K", "x\r\n[OPTION]\r\nFINDMODE=0"));
  EXPECT_EQ(GetProfileString(ini, "S", "K"), "x  [OPTION]  FINDMODE=0");
  EXPECT_EQ(GetProfileString(ini, "OPTION", "FINDMODE"), "");
  EXPECT_FALSE(WriteProfileString(ini, "S", "A=B", "1"));
  EXPECT_FALSE(WriteProfileString(ini, "S]", "A", "1"));
  EXPECT_FALSE(WriteProfileString(ini, "", "A", "1"));

  // Unwritable places fail without touching anything.
  EXPECT_FALSE(WriteProfileString(root / "nodir/A.INI", "S", "K", "1"));
  std::filesystem::create_directories(root / "DIR.INI");
  EXPECT_FALSE(WriteProfileString(root / "DIR.INI", "S", "K", "1"));
  EXPECT_EQ(GetProfileString(root / "DIR.INI", "S", "K"), "");
}

// Random junk files under random writes: a written value always reads back and no
// other key changes. Seeded, so a failure repeats.
TEST(ProfileFile, RandomFilesKeepEveryOtherValue) {
  TempRoot root;
  const std::string ini = root / "R.INI";
  std::mt19937 rng(20240601);
  const std::string alphabet = std::string("[]=; \t\r\n\0Aab\x81\x40\x5C\x95\x82\xA0k", 22);
  const char* sections[] = {"A", "b", "日本", "a "};
  const char* keys[] = {"K", "k", "名字件数", "X2"};
  const char* values[] = {"1", "値=あり", "C:\\表\\", "x y", "", "２"};
  for (int round = 0; round < 30; ++round) {
    std::string junk;
    const int len = static_cast<int>(rng() % 200);
    for (int i = 0; i < len; ++i) junk.push_back(alphabet[rng() % alphabet.size()]);
    WriteAll(ini, junk);
    for (int op = 0; op < 8; ++op) {
      const char* s = sections[rng() % 4];
      const char* k = keys[rng() % 4];
      const char* v = values[rng() % 6];
      std::vector<std::string> before;
      for (const char* s2 : sections) {
        for (const char* k2 : keys) before.push_back(GetProfileString(ini, s2, k2));
      }
      ASSERT_TRUE(WriteProfileString(ini, s, k, v));
      ASSERT_EQ(GetProfileString(ini, s, k), v) << "round " << round;
      // A snapshot of the file answers every look-up as the single reads do.
      const ProfileSnapshot snap(ini);
      for (const char* s2 : sections) {
        EXPECT_EQ(snap.Section(s2), GetProfileSection(ini, s2)) << "round " << round;
        for (const char* k2 : keys) {
          EXPECT_EQ(snap.Get(s2, k2), GetProfileString(ini, s2, k2)) << "round " << round;
        }
      }
      std::size_t i = 0;
      for (const char* s2 : sections) {
        for (const char* k2 : keys) {
          const bool same = FoldForTest(s2) == FoldForTest(s) && FoldForTest(k2) == FoldForTest(k);
          if (!same) {
            EXPECT_EQ(GetProfileString(ini, s2, k2), before[i]) << "round " << round;
          }
          ++i;
        }
      }
    }
  }
}
