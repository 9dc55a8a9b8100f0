#include "app/single_instance.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kensora::app {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

socklen_t MakeAddress(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, then the name.
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

}  // namespace

std::string SingleInstance::SocketName(const std::string& dataRoot) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, dataRoot.size(), reinterpret_cast<const uint8_t*>(dataRoot.data()));
  std::array<uint8_t, MD5_DIGEST_SIZE> d{};
  md5_digest(&ctx, d.size(), d.data());
  static const char* hex = "0123456789abcdef";
  std::string name = "kensora-" + std::to_string(::getuid()) + "-";
  for (uint8_t b : d) {
    name.push_back(hex[b >> 4]);
    name.push_back(hex[b & 15]);
  }
  return name;
}

SingleInstance::SingleInstance(const std::string& dataRoot) : name_(SocketName(dataRoot)) {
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
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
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
  while (pos < data.size()) {
    const std::size_t nl = data.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? data.size() : nl;
    lines.push_back(data.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

}  // namespace kensora::app
