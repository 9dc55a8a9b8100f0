// The quick-search database of one search condition (KVMDFDQK, KVMDADO).
//
// An SQLite file "QUICKLOG/" + condition code + ".pql" with the tables T_LOG (one record
// per searched file, keyed by the MD5 of its path) and T_VERSION. A quick or date-specified
// search asks it before reading a file: an unchanged file recorded as "no problem" or
// "confirmed" is skipped; an unchanged detected file has its recorded findings put back
// without being read. After a file is searched its outcome is recorded.
//
// Every statement binds its values as parameters. Writes of a run are grouped into
// transactions committed in batches, so a crash loses at most the last batch; a file that
// is not such a database (damaged, foreign, older layout) is replaced by a fresh one.
// Paths are stored and keyed exactly as given (case kept).
//
// One object serves one search (or one action of the history window); it is not shared
// between threads at the same time.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_settings.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_stmt;

namespace kensora::scan {

// STATUS_CD values.
inline constexpr int16_t kQuickStatusNoProblem = 1;  // "問題なし"
inline constexpr int16_t kQuickStatusConfirmed = 2;  // "確認済"
inline constexpr int16_t kQuickStatusDetected = 9;   // "検出ファイル"

// Texts the front ends show for this database.
inline constexpr std::string_view kQuickCloseFailedMessage = "データベースをクローズできません。";
inline constexpr std::string_view kQuickClearCurrentQuestion =
    "現在の画面条件のクイック検索ログをクリアします。よろしいですか？";
inline constexpr std::string_view kQuickClearCurrentMissing =
    "現在の画面条件のクイック検索ログは存在しません。";
inline constexpr std::string_view kQuickClearAllQuestion =
    "すべてのクイック検索ログをクリアします。よろしいですか？";
inline constexpr std::string_view kQuickDayRequiredMessage = "日付を指定して下さい。";

// Times are nanoseconds since the Unix epoch; std::nullopt is "not a date".
using QuickTime = std::optional<int64_t>;

// The file being looked up or recorded.
struct QuickFile {
  std::string path;    // full path, as the walk holds it
  QuickTime modified;  // last-modified time
  QuickTime created;   // creation (birth) time; std::nullopt where the file system keeps none
  int64_t size = 0;
};

// Which categories the search selected: the fixed ones in memory order (CategoryIndex)
// and the user dictionary slots 1..udicCount.
struct QuickSelection {
  std::array<bool, kFixedCategoryCount> selected{};
  int udicCount = 0;
};

// Per-category counts and detected strings of one file (memory order, then slots 1..5).
struct QuickFindings {
  std::array<int32_t, kFixedCategoryCount> count{};
  std::array<std::string, kFixedCategoryCount> strings;
  std::array<int32_t, kUdicSlotCount> udicCount{};
  std::array<std::string, kUdicSlotCount> udicStrings;
};

// One restored category, as it goes to the results table (the SetDataAdd arguments).
struct QuickRestoredEntry {
  bool newRow = false;      // first category entered for this file
  bool isUdic = false;
  CategoryIndex category = CategoryIndex::Shimei;  // when !isUdic
  int udicSlot = 0;         // 1..5 when isUdic
  int column = 0;           // results column in results order: 0 SHIMEI/MYOUJI, 1 JHUSHO,
                            // 2 TEL, 3 MAIL, 4 CREDIT, 5 KOUZA, 6 KIMITSU, 7 PW, 8 PI,
                            // 9 FREE, 10..14 UDIC1..5
  std::string_view code;    // "SHIMEI", …, "UDIC1", …
  int32_t count = 0;
  std::string detectedStrings;
  bool reachedMax = false;  // count at or above the category's current maximum
};
using QuickRestoreSink = std::function<void(const QuickRestoredEntry&)>;

// Outcome of a lookup.
struct QuickCheckResult {
  int skip = 0;                    // 1: the file is not read, not shown, not recorded
  bool takenFromDatabase = false;  // the recorded findings were put back (file not read)
  QuickFindings findings;          // the restored counts and strings (when taken)
};

// A record as the history window and the record listing show it.
struct QuickRecord {
  std::string hashKey;
  std::string path;
  int16_t status = 0;
  QuickTime modified;
  QuickTime created;
  int64_t size = 0;
  QuickTime checked;  // when the record was written
};

// Counters of one run, for its summary.
struct QuickRunStats {
  int64_t lookups = 0;
  int64_t skippedUnchanged = 0;  // status 1 or 2, not read
  int64_t restored = 0;          // status 9, findings put back
  int64_t outdated = 0;          // record found but the file changed
  int64_t recorded = 0;          // records written
};

// Code of a category column ("SHIMEI", …) and of a user dictionary slot ("UDIC1", …).
std::string_view QuickCategoryCode(CategoryIndex category);
std::string QuickUdicCode(int slot);

// HASHKEY of a path: GetMd5Text of the path as stored (case kept); a path code page 932
// cannot hold exactly is keyed by the MD5 of its own bytes, and a path that is not UTF-8
// by the MD5 of a NUL and its exact bytes, so distinct names keep distinct keys.
std::string GetQuickHashKey(std::string_view path);

// The day of a date-specified search: a date written year/month/day (with "/" or "-")
// becomes "yyyy/mm/dd"; anything that is not a real date gives std::nullopt.
std::optional<std::string> ParseQuickDay(std::string_view text);

// True when both the modified and the creation time of the file lie on or after the
// given day ("yyyy/mm/dd", local time). A time that is not a date does not hold a file back.
bool GetQuickDateCheck(std::string_view day, const QuickFile& file);

// "yyyy/mm/dd hh:nn:ss" in local time; empty for std::nullopt.
std::string FormatQuickTime(QuickTime time);

// Nanoseconds since the epoch of a clock time point.
QuickTime QuickTimeFrom(std::chrono::system_clock::time_point time);

class QuickLog {
 public:
  explicit QuickLog(std::string databasePath);
  ~QuickLog();
  QuickLog(const QuickLog&) = delete;
  QuickLog& operator=(const QuickLog&) = delete;

  const std::string& path() const { return path_; }

  // Creates the database when missing, replaces it when it is not a valid one, counts its
  // records and closes it again. False: the search must run in normal mode and record
  // nothing (file cannot be created, opened or written).
  bool SetQuickLogOpen();
  int64_t recordCount() const { return recordCount_; }

  // Opens the connection for a search or one action of the history window.
  bool SetDbOpen();
  // Commits what is pending and closes the connection. False when it could not be closed.
  bool SetDbClose();
  bool isOpen() const { return db_ != nullptr; }

  // Looks the file up. Unchanged and recorded with status 1 or 2: skip = 1. Unchanged and
  // detected: the findings of the selected categories are put back through `sink` (may be
  // empty) against the current maximums of `settings`, takenFromDatabase is set and
  // skip = 0. Changed: the outdated record is deleted and skip = 0. Not recorded, or any
  // failure: skip = 0.
  struct AheadRecord;
  QuickCheckResult GetQuickLogCheck(const QuickFile& file, const QuickSelection& selection,
                                    const SystemSettings& settings,
                                    const QuickRestoreSink& sink = {},
                                    const AheadRecord* ahead = nullptr);

  // Records the file with status 1 (no problem) or 9 (detected, with the counts and
  // strings of the selected categories). False when nothing could be written.
  bool SetQuickLogAdd(int16_t status, const QuickFile& file, const QuickFindings& findings,
                      const QuickSelection& selection);
  bool SetQuickLogAdd(int16_t status, const QuickFile& file) {
    return SetQuickLogAdd(status, file, QuickFindings{}, QuickSelection{});
  }

  // Deletes the record of the file; errors are ignored.
  void SetQuickLogDelete(const QuickFile& file);

  // Commits the pending batch now.
  bool Commit();

  // Writes are committed every `records` records or `interval`, whichever comes first.
  void setBatch(int records, std::chrono::milliseconds interval) {
    batchRecords_ = records;
    batchInterval_ = interval;
  }

  // Records, optionally only those of one status (0: all), in no particular order.
  // `each` answers false to stop early. False when the records could not be read.
  bool GetDbRecords(int16_t statusFilter, const std::function<bool(const QuickRecord&)>& each);
  // History window actions; each answers the number of records changed, or -1 on failure.
  int64_t SetQuickRecordStatus(std::string_view hashKey, int16_t status);
  int64_t SetQuickRecordStatusAll(int16_t from, int16_t to);
  int64_t DeleteQuickRecord(std::string_view hashKey);
  int64_t DeleteQuickRecords(int16_t statusFilter);

  // A search that looks up every file of a tree loads what decides a lookup (path, times,
  // size, status and rowid of every record, up to kMaxIndexedRecords) into memory at its
  // first lookup, so that an unchanged file costs neither its key nor an SQLite query.
  // Its own writes keep the index current; any other change drops it, and lookups go to
  // the database again. Off by default.
  void setRunIndex(bool on);
  static constexpr int64_t kMaxIndexedRecords = 1000000;  // about 150 MB at most

  // Time used for CHK_DATE (the current time unless set, for tests and replays).
  void setCheckTime(QuickTime time) { checkTime_ = time; }

  const QuickRunStats& stats() const { return stats_; }

  // One record of the run index.
  struct IndexEntry {
    uint64_t hash = 0;
    uint32_t offset = 0;  // of the path in indexPaths_
    uint32_t length = 0;
    int64_t rowid = 0;
    QuickTime modified;
    QuickTime created;
    std::optional<int64_t> size;
    int16_t status = 0;
    bool live = true;  // false once the record is deleted
  };
  // The counts and strings of a record's selected slots, as restoring reads them.
  struct AheadFindings {
    uint32_t slotMask = 0;  // bit i: slot i of the record's columns
    std::array<int32_t, kFixedCategoryCount + kUdicSlotCount> counts{};
    std::array<std::string, kFixedCategoryCount + kUdicSlotCount> strings;
  };
  // What the run index held for a path when it was looked up ahead of the walk.
  struct AheadRecord {
    bool known = false;  // the index answered (false: the lookup asks the database)
    bool found = false;
    // The record skips the file described to LookUpAhead: unchanged and recorded with
    // status 1 or 2 (a lookup would answer skip = 1).
    bool skips = false;
    // The record's findings are restored (unchanged, recorded with findings).
    bool restores = false;
    uint64_t writes = 0;  // changes of the index before this lookup
    IndexEntry entry;
    // The restored findings read ahead by an AheadReader (null: read by the lookup).
    std::unique_ptr<AheadFindings> findings;
  };
  // Reads the findings of records that restore their files on the lister's thread, with
  // a read-only connection of its own, so that the run's thread does not wait on the
  // database for them. Only while the run has written nothing since its index was
  // loaded (the records then are those the run's connection reads), and only a record
  // whose row still holds the path, times, size and status the index gave.
  class AheadReader {
   public:
    explicit AheadReader(QuickLog& log) : log_(log) {}
    ~AheadReader();
    AheadReader(const AheadReader&) = delete;
    AheadReader& operator=(const AheadReader&) = delete;
    // Reads each record of `records` that restores (with `pathOf(i)` its path) under one
    // read transaction.
    void ReadEach(std::size_t count, const std::function<AheadRecord*(std::size_t)>& recordOf,
                  const std::function<std::string_view(std::size_t)>& pathOf);

   private:
    bool Ready();
    QuickLog& log_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    bool failed_ = false;
  };
  // The categories whose findings a run restores (the run's selection), for AheadReader;
  // set before the lister starts.
  void SetAheadSelection(const QuickSelection& selection);
  // Looks a path up in the run index from another thread while the run's own thread
  // walks (loading the index first when the run has not yet done so). The run's
  // lookup takes the record when the index has not changed since. With `described`
  // (the file's times and size as its lookup would give them; its path is not used),
  // `skips` is decided too.
  AheadRecord LookUpAhead(std::string_view path, const QuickFile* described = nullptr);
  // Lookups ahead of many files under one hold of the index. The slots, records and
  // paths of the index lie all over memory: asked for a few files ahead (Prefetch),
  // they are not waited for one file after another.
  class AheadLookups {
   public:
    // The index's hash of a path.
    static uint64_t Hash(std::string_view path) { return PathHash(path); }
    // Asks memory for what the lookup of a path of this hash reads: at stage 0 its first
    // slot, at 1 the record there (reading the slot), at 2 that record's path.
    void Prefetch(uint64_t hash, int stage) const { log_.PrefetchIndexed(hash, stage); }
    // LookUpAhead of a path whose Hash is `hash`.
    AheadRecord Look(std::string_view path, uint64_t hash, const QuickFile* described) const {
      return log_.LookUpAheadLocked(path, hash, described);
    }

   private:
    friend class QuickLog;
    explicit AheadLookups(QuickLog& log) : log_(log) {}
    QuickLog& log_;
  };
  // LookUpAhead for many files under one hold of the index: `visit` is called once with
  // the lookups (AheadLookups&), to ask for each file in turn.
  template <typename Visit>
  void LookUpAheadEach(Visit&& visit) {
    SettleAheadIndex();
    std::shared_lock<std::shared_mutex> lock(indexMutex_);
    AheadLookups lookups(*this);
    visit(lookups);
  }
  // The run's own thread: the lookup of a file whose record looked up ahead skips it,
  // answered (true: skip = 1, counted as GetQuickLogCheck counts it) without a copy of
  // the file's description. False: the index changed since; ask GetQuickLogCheck.
  bool SkipUnchangedAhead(const AheadRecord& ahead);
  // The run's own thread: loads the run index now (unless a lookup ahead has), so that a
  // lister can list meanwhile and look its files up once IndexSettled().
  void LoadRunIndex() { ClaimIndex(); }
  // A large run index can be read in two halves at once: SplitIndexLoad (the run's
  // thread, before the other thread starts; true when split) decides the middle rowid,
  // LoadIndexUpperHalf (the other thread, once) reads the rows above it on a connection
  // of its own, and the run's load reads the rest and takes those in. Without it (not
  // called, failed, or CancelSplitIndexLoad) the run's load reads them itself.
  static constexpr int64_t kSplitIndexRecords = 20000;
  bool SplitIndexLoad();
  void LoadIndexUpperHalf();
  void CancelSplitIndexLoad();
  // The run index is loaded, or will not be: a lookup ahead no longer waits for it.
  bool IndexSettled() const { return indexSettled_.load(std::memory_order_acquire); }

 private:
  struct Statements;
  // With indexMutex_ held: LoadIndex, DropIndexLocked and PutIndexed.
  bool LoadIndex();
  // With indexMutex_ held, the index empty and its slots made: the index from the file
  // beside the database when that was written from the database as it is now.
  bool LoadIndexFile();
  // Keeps the run index in the file beside the database for the next search, when it is
  // the image of every record (no other connection wrote since it was loaded) and the
  // file does not already hold it. The run's writes must be committed.
  void SaveIndexFile();
  // Waits for the upper half of a split load; true when it was read.
  bool WaitForSplit();
  void DropIndex();
  void DropIndexLocked();
  // The run's own thread: loads the index unless a lookup ahead has, and from then on
  // the database connection is the run thread's alone.
  void ClaimIndex();
  // The first lookup ahead of the run loads the index, on whichever thread comes first.
  void SettleAheadIndex();
  // LookUpAhead with indexMutex_ held shared.
  AheadRecord LookUpAheadLocked(std::string_view path, const QuickFile* described) {
    return LookUpAheadLocked(path, PathHash(path), described);
  }
  AheadRecord LookUpAheadLocked(std::string_view path, uint64_t hash, const QuickFile* described);
  // AheadLookups::Prefetch, with indexMutex_ held shared.
  void PrefetchIndexed(uint64_t hash, int stage) const;
  IndexEntry* FindIndexed(std::string_view path) {
    return FindIndexed(path, PathHash(path));
  }
  // The run index's hash of a path (its low bits pick the slot).
  static uint64_t PathHash(std::string_view path);
  IndexEntry* FindIndexed(std::string_view path, uint64_t hash);
  // Adds or (with `replace`) updates the record of a path; false when not done.
  bool PutIndexed(std::string_view path, const IndexEntry& values, bool replace);
  // PutIndexed with the path's hash already known (PathHash(path)).
  bool PutIndexed(std::string_view path, uint64_t hash, const IndexEntry& values, bool replace);
  // Fills `result` in place: the lookup's one result object is returned without a copy.
  void Restore(int64_t rowid, const QuickSelection& selection, const SystemSettings& settings,
               const QuickRestoreSink& sink, QuickCheckResult& result,
               const AheadFindings* ahead = nullptr);
  bool OpenConnection();
  void CloseConnection();
  bool CreateFresh();
  bool IsValidDatabase();
  bool Replace();
  bool BeginWrite();
  void AfterWrite();
  void OnError(int rc);
  int64_t RunChange(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);

  std::string path_;
  sqlite3* db_ = nullptr;
  Statements* statements_ = nullptr;
  int64_t recordCount_ = 0;
  bool inTransaction_ = false;
  int pendingWrites_ = 0;
  std::chrono::steady_clock::time_point batchStart_{};
  int batchRecords_ = 2000;
  std::chrono::milliseconds batchInterval_{2000};
  bool replacedDuringRun_ = false;
  QuickTime checkTime_;
  QuickRunStats stats_;
  bool indexWanted_ = false;
  bool indexLoaded_ = false;
  std::string indexPaths_;
  std::vector<IndexEntry> indexEntries_;
  std::vector<uint32_t> indexSlots_;  // entry number + 1; 0 is empty
  // Lookups ahead read the index while the run's thread changes it: they share the
  // lock, every change holds it alone and is counted.
  mutable std::shared_mutex indexMutex_;
  std::atomic<uint64_t> indexWrites_{0};
  bool indexClaimed_ = false;      // the load was tried or given up (under indexMutex_)
  bool indexClaimedHere_ = false;  // the run's thread has claimed it
  bool aheadLoadTried_ = false;    // the lookup thread has
  std::atomic<bool> indexSettled_{true};
  // How the index was loaded: from the file beside the database, the index's changes
  // counted then, and the connection's data version (which moves when another
  // connection commits).
  bool indexFromFile_ = false;
  uint64_t indexWritesAtLoad_ = 0;
  uint32_t skipsSinceClock_ = 0;  // SkipUnchangedAhead's, for its look at the clock
  uint32_t aheadSlots_ = 0;  // SetAheadSelection's
  int64_t indexDataVersion_ = -1;
  // A split load: the upper half's rows (hash, offset and length into `paths`).
  struct SplitLoad {
    std::mutex mutex;
    std::condition_variable done;
    bool wanted = false;
    bool finished = false;
    bool ok = false;
    int64_t rowid = 0;  // the last rowid of the lower half
    std::string paths;
    std::vector<IndexEntry> entries;
  };
  SplitLoad split_;
};

// Clearing: the database of the current condition, or every file of QUICKLOG/.
enum class QuickClearResult { Cleared, NotFound, Failed };
QuickClearResult ClearCurrentQuickLog(const std::string& databasePath);
bool QuickLogExists(const std::string& databasePath);
// Deletes every file of the data root's QUICKLOG folder; false when one could not be deleted.
bool ClearAllQuickLogs(std::string_view dataRoot);

}  // namespace kensora::scan
