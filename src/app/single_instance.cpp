/*
 * Keeps one running instance per data root: the constructor takes a non-blocking exclusive flock
 * on the lock file in the resolved root, then binds a listening abstract-namespace socket named
 * from the user id and an MD5 of that root. A First instance keeps both descriptors and drains
 * messages with TakeMessage; an Other instance only calls Notify, which sends newline-terminated
 * lines to that name. The destructor's closes free the lock and the name.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kensora::app {
namespace {

// Reading stops once the collected bytes pass this, so a message can exceed it by up to one
// 4096-byte read.
constexpr std::size_t kMaxMessage = 1 << 20;

socklen_t MakeAddress(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, then the name.
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // The length counts the leading NUL and the name but no terminator; abstract names match by
  // exact length, so bind and connect must both use this value.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// The data root as the file system resolves it (links followed, "." and ".." gone),
// with a trailing "/"; a root that cannot be resolved keeps its absolute lexical form.
std::string ResolvedRoot(const std::string& dataRoot) {
  std::string resolved;
  if (char* real = ::realpath(dataRoot.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  } else {
    std::error_code ec;
    resolved = std::filesystem::absolute(dataRoot, ec).lexically_normal().string();
    if (ec) resolved = dataRoot;
  }
  // The trailing slash lets the lock file name be appended directly and gives one hash for "/d/x"
  // and "/d/x/".
  if (resolved.empty() || resolved.back() != '/') resolved.push_back('/');
  return resolved;
}

}  // namespace

std::string SingleInstance::SocketName(const std::string& dataRoot) {
  const std::string root = ResolvedRoot(dataRoot);
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, root.size(), reinterpret_cast<const uint8_t*>(root.data()));
  std::array<uint8_t, MD5_DIGEST_SIZE> d{};
  md5_digest(&ctx, d.size(), d.data());
  static const char* hex = "0123456789abcdef";
  // The user id keeps two users of one root path apart.
  std::string name = "kensora-" + std::to_string(::getuid()) + "-";
  for (uint8_t b : d) {
    name.push_back(hex[b >> 4]);
    name.push_back(hex[b & 15]);
  }
  return name;
}

SingleInstance::SingleInstance(const std::string& dataRoot) {
  // The root may not exist yet on a first start; the lock file lives in it.
  std::error_code ec;
  std::filesystem::create_directories(dataRoot, ec);
  name_ = SocketName(dataRoot);
  const std::string lockPath = ResolvedRoot(dataRoot) + kLockFileName;
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ >= 0) {
    int rc;
    // Retried only on EINTR; with LOCK_NB a held lock fails at once with EWOULDBLOCK, meaning
    // another instance owns the root.
    while ((rc = ::flock(lockFd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int err = errno;
      ::close(lockFd_);
      lockFd_ = -1;
      state_ = err == EWOULDBLOCK ? State::Other : State::Error;
      return;
    }
  }
  // A root that cannot hold the lock file (read-only) still gets the socket test; the
  // start then fails on the work folders anyway.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  sockaddr_un addr{};
  const socklen_t len = MakeAddress(name_, addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 8) == 0) {
    fd_ = fd;
    state_ = State::First;
    return;
  }
  const int err = errno;
  ::close(fd);
  state_ = err == EADDRINUSE ? State::Other : State::Error;
  // The name is in use although this process got the lock, so as an Other instance it gives the
  // lock up.
  if (state_ == State::Other && lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

bool SingleInstance::Notify(const std::vector<std::string>& lines) const {
  if (state_ != State::Other) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  const socklen_t len = MakeAddress(name_, addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  std::string msg;
  for (const auto& l : lines) {
    msg += l;
    msg.push_back('\n');
  }
  std::size_t done = 0;
  // A failed connect skips the loop; partial sends advance done, and MSG_NOSIGNAL turns a closed
  // peer into an error instead of SIGPIPE.
  while (ok && done < msg.size()) {
    const ssize_t w = ::send(fd, msg.data() + done, msg.size() - done, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno != EINTR) ok = false;
      continue;
    }
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
  return ok;
}

std::optional<std::vector<std::string>> SingleInstance::TakeMessage() {
  if (fd_ < 0) return std::nullopt;
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return std::nullopt;
  std::string data;
  char buf[4096];
  for (;;) {
    pollfd p{c, POLLIN, 0};
    // Each read waits at most 1000 ms; end of stream, a timeout or the size cap ends the message.
    if (::poll(&p, 1, 1000) <= 0) break;  // a silent peer does not hold us up
    const ssize_t r = ::recv(c, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    data.append(buf, static_cast<std::size_t>(r));
    if (data.size() > kMaxMessage) break;
  }
  ::close(c);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Example: "activate\n/a\n" gives "activate" and "/a"; a final newline adds no empty line, but
  // empty lines between others are kept.
  while (pos < data.size()) {
    const std::size_t nl = data.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? data.size() : nl;
    lines.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

}  // namespace kensora::app
