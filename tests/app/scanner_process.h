// Runs the built kensora-scan as a separate process, as an operator would, and
// collects its exit status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"

extern char** environ;

namespace kensora::testing {

struct ScanResult {
  int status = -1;  // exit status; -1 when it could not start or ended by a signal
  std::string out, err;
};

inline const std::string& ScannerPath() {
  static const std::string path = std::string(KENSORA_BINARY_DIR) + "/src/cli/kensora-scan";
  return path;
}

// `interruptAfterMs` >= 0 sends SIGINT after that many milliseconds.
inline ScanResult RunScanner(std::vector<std::string> args, int interruptAfterMs = -1) {
  std::string io = (std::filesystem::temp_directory_path() / "kensora-io-XXXXXX").string();
  if (!::mkdtemp(io.data())) std::abort();
  const std::string outPath = io + "/out", errPath = io + "/err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), ScannerPath());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ScanResult r;
  const int rc = posix_spawn(&pid, ScannerPath().c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc == 0) {
    if (interruptAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
      ::kill(pid, SIGINT);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
  }
  std::error_code ec;
  std::filesystem::remove_all(io, ec);
  return r;
}

}  // namespace kensora::testing
