/*
 * Maps SystemSettings fields to keys of INI-style settings files and converts between the two.
 * VisitFields is the single table of section, key, field, kind and default; loading, saving,
 * listing, validating, setting and describing all walk it in the same order. SettingsFilePath
 * picks each file from its section. LoadSettings first moves keys of an older layout with
 * MigrateOldSettings, then reads each file once and falls back to defaults, with a warning, for
 * values that are not numbers or do not fit their field. Numbers are parsed by a lenient
 * conversion that skips blanks and rounds to the nearest integer.
 */
#include <algorithm>
#include "app/settings_store.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "app/data_root.h"
#include "app/profile_file.h"
#include "text/width.h"
#include "text/ascii.h"

namespace kensora::app {
namespace {

using text::AsciiUpper;
using text::TrimBlanks;

// A stored number that does not fit its field.
struct RangeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Flag: a 16-bit 0 or 1; Int16 and Int32: numbers of that width with the range of
// RangeOf; DocMode: a flag that reads any non-zero number as 1.
enum class Kind { Text, Flag, Int16, Int32, DocMode };

// Visits every field of USER, OPTION and NETWORK in load order:
// f(section, key, field, kind, default text). MOVEFOLDER's default is moveFolder.
template <typename S, typename F>
void VisitFields(S& s, const std::string& moveFolder, F&& f) {
  f("USER", "USERMODE", s.USERMODE, Kind::Flag, "1");
  f("USER", "USERNAME", s.USERNAME, Kind::Text, "");
  f("USER", "CORPORATIONNAME", s.CORPORATIONNAME, Kind::Text, "");
  f("USER", "POSTNAME", s.POSTNAME, Kind::Text, "");
  f("USER", "STAFFID", s.STAFFID, Kind::Text, "");
  f("USER", "PCCAPTION", s.PCCAPTION, Kind::Text, "");
  f("USER", "PCNUMBER", s.PCNUMBER, Kind::Text, "");
  f("USER", "REPORTSENDNAME", s.REPORTSENDNAME, Kind::Text, "");
  f("USER", "REPORTSENDMAIL", s.REPORTSENDMAIL, Kind::Text, "");
  f("USER", "REPORTSENDFOLDER", s.REPORTSENDFOLDER, Kind::Text, "");
  f("USER", "FILEELEMENT_PCNAME", s.FILEELEMENT_PCNAME, Kind::Flag, "1");
  f("USER", "FILEELEMENT_USERNAME", s.FILEELEMENT_USERNAME, Kind::Flag, "1");
  f("USER", "FILEELEMENT_STAFFID", s.FILEELEMENT_STAFFID, Kind::Flag, "0");
  f("USER", "FILEELEMENT_POSTNAME", s.FILEELEMENT_POSTNAME, Kind::Flag, "0");
  f("USER", "FILEELEMENT_PCCAPTION", s.FILEELEMENT_PCCAPTION, Kind::Flag, "0");
  f("USER", "FILEELEMENT_PCNUMBER", s.FILEELEMENT_PCNUMBER, Kind::Flag, "0");
  f("USER", "AUTOSAVEFLG", s.AUTOSAVEFLG, Kind::Flag, "0");
  f("USER", "AUTOSAVEFILETYPE", s.AUTOSAVEFILETYPE, Kind::Text, "EXCELファイル");

  f("OPTION", "FINDMODE", s.FINDMODE, Kind::Int16, "1");
  f("OPTION", "NOEXTEXC", s.NOEXTEXC, Kind::Flag, "0");
  f("OPTION", "EXTEXCLEN", s.EXTEXCLEN, Kind::Int16, "5");
  f("OPTION", "FLFDSELECT", s.FLFDSELECT, Kind::Flag, "0");
  f("OPTION", "FLFDFMSHOW", s.FLFDFMSHOW, Kind::Flag, "0");
  f("OPTION", "COUNTFLG", s.COUNTFLG, Kind::Flag, "0");
  f("OPTION", "ONENAMEFLG", s.ONENAMEFLG, Kind::Flag, "1");
  // The default text points into the caller's moveFolder string, so it lives only as long as that
  // argument.
  f("OPTION", "MOVEFOLDER", s.MOVEFOLDER, Kind::Text, moveFolder.c_str());
  f("OPTION", "COMPRESSED", s.COMPRESSED, Kind::Flag, "0");
  f("OPTION", "ZIPMODE", s.ZIPMODE, Kind::Flag, "0");
  f("OPTION", "LZHMODE", s.LZHMODE, Kind::Flag, "0");
  f("OPTION", "TARMODE", s.TARMODE, Kind::Flag, "0");
  f("OPTION", "EXEMODE", s.EXEMODE, Kind::Flag, "0");
  f("OPTION", "ARCHIVEMAXDEPTH", s.ARCHIVEMAXDEPTH, Kind::Int32, "16");
  f("OPTION", "ARCHIVEMAXMEMBERS", s.ARCHIVEMAXMEMBERS, Kind::Int32, "10000");
  f("OPTION", "ARCHIVEMAXSIZE", s.ARCHIVEMAXSIZE, Kind::Int32, "1024");
  f("OPTION", "ARCHIVETIMEOUT", s.ARCHIVETIMEOUT, Kind::Int32, "300");
  f("OPTION", "SEARCHJOBS", s.SEARCHJOBS, Kind::Int32, "0");
  f("OPTION", "JUSHOMODE", s.JUSHOMODE, Kind::Flag, "0");
  f("OPTION", "CREDITMODE", s.CREDITMODE, Kind::Flag, "0");
  f("OPTION", "TELNOONLYEXC", s.TELNOONLYEXC, Kind::Flag, "0");
  f("OPTION", "TELFREEEXC", s.TELFREEEXC, Kind::Flag, "1");
  f("OPTION", "GRIDSHOW", s.GRIDSHOW, Kind::Flag, "1");
  f("OPTION", "QUICKLOG", s.QUICKLOG, Kind::Flag, "1");
  f("OPTION", "PDFMODE", s.PDFMODE, Kind::DocMode, "0");
  f("OPTION", "OFFICEMODE", s.OFFICEMODE, Kind::DocMode, "0");
  f("OPTION", "ICHITAROMODE", s.ICHITAROMODE, Kind::DocMode, "0");
  f("OPTION", "DOCUWORKSMODE", s.DOCUWORKSMODE, Kind::DocMode, "0");
  f("OPTION", "CODE_UTF8", s.CODE_UTF8, Kind::Flag, "0");
  f("OPTION", "CODE_EUC", s.CODE_EUC, Kind::Flag, "0");
  f("OPTION", "CODE_JIS", s.CODE_JIS, Kind::Flag, "0");
  // Key number n, counting from 1, stores into MinCount and MaxCount at the position
  // kKeyNumberToCategory gives for n - 1, so key order and array order can differ. These key texts
  // are temporaries, and their pointers are valid only during the call.
  for (int n = 1; n <= kFixedCategoryCount; ++n) {
    const auto pos = static_cast<std::size_t>(kKeyNumberToCategory[static_cast<std::size_t>(n - 1)]);
    const std::string num = std::to_string(n);
    f("OPTION", ("MINCOUNT" + num).c_str(), s.MinCount[pos], Kind::Int32, "1");
    f("OPTION", ("MAXCOUNT" + num).c_str(), s.MaxCount[pos], Kind::Int32, "10");
  }
  f("OPTION", "MAXFINDMODE", s.MAXFINDMODE, Kind::Flag, "1");
  f("OPTION", "USERDICMODE", s.USERDICMODE, Kind::Flag, "1");

  // The NETWORK keys are not ASCII. AsciiUpper leaves them as they are, so a lookup by name must
  // match them exactly.
  f("NETWORK", "起動時連携", s.NetworkLinkAtStart, Kind::Flag, "0");
  f("NETWORK", "共有フォルダ", s.SharedFolder, Kind::Text, "");
  f("NETWORK", "バージョンチェック", s.VersionCheck, Kind::Flag, "0");
  f("NETWORK", "サイレントインストール", s.SilentInstall, Kind::Flag, "0");
  f("NETWORK", "コピー_基本設定", s.CopyBasic, Kind::Flag, "0");
  f("NETWORK", "コピー_メイン設定", s.CopyMain, Kind::Flag, "0");
  f("NETWORK", "コピー_対象拡張子設定", s.CopyExtInc, Kind::Flag, "0");
  f("NETWORK", "コピー_除外拡張子設定", s.CopyExtExc, Kind::Flag, "0");
  f("NETWORK", "コピー_除外ファイル設定", s.CopyFileExc, Kind::Flag, "0");
  f("NETWORK", "コピー_除外フォルダ設定", s.CopyFolderExc, Kind::Flag, "0");
  f("NETWORK", "コピー_選択情報", s.CopySelection, Kind::Flag, "0");
  f("NETWORK", "コピー_ユーザ辞書", s.CopyUserDic, Kind::Flag, "0");
}

// Parses stored as a setting number and narrows it to T. A value outside T's limits throws
// RangeError carrying the key. Text with no number parses as 0 here, so a caller that needs digits
// must check for them first.
template <typename T>
T ToField(std::string_view stored, const char* key) {
  const auto v = ParseSettingNumber(stored);
  if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) {
    throw RangeError(key);
  }
  return static_cast<T>(*v);
}

// MOVEFOLDER's default: the MOVE/ work folder of the data root.
std::string MoveFolderOf(const DataRoot& root) { return root.WorkFolder("MOVE/"); }

}  // namespace

std::string SettingsFilePath(const DataRoot& dataRoot, std::string_view section,
                             std::string_view file) {
  const std::string& root = dataRoot.Path();
  const std::string_view f = TrimBlanks(file);
  // An explicit file wins. An absolute path is used as it stands, and any other path is appended
  // to the data root path.
  if (!f.empty()) return f.front() == '/' ? std::string(f) : root + std::string(f);
  // Section names match regardless of ASCII case and surrounding blanks: " auto3 " selects the
  // AUTO file, while "AUTO6" and unknown sections select the main file.
  const std::string s = AsciiUpper(TrimBlanks(section));
  const char* name = kMainIniName;
  if (s == "USER") {
    name = kUserIni;
  } else if (s == "NETWORK") {
    name = kNetworkIni;
  } else if (s == "SETTING") {
    name = kSettingIni;
  } else if (s == "PRINTER") {
    name = kPrinterIni;
  } else if (s.size() == 5 && s.compare(0, 4, "AUTO") == 0 && s[4] >= '1' && s[4] <= '5') {
    name = kAutoIni;
  }
  return root + name;
}

std::string ReadSetting(const DataRoot& root, std::string_view section, std::string_view key,
                        std::string_view file) {
  // With no data root and no explicit file there is no file to read, so the result is empty; the
  // write and delete calls below likewise do nothing.
  if (root.Empty() && TrimBlanks(file).empty()) return {};
  return GetProfileString(SettingsFilePath(root, section, file), section, key);
}

void WriteSetting(const DataRoot& root, std::string_view section, std::string_view key,
                  std::string_view value, std::string_view file) {
  if (root.Empty() && TrimBlanks(file).empty()) return;
  WriteProfileString(SettingsFilePath(root, section, file), section, key, value);
}

void WriteSetting(const DataRoot& root, std::string_view section, std::string_view key,
                  int64_t value, std::string_view file) {
  // Numbers are stored as their decimal text, so -5 becomes "-5".
  WriteSetting(root, section, key, std::string_view(std::to_string(value)), file);
}

void DeleteSettingKey(const DataRoot& root, std::string_view section, std::string_view key,
                      std::string_view file) {
  if (root.Empty() && TrimBlanks(file).empty()) return;
  DeleteProfileKey(SettingsFilePath(root, section, file), section, key);
}

void DeleteSettingSection(const DataRoot& root, std::string_view section, std::string_view file) {
  if (root.Empty() && TrimBlanks(file).empty()) return;
  DeleteProfileSection(SettingsFilePath(root, section, file), section);
}

namespace {

// The stored-number conversion; `found` tells whether the text had a leading number.
std::optional<int64_t> ParseNumber(std::string_view stored, bool& found) {
  // found starts false, so every early return reports that no number was found.
  found = false;
  const std::string t = text::ToHalfWidth(stored);
  // Collect the leading number, skipping blanks as the classic Val conversion does.
  std::string num;
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  };
  const auto digits = [&] {
    bool any = false;
    // Blanks between digits are skipped too, so " 1 2" collects "12".
    for (skip(); i < t.size() && t[i] >= '0' && t[i] <= '9'; skip()) {
      num.push_back(t[i++]);
      any = true;
    }
    return any;
  };
  skip();
  // One sign is kept. A sign with no digits after it gives no number.
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) num.push_back(t[i++]);
  bool any = digits();
  if (i < t.size() && t[i] == '.') {
    num.push_back(t[i++]);
    any = digits() || any;
  }
  // With no digits before or after a point the value is 0 and found stays false, so "abc" and "."
  // both read as 0.
  if (!any) return 0;
  found = true;
  // "d" and "D" also mark an exponent. digits() appends the exponent digits to num; they are then
  // cut off and re-added after "e", so "1.5 E 2" gives "1.5e2", which is 150. Without exponent
  // digits the scan returns to the letter, so "12e" reads as 12.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    std::size_t save = i;
    std::string expo = "e";
    ++i;
    skip();
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) expo.push_back(t[i++]);
    const std::size_t before = num.size();
    if (digits()) {
      expo += num.substr(before);
      num.resize(before);
      num += expo;
    } else {
      i = save;
    }
  }
  // Text after the number is ignored, so "12abc" reads as 12.
  const long double v = std::strtold(num.c_str(), nullptr);
  // Infinite results, such as from "1e99999", yield no value.
  if (!std::isfinite(v)) return std::nullopt;
  const long double r = std::nearbyintl(v);  // default rounding: halves to even
  // After rounding, 2.5 becomes 2 and 3.5 becomes 4. Values beyond about ±9.2e18 are refused so
  // that the cast below cannot overflow int64.
  if (r < -9.2e18L || r > 9.2e18L) return std::nullopt;
  return static_cast<int64_t>(r);
}

}  // namespace

// A missing file counts as sound, since writing a setting can create it.
bool IsSoundSettingsFile(const std::string& path) {
  const auto status = ProfileFileStatus(path);
  return status == ProfileSnapshot::Status::Ok || status == ProfileSnapshot::Status::Missing;
}

// The found flag is dropped, so callers cannot tell text with no number from a stored 0.
std::optional<int64_t> ParseSettingNumber(std::string_view stored) {
  bool found = false;
  return ParseNumber(stored, found);
}

void MigrateOldSettings(const DataRoot& root) {
  static constexpr const char* kUserKeys[] = {
      "USERMODE", "USERNAME",  "CORPORATIONNAME", "POSTNAME",       "STAFFID",
      "PCCAPTION", "PCNUMBER", "REPORTSENDNAME",  "REPORTSENDMAIL", "REPORTSENDFOLDER"};
  // A damaged file among those the move touches is left as it stands: nothing is moved.
  for (const char* name : {kMainIniName, kUserIni, kSettingIni}) {
    // Returns before any write if one of the files is unsound, so nothing is moved in part.
    if (!IsSoundSettingsFile(SettingsFilePath(root, {}, name))) return;
  }
  // The old file is read once; the writes and deletes below go to the files.
  const ProfileSnapshot old(SettingsFilePath(root, {}, kMainIniName));
  for (const char* key : kUserKeys) {
    // The old user keys are read from the OPTION section of the main file. Empty values are not
    // copied, but such a key is still deleted below.
    const std::string v = old.Get("OPTION", key);
    if (v.empty()) continue;
    if (std::string_view(key) == "USERMODE") {
      // Stored as a number; a value that is no 16-bit number is kept as it stands so
      // that the load reports it instead of it being lost here.
      const auto n = ParseSettingNumber(v);
      // A USERMODE stored as " 01" is rewritten as "1", while "70000" is copied as it stands.
      if (n && *n >= INT16_MIN && *n <= INT16_MAX) {
        WriteSetting(root, "USER", key, *n);
      } else {
        WriteSetting(root, "USER", key, std::string_view(v));
      }
    } else {
      WriteSetting(root, "USER", key, std::string_view(v));
    }
  }
  // Each delete reads and rewrites its file: only keys and sections the files hold are
  // deleted (a start after the move finds none and reads each file once).
  for (const char* key : kUserKeys) {
    if (old.Has("OPTION", key)) DeleteSettingKey(root, "OPTION", key, kMainIniName);
  }

  std::vector<std::string> settingKeys = {
      "削除方法", "移動先フォルダ", "氏名",     "名字のみ",       "名字件数",
      "住所",     "電話番号",       "メール",   "クレジットカード", "口座情報",
      "機密文書", "パスワード情報", "個人情報キーワード", "フリーキーワード"};
  for (int n = 1; n <= 5; ++n) settingKeys.push_back("ユーザ辞書" + std::to_string(n));
  settingKeys.push_back("検索対象");
  for (const auto& key : settingKeys) {
    const std::string v = old.Get("SETTING", key);
    // Values go to the SETTING section of the setting file; as with the user keys, empty values
    // are skipped.
    if (!v.empty()) WriteSetting(root, "SETTING", key, std::string_view(v), kSettingIni);
  }
  // The whole old SETTING section is then removed from the main file, including keys not in the
  // list.
  if (old.Has("SETTING")) DeleteSettingSection(root, "SETTING", kMainIniName);
  // The printer keys are looked up in a snapshot taken after the copy, so they are deleted only
  // where the setting file holds them.
  const ProfileSnapshot setting(SettingsFilePath(root, {}, kSettingIni));
  for (const char* key : {"PrinterDeviceName", "PaperSize", "PrintOrientation", "PrintMarginTop",
                          "PrintMarginBottom", "PrintMarginLeft", "PrintMarginRight"}) {
    if (setting.Has("SETTING", key)) DeleteSettingKey(root, "SETTING", key, kSettingIni);
  }
}

namespace {

// A value as it is quoted in a warning: at most 40 bytes, cut between characters.
std::string Quoted(const std::string& v) {
  // Take a 60-byte value of 20 three-byte characters. Byte 40 is a continuation byte, so the cut
  // moves back to 39, and the result is 13 characters followed by "…(60 バイト)".
  if (v.size() <= 40) return v;
  std::size_t cut = 40;
  while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
  return v.substr(0, cut) + "…(" + std::to_string(v.size()) + " バイト)";
}

}  // namespace

bool LoadSettings(const DataRoot& root, SystemSettings& s, std::vector<std::string>* warnings) {
  // When warnings is null, the warnings are dropped.
  const auto warn = [warnings](std::string text) {
    if (warnings != nullptr) warnings->push_back(std::move(text));
  };
  try {
    // The migration runs first so that moved keys are read from their new files.
    MigrateOldSettings(root);
    // Each settings file is read once, and a file that cannot be read is told once.
    std::vector<ProfileSnapshot> files;
    // Snapshots are found by path, and only the call that creates one may warn. Each unreadable
    // file is therefore reported once, however many fields use it.
    const auto fileFor = [&root, &files, &warn](const char* section) -> const ProfileSnapshot& {
      const std::string path = SettingsFilePath(root, section);
      for (const auto& f : files) {
        if (f.file() == path) return f;
      }
      const ProfileSnapshot& f = files.emplace_back(path);
      if (f.status() == ProfileSnapshot::Status::NotText) {
        warn("設定ファイル「" + path +
             "」はテキストファイルではないため読み込めません。このファイルの設定は既定値を使います"
             "（ファイルはそのまま残しています）。");
      } else if (f.status() == ProfileSnapshot::Status::Unreadable) {
        warn("設定ファイル「" + path + "」を読み込めません。このファイルの設定は既定値を使います。");
      }
      return f;
    };
    files.reserve(3);
    VisitFields(s, MoveFolderOf(root), [&](const char* section, const char* key, auto& field,
                                           Kind kind, const char* def) {
      const ProfileSnapshot& file = fileFor(section);
      const std::string stored =
          file.status() == ProfileSnapshot::Status::Ok ? file.Get(section, key) : std::string();
      const std::string v = stored.empty() ? std::string(def) : stored;
      using T = std::decay_t<decltype(field)>;
      if constexpr (std::is_same_v<T, std::string>) {
        field = v;
      } else {
        bool found = false;
        auto n = ParseNumber(v, found);
        // Only the limits of the field's type are checked here; the narrower ranges of RangeOf are
        // checked by ValidateSettings.
        if (!found || !n || *n < std::numeric_limits<T>::min() ||
            *n > std::numeric_limits<T>::max()) {
          // The warning quotes the stored text. found tells text with no number apart from a
          // number that does not fit.
          warn("設定ファイル「" + file.file() + "」の [" + section + "] " + key + " の値「" +
               Quoted(stored) + "」は" + (found ? "範囲外の" : "数値ではない") + "ため、既定値 " +
               def + " を使います。");
          n = ParseSettingNumber(def);
        }
        field = static_cast<T>(*n);
        // A DocMode field stored as 3 loads as 1.
        if (kind == Kind::DocMode && field != 0) field = 1;
      }
    });
    // extensionLengthRule follows EXTEXCLEN: 5 turns it on and 3 turns it off.
    s.extensionLengthRule = s.EXTEXCLEN >= 4;
    return true;
  } catch (...) {
    // Derived even after an exception, from whatever fields were loaded before it; the function
    // then returns false.
    s.extensionLengthRule = s.EXTEXCLEN >= 4;
    return false;
  }
}

Status SaveSettings(const DataRoot& root, const SystemSettings& s) {
  try {
    // Every key of a file goes into one change list, so each file is rewritten once.
    std::vector<ProfileFileChanges> files;
    // Every field is written, defaults included. The MOVEFOLDER default plays no part when saving.
    VisitFields(s, MoveFolderOf(root), [&root, &files](const char* section, const char* key,
                                                       const auto& field, Kind, const char*) {
      using T = std::decay_t<decltype(field)>;
      std::string v;
      if constexpr (std::is_same_v<T, std::string>) {
        // Text values are saved trimmed of blanks, and numbers as decimal text.
        v = std::string(TrimBlanks(field));
      } else {
        v = std::to_string(field);
      }
      const std::string path = SettingsFilePath(root, section);
      // Each change list is kept in the order its file is first met. There is one list per
      // distinct path among the three sections.
      auto it = std::find_if(files.begin(), files.end(),
                             [&path](const ProfileFileChanges& f) { return f.file == path; });
      if (it == files.end()) it = files.insert(files.end(), ProfileFileChanges{path, {}});
      it->changes.push_back({ProfileChange::Kind::Set, section, key, std::move(v)});
    });
    // All files are written in one call, after the whole table has been collected.
    return WriteProfileFiles(files);
  } catch (const std::exception& e) {
    // An exception becomes an error status that carries its message.
    return Status::Error(std::string("設定ファイルを保存できません（") + e.what() + "）。");
  }
}

namespace {

// Gives the same file names SettingsFilePath picks for these three sections, without the root.
const char* FileNameOf(std::string_view section) {
  if (section == "USER") return kUserIni;
  if (section == "NETWORK") return kNetworkIni;
  return kMainIniName;
}

// The accepted range of a stored flag or number.
std::pair<int64_t, int64_t> RangeOf(std::string_view key, Kind kind) {
  switch (kind) {
    // Text fields get {0, 0}. They appear in SettingFields but are never range-checked.
    case Kind::Text: return {0, 0};
    case Kind::Flag:
    case Kind::DocMode: return {0, 1};
    case Kind::Int16:
      if (key == "FINDMODE") return {0, 2};
      return {0, 99};  // EXTEXCLEN: two digits, 0 to 3 meaning the rule is off
    case Kind::Int32:
      // MINCOUNT1, MINCOUNT2 and so on share one range, matched by their 8-character prefix.
      if (key.substr(0, 8) == "MINCOUNT") return {1, 99};
      if (key.substr(0, 8) == "MAXCOUNT") return {1, 999999};
      if (key == "SEARCHJOBS") return {0, 64};  // 0: the number of processors
      return {0, std::numeric_limits<int32_t>::max()};  // archive limits; 0 is the built-in one
  }
  return {0, 0};
}

}  // namespace

std::vector<SettingField> SettingFields(const DataRoot& root) {
  std::vector<SettingField> out;
  // A default-constructed settings object supplies only the field types; its values are not read.
  const SystemSettings s;
  VisitFields(s, MoveFolderOf(root), [&out](const char* section, const char* key, const auto&, Kind kind,
                        const char* def) {
    SettingField f;
    f.section = section;
    f.key = key;
    f.file = FileNameOf(section);
    // DocMode fields are reported as flags, and Int16 and Int32 fields both as numbers.
    f.kind = kind == Kind::Text    ? SettingKind::Text
             : kind == Kind::Flag || kind == Kind::DocMode ? SettingKind::Flag
                                                           : SettingKind::Number;
    std::tie(f.min, f.max) = RangeOf(key, kind);
    f.defaultValue = def;
    out.push_back(std::move(f));
  });
  return out;
}

std::optional<SettingField> FindSettingField(const DataRoot& root, std::string_view key) {
  // Matching ignores ASCII case and surrounding blanks. The full field list is rebuilt on each
  // call.
  const std::string wanted = AsciiUpper(TrimBlanks(key));
  for (auto& f : SettingFields(root)) {
    if (AsciiUpper(f.key) == wanted) return f;
  }
  return std::nullopt;
}

Status ValidateSettings(const SystemSettings& s) {
  std::string message;
  // An empty moveFolder is passed because only numeric fields are checked.
  VisitFields(s, std::string(), [&message](const char* section, const char* key, const auto& field, Kind kind,
                            const char*) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (!std::is_same_v<T, std::string>) {
      const auto [min, max] = RangeOf(key, kind);
      // Only the first out-of-range field is reported. With EXTEXCLEN at 120, the message names
      // EXTEXCLEN and the range 0～99.
      if (message.empty() && (field < min || field > max)) {
        message = std::string("設定 [") + section + "] " + key + " の値 " + std::to_string(field) +
                  " は範囲外です（" + std::to_string(min) + "～" + std::to_string(max) + "）。";
      }
    }
  });
  return message.empty() ? Status::Ok() : Status::Error(std::move(message));
}

bool SetSettingField(const DataRoot& root, SystemSettings& s, std::string_view key,
                     std::string_view value) {
  const std::string wanted = AsciiUpper(TrimBlanks(key));
  bool found = false, ok = true;
  VisitFields(s, MoveFolderOf(root), [&](const char*, const char* k, auto& field, Kind kind, const char* def) {
    // Only the first key that matches, ignoring ASCII case, is set; later fields are skipped.
    if (found || AsciiUpper(k) != wanted) return;
    found = true;
    std::string v(TrimBlanks(value));
    // An empty or blank value restores the field's default.
    if (v.empty()) v = def;
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::string>) {
      field = v;
    } else {
      // A value given for one run must be a whole number: the stored-value
      // leniency (no number reads as 0) would turn a typing error into a silent 0.
      const bool negative = !v.empty() && v.front() == '-';
      // "-5" and " 7 " (after trimming) pass. "+5", "5.0" and "1e3" are refused, and the field
      // keeps its value.
      const std::string_view digits = std::string_view(v).substr(negative ? 1 : 0);
      if (digits.empty() ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        ok = false;
        return;
      }
      try {
        // ToField checks only the type's limits. For an Int16 field, 70000 throws RangeError and
        // the field is left unchanged.
        field = ToField<T>(v, k);
        if (kind == Kind::DocMode && field != 0) field = 1;
      } catch (const RangeError&) {
        ok = false;
      }
    }
  });
  // Recomputed whether or not a field changed, so setting EXTEXCLEN to 4 turns the rule on.
  s.extensionLengthRule = s.EXTEXCLEN >= 4;
  // False for an unknown key or a refused value.
  return found && ok;
}

// Pairs come in table order, with the derived extensionLengthRule placed right after EXTEXCLEN.
std::vector<std::pair<std::string, std::string>> DescribeSettings(const SystemSettings& s) {
  std::vector<std::pair<std::string, std::string>> out;
  VisitFields(s, std::string(), [&out, &s](const char*, const char* key, const auto& field, Kind, const char*) {
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::string>) {
      out.emplace_back(key, field);
    } else {
      out.emplace_back(key, std::to_string(field));
    }
    if (std::string_view(key) == "EXTEXCLEN") {
      out.emplace_back("extensionLengthRule", s.extensionLengthRule ? "1" : "0");
    }
  });
  return out;
}

}  // namespace kensora::app
