// Saved search patterns: named file/folder lists kept as ".PTN" files in PATTERN/.
#pragma once

#include <string>
#include <vector>

#include "rules/targets.h"

namespace kensora::rules {

struct PatternEntry {
  std::string path;  // full path of the .PTN file
  std::string name;  // file name upper-cased with every ".PTN" removed
};

inline constexpr std::size_t kMaxPatterns = 100;

// The ".PTN" files of appFolder/PATTERN/ in directory order, at most 100.
std::vector<PatternEntry> LoadPatternList(const std::string& appFolder);

// Loads pattern `number` (1-based; 0 does nothing and returns true) into `set`, which is
// emptied first. A vanished file: false and `message` = "「name」が見つかりません。".
bool LoadPattern(const std::vector<PatternEntry>& list, int number, PathSet& set,
                 std::string* message = nullptr);

// Path of the pattern file for a name: appFolder/PATTERN/<NAME>.PTN (name upper-cased).
std::string PatternFilePath(const std::string& appFolder, const std::string& name);

// Writes the pattern file: one path a line, CR LF. On failure `message` holds the
// reason and false is returned.
bool SavePattern(const std::string& file, const PathSet& set, std::string* message = nullptr);

}  // namespace kensora::rules
