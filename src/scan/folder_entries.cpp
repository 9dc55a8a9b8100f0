#include "scan/folder_entries.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kensora::scan {
namespace {

// Large enough that a folder of a few thousand entries is read in one call and its end
// in a second.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

bool ForEachFolderEntry(int fd, const std::function<void(const char* name, unsigned char type)>& each) {
  thread_local std::unique_ptr<char[]> buffer;
  if (buffer == nullptr) buffer = std::make_unique<char[]>(kBufferBytes);
  char* const data = buffer.get();
  while (true) {
    const ssize_t got = ::getdents64(fd, data, kBufferBytes);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(data + at);
      at += e->d_reclen;
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      each(n, e->d_type);
    }
  }
}

}  // namespace kensora::scan
