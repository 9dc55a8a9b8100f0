// Temporary folders and file helpers for the acquisition tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace acquisition_test {

class TempDir {
 public:
  TempDir() {
    // mkdtemp swaps the six X's for a unique suffix in place, so the template must be a writable
    // array.
    char tmpl[] = "/tmp/acqtestXXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  // Removes the whole tree left by the test.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::string& path, const std::string& data) {
  // Parent folders are made first, so nested names need no setup.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline const std::string kFixtures = std::string(KENSORA_SOURCE_DIR) + "/tests/fixtures/documents/";

}  // namespace acquisition_test
