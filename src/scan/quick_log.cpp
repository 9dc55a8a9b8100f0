// Quick-search database on SQLite (KVMDFDQK, KVMDADO).
#include "scan/quick_log.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/md5_text.h"
#include "app/protected_file.h"
#include "detect/categories.h"
#include "scan/quick_index_file.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

namespace fs = std::filesystem;

// The sixteen category slots in the search order, which is also the column order of T_LOG.
struct Slot {
  bool isUdic;
  CategoryIndex category;
  int udicSlot;
  const char* code;
};
constexpr int kSlotCount = 16;
// Fixed categories in settings key order, then the five user dictionary slots.
constexpr std::array<Slot, kSlotCount> kSlots = [] {
  std::array<Slot, kSlotCount> slots{};
  for (const detect::CategoryInfo& c : detect::kCategories) {
    slots[static_cast<std::size_t>(c.keyNumber - 1)] = {false, c.index, 0, c.code.data()};
  }
  for (int k = 1; k <= kUdicSlotCount; ++k) {
    slots[static_cast<std::size_t>(kFixedCategoryCount + k - 1)] = {
        true, CategoryIndex::Shimei, k, detect::kSlotCodes[static_cast<std::size_t>(detect::UdicSlot(k))].data()};
  }
  return slots;
}();

constexpr const char* kSchema =
    "CREATE TABLE T_LOG ("
    " HASHKEY TEXT(50) NOT NULL PRIMARY KEY,"
    " FILE_NAME TEXT,"
    " FILE_UPDATE INTEGER,"
    " FILE_CREATE INTEGER,"
    " FILE_SIZE INTEGER,"
    " STATUS_CD INTEGER,"
    " ERROR_CD INTEGER,"
    " ERROR_STR TEXT,"
    " CNT_SHIMEI INTEGER, STR_SHIMEI BLOB,"
    " CNT_MYOUJI INTEGER, STR_MYOUJI BLOB,"
    " CNT_JHUSHO INTEGER, STR_JHUSHO BLOB,"
    " CNT_TEL INTEGER, STR_TEL BLOB,"
    " CNT_CREDIT INTEGER, STR_CREDIT BLOB,"
    " CNT_MAIL INTEGER, STR_MAIL BLOB,"
    " CNT_FREE INTEGER, STR_FREE BLOB,"
    " CNT_KOUZA INTEGER, STR_KOUZA BLOB,"
    " CNT_KIMITSU INTEGER, STR_KIMITSU BLOB,"
    " CNT_PW INTEGER, STR_PW BLOB,"
    " CNT_PI INTEGER, STR_PI BLOB,"
    " CNT_UDIC1 INTEGER, STR_UDIC1 BLOB,"
    " CNT_UDIC2 INTEGER, STR_UDIC2 BLOB,"
    " CNT_UDIC3 INTEGER, STR_UDIC3 BLOB,"
    " CNT_UDIC4 INTEGER, STR_UDIC4 BLOB,"
    " CNT_UDIC5 INTEGER, STR_UDIC5 BLOB,"
    " CHK_DATE INTEGER);"
    "CREATE INDEX T_LOG_FILE_NAME ON T_LOG (FILE_NAME);"
    "CREATE INDEX T_LOG_STATUS_CD ON T_LOG (STATUS_CD);"
    "CREATE TABLE T_VERSION (VERSION INTEGER);"
    "INSERT INTO T_VERSION (VERSION) VALUES (1);";

std::string CategoryColumns() {
  std::string s;
  for (const Slot& slot : kSlots) {
    s += ", CNT_";
    s += slot.code;
    s += ", STR_";
    s += slot.code;
  }
  return s;
}

// Lookup of a file: what decides whether it changed, and its status. Most files looked
// up are skipped, so the category columns are read by a second statement only for a
// detected file (by the record's rowid, found by the first).
constexpr const char* kLookupSql =
    "SELECT rowid, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD FROM T_LOG WHERE HASHKEY = ?1";
constexpr const char* kIndexSql =
    "SELECT rowid, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD FROM T_LOG";
// The count and strings columns of the slots in `slots` (bit i: slot i) of one record;
// with none, the rowid alone (the record is still looked for).
std::string FindingsSql(uint32_t slots) {
  std::string columns;
  for (int i = 0; i < kSlotCount; ++i) {
    if ((slots >> i & 1) == 0) continue;
    columns += columns.empty() ? "CNT_" : ", CNT_";
    columns += kSlots[i].code;
    columns += ", STR_";
    columns += kSlots[i].code;
  }
  return "SELECT " + (columns.empty() ? std::string("rowid") : columns) + " FROM T_LOG WHERE rowid = ?1";
}
// Every column of the record, to check that a database has the layout this program uses.
const std::string kAllColumnsSql = "SELECT FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD" +
                                   CategoryColumns() + " FROM T_LOG LIMIT 0";

// Insert: ?1 HASHKEY … ?7 CHK_DATE, then ?8 + 2i CNT and ?9 + 2i STR of slot i.
std::string InsertSql() {
  std::string s =
      "INSERT OR REPLACE INTO T_LOG (HASHKEY, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE,"
      " STATUS_CD, CHK_DATE" + CategoryColumns() + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7";
  for (int i = 0; i < kSlotCount; ++i) {
    s += ", ?" + std::to_string(8 + 2 * i) + ", ?" + std::to_string(9 + 2 * i);
  }
  return s + ")";
}
const std::string kInsertSql = InsertSql();
constexpr int kInsertFirstCategory = 8;

constexpr const char* kDeleteSql = "DELETE FROM T_LOG WHERE HASHKEY = ?1";
constexpr const char* kValidateLogSql =
    "SELECT HASHKEY, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD, ERROR_CD,"
    " ERROR_STR, CHK_DATE FROM T_LOG LIMIT 0";

// Detected strings are stored as the inverted UTF-16LE bytes of the text (GetInvertText
// in byte form, kept as a BLOB so that any text survives exactly), so the database does
// not show them in the clear to a casual look.
std::string InvertedUtf16(std::string_view utf8) {
  return app::GetInvertBytes(text::ToUtf16leBytes(utf8));
}
std::string FromInvertedUtf16(const void* data, int size) {
  if (data == nullptr || size <= 0) return {};
  return text::FromUtf16leBytes(
      app::GetInvertBytes(std::string_view(static_cast<const char*>(data), static_cast<size_t>(size))));
}

void BindTime(sqlite3_stmt* st, int index, QuickTime time) {
  if (time) {
    sqlite3_bind_int64(st, index, *time);
  } else {
    sqlite3_bind_null(st, index);
  }
}
QuickTime ColumnTime(sqlite3_stmt* st, int column) {
  if (sqlite3_column_type(st, column) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(st, column);
}
// The column's value fetched once and then read through the value calls: each column
// call of the statement costs about as much as the fetch (these rows are read by the
// hundred thousand; a statement is used by one thread at a time).
QuickTime ValueTime(sqlite3_value* v) {
  if (sqlite3_value_type(v) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_value_int64(v);
}
std::string_view ColumnView(sqlite3_stmt* st, int column) {
  sqlite3_value* v = sqlite3_column_value(st, column);
  const auto* p = sqlite3_value_text(v);
  if (p == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v)));
}
std::string ColumnText(sqlite3_stmt* st, int column) {
  const auto* p = sqlite3_column_text(st, column);
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st, column)));
}

// Stored times are compared at the whole second, as the record shows them.
bool SameTime(QuickTime stored, QuickTime current) {
  if (!stored || !current) return true;  // a time that is not a date counts as equal
  auto seconds = [](int64_t ns) { return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000); };
  return seconds(*stored) == seconds(*current);
}

// The file is as the indexed record describes it.
bool Unchanged(const QuickLog::IndexEntry& e, const QuickFile& file) {
  return SameTime(e.modified, file.modified) && SameTime(e.created, file.created) &&
         (!e.size || *e.size == file.size);
}

int32_t MaximumOf(const Slot& slot, const SystemSettings& settings) {
  return slot.isUdic ? settings.UdicMaxCount[slot.udicSlot - 1]
                     : settings.MaxCount[static_cast<int>(slot.category)];
}
bool IsSelected(const Slot& slot, const QuickSelection& selection) {
  return slot.isUdic ? slot.udicSlot <= selection.udicCount
                     : selection.selected[static_cast<int>(slot.category)];
}
// The slots of `selection` (bit i: kSlots[i]).
uint32_t SlotsOf(const QuickSelection& selection) {
  uint32_t slots = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    if (IsSelected(kSlots[i], selection)) slots |= uint32_t{1} << i;
  }
  return slots;
}
int ResultColumn(const Slot& slot) {
  if (slot.isUdic) return 9 + slot.udicSlot;
  const int index = static_cast<int>(slot.category);
  return index <= 1 ? 0 : index - 1;
}

bool IsDamage(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The connection's data version: it moves when another connection commits a change.
int64_t DataVersion(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int64_t version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    version = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return version;
}

void RemoveDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm", "-index"}) {
    std::error_code ec;
    fs::remove(path + suffix, ec);
  }
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

struct QuickLog::Statements {
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* findings = nullptr;
  uint32_t findingsSlots = 0;  // the slots `findings` reads (bit i: slot i)
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* remove = nullptr;
  ~Statements() {
    sqlite3_finalize(lookup);
    sqlite3_finalize(findings);
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
  }
};

std::string_view QuickCategoryCode(CategoryIndex category) {
  for (const Slot& slot : kSlots) {
    if (!slot.isUdic && slot.category == category) return slot.code;
  }
  return {};
}

std::string QuickUdicCode(int slot) { return "UDIC" + std::to_string(slot); }

std::string GetQuickHashKey(std::string_view path) {
  bool ascii = true;
  for (char c : path) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return app::GetMd5Hex(path);
  if (!text::IsValidUtf8(path)) {
    // Raw name bytes (a Shift_JIS name, or bytes of no encoding) are keyed by those exact
    // bytes behind a NUL, which no path holds: a raw Shift_JIS 名簿.txt must not share the
    // record of the UTF-8 名簿.txt, whose key is the digest of the same Shift_JIS bytes.
    std::string raw(1, '\0');
    raw.append(path);
    return app::GetMd5Hex(raw);
  }
  // A name that code page 932 cannot hold exactly would share its "?" form with other
  // names; such a name is keyed by its own bytes.
  const std::string sjis = text::ToCp932(path);
  if (text::FromCp932(sjis) == path) return app::GetMd5Hex(sjis);
  return app::GetMd5Hex(path);
}

std::optional<std::string> ParseQuickDay(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int part = 0;
  char separator = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits[part] > 4) return std::nullopt;
      parts[part] = parts[part] * 10 + (c - '0');
    } else if ((c == '/' || c == '-') && part < 2 && (separator == 0 || separator == c)) {
      separator = c;
      ++part;
    } else {
      return std::nullopt;
    }
  }
  if (part != 2 || digits[0] != 4 || digits[1] == 0 || digits[1] > 2 || digits[2] == 0 ||
      digits[2] > 2) {
    return std::nullopt;
  }
  const int y = parts[0], m = parts[1], d = parts[2];
  if (y < 1 || m < 1 || m > 12 || d < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int last = (m == 2 && leap) ? 29 : kDays[m - 1];
  if (d > last) return std::nullopt;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, d);
  return std::string(buf);
}

std::string FormatQuickTime(QuickTime time) {
  if (!time) return {};
  const int64_t ns = *time;
  const auto seconds = static_cast<std::time_t>(ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000));
  std::tm tm{};
  if (localtime_r(&seconds, &tm) == nullptr) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

QuickTime QuickTimeFrom(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

bool GetQuickDateCheck(std::string_view day, const QuickFile& file) {
  // The day text sorts before every time text of that day or later.
  if (file.modified && std::string_view(FormatQuickTime(file.modified)) < day) return false;
  if (file.created && std::string_view(FormatQuickTime(file.created)) < day) return false;
  return true;
}

QuickLog::QuickLog(std::string databasePath) : path_(std::move(databasePath)) {}

QuickLog::~QuickLog() { SetDbClose(); }

bool QuickLog::OpenConnection() {
  if (db_ != nullptr) return true;
  sqlite3* db = nullptr;
  // One object, one thread at a time: the connection needs no lock around every call.
  const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);
  // A run looks up every file once in key order that is random to the database: the
  // file is mapped and its pages cached for the whole run, so that lookups are not
  // read from the file one page at a time.
  sqlite3_exec(db, "PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -65536;", nullptr, nullptr,
               nullptr);
  db_ = db;
  statements_ = new Statements;
  return true;
}

void QuickLog::CloseConnection() {
  DropIndex();
  delete statements_;
  statements_ = nullptr;
  if (db_ != nullptr) {
    if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  inTransaction_ = false;
  pendingWrites_ = 0;
}

bool QuickLog::CreateFresh() {
  std::error_code ec;
  const std::string folder = FolderOf(path_);
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return false;
  }
  RemoveDatabaseFiles(path_);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  if (rc != SQLITE_OK) {
    RemoveDatabaseFiles(path_);
    return false;
  }
  return true;
}

bool QuickLog::IsValidDatabase() {
  sqlite3_stmt* st = nullptr;
  bool valid = false;
  if (sqlite3_prepare_v2(db_, "SELECT VERSION FROM T_VERSION WHERE VERSION >= ?1 LIMIT 1", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_int(st, 1, 1);
    valid = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  if (!valid) return false;
  // The record columns this program reads and writes must all be there.
  for (const std::string& sql : {std::string(kValidateLogSql), kAllColumnsSql}) {
    st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

bool QuickLog::Replace() {
  CloseConnection();
  return CreateFresh() && OpenConnection();
}

bool QuickLog::SetQuickLogOpen() {
  recordCount_ = 0;
  CloseConnection();
  std::error_code ec;
  if (!fs::exists(path_, ec) && !CreateFresh()) return false;
  if (!OpenConnection()) return false;
  if (!IsValidDatabase()) {
    if (!Replace()) return false;
    if (!IsValidDatabase()) {
      CloseConnection();
      return false;
    }
  }
  // The search records into this file: it and its folder (for the journal) must be writable.
  bool writable = sqlite3_db_readonly(db_, "main") == 0 &&
                  ::access(path_.c_str(), W_OK) == 0 && ::access(FolderOf(path_).c_str(), W_OK) == 0;
  if (writable) {
    // A real write, rolled back: catches read-only mounts and the like.
    writable = sqlite3_exec(db_, "BEGIN IMMEDIATE; UPDATE T_VERSION SET VERSION = VERSION;", nullptr,
                            nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (!writable) {
    CloseConnection();
    return false;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) AS CT FROM T_LOG", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    recordCount_ = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  CloseConnection();
  return true;
}

bool QuickLog::SetDbOpen() {
  replacedDuringRun_ = false;
  stats_ = QuickRunStats{};
  if (!OpenConnection()) return false;
  // A file that was replaced or damaged since it was prepared is made fresh again.
  if (!IsValidDatabase() && (!Replace() || !IsValidDatabase())) {
    CloseConnection();
    return false;
  }
  return true;
}

bool QuickLog::SetDbClose() {
  indexWanted_ = false;
  const bool committed = Commit();
  SaveIndexFile();
  DropIndex();
  if (db_ == nullptr) return true;
  delete statements_;
  statements_ = nullptr;
  if (inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  inTransaction_ = false;
  const int rc = sqlite3_close(db_);
  db_ = nullptr;
  return committed && rc == SQLITE_OK;
}

bool QuickLog::Commit() {
  if (db_ == nullptr || !inTransaction_) return true;
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    DropIndex();  // it holds writes the database lost
  }
  inTransaction_ = false;
  pendingWrites_ = 0;
  return rc == SQLITE_OK;
}

// Opens the batch transaction that lookups and writes of a run share.
bool QuickLog::BeginWrite() {
  if (db_ == nullptr) return false;
  if (inTransaction_) return true;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  inTransaction_ = true;
  pendingWrites_ = 0;
  batchStart_ = std::chrono::steady_clock::now();
  return true;
}

// Counts one lookup or write of the batch and commits the batch when it is full or old.
void QuickLog::AfterWrite() {
  ++pendingWrites_;
  if (pendingWrites_ >= batchRecords_ ||
      std::chrono::steady_clock::now() - batchStart_ >= batchInterval_) {
    Commit();
  }
}

void QuickLog::OnError(int rc) {
  // A database found damaged during a run is replaced once; its records are lost, the run
  // goes on recording into the fresh file.
  if (IsDamage(rc) && !replacedDuringRun_) {
    replacedDuringRun_ = true;
    Replace();
  }
}

void QuickLog::setRunIndex(bool on) {
  indexWanted_ = on;
  indexClaimed_ = false;
  indexClaimedHere_ = false;
  aheadLoadTried_ = false;
  indexSettled_.store(!on, std::memory_order_release);
  if (!on) DropIndex();
}

void QuickLog::DropIndex() {
  std::unique_lock<std::shared_mutex> lock(indexMutex_);
  DropIndexLocked();
}

void QuickLog::DropIndexLocked() {
  indexWrites_.fetch_add(1, std::memory_order_relaxed);
  indexLoaded_ = false;
  indexPaths_ = std::string();
  indexEntries_ = std::vector<IndexEntry>();
  indexSlots_ = std::vector<uint32_t>();
}

uint64_t QuickLog::PathHash(std::string_view path) {
  // Eight bytes a step; the paths of one folder differ only at their ends, so every
  // step and the end are mixed into all the bits.
  const char* p = path.data();
  std::size_t n = path.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (n > 0) {
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

QuickLog::IndexEntry* QuickLog::FindIndexed(std::string_view path, uint64_t hash) {
  if (indexSlots_.empty()) return nullptr;
  const size_t mask = indexSlots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t slot = indexSlots_[i];
    if (slot == 0) return nullptr;
    IndexEntry& e = indexEntries_[slot - 1];
    if (e.hash == hash && std::string_view(indexPaths_).substr(e.offset, e.length) == path) return &e;
  }
}

bool QuickLog::PutIndexed(std::string_view path, const IndexEntry& values, bool replace) {
  return PutIndexed(path, PathHash(path), values, replace);
}

bool QuickLog::PutIndexed(std::string_view path, uint64_t hash, const IndexEntry& values, bool replace) {
  if (IndexEntry* e = FindIndexed(path, hash)) {
    if (!replace) return false;
    const IndexEntry kept = *e;
    *e = values;
    e->hash = kept.hash;
    e->offset = kept.offset;
    e->length = kept.length;
    e->live = true;
    return true;
  }
  if (indexPaths_.size() + path.size() > UINT32_MAX) {
    DropIndexLocked();
    return false;
  }
  // Open addressing at most half full.
  if ((indexEntries_.size() + 1) * 2 > indexSlots_.size()) {
    std::vector<uint32_t> slots(std::max<size_t>(1024, indexSlots_.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    for (size_t n = 0; n < indexEntries_.size(); ++n) {
      size_t i = indexEntries_[n].hash & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = static_cast<uint32_t>(n + 1);
    }
    indexSlots_ = std::move(slots);
  }
  IndexEntry e = values;
  e.hash = hash;
  e.offset = static_cast<uint32_t>(indexPaths_.size());
  e.length = static_cast<uint32_t>(path.size());
  e.live = true;
  indexPaths_.append(path);
  indexEntries_.push_back(e);
  const size_t mask = indexSlots_.size() - 1;
  size_t i = e.hash & mask;
  while (indexSlots_[i] != 0) i = (i + 1) & mask;
  indexSlots_[i] = static_cast<uint32_t>(indexEntries_.size());
  return true;
}

namespace {

// One record's deciding columns from a row of kIndexSql.
QuickLog::IndexEntry IndexRow(sqlite3_stmt* st) {
  QuickLog::IndexEntry e;
  e.rowid = sqlite3_column_int64(st, 0);
  e.modified = ValueTime(sqlite3_column_value(st, 2));
  e.created = ValueTime(sqlite3_column_value(st, 3));
  sqlite3_value* size = sqlite3_column_value(st, 4);
  if (sqlite3_value_type(size) != SQLITE_NULL) e.size = sqlite3_value_int64(size);
  e.status = static_cast<int16_t>(sqlite3_column_int(st, 5));
  return e;
}

}  // namespace

bool QuickLog::SplitIndexLoad() {
  if (!indexWanted_ || db_ == nullptr || recordCount_ < kSplitIndexRecords ||
      recordCount_ > kMaxIndexedRecords) {
    return false;
  }
  sqlite3_stmt* st = nullptr;
  int64_t last = 0;
  if (sqlite3_prepare_v2(db_, "SELECT max(rowid) FROM T_LOG", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    last = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  if (last < 2) return false;
  // The file beside the database answers at once: nothing to share out.
  if (QuickIndexFileHasKey(path_, QuickDatabaseKey(path_))) return false;
  std::lock_guard<std::mutex> lock(split_.mutex);
  split_.wanted = true;
  split_.finished = false;
  split_.ok = false;
  split_.rowid = last / 2;
  split_.paths.clear();
  split_.entries.clear();
  return true;
}

void QuickLog::LoadIndexUpperHalf() {
  {
    std::lock_guard<std::mutex> lock(split_.mutex);
    if (!split_.wanted || split_.finished) return;
  }
  // A connection of this thread's own reads while the run's holds its transaction open
  // (nothing written yet): the rows above the middle rowid, with their hashes.
  bool ok = false;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824;", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string(kIndexSql) + " WHERE rowid > ?1";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, split_.rowid);
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const std::string_view path = ColumnView(st, 1);
        if (split_.paths.size() + path.size() > UINT32_MAX ||
            split_.entries.size() >= static_cast<size_t>(kMaxIndexedRecords)) {
          rc = SQLITE_ERROR;
          break;
        }
        IndexEntry e = IndexRow(st);
        e.hash = PathHash(path);
        e.offset = static_cast<uint32_t>(split_.paths.size());
        e.length = static_cast<uint32_t>(path.size());
        split_.paths.append(path);
        split_.entries.push_back(e);
      }
      ok = rc == SQLITE_DONE;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  {
    std::lock_guard<std::mutex> lock(split_.mutex);
    split_.finished = true;
    split_.ok = ok;
  }
  split_.done.notify_all();
}

void QuickLog::CancelSplitIndexLoad() {
  {
    std::lock_guard<std::mutex> lock(split_.mutex);
    split_.finished = true;
    split_.ok = false;
  }
  split_.done.notify_all();
}

// Reads every record's deciding columns once (inside the run's transaction). A database
// too large for it, a path recorded twice or a read error leaves the lookups to SQLite.
// With a split load the rows above the middle rowid come from LoadIndexUpperHalf.
bool QuickLog::LoadIndex() {
  indexWanted_ = false;  // one attempt per run
  indexClaimed_ = true;
  DropIndexLocked();
  bool split = false;
  {
    std::lock_guard<std::mutex> lock(split_.mutex);
    split = split_.wanted;
  }
  if (recordCount_ > kMaxIndexedRecords || !BeginWrite()) {
    if (split) WaitForSplit();
    return false;
  }
  indexEntries_.reserve(static_cast<size_t>(recordCount_));
  size_t slots = 1024;
  while (slots < 2 * static_cast<size_t>(recordCount_) + 2) slots *= 2;
  indexSlots_.assign(slots, 0);
  indexLoaded_ = true;
  // The rows of `sql`, or false (a read error, a path recorded twice or too many).
  auto readRows = [this](const std::string& sql, int64_t bound) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return false;
    }
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_int64(st, 1, bound);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const std::string_view path = ColumnView(st, 1);
      if (indexEntries_.size() >= static_cast<size_t>(kMaxIndexedRecords)) {
        rc = SQLITE_ERROR;
        break;
      }
      if (!PutIndexed(path, IndexRow(st), false)) {
        rc = SQLITE_ERROR;  // one path under two keys, or too long paths
        break;
      }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE && indexLoaded_;
  };
  bool ok;
  indexFromFile_ = false;
  if (!split && LoadIndexFile()) {
    ok = true;
    indexFromFile_ = true;
  } else if (!split) {
    ok = readRows(kIndexSql, 0);
  } else {
    ok = readRows(std::string(kIndexSql) + " WHERE rowid <= ?1", split_.rowid);
    const bool upperRead = WaitForSplit();
    if (ok && upperRead) {
      for (const IndexEntry& e : split_.entries) {
        if (indexEntries_.size() >= static_cast<size_t>(kMaxIndexedRecords) ||
            !PutIndexed(std::string_view(split_.paths).substr(e.offset, e.length), e.hash, e, false)) {
          ok = false;
          break;
        }
      }
    } else if (ok) {
      ok = readRows(std::string(kIndexSql) + " WHERE rowid > ?1", split_.rowid);
    }
    split_.paths = std::string();
    split_.entries = std::vector<IndexEntry>();
  }
  if (!ok || !indexLoaded_) {
    DropIndexLocked();
    return false;
  }
  indexWritesAtLoad_ = indexWrites_.load(std::memory_order_relaxed);
  indexDataVersion_ = DataVersion(db_);
  return true;
}

bool QuickLog::LoadIndexFile() {
  // Read inside the run's transaction: the database cannot change between the check of
  // its identity and the end of the run's first batch.
  // The entries and paths are read into the index as they stand; only the hashes and
  // slots are made here.
  if (!ReadQuickIndexFile(path_, QuickDatabaseKey(path_), indexPaths_, indexEntries_)) {
    indexEntries_.clear();
    indexPaths_.clear();
    return false;
  }
  size_t slots = indexSlots_.size();
  while (slots < 2 * indexEntries_.size() + 2) slots *= 2;
  if (slots != indexSlots_.size()) indexSlots_.assign(slots, 0);
  // The file holds each path once (it was written from an index, checksum and all), so
  // a slot is only looked for, without comparing the entries met on the way.
  // The hashes first, in order; then the slots, each asked of memory a few entries
  // ahead: they lie all over the table and would otherwise be waited for one by one.
  for (IndexEntry& e : indexEntries_) e.hash = PathHash(std::string_view(indexPaths_).substr(e.offset, e.length));
  constexpr size_t kAhead = 16;
  const size_t mask = indexSlots_.size() - 1;
  const size_t count = indexEntries_.size();
  for (size_t n = 0; n < count; ++n) {
    if (n + kAhead < count) __builtin_prefetch(&indexSlots_[indexEntries_[n + kAhead].hash & mask], 1);
    size_t i = indexEntries_[n].hash & mask;
    while (indexSlots_[i] != 0) i = (i + 1) & mask;
    indexSlots_[i] = static_cast<uint32_t>(n + 1);
  }
  return true;
}

void QuickLog::SaveIndexFile() {
  if (db_ == nullptr || inTransaction_) return;
  std::shared_lock<std::shared_mutex> lock(indexMutex_);
  if (!indexLoaded_ || (indexFromFile_ && indexWrites_.load(std::memory_order_relaxed) == indexWritesAtLoad_)) {
    return;
  }
  // A read holds the database's shared lock until the end: no connection commits while
  // the records are counted and the file's identity is taken.
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  int64_t records = -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM T_LOG", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    records = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  int64_t live = 0;
  for (const IndexEntry& e : indexEntries_) live += e.live ? 1 : 0;
  // Every record is in the index and nothing else: no other connection committed since
  // the load, and no write replaced a record of another path (one stored under the
  // same key by an earlier version).
  if (records == live && DataVersion(db_) == indexDataVersion_) {
    WriteQuickIndexFile(path_, QuickDatabaseKey(path_), indexEntries_, indexPaths_);
  }
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

bool QuickLog::WaitForSplit() {
  std::unique_lock<std::mutex> lock(split_.mutex);
  split_.done.wait(lock, [this] { return split_.finished; });
  split_.wanted = false;
  return split_.ok;
}

void QuickLog::ClaimIndex() {
  if (indexClaimedHere_) return;
  indexClaimedHere_ = true;
  std::unique_lock<std::shared_mutex> lock(indexMutex_);
  indexClaimed_ = true;
  if (indexWanted_) LoadIndex();
  indexSettled_.store(true, std::memory_order_release);
}

void QuickLog::SettleAheadIndex() {
  std::unique_lock<std::shared_mutex> lock(indexMutex_, std::defer_lock);
  if (!aheadLoadTried_) {
    aheadLoadTried_ = true;
    lock.lock();
    if (!indexClaimed_ && indexWanted_) LoadIndex();
    indexClaimed_ = true;
    indexSettled_.store(true, std::memory_order_release);
  }
}

QuickLog::AheadRecord QuickLog::LookUpAhead(std::string_view path, const QuickFile* described) {
  SettleAheadIndex();
  std::shared_lock<std::shared_mutex> lock(indexMutex_);
  return LookUpAheadLocked(path, described);
}

void QuickLog::PrefetchIndexed(uint64_t hash, int stage) const {
  if (!indexLoaded_ || indexSlots_.empty()) return;
  const uint32_t* slot = &indexSlots_[hash & (indexSlots_.size() - 1)];
  if (stage == 0) {
    __builtin_prefetch(slot);
    return;
  }
  if (*slot == 0) return;
  const IndexEntry* e = &indexEntries_[*slot - 1];
  if (stage == 1) {
    __builtin_prefetch(e);
    __builtin_prefetch(reinterpret_cast<const char*>(e) + sizeof(IndexEntry) - 1);
    return;
  }
  __builtin_prefetch(indexPaths_.data() + e->offset);
}

QuickLog::AheadRecord QuickLog::LookUpAheadLocked(std::string_view path, uint64_t hash,
                                                  const QuickFile* described) {
  AheadRecord r;
  if (!indexLoaded_) return r;
  r.known = true;
  r.writes = indexWrites_.load(std::memory_order_relaxed);
  if (const IndexEntry* e = FindIndexed(path, hash)) {
    r.found = true;
    r.entry = *e;
    const bool unchanged = described != nullptr && e->live && Unchanged(*e, *described);
    const bool clean = e->status == kQuickStatusNoProblem || e->status == kQuickStatusConfirmed;
    r.skips = unchanged && clean;
    r.restores = unchanged && !clean;
  }
  return r;
}

bool QuickLog::SkipUnchangedAhead(const AheadRecord& ahead) {
  if (db_ == nullptr || !ahead.skips) return false;
  ClaimIndex();
  if (!indexLoaded_ || !ahead.known || ahead.writes != indexWrites_.load(std::memory_order_relaxed)) {
    return false;
  }
  // GetQuickLogCheck's steps for such a record; the batch's age is looked at every few
  // files only (these come by the hundred thousand and the clock is dear here).
  ++stats_.lookups;
  if (inTransaction_ && (++skipsSinceClock_ & 63) == 0 &&
      std::chrono::steady_clock::now() - batchStart_ >= batchInterval_) {
    Commit();
  }
  ++stats_.skippedUnchanged;
  return true;
}

QuickCheckResult QuickLog::GetQuickLogCheck(const QuickFile& file, const QuickSelection& selection,
                                            const SystemSettings& settings,
                                            const QuickRestoreSink& sink, const AheadRecord* ahead) {
  QuickCheckResult result;
  if (db_ == nullptr) return result;
  ++stats_.lookups;
  ClaimIndex();
  if (indexLoaded_) {
    // The same decisions as the query below, taken from the records loaded at the start;
    // a record looked up ahead stands when the index has not changed since.
    const IndexEntry* e = ahead != nullptr && ahead->known &&
                                  ahead->writes == indexWrites_.load(std::memory_order_relaxed)
                              ? (ahead->found ? &ahead->entry : nullptr)
                              : FindIndexed(file.path);
    if (inTransaction_ && std::chrono::steady_clock::now() - batchStart_ >= batchInterval_) Commit();
    if (e == nullptr || !e->live) return result;
    if (!Unchanged(*e, file)) {
      ++stats_.outdated;
      SetQuickLogDelete(file);
      return result;
    }
    if (e->status == kQuickStatusNoProblem || e->status == kQuickStatusConfirmed) {
      ++stats_.skippedUnchanged;
      result.skip = 1;
      return result;
    }
    if (!BeginWrite()) return result;
    Restore(e->rowid, selection, settings, sink, result,
            ahead != nullptr && e == &ahead->entry ? ahead->findings.get() : nullptr);
    return result;
  }
  sqlite3_stmt*& st = statements_->lookup;
  if (st == nullptr) {
    const int rc = sqlite3_prepare_v2(db_, kLookupSql, -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      OnError(rc);
      return result;
    }
  }
  // Lookups run inside the batch transaction too: one lock for many lookups instead of a
  // lock, a journal check and a header read for each.
  if (!BeginWrite()) return result;
  const std::string key = GetQuickHashKey(file.path);
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
      OnError(rc);
    } else {
      AfterWrite();
    }
    return result;
  }
  // A record under the same key for another path (characters code page 932 lacks hash
  // alike) is not this file's record.
  if (ColumnView(st, 1) != file.path) {
    sqlite3_reset(st);
    AfterWrite();
    return result;
  }
  const bool unchanged = SameTime(ColumnTime(st, 2), file.modified) &&
                         SameTime(ColumnTime(st, 3), file.created) &&
                         (sqlite3_column_type(st, 4) == SQLITE_NULL ||
                          sqlite3_column_int64(st, 4) == file.size);
  if (!unchanged) {
    sqlite3_reset(st);
    ++stats_.outdated;
    SetQuickLogDelete(file);
    return result;
  }
  const int status = sqlite3_column_int(st, 5);
  const int64_t rowid = sqlite3_column_int64(st, 0);
  sqlite3_reset(st);
  if (status == kQuickStatusNoProblem || status == kQuickStatusConfirmed) {
    ++stats_.skippedUnchanged;
    result.skip = 1;
    AfterWrite();
    return result;
  }
  Restore(rowid, selection, settings, sink, result);
  return result;
}

// Puts back the findings of a detected record (inside the run's transaction).
void QuickLog::Restore(int64_t rowid, const QuickSelection& selection, const SystemSettings& settings,
                       const QuickRestoreSink& sink, QuickCheckResult& result,
                       const AheadFindings* ahead) {
  // The counts and strings of the selected slots only: the others are neither restored
  // nor decoded from the record.
  const uint32_t slots = SlotsOf(selection);
  // Read ahead (of the same record, for the same slots): the statement is not run.
  const bool readAhead = ahead != nullptr && ahead->slotMask == slots;
  sqlite3_stmt*& fs = statements_->findings;
  if (!readAhead && (fs == nullptr || statements_->findingsSlots != slots)) {
    sqlite3_finalize(fs);
    fs = nullptr;
    const int rc = sqlite3_prepare_v2(db_, FindingsSql(slots).c_str(), -1, &fs, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(fs);
      fs = nullptr;
      OnError(rc);
      return;
    }
    statements_->findingsSlots = slots;
  }
  if (!readAhead) {
    sqlite3_reset(fs);
    sqlite3_bind_int64(fs, 1, rowid);
    if (const int frc = sqlite3_step(fs); frc != SQLITE_ROW) {
      sqlite3_reset(fs);
      if (frc != SQLITE_DONE) OnError(frc);
      return;
    }
  }
  bool first = true;
  int countColumn = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    const Slot& slot = kSlots[i];
    if ((slots >> i & 1) == 0) continue;
    int32_t count;
    std::string strings;
    if (readAhead) {
      count = ahead->counts[static_cast<std::size_t>(i)];
      strings = ahead->strings[static_cast<std::size_t>(i)];
    } else {
      count = sqlite3_column_int(fs, countColumn);
      strings = FromInvertedUtf16(sqlite3_column_blob(fs, countColumn + 1),
                                  sqlite3_column_bytes(fs, countColumn + 1));
      countColumn += 2;
    }
    if (slot.isUdic) {
      result.findings.udicCount[slot.udicSlot - 1] = count;
      result.findings.udicStrings[slot.udicSlot - 1] = strings;
    } else {
      result.findings.count[static_cast<int>(slot.category)] = count;
      result.findings.strings[static_cast<int>(slot.category)] = strings;
    }
    if (count > 0 && sink) {
      QuickRestoredEntry entry;
      entry.newRow = first;
      entry.isUdic = slot.isUdic;
      entry.category = slot.category;
      entry.udicSlot = slot.udicSlot;
      entry.column = ResultColumn(slot);
      entry.code = slot.code;
      entry.count = count;
      entry.detectedStrings = std::move(strings);
      entry.reachedMax = count >= MaximumOf(slot, settings);
      sink(entry);
      first = false;
    }
  }
  if (!readAhead) sqlite3_reset(fs);
  ++stats_.restored;
  result.takenFromDatabase = true;
  AfterWrite();
  return;
}

void QuickLog::SetAheadSelection(const QuickSelection& selection) { aheadSlots_ = SlotsOf(selection); }

QuickLog::AheadReader::~AheadReader() {
  sqlite3_finalize(st_);
  if (db_ != nullptr) sqlite3_close(db_);
}

bool QuickLog::AheadReader::Ready() {
  if (st_ != nullptr) return true;
  if (failed_ || log_.aheadSlots_ == 0) return false;
  failed_ = true;  // until made
  if (sqlite3_open_v2(log_.path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    return false;
  }
  // No waiting for a lock: a record not read here is read by the run's own lookup.
  sqlite3_exec(db_, "PRAGMA mmap_size = 0; PRAGMA cache_size = 64;", nullptr, nullptr, nullptr);
  std::string columns;
  for (int i = 0; i < kSlotCount; ++i) {
    if ((log_.aheadSlots_ >> i & 1) == 0) continue;
    columns += std::string(", CNT_") + kSlots[i].code + ", STR_" + kSlots[i].code;
  }
  const std::string sql = std::string("SELECT rowid, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD") +
                          columns + " FROM T_LOG WHERE rowid = ?1";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st_);
    st_ = nullptr;
    return false;
  }
  failed_ = false;
  return true;
}

void QuickLog::AheadReader::ReadEach(std::size_t count, const std::function<AheadRecord*(std::size_t)>& recordOf,
                                     const std::function<std::string_view(std::size_t)>& pathOf) {
  const uint64_t atLoad = log_.indexWritesAtLoad_;
  bool open = false;
  for (std::size_t n = 0; n < count; ++n) {
    AheadRecord* r = recordOf(n);
    // Only while the run has written nothing: its records are then the committed ones.
    if (r == nullptr || !r->restores || !r->known || r->writes != atLoad) continue;
    if (!open) {
      if (!Ready() || sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;
      open = true;
    }
    sqlite3_reset(st_);
    sqlite3_bind_int64(st_, 1, r->entry.rowid);
    if (sqlite3_step(st_) != SQLITE_ROW) continue;
    const IndexEntry row = IndexRow(st_);
    if (ColumnView(st_, 1) != pathOf(n) || row.rowid != r->entry.rowid || row.modified != r->entry.modified ||
        row.created != r->entry.created || row.size != r->entry.size || row.status != r->entry.status) {
      continue;
    }
    auto found = std::make_unique<AheadFindings>();
    found->slotMask = log_.aheadSlots_;
    int column = 6;
    for (int i = 0; i < kSlotCount; ++i) {
      if ((found->slotMask >> i & 1) == 0) continue;
      found->counts[static_cast<std::size_t>(i)] = sqlite3_column_int(st_, column);
      found->strings[static_cast<std::size_t>(i)] =
          FromInvertedUtf16(sqlite3_column_blob(st_, column + 1), sqlite3_column_bytes(st_, column + 1));
      column += 2;
    }
    r->findings = std::move(found);
  }
  if (open) {
    sqlite3_reset(st_);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
}

bool QuickLog::SetQuickLogAdd(int16_t status, const QuickFile& file, const QuickFindings& findings,
                              const QuickSelection& selection) {
  ClaimIndex();
  if (db_ == nullptr || !BeginWrite()) return false;
  sqlite3_stmt*& st = statements_->insert;
  if (st == nullptr) {
    const int rc = sqlite3_prepare_v2(db_, kInsertSql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      OnError(rc);
      return false;
    }
  }
  const std::string key = GetQuickHashKey(file.path);
  const QuickTime now = checkTime_ ? checkTime_ : QuickTimeFrom(std::chrono::system_clock::now());
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, file.path.data(), static_cast<int>(file.path.size()), SQLITE_TRANSIENT);
  BindTime(st, 3, file.modified);
  BindTime(st, 4, file.created);
  sqlite3_bind_int64(st, 5, file.size);
  const bool detected = status != kQuickStatusNoProblem;
  sqlite3_bind_int(st, 6, detected ? kQuickStatusDetected : kQuickStatusNoProblem);
  BindTime(st, 7, now);
  std::string inverted[kSlotCount];
  if (detected) {
    for (int i = 0; i < kSlotCount; ++i) {
      const Slot& slot = kSlots[i];
      if (!IsSelected(slot, selection)) continue;
      const int32_t count = slot.isUdic ? findings.udicCount[slot.udicSlot - 1]
                                        : findings.count[static_cast<int>(slot.category)];
      const std::string& strings = slot.isUdic ? findings.udicStrings[slot.udicSlot - 1]
                                               : findings.strings[static_cast<int>(slot.category)];
      inverted[i] = InvertedUtf16(strings);
      sqlite3_bind_int(st, kInsertFirstCategory + 2 * i, count);
      sqlite3_bind_blob(st, kInsertFirstCategory + 2 * i + 1, inverted[i].data(),
                        static_cast<int>(inverted[i].size()), SQLITE_STATIC);
    }
  }
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc != SQLITE_DONE) {
    OnError(rc);
    return false;
  }
  if (indexLoaded_) {
    IndexEntry e;
    e.rowid = sqlite3_last_insert_rowid(db_);
    e.modified = file.modified;
    e.created = file.created;
    e.size = file.size;
    e.status = detected ? kQuickStatusDetected : kQuickStatusNoProblem;
    std::unique_lock<std::shared_mutex> lock(indexMutex_);
    indexWrites_.fetch_add(1, std::memory_order_relaxed);
    PutIndexed(file.path, e, true);
  }
  ++stats_.recorded;
  AfterWrite();
  return true;
}

void QuickLog::SetQuickLogDelete(const QuickFile& file) {
  ClaimIndex();
  if (db_ == nullptr || !BeginWrite()) return;
  sqlite3_stmt*& st = statements_->remove;
  if (st == nullptr && sqlite3_prepare_v2(db_, kDeleteSql, -1, &st, nullptr) != SQLITE_OK) return;
  const std::string key = GetQuickHashKey(file.path);
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) {
    OnError(rc);
    return;
  }
  if (indexLoaded_) {
    std::unique_lock<std::shared_mutex> lock(indexMutex_);
    indexWrites_.fetch_add(1, std::memory_order_relaxed);
    if (IndexEntry* e = FindIndexed(file.path)) e->live = false;
  }
  AfterWrite();
}

bool QuickLog::GetDbRecords(int16_t statusFilter,
                            const std::function<bool(const QuickRecord&)>& each) {
  if (db_ == nullptr) return false;
  const char* sql = statusFilter == 0
                        ? "SELECT HASHKEY, FILE_NAME, STATUS_CD, FILE_UPDATE, FILE_CREATE, FILE_SIZE,"
                          " CHK_DATE FROM T_LOG"
                        : "SELECT HASHKEY, FILE_NAME, STATUS_CD, FILE_UPDATE, FILE_CREATE, FILE_SIZE,"
                          " CHK_DATE FROM T_LOG WHERE STATUS_CD = ?1";
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  if (statusFilter != 0) sqlite3_bind_int(st, 1, statusFilter);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    QuickRecord record;
    record.hashKey = ColumnText(st, 0);
    record.path = ColumnText(st, 1);
    record.status = static_cast<int16_t>(sqlite3_column_int(st, 2));
    record.modified = ColumnTime(st, 3);
    record.created = ColumnTime(st, 4);
    record.size = sqlite3_column_int64(st, 5);
    record.checked = ColumnTime(st, 6);
    if (!each(record)) {
      rc = SQLITE_DONE;
      break;
    }
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

int64_t QuickLog::RunChange(const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  DropIndex();
  if (db_ == nullptr || !Commit()) return -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return -1;
  }
  bind(st);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? sqlite3_changes64(db_) : -1;
}

int64_t QuickLog::SetQuickRecordStatus(std::string_view hashKey, int16_t status) {
  return RunChange("UPDATE T_LOG SET STATUS_CD = ?1 WHERE HASHKEY = ?2", [&](sqlite3_stmt* st) {
    sqlite3_bind_int(st, 1, status);
    sqlite3_bind_text(st, 2, hashKey.data(), static_cast<int>(hashKey.size()), SQLITE_TRANSIENT);
  });
}

int64_t QuickLog::SetQuickRecordStatusAll(int16_t from, int16_t to) {
  return RunChange("UPDATE T_LOG SET STATUS_CD = ?1 WHERE STATUS_CD = ?2", [&](sqlite3_stmt* st) {
    sqlite3_bind_int(st, 1, to);
    sqlite3_bind_int(st, 2, from);
  });
}

int64_t QuickLog::DeleteQuickRecord(std::string_view hashKey) {
  return RunChange("DELETE FROM T_LOG WHERE HASHKEY = ?1", [&](sqlite3_stmt* st) {
    sqlite3_bind_text(st, 1, hashKey.data(), static_cast<int>(hashKey.size()), SQLITE_TRANSIENT);
  });
}

int64_t QuickLog::DeleteQuickRecords(int16_t statusFilter) {
  if (statusFilter == 0) return RunChange("DELETE FROM T_LOG", [](sqlite3_stmt*) {});
  return RunChange("DELETE FROM T_LOG WHERE STATUS_CD = ?1",
                   [&](sqlite3_stmt* st) { sqlite3_bind_int(st, 1, statusFilter); });
}

bool QuickLogExists(const std::string& databasePath) {
  std::error_code ec;
  return fs::is_regular_file(databasePath, ec);
}

QuickClearResult ClearCurrentQuickLog(const std::string& databasePath) {
  if (!QuickLogExists(databasePath)) return QuickClearResult::NotFound;
  std::error_code ec;
  if (!fs::remove(databasePath, ec) || ec) return QuickClearResult::Failed;
  for (const char* suffix : {"-journal", "-wal", "-shm", "-index"}) fs::remove(databasePath + suffix, ec);
  return QuickClearResult::Cleared;
}

bool ClearAllQuickLogs(std::string_view dataRoot) {
  std::string folder(dataRoot);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += "QUICKLOG";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return true;
  bool ok = true;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    // Only the files of the folder itself, never what a link or sub-folder leads to.
    if (it->is_symlink(fileEc) || it->is_regular_file(fileEc)) {
      if (!fs::remove(it->path(), fileEc)) ok = false;
    }
  }
  return ok && !ec;
}

}  // namespace kensora::scan
