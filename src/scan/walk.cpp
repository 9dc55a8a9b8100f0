// The file walk: targets, folders, files, the block reader and the run counters
// (the walk half of KVMDFDMD).
#include "scan/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "scan/file_jobs.h"
#include "scan/quick_ahead.h"

namespace kensora::scan {
namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileTime ToFileTime(const struct statx_timestamp& t) {
  return FileTime{t.tv_sec, t.tv_nsec, true};
}

// Shown type name of a file: the extension's own name, as a desktop does for types it
// has no description of; written into `out`, keeping its buffer.
void TypeNameInto(const std::string& ext, std::string& out) {
  if (ext.empty()) {
    out.assign("ファイル");
    return;
  }
  out.assign(ext, 1);
  out.append(" ファイル");
}

// Empties the current file description as CurrentFile::Clear does, but hands the
// strings' buffers back so that the next file's description allocates nothing.
void ClearKeepingBuffers(CurrentFile& f) {
  std::string path = std::move(f.path), name = std::move(f.name), folder = std::move(f.folder),
              typeName = std::move(f.typeName), extension = std::move(f.extension);
  f.Clear();
  auto giveBack = [](std::string& from, std::string& to) {
    from.clear();
    to = std::move(from);
  };
  giveBack(path, f.path);
  giveBack(name, f.name);
  giveBack(folder, f.folder);
  giveBack(typeName, f.typeName);
  giveBack(extension, f.extension);
}

// Opens `name` of the folder open as `dirFd` (AT_FDCWD: a path) for reading.
int OpenForReading(int dirFd, const char* name, bool tryNoAtime, bool& noAtime) {
  // O_NONBLOCK: a FIFO put in a file's place never blocks the open.
  const int base = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  noAtime = false;
  if (tryNoAtime) {
    fd = ::openat(dirFd, name, base | O_NOATIME);
    noAtime = fd >= 0;
    if (fd >= 0 || (errno != EPERM && errno != EINVAL)) return fd;
  }
  return ::openat(dirFd, name, base);
}

// Folders are opened without following a link and without blocking.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// How many folder descriptors a walk keeps open along its current branch; deeper down a
// parent is closed while its sub-folder is walked and opened again through "..".
std::size_t HeldFolderBudget(std::size_t wanted) {
  if (wanted > 0) return wanted;
  struct rlimit rl {};
  std::size_t limit = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    limit = static_cast<std::size_t>(rl.rlim_cur);
  }
  std::size_t open = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(fds)) open += e->d_name[0] != '.';
    ::closedir(fds);
  }
  // A quarter of the descriptors still free, leaving the rest to the converters, the
  // unpacker, the database and the logs.
  return std::clamp<std::size_t>((limit > open ? limit - open : 0) / 4, 2, 256);
}

bool SameFolder(int fd, const struct stat& expected) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == expected.st_dev &&
         st.st_ino == expected.st_ino;
}

bool SameTime(const struct timespec& a, const FileTime& b) {
  return b.valid && a.tv_sec == b.sec && a.tv_nsec == b.nsec;
}

}  // namespace

Walker::Walker(const SystemSettings& settings, const rules::ListSets& lists, std::string appFolder,
               RunControls& controls, WalkHooks& hooks, WalkOptions options)
    : settings_(settings),
      appFolder_(std::move(appFolder)),
      controls_(controls),
      hooks_(hooks),
      options_(options),
      filters_(settings, lists, appFolder_),
      mounts_(platform::ReadMountTable()),
      euid_(::geteuid()),
      heldFolderBudget_(HeldFolderBudget(options_.maxHeldFolders)) {
  if (options_.blockSize == 0) options_.blockSize = kBlockSize;
  buffer_.resize(options_.blockSize);
}

Walker::~Walker() { CloseHeld(); }

void Walker::AddError(const std::string& kind, const std::string& message) {
  if (undescribed_ != nullptr) DescribeSkipped();
  current_.listed = true;
  ++totals_.errorEvents;
  ++targetTotals_.errorEvents;
  hooks_.AddErrorRow(currentPath_, kind, message);
  hooks_.Progress(totals_, targetTotals_);
}

void Walker::LogOnce(const std::string& path) {
  if (controls_.stop) return;
  if (path == lastLogged_) return;
  hooks_.LogOpenedFile(path);  // the long form of a path is the path itself
  lastLogged_ = path;
}

void Walker::WaitWhilePaused() {
  if (!controls_.pause) return;
  hooks_.Paused(true);
  while (controls_.pause && !controls_.stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hooks_.Yield();
  }
  // The request is the front end's alone: clearing it here could undo a pause set again
  // just as this one ended (a stop clears it itself).
  hooks_.Paused(false);
}

bool KeepsSeenSets(const std::string& ext) {
  static const char* const kExt[] = {".ZIP", ".LZH", ".TAR", ".Z",    ".TAZ",  ".TZ",
                                     ".BZ2", ".TBZ", ".GZ",  ".TGZ",  ".EXE",  ".XLSX",
                                     ".DOCX", ".PPTX", ".VSDX"};
  for (const char* e : kExt) {
    if (ext == e) return true;
  }
  return false;
}

FileTime ModifiedTimeOf(const struct statx& sx) { return ToFileTime(sx.stx_mtime); }

FileTime CreatedTimeOf(const struct statx& sx) {
  return (sx.stx_mask & STATX_BTIME) == 0 ? ToFileTime(sx.stx_ctime) : ToFileTime(sx.stx_btime);
}

unsigned char EntryType(int dirFd, const char* name, unsigned char dType) {
  if (dType != DT_UNKNOWN) return dType;
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
}

TargetPlace LocateTarget(const std::string& targetPath, const std::vector<platform::MountEntry>& mounts) {
  TargetPlace place;
  place.path = targetPath;
  while (place.path.size() > 1 && place.path.back() == '/') place.path.pop_back();
  std::string absolute = place.path;
  if (absolute.empty() || absolute[0] != '/') {
    char buf[4096];
    if (::getcwd(buf, sizeof buf) != nullptr) absolute = JoinPath(buf, place.path);
  }
  place.mount = platform::FindMountFor(mounts, absolute);
  return place;
}

void Walker::WalkTarget(SearchTarget& target) {
  target_ = &target;
  const TargetPlace place = LocateTarget(target.path, mounts_);
  const std::string& path = place.path;
  const platform::MountEntry* mount = place.mount;
  drive_ = mount != nullptr ? mount->mountPoint : "";
  const bool pseudo = mount != nullptr && platform::IsPseudoFileSystem(mount->fsType);

  struct stat st {};
  const bool exists = !path.empty() && ::lstat(path.c_str(), &st) == 0;
  if (exists && !pseudo && S_ISDIR(st.st_mode)) {
    WalkFolder(path);
  } else if (exists && !pseudo && !S_ISLNK(st.st_mode)) {
    // A file given directly is always searched, whatever the lists say; only a
    // regular file is ever opened.
    currentPath_ = path;
    hooks_.ClearFileStop();
    if (S_ISREG(st.st_mode)) {
      std::unique_ptr<FileOutcome> outcome = TakeOutcome(path);
      CountSearchedFile(path, outcome.get());
      SearchOneFile(outcome.get());
      if (outcome != nullptr && jobs_ != nullptr) jobs_->Recycle(std::move(outcome));
    } else {
      CountExcludedFile(path);
    }
  } else {
    current_.Clear();
    currentPath_ = path;
    current_.path = path;
    current_.typeName = target.kindText;
    AddError("エラー", "指定されたファイルフォルダにアクセスできません。");
  }
  target.bytesSearched = targetTotals_.bytes;
  target.filesSearched = targetTotals_.searchedFiles;
  target_ = nullptr;
}

void Walker::WalkFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    current_.Clear();
    currentPath_ = folder;
    current_.path = folder;
    current_.typeName = "フォルダ";
    AddError("", "");
    return;
  }
  int cwd = AT_FDCWD;
  EnterFolder(cwd, folder.c_str(), folder, st.st_dev, 0);
}

std::pair<int, const char*> Walker::Locate(const std::string& path) const {
  if (dirFd_ >= 0 && path == currentPath_) return {dirFd_, currentName_.c_str()};
  return {AT_FDCWD, path.c_str()};
}

void Walker::FolderError(int parentFd, const char* name, const std::string& folder) {
  current_.Clear();
  currentPath_ = folder;
  FillCurrentFileAt(parentFd, name, folder);
  AddError("", "");
}

// Enters the folder `name` of the folder open as `parentFd` (full path `folder`). Deeper
// than the descriptor budget, `parentFd` is closed while the sub-folder is walked and
// opened again afterwards (-1 when that failed).
void Walker::EnterFolder(int& parentFd, const char* name, const std::string& folder,
                         dev_t device, std::size_t depth) {
  if (filters_.IsExcludedFolder(folder)) {
    current_.Clear();
    current_.path = folder;
    current_.typeName = "フォルダ";
    hooks_.ClearFileStop();
    currentPath_ = folder;
    AddError("除外", "フォルダ除外設定により検索処理をスキップしました。");
    return;
  }
  ++totals_.folders;
  ++targetTotals_.folders;
  const int fd = ::openat(parentFd, name, kFolderOpenFlags);
  if (fd < 0) {
    FolderError(parentFd, name, folder);
    return;
  }
  struct stat parent {};
  const bool release = parentFd != AT_FDCWD && depth > heldFolderBudget_ &&
                       ::fstat(parentFd, &parent) == 0;
  if (!release) {
    WalkOpenFolder(fd, folder, device, depth, nullptr);
    return;
  }
  ::close(parentFd);
  int back = -1;
  WalkOpenFolder(fd, folder, device, depth, &back);
  if (!SameFolder(back, parent)) {
    // ".." did not lead back (the sub-folder was moved meanwhile): try the parent's path,
    // and give up when that is not the same folder either.
    if (back >= 0) ::close(back);
    back = ::open(ParentOf(folder).c_str(), kFolderOpenFlags);
    if (back >= 0 && !SameFolder(back, parent)) {
      ::close(back);
      back = -1;
    }
  }
  parentFd = back;
}

// Walks the folder open as `fd` (closed here): its files, then its sub-folders. With
// `parentBack`, the parent is opened again through ".." before `fd` is closed.
void Walker::WalkOpenFolder(int fd, const std::string& folder, dev_t device, std::size_t depth,
                            int* parentBack) {
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> files, folders;
  // A quick search's lister listed the folder already: taken while it is unchanged since.
  struct stat now {};
  QuickAhead::FolderListing listed;
  if (ahead_ != nullptr && ::fstat(fd, &now) == 0 && ahead_->TakeListing(folder, now, listed)) {
    listed.ForEach([&](const char* n, unsigned char type) {
      (type == DT_DIR ? folders : files).push_back(Entry{n, type});
    });
  } else {
    const int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
      if (listFd >= 0) ::close(listFd);
      current_.Clear();
      currentPath_ = folder;
      FillCurrentFileAt(fd, "", folder);
      AddError("", "");
      if (parentBack != nullptr) *parentBack = ::openat(fd, "..", kFolderOpenFlags);
      ::close(fd);
      return;
    }
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      const unsigned char type = EntryType(fd, n, e->d_type);
      (type == DT_DIR ? folders : files).push_back(Entry{n, type});
    }
    ::closedir(dir);
  }

  // Files are reached through the folder's descriptor, so that no path length limits them.
  dirFd_ = fd;
  for (const auto& f : files) {
    if (controls_.stop) break;
    hooks_.ClearFileStop();
    // JoinPath in place: the path's buffer is reused file after file.
    currentPath_.assign(folder);
    if (currentPath_.empty() || currentPath_.back() != '/') currentPath_.push_back('/');
    currentPath_.append(f.name);
    currentName_ = f.name;
    WaitWhilePaused();
    // Links are never followed and only regular files are ever opened: FIFOs, sockets
    // and devices count as excluded files.
    const bool regular = f.type == DT_REG || f.type == DT_UNKNOWN;
    const QuickAhead::Entry* ahead = regular && ahead_ != nullptr ? ahead_->Take(currentPath_) : nullptr;
    std::unique_ptr<FileOutcome> outcome;
    if (!regular || (ahead != nullptr ? ahead->excluded : filters_.IsExcludedFile(currentPath_))) {
      CountExcludedFile(currentPath_);
    } else if ((outcome = TakeOutcome(currentPath_)) != nullptr) {
      CountSearchedFile(currentPath_, outcome.get());
      SearchOneFile(outcome.get());
      if (jobs_ != nullptr) jobs_->Recycle(std::move(outcome));
    } else if (ahead != nullptr && ahead->described) {
      // Described and looked up by the lister: no system call of its own.
      CloseHeld();
      if (!ahead->record.skips || !SkipUnchanged(ahead->stat, ahead->record)) {
        CountSearchedFile(currentPath_, nullptr, &ahead->stat);
        aheadRecord_ = &ahead->record;
        SearchOneFile();
        aheadRecord_ = nullptr;
      }
    } else if (!HoldFile(currentPath_) && errno == ENOENT) {
      // Deleted since the folder was listed: reported like any path that does not exist,
      // and not counted as searched.
      current_.Clear();
      current_.path = currentPath_;
      current_.typeName = "ファイル";
      AddError("エラー", "指定されたファイルフォルダにアクセスできません。");
      hooks_.FileDone(current_, false);
    } else {
      CountSearchedFile(currentPath_);
      SearchOneFile();
    }
    hooks_.Yield();
    undescribed_ = nullptr;
  }
  dirFd_ = -1;
  currentName_.clear();

  for (std::size_t i = 0; i < folders.size() && !controls_.stop; ++i) {
    const std::string& name = folders[i].name;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
      continue;  // gone, or no longer a folder
    }
    if (st.st_dev != device) continue;  // another file system: a target of its own
    EnterFolder(fd, name.c_str(), JoinPath(folder, name), device, depth + 1);
    if (fd < 0) {
      // This folder could not be found again after a deep sub-folder: the walk of it
      // ends with one row, and its remaining sub-folders are not visited.
      if (i + 1 < folders.size()) {
        current_.Clear();
        currentPath_ = folder;
        current_.path = folder;
        current_.typeName = "フォルダ";
        AddError("", "");
      }
      break;
    }
  }
  if (parentBack != nullptr) *parentBack = fd >= 0 ? ::openat(fd, "..", kFolderOpenFlags) : -1;
  if (fd >= 0) ::close(fd);
}

void Walker::FillCurrentFile(const std::string& path) {
  const auto [dirFd, name] = Locate(path);
  FillCurrentFileAt(dirFd, name, path);
}

// `name` of the folder open as `dirFd`; an empty name is that folder itself.
void Walker::FillCurrentFileAt(int dirFd, const char* name, const std::string& path) {
  current_.path = path;
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | (name[0] == 0 ? AT_EMPTY_PATH : 0);
  if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return;  // neither file nor folder: path only
  }
  FillFromStatx(path, sx);
}

void Walker::FillFromStatx(const std::string& path, const struct statx& sx) {
  // Assigned in place: the description's buffers are reused file after file.
  current_.path = path;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    current_.name.clear();
    current_.folder.clear();
  } else {
    current_.name.assign(path, slash + 1);  // GetFileNamePart
    if (slash == 0) {
      current_.folder.assign("/");           // ParentOf
    } else {
      current_.folder.assign(path, 0, slash);
    }
  }
  current_.drive = drive_;
  current_.attributes = sx.stx_mode;
  currentUid_ = sx.stx_uid;
  current_.modified = ModifiedTimeOf(sx);
  current_.accessed = ToFileTime(sx.stx_atime);
  createdFromChange_ = (sx.stx_mask & STATX_BTIME) == 0;
  current_.created = CreatedTimeOf(sx);
  if (S_ISDIR(sx.stx_mode)) {
    current_.size = 0;
    current_.typeName = "フォルダ";
    current_.extension.clear();
  } else {
    current_.size = sx.stx_size;
    // The extension of the name alone: the folder part is never scanned again.
    ExtensionInto(slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1),
                  current_.extension);
    TypeNameInto(current_.extension, current_.typeName);
  }
}

// Opens a file the walk is about to search and describes it from the open file, so
// that the reader needs neither a second lookup nor a second open. Quick and
// date-specified searches only describe it: whether it is read at all is decided from
// that description.
void Walker::OpenAndFill(const std::string& path) {
  if (heldPath_ != path) HoldFile(path);
  if (heldPath_ != path) {
    FillCurrentFile(path);
    return;
  }
  FillFromStatx(path, heldStatx_);
}

bool Walker::StatHeld(const std::string& path) {
  CloseHeld();
  const auto [dirFd, name] = Locate(path);
  struct statx sx {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return false;
  }
  heldPath_ = path;
  heldStatx_ = sx;
  return true;
}

bool Walker::OpenHeld(const std::string& path) {
  CloseHeld();
  bool noAtime = false;
  const auto [dirFd, name] = Locate(path);
  const int fd = OpenForReading(dirFd, name, true, noAtime);
  if (fd < 0) return false;
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  heldFd_ = fd;
  heldPath_ = path;
  heldNoAtime_ = noAtime;
  heldRegular_ = S_ISREG(sx.stx_mode);
  heldSize_ = sx.stx_size;
  heldStatx_ = sx;
  return true;
}

void Walker::CloseHeld() {
  if (heldFd_ >= 0) ::close(heldFd_);
  heldFd_ = -1;
  heldPath_.clear();
}

std::unique_ptr<FileOutcome> Walker::TakeOutcome(const std::string& path, bool extracted) {
  if (jobs_ == nullptr || controls_.stop) return nullptr;
  // A pause asked for while the walk waits is honoured (and shown) there.
  std::unique_ptr<FileOutcome> outcome = jobs_->Take(path, extracted, [this] { WaitWhilePaused(); });
  // After a stop the walk reads nothing more: a file read ahead is dropped.
  if (controls_.stop) return nullptr;
  return outcome;
}

void Walker::CountSearchedFile(const std::string& path) { CountSearchedFile(path, nullptr); }

void Walker::CountSearchedFile(const std::string& path, const FileOutcome* outcome,
                               const struct statx* described) {
  ClearKeepingBuffers(current_);
  if (outcome != nullptr) {
    CloseHeld();
    FillFromStatx(path, outcome->stat);
  } else if (described != nullptr) {
    FillFromStatx(path, *described);
  } else {
    OpenAndFill(path);
  }
  hooks_.ResetFileFindings();
  ++totals_.searchedFiles;
  ++targetTotals_.searchedFiles;
  ++totals_.files;
  ++targetTotals_.files;
  totals_.bytes += current_.size;
  targetTotals_.bytes += current_.size;
  if (target_ != nullptr) {
    target_->bytesSearched = targetTotals_.bytes;
    target_->filesSearched = targetTotals_.searchedFiles;
  }
  hooks_.Progress(totals_, targetTotals_);
}

bool Walker::SkipUnchanged(const struct statx& described, const QuickLog::AheadRecord& record) {
  if (options_.mode != SearchMode::Quick || !hooks_.QuickSkipUnchanged(record)) return false;
  // CountSearchedFile and SearchOneFile for a file skipped by its record, less what only
  // the file's description is for: the description is made when an error row asks.
  undescribed_ = &described;
  ++totals_.searchedFiles;
  ++targetTotals_.searchedFiles;
  ++totals_.files;
  ++targetTotals_.files;
  totals_.bytes += described.stx_size;
  targetTotals_.bytes += described.stx_size;
  if (target_ != nullptr) {
    target_->bytesSearched = targetTotals_.bytes;
    target_->filesSearched = targetTotals_.searchedFiles;
  }
  hooks_.Progress(totals_, targetTotals_);
  LogOnce(currentPath_);
  return true;
}

void Walker::DescribeSkipped() {
  const struct statx& sx = *undescribed_;
  undescribed_ = nullptr;
  ClearKeepingBuffers(current_);
  FillFromStatx(currentPath_, sx);
  hooks_.ResetFileFindings();
}

void Walker::CountExcludedFile(const std::string& path) {
  current_.Clear();
  hooks_.ResetFileFindings();
  ++totals_.files;
  ++targetTotals_.files;
  ++totals_.excludedFiles;
  ++targetTotals_.excludedFiles;
  hooks_.Progress(totals_, targetTotals_);
  hooks_.FileDone(current_, false);
}

void Walker::SearchOneFile() { SearchOneFile(nullptr); }

void Walker::SearchOneFile(const FileOutcome* outcome) {
  LogOnce(currentPath_);
  accessUntouched_ = false;
  bool search = true;
  bool fromDatabase = false;
  if (options_.mode == SearchMode::DateSpecified && !hooks_.QuickDateCheck(current_)) {
    search = false;
  }
  if (search && options_.mode != SearchMode::Normal) {
    const int r = hooks_.QuickLogCheck(current_);
    if (r == 1) search = false;
    if (r == 2) {
      search = false;
      fromDatabase = true;
    }
  }
  const std::string& ext = current_.extension;
  if (search && ext.size() >= 2 && ext.back() == '_') search = false;  // ".*_"

  if (search && outcome != nullptr) {
    // Read by a worker, which has also put the access time back.
    hooks_.ApplyOutcome(*outcome);
    accessUntouched_ = true;
    if (outcome->createdChanged) current_.created = outcome->created;
    if (!outcome->readOk) AddError("", "");
    if (controls_.skip || outcome->skipped) {
      current_.listed = true;
      controls_.skip = false;
    }
  } else if (search) {
    // Text acquisition may move the current path (to a member); the file's own stays.
    const std::string path = currentPath_;
    bool ok = true;
    if (filters_.IsConvertedExtension(ext)) {
      hooks_.ClearSeenSets();
      if (!hooks_.ExtractFileSearch(*this, path)) ok = ReadFileBlocks(path);
    } else {
      ok = ReadFileBlocks(path);
    }
    if (!ok) AddError("", "");
    if (controls_.skip) {
      current_.listed = true;
      controls_.skip = false;
    }
  }
  CloseHeld();  // a file that was not read
  if (search || fromDatabase) AddFileToTotals();
  // Only a file that was read can have had its access time moved; one skipped or
  // restored from the quick database is left entirely alone.
  if (search) RestoreLastAccess();
  // Quick-search record: 1 for a file without a row; 9 asks for the detected record
  // (the run keeps it only for a findings row without an error row). A file cut short
  // by the stop button is not recorded, so that the next search reads it whole.
  if (search && options_.keepQuickRecords && !controls_.stop) {
    hooks_.QuickLogAdd(current_, current_.listed ? 9 : 1);
  }
  hooks_.FileDone(current_, true);
}

bool Walker::ReadFileBlocks(const std::string& path) {
  const std::string ext = GetExtension(GetLongPath(path));
  if (!KeepsSeenSets(ext)) hooks_.ClearSeenSets();
  const bool isCurrent = path == current_.path;
  // Reading without touching the access time needs the file's owner (or privilege).
  const bool tryNoAtime = euid_ == 0 || (isCurrent && currentUid_ == euid_);
  bool noAtime = false;
  int fd = -1;
  bool regular = false;
  uint64_t size = 0;
  if (heldFd_ >= 0 && path == heldPath_) {
    fd = heldFd_;  // opened when the file was counted
    heldFd_ = -1;
    heldPath_.clear();
    noAtime = heldNoAtime_;
    regular = heldRegular_;
    size = heldSize_;
  } else {
    const auto [dirFd, name] = Locate(path);
    fd = OpenForReading(dirFd, name, tryNoAtime, noAtime);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return false;
    }
    regular = S_ISREG(st.st_mode);
    size = static_cast<uint64_t>(st.st_size);
  }
  if (!regular || size == 0) {
    ::close(fd);
    if (isCurrent) accessUntouched_ = true;
    return true;
  }
  LogOnce(currentPath_);
  if (size > buffer_.size()) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const uint64_t expected = size;
  uint64_t total = 0;
  bool ok = true;
  while (true) {
    if (controls_.stop) break;
    if (controls_.skip) break;
    hooks_.Yield();
    // Whole blocks: a short read inside the file is not the end of a block.
    size_t got = 0;
    bool eof = false;
    while (got < buffer_.size()) {
      const ssize_t n = ::read(fd, buffer_.data() + got, buffer_.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) {
        eof = true;
        break;
      }
      got += static_cast<size_t>(n);
      // The size known at opening ends the file without one more read.
      if (total + got == expected) {
        eof = true;
        break;
      }
    }
    total += got;
    if (got == 0) break;
    if (!hooks_.SearchBlock(buffer_.data(), got)) break;
    if (eof) break;
  }
  if (isCurrent) {
    accessUntouched_ = noAtime;
    struct stat after {};
    if (!noAtime && ::fstat(fd, &after) == 0 && SameTime(after.st_atim, current_.accessed)) {
      accessUntouched_ = true;  // the file system did not move it (relatime, noatime)
    }
  }
  ::close(fd);
  return ok;
}

void Walker::AddFileToTotals() { hooks_.AddFileToTotals(totals_, targetTotals_); }

void Walker::RestoreLastAccess() {
  // Files are read with O_NOATIME wherever the kernel allows it; this is the fallback
  // for reads it refused (files of other owners, converters run as separate processes).
  if (currentPath_ != current_.path || !current_.accessed.valid || accessUntouched_) return;
  const auto [dirFd, name] = Locate(currentPath_);
  struct statx sx {};
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0 ||
      !S_ISREG(sx.stx_mode)) {
    return;
  }
  // Setting a time always moves the change time, so do it only when the access time
  // really moved (relatime and noatime mounts often leave it).
  if (sx.stx_atime.tv_sec == current_.accessed.sec &&
      static_cast<int64_t>(sx.stx_atime.tv_nsec) == current_.accessed.nsec) {
    return;
  }
  struct timespec times[2];
  times[0].tv_sec = current_.accessed.sec;
  times[0].tv_nsec = current_.accessed.nsec;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_OMIT;
  if (::utimensat(dirFd, name, times, AT_SYMLINK_NOFOLLOW) != 0) return;
  // Where the change time stands in for the creation time, the file now shows a new
  // one: take it, so that the quick-search record matches what the next search sees.
  if (createdFromChange_ &&
      ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0) {
    current_.created = ToFileTime(sx.stx_ctime);
  }
}

}  // namespace kensora::scan
