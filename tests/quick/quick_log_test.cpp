// The quick-search database on a real SQLite file in a temporary data root.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "app/md5_text.h"
#include "scan/quick_log.h"
#include "scan/quick_run.h"

namespace {

namespace fs = std::filesystem;
using namespace kensora;
using namespace kensora::scan;

struct TempRoot {
  std::string dir;
  TempRoot() {
    char tmpl[] = "/tmp/kensora-quick-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~TempRoot() {
    std::error_code ec;
    fs::permissions(dir + "/QUICKLOG", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  std::string db() const { return dir + "/QUICKLOG/1000000_000000_0000_000000_100010000001.pql"; }
};

constexpr int64_t kSecond = 1000000000;

QuickFile File(std::string path, int64_t mtimeSeconds = 1700000000, int64_t size = 100) {
  QuickFile f;
  f.path = std::move(path);
  f.modified = mtimeSeconds * kSecond + 123;
  f.created = (mtimeSeconds - 3600) * kSecond;
  f.size = size;
  return f;
}

QuickSelection Selection(std::initializer_list<CategoryIndex> categories, int udic = 0) {
  QuickSelection s;
  for (auto c : categories) s.selected[static_cast<int>(c)] = true;
  s.udicCount = udic;
  return s;
}

int64_t CountRows(const std::string& db, const char* sql = "SELECT COUNT(*) FROM T_LOG") {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    n = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return n;
}

TEST(QuickLog, FreshDatabaseHasTablesVersionAndIndexes) {
  TempRoot root;
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());
  EXPECT_EQ(log.recordCount(), 0);
  EXPECT_FALSE(log.isOpen());  // counted and closed again
  EXPECT_EQ(CountRows(root.db(), "SELECT VERSION FROM T_VERSION"), 1);
  EXPECT_EQ(CountRows(root.db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                 "sql LIKE '%FILE_NAME%'"), 1);
  EXPECT_EQ(CountRows(root.db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                 "sql LIKE '%STATUS_CD%'"), 1);
  EXPECT_EQ(CountRows(root.db(), "SELECT COUNT(*) FROM pragma_table_info('T_LOG')"), 41);
}

// Two quick searches in a row: unchanged files are skipped or restored without reading.
TEST(QuickLog, SecondSearchSkipsCleanFilesAndRestoresFindings) {
  TempRoot root;
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Shimei, CategoryIndex::Tel, CategoryIndex::Mail}, 2);
  const QuickFile clean = File("/data/clean.txt");
  const QuickFile found = File("/data/名簿.csv", 1700000500, 4096);

  QuickFindings f;
  f.count[static_cast<int>(CategoryIndex::Shimei)] = 12;
  f.strings[static_cast<int>(CategoryIndex::Shimei)] = "山田 太郎, 佐藤 花子";
  f.count[static_cast<int>(CategoryIndex::Mail)] = 1;
  f.strings[static_cast<int>(CategoryIndex::Mail)] = "taro@example.jp";
  f.count[static_cast<int>(CategoryIndex::Kouza)] = 7;  // not selected: never stored
  f.udicCount[1] = 2;
  f.udicStrings[1] = "社外秘★";  // ★ inverts to a lone surrogate: kept as bytes
  {
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());
    ASSERT_TRUE(log.SetDbOpen());
    EXPECT_EQ(log.GetQuickLogCheck(clean, sel, settings).skip, 0);  // first search reads all
    EXPECT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, clean));
    EXPECT_TRUE(log.SetQuickLogAdd(kQuickStatusDetected, found, f, sel));
    EXPECT_TRUE(log.SetDbClose());
  }
  // The detected strings are not stored in the clear.
  EXPECT_EQ(CountRows(root.db(), "SELECT COUNT(*) FROM T_LOG WHERE length(STR_MAIL) > 0 AND "
                                 "instr(STR_MAIL, CAST('taro' AS BLOB)) = 0 AND "
                                 "instr(STR_MAIL, X'74006100') = 0"), 1);
  EXPECT_EQ(CountRows(root.db(), "SELECT COUNT(*) FROM T_LOG WHERE CNT_KOUZA IS NULL AND STR_TEL IS NOT NULL"), 1);

  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());
  EXPECT_EQ(log.recordCount(), 2);
  ASSERT_TRUE(log.SetDbOpen());
  EXPECT_EQ(log.GetQuickLogCheck(clean, sel, settings).skip, 1);

  settings.MaxCount[static_cast<int>(CategoryIndex::Shimei)] = 10;  // 12 recorded: red marking
  settings.UdicMaxCount[1] = 5;
  std::vector<QuickRestoredEntry> rows;
  const auto r = log.GetQuickLogCheck(found, sel, settings, [&](const QuickRestoredEntry& e) {
    rows.push_back(e);
  });
  EXPECT_EQ(r.skip, 0);
  EXPECT_TRUE(r.takenFromDatabase);
  EXPECT_EQ(r.findings.count[static_cast<int>(CategoryIndex::Shimei)], 12);
  EXPECT_EQ(r.findings.count[static_cast<int>(CategoryIndex::Kouza)], 0);
  ASSERT_EQ(rows.size(), 3u);  // TEL was selected but had no count: not entered
  EXPECT_EQ(rows[0].code, "SHIMEI");
  EXPECT_TRUE(rows[0].newRow);
  EXPECT_EQ(rows[0].column, 0);
  EXPECT_EQ(rows[0].count, 12);
  EXPECT_EQ(rows[0].detectedStrings, "山田 太郎, 佐藤 花子");
  EXPECT_TRUE(rows[0].reachedMax);
  EXPECT_EQ(rows[1].code, "MAIL");
  EXPECT_FALSE(rows[1].newRow);
  EXPECT_EQ(rows[1].column, 3);
  EXPECT_EQ(rows[1].detectedStrings, "taro@example.jp");
  EXPECT_FALSE(rows[1].reachedMax);
  EXPECT_EQ(rows[2].code, "UDIC2");
  EXPECT_EQ(rows[2].column, 11);
  EXPECT_EQ(rows[2].detectedStrings, "社外秘★");
  EXPECT_FALSE(rows[2].reachedMax);

  // A lower maximum since the record was written marks the restored count red.
  settings.UdicMaxCount[1] = 2;
  rows.clear();
  log.GetQuickLogCheck(found, sel, settings, [&](const QuickRestoredEntry& e) { rows.push_back(e); });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[2].reachedMax);

  EXPECT_EQ(log.stats().skippedUnchanged, 1);
  EXPECT_EQ(log.stats().restored, 2);
  EXPECT_EQ(log.stats().recorded, 0);

  // Another selection on the same connection: only its categories come back, in order.
  rows.clear();
  const auto onlyMail = log.GetQuickLogCheck(found, Selection({CategoryIndex::Mail}), settings,
                                             [&](const QuickRestoredEntry& e) { rows.push_back(e); });
  EXPECT_TRUE(onlyMail.takenFromDatabase);
  EXPECT_EQ(onlyMail.findings.count[static_cast<int>(CategoryIndex::Shimei)], 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].code, "MAIL");
  EXPECT_TRUE(rows[0].newRow);
  EXPECT_EQ(rows[0].count, 1);
  EXPECT_EQ(rows[0].detectedStrings, "taro@example.jp");
  // None selected: the record is still found, nothing is entered.
  rows.clear();
  EXPECT_TRUE(log.GetQuickLogCheck(found, Selection({}), settings, [&](const QuickRestoredEntry& e) {
                   rows.push_back(e);
                 }).takenFromDatabase);
  EXPECT_TRUE(rows.empty());
  // And the first selection again.
  log.GetQuickLogCheck(found, sel, settings, [&](const QuickRestoredEntry& e) { rows.push_back(e); });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].detectedStrings, "社外秘★");
  EXPECT_TRUE(log.SetDbClose());
}

TEST(QuickLog, ChangedFileLosesItsRecordAndIsRecordedAnew) {
  TempRoot root;
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Tel});
  const QuickFile original = File("/data/a.txt", 1700000000, 100);
  struct Case {
    const char* what;
    QuickFile now;
    int skip;
  };
  QuickFile touched = original;
  *touched.modified += 2 * kSecond;
  QuickFile sameSecond = original;
  *sameSecond.modified += 5;  // within the same second: the record shows whole seconds
  QuickFile grown = original;
  grown.size = 101;
  QuickFile recreated = original;
  *recreated.created += kSecond;
  QuickFile noBirthTime = original;  // a file system without creation times
  noBirthTime.created.reset();
  const Case cases[] = {{"touched", touched, 0},          {"same second", sameSecond, 1},
                        {"size", grown, 0},                {"created", recreated, 0},
                        {"no creation time", noBirthTime, 1}};
  for (const auto& c : cases) {
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());
    ASSERT_TRUE(log.SetDbOpen());
    ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, original));
    EXPECT_EQ(log.GetQuickLogCheck(c.now, sel, settings).skip, c.skip) << c.what;
    ASSERT_TRUE(log.SetDbClose());
    EXPECT_EQ(CountRows(root.db()), c.skip) << c.what << ": an outdated record is deleted";
  }
  // The touched file, searched again, is recorded with its new outcome.
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetDbOpen());
  QuickFindings f;
  f.count[static_cast<int>(CategoryIndex::Tel)] = 2;
  f.strings[static_cast<int>(CategoryIndex::Tel)] = "03-1234-5678";
  ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusDetected, touched, f, sel));
  const auto r = log.GetQuickLogCheck(touched, sel, settings);
  EXPECT_TRUE(r.takenFromDatabase);
  EXPECT_EQ(r.findings.strings[static_cast<int>(CategoryIndex::Tel)], "03-1234-5678");
}

TEST(QuickLog, ConfirmedFilesAreSkippedAndHistoryActionsWork) {
  TempRoot root;
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Pi});
  QuickFindings f;
  f.count[static_cast<int>(CategoryIndex::Pi)] = 1;
  f.strings[static_cast<int>(CategoryIndex::Pi)] = "個人情報";
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());
  ASSERT_TRUE(log.SetDbOpen());
  log.setCheckTime(1700000000 * kSecond);
  for (const char* p : {"/d/1", "/d/2", "/d/3"}) ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusDetected, File(p), f, sel));
  ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/d/4")));

  EXPECT_EQ(log.SetQuickRecordStatus(GetQuickHashKey("/d/1"), kQuickStatusConfirmed), 1);
  EXPECT_EQ(log.GetQuickLogCheck(File("/d/1"), sel, settings).skip, 1);
  EXPECT_EQ(log.SetQuickRecordStatusAll(kQuickStatusDetected, kQuickStatusConfirmed), 2);
  EXPECT_EQ(log.GetQuickLogCheck(File("/d/2"), sel, settings).skip, 1);
  EXPECT_EQ(log.SetQuickRecordStatusAll(kQuickStatusConfirmed, kQuickStatusDetected), 3);
  EXPECT_TRUE(log.GetQuickLogCheck(File("/d/2"), sel, settings).takenFromDatabase);

  std::vector<QuickRecord> records;
  ASSERT_TRUE(log.GetDbRecords(kQuickStatusDetected, [&](const QuickRecord& r) {
    records.push_back(r);
    return true;
  }));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].hashKey.size(), 32u);
  EXPECT_EQ(records[0].checked, 1700000000 * kSecond);
  EXPECT_EQ(log.DeleteQuickRecord(GetQuickHashKey("/d/3")), 1);
  EXPECT_EQ(log.DeleteQuickRecords(kQuickStatusNoProblem), 1);
  EXPECT_EQ(log.DeleteQuickRecords(0), 2);
  ASSERT_TRUE(log.SetDbClose());
}

TEST(QuickLog, PathsAreKeyedAsStored) {
  TempRoot root;
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Tel});
  const std::vector<std::string> paths = {
      "/data/O'Brien's file.txt", "/data/x' OR '1'='1", "/data/Report.TXT", "/data/report.txt",
      "/data/名前「テスト」.doc", std::string("/data/\x83\x65\x83\x58\x83\x67.txt"),  // raw Shift_JIS name
      "/data/テスト.txt",  // the same name in UTF-8: a file of its own
      "/data/emoji😀.txt", "/data/emoji😁.txt",  // characters code page 932 lacks: distinct keys
      std::string("/data/\xff\xfe.txt"),  // bytes of no encoding
  };
  // A UTF-8 name keeps the key of existing databases: the digest of its Shift_JIS bytes.
  EXPECT_EQ(GetQuickHashKey("/data/テスト.txt"), app::GetMd5Hex("/data/\x83\x65\x83\x58\x83\x67.txt"));
  EXPECT_NE(GetQuickHashKey(paths[5]), GetQuickHashKey(paths[6]));
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());
  ASSERT_TRUE(log.SetDbOpen());
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File(paths[i], 1700000000, static_cast<int64_t>(i))))
        << paths[i];
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(log.GetQuickLogCheck(File(paths[i], 1700000000, static_cast<int64_t>(i)), sel, settings).skip, 1)
        << paths[i];
  }
  EXPECT_EQ(log.GetQuickLogCheck(File("/DATA/REPORT.TXT"), sel, settings).skip, 0);
  ASSERT_TRUE(log.SetDbClose());
  EXPECT_EQ(CountRows(root.db()), static_cast<int64_t>(paths.size()));
  QuickLog again(root.db());
  ASSERT_TRUE(again.SetDbOpen());
  std::vector<std::string> stored;
  again.GetDbRecords(0, [&](const QuickRecord& r) {
    stored.push_back(r.path);
    return true;
  });
  EXPECT_NE(std::find(stored.begin(), stored.end(), paths[5]), stored.end());
  EXPECT_NE(std::find(stored.begin(), stored.end(), "/data/O'Brien's file.txt"), stored.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(QuickLog, NotADatabaseIsReplacedByAFreshOne) {
  auto makeForeign = [](const std::string& path, const char* sql) {
    sqlite3* h = nullptr;
    sqlite3_open(path.c_str(), &h);
    sqlite3_exec(h, sql, nullptr, nullptr, nullptr);
    sqlite3_close(h);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"garbage bytes", [](const std::string& p) { WriteFile(p, std::string(5000, 'x')); }},
      {"empty file", [](const std::string& p) { WriteFile(p, ""); }},
      {"truncated database",
       [&](const std::string& p) {
         makeForeign(p, "CREATE TABLE T(A); INSERT INTO T VALUES (randomblob(20000));");
         fs::resize_file(p, 100);
       }},
      {"older layout: no version record",
       [&](const std::string& p) {
         makeForeign(p, "CREATE TABLE T_LOG (HASHKEY TEXT); CREATE TABLE T_VERSION (VERSION INTEGER);");
       }},
      {"version 0", [&](const std::string& p) {
         makeForeign(p, "CREATE TABLE T_VERSION (VERSION INTEGER); INSERT INTO T_VERSION VALUES (0);");
       }},
      {"foreign table layout", [&](const std::string& p) {
         makeForeign(p, "CREATE TABLE T_LOG (HASHKEY TEXT, NAME TEXT); CREATE TABLE T_VERSION "
                        "(VERSION INTEGER); INSERT INTO T_VERSION VALUES (3);");
       }},
  };
  for (const auto& c : cases) {
    TempRoot root;
    fs::create_directories(root.dir + "/QUICKLOG");
    c.make(root.db());
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen()) << c.what;
    EXPECT_EQ(log.recordCount(), 0) << c.what;
    ASSERT_TRUE(log.SetDbOpen()) << c.what;
    EXPECT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/x"))) << c.what;
    EXPECT_TRUE(log.SetDbClose()) << c.what;
    EXPECT_EQ(CountRows(root.db()), 1) << c.what;
  }
}

TEST(QuickLog, UnwritableQuickLogFolderMeansNormalSearch) {
  {
    TempRoot root;  // QUICKLOG is not a folder: nothing can be created
    WriteFile(root.dir + "/QUICKLOG", "");
    QuickLog log(root.db());
    EXPECT_FALSE(log.SetQuickLogOpen());
    EXPECT_FALSE(log.SetDbOpen());
  }
  // A read-only folder, tried as an ordinary user (the superuser may write anywhere).
  TempRoot root;
  fs::permissions(root.dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(root.dir + "/QUICKLOG");
  {
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());  // an existing database in the folder
  }
  fs::permissions(root.dir + "/QUICKLOG", fs::perms::all);
  fs::permissions(root.db(), fs::perms::all);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    chmod((root.dir + "/QUICKLOG").c_str(), 0555);
    QuickLog existing(root.db());
    const bool existingOpened = existing.SetQuickLogOpen();
    QuickLog missing(root.dir + "/QUICKLOG/other.pql");
    const bool missingOpened = missing.SetQuickLogOpen();
    _exit(existingOpened || missingOpened ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(root.dir + "/QUICKLOG/other.pql"));
}

// A run that dies mid-way keeps every committed batch and leaves a valid database.
TEST(QuickLog, CrashLosesAtMostTheLastBatch) {
  TempRoot root;
  {
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());
  }
  const pid_t child = fork();
  if (child == 0) {
    QuickLog log(root.db());
    log.setBatch(3, std::chrono::hours(1));
    if (!log.SetDbOpen()) _exit(2);
    for (int i = 0; i < 7; ++i) log.SetQuickLogAdd(kQuickStatusNoProblem, File("/f" + std::to_string(i)));
    _exit(0);  // no close, no commit of the last record
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());  // the hot journal is rolled back, the file stays valid
  EXPECT_EQ(log.recordCount(), 6);
  EXPECT_EQ(CountRows(root.db(), "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
}

TEST(QuickLog, DateSpecifiedSearchDayBoundary) {
  auto local = [](int y, int mo, int d, int h, int mi, int s) -> int64_t {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm)) * kSecond;
  };
  const int64_t before = local(2024, 1, 4, 23, 59, 59), start = local(2024, 1, 5, 0, 0, 0),
                later = local(2024, 3, 1, 12, 0, 0);
  struct Case {
    QuickTime modified, created;
    bool searched;
  } cases[] = {
      {start, start, true},   {later, start, true},      {before, later, false},
      {later, before, false}, {later, std::nullopt, true}, {std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    QuickFile f;
    f.path = "/x";
    f.modified = c.modified;
    f.created = c.created;
    EXPECT_EQ(GetQuickDateCheck("2024/01/05", f), c.searched)
        << FormatQuickTime(c.modified) << " / " << FormatQuickTime(c.created);
  }
  EXPECT_EQ(FormatQuickTime(start), "2024/01/05 00:00:00");
  EXPECT_EQ(FormatQuickTime(start + kSecond - 1), "2024/01/05 00:00:00");
  EXPECT_EQ(FormatQuickTime(std::nullopt), "");

  struct Day {
    const char* text;
    const char* day;  // nullptr: refused
  } days[] = {
      {"2024/1/5", "2024/01/05"}, {" 2024/01/05 ", "2024/01/05"}, {"2024-01-05", "2024/01/05"},
      {"2024/02/29", "2024/02/29"}, {"2023/02/29", nullptr}, {"2024/13/40", nullptr},
      {"2024/1", nullptr},         {"24/1/5", nullptr},     {"abc", nullptr},
      {"", nullptr},               {"2024/01-05", nullptr}, {"2024/001/05", nullptr},
  };
  for (const auto& d : days) {
    const auto parsed = ParseQuickDay(d.text);
    if (d.day == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << d.text;
    } else {
      EXPECT_EQ(parsed.value_or("?"), d.day) << d.text;
    }
  }
}

TEST(QuickLog, ClearingCommands) {
  TempRoot root;
  EXPECT_EQ(ClearCurrentQuickLog(root.db()), QuickClearResult::NotFound);
  {
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());
  }
  EXPECT_EQ(ClearCurrentQuickLog(root.db()), QuickClearResult::Cleared);
  EXPECT_FALSE(QuickLogExists(root.db()));
  for (const char* name : {"A.pql", "B.pql", "notes.txt"}) WriteFile(root.dir + "/QUICKLOG/" + name, "x");
  fs::create_directories(root.dir + "/QUICKLOG/sub");
  WriteFile(root.dir + "/QUICKLOG/sub/keep", "x");
  EXPECT_TRUE(ClearAllQuickLogs(root.dir));
  EXPECT_FALSE(fs::exists(root.dir + "/QUICKLOG/A.pql"));
  EXPECT_FALSE(fs::exists(root.dir + "/QUICKLOG/notes.txt"));
  EXPECT_TRUE(fs::exists(root.dir + "/QUICKLOG/sub/keep"));
}

// The database decides how a run records, never whether it starts.
TEST(QuickLog, RunSetupFallsBackToNormalSearch) {
  struct Case {
    SearchMode requested;
    bool keep;
    bool usable;
    SearchMode mode;
    bool keeps;
  } cases[] = {
      {SearchMode::Quick, false, true, SearchMode::Quick, true},
      {SearchMode::DateSpecified, false, true, SearchMode::DateSpecified, true},
      {SearchMode::Normal, true, true, SearchMode::Normal, true},
      {SearchMode::Normal, false, true, SearchMode::Normal, false},
      {SearchMode::Quick, true, false, SearchMode::Normal, false},
      {SearchMode::DateSpecified, true, false, SearchMode::Normal, false},
  };
  for (const auto& c : cases) {
    TempRoot root;
    if (!c.usable) WriteFile(root.dir + "/QUICKLOG", "");
    QuickLog log(root.db());
    const QuickRunSetup setup = PrepareQuickRun(log, c.requested, c.keep);
    EXPECT_EQ(setup.mode, c.mode);
    EXPECT_EQ(setup.keepQuickRecords, c.keeps);
    EXPECT_EQ(setup.databaseOpen, c.keeps);
    log.SetDbClose();
  }
}

// Damage found in the middle of a run: the file is replaced once and recording goes on.
TEST(QuickLog, DamageFoundDuringARunReplacesTheDatabase) {
  TempRoot root;
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Tel});
  {
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());
    ASSERT_TRUE(log.SetDbOpen());
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/f" + std::to_string(i))));
    ASSERT_TRUE(log.SetDbClose());
  }
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetDbOpen());
  // Everything after the first page (the header and schema) is overwritten.
  const auto size = fs::file_size(root.db());
  {
    std::fstream f(root.db(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    f << std::string(size - 4096, '\x5a');
  }
  EXPECT_EQ(log.GetQuickLogCheck(File("/f1"), sel, settings).skip, 0);  // searched again
  EXPECT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/f1")));
  EXPECT_EQ(log.GetQuickLogCheck(File("/f1"), sel, settings).skip, 1);
  ASSERT_TRUE(log.SetDbClose());
  EXPECT_EQ(CountRows(root.db()), 1);
  EXPECT_EQ(CountRows(root.db(), "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
}

}  // namespace

namespace {

// One sequence of lookups, records and history actions gives the same answers whether
// the run's lookups come from the in-memory index or from SQLite.
std::vector<std::string> IndexScenario(const std::string& db, bool index) {
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Tel});
  QuickFindings found;
  found.count[static_cast<int>(CategoryIndex::Tel)] = 1;
  found.strings[static_cast<int>(CategoryIndex::Tel)] = "03-1234-5678";
  {
    // The first search records: clean, detected, a changed file, a size-less record.
    QuickLog first(db);
    EXPECT_TRUE(first.SetQuickLogOpen());
    EXPECT_TRUE(first.SetDbOpen());
    first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/clean"));
    first.SetQuickLogAdd(kQuickStatusDetected, File("/t/found"), found, sel);
    first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/changed"));
    first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/名簿.txt"));
    first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/confirmed"));
    first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/late"));
    EXPECT_TRUE(first.SetDbClose());
  }
  std::vector<std::string> out;
  QuickLog log(db);
  EXPECT_TRUE(log.SetQuickLogOpen());
  EXPECT_TRUE(log.SetDbOpen());
  EXPECT_EQ(log.SetQuickRecordStatus(GetQuickHashKey("/t/confirmed"), kQuickStatusConfirmed), 1);
  log.setRunIndex(index);
  auto check = [&](const QuickFile& f) {
    std::string rows;
    const QuickCheckResult r = log.GetQuickLogCheck(f, sel, settings, [&](const QuickRestoredEntry& e) {
      rows += std::string(e.code) + "=" + std::to_string(e.count) + ":" + e.detectedStrings + ";";
    });
    out.push_back(f.path + " skip=" + std::to_string(r.skip) + " taken=" + std::to_string(r.takenFromDatabase) +
                  " " + rows);
  };
  check(File("/t/clean"));
  check(File("/t/found"));
  check(File("/t/changed", 1700000999));  // changed: its record goes
  check(File("/t/changed"));              // and is not found again
  check(File("/t/名簿.txt"));
  check(File("/t/confirmed"));
  check(File("/t/new"));
  check(File("/t/clean", 1700000000, 101));  // another size
  log.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/new"));  // recorded during the run
  check(File("/t/new"));
  log.SetQuickLogAdd(kQuickStatusDetected, File("/t/new"), found, sel);  // and again
  check(File("/t/new"));
  EXPECT_EQ(log.DeleteQuickRecord(GetQuickHashKey("/t/late")), 1);  // a history action
  check(File("/t/late"));
  EXPECT_TRUE(log.SetDbClose());
  out.push_back("records " + std::to_string(CountRows(db)));
  return out;
}

}  // namespace

TEST(QuickLog, RunIndexAnswersAsTheDatabaseDoes) {
  TempRoot withIndex, withoutIndex;
  const auto a = IndexScenario(withIndex.db(), true);
  const auto b = IndexScenario(withoutIndex.db(), false);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 12u);
  EXPECT_EQ(a[0], "/t/clean skip=1 taken=0 ");
  EXPECT_EQ(a[1], "/t/found skip=0 taken=1 TEL=1:03-1234-5678;");
  EXPECT_EQ(a[2], "/t/changed skip=0 taken=0 ");
  EXPECT_EQ(a[3], "/t/changed skip=0 taken=0 ");
  EXPECT_EQ(a[5], "/t/confirmed skip=1 taken=0 ");
  EXPECT_EQ(a[8], "/t/new skip=1 taken=0 ");
  EXPECT_EQ(a[9], "/t/new skip=0 taken=1 TEL=1:03-1234-5678;");
  EXPECT_EQ(a[10], "/t/late skip=0 taken=0 ");
  EXPECT_EQ(a[11], "records 4");
}

TEST(QuickLog, RunIndexFallsBackWhenAPathIsRecordedTwice) {
  // A record kept under another key for the same path (an older key form): the index
  // cannot tell the two apart, so the lookups stay with the database's own key.
  TempRoot root;
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Tel});
  {
    QuickLog first(root.db());
    ASSERT_TRUE(first.SetQuickLogOpen());
    ASSERT_TRUE(first.SetDbOpen());
    ASSERT_TRUE(first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/a")));
    ASSERT_TRUE(first.SetDbClose());
  }
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(root.db().c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h,
                         "INSERT INTO T_LOG (rowid, HASHKEY, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD)"
                         " SELECT -1, 'OLDKEY', FILE_NAME, FILE_UPDATE + 99000000000, FILE_CREATE, FILE_SIZE, 1 FROM T_LOG",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(h);
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());
  ASSERT_TRUE(log.SetDbOpen());
  log.setRunIndex(true);
  EXPECT_EQ(log.GetQuickLogCheck(File("/t/a"), sel, settings).skip, 1);  // its own key's record
  EXPECT_EQ(log.stats().outdated, 0);
}

// A large run index is read in two halves at once (the upper on another thread, on a
// connection of its own) and answers as one read whole does; a path recorded twice, once
// in each half, still leaves the lookups to the database.
TEST(QuickLog, RunIndexReadInTwoHalvesAnswersAsOneRead) {
  const int64_t n = QuickLog::kSplitIndexRecords + 1000;
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "a path recorded twice" : "every path once");
    TempRoot root;
    SystemSettings settings;
    const QuickSelection sel = Selection({CategoryIndex::Tel});
    {
      QuickLog first(root.db());
      ASSERT_TRUE(first.SetQuickLogOpen());
      ASSERT_TRUE(first.SetDbOpen());
      ASSERT_TRUE(first.SetDbClose());
    }
    // Records under keys no lookup of the database finds: only the index answers them.
    const QuickFile f = File("");
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(root.db().c_str(), &h), SQLITE_OK);
    std::string sql =
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
        ") INSERT INTO T_LOG (rowid, HASHKEY, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD)"
        " SELECT i, 'K' || i, '/t/f' || i, " + std::to_string(*f.modified) + ", " + std::to_string(*f.created) +
        ", 100, 1 FROM k";
    if (twice) {
      sql += "; INSERT INTO T_LOG (rowid, HASHKEY, FILE_NAME, STATUS_CD) VALUES (" + std::to_string(n + 1) +
             ", 'AGAIN', '/t/f7', 1)";
    }
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);

    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());
    ASSERT_TRUE(log.SetDbOpen());
    log.setRunIndex(true);
    ASSERT_TRUE(log.SplitIndexLoad());
    std::thread upper([&] { log.LoadIndexUpperHalf(); });
    log.LoadRunIndex();
    upper.join();
    EXPECT_TRUE(log.IndexSettled());
    for (const int64_t i : {int64_t{1}, int64_t{7}, n / 2, n / 2 + 1, n - 1, n}) {
      EXPECT_EQ(log.GetQuickLogCheck(File("/t/f" + std::to_string(i)), sel, settings).skip, twice ? 0 : 1) << i;
    }
    EXPECT_EQ(log.GetQuickLogCheck(File("/t/none"), sel, settings).skip, 0);
    EXPECT_EQ(log.stats().skippedUnchanged, twice ? 0 : 6);
    EXPECT_TRUE(log.SetDbClose());
  }
}

// A record looked up ahead on another thread decides the file only while the index is
// as it was then; after a change of the index the file is decided on the index as it is.
TEST(QuickLog, RecordsLookedUpAheadStandOnlyWhileTheIndexIsUnchanged) {
  TempRoot root;
  SystemSettings settings;
  const QuickSelection sel = Selection({CategoryIndex::Tel});
  {
    QuickLog first(root.db());
    ASSERT_TRUE(first.SetQuickLogOpen());
    ASSERT_TRUE(first.SetDbOpen());
    ASSERT_TRUE(first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/a")));
    ASSERT_TRUE(first.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/b")));
    ASSERT_TRUE(first.SetDbClose());
  }
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());
  ASSERT_TRUE(log.SetDbOpen());
  log.setRunIndex(true);
  // The lookup thread comes first and loads the index.
  QuickLog::AheadRecord a, b, none;
  std::thread ahead([&] {
    a = log.LookUpAhead("/t/a");
    b = log.LookUpAhead("/t/b");
    none = log.LookUpAhead("/t/none");
  });
  ahead.join();
  ASSERT_TRUE(a.known && a.found && b.known && b.found);
  EXPECT_TRUE(none.known);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(log.GetQuickLogCheck(File("/t/a"), sel, settings, {}, &a).skip, 1);
  EXPECT_EQ(log.GetQuickLogCheck(File("/t/none"), sel, settings, {}, &none).skip, 0);
  // The run records /t/b anew (another time) after its lookup ahead: the old record
  // looked up ahead no longer stands, the index's own does.
  ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/b", 1700000500)));
  EXPECT_EQ(log.GetQuickLogCheck(File("/t/b", 1700000500), sel, settings, {}, &b).skip, 1);
  EXPECT_EQ(log.stats().outdated, 0);
  // And a record looked up ahead of nothing known stands no more once /t/none is recorded.
  ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/none")));
  EXPECT_EQ(log.GetQuickLogCheck(File("/t/none"), sel, settings, {}, &none).skip, 1);
  EXPECT_EQ(log.stats().skippedUnchanged, 3);
  EXPECT_TRUE(log.SetDbClose());
}

namespace {

// A run with the run index: records `add` (clean), then answers the lookups of `look`
// (skip values) and closes.
std::vector<int> IndexedRun(const std::string& db, const std::vector<QuickFile>& add,
                            const std::vector<QuickFile>& look, const std::function<void(QuickLog&)>& during = {}) {
  SystemSettings settings;
  QuickLog log(db);
  EXPECT_TRUE(log.SetQuickLogOpen());
  EXPECT_TRUE(log.SetDbOpen());
  log.setRunIndex(true);
  log.LoadRunIndex();
  std::vector<int> skips;
  for (const QuickFile& f : look) skips.push_back(log.GetQuickLogCheck(f, Selection({CategoryIndex::Tel}), settings).skip);
  for (const QuickFile& f : add) EXPECT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, f));
  if (during) during(log);
  EXPECT_TRUE(log.SetDbClose());
  return skips;
}

void ExecSql(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(h);
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// A run's index is kept beside the database for the next run, which takes it instead of
// reading every record, but only while the database is exactly the one it was made from
// and the file is whole; whatever changed, the lookups answer as the database does.
TEST(QuickLog, RunIndexKeptBesideTheDatabaseAnswersOnlyForThatDatabase) {
  const std::vector<QuickFile> files = {File("/t/a"), File("/t/b"), File("/t/名簿.txt"), File("/t/c")};
  struct Case {
    const char* name;
    // Between the recording run and the run that looks the files up.
    std::function<void(const std::string& db)> between;
    // During the looking run, after its lookups (its batch committed first).
    std::function<void(const std::string& db, QuickLog& log)> during;
    std::vector<int> skips;       // of the files in the looking run
    std::vector<int> skipsAfter;  // in a third run
  };
  const std::vector<Case> cases = {
      {"unchanged: the file is taken", {}, {}, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"another connection changed a size",
       [](const std::string& db) { ExecSql(db, "UPDATE T_LOG SET FILE_SIZE = 555 WHERE FILE_NAME = '/t/b'"); },
       {}, {1, 0, 1, 1}, {1, 0, 1, 1}},
      {"a byte of the file's last path flipped (\"/t/c\" to \"/t.c\")",
       [](const std::string& db) {
         std::fstream f(db + "-index", std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(-10, std::ios::end);
         const char c = static_cast<char>(f.get());
         f.seekp(-10, std::ios::end);
         f.put(static_cast<char>(c ^ 1));
       },
       {}, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"the file cut short",
       [](const std::string& db) { fs::resize_file(db + "-index", fs::file_size(db + "-index") - 1); }, {},
       {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"another connection changed a size during the run",
       {},
       [](const std::string& db, QuickLog& log) {
         ASSERT_TRUE(log.Commit());
         ExecSql(db, "UPDATE T_LOG SET FILE_SIZE = 555 WHERE FILE_NAME = '/t/c'");
         ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/d")));  // the index changes too
       },
       {1, 1, 1, 1}, {1, 1, 1, 0}},
      {"a record under the key of a recorded path (an older key form)",
       [](const std::string& db) {
         ExecSql(db, "INSERT INTO T_LOG (HASHKEY, FILE_NAME, FILE_UPDATE, FILE_CREATE, FILE_SIZE, STATUS_CD) "
                     "SELECT '" + GetQuickHashKey("/t/new") + "', '/t/old', FILE_UPDATE, FILE_CREATE, FILE_SIZE, 1 "
                     "FROM T_LOG WHERE FILE_NAME = '/t/a'");
       },
       // The looking run records /t/new, which replaces /t/old's record.
       [](const std::string&, QuickLog& log) { ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/new"))); },
       {1, 1, 1, 1}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    const std::string db = root.db();
    IndexedRun(db, files, {});
    ASSERT_TRUE(fs::exists(db + "-index"));
    if (c.between) c.between(db);
    const ino_t before = InodeOf(db + "-index");
    std::vector<QuickFile> look = files;
    if (std::string(c.name).find("older key") != std::string::npos) look.push_back(File("/t/old"));
    std::vector<int> expected = c.skips, expectedAfter = c.skipsAfter;
    if (look.size() > files.size()) {
      expected.push_back(1);       // /t/old is recorded when the run starts
      expectedAfter.push_back(0);  // and is gone once /t/new took its key
    }
    EXPECT_EQ(IndexedRun(db, {}, look, c.during ? std::function<void(QuickLog&)>([&](QuickLog& l) { c.during(db, l); })
                                                : std::function<void(QuickLog&)>()),
              expected);
    // A run that took the file and wrote nothing leaves it as it is; any other writes it
    // anew (or, when the database changed under it, not at all).
    if (c.between == nullptr && c.during == nullptr) EXPECT_EQ(InodeOf(db + "-index"), before);
    if (c.between != nullptr && c.during == nullptr) EXPECT_NE(InodeOf(db + "-index"), before);
    EXPECT_EQ(IndexedRun(db, {}, look), expectedAfter);
  }
  // Clearing the database clears its index file too.
  TempRoot root;
  IndexedRun(root.db(), files, {});
  ASSERT_TRUE(fs::exists(root.db() + "-index"));
  EXPECT_EQ(ClearCurrentQuickLog(root.db()), QuickClearResult::Cleared);
  EXPECT_FALSE(fs::exists(root.db() + "-index"));
}


// The findings of detected records read ahead on another thread, with a connection of
// its own, are exactly those the lookup restores; they are read only while the run has
// written nothing, only for the row the index gave, and used only for the same slots.
TEST(QuickLog, FindingsReadAheadAreThoseTheLookupRestores) {
  const QuickSelection sel = Selection({CategoryIndex::Tel, CategoryIndex::Mail}, 1);
  const QuickFile found = File("/t/名簿.csv", 1700000500, 4096);
  const QuickFile other = File("/t/other.txt", 1700000600, 10);
  const QuickFile clean = File("/t/clean.txt");
  QuickFindings f;
  f.count[static_cast<int>(CategoryIndex::Tel)] = 3;
  f.strings[static_cast<int>(CategoryIndex::Tel)] = "03-1234-5678, 090-1111-2222";
  f.count[static_cast<int>(CategoryIndex::Mail)] = 1;
  f.strings[static_cast<int>(CategoryIndex::Mail)] = "taro@example.jp";
  f.udicCount[0] = 2;
  f.udicStrings[0] = "社外秘★";
  TempRoot root;
  {
    QuickLog first(root.db());
    ASSERT_TRUE(first.SetQuickLogOpen());
    ASSERT_TRUE(first.SetDbOpen());
    ASSERT_TRUE(first.SetQuickLogAdd(kQuickStatusDetected, found, f, sel));
    ASSERT_TRUE(first.SetQuickLogAdd(kQuickStatusDetected, other, f, sel));
    ASSERT_TRUE(first.SetQuickLogAdd(kQuickStatusNoProblem, clean));
    ASSERT_TRUE(first.SetDbClose());
  }
  const std::string kept = root.dir + "/kept.pql";
  fs::copy_file(root.db(), kept);

  struct Restored {
    bool taken = false;
    std::vector<std::string> rows;  // the sink's entries
    int tel = 0, mail = 0, udic = 0;
  };
  SystemSettings settings;
  settings.MaxCount[static_cast<int>(CategoryIndex::Tel)] = 3;  // reached: red marking
  auto restore = [&](QuickLog& log, const QuickFile& file, const QuickSelection& s,
                     const QuickLog::AheadRecord* ahead) {
    Restored r;
    const QuickCheckResult c = log.GetQuickLogCheck(file, s, settings, [&](const QuickRestoredEntry& e) {
      r.rows.push_back(std::to_string(e.newRow) + std::string(e.code) + std::to_string(e.count) + "|" +
                       e.detectedStrings + "|" + std::to_string(e.reachedMax) + std::to_string(e.column));
    }, ahead);
    r.taken = c.takenFromDatabase;
    r.tel = c.findings.count[static_cast<int>(CategoryIndex::Tel)];
    r.mail = c.findings.count[static_cast<int>(CategoryIndex::Mail)];
    r.udic = c.findings.udicCount[0];
    return r;
  };

  struct Case {
    const char* name;
    QuickSelection readSel;                         // the reader's selection
    std::function<void(QuickLog&)> beforeLookups;  // the run's own writes
    std::function<void(QuickLog::AheadRecord&)> alter;  // the found file's record, before the read
    bool readsFound;                               // the found file's findings are read ahead
  };
  const std::vector<Case> cases = {
      {"read ahead", sel, {}, {}, true},
      {"the run wrote first", sel,
       [&](QuickLog& log) { ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/new"))); }, {},
       false},
      {"another selection", Selection({CategoryIndex::Tel}), {}, {}, true},
      // The row no longer holds what the index gave: its times, or its status.
      {"another time", sel, {}, [](QuickLog::AheadRecord& r) { *r.entry.modified += 5 * kSecond; }, false},
      {"another status", sel, {}, [](QuickLog::AheadRecord& r) { r.entry.status = 3; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(kept, root.db(), fs::copy_options::overwrite_existing);
    fs::remove(root.db() + "-index");
    // What the lookups restore without reading ahead.
    std::vector<Restored> plain;
    {
      QuickLog log(root.db());
      ASSERT_TRUE(log.SetQuickLogOpen());
      ASSERT_TRUE(log.SetDbOpen());
      log.setRunIndex(true);
      log.LoadRunIndex();
      if (c.beforeLookups) c.beforeLookups(log);
      for (const QuickFile& file : {found, other, clean}) plain.push_back(restore(log, file, sel, nullptr));
      ASSERT_TRUE(log.SetDbClose());
    }
    fs::copy_file(kept, root.db(), fs::copy_options::overwrite_existing);
    fs::remove(root.db() + "-index");
    QuickLog log(root.db());
    ASSERT_TRUE(log.SetQuickLogOpen());
    ASSERT_TRUE(log.SetDbOpen());
    log.setRunIndex(true);
    log.SetAheadSelection(c.readSel);
    log.LoadRunIndex();
    if (c.beforeLookups) c.beforeLookups(log);
    const std::vector<QuickFile> files = {found, other, clean};
    std::vector<QuickLog::AheadRecord> records(files.size());
    std::thread lister([&] {
      for (std::size_t i = 0; i < files.size(); ++i) records[i] = log.LookUpAhead(files[i].path, &files[i]);
      if (c.alter) c.alter(records[0]);
      QuickLog::AheadReader reader(log);
      reader.ReadEach(
          files.size(), [&](std::size_t i) { return &records[i]; },
          [&](std::size_t i) { return std::string_view(files[i].path); });
    });
    lister.join();
    EXPECT_EQ(records[0].findings != nullptr, c.readsFound);
    EXPECT_EQ(records[1].findings != nullptr, c.beforeLookups == nullptr);
    EXPECT_EQ(records[2].findings, nullptr);  // skipped, nothing to restore
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (c.alter && i == 0) continue;  // its record was changed
      const Restored r = restore(log, files[i], sel, &records[i]);
      EXPECT_EQ(r.taken, plain[i].taken) << i;
      EXPECT_EQ(r.rows, plain[i].rows) << i;
      EXPECT_EQ(r.tel, plain[i].tel) << i;
      EXPECT_EQ(r.mail, plain[i].mail) << i;
      EXPECT_EQ(r.udic, plain[i].udic) << i;
    }
    EXPECT_EQ(plain[0].rows.size(), 3u);
    ASSERT_TRUE(log.SetDbClose());
  }
}

// The reader holds no lock between its calls: the run's commit (which takes the
// database's exclusive lock even with nothing written) never waits for it.
TEST(QuickLog, FindingsReaderHoldsNoLockBetweenItsReads) {
  const QuickSelection sel = Selection({CategoryIndex::Tel});
  const QuickFile found = File("/t/found.txt", 1700000500, 4096);
  QuickFindings f;
  f.count[static_cast<int>(CategoryIndex::Tel)] = 1;
  f.strings[static_cast<int>(CategoryIndex::Tel)] = "03-1234-5678";
  TempRoot root;
  {
    QuickLog first(root.db());
    ASSERT_TRUE(first.SetQuickLogOpen());
    ASSERT_TRUE(first.SetDbOpen());
    ASSERT_TRUE(first.SetQuickLogAdd(kQuickStatusDetected, found, f, sel));
    ASSERT_TRUE(first.SetDbClose());
  }
  QuickLog log(root.db());
  ASSERT_TRUE(log.SetQuickLogOpen());
  ASSERT_TRUE(log.SetDbOpen());
  log.setRunIndex(true);
  log.SetAheadSelection(sel);
  log.LoadRunIndex();
  QuickLog::AheadRecord record = log.LookUpAhead(found.path, &found);
  QuickLog::AheadReader reader(log);
  auto read = [&](std::size_t count) {
    reader.ReadEach(
        count, [&](std::size_t) { return &record; }, [&](std::size_t) { return std::string_view(found.path); });
  };
  read(1);
  ASSERT_NE(record.findings, nullptr);
  ASSERT_TRUE(log.SetQuickLogAdd(kQuickStatusNoProblem, File("/t/new")));
  EXPECT_TRUE(log.Commit());  // not refused after waiting for the reader's lock
  EXPECT_EQ(CountRows(root.db()), 2);
  EXPECT_TRUE(log.SetDbClose());
}

