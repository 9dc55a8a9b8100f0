// Compiled literal sets kept on disk: a set read back from the cache finds exactly
// what a freshly compiled one finds, and a cache file that is damaged, truncated,
// foreign or another set's is never used but replaced; a cache that cannot be
// written only means compiling.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "detect/fast_literals.h"

namespace kensora::detect {
namespace {

namespace fs = std::filesystem;
using Hits = std::set<std::pair<uint32_t, std::size_t>>;

void Collect(void* ctx, uint32_t id, std::size_t end) {
  static_cast<Hits*>(ctx)->insert({id, end});
}

struct Words {
  std::vector<std::string> patterns;
  std::vector<uint32_t> ids;
};

// `count` distinct two- to six-byte words in the shapes the engine compiles
// (CP932 and UTF-16LE forms: high bytes, zero bytes), ids spread out.
Words MakeWords(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  Words w;
  while (w.patterns.size() < count) {
    std::string p(2 + rng() % 5, '\0');
    for (char& c : p) c = "\x82\x83\x88\x90\x00\x30\x4e\x5c"[rng() % 8];
    if (!seen.insert(p).second) continue;
    w.patterns.push_back(p);
    w.ids.push_back(static_cast<uint32_t>(w.patterns.size() * 7 + seed));
  }
  return w;
}

std::string MakeHay(const Words& w, unsigned seed) {
  std::mt19937 rng(seed);
  std::string hay;
  while (hay.size() < 200000) {
    if (rng() % 4 == 0) {
      hay += w.patterns[rng() % w.patterns.size()];
    } else {
      hay.push_back("\x82\x83\x88\x90\x00\x30\x4e\x5cqa"[rng() % 10]);
    }
  }
  return hay;
}

Hits ScanAll(const LiteralSet& set, const std::string& hay) {
  LiteralScanner scanner;
  scanner.Prepare(set);
  Hits h;
  EXPECT_TRUE(scanner.Scan(set, hay, Collect, &h));
  return h;
}

Hits ScanPlain(const LiteralSet& set, const std::string& hay) {
  Hits h;
  LiteralScanner::ScanPlain(set, hay, Collect, &h);
  return h;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<fs::path> CacheFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  return out;
}

class LiteralCache : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kensora-litcache-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    folder_ = root_ / "CACHE";
    cache_ = folder_.string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_, folder_;
  std::string cache_;  // the cache folder the sets are given
};

TEST_F(LiteralCache, SecondSetIsReadFromTheCacheAndFindsTheSameOccurrences) {
  const Words w = MakeWords(3000, 1);
  const std::string hay = MakeHay(w, 2);
  LiteralSet first(w.patterns, w.ids, cache_);
  EXPECT_FALSE(first.LoadedFromCache());
  ASSERT_NE(first.Database(), nullptr);

  // The folder is made on first write, private to the user; one whole file in it.
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::vector<fs::path> files = CacheFiles(folder_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".hsdb");
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  LiteralSet second(w.patterns, w.ids, cache_);
  EXPECT_TRUE(second.LoadedFromCache());
  const Hits fromCache = ScanAll(second, hay);
  EXPECT_EQ(fromCache, ScanAll(first, hay));
  EXPECT_EQ(fromCache, ScanPlain(second, hay));
  EXPECT_GT(fromCache.size(), 10000u);

  // The database holds the words, not their ids: other ids read the same file
  // and are reported as given; one word more is another database.
  std::vector<uint32_t> ids = w.ids;
  std::swap(ids[0], ids[1]);
  LiteralSet swapped(w.patterns, ids, cache_);
  EXPECT_TRUE(swapped.LoadedFromCache());
  EXPECT_EQ(ScanAll(swapped, hay), ScanPlain(swapped, hay));
  Words more = w;
  more.patterns.push_back(std::string("\0\x82\xa0", 3));  // a word the matcher takes
  more.ids.push_back(1);
  LiteralSet bigger(more.patterns, more.ids, cache_);
  EXPECT_FALSE(bigger.LoadedFromCache());
  EXPECT_EQ(ScanAll(bigger, hay), ScanPlain(bigger, hay));
  EXPECT_EQ(CacheFiles(folder_).size(), 2u);
}

// Each spoiled file is ignored (the set is compiled and finds the right
// occurrences) and replaced by a good one that the next set reads.
TEST_F(LiteralCache, SpoiledFilesAreIgnoredAndRewritten) {
  const Words w = MakeWords(400, 3);
  const Words other = MakeWords(400, 4);
  const std::string hay = MakeHay(w, 5);
  { LiteralSet s(other.patterns, other.ids, cache_); }
  const std::vector<fs::path> before = CacheFiles(folder_);
  ASSERT_EQ(before.size(), 1u);
  const fs::path theirs = before[0];
  { LiteralSet s(w.patterns, w.ids, cache_); }
  fs::path mine;
  for (const fs::path& f : CacheFiles(folder_)) {
    if (f != theirs) mine = f;
  }
  ASSERT_FALSE(mine.empty());
  const std::string good = ReadFile(mine);
  const std::string foreign = ReadFile(theirs);
  ASSERT_GT(good.size(), 200u);

  const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
      {"empty", [] { return std::string(); }},
      {"header only", [&] { return good.substr(0, 88); }},
      {"truncated", [&] { return good.substr(0, good.size() / 2); }},
      {"one byte more", [&] { return good + "x"; }},
      {"payload byte flipped", [&] { std::string s = good; s[s.size() - 7] ^= 0x20; return s; }},
      {"payload checksum flipped", [&] { std::string s = good; s[60] ^= 1; return s; }},
      {"reserved byte set", [&] { std::string s = good; s[80] = 1; return s; }},
      {"key flipped", [&] { std::string s = good; s[20] ^= 1; return s; }},
      {"length field wrong", [&] { std::string s = good; s[48] ^= 4; return s; }},
      {"format version", [&] { std::string s = good; s[8] = 9; return s; }},
      {"magic", [&] { std::string s = good; s[0] = 'X'; return s; }},
      {"another set's file", [&] { return foreign; }},
      // Another list's file that carries this list's key (as a key that is the
      // same by chance would): its input differs, so it is not used.
      {"another set's file under this key",
       [&] { std::string s = foreign; s.replace(16, 16, good, 16, 16); return s; }},
      {"input byte flipped", [&] { std::string s = good; s[200] ^= 1; return s; }},
      {"not a cache file", [] { return std::string(5000, '\x5a'); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    WriteFile(mine, make());
    LiteralSet s(w.patterns, w.ids, cache_);
    EXPECT_FALSE(s.LoadedFromCache());
    EXPECT_EQ(ScanAll(s, hay), ScanPlain(s, hay));
    EXPECT_EQ(ReadFile(mine), good);
    LiteralSet again(w.patterns, w.ids, cache_);
    EXPECT_TRUE(again.LoadedFromCache());
  }

  // A folder in the cache file's place cannot be replaced: still compiled.
  fs::remove(mine);
  fs::create_directory(mine);
  LiteralSet s(w.patterns, w.ids, cache_);
  EXPECT_FALSE(s.LoadedFromCache());
  EXPECT_EQ(ScanAll(s, hay), ScanPlain(s, hay));
}

// A large set reads its file with the payload checked beside its deserialisation
// and its index built beside the read: a damaged payload or checksum is still
// refused and the file rewritten, and what is read back finds the same occurrences.
// Words of three bytes with many different beginnings: the set the matcher itself
// takes (longer words and a few beginnings go to the set's own scans).
Words MakeShortWords(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  Words w;
  while (w.patterns.size() < count) {
    std::string p(3, '\0');
    for (char& c : p) c = static_cast<char>(rng() % 256);
    if (!seen.insert(p).second) continue;
    w.patterns.push_back(p);
    w.ids.push_back(static_cast<uint32_t>(w.patterns.size() * 7 + seed));
  }
  return w;
}

TEST_F(LiteralCache, LargeSetsCheckedOnAHelperThreadStillRefuseDamage) {
  const Words w = MakeShortWords(20000, 6);
  const std::string hay = MakeHay(w, 7);
  { LiteralSet s(w.patterns, w.ids, cache_); }
  const std::vector<fs::path> files = CacheFiles(folder_);
  ASSERT_EQ(files.size(), 1u);
  const std::string good = ReadFile(files[0]);
  ASSERT_GT(good.size(), std::size_t{1} << 20);  // large enough to be checked aside
  const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
      {"payload byte flipped at the end", [&] { std::string s = good; s[s.size() - 7] ^= 0x20; return s; }},
      {"payload byte flipped in the middle", [&] { std::string s = good; s[s.size() / 2 + 100] ^= 1; return s; }},
      {"payload checksum flipped", [&] { std::string s = good; s[60] ^= 1; return s; }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    WriteFile(files[0], make());
    LiteralSet s(w.patterns, w.ids, cache_);
    EXPECT_FALSE(s.LoadedFromCache());
    EXPECT_EQ(ReadFile(files[0]), good);
    LiteralSet again(w.patterns, w.ids, cache_);
    EXPECT_TRUE(again.LoadedFromCache());
    EXPECT_EQ(ScanAll(again, hay), ScanPlain(again, hay));
  }
}

TEST_F(LiteralCache, NoFolderSmallSetsAndUnwritableFoldersOnlyCompile) {
  const Words w = MakeWords(600, 6);
  const std::string hay = MakeHay(w, 7);

  { LiteralSet s(w.patterns, w.ids); }
  EXPECT_FALSE(fs::exists(folder_));

  // Below the cached size (a set with nothing to compile): no file either.
  const Words few = MakeWords(kMinCachedPatterns - 1, 8);
  { LiteralSet s(few.patterns, few.ids, cache_); }
  EXPECT_FALSE(fs::exists(folder_));

  // The folder's place is taken by a file, or its parent is missing.
  WriteFile(folder_, "not a folder");
  for (const fs::path& f : {folder_, root_ / "missing" / "CACHE"}) {
    for (int round = 0; round < 2; ++round) {
      LiteralSet s(w.patterns, w.ids, f.string());
      EXPECT_FALSE(s.LoadedFromCache());
      EXPECT_EQ(ScanAll(s, hay), ScanPlain(s, hay));
    }
  }
  EXPECT_EQ(ReadFile(folder_), "not a folder");
}

TEST_F(LiteralCache, OnlyTheMostRecentlyUsedFilesAreKept) {
  const Words kept = MakeWords(300, 100);
  { LiteralSet s(kept.patterns, kept.ids, cache_); }
  const fs::path keptFile = CacheFiles(folder_).at(0);
  for (unsigned k = 1; k <= kMaxLiteralCacheFiles + 3; ++k) {
    // Every other file is dated in the past, oldest first.
    for (const fs::path& f : CacheFiles(folder_)) {
      if (f == keptFile) continue;
      const auto age = fs::last_write_time(f);
      if (age > fs::file_time_type::clock::now() - std::chrono::hours(1)) {
        fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(100 - k));
      }
    }
    const Words w = MakeWords(300, 100 + k);
    LiteralSet s(w.patterns, w.ids, cache_);
    // Reading a file marks it as used.
    LiteralSet again(kept.patterns, kept.ids, cache_);
    EXPECT_TRUE(again.LoadedFromCache()) << k;
  }
  const std::vector<fs::path> files = CacheFiles(folder_);
  EXPECT_EQ(files.size(), kMaxLiteralCacheFiles);
  // The newest one written is among them.
  const Words last = MakeWords(300, 100 + kMaxLiteralCacheFiles + 3);
  LiteralSet s(last.patterns, last.ids, cache_);
  EXPECT_TRUE(s.LoadedFromCache());
}

}  // namespace
}  // namespace kensora::detect
