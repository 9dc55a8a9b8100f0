#include "platform/sandboxed_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kensora::platform {

namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : std::string();
  const char* pathEnv = std::getenv("PATH");
  std::string path = pathEnv != nullptr ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    const std::string dir = colon == start ? std::string(".") : path.substr(start, colon - start);
    const std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
    start = colon + 1;
  }
  return {};
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessLimits& limits) {
  ProcessResult result;
  if (argv.empty()) return result;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) return result;

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are made.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};  // carries errno of a failed exec
  if (limits.captureOutput && ::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    CloseFd(outPipe[0]);
    CloseFd(outPipe[1]);
    return result;
  }
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

  const pid_t pid = ::fork();
  if (pid < 0) {
    CloseFd(outPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(errPipe[0]);
    CloseFd(errPipe[1]);
    if (devNull >= 0) ::close(devNull);
    return result;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(devNull, STDERR_FILENO);
      if (!limits.captureOutput) ::dup2(devNull, STDOUT_FILENO);
    }
    if (limits.captureOutput) ::dup2(outPipe[1], STDOUT_FILENO);
    // Descriptors the program holds open (databases, logs) do not reach the child;
    // the exec-error pipe stays open until the exec itself.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    struct rlimit core {0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    if (limits.memoryBytes > 0) {
      struct rlimit as {static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
      ::setrlimit(RLIMIT_AS, &as);
    }
    if (limits.maxFileBytes > 0) {
      struct rlimit fs {static_cast<rlim_t>(limits.maxFileBytes), static_cast<rlim_t>(limits.maxFileBytes)};
      ::setrlimit(RLIMIT_FSIZE, &fs);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execv(program.c_str(), args.data());
    const int e = errno;
    (void)!::write(errPipe[1], &e, sizeof e);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before any kill
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  if (devNull >= 0) ::close(devNull);

  int execErrno = 0;
  const bool execFailed = ::read(errPipe[0], &execErrno, sizeof execErrno) == sizeof execErrno;
  CloseFd(errPipe[0]);

  const Clock::time_point deadline = Clock::now() + limits.timeout;
  int status = 0;
  bool reaped = false;
  ProcessEnd forced = ProcessEnd::Exited;
  bool killed = false;
  auto killChild = [&](ProcessEnd why) {
    if (killed) return;
    killed = true;
    forced = why;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  };

  char buffer[65536];
  int outFd = outPipe[0];
  while (!reaped || outFd >= 0) {
    if (!killed) {
      if (limits.stop != nullptr && limits.stop->load()) killChild(ProcessEnd::Stopped);
      else if (limits.timeout.count() > 0 && Clock::now() >= deadline) killChild(ProcessEnd::TimedOut);
    }
    if (outFd >= 0) {
      struct pollfd p {outFd, POLLIN, 0};
      const int r = ::poll(&p, 1, 50);
      if (r > 0) {
        const ssize_t n = ::read(outFd, buffer, sizeof buffer);
        if (n > 0) {
          result.output.append(buffer, static_cast<std::size_t>(n));
          if (limits.maxOutputBytes > 0 && result.output.size() > limits.maxOutputBytes) {
            killChild(ProcessEnd::OutputTooLarge);
            CloseFd(outFd);
          }
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          CloseFd(outFd);
        }
      }
    }
    if (!reaped) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        reaped = true;
        // The child is gone; output still buffered in the pipe is read on,
        // but a descendant holding the pipe open must not keep us here.
        if (outFd >= 0) {
          ::fcntl(outFd, F_SETFL, O_NONBLOCK);
          for (;;) {
            const ssize_t n = ::read(outFd, buffer, sizeof buffer);
            if (n <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
            if (limits.maxOutputBytes > 0 && result.output.size() > limits.maxOutputBytes) break;
          }
          CloseFd(outFd);
        }
        ::kill(-pid, SIGKILL);  // leftovers of the group
      } else if (w < 0 && errno != EINTR) {
        reaped = true;
        status = 0;
        forced = ProcessEnd::StartFailed;
        killed = true;
      } else if (outFd < 0) {
        ::usleep(20000);
      }
    }
  }
  CloseFd(outFd);

  if (execFailed) {
    result.end = ProcessEnd::StartFailed;
    return result;
  }
  if (killed) {
    result.end = forced;
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
  }
  if (WIFEXITED(status)) {
    result.end = ProcessEnd::Exited;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.end = result.signal == SIGXFSZ && limits.maxFileBytes > 0 ? ProcessEnd::FileTooLarge
                                                                      : ProcessEnd::Signalled;
  }
  return result;
}

}  // namespace kensora::platform
