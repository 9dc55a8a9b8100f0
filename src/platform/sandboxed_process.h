// Runs an external program from an argument vector (never through a shell),
// in its own process group, with an optional time limit, address-space limit,
// stop flag and capture of its standard output. Used for the surrogate of the
// text extraction component and for the unpacker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kensora::platform {

struct ProcessLimits {
  std::chrono::milliseconds timeout{0};  // 0: no time limit
  std::uint64_t memoryBytes = 0;         // address-space limit of the child; 0: none
  std::uint64_t maxFileBytes = 0;        // largest file the child may write; 0: no limit
  bool captureOutput = false;            // collect standard output (else it goes to /dev/null)
  std::uint64_t maxOutputBytes = 0;      // with capture: more output ends the child; 0: no cap
  const std::atomic<bool>* stop = nullptr;  // set: the child is ended at once
};

enum class ProcessEnd {
  Exited,          // exitCode holds its code
  Signalled,       // ended by a signal (a crash, or the memory limit)
  TimedOut,        // ended by us after the time limit
  Stopped,         // ended by us because `stop` was set
  OutputTooLarge,  // ended by us because its output passed maxOutputBytes
  FileTooLarge,    // ended because it wrote a file past maxFileBytes
  StartFailed,     // the program could not be started
};

struct ProcessResult {
  ProcessEnd end = ProcessEnd::StartFailed;
  int exitCode = -1;
  int signal = 0;
  std::string output;
  bool Succeeded() const { return end == ProcessEnd::Exited && exitCode == 0; }
};

// argv[0] is the program: a path, or a name looked up on PATH.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessLimits& limits);

// Finds a program on PATH (or checks a path); empty when not found.
std::string FindProgram(const std::string& name);

}  // namespace kensora::platform
