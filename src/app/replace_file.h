// Replacing a file the program writes over, so that a failure or a power cut never leaves
// it half written: the new content goes to a new file beside the target, is flushed to
// disk and renamed over the target, then the folder is flushed. Until the rename the
// previous file stays whole; after it the new one is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/status.h"

namespace kensora::app {

// Who may read the new file.
enum class FileAccess {
  Shared,    // 0666 less the umask, like any new file
  Private,   // 0600: the file holds detected strings
  KeepMode,  // the mode of the file it replaces (Shared when there is none)
};

struct ReplaceOptions {
  FileAccess access = FileAccess::Shared;
  // Replace the file a symbolic link names instead of the link itself.
  bool followLink = false;
};

// One replacement in progress. The new file is created beside the target at construction;
// it is removed again unless Commit succeeds. Several replacements can be prepared and
// written first and committed together, so that a failure in any of them leaves every
// target as it was.
class FileReplacement {
 public:
  explicit FileReplacement(const std::string& target, ReplaceOptions options = {});
  ~FileReplacement();
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Failure to create the new file, or the first failed write.
  const Status& status() const { return status_; }
  // The file replaced (after following a link when asked) and the new file beside it.
  const std::string& target() const { return target_; }
  const std::string& newFile() const { return temp_; }

  // Appends bytes to the new file.
  Status Write(std::string_view bytes);
  // Writes bytes over what the new file holds at `offset` (a header filled in last);
  // the place of later appends is unchanged.
  Status WriteAt(std::uint64_t offset, std::string_view bytes);
  // Flushes and closes the new file, without renaming it yet; for a new file that
  // another writer filled through its name. Idempotent.
  Status Flush();
  // Flush, then rename over the target and flush the folder.
  Status Commit();

 private:
  Status Fail(std::string_view what, int error);
  void Discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool flushed_ = false;
  bool committed_ = false;
  Status status_;
};

// Writes bytes as the whole new content of path through a FileReplacement.
Status ReplaceFileContents(const std::string& path, std::string_view bytes,
                           ReplaceOptions options = {});

// Renames a complete file written by someone else over target after flushing it, then
// flushes the folder. `written` must lie in target's folder; it is removed on failure.
Status CommitWrittenFile(const std::string& written, const std::string& target);

// Flushes a folder's entries (after a rename or an unlink in it).
void SyncFolder(const std::string& folder);

}  // namespace kensora::app
