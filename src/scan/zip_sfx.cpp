#include "scan/zip_sfx.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kensora::scan {

// Only offsets that are multiples of 16 can qualify, and the signature cannot
// overlap itself, so testing every 16th offset finds exactly the occurrences a
// byte-by-byte search would accept.
bool GetZipSfxCheck(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Windows of kPiece offsets, each read with 16 bytes more so that a header
  // at the end of a window is seen whole.
  constexpr std::size_t kPiece = std::size_t{1} << 20;  // a multiple of 16
  std::vector<unsigned char> buf(kPiece + 16);
  bool found = false;
  for (off_t window = 0;; window += static_cast<off_t>(kPiece)) {
    std::size_t have = 0;
    bool readError = false;
    while (have < buf.size()) {
      const ssize_t n = ::pread(fd, buf.data() + have, buf.size() - have, window + static_cast<off_t>(have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readError = true;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (readError) break;
    for (std::size_t at = 0; at < kPiece && at + 9 <= have; at += 16) {
      if (buf[at] == 0x50 && buf[at + 1] == 0x4B && buf[at + 2] == 0x03 && buf[at + 3] == 0x04 &&
          (buf[at + 8] == 0 || buf[at + 8] == 8)) {
        found = true;
        break;
      }
    }
    if (found || have < buf.size()) break;
  }
  ::close(fd);
  return found;
}

}  // namespace kensora::scan
