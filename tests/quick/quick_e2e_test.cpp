// kensora-scan over real trees: a second quick search skips unchanged files and shows the
// recorded findings of detected files without reading or even opening them; names that are not UTF-8 keep
// their own rows and records; a tree deeper than the path limit is searched to its end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "text/encoding.h"

namespace {

namespace fs = std::filesystem;

std::string RunScan(const std::string& args) {
  const std::string command = std::string(KENSORA_BINARY_DIR) + "/src/cli/kensora-scan " + args + " 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Rewrites the file's bytes in place (same size) and puts its modified time back.
void RewriteKeepingTimes(const std::string& path, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

TEST(QuickSearchEndToEnd, SecondQuickRunShowsRecordedFindingsWithoutReading) {
  char tmpl[] = "/tmp/kensora-quicke2e-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string home = root + "/home", data = root + "/data";
  fs::create_directories(data + "/sub");
  const std::string detected = data + "/名簿.txt", clean = data + "/sub/memo.txt",
                    touched = data + "/touched.txt";
  WriteFile(detected, "TEL 03-1234-5678 / 090-1111-2222\r\n");
  WriteFile(clean, "nothing to report\r\n");
  WriteFile(touched, "no number yet......\r\n");
  // The reference detection engine keeps the expected rows independent of the fast one.
  const std::string scan = "--home " + home + " --items tel --engine reference --mode quick " + data;

  const std::string first = RunScan(scan);
  ASSERT_NE(first.find("\"strings\":{\"TEL\":\"03-1234-5678, 090-1111-2222\"}"), std::string::npos) << first;
  EXPECT_NE(first.find("\"totals\":{\"TEL\":2}"), std::string::npos) << first;

  // The detected file's numbers are overwritten in place, its size and times kept: only a
  // search that does not read it can still report them.
  RewriteKeepingTimes(detected, "TEL xx-xxxx-xxxx / xxx-xxxx-xxxx\r\n");
  // The clean file gains a number the same way: it is skipped, so the number stays unseen.
  RewriteKeepingTimes(clean, "03-9876-5432 here\r\n");
  // The touched file really changes (new modified time): it is read and recorded anew.
  WriteFile(touched, "call 06-1234-5678\r\n");
  struct timespec later[2] = {{0, UTIME_OMIT}, {1900000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), later, 0), 0);

  const std::string second = RunScan(scan);
  EXPECT_NE(second.find("\"path\":\"" + detected + "\""), std::string::npos) << second;
  EXPECT_NE(second.find("\"strings\":{\"TEL\":\"03-1234-5678, 090-1111-2222\"}"), std::string::npos) << second;
  EXPECT_EQ(second.find("03-9876-5432"), std::string::npos) << second;
  EXPECT_NE(second.find("\"strings\":{\"TEL\":\"06-1234-5678\"}"), std::string::npos) << second;
  EXPECT_NE(second.find("\"totals\":{\"TEL\":3}"), std::string::npos) << second;

  // A normal search reads everything again.
  const std::string normal = RunScan("--home " + home + " --items tel --engine reference --mode normal " + data);
  EXPECT_EQ(normal.find("03-1234-5678"), std::string::npos) << normal;
  EXPECT_NE(normal.find("03-9876-5432"), std::string::npos) << normal;

  const std::string records = RunScan("--home " + home + " --quick-records --items tel");
  EXPECT_NE(records.find("\"path\":\"" + touched + "\",\"status\":9"), std::string::npos) << records;
  EXPECT_NE(records.find("\"path\":\"" + clean + "\",\"status\":1"), std::string::npos) << records;
  fs::remove_all(root);
}

TEST(QuickSearchEndToEnd, DateSpecifiedSearchAndDamagedDatabase) {
  char tmpl[] = "/tmp/kensora-quickdate-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string home = root + "/home", data = root + "/data";
  fs::create_directories(data);
  const std::string oldFile = data + "/old.txt", newFile = data + "/new.txt";
  WriteFile(oldFile, "03-1111-2222\r\n");
  WriteFile(newFile, "03-3333-4444\r\n");
  // Modified long ago; its creation time is now, but both must lie on or after the day.
  struct timespec old[2] = {{0, UTIME_OMIT}, {1577836800, 0}};  // 2020-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, oldFile.c_str(), old, 0), 0);
  const std::string args = "--home " + home + " --items tel --engine reference ";

  EXPECT_NE(RunScan(args + "--mode date --day 2024/13/40 " + data).find("日付を指定して下さい。"),
            std::string::npos);
  const std::string dated = RunScan(args + "--mode date --day 2021/1/1 " + data);
  EXPECT_EQ(dated.find("03-1111-2222"), std::string::npos) << dated;
  EXPECT_NE(dated.find("03-3333-4444"), std::string::npos) << dated;
  std::string records = RunScan("--home " + home + " --quick-records --items tel");
  EXPECT_EQ(records.find(oldFile), std::string::npos) << records;
  EXPECT_NE(records.find("\"path\":\"" + newFile + "\",\"status\":9"), std::string::npos) << records;

  // A database damaged between searches is replaced; the search runs and records anew.
  for (const auto& e : fs::directory_iterator(home + "/QUICKLOG")) WriteFile(e.path().string(), std::string(3000, '\x5a'));
  const std::string quick = RunScan(args + "--mode quick " + data);
  EXPECT_NE(quick.find("03-1111-2222"), std::string::npos) << quick;
  EXPECT_NE(quick.find("03-3333-4444"), std::string::npos) << quick;
  records = RunScan("--home " + home + " --quick-records --items tel");
  EXPECT_NE(records.find("\"path\":\"" + oldFile + "\",\"status\":9"), std::string::npos) << records;
  fs::remove_all(root);
}

}  // namespace

// A Shift_JIS-named 名簿.txt beside a UTF-8-named one, and a name of no encoding: each is
// printed so that it can be found again, and each has its own quick-search record.
TEST(QuickSearchEndToEnd, NamesThatAreNotUtf8KeepTheirOwnRowsAndRecords) {
  char tmpl[] = "/tmp/kensora-quickraw-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string home = root + "/home", data = root + "/data";
  fs::create_directories(data);
  const std::string utf8 = data + "/名簿.txt";
  const std::string sjis = data + "/\x96\xbc\x95\xeb.txt";  // 名簿 in code page 932
  const std::string other = data + "/x\x81.txt";
  WriteFile(utf8, "03-1111-2222\r\n");
  WriteFile(sjis, "03-3333-4444\r\n");
  WriteFile(other, "03-5555-6666\r\n");
  const std::string args = "--home " + home + " --items tel --engine reference ";
  for (int run = 0; run < 2; ++run) {  // recorded by the first run, restored by the second
    SCOPED_TRACE(run);
    const std::string out = RunScan(args + "--mode quick " + data);
    EXPECT_NE(out.find("\"path\":\"" + utf8 + "\",\"size\""), std::string::npos) << out;
    // base64 of ".../名簿.txt" in code page 932 and of ".../x" 0x81 ".txt", after the folder.
    EXPECT_NE(out.find("\"path\":\"" + utf8 + "\",\"path_bytes\":\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"path\":\"" + data + "/x\uFFFD.txt\",\"path_bytes\":\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"totals\":{\"TEL\":3}"), std::string::npos) << out;
    for (const char* number : {"03-1111-2222", "03-3333-4444", "03-5555-6666"}) {
      EXPECT_NE(out.find(number), std::string::npos) << number << out;
    }
  }
  const std::string records = RunScan("--home " + home + " --quick-records --items tel");
  EXPECT_NE(records.find("\"path\":\"" + utf8 + "\",\"status\":9"), std::string::npos) << records;
  EXPECT_NE(records.find("\"path\":\"" + utf8 + "\",\"path_bytes\":"), std::string::npos) << records;
  std::size_t lines = 0;
  for (char c : records) lines += c == '\n';
  EXPECT_EQ(lines, 3u) << records;
  fs::remove_all(root);
}

// A file more than 8 KB of path below the target is searched and listed, in normal and
// quick mode.
TEST(ScanEndToEnd, FilesDeeperThanThePathLimitAreFoundAndListed) {
  char tmpl[] = "/tmp/kensora-deep-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string home = root + "/home", data = root + "/data";
  fs::create_directories(data);
  const std::string name(250, 'n');
  std::string deep = data;
  int fd = ::open(data.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    deep += "/" + name;
  }
  const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
  const std::string content = "TEL 03-1234-5678\r\n";
  ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(file);
  ::close(fd);
  deep += "/deep.txt";
  ASSERT_GT(deep.size(), 8192u);
  for (const char* mode : {"normal", "quick", "quick"}) {
    SCOPED_TRACE(mode);
    const std::string out = RunScan("--home " + home + " --items tel --engine reference --mode " +
                                    std::string(mode) + " " + data);
    EXPECT_NE(out.find("{\"type\":\"finding\",\"no\":1,\"path\":\"" + deep + "\",\"size\":" +
                       std::to_string(content.size())),
              std::string::npos)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_EQ(out.find("\"type\":\"event\""), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("\"totals\":{\"TEL\":1}"), std::string::npos);
    EXPECT_NE(out.find("\"folders\":41"), std::string::npos);
  }
  EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

namespace {

// The lines of an event log between "[検索処理ファイル]" and the end section, each without
// its time ("time : path" becomes "path").
std::vector<std::string> FileLinesOf(const std::string& home, const std::string& scanOutput) {
  const std::string idKey = "\"search_id\":\"";
  const std::size_t at = scanOutput.find(idKey);
  if (at == std::string::npos) return {"no summary"};
  const std::string id = scanOutput.substr(at + idKey.size(), 14);
  std::ifstream in(home + "/EVENTLOG/" + id + ".TXT", std::ios::binary);
  std::vector<std::string> lines;
  bool inFiles = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("[") == 0) {
      inFiles = line == kensora::text::ToCp932("[検索処理ファイル]");
      continue;
    }
    if (!inFiles || line.empty()) continue;
    const std::size_t colon = line.find(" : ");
    lines.push_back(colon == std::string::npos ? line : line.substr(colon + 3));
  }
  return lines;
}

}  // namespace

// A second quick search decides unchanged files from their directory entries alone: the
// kernel reports no open of any of them (inotify IN_OPEN on their folders), while a
// changed file is opened and read. Its event log names every file in the walk order of a
// normal search, unchanged files included.
TEST(QuickSearchEndToEnd, UnchangedFilesAreNeverOpenedAndTheEventLogIsUnchanged) {
  char tmpl[] = "/tmp/kensora-quickopen-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string home = root + "/home", data = root + "/data";
  fs::create_directories(data + "/sub");
  const std::string detected = data + "/names.txt", clean = data + "/sub/memo.txt",
                    changed = data + "/sub/changed.txt", empty = data + "/empty.txt";
  WriteFile(detected, "TEL 03-1234-5678\r\n");
  WriteFile(clean, "nothing to report\r\n");
  WriteFile(changed, "nothing yet\r\n");
  WriteFile(empty, "");
  const std::string args = "--home " + home + " --items tel --engine reference ";
  const std::string first = RunScan(args + "--mode quick " + data);
  ASSERT_NE(first.find("\"totals\":{\"TEL\":1}"), std::string::npos) << first;
  WriteFile(changed, "call 06-1234-5678\r\n");
  struct timespec later[2] = {{0, UTIME_OMIT}, {1900000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), later, 0), 0);

  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, data.c_str(), IN_OPEN | IN_ACCESS), 0);
  ASSERT_GE(::inotify_add_watch(in, (data + "/sub").c_str(), IN_OPEN | IN_ACCESS), 0);
  const std::string second = RunScan(args + "--mode quick " + data);
  std::set<std::string> opened;
  alignas(inotify_event) char buf[8192];
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len > 0 && (e->mask & IN_ISDIR) == 0) opened.insert(e->name);
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(in);
  EXPECT_EQ(opened, (std::set<std::string>{"changed.txt"}));
  EXPECT_NE(second.find("\"totals\":{\"TEL\":2}"), std::string::npos) << second;
  EXPECT_NE(second.find("\"skipped_unchanged\":2,\"restored\":1"), std::string::npos) << second;

  const std::string normal = RunScan(args + "--mode normal " + data);
  const std::vector<std::string> quickLines = FileLinesOf(home, second);
  EXPECT_EQ(quickLines.size(), 4u);
  EXPECT_EQ(quickLines, FileLinesOf(home, normal));
  fs::remove_all(root);
}
