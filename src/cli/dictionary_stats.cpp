// kensora-scan --dictionary-stats.
#include "cli/dictionary_stats.h"

#include <algorithm>
#include <string>

#include "rules/system_dictionary.h"

namespace kensora::cli {

// Loads the system dictionary on its own, without a data root. It prints per-section entry counts,
// then the surname count each name level uses with names selected, then the first surnames.
int RunDictionaryStats(std::FILE* out, std::FILE* err) {
  rules::SystemDicSections sections;
  if (!rules::SetSystemDicLoad(sections)) {
    std::fprintf(err, "%s\n", rules::GetSystemDicLoadErrorMessage().c_str());
    return 1;
  }
  for (std::size_t i = 0; i < rules::kDicSectionCount; ++i) {
    const auto section = static_cast<rules::DicSection>(i);
    std::fprintf(out, "<%s>: %zu\n", rules::DicSectionName(section), sections[section].size());
  }
  // Takes a copy of the surname section, so the counts and the head list come from the same
  // entries.
  const std::vector<std::string> surnames = sections[rules::DicSection::Myouji];
  for (std::size_t i = 0; i < rules::kNameLevels.size(); ++i) {
    const int n = rules::GetSearchSurnameCount(rules::kNameLevels[i].count, true, surnames.size());
    std::fprintf(out, "%s: %d\n", rules::kNameLevels[i].text, n);
  }
  std::string head;
  // Prints at most 20 surnames, separated by single spaces, and fewer when the section holds
  // fewer.
  for (std::size_t i = 0; i < std::min<std::size_t>(20, surnames.size()); ++i) {
    if (i) head += ' ';
    head += surnames[i];
  }
  std::fprintf(out, "first 20 surnames: %s\n", head.c_str());
  return 0;
}

}  // namespace kensora::cli
