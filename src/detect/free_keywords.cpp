// The free keyword list built from the operator's comma-separated text.
#include "detect/checks.h"
#include "detect/detect_text.h"
#include "text/block_decode.h"

namespace kensora::detect {

// Splits the trimmed text at commas into at most kMaxParts parts and lists each non-empty trimmed
// part followed by its space variants, keeping no more than kMaxEntries entries in all.
std::vector<std::string> GetFreeKeywordWords(std::string_view freeText) {
  static constexpr std::size_t kMaxEntries = 300;
  static constexpr std::size_t kMaxParts = 101;
  static const std::string kWide = "\u3000";

  std::vector<std::string> list;
  auto append = [&](std::string s) {
    if (list.size() < kMaxEntries) list.push_back(std::move(s));
  };
  const std::string text = U8(Trim(U16(freeText)));
  std::size_t start = 0;
  // Once no comma is left, start moves past the end and the loop stops; a trailing comma leaves
  // start equal to the size, so one empty part follows and is skipped.
  for (std::size_t part = 0; part < kMaxParts && start <= text.size(); ++part) {
    const std::size_t comma = text.find(',', start);
    const std::string raw =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;

    const std::string p = U8(Trim(U16(raw)));
    if (p.empty()) continue;
    append(p);
    bool copied = false;
    auto copyWith = [&](const std::string& base, std::string_view find, std::string_view repl) {
      std::string c = base;
      text::SetReplaceText(c, find, repl);
      append(c);
      copied = true;
    };
    if (p.find(kWide) != std::string::npos) copyWith(p, kWide, " ");
    // While the list has room, list.back() is the wide-space copy just added, so its doubled
    // spaces are collapsed as well.
    if (list.back().find("  ") != std::string::npos) copyWith(list.back(), "  ", " ");
    if (p.find(' ') != std::string::npos) copyWith(p, " ", kWide);
    if (list.back().find(kWide + kWide) != std::string::npos) copyWith(list.back(), kWide + kWide, kWide);
    if (copied) {
      std::string compact = p;
      text::SetReplaceText(compact, kWide, "");
      text::SetReplaceText(compact, " ", "");
      append(compact);
    }
  }
  return list;
}

}  // namespace kensora::detect
