// One running instance per user and data root, through a local socket.
//
// The first instance binds a socket named after the user and the data root and
// listens on it; a later start finds the name taken, sends its message ("activate"
// and its command-line targets) to the first one and ends. The socket lives in the
// abstract namespace, so a crashed instance leaves nothing behind.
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

  static std::string SocketName(const std::string& dataRoot);

 private:
  State state_ = State::Error;
  int fd_ = -1;
  std::string name_;
};

}  // namespace kensora::app
