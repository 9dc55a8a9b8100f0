// kensora-scan keeps its compiled word lists in the data root's CACHE folder: later
// runs read them back and list exactly what the first run listed, and a spoiled or
// unusable cache changes nothing but the time taken.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"
#include "rules/system_dictionary.h"
#include "text/encoding.h"

namespace kensora {
namespace {

namespace fs = std::filesystem;

// Finding rows and the summary's counts (everything but the search ID and log name).
std::string Findings(const std::string& out) {
  std::string kept;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t nl = out.find('\n', start);
    if (nl == std::string::npos) nl = out.size();
    std::string line = out.substr(start, nl - start);
    start = nl + 1;
    if (line.find("\"type\":\"summary\"") != std::string::npos) {
      line = line.substr(line.find("\"files\""));
    }
    kept += line + "\n";
  }
  return kept;
}

std::vector<fs::path> CacheFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  return out;
}

TEST(LiteralCacheCli, LaterRunsReadTheCacheAndListTheSameFindings) {
  testing::TempRoot home;
  // The searched files live outside the data root, which the walk never enters.
  std::string data = (fs::temp_directory_path() / "kensora-files-XXXXXX").string();
  ASSERT_NE(::mkdtemp(data.data()), nullptr);
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeData{data};
  // Surnames from all over the level-6 list and the free keywords, in Shift_JIS
  // and in UTF-16LE (a set of a few words is the one the matcher compiles).
  const rules::DictionaryTables* tables = rules::GetSystemDictionary();
  ASSERT_NE(tables, nullptr);
  std::string text;
  for (std::size_t i = 0; i < tables->surnames.size() && i < 10000; i += 97) {
    text += "記入者" + tables->surnames[i].text + (i % 3 ? "様、" : "様の見積書、");
  }
  testing::WriteAll(data + "/sjis.txt", text::ToCp932(text));
  testing::WriteAll(data + "/utf16.txt", "\xff\xfe" + text::ToUtf16leBytes(text));

  const std::vector<std::string> args = {"--home", home.path(), "--items", "myouji,free",
                                         "--free", "見積書,議事録", "--name-level", "6", "--set", "MAXCOUNT2=100000",
                                         "--set", "MAXFINDMODE=0", data};
  const testing::ScanResult first = testing::RunScanner(args);
  ASSERT_EQ(first.status, 1) << first.err;  // 1: files listed
  const std::string expected = Findings(first.out);
  EXPECT_NE(expected.find("\"MYOUJI\":"), std::string::npos);
  EXPECT_NE(expected.find("見積書"), std::string::npos);
  EXPECT_NE(first.out.find("\"events\":0"), std::string::npos);

  const fs::path cache = home / "CACHE";
  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::vector<fs::path> files = CacheFiles(cache);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  const ino_t written = st.st_ino;
  const std::string good = testing::ReadAll(files[0]);

  // Read back, not written again.
  const testing::ScanResult second = testing::RunScanner(args);
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_EQ(Findings(second.out), expected);
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, written);

  // A truncated file is compiled past and replaced.
  testing::WriteAll(files[0], good.substr(0, good.size() / 3));
  const testing::ScanResult third = testing::RunScanner(args);
  EXPECT_EQ(third.status, 1) << third.err;
  EXPECT_EQ(Findings(third.out), expected);
  EXPECT_EQ(testing::ReadAll(files[0]), good);

  // A file where the folder should be: no cache, same findings, no error.
  fs::remove_all(cache);
  testing::WriteAll(cache.string(), "x");
  const testing::ScanResult fourth = testing::RunScanner(args);
  EXPECT_EQ(fourth.status, 1) << fourth.err;
  EXPECT_EQ(Findings(fourth.out), expected);
  EXPECT_TRUE(fourth.err.empty()) << fourth.err;
  EXPECT_EQ(testing::ReadAll(cache.string()), "x");
}

}  // namespace
}  // namespace kensora
