// kensora-scan over a telephone number near the end of a full block: the same
// bytes give the same count under any name and folder and with either engine
// (the fast engine once counted it under one path and lost it under another).
#include <gtest/gtest.h>

#include <filesystem>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"

namespace kensora {
namespace {

namespace fs = std::filesystem;

int TelCount(const std::string& out, const std::string& name) {
  int found = 0;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t nl = out.find('\n', start);
    if (nl == std::string::npos) nl = out.size();
    const std::string line = out.substr(start, nl - start);
    start = nl + 1;
    if (line.find("\"type\":\"finding\"") == std::string::npos) continue;
    if (!name.empty() && line.find("/" + name + "\"") == std::string::npos) continue;
    if (line.find("\"counts\":{\"TEL\":1}") != std::string::npos) ++found;
  }
  return found;
}

TEST(BlockEndCli, SameBytesSameCountUnderAnyPathWithEitherEngine) {
  testing::TempRoot home;
  std::string data = (fs::temp_directory_path() / "kensora-blockend-XXXXXX").string();
  ASSERT_NE(::mkdtemp(data.data()), nullptr);
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeData{data};
  // 32769 bytes of Shift_JIS text, "0312345678" at bytes 32753-32762: wholly
  // inside the first full block, its prefix in the block's last 16 bytes.
  std::string bytes(32769, ' ');
  bytes.replace(32753, 10, "0312345678");
  // Names and folders of many lengths, so the program's memory is laid out
  // differently from run to run.
  const std::vector<std::string> files = {"a/x.txt", "bb/abcd.txt", "c/dd/e.txt", "longer folder/name of file.txt",
                                          "f/gh.txt", "ijklmnopq/r.txt"};
  for (const std::string& f : files) {
    fs::create_directories(fs::path(data + "/" + f).parent_path());
    testing::WriteAll(data + "/" + f, bytes);
  }
  for (const char* engine : {"fast", "reference"}) {
    // The folder search lists every file with TEL 1.
    const testing::ScanResult walk =
        testing::RunScanner({"--home", home.path(), "--items", "tel", "--engine", engine, data});
    EXPECT_EQ(TelCount(walk.out, ""), static_cast<int>(files.size())) << engine << "\n" << walk.out << walk.err;
    // The direct-file command, one process per file.
    for (const std::string& f : files) {
      const testing::ScanResult one =
          testing::RunScanner({"--home", home.path(), "--items", "tel", "--engine", engine, data + "/" + f});
      EXPECT_EQ(TelCount(one.out, fs::path(f).filename().string()), 1) << engine << " " << f << "\n"
                                                                       << one.out << one.err;
    }
  }
}

}  // namespace
}  // namespace kensora
