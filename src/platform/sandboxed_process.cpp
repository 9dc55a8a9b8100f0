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

// The descriptors made before the fork: the output pipe (with capture), the pipe that
// carries errno of a failed exec, and /dev/null for the child's other standard streams.
struct ChildPipes {
  int out[2] = {-1, -1};
  int execError[2] = {-1, -1};
  int devNull = -1;

  bool Open(bool captureOutput) {
    if (captureOutput && ::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::pipe2(execError, O_CLOEXEC) != 0) {
      CloseAll();
      return false;
    }
    devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return true;
  }
  void CloseAll() {
    for (int* fd : {&out[0], &out[1], &execError[0], &execError[1], &devNull}) CloseFd(*fd);
  }
};

// The child's side of the vfork: its own process group, standard streams, no inherited
// descriptors, the limits, then the program. Only async-signal-safe calls, and nothing
// of the memory it shares with the parent changed but errno. It starts with every signal blocked:
// its handlers (copies of the parent's) go back to the defaults before the parent's
// mask `mask` is restored, so no handler of the parent ever runs in it.
[[noreturn]] void ExecChild(const std::string& program, char* const* args, const ProcessLimits& limits,
                            const ChildPipes& pipes, const sigset_t& mask) {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (::sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler == SIG_IGN || sa.sa_handler == SIG_DFL) continue;
    sa = {};
    sa.sa_handler = SIG_DFL;
    ::sigaction(sig, &sa, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::setpgid(0, 0);
  if (pipes.devNull >= 0) {
    ::dup2(pipes.devNull, STDIN_FILENO);
    ::dup2(pipes.devNull, STDERR_FILENO);
    if (!limits.captureOutput) ::dup2(pipes.devNull, STDOUT_FILENO);
  }
  if (limits.captureOutput) ::dup2(pipes.out[1], STDOUT_FILENO);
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
  ::execv(program.c_str(), args);
  const int e = errno;
  (void)!::write(pipes.execError[1], &e, sizeof e);
  ::_exit(127);
}

// Watches a started child until it is reaped and its output is read: collects the
// output, and kills the whole group on the stop flag, the time limit or too much output.
class ChildWatch {
 public:
  ChildWatch(pid_t pid, int outFd, const ProcessLimits& limits, std::string& output)
      : pid_(pid), outFd_(outFd), limits_(limits), output_(output), deadline_(Clock::now() + limits.timeout) {}

  void Run() {
    while (!reaped_ || outFd_ >= 0) {
      if (!killed_) {
        if (limits_.stop != nullptr && limits_.stop->load()) Kill(ProcessEnd::Stopped);
        else if (limits_.timeout.count() > 0 && Clock::now() >= deadline_) Kill(ProcessEnd::TimedOut);
      }
      if (outFd_ >= 0) ReadOutput();
      if (!reaped_) Reap();
    }
  }

  int status() const { return status_; }
  bool killed() const { return killed_; }
  ProcessEnd forced() const { return forced_; }

 private:
  void Kill(ProcessEnd why) {
    if (killed_) return;
    killed_ = true;
    forced_ = why;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  // Waits up to 50 ms for output and takes what came.
  void ReadOutput() {
    struct pollfd p {outFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return;
    const ssize_t n = ::read(outFd_, buffer_, sizeof buffer_);
    if (n > 0) {
      output_.append(buffer_, static_cast<std::size_t>(n));
      if (limits_.maxOutputBytes > 0 && output_.size() > limits_.maxOutputBytes) {
        Kill(ProcessEnd::OutputTooLarge);
        CloseFd(outFd_);
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      CloseFd(outFd_);
    }
  }

  void Reap() {
    const pid_t w = ::waitpid(pid_, &status_, WNOHANG);
    if (w == pid_) {
      reaped_ = true;
      DrainOutput();
      ::kill(-pid_, SIGKILL);  // leftovers of the group
    } else if (w < 0 && errno != EINTR) {
      reaped_ = true;
      status_ = 0;
      forced_ = ProcessEnd::StartFailed;
      killed_ = true;
    } else if (outFd_ < 0) {
      ::usleep(20000);
    }
  }

  // The child is gone; output still buffered in the pipe is read on, but a descendant
  // holding the pipe open must not keep us here.
  void DrainOutput() {
    if (outFd_ < 0) return;
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    for (;;) {
      const ssize_t n = ::read(outFd_, buffer_, sizeof buffer_);
      if (n <= 0) break;
      output_.append(buffer_, static_cast<std::size_t>(n));
      if (limits_.maxOutputBytes > 0 && output_.size() > limits_.maxOutputBytes) break;
    }
    CloseFd(outFd_);
  }

  const pid_t pid_;
  int outFd_;
  const ProcessLimits& limits_;
  std::string& output_;
  const Clock::time_point deadline_;
  int status_ = 0;
  bool reaped_ = false;
  bool killed_ = false;
  ProcessEnd forced_ = ProcessEnd::Exited;
  char buffer_[65536];
};

// How a child that was not killed by us ended, from its wait status.
void SetEnd(ProcessResult& result, int status, const ProcessLimits& limits) {
  if (WIFEXITED(status)) {
    result.end = ProcessEnd::Exited;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.end = result.signal == SIGXFSZ && limits.maxFileBytes > 0 ? ProcessEnd::FileTooLarge
                                                                      : ProcessEnd::Signalled;
  }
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

  // Everything the child needs is prepared before the vfork: after it, only
  // async-signal-safe calls are made.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildPipes pipes;
  if (!pipes.Open(limits.captureOutput)) return result;

  // The child borrows this process's memory until its exec (vfork) rather than a copy
  // of it: after a fork every page here would be copy-on-write, and each page any
  // thread writes next would fault once more, for each document converted.
  sigset_t all, mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &mask);
  const pid_t pid = ::vfork();
  if (pid == 0) ExecChild(program, args.data(), limits, pipes, mask);
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (pid < 0) {
    pipes.CloseAll();
    return result;
  }
  ::setpgid(pid, pid);  // also from here, so the group exists before any kill
  CloseFd(pipes.out[1]);
  CloseFd(pipes.execError[1]);
  CloseFd(pipes.devNull);

  int execErrno = 0;
  const bool execFailed = ::read(pipes.execError[0], &execErrno, sizeof execErrno) == sizeof execErrno;
  CloseFd(pipes.execError[0]);

  ChildWatch watch(pid, pipes.out[0], limits, result.output);
  watch.Run();  // closes the output pipe
  if (execFailed) {
    result.end = ProcessEnd::StartFailed;
  } else if (watch.killed()) {
    result.end = watch.forced();
    if (WIFSIGNALED(watch.status())) result.signal = WTERMSIG(watch.status());
  } else {
    SetEnd(result, watch.status(), limits);
  }
  return result;
}

}  // namespace kensora::platform
