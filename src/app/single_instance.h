// One running instance per data root, through a lock file and a local socket.
//
// The first instance holds an advisory lock on "KENSORA.LOCK" in the data root and
// binds a socket named after the user and the resolved data root (symbolic links and
// "./" spellings of one folder give one name). A later start finds the lock held or
// the name taken, sends its message ("activate" and its command-line targets) to the
// first one and ends. The lock is on the folder itself, so any spelling of the root,
// even one that resolves differently (a bind mount), meets it; the kernel drops both
// the lock and the abstract-namespace socket when a holder dies, so a crashed
// instance leaves nothing that blocks the next start.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kensora::app {

class SingleInstance {
 public:
  enum class State { First, Other, Error };

  // Tries to become the first instance for dataRoot.
  explicit SingleInstance(const std::string& dataRoot);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  State state() const { return state_; }

  // Other: sends lines to the first instance. False when it cannot be reached.
  bool Notify(const std::vector<std::string>& lines) const;

  // First: the listening descriptor, for an event loop to watch (-1 otherwise).
  int listenFd() const { return fd_; }
  // First: takes one waiting message (lines), if any; never blocks.
  std::optional<std::vector<std::string>> TakeMessage();

  // The socket name for a data root, from its resolved path.
  static std::string SocketName(const std::string& dataRoot);
  // The lock file's name inside the data root.
  static constexpr const char* kLockFileName = "KENSORA.LOCK";

 private:
  State state_ = State::Error;
  int fd_ = -1;
  int lockFd_ = -1;
  std::string name_;
};

}  // namespace kensora::app
