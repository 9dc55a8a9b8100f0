/*
 * Replaces files atomically. FileReplacement creates a uniquely named file beside the target at
 * construction and takes writes into it. Commit then flushes, closes and renames that file over
 * the target, and flushes the folder. The first failure is kept in status_, the new file is
 * discarded, and every later call returns that status. Until Commit succeeds the destructor
 * removes the new file, so an abandoned or failed replacement leaves the target as it was.
 * CommitWrittenFile applies the same flush, rename and folder flush to a file that other code
 * wrote.
 */
#include "app/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kensora::app {
namespace {

// "a/b/c" gives "a/b", "/c" gives "/", and a bare name gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t SharedMode() {
  // The umask can only be read by setting it, so it is set to 0 and restored at once; with a umask
  // of 022 the result is 0644. The mask is process-wide for that instant.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string Describe(std::string_view what, const std::string& path, int error) {
  return std::string(what) + ": " + path + ": " + std::strerror(error);
}

}  // namespace

// Failures to open or fsync the folder are ignored; the caller's rename or unlink has already
// taken place.
void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

FileReplacement::FileReplacement(const std::string& target, ReplaceOptions options)
    : target_(target) {
  // If realpath fails, for instance because the target does not exist yet, the given path is kept.
  if (options.followLink) {
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  mode_t mode = SharedMode();
  if (options.access == FileAccess::Private) {
    mode = 0600;
  } else if (options.access == FileAccess::KeepMode) {
    struct stat st {};
    // Only a regular file's permission bits are copied. A missing target or one of another kind
    // keeps the shared mode.
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  }
  // The new file shares the target's folder, so the rename stays on one file system.
  std::string pattern = target_ + ".part-XXXXXX";
  // mkostemp creates the file with mode 0600, and fchmod then applies the chosen mode.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  // On failure temp_ stays empty and fd_ negative, so Discard has nothing to remove and every
  // later call returns this status.
  if (fd_ < 0) {
    status_ = Status::Error(Describe("cannot create a file beside", target_, errno));
    return;
  }
  temp_ = pattern;
  if (::fchmod(fd_, mode) != 0) Fail("chmod", errno);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(other.fd_),
      flushed_(other.flushed_),
      committed_(other.committed_),
      status_(std::move(other.status_)) {
  // The moved-from object is marked committed, so its destructor leaves alone the new file that is
  // now owned here.
  other.fd_ = -1;
  other.temp_.clear();
  other.committed_ = true;
}

FileReplacement::~FileReplacement() {
  if (!committed_) Discard();
}

void FileReplacement::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Status FileReplacement::Fail(std::string_view what, int error) {
  // Keeps the first error. The new file is discarded either way, so nothing written so far
  // survives.
  if (status_.ok()) status_ = Status::Error(Describe(what, target_, error));
  Discard();
  return status_;
}

Status FileReplacement::Write(std::string_view bytes) {
  if (!status_.ok()) return status_;
  if (fd_ < 0) return Fail("write", EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 makes no progress; it is reported as a full disk instead of looping.
    if (n <= 0) return Fail("write", n == 0 ? ENOSPC : errno);
    done += static_cast<std::size_t>(n);
  }
  return status_;
}

Status FileReplacement::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (!status_.ok()) return status_;
  if (fd_ < 0) return Fail("write", EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite leaves the file offset alone, so later Write calls still append where they left off.
    // Each retry writes at offset + done.
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("write", n == 0 ? ENOSPC : errno);
    done += static_cast<std::size_t>(n);
  }
  return status_;
}

Status FileReplacement::Flush() {
  // Once flushed, the descriptor is already closed, so a second call returns without touching it.
  if (!status_.ok() || flushed_) return status_;
  if (::fsync(fd_) != 0) return Fail("fsync", errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail("close", errno);
  flushed_ = true;
  return status_;
}

Status FileReplacement::Commit() {
  if (committed_) return status_;
  if (!Flush().ok()) return status_;
  // A failed rename discards the new file and leaves the target as it was.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return Fail("rename", errno);
  committed_ = true;
  temp_.clear();
  // The folder flush makes the renamed entry itself durable; a failure there is not reported.
  SyncFolder(FolderOf(target_));
  return status_;
}

Status ReplaceFileContents(const std::string& path, std::string_view bytes, ReplaceOptions options) {
  FileReplacement file(path, options);
  // On a failed write, the destructor of file removes the new file.
  if (!file.Write(bytes).ok()) return file.status();
  return file.Commit();
}

Status CommitWrittenFile(const std::string& written, const std::string& target) {
  // With O_NOFOLLOW, a written path that is a symbolic link fails to open, and the link is then
  // unlinked below.
  const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int error = 0;
  std::string what;
  if (fd < 0) {
    error = errno;
    what = "open";
  } else {
    if (::fsync(fd) != 0) {
      error = errno;
      what = "fsync";
    }
    ::close(fd);
  }
  // The rename happens only after a successful fsync. Any failure removes written, so no stray
  // file is left beside target.
  if (error == 0 && ::rename(written.c_str(), target.c_str()) != 0) {
    error = errno;
    what = "rename";
  }
  if (error != 0) {
    ::unlink(written.c_str());
    return Status::Error(Describe(what, target, error));
  }
  SyncFolder(FolderOf(target));
  return Status::Ok();
}

}  // namespace kensora::app
