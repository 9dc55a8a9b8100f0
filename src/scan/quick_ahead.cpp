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
#include "scan/folder_entries.h"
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
// Entries the lister lists ahead, not yet looked up, while the run's thread loads the
// run index; beyond them it waits for the index.
constexpr std::size_t kPendingMax = 32768;

}  // namespace

// Lists the files of the targets in the walk's order: in each folder its files in
// listing order, then its sub-folders on the same file system, leaving out the folders
// the lists exclude. Only what the walk would search is described.
class QuickAhead::Lister {
 public:
  explicit Lister(QuickAhead& ahead)
      : ahead_(ahead),
        filters_(ahead.settings_, ahead.lists_, ahead.appFolder_),
        mounts_(platform::ReadMountTable()),
        batch_(std::make_unique<Batch>()) {}

  void Run() {
    bool going = true;
    for (const SearchTarget& t : ahead_.targets_) {
      if (!(going = ListTarget(t))) break;
    }
    if (going && Seal() && !pending_.empty()) HandOver();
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
    return ListFolder(place.path, st);
  }

  // Lists `folder`, described as `seen` before it is opened (its device is the one the
  // walk stays on): its listing first, for the walk to take when it enters the folder,
  // then its files, then its sub-folders in turn.
  bool ListFolder(const std::string& folder, const struct stat& seen) {
    if (!WaitWhilePaused()) return false;
    if (filters_.IsExcludedFolder(folder)) return true;
    const int fd = ::open(folder.c_str(), kFolderOpenFlags);
    if (fd < 0) return true;
    Batch& lb = *batch_;
    const std::size_t li = lb.listings.size();
    Entry& le = lb.entries.emplace_back();
    le.pathOffset = static_cast<uint32_t>(lb.paths.size());
    le.listing = static_cast<int32_t>(li);
    lb.paths.append(folder);
    lb.listings.push_back(Listing{seen.st_dev, seen.st_ino, seen.st_mtim, seen.st_ctim,
                                  static_cast<uint32_t>(lb.listed.size()), 0});
    files_.clear();
    std::vector<std::string> folders;
    ForEachFolderEntry(fd, [&](const char* n, unsigned char dType) {
      const unsigned char type = EntryType(fd, n, dType);
      lb.listed.push_back(static_cast<char>(type));
      lb.listed.append(n);
      lb.listed.push_back('\0');
      if (type == DT_DIR) {
        folders.emplace_back(n);
      } else if (type == DT_REG || type == DT_UNKNOWN) {
        files_.emplace_back(n);  // the walk reads only these
      }
    });
    lb.listings[li].size = static_cast<uint32_t>(lb.listed.size() - lb.listings[li].offset);
    bool going = true;
    for (const std::string& name : files_) {
      if (!(going = Going())) break;
      Batch& b = *batch_;
      Entry& e = b.entries.emplace_back();
      e.pathOffset = static_cast<uint32_t>(b.paths.size());
      b.paths.append(folder);
      if (folder.empty() || folder.back() != '/') b.paths.push_back('/');
      b.paths.append(name);
      e.excluded = filters_.IsExcludedFile(std::string_view(b.paths).substr(e.pathOffset));
      e.described = !e.excluded &&
                    ::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                            &e.stat) == 0;
      if (b.entries.size() >= kBatch && !(going = Seal())) break;
    }
    // The sub-folders the walk enters: still folders, on the same file system.
    std::vector<std::pair<std::string, struct stat>> entered;
    if (going) {
      for (std::string& name : folders) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == seen.st_dev) {
          entered.emplace_back(std::move(name), st);
        }
      }
    }
    ::close(fd);
    if (!going || !Going() || !Seal()) return false;
    for (const auto& [name, st] : entered) {
      std::string path = folder;
      if (path.empty() || path.back() != '/') path.push_back('/');
      path.append(name);
      if (!ListFolder(path, st)) return false;
    }
    return true;
  }

  // Ends the batch being filled: handed over with what is pending before it once the
  // run index can answer, else kept pending (while not too many are).
  bool Seal() {
    Batch& b = *batch_;
    if (!b.entries.empty()) {
      for (std::size_t i = 0; i < b.entries.size(); ++i) {
        const std::size_t end = i + 1 < b.entries.size() ? b.entries[i + 1].pathOffset : b.paths.size();
        Entry& e = b.entries[i];
        e.path = std::string_view(b.paths).substr(e.pathOffset, end - e.pathOffset);
      }
      pendingEntries_ += b.entries.size();
      pending_.push_back(std::move(batch_));
    }
    if (pending_.empty()) return true;
    if (ahead_.log_ != nullptr && !ahead_.log_->IndexSettled() && pendingEntries_ < kPendingMax) {
      if (batch_ == nullptr) batch_ = std::make_unique<Batch>();
      return true;
    }
    return HandOver();
  }

  // Looks the pending batches up (waiting for the run index if need be) and hands them
  // over in order.
  bool HandOver() {
    for (BatchPtr& b : pending_) {
      if (ahead_.log_ != nullptr) LookUp(*b);
      if (!ahead_.Push(b)) return false;
    }
    if (batch_ == nullptr) batch_ = std::move(pending_.back());  // given back empty
    pending_.clear();
    pendingEntries_ = 0;
    return true;
  }

  void LookUp(Batch& b) {
    // The whole batch under one hold of the index, what each lookup reads asked of
    // memory a few files ahead: the slot, then the record, then its path.
    constexpr std::size_t kSlotAhead = 12, kRecordAhead = 8, kPathAhead = 4;
    const std::size_t count = b.entries.size();
    hashes_.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
      hashes_[n] = b.entries[n].described ? QuickLog::AheadLookups::Hash(b.entries[n].path) : 0;
    }
    ahead_.log_->LookUpAheadEach([&](const QuickLog::AheadLookups& lookups) {
      auto prefetch = [&](std::size_t n, int stage) {
        if (n < count && b.entries[n].described) lookups.Prefetch(hashes_[n], stage);
      };
      for (std::size_t n = 0; n < kSlotAhead; ++n) prefetch(n, 0);
      for (std::size_t n = 0; n < count; ++n) {
        prefetch(n + kSlotAhead, 0);
        prefetch(n + kRecordAhead, 1);
        prefetch(n + kPathAhead, 2);
        Entry& e = b.entries[n];
        if (!e.described) continue;
        // The times and size the walk would describe the file with.
        described_.modified = ToQuickTime(ModifiedTimeOf(e.stat));
        described_.created = ToQuickTime(CreatedTimeOf(e.stat));
        described_.size = static_cast<int64_t>(e.stat.stx_size);
        e.record = lookups.Look(e.path, hashes_[n], &described_);
      }
    });
    // The findings of the files restored from their records, read here rather than on the
    // run's thread.
    if (reader_ == nullptr) reader_ = std::make_unique<QuickLog::AheadReader>(*ahead_.log_);
    reader_->ReadEach(
        count, [&](std::size_t n) { return &b.entries[n].record; },
        [&](std::size_t n) { return b.entries[n].path; });
  }

  QuickAhead& ahead_;
  FileFilters filters_;
  std::vector<platform::MountEntry> mounts_;
  std::vector<std::string> files_;  // the names of the folder being listed
  BatchPtr batch_;                  // being filled
  std::vector<BatchPtr> pending_;   // filled, not yet handed over
  std::size_t pendingEntries_ = 0;
  QuickFile described_;  // the file being looked up, without its path
  std::vector<uint64_t> hashes_;  // the index's hashes of a batch's paths
  std::unique_ptr<QuickLog::AheadReader> reader_;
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
  // The run index is loaded here, its upper half on the lister's thread first when it
  // is large; then the lister lists the first files while this thread still loads.
  const bool split = log_ != nullptr && log_->SplitIndexLoad();
  try {
    lister_ = std::thread([this, split] {
      if (split) log_->LoadIndexUpperHalf();
      Lister lister(*this);
      lister.Run();
    });
  } catch (...) {
    if (split) log_->CancelSplitIndexLoad();
    throw;
  }
  if (log_ != nullptr) log_->LoadRunIndex();
}

QuickAhead::~QuickAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  room_.notify_all();
  if (lister_.joinable()) lister_.join();
}

bool QuickAhead::Push(BatchPtr& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A stop sets a flag without a wake-up: look at it every 50 ms.
  while (!closing_ && !controls_.stop && sharedEntries_ >= kWindow) {
    room_.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (closing_ || controls_.stop) return false;
  sharedEntries_ += batch->entries.size();
  shared_.push_back(std::move(batch));
  if (spare_.empty()) {
    batch = std::make_unique<Batch>();
  } else {
    batch = std::move(spare_.back());
    spare_.pop_back();
    batch->entries.clear();
    batch->paths.clear();
    batch->listed.clear();
    batch->listings.clear();
  }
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

bool QuickAhead::Refill() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (shared_.empty() && !done_ && !controls_.stop) {
    listed_.wait_for(lock, std::chrono::milliseconds(50));
  }
  for (BatchPtr& b : spent_) spare_.push_back(std::move(b));
  spent_.clear();
  if (shared_.empty()) return false;
  for (BatchPtr& b : shared_) local_.push_back(std::move(b));
  shared_.clear();
  localEntries_ += sharedEntries_;
  sharedEntries_ = 0;
  lock.unlock();
  room_.notify_one();
  return true;
}

const QuickAhead::Entry* QuickAhead::Find(std::string_view path, bool listing) {
  if (lost_) return nullptr;
  std::size_t bi = 0, i = next_;
  while (true) {
    for (; bi < local_.size(); ++bi, i = 0) {
      std::vector<Entry>& entries = local_[bi]->entries;
      for (; i < entries.size(); ++i) {
        if ((entries[i].listing >= 0) != listing || entries[i].path != path) continue;
        found_ = local_[bi].get();
        // Batches passed over go back to the lister.
        for (; bi > 0; --bi) {
          localEntries_ -= local_.front()->entries.size() - next_;
          next_ = 0;
          spent_.push_back(std::move(local_.front()));
          local_.pop_front();
        }
        localEntries_ -= i + 1 - next_;
        next_ = i + 1;
        return &entries[i];
      }
    }
    if (localEntries_ >= kWindow) {
      // A whole window without the walk's file: the tree changed between the two
      // listings. The walk decides its files itself from here on.
      lost_ = true;
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      room_.notify_all();
      return nullptr;
    }
    if (!Refill()) return nullptr;
  }
}

const QuickAhead::Entry* QuickAhead::Take(const std::string& path) {
  const Entry* e = Find(path, false);
  if (e != nullptr) ++taken_;
  return e;
}

bool QuickAhead::TakeListing(const std::string& folder, const struct stat& now, FolderListing& out) {
  const Entry* e = Find(folder, true);
  if (e == nullptr) return false;
  const Listing& l = found_->listings[static_cast<std::size_t>(e->listing)];
  auto same = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  // An entry made or removed since changes the folder's modification and change times.
  if (l.device != now.st_dev || l.inode != now.st_ino || !same(l.modified, now.st_mtim) ||
      !same(l.changed, now.st_ctim)) {
    return false;
  }
  out.bytes = std::string_view(found_->listed).substr(l.offset, l.size);
  ++listingsTaken_;
  return true;
}

}  // namespace kensora::scan
