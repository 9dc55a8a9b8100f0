// Walk benchmark: a generated tree of small files walked three ways.
//
//   find    `find DIR -type f -exec cat {} +` into /dev/null
//   plain   every file found with readdir and read whole with open/read/close, as
//           `find DIR -type f -exec cat {} +` does (the floor any walk pays)
//   walk    the program's walk with its filters, counters, current-file record and
//           last-access handling, reading every block but detecting nothing
//   run     a whole search with one category (TEL): detection, results grid, event log
//           line per file and the search history log
//
// Usage: walk_bench [--files N] [--tree DIR] [--keep]
// The tree is made under DIR (default a temporary folder) and reused when it already
// holds the files.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/data_root.h"
#include "rules/system_dictionary.h"
#include "scan/scan_run.h"
#include "scan/walk.h"
#include "text/encoding.h"

extern char** environ;

using namespace kensora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFilesPerFolder = 100;

std::string FilePath(const std::string& root, int i) {
  return root + "/d" + std::to_string(i / (kFilesPerFolder * 10)) + "/s" +
         std::to_string((i / kFilesPerFolder) % 10) + "/f" + std::to_string(i) + ".txt";
}

void MakeTree(const std::string& root, int files) {
  const std::string body = text::ToCp932(
      "お客様各位 本資料は社内向けです。問い合わせ先は営業部までお願いします。"
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n");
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

struct PlainStats {
  long files = 0;
  long long bytes = 0;
};

void PlainRead(const std::string& folder, PlainStats& s, char* buf, size_t size) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  std::vector<std::string> subs;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string p = folder + "/" + e->d_name;
    if (e->d_type == DT_DIR) {
      subs.push_back(p);
      continue;
    }
    const int fd = ::open(p.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ssize_t n;
    while ((n = ::read(fd, buf, size)) > 0) s.bytes += n;
    ::close(fd);
    ++s.files;
  }
  ::closedir(d);
  for (const auto& sub : subs) PlainRead(sub, s, buf, size);
}

// `find DIR -type f -exec cat {} +` with its output discarded; seconds, or -1.
double FindCat(const std::string& dir) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args{"find", dir, "-type", "f", "-exec", "cat", "{}", "+"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &fa, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class NullHooks : public scan::WalkHooks {};

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  int files = 100000;
  std::string tree;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc) files = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--tree") && i + 1 < argc) tree = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
  }
  const bool madeTemp = tree.empty();
  if (madeTemp) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kensora-bench-XXXXXX").string();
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

  // Warm the page cache so that every variant reads from memory.
  std::vector<char> buf(32768);
  PlainStats warm;
  PlainRead(data, warm, buf.data(), buf.size());

  PlainStats plain;
  auto t0 = Clock::now();
  PlainRead(data, plain, buf.data(), buf.size());
  const double tPlain = Seconds(t0, Clock::now());

  const double tFind = FindCat(data);

  SystemSettings settings;
  settings.FINDMODE = 0;
  rules::ListSets lists;
  scan::RunControls controls;
  NullHooks hooks;
  scan::Walker walker(settings, lists, home, controls, hooks);
  SearchTarget target;
  target.path = data;
  target.selected = 1;
  t0 = Clock::now();
  walker.WalkTarget(target);
  const double tWalk = Seconds(t0, Clock::now());

  scan::RunRequest req;
  req.tables = rules::GetSystemDictionary();
  req.lists = &lists;
  req.settings = settings;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  SearchTarget t;
  t.path = data;
  t.selected = 1;
  t.kindCode = 9;
  t.kindText = "フォルダ";
  req.targets = {t};
  scan::ScanRun run(home);
  t0 = Clock::now();
  const scan::RunOutcome out = run.Run(req);
  const double tRun = Seconds(t0, Clock::now());

  const double n = static_cast<double>(plain.files);
  std::printf("files %ld, bytes %lld\n", plain.files, plain.bytes);
  std::printf("%-6s %9s %12s %14s\n", "", "seconds", "files/s", "us/file");
  std::printf("%-6s %9.3f %12.0f %14.2f  (find -type f -exec cat {} +)\n", "find", tFind,
              n / tFind, tFind / n * 1e6);
  std::printf("%-6s %9.3f %12.0f %14.2f\n", "plain", tPlain, n / tPlain, tPlain / n * 1e6);
  std::printf("%-6s %9.3f %12.0f %14.2f  (+%.2f us/file over plain; searched %u)\n", "walk",
              tWalk, n / tWalk, tWalk / n * 1e6, (tWalk - tPlain) / n * 1e6,
              walker.Totals().searchedFiles);
  std::printf("%-6s %9.3f %12.0f %14.2f  (listed %u)\n", "run", tRun, n / tRun, tRun / n * 1e6,
              out.totals.listedFiles);
  if (madeTemp && !keep) std::filesystem::remove_all(tree);
  return 0;
}
