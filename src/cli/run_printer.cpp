#include "cli/run_printer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli/text_rows.h"
#include "results/jsonl.h"

namespace kensora::cli {

RowPrinter::RowPrinter(std::FILE* out, bool text, ProgressLine* progress)
    : out_(out), text_(text), progress_(progress) {}

void RowPrinter::GridReset(results::GridLayout layout) { results::ApplyLayout(rowGrid_, layout); }

const results::ResultsGrid& RowPrinter::OneRow(results::RowSnapshot& row) {
  for (int s = 0; s < 3; ++s) rowGrid_.GetSheet(s).rows.clear();
  rowGrid_.GetSheet(row.sheet).rows.push_back(std::move(row.cells));
  return rowGrid_;
}

void RowPrinter::EventRow(results::RowSnapshot row) {
  const results::ResultsGrid& grid = OneRow(row);
  Print(text_ ? TextEventLine(grid, 1) : results::RenderEventRow(grid, 1));
  // Exclusion rows (an excluded folder, a skipped file) are no errors.
  const auto& sheet = grid.GetSheet(results::kErrorSheet);
  if (sheet.TextAt(1, results::kErrColKind) != results::kKindExcluded) ++errorRows;
}

void RowPrinter::FindingRow(results::RowSnapshot row) {
  const results::ResultsGrid& grid = OneRow(row);
  if (text_) {
    Print(TextFindingLine(grid, 1));
  } else {
    line_.clear();
    results::AppendFindingRow(line_, grid, 1);
    Print(line_);
  }
  listed = true;
}

void RowPrinter::Progress(scan::RunProgress progress) {
  if (progress_ == nullptr) return;
  const scan::RunTotals& run = progress.run;
  progress_->Update({run.files, run.searchedFiles, run.listedFiles, run.bytes}, progress.path);
}

void RowPrinter::Print(const std::string& line) {
  if (progress_ != nullptr) {
    progress_->PrintRow(out_, line);
    return;
  }
  // A row is written whole with one system call where the stream has a descriptor (a
  // buffered stream writes a long row in pieces of its buffer's size); what the stream
  // still holds goes first, so the order of the output is kept.
  std::fflush(out_);
  const int fd = ::fileno(out_);
  if (fd >= 0 && line.find('\0') == std::string::npos) {
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
    iovec* part = parts;
    int count = 2;
    while (count > 0) {
      const ssize_t n = ::writev(fd, part, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // What a short write left: the rest of the part it stopped in, then the others.
      auto done = static_cast<std::size_t>(n);
      while (count > 0 && done >= part->iov_len) {
        done -= part->iov_len;
        ++part;
        --count;
      }
      if (count > 0) {
        part->iov_base = static_cast<char*>(part->iov_base) + done;
        part->iov_len -= done;
      }
    }
    return;
  }
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

}  // namespace kensora::cli
