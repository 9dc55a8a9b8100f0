// Several files read and searched at once. A lister thread lists, in walk order, the
// plain files the walk is going to read; detection workers, each with its own engine,
// read and search whole files into outcomes; the run's own walk takes each outcome when
// it reaches that file and commits it (rows, counts, logs, quick records) in its order,
// so everything observable is what a walk reading the files itself would give.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/system_settings.h"
#include "detect/finding_record.h"
#include "platform/drives.h"
#include "rules/lists.h"
#include "scan/run_state.h"

namespace kensora::detect {
class DetectionEngineInterface;
}

namespace kensora::scan {

class ExtractHost;

// The findings-sheet entries of one file, kept as the last entry of each column in the
// order the columns were first entered, so that the row is built once per file.
class FileCells {
 public:
  void Add(bool newRow, int column, int32_t count, const std::string& strings, bool reachedMax);
  void Clear() { used_ = 0; }
  bool empty() const { return used_ == 0; }
  // f(newRow, column, count, strings, reachedMax) per column; newRow is the first
  // entry's and false for the others.
  template <typename F>
  void ForEach(F&& f) const {
    for (std::size_t i = 0; i < used_; ++i) {
      const Cell& c = cells_[i];
      f(i == 0 && firstNewRow_, c.column, c.count, c.strings, c.reachedMax);
    }
  }

 private:
  struct Cell {
    int column = 0;
    int32_t count = 0;
    std::string strings;
    bool reachedMax = false;
  };
  std::vector<Cell> cells_;  // storage reused from file to file
  std::size_t used_ = 0;
  bool firstNewRow_ = false;
};

// One file as a worker read it, or a document or archive as a worker searched it.
struct FileOutcome {
  FileOutcome() = default;
  FileOutcome(const FileOutcome&) = delete;
  FileOutcome& operator=(const FileOutcome&) = delete;
  // Empties a read file's outcome for another file, keeping its storage.
  void Reset();

  std::string path;
  bool opened = false;     // false: the walk reads the file itself (and meets the error)
  struct statx stat {};    // the file as opened, before it was read
  bool readOk = true;      // no read error
  bool skipped = false;    // the skip request ended the reading
  bool createdChanged = false;  // putting the access time back moved the creation time
  FileTime created;        // the creation time then
  FileCells cells;
  detect::FindingRecord record;  // counts and detected strings only
  // A document or archive searched ahead: what its search gave the walk besides
  // findings, in order: error rows, and members the file filters refused.
  bool extracted = false;
  struct Event {
    bool excludedMember = false;
    std::string kind, message;  // the error row's
  };
  std::vector<Event> events;
};

// The number of detection workers a run uses: `requested` when positive, else the
// number of online processors, at most kDefaultJobsCap.
int EffectiveJobs(int requested);
inline constexpr int kDefaultJobsCap = 8;
inline constexpr int kMaxJobs = 64;

struct FileJobsSetup {
  const SystemSettings* settings = nullptr;
  const rules::ListSets* lists = nullptr;
  std::string appFolder;  // the data root with its trailing "/"
  RunControls* controls = nullptr;
  std::vector<SearchTarget> targets;  // the selected targets in run order
  std::size_t blockSize = kBlockSize;
  // One engine per worker, made on the calling thread before the workers start; it
  // sends its findings to the given sink.
  std::function<std::unique_ptr<detect::DetectionEngineInterface>(detect::ResultsSink*)> makeEngine;
  // Documents and archives searched ahead (optional): which extensions, and the whole
  // search of one, reporting to the worker's host. Each worker expands and converts in
  // its own folder under workFolder, removed when the jobs end.
  std::function<bool(const std::string& ext)> extractsAhead;
  std::function<void(const std::string& path, ExtractHost& host, const std::string& workFolder)> extract;
  // Called on the walk's thread while it waits for a document or archive: the path box
  // and status texts its search showed last (either may be null: unchanged).
  std::function<void(const std::string* path, const std::string* status)> show;
  std::string workFolder;
};

class FileJobs {
 public:
  FileJobs(FileJobsSetup setup, int workers);
  ~FileJobs();  // stops and joins every thread
  FileJobs(const FileJobs&) = delete;
  FileJobs& operator=(const FileJobs&) = delete;

  // The outcome of `path` when it was listed next (or soon) and its worker opened it
  // (`extracted`: searched it as a document or archive); waits for the worker. Listed
  // files passed over are dropped. While waiting, a skip request is handed to the file's
  // worker and `wait` is called about every 50 ms. Null: the walk reads the file itself.
  // A file searched as a document or archive is only given to an `extracted` request; a
  // plain one leaves it in place.
  std::unique_ptr<FileOutcome> Take(const std::string& path, bool extracted,
                                    const std::function<void()>& wait);

  // Gives back an outcome the walk has committed: its storage serves a later file, so
  // that a file read ahead costs no allocation in the heap every thread shares.
  void Recycle(std::unique_ptr<FileOutcome> outcome);

  int Workers() const { return static_cast<int>(workers_.size()); }

 private:
  struct Job {
    std::string path;
    bool extract = false;  // searched as a document or archive rather than read
    enum State { Queued, Running, Done } state = Queued;
    std::atomic<bool> skip{false};
    std::atomic<uint64_t> size{0};  // the file's size once its worker has opened it
    std::unique_ptr<FileOutcome> outcome;
    // What its search showed last and the walk has not passed on (under the lock).
    std::string shownPath, shownStatus;
    bool pathShown = false, statusShown = false;
  };
  // With the lock held: passes on what `job`'s search showed; unlocks meanwhile.
  void PassOnShown(Job& job, std::unique_lock<std::mutex>& lock);
  class Lister;
  struct Worker;

  // The lister's side: appends a file in walk order; false when the run ends.
  bool Push(std::string path, bool extract);
  void ListerDone();
  void NotifyAll();
  void WorkerLoop(Worker& w);
  void ReadOne(Worker& w, Job& job, std::unique_ptr<FileOutcome> out);
  void ExtractOne(Worker& w, Job& job);
  class WorkerHost;
  bool WaitWhilePaused() const;  // false once stopped
  // With the lock held: the walk's file (the window's first) is done and so is a run of
  // files after it, or no listed file is left for the workers.
  bool TakeReady() const;
  // With the lock held; unlocks it when the lister is woken.
  void WakeLister(std::unique_lock<std::mutex>& lock);

  FileJobsSetup setup_;
  std::size_t capacity_;
  // Hand-offs come in runs rather than one per file: the walk, once it has to wait, is
  // woken when `batch_` outcomes are done in a row, and the lister, once the window is
  // full, when it has room for `batch_` files. A wake-up per file made the woken thread
  // preempt a worker for every file, costing each worker its cached state.
  std::size_t batch_;
  static constexpr uint64_t kShortRead = uint64_t{1} << 20;
  std::mutex mutex_;
  // One variable per kind of waiter, so a change wakes only the thread it concerns:
  // the lister waits for room, the workers for queued files, the walk for its file.
  std::condition_variable room_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Job>> window_;  // walk order; bounded by capacity_
  std::vector<std::unique_ptr<FileOutcome>> spare_;  // outcomes given back, for reuse
  bool listed_ = false;    // the lister has listed everything
  bool listerWaits_ = false;    // the lister waits for room
  bool walkWaitsList_ = false;  // the walk waits for its file to be listed
  const std::string* walkWants_ = nullptr;  // then: that file's path
  bool walkWaitsDone_ = false;  // the walk waits for its file's outcome
  std::atomic<bool> closing_{false};
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  std::thread lister_;
};

}  // namespace kensora::scan
