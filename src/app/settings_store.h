// The settings store (KVMDINIE): routing of sections to the settings files of the
// data root, the read/write/delete operations, the value conventions, and loading
// and saving of SystemSettings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/data_root.h"
#include "app/status.h"
#include "app/system_settings.h"

namespace kensora::app {

// Settings file names in the data root.
inline constexpr const char* kUserIni = "KS-USER.INI";
inline constexpr const char* kSettingIni = "KS-SETTING.INI";
inline constexpr const char* kNetworkIni = "KS-NETWORK.INI";
inline constexpr const char* kAutoIni = "KS-AUTO.INI";
inline constexpr const char* kPrinterIni = "KS-PRINTER.INI";

// Every operation below works on the settings files of the data root it is given; with
// an empty root, reads answer empty texts and writes change nothing (unless file names
// an absolute path).

// Full path of the file that holds section: file when given (relative names are taken
// in the data root), else the file routed from the section name (any case): USER,
// OPTION, NETWORK, SETTING, AUTO1..AUTO5, PRINTER; anything else "KENSORA.INI".
std::string SettingsFilePath(const DataRoot& root, std::string_view section,
                             std::string_view file = {});

// Trimmed value (at most 1023 bytes in code page 932); empty when missing or on error.
std::string ReadSetting(const DataRoot& root, std::string_view section, std::string_view key,
                        std::string_view file = {});
// Errors are ignored, as the callers expect.
void WriteSetting(const DataRoot& root, std::string_view section, std::string_view key,
                  std::string_view value, std::string_view file = {});
void WriteSetting(const DataRoot& root, std::string_view section, std::string_view key,
                  int64_t value, std::string_view file = {});
inline void WriteSetting(const DataRoot& root, std::string_view section, std::string_view key,
                         const char* value, std::string_view file = {}) {
  WriteSetting(root, section, key, std::string_view(value), file);
}
void DeleteSettingKey(const DataRoot& root, std::string_view section, std::string_view key,
                      std::string_view file = {});
void DeleteSettingSection(const DataRoot& root, std::string_view section,
                          std::string_view file = {});

// A stored number: the leading decimal number of the text after full-width characters
// are narrowed (blanks inside it ignored, sign, fraction and exponent allowed), rounded
// to the nearest integer with halves to even; 0 when the text has no leading number.
// Empty when the number is beyond any integer field.
std::optional<int64_t> ParseSettingNumber(std::string_view text);

// Whether a settings file may be read and written: missing, or a regular text file.
// A file that is not text (binary garbage, UTF-16) is left for the operator as it is.
bool IsSoundSettingsFile(const std::string& path);

// Check states of sections SETTING and AUTO1..AUTO5: exactly "1" is on.
inline bool IsCheckOn(std::string_view stored) { return stored == "1"; }

// Moves settings of the older single-file layout to their current files.
void MigrateOldSettings(const DataRoot& root);

// Migrates, then reads every key of USER, OPTION and NETWORK into settings, each
// settings file read once. A stored value that cannot be taken (no number where one is
// due, a number beyond its field) gives the field its default and a warning naming the
// file, section and key; a settings file that is not text gives every field it holds
// its default and one warning, and is left untouched. Warnings go to `warnings` when
// given (the application context keeps them for every search's event log). Nothing is
// written. True unless an unexpected failure stopped the load.
bool LoadSettings(const DataRoot& root, SystemSettings& settings,
                  std::vector<std::string>* warnings = nullptr);
// Writes the same keys from settings, saved as a whole: each settings file is rewritten
// once (comments, order and unknown keys kept) through a new file beside it that is
// flushed and renamed, and only when every changed file has been written beside; a file
// whose keys already hold these values is left untouched. On failure (a full disk, a
// settings file that is not text) no file changes and the status says which file failed.
Status SaveSettings(const DataRoot& root, const SystemSettings& settings);

// What the dialogs need to know of a stored field.
enum class SettingKind { Text, Flag, Number };
struct SettingField {
  std::string section;       // USER, OPTION or NETWORK
  std::string key;
  std::string file;          // the settings file name, e.g. "KS-USER.INI"
  SettingKind kind = SettingKind::Text;
  int64_t min = 0, max = 0;  // accepted range of a flag or number
  std::string defaultValue;  // as stored; MOVEFOLDER's is the MOVE/ work folder of the root
};

// Every stored field of SystemSettings, in load and save order.
std::vector<SettingField> SettingFields(const DataRoot& root);
// The field of that key (any case), if there is one.
std::optional<SettingField> FindSettingField(const DataRoot& root, std::string_view key);

// Checks every flag and number of settings against its range: the first field out of
// range with a message naming it. Loading takes values as stored; a dialog checks its
// copy with this before it saves.
Status ValidateSettings(const SystemSettings& settings);

// Sets one field by its key (any case) from a value text read by the conventions
// above, for this run only; an empty text gives the field its default (root's MOVE/
// folder for MOVEFOLDER). False for an unknown key or a value out of range.
bool SetSettingField(const DataRoot& root, SystemSettings& settings, std::string_view key,
                     std::string_view value);

// Every loaded field as KEY and value text, in load order.
std::vector<std::pair<std::string, std::string>> DescribeSettings(const SystemSettings& settings);

}  // namespace kensora::app
