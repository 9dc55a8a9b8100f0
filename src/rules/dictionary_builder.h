// The dictionary builder's actions (the maintenance window KVFMJSFS): the stored
// form of the system dictionary and the enciphered list and user dictionary files,
// made from plain texts under the data root it is given. The window itself only shows
// the log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/data_root.h"

namespace kensora::rules {

// One log entry: a status text and a path.
struct BuilderLogEntry {
  std::string status;
  std::string path;
};

// The log box text: for each entry, the status, CR LF, the path, CR LF.
std::string FormatBuilderLog(const std::vector<BuilderLogEntry>& log);

// "システム辞書作成": SYSTEM/KENSORA.TXT, bytes inverted, into SYSTEM/KENSORA_CV.TXT
// (replaced). Logs "complete" with the output path, or "no data" with the input path.
// A write failure logs "false" with the output path. True on success.
bool SetSystemDicMake(const app::DataRoot& root, std::vector<BuilderLogEntry>& log);

// "設定ファイル作成": enciphers SYSTEM/FILE_EXC.TXT, FLDR_EXC.TXT, EXT_EXC.TXT and
// EXT_INC.TXT into the ".PID" files of the same folder. Logs "crpt true" with each
// output; stops at the first failure ("crpt false" with the output path) or missing
// input ("no data" with the input path; "設定ファイルデータが存在しません。" for
// EXT_INC.TXT). True when all four were made.
bool SetSettingFileMake(const app::DataRoot& root, std::vector<BuilderLogEntry>& log);

// "ユーザ辞書作成": enciphers every ".TXT" file of USERDIC/ (at most 100, in name
// order) into USERDIC/ + the name in upper case without ".TXT" + ".UDC". Logs "true"
// with each output; stops at the first failure ("false" with the output path).
bool SetUserDicMake(const app::DataRoot& root, std::vector<BuilderLogEntry>& log);

// The maintenance code that opens the builder. It is a setting (section
// kMaintenanceCodeSection, key kMaintenanceCodeKey of "KENSORA.INI"); when the
// stored value is empty the built-in default applies.
inline constexpr const char* kMaintenanceCodeSection = "SETTING";
inline constexpr const char* kMaintenanceCodeKey = "MAINTENANCECODE";
std::string GetDefaultMaintenanceCode();  // 12 characters
// True when `typed` opens the builder: not empty and equal to the stored code, or
// to the default when nothing is stored.
bool IsMaintenanceCode(std::string_view typed, std::string_view storedSetting);

}  // namespace kensora::rules
