// Search targets: file/folder list, target tables and the target list file KENSORA.FLG.
#include "rules/targets.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/replace_file.h"
#include "rules/lists.h"
#include "rules/text_file.h"

namespace kensora::rules {

bool PathSet::Add(const std::string& path) {
  std::string p = TrimText(path);
  if (p.empty() || Contains(p)) return false;
  paths_.push_back(std::move(p));
  return true;
}

bool PathSet::Contains(const std::string& path) const {
  const std::string key = UpperKey(path);
  return std::any_of(paths_.begin(), paths_.end(),
                     [&](const std::string& p) { return UpperKey(p) == key; });
}

bool PathSet::Remove(const std::string& path) {
  const std::string key = UpperKey(path);
  auto it = std::find_if(paths_.begin(), paths_.end(),
                         [&](const std::string& p) { return UpperKey(p) == key; });
  if (it == paths_.end()) return false;
  paths_.erase(it);
  return true;
}

void SortPathSet(PathSet& set) {
  if (set.Empty()) return;
  std::vector<std::string> sorted = set.Paths();
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = UpperKey(a), ub = UpperKey(b);
    return ua != ub ? ua < ub : a < b;
  });
  set.Clear();
  for (const auto& p : sorted) set.Add(p);
}

namespace {
bool Deselected(int16_t code) {
  return code == platform::kKindUnknown || code == platform::kKindNoRoot ||
         code == platform::kKindError;
}
}  // namespace

void ClassifyTargets(TargetTable& table) {
  const auto mounts = platform::ReadMountTable();
  for (auto& t : table) {
    const platform::TargetKind k = platform::GetTargetKind(t.path, mounts);
    t.kindCode = k.code;
    t.kindText = k.text;
    if (Deselected(k.code)) t.selected = 0;
  }
}

TargetTable BuildTargetTable(const PathSet& list) {
  TargetTable table;
  table.reserve(list.Size());
  for (const auto& p : list) {
    SearchTarget t;
    t.path = p;
    t.selected = 1;
    table.push_back(std::move(t));
  }
  ClassifyTargets(table);
  return table;
}

TargetTable LoadTargetList(const std::string& appFolder, PathSet& list) {
  TargetTable table;
  const std::string path = appFolder + kTargetListFileName;
  std::string bytes;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    WriteFileBytes(path, "");
    return table;
  }
  if (!ReadFileBytes(path, bytes)) return table;
  for (const auto& raw : SplitLines(bytes)) {
    const std::string line = DecodeTextFile(raw);
    if (line.size() < 2 || line[0] < '0' || line[0] > '9') continue;
    SearchTarget t;
    t.selected = static_cast<int16_t>(line[0] - '0');
    t.path = line.substr(1);
    table.push_back(std::move(t));
  }
  ClassifyTargets(table);
  for (const auto& t : table) list.Add(t.path);
  return table;
}

bool SaveTargetList(const std::string& appFolder, const TargetTable& table) {
  std::string text;
  for (const auto& t : table) {
    text += t.selected != 0 ? "1" : "0";
    text += t.path;
    text += "\r\n";
  }
  return app::ReplaceFileContents(appFolder + kTargetListFileName, EncodeTextFile(text)).ok();
}

}  // namespace kensora::rules
