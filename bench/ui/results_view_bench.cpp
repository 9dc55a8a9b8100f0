// How the results view keeps up with a large search: 100,000 findings rows added one by one
// to a shown view, as the run's queued rows arrive, with the event loop running between
// batches. Prints rows per second and the memory the rows add. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/ui/results_view_bench [ROWS]
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "results/results_grid.h"
#include "ui/results/results_view.h"

namespace {

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

  kensora::results::ResultsGrid grid;
  kensora::results::SearchColumns cols;
  cols.selected[0] = cols.selected[2] = cols.selected[3] = cols.selected[4] = true;
  grid.ShowSearchColumns(cols);
  kensora::ui::ResultsView view;
  view.resize(1366, 500);
  view.SetGrid(&grid);
  view.show();
  app.processEvents();

  // One typical findings row: number, icon, path, size, four counts with notes, type, dates.
  kensora::results::RowFileInfo f;
  f.path = "/srv/share/営業部/顧客データ/2024年度/議事録.txt";
  f.extension = ".TXT";
  f.size = 12345;
  grid.SetCurrentFile(f);
  grid.SetDataAdd(true, 5, 3, "山田　太郎, 鈴木　花子, 佐藤　一郎", false);
  grid.SetDataAdd(false, 7, 2, "03-1234-5678, 090-1111-2222", false);
  grid.SetDataAdd(false, 8, 1, "taro.yamada@example.co.jp", false);
  const auto sample = grid.GetSheet(kensora::results::kFindingsSheet).rows.at(0);
  grid.ResetResultsGrid();
  grid.ShowSearchColumns(cols);
  view.Reload();
  app.processEvents();

  const long before = ResidentKiB();
  QElapsedTimer timer;
  timer.start();
  for (int r = 1; r <= rows; ++r) {
    auto cells = sample;
    cells[1].text = std::to_string(r);
    view.AppendRow(kensora::results::kFindingsSheet, std::move(cells));
    if (r % 500 == 0) app.processEvents();  // the window's event loop between queued rows
  }
  app.processEvents();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const long after = ResidentKiB();
  std::printf("rows %d, %.2f s, %.0f rows/s, memory +%.1f MiB (%.2f KiB per row)\n", rows,
              seconds, rows / seconds, (after - before) / 1024.0,
              static_cast<double>(after - before) / rows);
  return 0;
}
