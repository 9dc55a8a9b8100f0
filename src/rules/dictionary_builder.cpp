// The dictionary builder's actions (KVFMJSFS).
#include "rules/dictionary_builder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/data_root.h"
#include "app/file_helpers.h"
#include "app/protected_file.h"
#include "app/replace_file.h"
#include "text/width.h"

namespace kensora::rules {
namespace {

namespace fs = std::filesystem;

// Reads in binary so no byte is changed by line-ending conversion. Only bad() is checked
// afterwards, so reaching the end of the file is not a failure, and an empty file gives true with
// `out` empty.
bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes a new file beside `path`, flushes it and renames it over the old one, so a failed
// write or a power cut never leaves a half-written output.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  return app::ReplaceFileContents(path, bytes).ok();
}

// True when the last four characters are ".TXT" in any ASCII case. For example, "a.txt" gives
// ".txt", then ".TXT", so true; "TXT" is shorter than four and gives false. Only a–z are shifted
// by 32, so other bytes stay as they are.
bool HasTxtExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return ext == ".TXT";
}

}  // namespace

std::string FormatBuilderLog(const std::vector<BuilderLogEntry>& log) {
  std::string text;
  // Each entry becomes two lines: {"complete", "X"} gives "complete\r\nX\r\n". An empty log gives
  // an empty text.
  for (const BuilderLogEntry& e : log) text += e.status + "\r\n" + e.path + "\r\n";
  return text;
}

bool SetSystemDicMake(const app::DataRoot& root, std::vector<BuilderLogEntry>& log) {
  const std::string folder = root.WorkFolder("SYSTEM/");
  const std::string input = folder + "KENSORA.TXT";
  const std::string output = folder + "KENSORA_CV.TXT";
  std::string bytes;
  // A path kind other than 1 and a failed read are both logged as "no data" with the input path,
  // and nothing is written.
  if (app::GetPathKind(input) != 1 || !ReadWhole(input, bytes)) {
    log.push_back({"no data", input});
    return false;
  }
  if (!ReplaceFile(output, app::GetInvertBytes(bytes))) {
    log.push_back({"false", output});
    return false;
  }
  log.push_back({"complete", output});
  return true;
}

bool SetSettingFileMake(const app::DataRoot& root, std::vector<BuilderLogEntry>& log) {
  const std::string folder = root.WorkFolder("SYSTEM/");
  // The four lists are made in this order and the loop stops at the first missing or failing
  // input. If EXT_EXC.TXT is missing, FILE_EXC.PID and FLDR_EXC.PID are already rewritten and
  // EXT_INC.PID is left untouched.
  for (const char* name : {"FILE_EXC", "FLDR_EXC", "EXT_EXC", "EXT_INC"}) {
    const std::string input = folder + name + ".TXT";
    const std::string output = folder + name + ".PID";
    if (app::GetPathKind(input) != 1) {
      const bool extInc = std::string_view(name) == "EXT_INC";
      log.push_back({extInc ? "設定ファイルデータが存在しません。" : "no data", input});
      return false;
    }
    if (!app::SetFileCrypt(root, input, output, true)) {
      log.push_back({"crpt false", output});
      return false;
    }
    log.push_back({"crpt true", output});
  }
  return true;
}

bool SetUserDicMake(const app::DataRoot& root, std::vector<BuilderLogEntry>& log) {
  const std::string folder = root.WorkFolder("USERDIC/");
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened, or an error while iterating, ends the scan with the names
  // gathered so far. With none, the function returns true and logs nothing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    // An entry whose kind cannot be read is skipped, like a directory.
    if (!it->is_regular_file(kindError)) continue;
    const std::string name = it->path().filename().string();
    if (HasTxtExtension(name)) names.push_back(name);
  }
  // Sorting before the cut keeps the first 100 names in byte order, whatever order the directory
  // lists them in.
  std::sort(names.begin(), names.end());
  if (names.size() > 100) names.resize(100);
  for (const std::string& name : names) {
    const std::string base = name.substr(0, name.size() - 4);
    // Only the output name is upper-cased; the input is opened under the name as found. For
    // example, "a.txt" becomes "A.UDC".
    const std::string output = folder + text::ToUpperCase(base) + ".UDC";
    if (!app::SetFileCrypt(root, folder + name, output, true)) {
      log.push_back({"false", output});
      return false;
    }
    log.push_back({"true", output});
  }
  return true;
}

std::string GetDefaultMaintenanceCode() {
  // composed at run time from character codes
  static const int codes[12] = {75, 86, 70, 77, 74, 83, 70, 83, 45, 50, 48, 49};
  std::string code;
  // Each of the 12 values becomes exactly one char, so the result always has 12 characters.
  for (int c : codes) code += static_cast<char>(c);
  return code;
}

bool IsMaintenanceCode(std::string_view typed, std::string_view storedSetting) {
  if (typed.empty()) return false;
  while (!storedSetting.empty() && storedSetting.front() == ' ') storedSetting.remove_prefix(1);
  while (!storedSetting.empty() && storedSetting.back() == ' ') storedSetting.remove_suffix(1);
  if (storedSetting.empty()) return typed == GetDefaultMaintenanceCode();
  // `typed` is compared exactly, with no trimming and no case folding.
  return typed == storedSetting;
}

}  // namespace kensora::rules
