// The record of loaded settings (KVMDINIE's SystemSettings), held by the application
// context.
//
// Filled by LoadSettings from the settings files of the data root; changed only by
// the settings dialog and, for the run options, at the start of each search.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kensora {

// Memory order of the eleven fixed categories (the order of every per-category array).
enum class CategoryIndex : int {
  Shimei = 0, Myouji, Jhusho, Tel, Mail, Credit, Kouza, Kimitsu, Pw, Pi, Free,
};
inline constexpr int kFixedCategoryCount = 11;
inline constexpr int kUdicSlotCount = 5;

struct SystemSettings {
  // Section USER
  // 0 individual, 1 corporation. Whether the settings were ever saved is told by the
  // stored key itself being empty (the first-start test reads the key, not this field).
  int16_t USERMODE = 1;
  std::string USERNAME, CORPORATIONNAME, POSTNAME, STAFFID, PCCAPTION, PCNUMBER;
  std::string REPORTSENDNAME, REPORTSENDMAIL, REPORTSENDFOLDER;
  int16_t FILEELEMENT_PCNAME = 1, FILEELEMENT_USERNAME = 1, FILEELEMENT_STAFFID = 0,
          FILEELEMENT_POSTNAME = 0, FILEELEMENT_PCCAPTION = 0, FILEELEMENT_PCNUMBER = 0;
  int16_t AUTOSAVEFLG = 0;
  std::string AUTOSAVEFILETYPE = "EXCELファイル";

  // Section OPTION
  std::string MOVEFOLDER;  // default: the MOVE/ work folder
  int16_t FINDMODE = 1, QUICKLOG = 1, PDFMODE = 0, OFFICEMODE = 0, ICHITAROMODE = 0,
          DOCUWORKSMODE = 0, CODE_UTF8 = 0, CODE_EUC = 0, CODE_JIS = 0, JUSHOMODE = 0,
          COUNTFLG = 0, ONENAMEFLG = 1;
  bool extensionLengthRule = true;  // derived: EXTEXCLEN >= 4
  int16_t EXTEXCLEN = 5, NOEXTEXC = 0;
  // Indexed by CategoryIndex (memory order), not by the key number n.
  std::array<int32_t, kFixedCategoryCount> MaxCount{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  std::array<int32_t, kFixedCategoryCount> MinCount{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // User dictionary slots 1..5 (index 0..4), filled from each dictionary file.
  std::array<int32_t, kUdicSlotCount> UdicMaxCount{10, 10, 10, 10, 10};
  std::array<int32_t, kUdicSlotCount> UdicMinCount{1, 1, 1, 1, 1};
  int16_t MAXFINDMODE = 1, CREDITMODE = 0, USERDICMODE = 1, TELNOONLYEXC = 0, TELFREEEXC = 1,
          GRIDSHOW = 1, FLFDSELECT = 0, FLFDFMSHOW = 0;

  // Archive conditions
  int16_t COMPRESSED = 0, ZIPMODE = 0, LZHMODE = 0, TARMODE = 0, EXEMODE = 0;
  // Limits per top-level archive, so that an archive bomb cannot fill the disk
  // or run for ever: nesting levels, members expanded in all, MiB expanded in
  // all, and seconds per run of the unpacker.
  int32_t ARCHIVEMAXDEPTH = 16, ARCHIVEMAXMEMBERS = 10000, ARCHIVEMAXSIZE = 1024,
          ARCHIVETIMEOUT = 300;
  // Files searched at once, 1 to 64; 0 = the number of processors (at most 8).
  int32_t SEARCHJOBS = 0;

  // Section NETWORK
  int16_t NetworkLinkAtStart = 0;     // "起動時連携"
  std::string SharedFolder;           // "共有フォルダ"
  int16_t VersionCheck = 0;           // "バージョンチェック"
  int16_t SilentInstall = 0;          // "サイレントインストール"
  int16_t CopyBasic = 0;              // "コピー_基本設定"
  int16_t CopyMain = 0;               // "コピー_メイン設定"
  int16_t CopyExtInc = 0;             // "コピー_対象拡張子設定"
  int16_t CopyExtExc = 0;             // "コピー_除外拡張子設定"
  int16_t CopyFileExc = 0;            // "コピー_除外ファイル設定"
  int16_t CopyFolderExc = 0;          // "コピー_除外フォルダ設定"
  int16_t CopySelection = 0;          // "コピー_選択情報"
  int16_t CopyUserDic = 0;            // "コピー_ユーザ辞書"

  // Run options, not stored; set per search.
  int16_t ShutdownAfterRun = 0;
  int16_t IgnoreExclusions = 0;

  bool operator==(const SystemSettings&) const = default;
};

// Settings key number n (1..11, as in MINCOUNTn/MAXCOUNTn) -> memory position.
inline constexpr std::array<CategoryIndex, kFixedCategoryCount> kKeyNumberToCategory{
    CategoryIndex::Shimei, CategoryIndex::Myouji, CategoryIndex::Jhusho, CategoryIndex::Tel,
    CategoryIndex::Credit, CategoryIndex::Mail,   CategoryIndex::Free,   CategoryIndex::Kouza,
    CategoryIndex::Kimitsu, CategoryIndex::Pw,    CategoryIndex::Pi};

}  // namespace kensora
