#include "app/settings_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/data_root.h"
#include "app/file_helpers.h"
#include "temp_root.h"
#include "text/encoding.h"

using namespace kensora;
using namespace kensora::app;
using kensora::testing::ReadAll;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;
using kensora::text::ToCp932;

namespace {
std::map<std::string, std::string> Describe(const SystemSettings& s) {
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : DescribeSettings(s)) m[k] = v;
  return m;
}
int Pos(CategoryIndex c) { return static_cast<int>(c); }
}  // namespace

TEST(SettingsStore, RoutesSectionsToFiles) {
  TempRoot root;
  const struct {
    const char* section;
    const char* file;
    std::string path;
  } cases[] = {
      {"USER", "", root / "KS-USER.INI"},       {"user", "", root / "KS-USER.INI"},
      {"OPTION", "", root / "KENSORA.INI"},     {"NETWORK", "", root / "KS-NETWORK.INI"},
      {"Setting", "", root / "KS-SETTING.INI"}, {"AUTO1", "", root / "KS-AUTO.INI"},
      {"auto5", "", root / "KS-AUTO.INI"},      {"AUTO6", "", root / "KENSORA.INI"},
      {"AUTO", "", root / "KENSORA.INI"},       {"PRINTER", "", root / "KS-PRINTER.INI"},
      {"OTHER", "", root / "KENSORA.INI"},      {"USER", "KENSORA.INI", root / "KENSORA.INI"},
      {"USER", "/abs/X.INI", "/abs/X.INI"},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingsFilePath(c.section, c.file), c.path) << c.section;

  WriteSetting("user", "USERNAME", "山田");
  WriteSetting("SETTING", "名字件数", int64_t{3});
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), ToCp932("[user]\r\nUSERNAME=山田\r\n"));
  EXPECT_EQ(ReadSetting("USER", "username"), "山田");
  EXPECT_EQ(ReadSetting("SETTING", "名字件数"), "3");
  DeleteSettingKey("USER", "USERNAME");
  EXPECT_EQ(ReadSetting("USER", "USERNAME"), "");
  DeleteSettingSection("SETTING");
  EXPECT_EQ(ReadAll(root / "KS-SETTING.INI"), "");
}

TEST(SettingsStore, NumberConventions) {
  const struct {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"10", 10},      {"１０", 10},     {"  7 ", 7},      {"1 2", 12},   {"-3", -3},
      {"+4", 4},       {"2.5", 2},       {"3.5", 4},       {"-2.5", -2},  {"２．５", 2},
      {"0.5", 0},      {"1.5", 2},       {"12abc", 12},    {"abc", 0},    {"-", 0},
      {".", 0},        {"1e2", 100},     {"1E", 1},        {"2.5e1", 25}, {"1e999", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSettingNumber(c.text), c.value) << c.text;
  EXPECT_TRUE(IsCheckOn("1"));
  EXPECT_FALSE(IsCheckOn("1 "));
  EXPECT_FALSE(IsCheckOn("2"));
}

TEST(SettingsStore, FreshInstallLoadsDefaults) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders());
  SystemSettings s;
  s.FINDMODE = 0;  // proves the load sets it
  s.MaxCount.fill(0);
  ASSERT_TRUE(LoadSettings(s));
  auto m = Describe(s);
  const std::map<std::string, std::string> expected{
      {"FINDMODE", "1"},   {"QUICKLOG", "1"},    {"MAXFINDMODE", "1"},
      {"USERDICMODE", "1"}, {"TELFREEEXC", "1"}, {"GRIDSHOW", "1"},
      {"ONENAMEFLG", "1"}, {"EXTEXCLEN", "5"},   {"extensionLengthRule", "1"},
      {"MINCOUNT1", "1"},  {"MAXCOUNT11", "10"}, {"MOVEFOLDER", root / "MOVE/"},
      {"AUTOSAVEFILETYPE", "EXCELファイル"},      {"USERMODE", "1"},
      {"FILEELEMENT_PCNAME", "1"}, {"FILEELEMENT_STAFFID", "0"}, {"起動時連携", "0"},
      {"PDFMODE", "0"},    {"USERNAME", ""}};
  for (const auto& [k, v] : expected) EXPECT_EQ(m[k], v) << k;
  for (int p = 0; p < kFixedCategoryCount; ++p) {
    EXPECT_EQ(s.MaxCount[static_cast<std::size_t>(p)], 10);
    EXPECT_EQ(s.MinCount[static_cast<std::size_t>(p)], 1);
  }
  // The key stays empty, which is what the first-start test looks at.
  EXPECT_EQ(ReadSetting("USER", "USERMODE"), "");
  // Loading writes nothing.
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), "");
  EXPECT_EQ(GetPathKind(root / "KS-USER.INI"), 0);
}

TEST(SettingsStore, StoredValuesAndRangeErrors) {
  TempRoot root;
  const struct {
    const char* option;  // lines of section OPTION
    bool ok;
    std::function<bool(const SystemSettings&)> check;
  } cases[] = {
      {"MAXCOUNT5=３", true, [](const SystemSettings& s) { return s.MaxCount[Pos(CategoryIndex::Credit)] == 3; }},
      {"MAXCOUNT6=4\r\nMINCOUNT7=2", true, [](const SystemSettings& s) {
         return s.MaxCount[Pos(CategoryIndex::Mail)] == 4 && s.MinCount[Pos(CategoryIndex::Free)] == 2; }},
      {"EXTEXCLEN=3", true, [](const SystemSettings& s) { return s.EXTEXCLEN == 3 && !s.extensionLengthRule; }},
      {"EXTEXCLEN=4", true, [](const SystemSettings& s) { return s.EXTEXCLEN == 4 && s.extensionLengthRule; }},
      {"EXTEXCLEN=0", true, [](const SystemSettings& s) { return !s.extensionLengthRule; }},
      {"PDFMODE=7\r\nOFFICEMODE=-2", true, [](const SystemSettings& s) { return s.PDFMODE == 1 && s.OFFICEMODE == 1; }},
      {"MAXCOUNT1=0\r\nMINCOUNT1=-5", true, [](const SystemSettings& s) {
         return s.MaxCount[0] == 0 && s.MinCount[0] == -5; }},
      {"MINCOUNT1=2147483647", true, [](const SystemSettings& s) { return s.MinCount[0] == 2147483647; }},
      {"FINDMODE=  ", true, [](const SystemSettings& s) { return s.FINDMODE == 1; }},
      {"FINDMODE=x", true, [](const SystemSettings& s) { return s.FINDMODE == 0; }},
      {"MOVEFOLDER=  /srv/move  ", true, [](const SystemSettings& s) { return s.MOVEFOLDER == "/srv/move"; }},
      {"MINCOUNT1=2147483648", false, nullptr},
      {"MINCOUNT1=-2147483649", false, nullptr},
      {"FINDMODE=32768", false, nullptr},
      {"GRIDSHOW=１e９", false, nullptr},
  };
  for (const auto& c : cases) {
    WriteAll(root / "KENSORA.INI", "[OPTION]\r\n" + ToCp932(c.option) + "\r\n");
    const std::string before = ReadAll(root / "KENSORA.INI");
    SystemSettings s;
    EXPECT_EQ(LoadSettings(s), c.ok) << c.option;
    if (c.check) {
      EXPECT_TRUE(c.check(s)) << c.option;
    }
    EXPECT_EQ(ReadAll(root / "KENSORA.INI"), before) << c.option;
  }
}

TEST(SettingsStore, SaveThenLoadRoundTrips) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders());
  SystemSettings s;
  ASSERT_TRUE(LoadSettings(s));
  s.USERMODE = 0;
  s.USERNAME = "  山田 太郎 ";
  s.SharedFolder = "/srv/共有";
  s.FINDMODE = 2;
  s.EXTEXCLEN = 0;
  s.MaxCount[Pos(CategoryIndex::Credit)] = 33;
  s.MinCount[Pos(CategoryIndex::Free)] = 7;
  s.CopyUserDic = 1;
  ASSERT_TRUE(SaveSettings(s));
  EXPECT_NE(ReadAll(root / "KS-USER.INI").find(ToCp932("USERNAME=山田 太郎\r\n")), std::string::npos);
  EXPECT_NE(ReadAll(root / "KENSORA.INI").find("MAXCOUNT5=33\r\n"), std::string::npos);
  EXPECT_NE(ReadAll(root / "KENSORA.INI").find("MINCOUNT7=7\r\n"), std::string::npos);
  EXPECT_NE(ReadAll(root / "KS-NETWORK.INI").find(ToCp932("コピー_ユーザ辞書=1\r\n")), std::string::npos);
  SystemSettings back;
  ASSERT_TRUE(LoadSettings(back));
  s.USERNAME = "山田 太郎";
  s.extensionLengthRule = false;
  EXPECT_EQ(DescribeSettings(back), DescribeSettings(s));
  // Saving the same record again changes no byte.
  const std::string user = ReadAll(root / "KS-USER.INI");
  ASSERT_TRUE(SaveSettings(back));
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), user);
}

TEST(SettingsStore, MigratesTheOlderLayoutOnce) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders());
  WriteAll(root / "KENSORA.INI", ToCp932("[OPTION]\r\nUSERNAME= 佐藤 \r\nUSERMODE=０\r\nFINDMODE=2\r\n"
                                         "STAFFID=\r\n[SETTING]\r\n名字件数=4\r\n氏名=1\r\nUNKNOWN=x\r\n"));
  WriteAll(root / "KS-SETTING.INI", ToCp932("[SETTING]\r\n名字件数=1\r\nPaperSize=9\r\nPrintOrientation=2\r\n"));
  SystemSettings s;
  ASSERT_TRUE(LoadSettings(s));
  EXPECT_EQ(s.USERNAME, "佐藤");
  EXPECT_EQ(s.USERMODE, 0);
  EXPECT_EQ(s.FINDMODE, 2);
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), "[OPTION]\r\nFINDMODE=2\r\n");
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), ToCp932("[USER]\r\nUSERMODE=0\r\nUSERNAME=佐藤\r\n"));
  EXPECT_EQ(ReadAll(root / "KS-SETTING.INI"), ToCp932("[SETTING]\r\n名字件数=4\r\n氏名=1\r\n"));
  // A second start changes nothing.
  const std::string a = ReadAll(root / "KENSORA.INI"), b = ReadAll(root / "KS-USER.INI"),
                    c = ReadAll(root / "KS-SETTING.INI");
  ASSERT_TRUE(LoadSettings(s));
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), a);
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), b);
  EXPECT_EQ(ReadAll(root / "KS-SETTING.INI"), c);
}
