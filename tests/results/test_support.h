// Temporary folders and file helpers for the results tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kensora::results::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("kensora-results-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string Path(const std::string& name = {}) const {
    return name.empty() ? path_.string() : (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A kensora-scan run: its exit status, standard output and standard error.
struct ScanOutput {
  int status = -1;
  std::string out, err;
};

// Runs kensora-scan with the (shell-quoted) arguments; standard error goes to a file in dir.
inline ScanOutput RunScan(const std::string& args, const TempDir& dir) {
  const std::string errFile = dir.Path("stderr.txt");
  const std::string cmd = std::string("'") + KENSORA_SCAN_BIN + "' " + args + " 2>'" + errFile + "'";
  ScanOutput o;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return o;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) o.out.append(buf, n);
  const int rc = ::pclose(p);
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.err = ReadBytes(errFile);
  return o;
}

}  // namespace kensora::results::testing
