// The walk over real trees: what is read, counted, excluded and reported.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "scan_tree.h"
#include "scan/folder_entries.h"
#include "scan/quick_ahead.h"
#include "scan/quick_run.h"
#include "scan/walk.h"

namespace kensora::scan {
namespace {

using testing::TempTree;

struct Row {
  std::string path, kind, message;
};

// Records what the walk hands to the rest of a run.
class Recorder : public WalkHooks {
 public:
  explicit Recorder(RunControls& c) : controls(c) {}
  void AddErrorRow(const std::string& path, const std::string& kind,
                   const std::string& message) override {
    rows.push_back({path, kind, message});
  }
  void LogOpenedFile(const std::string& p) override { logged.push_back(p); }
  bool SearchBlock(const char* data, std::size_t size) override {
    blocks[current].push_back(size);
    if (stopAfterBlocks > 0 && --stopAfterBlocks == 0) controls.stop = true;
    if (skipOn == current && blocks[current].size() == 1) controls.skip = true;
    return true;
  }
  void FileDone(const CurrentFile& f, bool searched) override {
    if (!deleteOnFirstDone.empty()) {
      for (const auto& p : deleteOnFirstDone) {
        if (p != f.path) ::unlink(p.c_str());
      }
      deleteOnFirstDone.clear();
    }
  }
  std::vector<std::string> deleteOnFirstDone;
  RunControls& controls;
  std::string current;
  std::vector<Row> rows;
  std::vector<std::string> logged;
  std::map<std::string, std::vector<std::size_t>> blocks;
  int stopAfterBlocks = 0;
  std::string skipOn;
};

// Tracks the current path for the recorder from the walker.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override { settings.FINDMODE = 0; }
  SearchTarget Target(const std::string& path) {
    SearchTarget t;
    t.path = path;
    t.selected = 1;
    return t;
  }
  TempTree tree;
  SystemSettings settings;
  rules::ListSets lists;
  RunControls controls;
};

class PathTracker : public Recorder {
 public:
  using Recorder::Recorder;
  Walker* walker = nullptr;
  void ClearSeenSets() override {
    if (walker != nullptr) current = walker->CurrentPath();
  }
};

// The lister reads folders with getdents64 into a buffer of its own: a folder whose
// entries take several reads gives every entry once, in the order a directory stream
// gives them, with their types, and never "." or "..".
TEST_F(Fixture, FolderEntriesAreTheDirectoryStreamsInItsOrderAcrossReads) {
  for (const int count : {0, 3, 2500}) {
    const std::string folder = tree.Folder("entries" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
      // Long names: 2,500 entries of ~130 bytes need several 64 KB reads.
      const std::string name = std::to_string(i) + std::string(110, 'n') + ".txt";
      if (i % 50 == 7) {
        ASSERT_EQ(::mkdir((folder + "/" + name).c_str(), 0700), 0);
      } else {
        tree.Write("entries" + std::to_string(count) + "/" + name, "x");
      }
    }
    std::vector<std::pair<std::string, unsigned char>> stream, read;
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* e = ::readdir(dir)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") stream.emplace_back(n, e->d_type);
    }
    ::closedir(dir);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ForEachFolderEntry(fd, [&](const char* n, unsigned char type) { read.emplace_back(n, type); }));
    ::close(fd);
    EXPECT_EQ(read.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(read, stream) << count;
  }
  // A descriptor that is not a folder: a failed read, nothing given.
  const std::string file = tree.Write("plain.txt", "x");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int given = 0;
  EXPECT_FALSE(ForEachFolderEntry(fd, [&](const char*, unsigned char) { ++given; }));
  EXPECT_EQ(given, 0);
  ::close(fd);
}

TEST_F(Fixture, WalksFilesThenFoldersAndAppliesEveryFilter) {
  const std::string home = tree.Folder("home/");
  tree.Write("data/a.txt", "hello");
  tree.Write("data/empty.txt", "");
  tree.Write("data/setup.ex_", "packed");
  tree.Write("data/b.bak", "old");
  tree.Write("data/sub/c.txt", std::string(70000, 'x'));
  tree.Write("data/FOO/hidden.txt", "never");
  tree.Write("data/home-link-target.txt", "t");
  ::symlink((tree / "data/a.txt").c_str(), (tree / "data/link.txt").c_str());
  ::symlink((tree / "data/sub").c_str(), (tree / "data/dirlink").c_str());
  ASSERT_EQ(::mkfifo((tree / "data/pipe").c_str(), 0600), 0);
  tree.Write("home/LOG/x.txt", "own data");
  ::symlink(home.c_str(), (tree / "data/homelink").c_str());
  std::filesystem::create_directory_symlink(home, tree / "data/h2");
  // The data root itself inside the walked tree.
  const std::string root2 = tree.Write("data/kroot/KENSORA.INI", "");

  rules::ParseListText(rules::ListKind::FolderExclude, "foo\r\n", lists);
  rules::ParseListText(rules::ListKind::FileExclude, "*.BAK\r\n", lists);
  PathTracker rec(controls);
  Walker w(settings, lists, tree / "data/kroot/", controls, rec);
  rec.walker = &w;
  SearchTarget t = Target(tree / "data");
  w.WalkTarget(t);

  // Read: a.txt, empty.txt (opened, nothing to read), sub/c.txt in three blocks.
  EXPECT_EQ(rec.blocks[tree / "data/a.txt"], (std::vector<std::size_t>{5}));
  EXPECT_EQ(rec.blocks[tree / "data/sub/c.txt"], (std::vector<std::size_t>{32768, 32768, 4464}));
  EXPECT_EQ(rec.blocks.count(tree / "data/setup.ex_"), 0u);  // counted, never read
  EXPECT_EQ(rec.blocks.count(tree / "data/pipe"), 0u);
  EXPECT_EQ(rec.blocks.count(tree / "data/link.txt"), 0u);
  EXPECT_EQ(rec.blocks.count(tree / "data/FOO/hidden.txt"), 0u);
  EXPECT_EQ(rec.blocks.count(tree / "home/LOG/x.txt"), 0u);

  // Rows: the two excluded folders, in walk order.
  ASSERT_EQ(rec.rows.size(), 2u);
  std::map<std::string, Row> byPath;
  for (const auto& r : rec.rows) byPath[r.path] = r;
  EXPECT_EQ(byPath[tree / "data/FOO"].kind, "除外");
  EXPECT_EQ(byPath[tree / "data/FOO"].message, "フォルダ除外設定により検索処理をスキップしました。");
  EXPECT_EQ(byPath[tree / "data/kroot"].kind, "除外");

  const RunTotals& tot = w.Totals();
  // Files: a, empty, setup.ex_, b.bak, home-link-target, link.txt, dirlink, pipe,
  // homelink, h2 in data; c.txt in sub.
  EXPECT_EQ(tot.files, 11u);
  EXPECT_EQ(tot.searchedFiles, 5u);  // a, empty, setup.ex_, home-link-target, c
  EXPECT_EQ(tot.excludedFiles, 6u);
  EXPECT_EQ(tot.folders, 2u);        // data, sub
  EXPECT_EQ(tot.errorEvents, 2u);
  EXPECT_EQ(tot.bytes, 5u + 6u + 1u + 70000u);
  EXPECT_EQ(t.filesSearched, 5u);
  EXPECT_EQ(t.bytesSearched, tot.bytes);
  // Each opened file is logged once; the empty file is not opened for reading.
  EXPECT_EQ(std::count(rec.logged.begin(), rec.logged.end(), tree / "data/sub/c.txt"), 1);
  (void)root2;
}

TEST_F(Fixture, IgnoreExclusionsStillSkipsTheDataRoot) {
  tree.Write("d/FOO/a.txt", "x");
  tree.Write("d/root/b.txt", "y");
  rules::ParseListText(rules::ListKind::FolderExclude, "FOO\r\n", lists);
  settings.IgnoreExclusions = 1;
  PathTracker rec(controls);
  Walker w(settings, lists, tree / "d/ROOT/", controls, rec);
  rec.walker = &w;
  SearchTarget t = Target(tree / "d");
  w.WalkTarget(t);
  EXPECT_EQ(rec.blocks.count(tree / "d/FOO/a.txt"), 1u);
  EXPECT_EQ(rec.blocks.count(tree / "d/root/b.txt"), 0u);
  ASSERT_EQ(rec.rows.size(), 1u);
  EXPECT_EQ(rec.rows[0].path, tree / "d/root");
}

// Each file's description (name, folder, extension, type name) is its own, whichever
// longer or shorter file was described before it.
TEST_F(Fixture, EachFileIsDescribedByItsOwnNameFolderAndType) {
  struct Described : Recorder {
    using Recorder::Recorder;
    void FileDone(const CurrentFile& f, bool) override { seen[f.path] = f; }
    std::map<std::string, CurrentFile> seen;
  } rec(controls);
  settings.EXTEXCLEN = 0;  // the long extension is searched
  const std::string longName = std::string(60, 'n') + ".longextension";
  tree.Write("d/" + longName, "x");
  tree.Write("d/a.txt", "x");
  tree.Write("d/noext", "x");
  tree.Write("d/.profile", "x");
  tree.Write("d/x.old.Bak", "x");
  tree.Write("d/名前.テキスト", "x");
  tree.Write("d/sub/b.Csv", "x");
  Walker w(settings, lists, tree / "root/", controls, rec);
  SearchTarget t = Target(tree / "d");
  w.WalkTarget(t);
  struct {
    std::string rel, name, folder, extension, typeName;
  } cases[] = {
      {longName, longName, "d", ".LONGEXTENSION", "LONGEXTENSION ファイル"},
      {"a.txt", "a.txt", "d", ".TXT", "TXT ファイル"},
      {"noext", "noext", "d", "", "ファイル"},
      {".profile", ".profile", "d", "", "ファイル"},
      {"x.old.Bak", "x.old.Bak", "d", ".BAK", "BAK ファイル"},
      {"名前.テキスト", "名前.テキスト", "d", ".テキスト", "テキスト ファイル"},
      {"sub/b.Csv", "b.Csv", "d/sub", ".CSV", "CSV ファイル"},
  };
  ASSERT_EQ(rec.seen.size(), std::size(cases));
  for (const auto& c : cases) {
    const std::string path = tree / ("d/" + c.rel);
    ASSERT_EQ(rec.seen.count(path), 1u) << path;
    const CurrentFile& f = rec.seen[path];
    EXPECT_EQ(f.name, c.name) << path;
    EXPECT_EQ(f.folder, tree / c.folder) << path;
    EXPECT_EQ(f.extension, c.extension) << path;
    EXPECT_EQ(f.typeName, c.typeName) << path;
  }
}

TEST_F(Fixture, TargetsThatAreFilesMissingOrSpecial) {
  settings.FINDMODE = 2;
  rules::ParseListText(rules::ListKind::ExtExclude, "txt\r\n", lists);
  const std::string file = tree.Write("one.txt", "abc");
  ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
  PathTracker rec(controls);
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;

  SearchTarget direct = Target(file);  // searched despite the exclusion list
  w.WalkTarget(direct);
  EXPECT_EQ(rec.blocks[file].size(), 1u);

  SearchTarget fifo = Target(tree / "fifo");  // never opened: would block the run
  w.WalkTarget(fifo);
  EXPECT_EQ(w.Totals().excludedFiles, 1u);

  SearchTarget missing = Target(tree / "gone");
  missing.kindText = "フォルダ";
  w.WalkTarget(missing);
  ASSERT_EQ(rec.rows.size(), 1u);
  EXPECT_EQ(rec.rows[0].path, tree / "gone");
  EXPECT_EQ(rec.rows[0].kind, "エラー");
  EXPECT_EQ(rec.rows[0].message, "指定されたファイルフォルダにアクセスできません。");
  EXPECT_EQ(w.Current().typeName, "フォルダ");
}

TEST_F(Fixture, FileVanishingBeforeReadGivesItsOwnRowAndTheWalkGoesOn) {
  const std::string a = tree.Write("v/a.txt", "a");
  const std::string b = tree.Write("v/b.txt", "b");
  tree.Write("v/sub/c.txt", "c");
  PathTracker rec(controls);
  rec.deleteOnFirstDone = {a, b};
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;
  SearchTarget t = Target(tree / "v");
  w.WalkTarget(t);
  // The deleted file is reported as a path that does not exist, and not as searched.
  ASSERT_EQ(rec.rows.size(), 1u);
  EXPECT_TRUE(rec.rows[0].path == a || rec.rows[0].path == b);
  EXPECT_EQ(rec.rows[0].kind, "エラー");
  EXPECT_EQ(rec.rows[0].message, "指定されたファイルフォルダにアクセスできません。");
  EXPECT_EQ(rec.blocks.count(rec.rows[0].path), 0u);
  EXPECT_EQ(rec.blocks.count(tree / "v/sub/c.txt"), 1u);
  EXPECT_EQ(w.Totals().searchedFiles, 2u);
  EXPECT_EQ(w.Totals().files, 2u);
  EXPECT_EQ(w.Totals().errorEvents, 1u);
}

// Makes `levels` nested folders of 200-character names below `top` through descriptors
// (their paths are longer than any path call takes) and writes `content` into a file at
// the bottom and into "side/s.txt" at every `sideEvery`-th level. Returns the full paths
// of the written files.
std::vector<std::string> MakeDeepTree(const std::string& top, int levels, int sideEvery,
                                      const std::string& content) {
  std::vector<std::string> written;
  const std::string name(200, 'd');
  std::string path = top;
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  auto write = [&](int dir, const char* file, const std::string& full) {
    const int f = ::openat(dir, file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::write(f, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(f);
    written.push_back(full);
  };
  for (int i = 1; i <= levels; ++i) {
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    if (sideEvery > 0 && i % sideEvery == 0) {
      // A sibling walked after the deep branch below it has been walked.
      ::mkdirat(fd, "side", 0755);
      const int side = ::openat(fd, "side", O_RDONLY | O_DIRECTORY);
      write(side, "s.txt", path + "/side/s.txt");
      ::close(side);
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "/" + name;
  }
  write(fd, "deep.txt", path + "/deep.txt");
  ::close(fd);
  return written;
}

int OpenDescriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.path().empty() ? 0 : 1;
  return n;
}

// Counts the open descriptors while the deepest file is read.
class DescriptorWatch : public PathTracker {
 public:
  using PathTracker::PathTracker;
  bool SearchBlock(const char* data, std::size_t size) override {
    most = std::max(most, OpenDescriptors());
    return PathTracker::SearchBlock(data, size);
  }
  int most = 0;
};

TEST_F(Fixture, TreesDeeperThanThePathLimitAreWalkedWithFewDescriptors) {
  const std::string top = tree.Folder("deep");
  // 50 levels of 200 characters: the bottom file lies about 10 KB deep.
  const std::vector<std::string> files = MakeDeepTree(top, 50, 7, "data");
  ASSERT_GT(files.back().size(), 8192u);
  for (const std::size_t held : {std::size_t{0}, std::size_t{4}}) {  // the limit's budget, a tight one
    SCOPED_TRACE(held);
    controls.stop = false;
    DescriptorWatch rec(controls);
    WalkOptions options;
    options.maxHeldFolders = held;
    Walker w(settings, lists, tree / "root/", controls, rec, options);
    rec.walker = &w;
    const int before = OpenDescriptors();
    SearchTarget t = Target(top);
    w.WalkTarget(t);
    for (const auto& f : files) EXPECT_EQ(rec.blocks[f], (std::vector<std::size_t>{4})) << f.size();
    EXPECT_TRUE(rec.rows.empty()) << rec.rows.front().path.size();
    EXPECT_EQ(w.Totals().searchedFiles, files.size());
    EXPECT_EQ(w.Totals().folders, 1u + 50u + 7u);
    if (held > 0) {
      EXPECT_LE(rec.most, before + static_cast<int>(held) + 4);
    }
    EXPECT_EQ(OpenDescriptors(), before);  // every folder closed again
  }
  // The deep part is removed here: the tree's own clean-up goes by path.
  EXPECT_EQ(std::system(("rm -rf " + top).c_str()), 0);
}

TEST_F(Fixture, TheDescriptorLimitBoundsTheWalkAndAFolderItRefusesIsAnErrorRow) {
  const std::string top = tree.Folder("lim");
  const std::vector<std::string> files = MakeDeepTree(top, 30, 0, "x");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const auto walk = [&](int spare) {
    PathTracker rec(controls);
    // Every free descriptor number below the highest open one is taken, so that the
    // lowered limit leaves exactly `spare` of them.
    int highest = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::atoi(e.path().filename().c_str()));
    }
    std::vector<int> fillers;
    while (true) {
      const int f = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (f < 0) break;
      if (f > highest) {
        ::close(f);
        break;
      }
      fillers.push_back(f);
    }
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Walker w(settings, lists, tree / "root/", controls, rec);  // budget from the lowered limit
    rec.walker = &w;
    SearchTarget t = Target(top);
    w.WalkTarget(t);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int f : fillers) ::close(f);
    return std::make_pair(rec.rows, rec.blocks.count(files.back()));
  };
  // A low limit still walks the whole tree.
  const auto [rows, read] = walk(24);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(read, 1u);
  // With room for only the top folder and its listing, its sub-folder is opened but cannot
  // be listed: one row for it (empty kind: the results table's own message), and the walk
  // ends normally.
  const auto [refused, none] = walk(2);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].path, top + "/" + std::string(200, 'd'));
  EXPECT_EQ(refused[0].kind, "");
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(std::system(("rm -rf " + top).c_str()), 0);
}

TEST_F(Fixture, AFolderWalkStaysOnItsFileSystem) {
  tree.Write("m/top.txt", "top");
  const std::string mnt = tree.Folder("m/mounted");
  if (::mount("none", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "no mount here";
  }
  struct Unmount {
    std::string p;
    ~Unmount() { ::umount(p.c_str()); }
  } unmount{mnt};
  tree.Write("m/mounted/inner.txt", "inner");
  PathTracker rec(controls);
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;
  SearchTarget t = Target(tree / "m");
  w.WalkTarget(t);
  EXPECT_EQ(rec.blocks.count(tree / "m/top.txt"), 1u);
  EXPECT_EQ(rec.blocks.count(mnt + "/inner.txt"), 0u);
  SearchTarget own = Target(mnt);  // another mount is searched as a target of its own
  w.WalkTarget(own);
  EXPECT_EQ(rec.blocks.count(mnt + "/inner.txt"), 1u);
}

TEST_F(Fixture, UnreadableFolderGivesOneRowAndSiblingsAreWalked) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  tree.Write("u/locked/a.txt", "a");
  tree.Write("u/open/b.txt", "b");
  ::chmod((tree / "u/locked").c_str(), 0);
  PathTracker rec(controls);
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;
  SearchTarget t = Target(tree / "u");
  w.WalkTarget(t);
  ASSERT_EQ(rec.rows.size(), 1u);
  EXPECT_EQ(rec.rows[0].path, tree / "u/locked");
  EXPECT_EQ(rec.rows[0].kind, "");
  EXPECT_EQ(rec.blocks.count(tree / "u/open/b.txt"), 1u);
}

TEST_F(Fixture, StopEndsTheFileAndTheRemainingTargetsReadNothing) {
  tree.Write("s1/a.txt", std::string(100000, 'a'));
  tree.Write("s1/b.txt", "b");
  tree.Write("s2/c.txt", "c");
  PathTracker rec(controls);
  rec.stopAfterBlocks = 1;
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;
  SearchTarget t1 = Target(tree / "s1"), t2 = Target(tree / "s2");
  w.WalkTarget(t1);
  w.WalkTarget(t2);
  std::size_t total = 0;
  for (const auto& [p, b] : rec.blocks) total += b.size();
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(rec.blocks.count(tree / "s2/c.txt"), 0u);
}

TEST_F(Fixture, SkipLeavesTheFileListedAndTheNextFileIsRead) {
  const std::string big = tree.Write("k/big.txt", std::string(100000, 'a'));
  PathTracker rec(controls);
  rec.skipOn = big;
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;
  SearchTarget t = Target(big);
  w.WalkTarget(t);
  EXPECT_EQ(rec.blocks[big].size(), 1u);
  EXPECT_TRUE(w.Current().listed);
  EXPECT_FALSE(controls.skip);
}

TEST_F(Fixture, LastAccessTimesAreRestored) {
  const std::string f = tree.Write("t/a.txt", "some text to read");
  struct timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  struct stat before {};
  ::stat(f.c_str(), &before);
  PathTracker rec(controls);
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;
  SearchTarget t = Target(tree / "t");
  w.WalkTarget(t);
  ASSERT_EQ(rec.blocks[f].size(), 1u);
  struct stat after {};
  ::stat(f.c_str(), &after);
  EXPECT_EQ(after.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(Fixture, PauseWaitsBeforeTheNextFile) {
  tree.Write("p/a.txt", "a");
  controls.pause = true;
  PathTracker rec(controls);
  Walker w(settings, lists, tree / "root/", controls, rec);
  rec.walker = &w;
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    controls.pause = false;
  });
  const auto start = std::chrono::steady_clock::now();
  SearchTarget t = Target(tree / "p");
  w.WalkTarget(t);
  resume.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(rec.blocks.size(), 1u);
}

// What a quick search's walk decides each file on: every file as it was described and
// whether it was searched, in walk order.
class Described : public PathTracker {
 public:
  using PathTracker::PathTracker;
  void FileDone(const CurrentFile& f, bool searched) override {
    seen.push_back(f.path + "|" + f.name + "|" + f.folder + "|" + f.extension + "|" + f.typeName + "|" +
                   std::to_string(f.size) + "|" + std::to_string(f.modified.sec) + "." +
                   std::to_string(f.modified.nsec) + "|" + std::to_string(f.created.nsec) + "|" +
                   std::to_string(f.attributes) + (searched ? "|searched" : "|excluded"));
  }
  std::vector<std::string> seen;
};

// The same quick walk of one folder twice: once taking what the lister listed and
// described, once doing everything itself. What each met is in its recorder, its
// counts in its walker.
struct QuickWalkTwice {
  QuickWalkTwice(const SystemSettings& settings, const rules::ListSets& lists, const std::string& appFolder,
                 RunControls& controls, QuickAhead& ahead, const std::string& folder)
      : withAhead(controls),
        alone(controls),
        taking(settings, lists, appFolder, controls, withAhead, Quick()),
        walking(settings, lists, appFolder, controls, alone, Quick()) {
    withAhead.walker = &taking;
    alone.walker = &walking;
    taking.SetQuickAhead(&ahead);
    for (Walker* w : {&taking, &walking}) {
      SearchTarget t;
      t.path = folder;
      t.selected = 1;
      w->WalkTarget(t);
    }
  }
  // Both walks met the same files, described and decided them alike, and counted alike.
  void ExpectTheSame() {
    EXPECT_EQ(withAhead.seen, alone.seen);
    EXPECT_EQ(withAhead.rows.size(), alone.rows.size());
    EXPECT_EQ(withAhead.blocks, alone.blocks);
    EXPECT_EQ(withAhead.logged, alone.logged);
    const RunTotals &a = taking.Totals(), &b = walking.Totals();
    EXPECT_EQ(a.files, b.files);
    EXPECT_EQ(a.folders, b.folders);
    EXPECT_EQ(a.searchedFiles, b.searchedFiles);
    EXPECT_EQ(a.excludedFiles, b.excludedFiles);
    EXPECT_EQ(a.errorEvents, b.errorEvents);
    EXPECT_EQ(a.bytes, b.bytes);
  }
  static WalkOptions Quick() {
    WalkOptions quick;
    quick.mode = SearchMode::Quick;
    return quick;
  }
  Described withAhead, alone;
  Walker taking, walking;
};

TEST_F(Fixture, QuickWalkTakesWhatTheListerDescribedAndDecidesTheRestItself) {
  tree.Write("q/a.txt", "alpha");
  tree.Write("q/b.bak", "old");
  tree.Write("q/gone.txt", "removed after the listing");
  tree.Write("q/sub/c.txt", std::string(5000, 'c'));
  tree.Write("q/sub/deeper/d.csv", "d");
  tree.Write("q/skip/e.txt", "excluded folder");
  ASSERT_EQ(::mkfifo((tree / "q/pipe").c_str(), 0600), 0);
  rules::ParseListText(rules::ListKind::FolderExclude, "skip\r\n", lists);
  rules::ParseListText(rules::ListKind::FileExclude, "*.BAK\r\n", lists);
  QuickAhead ahead(settings, lists, tree / "root/", controls, {Target(tree / "q")});
  // A path never listed: answered (null) once the lister has listed everything.
  EXPECT_EQ(ahead.Take(tree / "q/none.txt"), nullptr);
  // The tree changes after the listing: one file more, one less.
  ASSERT_EQ(::unlink((tree / "q/gone.txt").c_str()), 0);
  tree.Write("q/sub/new.txt", "written after the listing");

  // The same files, descriptions, decisions, rows and counts as a walk that describes
  // every file itself.
  QuickWalkTwice walks(settings, lists, tree / "root/", controls, ahead, tree / "q");
  walks.ExpectTheSame();
  EXPECT_EQ(walks.withAhead.rows.size(), 1u);  // the excluded folder
  EXPECT_EQ(walks.taking.Totals().searchedFiles, 4u);  // a, c, d, new
  EXPECT_EQ(walks.taking.Totals().excludedFiles, 2u);  // b.bak, pipe
  // a.txt, b.bak, c.txt and d.csv came from the lister; new.txt was described by the
  // walk, and the removed file was passed over.
  EXPECT_EQ(ahead.Taken(), 4u);
}

// The walk takes the lister's listing of each folder it enters while the folder is
// unchanged since the lister looked at it, and lists a changed one itself: in both cases
// it meets the same entries, in the same order, as a walk that lists every folder.
TEST_F(Fixture, QuickWalkTakesTheListersListingOfEveryUnchangedFolder) {
  struct Case {
    const char* name;
    std::function<void()> change;  // made after the listing, before the walk
    std::size_t listingsTaken;     // of the six folders the walk enters
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, 6},
      {"file added", [&] { tree.Write("t/one/two/added.txt", "new"); }, 5},
      {"folder removed", [&] { std::filesystem::remove_all(tree / "t/one/gone"); }, 4},
      {"folder now a file",
       [&] {
         std::filesystem::remove_all(tree / "t/one/two/three");
         tree.Write("t/one/two/three", "a file in the folder's place");
       },
       4},
      {"file renamed",
       [&] { std::filesystem::rename(tree / "t/b.csv", tree / "t/b2.csv"); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tree / "t");
    tree.Write("t/a.txt", "alpha");
    tree.Write("t/b.csv", "beta");
    tree.Write("t/c.bak", "excluded");
    tree.Write("t/one/d.txt", "delta");
    tree.Write("t/one/gone/e.txt", "epsilon");
    tree.Write("t/one/two/f.txt", "phi");
    tree.Write("t/one/two/three/g.txt", "gamma");
    tree.Write("t/skip/h.txt", "in an excluded folder");
    tree.Folder("t/empty");
    ASSERT_EQ(::mkfifo((tree / "t/one/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((tree / "t/one").c_str(), (tree / "t/link").c_str()), 0);
    rules::ListSets lists;
    rules::ParseListText(rules::ListKind::FolderExclude, "skip\r\n", lists);
    rules::ParseListText(rules::ListKind::FileExclude, "*.BAK\r\n", lists);
    QuickAhead ahead(settings, lists, tree / "root/", controls, {Target(tree / "t")});
    EXPECT_EQ(ahead.Take(tree / "t/none.txt"), nullptr);  // waits until all is listed
    c.change();

    QuickWalkTwice walks(settings, lists, tree / "root/", controls, ahead, tree / "t");
    walks.ExpectTheSame();
    EXPECT_EQ(ahead.ListingsTaken(), c.listingsTaken);
  }
}

// A quick search over a real quick-search database: files recorded as searched, and
// later looked up, skipped or recorded again. `fast` lets unchanged files be skipped
// undescribed; every error row shows the current file as the walk describes it then.
class QuickHooks : public Recorder {
 public:
  QuickHooks(RunControls& c, QuickLog& l, const SystemSettings& s, bool fastSkips)
      : Recorder(c), log(l), settings(s), fast(fastSkips) {}
  bool QuickSkipUnchanged(const QuickLog::AheadRecord& record) override {
    if (!fast || !log.SkipUnchangedAhead(record)) return false;
    ++skippedAhead;
    return true;
  }
  int QuickLogCheck(const CurrentFile& f) override {
    return log.GetQuickLogCheck(ToQuickFile(f), QuickSelection{}, settings, {}, walker->AheadRecord()).skip;
  }
  void QuickLogAdd(const CurrentFile& f, int) override {
    log.SetQuickLogAdd(kQuickStatusNoProblem, ToQuickFile(f));
  }
  void AddErrorRow(const std::string& path, const std::string& kind, const std::string& message) override {
    const CurrentFile& f = walker->Current();
    described.push_back(path + "|" + f.path + "|" + f.name + "|" + f.folder + "|" + f.typeName + "|" +
                        std::to_string(f.size) + "|" + std::to_string(f.modified.sec) + "." +
                        std::to_string(f.modified.nsec) + "|" + std::to_string(f.created.nsec) + "|" +
                        kind);
    Recorder::AddErrorRow(path, kind, message);
  }
  // An error row asked for between files (as a skip request's row is), once.
  void Yield() override {
    if (!rowOn.empty() && walker->CurrentPath() == rowOn) {
      rowOn.clear();
      walker->AddError("除外", "skipped by request");
    }
  }
  QuickLog& log;
  const SystemSettings& settings;
  bool fast;
  Walker* walker = nullptr;
  std::string rowOn;
  int skippedAhead = 0;
  std::vector<std::string> described;
};

TEST_F(Fixture, UnchangedFilesSkippedUndescribedGiveTheSameRowsCountsAndLookups) {
  tree.Write("q/a.txt", "alpha");
  tree.Write("q/b.txt", "beta");
  tree.Write("q/sub/c.txt", std::string(3000, 'c'));
  tree.Write("q/sub/last/d.txt", "delta");
  const std::string db = tree / "one.pql", db2 = tree / "two.pql";
  WalkOptions quick;
  quick.mode = SearchMode::Quick;
  quick.keepQuickRecords = true;
  {
    // The first search records every file.
    QuickLog log(db);
    ASSERT_TRUE(log.SetQuickLogOpen());
    ASSERT_TRUE(log.SetDbOpen());
    QuickHooks first(controls, log, settings, true);
    Walker w(settings, lists, tree / "root/", controls, first, quick);
    first.walker = &w;
    SearchTarget t = Target(tree / "q");
    w.WalkTarget(t);
    ASSERT_TRUE(log.SetDbClose());
    ASSERT_EQ(log.stats().recorded, 4);
  }
  std::filesystem::copy_file(db, db2);
  // d.txt, the last file walked, changes: read and recorded anew by both second searches
  // (a change of the index makes every record looked up ahead before it stand no more).
  tree.Write("q/sub/last/d.txt", "delta, longer now");

  struct Second {
    std::vector<Row> rows;
    std::vector<std::string> described, logged;
    RunTotals totals;
    QuickRunStats stats;
    int skippedAhead = 0;
  };
  auto second = [&](const std::string& path, bool fast, const std::string& rowOn) {
    QuickLog log(path);
    EXPECT_TRUE(log.SetQuickLogOpen());
    EXPECT_TRUE(log.SetDbOpen());
    log.setRunIndex(true);
    QuickHooks hooks(controls, log, settings, fast);
    hooks.rowOn = rowOn;
    Walker w(settings, lists, tree / "root/", controls, hooks, quick);
    hooks.walker = &w;
    SearchTarget t = Target(tree / "q");
    {
      QuickAhead ahead(settings, lists, tree / "root/", controls, {t}, &log);
      w.SetQuickAhead(&ahead);
      w.WalkTarget(t);
      w.SetQuickAhead(nullptr);
    }
    EXPECT_TRUE(log.SetDbClose());
    return Second{hooks.rows, hooks.described, hooks.logged, w.Totals(), log.stats(), hooks.skippedAhead};
  };
  for (const std::string rowOn : {"q/sub/c.txt", "q/a.txt", "q/sub/last/d.txt"}) {
    SCOPED_TRACE(rowOn);
    std::filesystem::copy_file(db2, db, std::filesystem::copy_options::overwrite_existing);
    const Second fast = second(db, true, tree / rowOn);
    std::filesystem::copy_file(db2, db, std::filesystem::copy_options::overwrite_existing);
    const Second usual = second(db, false, tree / rowOn);
    EXPECT_EQ(fast.skippedAhead, 3);  // a, b and c
    EXPECT_EQ(usual.skippedAhead, 0);
    ASSERT_EQ(fast.described.size(), 1u);
    EXPECT_EQ(fast.described, usual.described);
    EXPECT_NE(fast.described[0].find(rowOn.substr(rowOn.rfind('/') + 1) + "|"), std::string::npos);
    EXPECT_EQ(fast.logged, usual.logged);
    EXPECT_EQ(fast.logged.size(), 4u);
    EXPECT_EQ(fast.totals.files, usual.totals.files);
    EXPECT_EQ(fast.totals.searchedFiles, usual.totals.searchedFiles);
    EXPECT_EQ(fast.totals.bytes, usual.totals.bytes);
    EXPECT_EQ(fast.totals.errorEvents, usual.totals.errorEvents);
    EXPECT_EQ(fast.stats.lookups, usual.stats.lookups);
    EXPECT_EQ(fast.stats.skippedUnchanged, 3);
    EXPECT_EQ(fast.stats.skippedUnchanged, usual.stats.skippedUnchanged);
    EXPECT_EQ(fast.stats.outdated, 1);
    EXPECT_EQ(fast.stats.recorded, usual.stats.recorded);
  }
}

}  // namespace
}  // namespace kensora::scan
