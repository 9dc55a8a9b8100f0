// Quick-search benchmark: a generated tree searched in quick mode twice.
//
//   first    quick search of a tree no database knows: every file is read and recorded
//   second   the same search again, nothing changed: clean files are skipped after one
//            indexed lookup each, detected files get their findings back from the record
//   normal   a normal search of the same tree, for comparison
//   lookups  the database lookups of the second pass alone (no walk)
//   records  recording every file once into a fresh database (no walk)
//
// Usage: quick_bench [--files N] [--tree DIR] [--keep] [--db-only]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data_root.h"
#include "rules/system_dictionary.h"
#include "scan/quick_code.h"
#include "scan/quick_log.h"
#include "scan/scan_run.h"
#include "text/encoding.h"

using namespace kensora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFilesPerFolder = 100;

std::string FilePath(const std::string& root, int i) {
  return root + "/d" + std::to_string(i / (kFilesPerFolder * 10)) + "/s" +
         std::to_string((i / kFilesPerFolder) % 10) + "/f" + std::to_string(i) + ".txt";
}

void MakeTree(const std::string& root, int files) {
  // About 4 KiB per file, one in fifty with a telephone number.
  std::string body;
  while (body.size() < 4000) {
    body += text::ToCp932("お客様各位 本資料は社内向けです。問い合わせ先は営業部までお願いします。"
                          "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n");
  }
  for (int i = 0; i < files; ++i) {
    const std::string p = FilePath(root, i);
    if (i % kFilesPerFolder == 0) std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) continue;
    std::string content = body;
    if (i % 50 == 0) content += text::ToCp932("電話 03-1234-" + std::to_string(1000 + i % 9000) + "\r\n");
    (void)!::write(fd, content.data(), content.size());
    ::close(fd);
  }
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  int files = 100000;
  std::string tree;
  bool keep = false;
  bool dbOnly = false;  // only the database passes, without the three searches
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--db-only")) dbOnly = true;
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--tree") && i + 1 < argc) tree = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
  }
  const bool madeTemp = tree.empty();
  if (madeTemp) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kensora-qbench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    tree = tmpl;
  }
  const std::string data = tree + "/tree";
  const std::string home = tree + "/home/";
  struct stat st {};
  if (::stat(FilePath(data, files - 1).c_str(), &st) != 0) {
    const auto t0 = Clock::now();
    MakeTree(data, files);
    std::printf("generated %d files in %.1f s\n", files, Seconds(t0, Clock::now()));
  }
  std::filesystem::create_directories(home);
  app::CreateWorkFolders(app::DataRoot(home));

  SystemSettings settings;
  settings.FINDMODE = 0;
  rules::ListSets lists;
  auto makeRequest = [&](scan::SearchMode mode) {
    scan::RunRequest req;
    req.tables = rules::GetSystemDictionary();
    req.lists = &lists;
    req.settings = settings;
    req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
    req.mode = mode;
    req.engine = detect::EngineKind::Reference;
    req.keepQuickRecords = mode != scan::SearchMode::Normal;
    SearchTarget t;
    t.path = data;
    t.selected = 1;
    t.kindCode = 9;
    t.kindText = "フォルダ";
    req.targets = {t};
    return req;
  };
  // A fresh database for the first pass.
  scan::ClearAllQuickLogs(home);

  auto timeRun = [&](scan::SearchMode mode, scan::RunOutcome& out) {
    scan::RunRequest req = makeRequest(mode);
    scan::ScanRun run(home);
    const auto t0 = Clock::now();
    out = run.Run(req);
    return Seconds(t0, Clock::now());
  };
  scan::RunOutcome first, second, normal;
  double tNormal = 0, tFirst = 0, tSecond = 0;
  if (!dbOnly) {
    tNormal = timeRun(scan::SearchMode::Normal, normal);
    tFirst = timeRun(scan::SearchMode::Quick, first);
    tSecond = timeRun(scan::SearchMode::Quick, second);
  }

  // The lookups alone, on the database the first pass wrote.
  scan::QuickCondition condition;
  condition.tel = true;
  scan::QuickLog log(dbOnly ? home + "QUICKLOG/bench-records.pql"
                            : scan::GetQuickLogPath(home, scan::GetQuickLogFileName(condition, settings)));
  scan::QuickSelection selection;
  selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  std::vector<scan::QuickFile> quickFiles;
  for (int i = 0; i < files; ++i) {
    struct statx sx {};
    const std::string p = FilePath(data, i);
    if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) continue;
    scan::QuickFile f;
    f.path = p;
    f.size = static_cast<int64_t>(sx.stx_size);
    f.modified = sx.stx_mtime.tv_sec * 1000000000LL + sx.stx_mtime.tv_nsec;
    if (sx.stx_mask & STATX_BTIME) f.created = sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec;
    quickFiles.push_back(std::move(f));
  }
  // Recording alone: every file written once into a fresh database.
  double tRecords = 0;
  {
    const std::string path = home + "QUICKLOG/bench-records.pql";
    scan::ClearCurrentQuickLog(path);
    scan::QuickLog records(path);
    if (records.SetQuickLogOpen() && records.SetDbOpen()) {
      const auto t0 = Clock::now();
      for (const auto& f : quickFiles) records.SetQuickLogAdd(scan::kQuickStatusNoProblem, f);
      records.SetDbClose();
      tRecords = Seconds(t0, Clock::now());
    }
    if (!dbOnly) scan::ClearCurrentQuickLog(path);
  }

  int64_t skipped = 0, restored = 0;
  double tLookups = 0;
  if (log.SetDbOpen()) {
    const auto t0 = Clock::now();
    for (const auto& f : quickFiles) {
      const auto r = log.GetQuickLogCheck(f, selection, settings);
      skipped += r.skip;
      restored += r.takenFromDatabase ? 1 : 0;
    }
    tLookups = Seconds(t0, Clock::now());
    log.SetDbClose();
  }

  const double n = static_cast<double>(files);
  std::printf("files %d, database %s\n", files, log.path().c_str());
  std::printf("%-8s %9s %12s %10s  %s\n", "", "seconds", "files/s", "us/file", "");
  std::printf("%-8s %9.3f %12.0f %10.2f  listed %u\n", "normal", tNormal, n / tNormal, tNormal / n * 1e6,
              normal.totals.listedFiles);
  std::printf("%-8s %9.3f %12.0f %10.2f  listed %u\n", "first", tFirst, n / tFirst, tFirst / n * 1e6,
              first.totals.listedFiles);
  std::printf("%-8s %9.3f %12.0f %10.2f  listed %u\n", "second", tSecond, n / tSecond, tSecond / n * 1e6,
              second.totals.listedFiles);
  std::printf("%-8s %9.3f %12.0f %10.2f  skipped %lld, restored %lld\n", "lookups", tLookups,
              n / tLookups, tLookups / n * 1e6, static_cast<long long>(skipped),
              static_cast<long long>(restored));
  std::printf("%-8s %9.3f %12.0f %10.2f\n", "records", tRecords, n / tRecords, tRecords / n * 1e6);
  if (!dbOnly) std::printf("first / second = %.1f x\n", tFirst / tSecond);
  if (madeTemp && !keep) std::filesystem::remove_all(tree);
  return 0;
}
