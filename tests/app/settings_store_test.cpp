/*
 * Covers the settings store end to end: how a section name picks its INI file, how stored text
 * becomes a number or a check mark, and what LoadSettings gives on a fresh root, on values it
 * cannot take and on files that are not text. SaveSettings and LoadSettings are tested as a round
 * trip, and the move from the older layout is run twice to show it happens once. Each test builds
 * its own files in a TempRoot, so no state is shared. Files are written in CP932 through ToCp932,
 * and ReadAll compares raw bytes.
 */
#include "app/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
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
// Turns the ordered key/value list into a map so tests can look values up by key; if a key were
// listed twice, the later value would win.
std::map<std::string, std::string> Describe(const SystemSettings& s) {
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : DescribeSettings(s)) m[k] = v;
  return m;
}
// Turns a category into its index in the MaxCount and MinCount arrays.
int Pos(CategoryIndex c) { return static_cast<int>(c); }
}  // namespace

// Section names route without regard to case ("user" goes to KS-USER.INI). AUTO1 to AUTO5 go to
// KS-AUTO.INI, while AUTO6, a bare AUTO and unknown sections fall back to KENSORA.INI. A non-empty
// file argument overrides the route, and an absolute path is used as it stands.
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
  for (const auto& c : cases) EXPECT_EQ(SettingsFilePath(root, c.section, c.file), c.path) << c.section;

  // The section is written with the spelling it was given ("[user]"), in CP932 with CRLF line
  // ends, as the next check shows.
  WriteSetting(root, "user", "USERNAME", "山田");
  WriteSetting(root, "SETTING", "名字件数", int64_t{3});
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), ToCp932("[user]\r\nUSERNAME=山田\r\n"));
  // Lookups match both section and key without regard to case.
  EXPECT_EQ(ReadSetting(root, "USER", "username"), "山田");
  // The integer overload stores plain decimal text.
  EXPECT_EQ(ReadSetting(root, "SETTING", "名字件数"), "3");
  DeleteSettingKey(root, "USER", "USERNAME");
  // A deleted key reads back as the empty string.
  EXPECT_EQ(ReadSetting(root, "USER", "USERNAME"), "");
  DeleteSettingSection(root, "SETTING");
  // Removing the only section leaves an empty file rather than no file.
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
  // A check mark is on only for exactly "1"; a trailing blank or any other digit means off.
  EXPECT_TRUE(IsCheckOn("1"));
  EXPECT_FALSE(IsCheckOn("1 "));
  EXPECT_FALSE(IsCheckOn("2"));
}

TEST(SettingsStore, FreshInstallLoadsDefaults) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root));
  SystemSettings s;
  // These start away from their defaults, so the checks below prove the load overwrites them.
  s.FINDMODE = 0;  // proves the load sets it
  s.MaxCount.fill(0);
  ASSERT_TRUE(LoadSettings(root, s));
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
  // Every fixed category defaults to a maximum of 10 and a minimum of 1.
  for (int p = 0; p < kFixedCategoryCount; ++p) {
    EXPECT_EQ(s.MaxCount[static_cast<std::size_t>(p)], 10);
    EXPECT_EQ(s.MinCount[static_cast<std::size_t>(p)], 1);
  }
  // The key stays empty, which is what the first-start test looks at.
  EXPECT_EQ(ReadSetting(root, "USER", "USERMODE"), "");
  // Loading writes nothing.
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), "");
  // A kind of 0 means nothing is at the path: loading did not create KS-USER.INI.
  EXPECT_EQ(GetPathKind(root / "KS-USER.INI"), 0);
}

TEST(SettingsStore, StoredValuesAndValuesThatCannotBeTaken) {
  TempRoot root;
  const std::string ini = root / "KENSORA.INI";
  const struct {
    std::string option;    // lines of section OPTION
    const char* warnedKey;  // the key a warning names; nullptr: no warning
    std::function<bool(const SystemSettings&)> check;
  } cases[] = {
      {"MAXCOUNT5=３", nullptr, [](const SystemSettings& s) { return s.MaxCount[Pos(CategoryIndex::Credit)] == 3; }},
      {"MAXCOUNT6=4\r\nMINCOUNT7=2", nullptr, [](const SystemSettings& s) {
         // MAXCOUNT6 feeds the Mail slot and MINCOUNT7 the Free slot. Key numbers are one more
         // than the array index, so MAXCOUNT1 is index 0.
         return s.MaxCount[Pos(CategoryIndex::Mail)] == 4 && s.MinCount[Pos(CategoryIndex::Free)] == 2; }},
      {"EXTEXCLEN=3", nullptr, [](const SystemSettings& s) { return s.EXTEXCLEN == 3 && !s.extensionLengthRule; }},
      {"EXTEXCLEN=4", nullptr, [](const SystemSettings& s) { return s.EXTEXCLEN == 4 && s.extensionLengthRule; }},
      {"EXTEXCLEN=0", nullptr, [](const SystemSettings& s) { return !s.extensionLengthRule; }},
      {"PDFMODE=7\r\nOFFICEMODE=-2", nullptr, [](const SystemSettings& s) { return s.PDFMODE == 1 && s.OFFICEMODE == 1; }},
      {"MAXCOUNT1=0\r\nMINCOUNT1=-5", nullptr, [](const SystemSettings& s) {
         // Values outside the ranges that ValidateSettings enforces still load as stored; loading
         // only refuses text it cannot turn into the field's type.
         return s.MaxCount[0] == 0 && s.MinCount[0] == -5; }},
      {"MINCOUNT1=2147483647", nullptr, [](const SystemSettings& s) { return s.MinCount[0] == 2147483647; }},
      {"FINDMODE=  ", nullptr, [](const SystemSettings& s) { return s.FINDMODE == 1; }},
      {"FINDMODE=2x", nullptr, [](const SystemSettings& s) { return s.FINDMODE == 2; }},
      {"MOVEFOLDER=  /srv/move  ", nullptr, [](const SystemSettings& s) { return s.MOVEFOLDER == "/srv/move"; }},
      // Values that cannot be taken: the field gets its default, the other keys load.
      {"FINDMODE=abc\r\nEXTEXCLEN=3", "FINDMODE", [](const SystemSettings& s) {
         // A value that cannot be taken costs only its own field, which gets default 1, while
         // EXTEXCLEN on the next line still loads.
         return s.FINDMODE == 1 && s.EXTEXCLEN == 3; }},
      {"FINDMODE=-", "FINDMODE", [](const SystemSettings& s) { return s.FINDMODE == 1; }},
      {"MINCOUNT1=2147483648\r\nMAXCOUNT1=7", "MINCOUNT1", [](const SystemSettings& s) {
         // 2147483648 is one past the 32-bit signed maximum, so it is refused while 2147483647
         // loads. MAXCOUNT1 beside it still takes 7.
         return s.MinCount[0] == 1 && s.MaxCount[0] == 7; }},
      {"MINCOUNT1=-2147483649", "MINCOUNT1", [](const SystemSettings& s) { return s.MinCount[0] == 1; }},
      {"FINDMODE=32768", "FINDMODE", [](const SystemSettings& s) { return s.FINDMODE == 1; }},
      {"GRIDSHOW=１e９", "GRIDSHOW", [](const SystemSettings& s) { return s.GRIDSHOW == 1; }},
      {"EXTEXCLEN=" + std::string(100000, '9'), "EXTEXCLEN", [](const SystemSettings& s) {
         // A run of 100000 nines overflows and is refused. EXTEXCLEN falls back to its default 5,
         // and with it the length rule is on, as for EXTEXCLEN=4.
         return s.EXTEXCLEN == 5 && s.extensionLengthRule; }},
  };
  for (const auto& c : cases) {
    // Each case replaces the whole file, with the OPTION lines converted to CP932.
    WriteAll(ini, "[OPTION]\r\n" + ToCp932(c.option) + "\r\n");
    const std::string before = ReadAll(ini);
    SystemSettings s;
    std::vector<std::string> warnings;
    // The load still reports success when values are refused; the refusals come back only as
    // warnings.
    ASSERT_TRUE(LoadSettings(root, s, &warnings)) << c.option.substr(0, 40);
    EXPECT_TRUE(c.check(s)) << c.option.substr(0, 40);
    if (c.warnedKey == nullptr) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.option.substr(0, 40);
      // The warning names the file, the section and the key, and stays short.
      EXPECT_NE(warnings[0].find(ini), std::string::npos) << warnings[0];
      // The key must be followed by a blank, so a name that merely starts with the key does not
      // match.
      EXPECT_NE(warnings[0].find(std::string("[OPTION] ") + c.warnedKey + " "), std::string::npos)
          << warnings[0];
      EXPECT_LT(warnings[0].size(), 400u);
    }
    // Loading never writes back, even a value it refused.
    EXPECT_EQ(ReadAll(ini), before) << c.option.substr(0, 40);
  }
}

TEST(SettingsStore, FilesThatAreNotTextGiveDefaultsAndAreKept) {
  TempRoot root;
  std::string garbage;
  // 512 bytes from a fixed formula, which are not text.
  for (int i = 0; i < 512; ++i) garbage.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  const std::string utf16 =
      std::string("\xFF\xFE") + text::ToUtf16leBytes("[USER]\r\nUSERMODE=0\r\nUSERNAME=山田\r\n");
  // The old layout's keys wait in KENSORA.INI: a damaged target file stops the move.
  const std::string oldLayout =
      ToCp932("[OPTION]\r\nUSERNAME=旧\r\nFINDMODE=2\r\n[SETTING]\r\n氏名=1\r\n");
  // Older-layout keys sit in KENSORA.INI. A readable target would have caused a move, so the kept
  // bytes and the missing KS-SETTING.INI below show the damaged KS-USER.INI stopped it.
  WriteAll(root / "KENSORA.INI", oldLayout);
  WriteAll(root / "KS-USER.INI", utf16);
  WriteAll(root / "KS-NETWORK.INI", garbage);
  SystemSettings s;
  // Set away from their defaults, to show that fields from an unreadable file are reset instead of
  // keeping these values.
  s.USERMODE = 0;
  s.SharedFolder = "x";
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadSettings(root, s, &warnings));
  EXPECT_EQ(s.USERMODE, 1);
  EXPECT_EQ(s.USERNAME, "");
  EXPECT_EQ(s.SharedFolder, "");
  // KENSORA.INI is readable, so its FINDMODE=2 loads even though the other two files do not.
  EXPECT_EQ(s.FINDMODE, 2);  // the sound file still loads
  // One warning per unreadable file, in file order: the user file first, then the network file.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find(root / "KS-USER.INI"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find(root / "KS-NETWORK.INI"), std::string::npos) << warnings[1];
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), utf16);
  EXPECT_EQ(ReadAll(root / "KS-NETWORK.INI"), garbage);
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), oldLayout);
  EXPECT_FALSE(std::filesystem::exists(root / "KS-SETTING.INI"));
}

// Empty input, a trailing 0x1A, CP932 with half-width kana and tabs, and UTF-8 all count as text.
// A NUL, other control bytes, 0x7F, a UTF-16 mark, a lead byte with no trail and the last pair are
// refused.
TEST(SettingsStore, PlainTextTest) {
  const struct {
    std::string bytes;
    bool text;
  } cases[] = {
      {"", true},
      {"[OPTION]\r\nFINDMODE=1\r\n\x1A", true},
      {ToCp932("[SETTING]\r\n氏名=1\r\n半角ｶﾅ\tタブ\n"), true},
      {"[USER]\nUSERNAME=山田\n", true},        // UTF-8
      {std::string("A=1\0\r\n", 5), false},  // NUL
      {"A=\x01", false},
      {"A=\x7F", false},
      {"\xFF\xFE[\0", false},                 // UTF-16 byte-order mark
      {"A=\x81", false},                        // a lead byte without its trail
      {"A=\x80\xA0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainText(c.bytes), c.text) << c.bytes;
}

TEST(SettingsStore, SaveThenLoadRoundTrips) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root));
  SystemSettings s;
  ASSERT_TRUE(LoadSettings(root, s));
  s.USERMODE = 0;
  // Outer blanks are trimmed when saving, so the file holds the name without them while the inner
  // blank stays.
  s.USERNAME = "  山田 太郎 ";
  s.SharedFolder = "/srv/共有";
  s.FINDMODE = 2;
  // EXTEXCLEN of 0 turns the length rule off on load, so the expected record is given false before
  // comparing.
  s.EXTEXCLEN = 0;
  s.MaxCount[Pos(CategoryIndex::Credit)] = 33;
  s.MinCount[Pos(CategoryIndex::Free)] = 7;
  // This flag is stored in KS-NETWORK.INI under a Japanese key, checked below.
  s.CopyUserDic = 1;
  ASSERT_TRUE(SaveSettings(root, s));
  EXPECT_NE(ReadAll(root / "KS-USER.INI").find(ToCp932("USERNAME=山田 太郎\r\n")), std::string::npos);
  EXPECT_NE(ReadAll(root / "KENSORA.INI").find("MAXCOUNT5=33\r\n"), std::string::npos);
  EXPECT_NE(ReadAll(root / "KENSORA.INI").find("MINCOUNT7=7\r\n"), std::string::npos);
  EXPECT_NE(ReadAll(root / "KS-NETWORK.INI").find(ToCp932("コピー_ユーザ辞書=1\r\n")), std::string::npos);
  SystemSettings back;
  ASSERT_TRUE(LoadSettings(root, back));
  s.USERNAME = "山田 太郎";
  s.extensionLengthRule = false;
  // DescribeSettings lists every stored field, so equal lists mean the whole record survived the
  // round trip.
  EXPECT_EQ(DescribeSettings(back), DescribeSettings(s));
  // Saving the same record again changes no byte.
  const std::string user = ReadAll(root / "KS-USER.INI");
  // A second save of the loaded record must give identical bytes: values, order and line ends
  // already match.
  ASSERT_TRUE(SaveSettings(root, back));
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), user);
}

TEST(SettingsStore, MigratesTheOlderLayoutOnce) {
  TempRoot root;
  ASSERT_TRUE(CreateWorkFolders(root));
  // The older layout kept user keys in OPTION and a SETTING section inside KENSORA.INI. The values
  // include outer blanks, a full-width zero, an empty STAFFID and an unknown key.
  WriteAll(root / "KENSORA.INI", ToCp932("[OPTION]\r\nUSERNAME= 佐藤 \r\nUSERMODE=０\r\nFINDMODE=2\r\n"
                                         "STAFFID=\r\n[SETTING]\r\n名字件数=4\r\n氏名=1\r\nUNKNOWN=x\r\n"));
  // Keys are deleted whatever their case and value (the move deletes only keys it finds).
  WriteAll(root / "KS-SETTING.INI",
           ToCp932("[SETTING]\r\n名字件数=1\r\npaperSIZE=9\r\nPrintOrientation=2\r\nPrintMarginTop=\r\n"));
  // The load moves the user keys to KS-USER.INI with trimmed, normalized values and moves the
  // known SETTING keys into KS-SETTING.INI, where 名字件数=4 replaces the old 1. It drops the empty
  // STAFFID and UNKNOWN and deletes the print keys whatever their case or value, so KENSORA.INI
  // keeps only FINDMODE.
  SystemSettings s;
  ASSERT_TRUE(LoadSettings(root, s));
  EXPECT_EQ(s.USERNAME, "佐藤");
  EXPECT_EQ(s.USERMODE, 0);
  EXPECT_EQ(s.FINDMODE, 2);
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), "[OPTION]\r\nFINDMODE=2\r\n");
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), ToCp932("[USER]\r\nUSERMODE=0\r\nUSERNAME=佐藤\r\n"));
  EXPECT_EQ(ReadAll(root / "KS-SETTING.INI"), ToCp932("[SETTING]\r\n名字件数=4\r\n氏名=1\r\n"));
  // A second start changes nothing.
  const std::string a = ReadAll(root / "KENSORA.INI"), b = ReadAll(root / "KS-USER.INI"),
                    c = ReadAll(root / "KS-SETTING.INI");
  // Once moved, nothing is left to move, so a second load rewrites no file.
  ASSERT_TRUE(LoadSettings(root, s));
  EXPECT_EQ(ReadAll(root / "KENSORA.INI"), a);
  EXPECT_EQ(ReadAll(root / "KS-USER.INI"), b);
  EXPECT_EQ(ReadAll(root / "KS-SETTING.INI"), c);
}
