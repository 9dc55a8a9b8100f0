// Several files read and searched at once: the lister, the workers and the ordered window
// of outcomes the walk takes from.
#include "scan/file_jobs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

#include "app/file_helpers.h"
#include "detect/engine_interface.h"
#include "platform/drives.h"
#include "scan/extract_search.h"
#include "scan/file_filters.h"
#include "scan/walk.h"

namespace kensora::scan {
namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool Skipped(const std::string& ext) { return ext.size() >= 2 && ext.back() == '_'; }

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// A sink that keeps a worker's findings for its file.
class CellSink : public detect::ResultsSink {
 public:
  void SetDataAdd(bool newRow, int column, int32_t count, const std::string& strings,
                  bool reachedMax) override {
    if (cells != nullptr) cells->Add(newRow, column, count, strings, reachedMax);
  }
  FileCells* cells = nullptr;
};

}  // namespace

void FileCells::Add(bool newRow, int column, int32_t count, const std::string& strings,
                    bool reachedMax) {
  if (used_ == 0) firstNewRow_ = newRow;
  std::size_t i = 0;
  while (i < used_ && cells_[i].column != column) ++i;
  const bool fresh = i == used_;
  if (fresh) {
    if (used_ == cells_.size()) cells_.emplace_back();
    ++used_;
    cells_[i].column = column;
  }
  Cell& c = cells_[i];
  c.count = count;
  // Within one file a column's list only grows: its texts are appended, never changed.
  // So only the new tail is copied; copying the whole list on every finding made a
  // file's cost grow with the square of its findings.
  if (!fresh && strings.size() >= c.strings.size()) {
    c.strings.append(strings, c.strings.size());
  } else {
    c.strings.assign(strings);  // reuses the cell's storage
  }
  c.reachedMax = reachedMax;
}

int EffectiveJobs(int requested) {
  if (requested > 0) return std::min(requested, kMaxJobs);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<int>(std::clamp<long>(online, 1, kDefaultJobsCap));
}

// Lists the files the walk will read itself, in the walk's order: the targets in turn,
// in each folder its files in listing order and then its sub-folders on the same file
// system, leaving out what the lists exclude, what the walk converts itself (a converted
// extension not searched ahead) and what is never read (".*_"). Where its listing and the walk's differ
// (a folder changed in between), the walk simply reads the file itself.
class FileJobs::Lister {
 public:
  Lister(FileJobs& jobs)
      : jobs_(jobs),
        filters_(*jobs.setup_.settings, *jobs.setup_.lists, jobs.setup_.appFolder),
        mounts_(platform::ReadMountTable()) {}

  void Run() {
    for (const SearchTarget& t : jobs_.setup_.targets) {
      if (!ListTarget(t)) break;
    }
    jobs_.ListerDone();
  }

 private:
  bool Stopped() const { return jobs_.setup_.controls->stop; }

  bool Offer(const std::string& path) {
    const std::string ext = GetExtension(path);
    if (Skipped(ext)) return !Stopped();
    if (!filters_.IsConvertedExtension(ext)) return jobs_.Push(path, false);
    if (jobs_.setup_.extractsAhead && jobs_.setup_.extractsAhead(ext)) return jobs_.Push(path, true);
    return !Stopped();
  }

  bool ListTarget(const SearchTarget& target) {
    const TargetPlace place = LocateTarget(target.path, mounts_);
    const std::string& path = place.path;
    const platform::MountEntry* mount = place.mount;
    if (mount != nullptr && platform::IsPseudoFileSystem(mount->fsType)) return !Stopped();
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return !Stopped();
    if (S_ISDIR(st.st_mode)) return ListFolder(path, st.st_dev);
    if (S_ISREG(st.st_mode)) return Offer(path);
    return !Stopped();
  }

  bool ListFolder(const std::string& folder, dev_t device) {
    if (Stopped()) return false;
    if (!jobs_.WaitWhilePaused()) return false;
    if (filters_.IsExcludedFolder(folder)) return true;
    const int fd = ::open(folder.c_str(), kFolderOpenFlags);
    if (fd < 0) return true;
    std::vector<std::string> files, folders;
    if (DIR* dir = ::fdopendir(fd)) {
      while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
          }
        }
        if (type == DT_DIR) {
          folders.emplace_back(n);
        } else if (type == DT_REG || type == DT_UNKNOWN) {
          files.emplace_back(n);
        }
      }
      for (const std::string& name : files) {
        const std::string path = JoinPath(folder, name);
        if (filters_.IsExcludedFile(path)) continue;
        if (!Offer(path)) {
          ::closedir(dir);
          return false;
        }
      }
      for (const std::string& name : folders) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_dev != device) {
          continue;
        }
        if (!ListFolder(JoinPath(folder, name), device)) {
          ::closedir(dir);
          return false;
        }
      }
      ::closedir(dir);
    } else {
      ::close(fd);
    }
    return true;
  }

  FileJobs& jobs_;
  FileFilters filters_;
  std::vector<platform::MountEntry> mounts_;
};

struct FileJobs::Worker {
  std::unique_ptr<detect::DetectionEngineInterface> engine;
  CellSink sink;
  std::vector<char> buffer;
  uid_t euid = 0;
  std::string folder;  // the worker's own work folder, with a trailing "/"
  std::unique_ptr<FileFilters> filters;  // for archive members, made on first use
};

// A worker as the host of a document's or archive's search: its rows and refused members
// are kept in the outcome for the walk, its members read into the worker's engine as
// the walk's block reader would read them.
class FileJobs::WorkerHost : public ExtractHost {
 public:
  WorkerHost(FileJobs& jobs, Worker& w, Job& job, FileOutcome& out)
      : jobs_(jobs), w_(w), job_(job), out_(out) {}
  const FileFilters& Filters() const override { return *w_.filters; }
  void AddError(const std::string& kind, const std::string& message) override {
    out_.events.push_back(FileOutcome::Event{false, kind, message});
  }
  void CountExcludedMember() override { out_.events.push_back(FileOutcome::Event{true, {}, {}}); }
  bool ReadMember(const std::string& path) override;
  bool FileStop() override { return w_.engine->Record().fileStop; }
  void ClearFileStop() override { w_.engine->ResetFinished(); }
  bool SkipRequested() override { return job_.skip; }
  void ShowPath(const std::string& text) override {
    std::lock_guard<std::mutex> lock(jobs_.mutex_);
    job_.shownPath = text;
    job_.pathShown = true;
  }
  void ShowStatus(const std::string& text) override {
    std::lock_guard<std::mutex> lock(jobs_.mutex_);
    job_.shownStatus = text;
    job_.statusShown = true;
  }

 private:
  FileJobs& jobs_;
  Worker& w_;
  Job& job_;
  FileOutcome& out_;
};

namespace {

// Reads the file's next whole block into `buffer`, as the walk reads it (the blocks
// decide where findings split): the bytes got; `eof` once the file's `expected` size is
// reached or the file ends; `ok` false after a read error.
std::size_t ReadBlock(int fd, std::vector<char>& buffer, uint64_t total, uint64_t expected, bool& eof,
                      bool& ok) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) {
      eof = true;
      break;
    }
    got += static_cast<std::size_t>(n);
    if (total + got == expected) {
      eof = true;
      break;
    }
  }
  return got;
}

}  // namespace

bool FileJobs::WorkerHost::ReadMember(const std::string& path) {
  detect::DetectionEngineInterface& engine = *w_.engine;
  if (!KeepsSeenSets(GetExtension(GetLongPath(path)))) engine.ResetSeen();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const uint64_t expected = static_cast<uint64_t>(st.st_size);
  if (!S_ISREG(st.st_mode) || expected == 0) {
    ::close(fd);
    return true;
  }
  std::vector<char>& buffer = w_.buffer;
  if (expected > buffer.size()) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const RunControls& controls = *jobs_.setup_.controls;
  uint64_t total = 0;
  bool ok = true;
  while (!controls.stop && !jobs_.closing_ && !job_.skip) {
    bool eof = false;
    const std::size_t got = ReadBlock(fd, buffer, total, expected, eof, ok);
    total += got;
    if (got == 0 || controls.stop) break;
    if (!engine.SetBlockFind(std::string_view(buffer.data(), got))) break;
    if (eof) break;
  }
  ::close(fd);
  return ok;
}

void FileOutcome::Reset() {
  opened = false;
  stat = {};
  readOk = true;
  skipped = false;
  createdChanged = false;
  created = {};
  cells.Clear();
  record.count.fill(0);
  for (std::string& s : record.detectedStrings) s.clear();
  extracted = false;
  events.clear();
}

FileJobs::FileJobs(FileJobsSetup setup, int workers)
    : setup_(std::move(setup)),
      // Enough files ahead that a tree of small files keeps the workers busy without a
      // wake-up per file; outcomes hold findings, never file contents.
      capacity_(static_cast<std::size_t>(std::max(workers, 1)) * 32),
      batch_(capacity_ / 4) {
  if (setup_.blockSize == 0) setup_.blockSize = kBlockSize;
  // The first worker's engine is made here (making it fills the caches the engines
  // share, and a failure ends the jobs before they start); the others' on their own
  // threads, so that the first worker searches meanwhile.
  for (int i = 0; i < std::max(workers, 1); ++i) {
    auto w = std::make_unique<Worker>();
    if (i == 0) w->engine = setup_.makeEngine(&w->sink);
    w->buffer.resize(setup_.blockSize);
    w->euid = ::geteuid();
    if (!setup_.workFolder.empty()) w->folder = setup_.workFolder + "/" + std::to_string(i + 1) + "/";
    workers_.push_back(std::move(w));
  }
  for (auto& w : workers_) threads_.emplace_back([this, p = w.get()] { WorkerLoop(*p); });
  lister_ = std::thread([this] {
    Lister lister(*this);
    lister.Run();
  });
}

FileJobs::~FileJobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  NotifyAll();
  if (lister_.joinable()) lister_.join();
  for (auto& t : threads_) t.join();
  window_.clear();
  if (!setup_.workFolder.empty()) app::DeleteFolderSilently(setup_.workFolder);
}

void FileJobs::NotifyAll() {
  room_.notify_all();
  queued_.notify_all();
  done_.notify_all();
}

bool FileJobs::WaitWhilePaused() const {
  const RunControls& c = *setup_.controls;
  while (c.pause && !c.stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !c.stop;
}

bool FileJobs::Push(std::string path, bool extract) {
  auto job = std::make_shared<Job>();
  job->path = std::move(path);
  job->extract = extract;
  std::unique_lock<std::mutex> lock(mutex_);
  if (window_.size() >= capacity_) {
    // Full: go on once a run of files has been taken. A stop sets a flag without a
    // wake-up: look at it every 50 ms.
    while (!(closing_ || setup_.controls->stop || window_.size() + batch_ <= capacity_)) {
      listerWaits_ = true;
      room_.wait_for(lock, std::chrono::milliseconds(50));
    }
    listerWaits_ = false;
  }
  if (closing_ || setup_.controls->stop) return false;
  // The walk waiting for its file to be listed is woken by that file, or by a full
  // window (its file is not coming).
  const bool wakeWalk = walkWaitsList_ && (job->path == *walkWants_ || window_.size() + 1 >= capacity_);
  window_.push_back(std::move(job));
  lock.unlock();
  queued_.notify_one();
  if (wakeWalk) done_.notify_one();
  return true;
}

void FileJobs::WakeLister(std::unique_lock<std::mutex>& lock) {
  // Once there is room for a run of files; the flag is cleared here so that the walk
  // does not take the lister for held up while it is on its way.
  if (listerWaits_ && window_.size() + batch_ <= capacity_) {
    listerWaits_ = false;
    lock.unlock();
    room_.notify_one();
  }
}

bool FileJobs::TakeReady() const {
  if (window_.empty() || window_.front()->state != Job::Done) return false;
  std::size_t run = 0;  // done in a row from the walk's file
  bool inRun = true;
  for (const auto& j : window_) {
    if (inRun) {
      if (j->state == Job::Done) {
        if (++run >= batch_) return true;
        continue;
      }
      inRun = false;
      // Waiting on is worth it only for a short read: the walk may have work of its own
      // after these files (an archive, a document it converts itself).
      if (j->state == Job::Running && (j->extract || j->size > kShortRead)) return true;
    }
    if (j->state == Job::Queued) return false;  // the workers have files to go on with
  }
  // No file left for the workers: the walk goes on, so that the lister can list more.
  return true;
}

void FileJobs::ListerDone() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listed_ = true;
  }
  NotifyAll();
}

void FileJobs::WorkerLoop(Worker& w) {
  if (w.engine == nullptr) {
    try {
      w.engine = setup_.makeEngine(&w.sink);
    } catch (const std::exception&) {
      w.engine = nullptr;
    }
    // A worker without an engine takes no file; the first one always has its engine.
    if (w.engine == nullptr) return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    std::shared_ptr<Job> job;
    queued_.wait(lock, [&] {
      if (closing_) return true;
      for (const auto& j : window_) {
        if (j->state == Job::Queued) {
          job = j;
          return true;
        }
      }
      return false;
    });
    if (closing_) return;
    job->state = Job::Running;
    std::unique_ptr<FileOutcome> spare;
    if (!job->extract && !spare_.empty()) {
      spare = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    if (job->extract) {
      ExtractOne(w, *job);
    } else {
      ReadOne(w, *job, std::move(spare));
    }
    lock.lock();
    job->state = Job::Done;
    if (walkWaitsDone_ && TakeReady()) {
      // Woken once, and outside the lock, so that it does not wake only to wait for it.
      walkWaitsDone_ = false;
      lock.unlock();
      done_.notify_one();
      lock.lock();
    }
  }
}

// Searches one document or archive as the walk would, converting and expanding in the
// worker's own folder (emptied again at the end of each file); the walk enters the
// outcome in its order.
void FileJobs::ExtractOne(Worker& w, Job& job) {
  auto out = std::make_unique<FileOutcome>();
  out->path = job.path;
  struct statx& sx = out->stat;
  if (WaitWhilePaused() && !closing_ && !w.folder.empty() && setup_.extract &&
      ::statx(AT_FDCWD, job.path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0 &&
      S_ISREG(sx.stx_mode)) {
    if (w.filters == nullptr) {
      w.filters = std::make_unique<FileFilters>(*setup_.settings, *setup_.lists, setup_.appFolder);
    }
    std::error_code ec;
    std::filesystem::create_directories(w.folder, ec);
    if (!ec) {
      w.sink.cells = &out->cells;
      w.engine->StartFile(job.path, static_cast<int64_t>(sx.stx_size));
      WorkerHost host(*this, w, job, *out);
      setup_.extract(job.path, host, w.folder);
      w.sink.cells = nullptr;
      const detect::FindingRecord& rec = w.engine->Record();
      out->record.count = rec.count;
      out->record.detectedStrings = rec.detectedStrings;
      out->skipped = job.skip;
      // A search cut short by the stop request has nothing to give.
      out->extracted = out->opened = !setup_.controls->stop;
    }
  }
  job.outcome = std::move(out);
}

// Reads and searches one file as the walk's block reader does, then puts its access
// time back as the walk would after it.
void FileJobs::ReadOne(Worker& w, Job& job, std::unique_ptr<FileOutcome> out) {
  if (out == nullptr) {
    out = std::make_unique<FileOutcome>();
  } else {
    out->Reset();
  }
  out->path = job.path;
  if (!WaitWhilePaused()) {
    job.outcome = std::move(out);
    return;
  }
  const RunControls& controls = *setup_.controls;
  const int base = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  bool noAtime = true;
  int fd = ::open(job.path.c_str(), base | O_NOATIME);
  if (fd < 0 && (errno == EPERM || errno == EINVAL)) {
    noAtime = false;
    fd = ::open(job.path.c_str(), base);
  }
  if (fd < 0) {
    job.outcome = std::move(out);
    return;
  }
  struct statx& sx = out->stat;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      !S_ISREG(sx.stx_mode)) {
    ::close(fd);
    job.outcome = std::move(out);
    return;
  }
  out->opened = true;
  job.size = sx.stx_size;
  detect::DetectionEngineInterface& engine = *w.engine;
  w.sink.cells = &out->cells;
  engine.StartFile(job.path, static_cast<int64_t>(sx.stx_size));
  const uint64_t expected = sx.stx_size;
  bool untouched = true;
  if (expected > 0) {
    if (expected > w.buffer.size()) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    uint64_t total = 0;
    while (true) {
      if (controls.stop || closing_) break;
      if (job.skip) {
        out->skipped = true;
        break;
      }
      if (controls.pause && !WaitWhilePaused()) break;
      bool eof = false;
      const std::size_t got = ReadBlock(fd, w.buffer, total, expected, eof, out->readOk);
      total += got;
      if (got == 0) break;
      if (controls.stop) break;
      if (!engine.SetBlockFind(std::string_view(w.buffer.data(), got))) break;
      if (eof) break;
    }
    untouched = noAtime;
    struct stat after {};
    if (!noAtime && ::fstat(fd, &after) == 0 && after.st_atim.tv_sec == sx.stx_atime.tv_sec &&
        after.st_atim.tv_nsec == static_cast<long>(sx.stx_atime.tv_nsec)) {
      untouched = true;  // the file system did not move it (relatime, noatime)
    }
  }
  ::close(fd);
  w.sink.cells = nullptr;
  const detect::FindingRecord& rec = engine.Record();
  out->record.count = rec.count;
  out->record.detectedStrings = rec.detectedStrings;

  if (!untouched) {
    // The walk's fallback for reads the kernel would not make without moving the
    // access time: put it back unless it is already where it was.
    struct statx now {};
    const char* p = job.path.c_str();
    if (::statx(AT_FDCWD, p, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &now) == 0 &&
        S_ISREG(now.stx_mode) &&
        (now.stx_atime.tv_sec != sx.stx_atime.tv_sec || now.stx_atime.tv_nsec != sx.stx_atime.tv_nsec)) {
      struct timespec times[2];
      times[0].tv_sec = sx.stx_atime.tv_sec;
      times[0].tv_nsec = sx.stx_atime.tv_nsec;
      times[1].tv_sec = 0;
      times[1].tv_nsec = UTIME_OMIT;
      if (::utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW) == 0 &&
          (sx.stx_mask & STATX_BTIME) == 0 &&
          ::statx(AT_FDCWD, p, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &now) == 0) {
        out->createdChanged = true;
        out->created = FileTime{now.stx_ctime.tv_sec, now.stx_ctime.tv_nsec, true};
      }
    }
  }
  job.outcome = std::move(out);
}

void FileJobs::PassOnShown(Job& job, std::unique_lock<std::mutex>& lock) {
  if (!setup_.show || !(job.pathShown || job.statusShown)) return;
  std::string path, status;
  const bool hasPath = std::exchange(job.pathShown, false);
  const bool hasStatus = std::exchange(job.statusShown, false);
  if (hasPath) path.swap(job.shownPath);
  if (hasStatus) status.swap(job.shownStatus);
  lock.unlock();
  setup_.show(hasPath ? &path : nullptr, hasStatus ? &status : nullptr);
  lock.lock();
}

void FileJobs::Recycle(std::unique_ptr<FileOutcome> outcome) {
  // Only a read file's outcome serves again: a searched document's carries its rows.
  if (outcome == nullptr || outcome->extracted) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.size() < capacity_) spare_.push_back(std::move(outcome));
}

std::unique_ptr<FileOutcome> FileJobs::Take(const std::string& path, bool extracted,
                                            const std::function<void()>& wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::shared_ptr<Job> job;
  while (true) {
    auto it = std::find_if(window_.begin(), window_.end(),
                           [&](const std::shared_ptr<Job>& j) { return j->path == path; });
    if (it != window_.end()) {
      // Files listed before this one are not the walk's (it saw the folder otherwise).
      // The file itself stays in the window until its worker is done with it.
      job = *it;
      window_.erase(window_.begin(), it);
      if (job->extract != extracted) {
        // The walk counts a document or archive first; it takes the search when it gets to it.
        WakeLister(lock);
        return nullptr;
      }
      break;
    }
    if (window_.size() >= capacity_ || listerWaits_) {
      // The listing went its own way (the lister cannot list further ahead and the
      // file is not among those listed): start afresh from the lister's place.
      window_.clear();
      WakeLister(lock);
      return nullptr;
    }
    if (listed_ || closing_ || setup_.controls->stop) return nullptr;
    walkWaitsList_ = true;
    walkWants_ = &path;
    done_.wait_for(lock, std::chrono::milliseconds(50));
    walkWaitsList_ = false;
    walkWants_ = nullptr;
  }
  // A file done is taken at once. Once it has to wait, the walk waits for a run of
  // outcomes (TakeReady), unless a control asks for it sooner; the workers go on
  // meanwhile.
  const RunControls& c = *setup_.controls;
  const bool waits = job->state != Job::Done;
  bool idle = false;  // a wait ran out: the file is taken as soon as it is done
  while (job->state != Job::Done ||
         (waits && !(idle || c.skip || c.pause || c.stop || closing_ || TakeReady()))) {
    if (c.skip && job->state != Job::Done) job->skip = true;
    walkWaitsDone_ = true;
    idle = done_.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout;
    walkWaitsDone_ = false;
    PassOnShown(*job, lock);
    if (wait && (idle || c.pause)) {
      lock.unlock();
      wait();
      lock.lock();
    }
  }
  PassOnShown(*job, lock);  // its last texts ("処理中..." once the search is over)
  window_.pop_front();
  WakeLister(lock);
  std::unique_ptr<FileOutcome> out = std::move(job->outcome);
  if (out == nullptr || !out->opened) return nullptr;
  return out;
}

}  // namespace kensora::scan
