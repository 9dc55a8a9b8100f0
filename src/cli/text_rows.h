// The text format of kensora-scan (--format text): one readable line per listed file
// and per error row, and a closing summary line.
#pragma once

#include <cstdint>
#include <string>

#include "results/jsonl.h"
#include "results/results_grid.h"

namespace kensora::cli {

// Detected strings of one category are shortened to this many columns.
inline constexpr std::size_t kTextStringsWidth = 48;

// "PATH  電話番号 2 (03-1234-5678, 090-1234-5678)  メールアドレス 1 (a@example.jp)";
// a count that reached its maximum is shown as "5+".
std::string TextFindingLine(const results::ResultsGrid& grid, int row);
// "PATH  [エラー] MESSAGE" (or [除外]).
std::string TextEventLine(const results::ResultsGrid& grid, int row);

struct TextSummary {
  std::uint64_t files = 0, searched = 0, excluded = 0, listed = 0, errors = 0, bytes = 0;
  double elapsedSeconds = 0;
  std::string log;  // full path of the search history log; empty: none
  bool stopped = false;
  bool showExcluded = true;
  std::string mode;  // "quick" or "date" adds the quick-search counters
  std::uint64_t skippedUnchanged = 0, restored = 0;
};
// "files 4, searched 3, excluded 1, listed 2, errors 1, bytes 1,234, elapsed 0.2 s,
// log /…/LOG/ID.PLG"
std::string TextSummaryLine(const TextSummary& s);

}  // namespace kensora::cli
