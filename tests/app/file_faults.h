// Real file-system faults for tests: a file-size limit that makes writes fail as a full
// disk does, and a count of the renames into a folder.
#pragma once

#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace kensora::testing {

// While alive, no file of this process can grow beyond `bytes`: a write past it fails with
// EFBIG (SIGXFSZ is ignored), as a write to a full disk fails. Works as root too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// Counts the files renamed into a folder, by name, from construction to Take().
class RenameCounter {
 public:
  explicit RenameCounter(const std::string& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Creations are watched too, only so that two renames onto one name in a row are not
    // merged into one event.
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
      std::abort();
    }
  }
  ~RenameCounter() { ::close(fd_); }
  RenameCounter(const RenameCounter&) = delete;
  RenameCounter& operator=(const RenameCounter&) = delete;

  std::map<std::string, int> Take() {
    std::map<std::string, int> counts;
    alignas(inotify_event) char buf[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if ((e->mask & IN_MOVED_TO) != 0 && e->len > 0) ++counts[e->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return counts;
  }

 private:
  int fd_ = -1;
};

// Names in a folder that hold `part`, e.g. the ".part-" of a new file left behind.
inline int CountNamesWith(const std::string& folder, const std::string& part) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().find(part) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace kensora::testing
