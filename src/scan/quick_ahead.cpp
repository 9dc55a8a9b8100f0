// The lister of a quick or date-specified search and the walk's side of its entries.
#include "scan/quick_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <utility>

#include "platform/drives.h"
#include "scan/file_filters.h"
#include "scan/quick_run.h"
#include "scan/walk.h"

namespace kensora::scan {
namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// Entries handed over but not yet taken: enough that neither side waits for the other
// file by file.
constexpr std::size_t kWindow = 4096;
// Entries the lister gathers before it hands them over (a folder's end hands over too).
constexpr std::size_t kBatch = 128;

}  // namespace

// Lists the files of the targets in the walk's order: in each folder its files in
// listing order, then its sub-folders on the same file system, leaving out the folders
// the lists exclude. Only what the walk would search is described.
class QuickAhead::Lister {
 public:
  explicit Lister(QuickAhead& ahead)
      : ahead_(ahead),
        filters_(ahead.settings_, ahead.lists_, ahead.appFolder_),
        mounts_(platform::ReadMountTable()) {}

  void Run() {
    for (const SearchTarget& t : ahead_.targets_) {
      if (!ListTarget(t)) break;
    }
    if (!batch_.empty()) ahead_.Push(batch_);
    ahead_.ListerDone();
  }

 private:
  bool Going() const { return !ahead_.controls_.stop; }

  bool WaitWhilePaused() const {
    const RunControls& c = ahead_.controls_;
    while (c.pause && !c.stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !c.stop;
  }

  bool ListTarget(const SearchTarget& target) {
    const TargetPlace place = LocateTarget(target.path, mounts_);
    if (place.mount != nullptr && platform::IsPseudoFileSystem(place.mount->fsType)) return Going();
    struct stat st {};
    if (place.path.empty() || ::lstat(place.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Going();  // a file given directly is described by the walk itself
    }
    return ListFolder(place.path, st.st_dev);
  }

  bool ListFolder(const std::string& folder, dev_t device) {
    if (!WaitWhilePaused()) return false;
    if (filters_.IsExcludedFolder(folder)) return true;
    const int fd = ::open(folder.c_str(), kFolderOpenFlags);
    if (fd < 0) return true;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return true;
    }
    files_.clear();
    std::vector<std::string> folders;
    while (dirent* e = ::readdir(dir)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      const unsigned char type = EntryType(fd, n, e->d_type);
      if (type == DT_DIR) {
        folders.emplace_back(n);
      } else if (type == DT_REG || type == DT_UNKNOWN) {
        files_.emplace_back(n);  // the walk reads only these
      }
    }
    for (const std::string& name : files_) {
      if (!Going()) break;
      Entry& e = batch_.emplace_back();
      e.path.reserve(folder.size() + 1 + name.size());
      e.path.assign(folder);
      if (e.path.empty() || e.path.back() != '/') e.path.push_back('/');
      e.path.append(name);
      e.excluded = filters_.IsExcludedFile(e.path);
      e.described = !e.excluded &&
                    ::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                            &e.stat) == 0;
      if (e.described && ahead_.log_ != nullptr) {
        // The times and size the walk would describe the file with.
        described_.modified = ToQuickTime(ModifiedTimeOf(e.stat));
        described_.created = ToQuickTime(CreatedTimeOf(e.stat));
        described_.size = static_cast<int64_t>(e.stat.stx_size);
        e.record = ahead_.log_->LookUpAhead(e.path, &described_);
      }
      if (batch_.size() >= kBatch && !ahead_.Push(batch_)) break;
    }
    // The sub-folders the walk enters: still folders, on the same file system.
    std::vector<std::string> entered;
    for (std::string& name : folders) {
      struct stat st {};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
          st.st_dev == device) {
        entered.push_back(std::move(name));
      }
    }
    ::closedir(dir);
    if (!Going()) return false;
    if (!batch_.empty() && !ahead_.Push(batch_)) return false;
    for (const std::string& name : entered) {
      std::string path = folder;
      if (path.empty() || path.back() != '/') path.push_back('/');
      path.append(name);
      if (!ListFolder(path, device)) return false;
    }
    return true;
  }

  QuickAhead& ahead_;
  FileFilters filters_;
  std::vector<platform::MountEntry> mounts_;
  std::vector<std::string> files_;  // the names of the folder being listed
  std::vector<Entry> batch_;
  QuickFile described_;  // the file being looked up, without its path
};

QuickAhead::QuickAhead(const SystemSettings& settings, const rules::ListSets& lists,
                       std::string appFolder, RunControls& controls, std::vector<SearchTarget> targets,
                       QuickLog* log)
    : settings_(settings),
      lists_(lists),
      appFolder_(std::move(appFolder)),
      controls_(controls),
      targets_(std::move(targets)),
      log_(log) {
  lister_ = std::thread([this] {
    Lister lister(*this);
    lister.Run();
  });
}

QuickAhead::~QuickAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  room_.notify_all();
  if (lister_.joinable()) lister_.join();
}

bool QuickAhead::Push(std::vector<Entry>& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A stop sets a flag without a wake-up: look at it every 50 ms.
  while (!closing_ && !controls_.stop && shared_.size() >= kWindow) {
    room_.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (closing_ || controls_.stop) return false;
  // Entries the walk is done with are freed here, on the lister's thread.
  std::vector<Entry> spent;
  spent.swap(returned_);
  if (shared_.empty()) {
    shared_.swap(batch);
  } else {
    shared_.insert(shared_.end(), std::make_move_iterator(batch.begin()),
                   std::make_move_iterator(batch.end()));
  }
  batch.clear();
  lock.unlock();
  listed_.notify_one();
  return true;
}

void QuickAhead::ListerDone() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  listed_.notify_one();
}

bool QuickAhead::Refill(std::size_t& scan) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (shared_.empty() && !done_ && !controls_.stop) {
    listed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (shared_.empty()) return false;
  if (next_ == local_.size()) {
    // All taken or passed over: the lister frees them.
    if (returned_.empty()) {
      returned_.swap(local_);
    } else {
      local_.clear();
    }
    local_.swap(shared_);
    scan = 0;
  } else {
    // What was taken or passed over makes room for what comes.
    scan -= next_;
    local_.erase(local_.begin(), local_.begin() + static_cast<std::ptrdiff_t>(next_));
    local_.insert(local_.end(), std::make_move_iterator(shared_.begin()),
                  std::make_move_iterator(shared_.end()));
    shared_.clear();
  }
  next_ = 0;
  lock.unlock();
  room_.notify_one();
  return true;
}

const QuickAhead::Entry* QuickAhead::Take(const std::string& path) {
  if (lost_) return nullptr;
  std::size_t i = next_;
  while (true) {
    for (; i < local_.size(); ++i) {
      if (local_[i].path == path) {
        next_ = i + 1;
        ++taken_;
        return &local_[i];
      }
    }
    if (local_.size() - next_ >= kWindow) {
      // A whole window without the walk's file: the tree changed between the two
      // listings. The walk decides its files itself from here on.
      lost_ = true;
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      room_.notify_all();
      return nullptr;
    }
    if (!Refill(i)) return nullptr;
  }
}

}  // namespace kensora::scan
