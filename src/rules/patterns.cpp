// Saved search patterns (.PTN files).
#include "rules/patterns.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/replace_file.h"
#include "rules/lists.h"
#include "rules/text_file.h"

namespace kensora::rules {

std::vector<PatternEntry> LoadPatternList(const std::string& appFolder) {
  std::vector<PatternEntry> out;
  const std::string folder = appFolder + "PATTERN/";
  // A missing or unreadable PATTERN/ folder gives an empty list, not an error.
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string file = e->d_name;
    const size_t dot = file.rfind('.');
    // The extension after the last dot is compared in upper case, so "a.ptn" counts. Names without
    // a dot are skipped.
    if (dot == std::string::npos || UpperKey(file.substr(dot)) != ".PTN") continue;
    struct stat st {};
    // stat follows links. Anything that is not a regular file, such as a folder named "X.PTN", is
    // left out.
    if (::stat((folder + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    PatternEntry p;
    p.path = folder + file;
    std::string name = UpperKey(file);
    // Every occurrence is removed, so "A.PTN.PTN" is listed as "A".
    for (size_t pos; (pos = name.find(".PTN")) != std::string::npos;) name.erase(pos, 4);
    p.name = name;
    out.push_back(std::move(p));
    // Stops at kMaxPatterns; later files in directory order are not listed.
    if (out.size() >= kMaxPatterns) break;
  }
  ::closedir(d);
  return out;
}

bool LoadPattern(const std::vector<PatternEntry>& list, int number, PathSet& set,
                 std::string* message) {
  // Number 0 leaves `set` as it was, without clearing it.
  if (number == 0) return true;
  set.Clear();
  // An out-of-range number leaves `set` empty and sets no message.
  if (number < 0 || static_cast<size_t>(number) > list.size()) return false;
  const PatternEntry& p = list[static_cast<size_t>(number - 1)];
  std::string bytes;
  if (!ReadFileBytes(p.path, bytes)) {
    if (message != nullptr) *message = "「" + p.name + "」が見つかりません。";
    return false;
  }
  for (const auto& raw : SplitLines(bytes)) {
    const std::string line = TrimText(DecodeTextFile(raw));
    // Lines that are blank after trimming are not added.
    if (!line.empty()) set.Add(line);
  }
  return true;
}

std::string PatternFilePath(const std::string& appFolder, const std::string& name) {
  // The name becomes one file name inside PATTERN/, never a path elsewhere.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return "";
  }
  // "abc" becomes appFolder + "PATTERN/ABC.PTN", matching the upper-case names LoadPatternList
  // reports.
  return appFolder + "PATTERN/" + UpperKey(name) + ".PTN";
}

bool SavePattern(const std::string& file, const PathSet& set, std::string* message) {
  // A name must stay inside the pattern folder.
  const size_t slash = file.rfind('/');
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  // Rejects a path ending in "/", a name that is only the extension, and an embedded NUL.
  if (base.empty() || base == ".PTN" || base.find('\0') != std::string::npos) {
    if (message != nullptr) *message = "ファイル名が正しくありません。";
    return false;
  }
  std::string text;
  for (const auto& p : set) {
    text += p;
    text += "\r\n";
  }
  // Saving over an existing pattern keeps it whole until the new one is on disk.
  const app::Status written = app::ReplaceFileContents(file, EncodeTextFile(text));
  // `message` is touched only on failure.
  if (!written.ok() && message != nullptr) *message = written.message();
  return written.ok();
}

}  // namespace kensora::rules
