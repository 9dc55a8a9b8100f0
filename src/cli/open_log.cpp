#include "cli/open_log.h"

#include "results/jsonl.h"
#include "results/search_log.h"

namespace kensora::cli {

int RunOpenLog(const std::string& path, std::FILE* out, std::FILE* err) {
  results::ResultsGrid grid;
  const results::OpenLogResult opened = results::OpenSearchLog(path, grid);
  if (opened.status != results::LogOpenStatus::Ok) {
    std::fprintf(err, "%s\n", opened.message.c_str());
    return 2;
  }
  for (const std::string& line : results::RenderAllRows(grid)) {
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
  }
  const std::string summary = results::RenderSummary(results::SummaryFromGrid(grid, path));
  std::fputs(summary.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
  return 0;
}

}  // namespace kensora::cli
