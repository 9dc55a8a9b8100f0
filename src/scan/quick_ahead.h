// What a quick or date-specified search decides an unchanged file on, gathered ahead of
// its walk on a thread of its own: a lister goes over the targets in walk order and, for
// each file the walk will meet, asks the lists whether it is excluded and describes it
// with statx, then looks it up in the quick-search database's run index. The walk takes
// each file's entry when it reaches it, so that on its own thread an unchanged file
// costs only its event-log line and its counts.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/system_settings.h"
#include "platform/drives.h"
#include "rules/lists.h"
#include "scan/quick_log.h"
#include "scan/run_state.h"

namespace kensora::scan {

class QuickAhead {
 public:
  struct Entry {
    std::string_view path;   // held by the entry's batch
    bool excluded = false;   // the lists exclude the file
    bool described = false;  // `stat` holds the file as listed (not for an excluded one)
    struct statx stat {};
    QuickLog::AheadRecord record;  // the run index's record of the path (described files)
    uint32_t pathOffset = 0;       // of `path` in the batch's paths
    int32_t listing = -1;          // a folder's listing (`path` the folder): its index in the batch
  };

  // A folder's entries as the lister read them ("." and ".." left out), in listing order:
  // each its type byte, its name and a zero byte.
  struct FolderListing {
    std::string_view bytes;
    template <class Each>  // each(const char* name, unsigned char type)
    void ForEach(Each&& each) const {
      for (std::size_t at = 0; at < bytes.size();) {
        const char* name = bytes.data() + at + 1;
        const std::size_t length = std::char_traits<char>::length(name);
        each(name, static_cast<unsigned char>(bytes[at]));
        at += length + 2;
      }
    }
  };

  // `targets`: the selected targets in run order; `log` (may be null): the run's open
  // quick-search database, whose run index this thread loads while the lister lists.
  QuickAhead(const SystemSettings& settings, const rules::ListSets& lists, std::string appFolder,
             RunControls& controls, std::vector<kensora::SearchTarget> targets,
             QuickLog* log = nullptr);
  ~QuickAhead();  // stops and joins the lister
  QuickAhead(const QuickAhead&) = delete;
  QuickAhead& operator=(const QuickAhead&) = delete;

  // The entry of `path` when the lister listed it next (or soon), waiting for the lister
  // when it is behind; files listed before it are passed over. Null: the walk decides the
  // file itself; once the listings have gone apart (the tree changed in between) it
  // always is. Valid until the next call.
  const Entry* Take(const std::string& path);

  // The lister's listing of `folder`, which the walk has open and described as `now`: given
  // only while it is the folder the lister listed and unchanged since it looked at it
  // before listing (device, inode, modification and change times); false: the walk
  // lists the folder itself. Valid until the next call.
  bool TakeListing(const std::string& folder, const struct stat& now, FolderListing& out);

  // Files and folder listings taken since the start, for tests.
  std::size_t Taken() const { return taken_; }
  std::size_t ListingsTaken() const { return listingsTaken_; }

 private:
  class Lister;
  // Entries listed together, handed over whole and used again once the walk is done with
  // them (their buffers kept).
  struct Listing {
    dev_t device;
    ino_t inode;
    struct timespec modified, changed;  // the folder's, looked at before it was listed
    uint32_t offset, size;              // its entries in the batch's `listed`
  };
  struct Batch {
    std::string paths;
    std::vector<Entry> entries;
    std::string listed;              // the folder listings' entries
    std::vector<Listing> listings;
  };
  using BatchPtr = std::unique_ptr<Batch>;
  // The lister's side: hands over a batch in walk order and gets an empty one back;
  // false when the run ends.
  bool Push(BatchPtr& batch);
  void ListerDone();
  // Moves what the lister has handed over to the walk's side; false when nothing more
  // comes.
  bool Refill();
  // The next entry of `path` (a folder's listing or a file), passing over what comes
  // before it; null when the listings went apart.
  const Entry* Find(std::string_view path, bool listing);

  const SystemSettings& settings_;
  const rules::ListSets& lists_;
  std::string appFolder_;
  RunControls& controls_;
  std::vector<kensora::SearchTarget> targets_;
  QuickLog* log_;

  std::mutex mutex_;
  std::condition_variable room_;    // the lister waits for room
  std::condition_variable listed_;  // the walk waits for entries
  std::deque<BatchPtr> shared_;     // handed over, not yet moved to the walk's side
  std::size_t sharedEntries_ = 0;
  std::vector<BatchPtr> spare_;     // emptied by the walk, for the lister to fill again
  bool done_ = false;               // the lister has listed everything
  bool closing_ = false;

  // The walk's side, touched by the walk alone.
  std::deque<BatchPtr> local_;
  std::size_t localEntries_ = 0;  // entries of local_ from next_ on
  std::size_t next_ = 0;          // first entry of local_.front() not yet taken or passed over
  std::vector<BatchPtr> spent_;   // given back at the next refill
  bool lost_ = false;             // the listings went apart: no more entries are taken
  std::size_t taken_ = 0;
  std::size_t listingsTaken_ = 0;
  const Batch* found_ = nullptr;  // the batch of the entry Find gave last

  std::thread lister_;
};

}  // namespace kensora::scan
