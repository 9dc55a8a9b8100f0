// Search targets: the file/folder list, the target tables and KENSORA.FLG.
#pragma once

#include <string>
#include <vector>

#include "platform/drives.h"

namespace kensora::rules {

// A set of paths, each present once. Paths keep their exact bytes; two paths that differ
// only in letter case count as the same entry (they are compared upper-cased).
class PathSet {
 public:
  // Adds the trimmed path unless it is empty or already present; true when added.
  bool Add(const std::string& path);
  bool Contains(const std::string& path) const;
  bool Remove(const std::string& path);
  void Clear() { paths_.clear(); }
  bool Empty() const { return paths_.empty(); }
  std::size_t Size() const { return paths_.size(); }
  const std::vector<std::string>& Paths() const { return paths_; }
  auto begin() const { return paths_.begin(); }
  auto end() const { return paths_.end(); }

 private:
  std::vector<std::string> paths_;
};

using TargetTable = std::vector<SearchTarget>;

// Ascending, case-insensitive order (a set with no entry stays unchanged).
void SortPathSet(PathSet& set);

// Kind code and text for every record; kinds 0, 1 and 11 are deselected.
void ClassifyTargets(TargetTable& table);
// One record per list entry, in list order: classified, selected unless its kind is
// 0, 1 or 11, counters zero.
TargetTable BuildTargetTable(const PathSet& list);

inline constexpr const char* kTargetListFileName = "KENSORA.FLG";

// Reads KENSORA.FLG of the data root ("1" or "0" then the path, one line each): the
// records are classified and every path joins `list` in file order. A missing file is
// created empty. Lines that do not start with a digit are skipped.
TargetTable LoadTargetList(const std::string& appFolder, PathSet& list);
// Writes KENSORA.FLG from the file/folder target table.
bool SaveTargetList(const std::string& appFolder, const TargetTable& table);

}  // namespace kensora::rules
