// The file walk: targets, folders and files, the block reader and the run counters
// (the walk half of KVMDFDMD).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/system_settings.h"
#include "platform/drives.h"
#include "rules/lists.h"
#include "scan/file_filters.h"
#include "scan/quick_log.h"
#include "scan/run_state.h"

namespace kensora::scan {

class Walker;
class FileJobs;
class QuickAhead;
struct FileOutcome;

// What the walk needs from the rest of a run: detection, result rows, the event log,
// text acquisition, the quick-search database and the front end. Every method has a
// do-nothing default so that a part can be left out.
class WalkHooks {
 public:
  virtual ~WalkHooks() = default;
  // An error or exclusion row for the current path (kind "除外", "エラー" or empty).
  virtual void AddErrorRow(const std::string& path, const std::string& kind,
                           const std::string& message) {}
  // The event log line for a file being opened.
  virtual void LogOpenedFile(const std::string& longPath) {}
  // Per-file findings: cleared when a file is counted, the stop and finished flags
  // cleared before each file, the seen-sets cleared before reading.
  virtual void ResetFileFindings() {}
  virtual void ClearFileStop() {}
  virtual void ClearSeenSets() {}
  // One block for detection; false stops reading the file.
  virtual bool SearchBlock(const char* data, std::size_t size) { return true; }
  // A file read by a detection worker: its findings, entered as its blocks would have.
  virtual void ApplyOutcome(const FileOutcome& outcome) {}
  // Documents, archives and markup files. Returns false when the file was not taken,
  // and the walk then reads it directly.
  virtual bool ExtractFileSearch(Walker& walker, const std::string& path) { return false; }
  // Adds the current file's counts that reached their minimums to both totals.
  virtual void AddFileToTotals(RunTotals& run, RunTotals& target) {}
  // Quick and date-specified searches: date check (true: search), record check
  // (0 search, 1 skip, 2 findings restored from the record), and the record itself.
  virtual bool QuickDateCheck(const CurrentFile& file) { return true; }
  virtual int QuickLogCheck(const CurrentFile& file) { return 0; }
  virtual void QuickLogAdd(const CurrentFile& file, int status) {}
  // Quick searches: the lister found the file unchanged and recorded as needing no
  // search (`record`). True when the run counts its lookup as a skip at once; the walk
  // then counts and logs the file without describing it (nor calling FileDone), and
  // describes it only if an error row asks for it before the next file.
  virtual bool QuickSkipUnchanged(const QuickLog::AheadRecord& record) { return false; }
  // A file has been handled completely (searched, excluded or refused).
  virtual void FileDone(const CurrentFile& file, bool searched) {}
  // Counters changed; the front end may show them.
  virtual void Progress(const RunTotals& run, const RunTotals& target) {}
  // Called at every point where a window would let pending messages through.
  virtual void Yield() {}
  // The pause request is being honoured (true) or has ended (false).
  virtual void Paused(bool on) {}
};

// A search target as the walk reaches it: its path without trailing "/" and the mount
// that holds it (null when none is known).
struct TargetPlace {
  std::string path;
  const platform::MountEntry* mount = nullptr;
};
TargetPlace LocateTarget(const std::string& targetPath, const std::vector<platform::MountEntry>& mounts);

// The times a file is described with: last modified, and created (its birth time, or
// its change time where the file system keeps none).
FileTime ModifiedTimeOf(const struct statx& sx);
FileTime CreatedTimeOf(const struct statx& sx);

// The type of a folder entry read from the open folder `dirFd`: its d_type, or when the
// file system leaves that unknown, from an fstatat that does not follow links.
unsigned char EntryType(int dirFd, const char* name, unsigned char dType);

// Whether reading a file of this extension keeps the seen-sets of the text read before
// it (archives and Office Open XML files); any other file clears them first.
bool KeepsSeenSets(const std::string& ext);

struct WalkOptions {
  SearchMode mode = SearchMode::Normal;
  bool keepQuickRecords = false;
  std::size_t blockSize = kBlockSize;
  // Folder descriptors kept open along the walked branch (0: from the descriptor limit).
  std::size_t maxHeldFolders = 0;
};

class Walker {
 public:
  Walker(const SystemSettings& settings, const rules::ListSets& lists, std::string appFolder,
         RunControls& controls, WalkHooks& hooks, WalkOptions options = {});
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // Files read ahead by detection workers (null: the walk reads every file itself).
  void SetFileJobs(FileJobs* jobs) { jobs_ = jobs; }
  // Quick and date-specified searches: files excluded and described ahead of the walk
  // (null: the walk asks the lists and describes every file itself).
  void SetQuickAhead(QuickAhead* ahead) { ahead_ = ahead; }
  // The run index's record of the current file as the lister looked it up (null: none).
  const QuickLog::AheadRecord* AheadRecord() const { return aheadRecord_; }
  // The worker's outcome for `path`: the file read ahead, or with `extracted` the
  // document or archive searched ahead; null when the walk does that itself.
  std::unique_ptr<FileOutcome> TakeOutcome(const std::string& path, bool extracted = false);
  // Enters a document's or archive's findings searched ahead as those of the current
  // file; `outcome` must stay until the file is done.
  void ApplyOutcome(const FileOutcome& outcome) { hooks_.ApplyOutcome(outcome); }

  // Walks one target (a file, a folder or a mount point).
  void WalkTarget(SearchTarget& target);
  void WalkFolder(const std::string& folder);

  // The per-file steps, public for text acquisition and for tests.
  void CountSearchedFile(const std::string& path);
  void CountExcludedFile(const std::string& path);
  void FillCurrentFile(const std::string& path);
  void SearchOneFile();
  // Reads the current file (or, for text acquisition, a work file) block by block.
  // Returns false when the file could not be opened or read.
  bool ReadFileBlocks(const std::string& path);
  bool ReadFileBlocks() { return ReadFileBlocks(currentPath_); }
  void AddFileToTotals();
  void RestoreLastAccess();

  // Adds an error row for the current path and counts it.
  void AddError(const std::string& kind, const std::string& message);

  const FileFilters& Filters() const { return filters_; }
  CurrentFile& Current() {
    if (undescribed_ != nullptr) DescribeSkipped();
    return current_;
  }
  const std::string& CurrentPath() const { return currentPath_; }
  RunTotals& Totals() { return totals_; }
  RunTotals& TargetTotals() { return targetTotals_; }
  void ResetTargetTotals() { targetTotals_.Reset(); }

 private:
  void EnterFolder(int& parentFd, const char* name, const std::string& folder, dev_t device,
                   std::size_t depth);
  void WalkOpenFolder(int fd, const std::string& folder, dev_t device, std::size_t depth,
                      int* parentBack);
  void FolderError(int parentFd, const char* name, const std::string& folder);
  // The descriptor and name through which a path is reached: the walked folder's
  // descriptor and the file's name for the current file of a folder walk, else the path.
  std::pair<int, const char*> Locate(const std::string& path) const;
  void FillCurrentFileAt(int dirFd, const char* name, const std::string& path);
  void WaitWhilePaused();
  // The worker's outcome for the file at `path`, when one read it, or the lister's
  // description of it; null otherwise.
  void CountSearchedFile(const std::string& path, const FileOutcome* outcome,
                         const struct statx* described = nullptr);
  void SearchOneFile(const FileOutcome* outcome);
  void FillFromStatx(const std::string& path, const struct statx& sx);
  void OpenAndFill(const std::string& path);
  // Opens the file to be searched and keeps it for the block reader; false with errno set.
  bool OpenHeld(const std::string& path);
  // Quick and date-specified searches: describes the file without opening it (an
  // unchanged file is never opened); false with errno set.
  bool StatHeld(const std::string& path);
  // Opens or describes the file as the search mode wants.
  bool HoldFile(const std::string& path) {
    return options_.mode == SearchMode::Normal ? OpenHeld(path) : StatHeld(path);
  }
  void CloseHeld();
  void LogOnce(const std::string& path);
  // A quick search's file the lister found unchanged and skipped by its record: counted
  // and logged as a skipped file is, without a description; false when the run wants
  // the usual steps.
  bool SkipUnchanged(const struct statx& described, const QuickLog::AheadRecord& record);
  // Describes the current file skipped undescribed, as the usual steps would have.
  void DescribeSkipped();

  const SystemSettings& settings_;
  std::string appFolder_;
  RunControls& controls_;
  WalkHooks& hooks_;
  WalkOptions options_;
  FileFilters filters_;
  std::vector<platform::MountEntry> mounts_;
  SearchTarget* target_ = nullptr;
  std::string drive_;  // mount point of the target being walked
  CurrentFile current_;
  std::string currentPath_;
  std::string lastLogged_;
  RunTotals totals_;
  RunTotals targetTotals_;
  std::vector<char> buffer_;
  // The file opened (or, in quick and date-specified searches, only described) when it
  // was counted; an open one is handed to the block reader.
  int heldFd_ = -1;
  std::string heldPath_;
  bool heldNoAtime_ = false;
  bool heldRegular_ = false;
  uint64_t heldSize_ = 0;
  struct statx heldStatx_ {};
  // The folder whose files are being walked, and the current file's name in it.
  int dirFd_ = -1;
  std::string currentName_;
  uid_t euid_ = 0;
  FileJobs* jobs_ = nullptr;
  QuickAhead* ahead_ = nullptr;
  const QuickLog::AheadRecord* aheadRecord_ = nullptr;
  // The statx of the current file while it is skipped undescribed (the lister's entry,
  // valid until the next file).
  const struct statx* undescribed_ = nullptr;
  std::size_t heldFolderBudget_ = 0;
  uid_t currentUid_ = 0;
  bool accessUntouched_ = false;  // the last read left the access time alone
  bool createdFromChange_ = false;  // no birth time: the creation time is the change time
};

}  // namespace kensora::scan
