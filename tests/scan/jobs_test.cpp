// Several files searched at once give exactly the output of one file at a time: the
// rows, the summary, the saved search history log, the event log (but its times) and
// the quick-search records, in a normal search and in the quick search after it; a stop
// leaks nothing of the files read ahead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"
#include "app/data_root.h"
#include "app/settings_store.h"
#include "results/jsonl.h"
#include "results/row_snapshot.h"
#include "rules/lists.h"
#include "rules/system_dictionary.h"
#include "rules/targets.h"
#include "rules/text_file.h"
#include "detect/engine_interface.h"
#include "scan/file_jobs.h"
#include "scan/scan_run.h"
#include "scan_tree.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

using testing::RunScanner;
using testing::ScanResult;
using testing::TempTree;

std::string ToEucJp(const std::string& utf8) {
  iconv_t cd = ::iconv_open("EUC-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string in = utf8, out(utf8.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size(), room = out.size();
  ::iconv(cd, &src, &left, &dst, &room);
  ::iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A mixed tree: text in four encodings with and without findings, a file of several
// blocks, files reaching a maximum (reading stops there), documents (one damaged) and an archive,
// files never read (a link, a FIFO, ".*_"), a file nobody may read and sub-folders.
void MakeTree(const TempTree& t) {
  const std::string person = "氏名 山田太郎 住所 東京都千代田区丸の内1-1-1 電話 03-1234-";
  for (int i = 0; i < 24; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/a/f%02d.txt", i);
    std::string text = i % 3 == 0 ? "nothing to see here\n"
                                  : person + std::to_string(1000 + i) + " u" + std::to_string(i) +
                                        "@example.jp\n";
    switch (i % 4) {
      case 0: t.Write(name, text::ToCp932(text)); break;
      case 1: t.Write(name, text); break;
      case 2: t.Write(name, ToEucJp(text)); break;
      default: t.Write(name, "\xFF\xFE" + text::ToUtf16leBytes(text)); break;
    }
  }
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) {
    big += std::string(900, 'x') + " 090-" + std::to_string(1000 + i % 7) + "-5678\n";
  }
  t.Write("d/a/big.txt", big);
  std::string many;
  for (int i = 0; i < 40; ++i) many += text::ToCp932("電話 06-6" + std::to_string(100 + i) + "-1234 ");
  t.Write("d/a/max.txt", many + std::string(100000, ' ') + text::ToCp932(" m@example.jp"));
  t.Write("d/b/max2.txt", many);
  // Documents converted ahead by the workers, among them a damaged one (an error row),
  // a scanned PDF (no text: an error row) and one a list excludes.
  const std::string documents = std::string(KENSORA_SOURCE_DIR) + "/tests/fixtures/documents/";
  for (const char* name : {"sample.docx", "sample.xlsx", "sample.pptx", "sample.pdf", "sample.doc",
                           "sample.odt", "textbox.docx", "scanned.pdf"}) {
    std::filesystem::copy_file(documents + name, t / (std::string("d/b/") + name));
  }
  std::filesystem::copy_file(documents + "sample.xls", t / "d/a/sample.xls");
  std::filesystem::copy_file(documents + "sample.pdf", t / "d/a/copy.pdf");
  t.Write("d/b/damaged.docx", "PK\x03\x04 not an Office file");
  t.Write("d/b/damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\n%%EOF broken");
  t.Write("d/b/desk/in.txt", text::ToCp932("担当 03-5555-6666 z@example.jp"));
  // Archives searched ahead by the workers: a plain one, one nested three deep with a
  // document inside, one four deep (over the depth limit), one whose content is over the
  // size limit, a damaged one, an encrypted one and one holding an encrypted one and a
  // member the file filters refuse (no extension: counted as an excluded file).
  t.Write("d/b/desk/big.bin", std::string(3 << 20, 'z'));
  std::filesystem::copy_file(documents + "sample.docx", t / "d/b/desk/inner.docx");
  const std::string zip = "cd '" + (t / "d/b/desk") + "' && 7z a -tzip ../arch.zip in.txt >/dev/null" +
                          " && 7z a -tzip c.zip in.txt inner.docx >/dev/null && 7z a -tzip b.zip c.zip >/dev/null" +
                          " && 7z a -tzip ../nested.zip b.zip >/dev/null" +
                          " && 7z a -tzip e3.zip c.zip >/dev/null && 7z a -tzip e2.zip e3.zip >/dev/null" +
                          " && 7z a -tzip ../../a/deep.zip e2.zip >/dev/null" +
                          " && 7z a -tzip ../huge.zip big.bin in.txt >/dev/null" +
                          " && 7z a -tzip -psecret ../locked.zip in.txt >/dev/null" +
                          " && cp ../locked.zip inner.zip && cp in.txt NOTES" +
                          " && 7z a -tzip ../../a/holds-locked.zip inner.zip in.txt NOTES >/dev/null";
  EXPECT_EQ(std::system(zip.c_str()), 0);
  const std::string archive = ReadAll(t / "d/b/arch.zip");
  t.Write("d/b/damaged.zip", archive.substr(0, archive.size() * 2 / 3));
  std::filesystem::remove_all(t / "d/b/desk");
  std::filesystem::create_symlink(t / "d/a/f01.txt", t / "d/b/link.txt");
  ::mkfifo((t / "d/b/pipe.txt").c_str(), 0600);
  t.Write("d/b/skip.tx_", "03-1234-5678");
  ::chmod(t.Write("d/b/closed.txt", "03-9999-8888").c_str(), 0);
  for (int i = 0; i < 6; ++i) {
    t.Write("d/c/e" + std::to_string(i) + "/g.txt", "090-2222-" + std::to_string(3000 + i));
    t.Write("d/c/e" + std::to_string(i) + "/none.txt", "plain");
  }
}

// Times and the search ID differ from run to run; nothing else may.
std::string Normalise(std::string s, const std::string& searchId, const std::string& home = "") {
  for (const auto& [from, to] : {std::pair{searchId, "ID"}, std::pair{home, "HOME"}}) {
    if (from.empty()) continue;
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  }
  static const std::regex kTime(R"(\d{4}/\d{2}/\d{2} \d{1,2}:\d{2}:\d{2}|\b\d{2}:\d{2}:\d{2}\b)");
  // The elapsed time of the report ("0時間0分1秒"), in UTF-8 and in Shift_JIS.
  static const std::regex kElapsed("\\d+時間\\d+分\\d+秒|\\d+" + text::ToCp932("時間") + "\\d+" +
                                   text::ToCp932("分") + "\\d+" + text::ToCp932("秒"));
  return std::regex_replace(std::regex_replace(s, kTime, "T"), kElapsed, "E");
}

std::string SearchIdOf(const std::string& out) {
  static const std::regex kId(R"re("search_id":"([0-9A-F]+)")re");
  std::smatch m;
  return std::regex_search(out, m, kId) ? m[1].str() : std::string();
}

std::string PathOf(const std::string& jsonRow) {
  const auto at = jsonRow.find("\"path\":\"");
  if (at == std::string::npos) return {};
  return jsonRow.substr(at + 8, jsonRow.find('"', at + 8) - at - 8);
}

// The work folders of a data root hold nothing after a run.
void ExpectNoWorkLeft(const std::string& home) {
  EXPECT_FALSE(std::filesystem::exists(home + "/EXTRACT/JOBS"));
  for (const char* folder : {"/EXTRACT", "/WORK"}) {
    if (!std::filesystem::exists(home + folder)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home + folder)) {
      ADD_FAILURE() << "left behind: " << e.path();
    }
  }
}

struct RunFiles {
  int status = -1;
  std::string rows, log, report, eventLog, quick, err;
};

RunFiles Search(const std::string& home, int jobs, std::vector<std::string> extra,
                const std::vector<std::string>& targets) {
  // The search conditions, which also name the quick-search database.
  const std::vector<std::string> items = {"--items", "shimei,jhusho,tel,mail", "--set", "CODE_UTF8=1",
                                          "--set", "CODE_EUC=1", "--set", "COMPRESSED=1", "--set",
                                          "ZIPMODE=1", "--set", "FINDMODE=0", "--set", "PDFMODE=1",
                                          "--set", "ARCHIVEMAXDEPTH=3", "--set", "ARCHIVEMAXSIZE=2",
                                          "--set", "NOEXTEXC=1"};
  std::vector<std::string> args = {"--home", home, "--no-auto-save", "--jobs", std::to_string(jobs)};
  args.insert(args.end(), items.begin(), items.end());
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), targets.begin(), targets.end());
  const ScanResult r = RunScanner(args);
  RunFiles f;
  f.status = r.status;
  f.err = r.err;
  const std::string id = SearchIdOf(r.out);
  f.rows = Normalise(r.out, id, home);
  const std::string plg = home + "/LOG/" + id + ".PLG";
  f.log = Normalise(RunScanner({"--home", home, "--open-log", plg}).out, id, home);
  const std::string csv = home + "/report.csv";
  RunScanner({"--home", home, "--open-log", plg, "--export", "csv", "--sheet", "report", "--output", csv});
  f.report = Normalise(ReadAll(csv), id, home);
  f.eventLog = Normalise(ReadAll(home + "/EVENTLOG/" + id + ".TXT"), id, home);
  std::vector<std::string> quick = {"--home", home, "--quick-records"};
  quick.insert(quick.end(), items.begin(), items.end());
  f.quick = Normalise(RunScanner(quick).out, id, home);
  return f;
}

void ExpectSame(const RunFiles& one, const RunFiles& four) {
  EXPECT_EQ(one.status, four.status) << four.err;
  EXPECT_EQ(one.rows, four.rows);
  EXPECT_EQ(one.log, four.log);
  EXPECT_EQ(one.report, four.report);
  EXPECT_EQ(one.eventLog, four.eventLog);
  EXPECT_EQ(one.quick, four.quick);
}

TEST(Jobs, FourWorkersGiveTheOutputOfOneInNormalAndQuickSearches) {
  TempTree tree, home1, home4;
  MakeTree(tree);
  // Documents are converted by the real component, registered for these searches.
  ::setenv("KENSORA_COMPONENT_REGISTRY", (tree / "registry").c_str(), 1);
  ASSERT_EQ(std::system("'" PULLWORDS_REGISTER "' --quiet '" PULLWORDS_LIBRARY "' >/dev/null"), 0);
  const std::vector<std::string> targets = {tree / "d", tree / "missing", tree / "d/a/f05.txt"};
  const RunFiles one = Search(home1.path(), 1, {"--keep-quick"}, targets);
  const RunFiles four = Search(home4.path(), 4, {"--keep-quick"}, targets);
  ExpectSame(one, four);
  // The tree gave what it was made for.
  EXPECT_EQ(one.status, 2) << one.err;  // findings and a missing target
  EXPECT_NE(one.rows.find("/d/a/big.txt"), std::string::npos);
  EXPECT_NE(one.rows.find("\"max\":[\"TEL\"]"), std::string::npos) << one.rows;
  EXPECT_NE(one.rows.find("/d/b/arch.zip"), std::string::npos);
  EXPECT_NE(one.rows.find("/d/b/sample.docx"), std::string::npos);
  // Every document gave its findings, but the damaged ones and the scanned PDF their
  // error rows.
  std::set<std::string> found, failed;
  for (const std::string& row : rules::SplitLines(one.rows)) {
    if (row.rfind("{\"type\":\"finding\"", 0) == 0) found.insert(PathOf(row));
    if (row.find("\"kind\":\"エラー\"") != std::string::npos) failed.insert(PathOf(row));
  }
  for (const char* doc : {"/d/b/sample.docx", "/d/b/sample.xlsx", "/d/b/sample.pptx", "/d/b/sample.pdf",
                          "/d/b/sample.doc", "/d/b/textbox.docx", "/d/a/sample.xls",
                          "/d/a/copy.pdf"}) {
    EXPECT_EQ(found.count(tree.path() + doc), 1u) << doc << "\n" << one.rows;
  }
  for (const char* doc : {"/d/b/damaged.docx", "/d/b/damaged.pdf", "/d/b/scanned.pdf"}) {
    EXPECT_EQ(failed.count(tree.path() + doc), 1u) << doc << "\n" << one.rows;
  }
  // Archives: findings from their members, however deep within the limit, and an error
  // row for each one cut short.
  for (const char* archive : {"/d/b/arch.zip", "/d/b/nested.zip", "/d/b/damaged.zip", "/d/a/holds-locked.zip"}) {
    EXPECT_EQ(found.count(tree.path() + archive), 1u) << archive << "\n" << one.rows;
  }
  for (const char* archive : {"/d/a/deep.zip", "/d/b/huge.zip", "/d/b/damaged.zip", "/d/b/locked.zip",
                              "/d/a/holds-locked.zip"}) {
    EXPECT_EQ(failed.count(tree.path() + archive), 1u) << archive << "\n" << one.rows;
  }
  // Nothing expanded or converted is left behind in the data root.
  ExpectNoWorkLeft(home1.path());
  ExpectNoWorkLeft(home4.path());
  // The link, the FIFO and the archive member without an extension.
  EXPECT_NE(one.rows.find("\"excluded\":3"), std::string::npos) << one.rows;
  EXPECT_NE(one.quick.find("/d/c/e5/g.txt"), std::string::npos);
  EXPECT_NE(one.eventLog.find(text::ToCp932("/d/c/e5/none.txt")), std::string::npos);

  // Files changed, added and removed, then a quick search of each data root.
  tree.Write("d/a/f01.txt", "changed 03-4444-5555");
  tree.Write("d/c/e2/new.txt", "added 090-7777-8888");
  std::filesystem::remove(tree / "d/c/e3/g.txt");
  const RunFiles quickOne = Search(home1.path(), 1, {"--mode", "quick"}, targets);
  const RunFiles quickFour = Search(home4.path(), 4, {"--mode", "quick"}, targets);
  ExpectSame(quickOne, quickFour);
  EXPECT_NE(quickOne.rows.find("\"mode\":\"quick\""), std::string::npos);
  EXPECT_NE(quickOne.rows.find("\"skipped_unchanged\":"), std::string::npos);
  ::unsetenv("KENSORA_COMPONENT_REGISTRY");
}

// The front end stops the search at its 20th row: the rows are the first 20 of the
// one-thread search, and nothing of the files read ahead reaches the rows, the counts,
// the event log or the quick-search records.
class StopAtRow : public RunObserver {
 public:
  StopAtRow(ScanRun& run, int at) : run_(run), at_(at) {}
  void FindingRow(results::RowSnapshot row) override {
    rows.push_back(row);
    if (static_cast<int>(rows.size()) == at_) run_.RequestStop();
  }
  std::vector<results::RowSnapshot> rows;

 private:
  ScanRun& run_;
  int at_;
};

TEST(Jobs, AStopLeaksNothingOfTheFilesReadAhead) {
  testing::TempRoot root;
  TempTree tree;
  for (int i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/s%d/f%03d.txt", i / 50, i);
    tree.Write(name, std::string(20000, 'x') + " 03-1234-" + std::to_string(1000 + i));
  }
  const ScanResult full =
      RunScanner({"--home", root.path(), "--jobs", "1", "--items", "tel", "--no-auto-save", tree / "d"});
  ASSERT_EQ(full.status, 1) << full.err;
  std::vector<std::string> fullRows;
  for (const std::string& l : rules::SplitLines(full.out)) {
    if (l.rfind("{\"type\":\"finding\"", 0) == 0) fullRows.push_back(l);
  }
  ASSERT_EQ(fullRows.size(), 120u);

  SystemSettings settings;
  ASSERT_TRUE(app::LoadSettings(root, settings));
  rules::ListSets lists;
  rules::LoadAllLists(root.path(), lists);
  RunRequest req;
  req.tables = rules::GetSystemDictionary();
  ASSERT_NE(req.tables, nullptr);
  req.settings = settings;
  req.lists = &lists;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  req.keepQuickRecords = true;
  req.jobs = 4;
  rules::PathSet list;
  list.Add(tree / "d");
  req.targets = rules::BuildTargetTable(list);
  ScanRun run(root.path());
  StopAtRow observer(run, 20);
  const RunOutcome outcome = run.Run(req, &observer);

  EXPECT_TRUE(outcome.stopped);
  ASSERT_EQ(observer.rows.size(), 20u);
  results::ResultsGrid& grid = run.Grid();
  for (int r = 1; r <= 20; ++r) EXPECT_EQ(results::RenderFindingRow(grid, r), fullRows[r - 1]) << r;
  EXPECT_EQ(grid.GetSheet(results::kFindingsSheet).RowCount(), 20);
  EXPECT_EQ(outcome.totals.searchedFiles, 20u);
  EXPECT_EQ(outcome.totals.categoryTotals[static_cast<size_t>(CategoryIndex::Tel)], 20);
  // The event log names those 20 files and no other; the quick-search database records
  // them and no other.
  const std::string events = ReadAll(outcome.eventLogPath);
  std::set<std::string> committed;
  for (std::size_t i = 0; i < fullRows.size(); ++i) {
    const std::string path = PathOf(fullRows[i]);
    if (i < 20) committed.insert(path);
    EXPECT_EQ(events.find(path + "\r\n") != std::string::npos, i < 20) << path;
  }
  const ScanResult quick = RunScanner({"--home", root.path(), "--quick-records", "--items", "tel"});
  std::set<std::string> recorded;
  for (const std::string& l : rules::SplitLines(quick.out)) {
    if (!l.empty()) recorded.insert(PathOf(l));
  }
  EXPECT_EQ(recorded, committed) << quick.out;
}

// A skip asked for when the front end shows a file goes to that file alone: one
// exclusion row for it, and every other file searched whole.
class SkipAtFile : public RunObserver {
 public:
  SkipAtFile(ScanRun& run, int at) : run_(run), at_(at) {}
  void FileStarted(RunProgress progress) override {
    if (++started_ == at_) {
      skipped = progress.path;
      run_.RequestSkip();
    }
  }
  void EventRow(results::RowSnapshot row) override { events.push_back(row); }
  void FindingRow(results::RowSnapshot row) override { ++findings; }
  std::string skipped;
  std::vector<results::RowSnapshot> events;
  int findings = 0;

 private:
  ScanRun& run_;
  int at_;
  int started_ = 0;
};

TEST(Jobs, ASkipGoesToTheFileShownAndTheOthersAreSearchedWhole) {
  testing::TempRoot root;
  TempTree tree;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/f%02d.txt", i);
    tree.Write(name, std::string(20000, 'x') + " 03-1234-" + std::to_string(1000 + i));
  }
  ASSERT_TRUE(app::CreateWorkFolders(root));
  SystemSettings settings;
  ASSERT_TRUE(app::LoadSettings(root, settings));
  RunRequest req;
  req.tables = rules::GetSystemDictionary();
  ASSERT_NE(req.tables, nullptr);
  req.settings = settings;
  req.settings.FINDMODE = 0;  // every extension
  req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  req.jobs = 4;
  rules::PathSet list;
  list.Add(tree / "d");
  req.targets = rules::BuildTargetTable(list);
  ScanRun run(root.path());
  SkipAtFile observer(run, 5);
  const RunOutcome outcome = run.Run(req, &observer);

  EXPECT_FALSE(outcome.stopped);
  ASSERT_EQ(observer.events.size(), 1u);
  results::ResultsGrid& grid = run.Grid();
  const std::string row = results::RenderEventRow(grid, observer.events[0].row);
  EXPECT_NE(row.find("\"path\":\"" + observer.skipped + "\""), std::string::npos) << row;
  EXPECT_NE(row.find(kSkipMessage), std::string::npos) << row;
  // The skipped file was read whole before it was shown, or not at all; all others whole.
  EXPECT_GE(observer.findings, 39);
  EXPECT_EQ(outcome.totals.searchedFiles, 40u);
  EXPECT_EQ(outcome.totals.listedFiles, static_cast<uint32_t>(observer.findings));
}

// The walk meets a file the lister did not list (the folder changed in between) while
// the lister waits for room: the walk reads that file itself at once, and every file
// after it is either handed out with its own outcome or left to the walk.
// Settings, lists and controls of a search of one folder for telephone numbers, handed
// to FileJobs directly.
struct TelJobs {
  TelJobs(const testing::TempRoot& root, std::string folder) : root(root), folder(std::move(folder)) {
    EXPECT_TRUE(app::CreateWorkFolders(root));
    EXPECT_TRUE(app::LoadSettings(root, settings));
    rules::LoadAllLists(root.path(), lists);
  }
  std::unique_ptr<detect::DetectionEngineInterface> MakeEngine(detect::ResultsSink* sink) {
    detect::DetectionSelection selection;
    selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
    return detect::MakeDetectionEngine(settings, *tables, selection, "", {}, sink, &controls.stop);
  }
  FileJobsSetup Setup() {
    FileJobsSetup setup;
    setup.settings = &settings;
    setup.lists = &lists;
    setup.appFolder = root.path();
    setup.controls = &controls;
    rules::PathSet list;
    list.Add(folder);
    setup.targets = rules::BuildTargetTable(list);
    setup.makeEngine = [this](detect::ResultsSink* sink) { return MakeEngine(sink); };
    return setup;
  }
  // The folder's files in its listing order, which is the lister's.
  std::vector<std::string> ListingOrder() const {
    std::vector<std::string> order;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') order.push_back(folder + "/" + e->d_name);
      }
      ::closedir(dir);
    }
    return order;
  }
  // The walk's take of `path`; a take that still waits after 20 s fails the test and is
  // let go by a stop.
  std::unique_ptr<FileOutcome> Take(FileJobs& jobs, const std::string& path) {
    auto taken = std::async(std::launch::async, [&] { return jobs.Take(path, false, {}); });
    if (taken.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the walk still waits for " << path;
      controls.stop = true;
    }
    return taken.get();
  }

  const testing::TempRoot& root;
  std::string folder;
  SystemSettings settings;
  rules::ListSets lists;
  RunControls controls;
  const rules::DictionaryTables* tables = rules::GetSystemDictionary();
};

TEST(Jobs, AFileTheListerDidNotListIsLeftToTheWalkAndTheOthersGoOn) {
  testing::TempRoot root;
  TempTree tree;
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/f%03d.txt", i);
    tree.Write(name, "03-1234-" + std::to_string(1000 + i));
  }
  TelJobs t(root, tree / "d");
  ASSERT_NE(t.tables, nullptr);
  FileJobsSetup setup = t.Setup();
  // The lister's order is the folder's listing order.
  const std::vector<std::string> order = t.ListingOrder();
  ASSERT_EQ(order.size(), 200u);

  FileJobs jobs(std::move(setup), 2);
  const auto take = [&](const std::string& path) { return t.Take(jobs, path); };
  for (int i = 0; i < 5; ++i) {
    const std::unique_ptr<FileOutcome> out = take(order[i]);
    ASSERT_NE(out, nullptr) << i;
    EXPECT_EQ(out->path, order[i]);
    EXPECT_FALSE(out->cells.empty()) << i;
  }
  EXPECT_EQ(take(tree / "d/elsewhere.txt"), nullptr);
  for (std::size_t i = 5; i < order.size() && !t.controls.stop; ++i) {
    const std::unique_ptr<FileOutcome> out = take(order[i]);
    if (out == nullptr) continue;  // dropped with the listing: the walk reads it itself
    EXPECT_EQ(out->path, order[i]);
    EXPECT_FALSE(out->cells.empty()) << order[i];
  }
}

// Only the first worker's engine is made by the caller; the others are made on their own
// threads, so the first worker searches meanwhile. A worker whose engine cannot be made
// takes no file, and the others search every file.
TEST(Jobs, LaterEnginesAreMadeOnTheirWorkersAndOneThatFailsLeavesItsFilesToTheOthers) {
  testing::TempRoot root;
  TempTree tree;
  for (int i = 0; i < 60; ++i) {
    tree.Write("d/f" + std::to_string(i) + ".txt", "03-1234-" + std::to_string(1000 + i));
  }
  TelJobs t(root, tree / "d");
  ASSERT_NE(t.tables, nullptr);
  FileJobsSetup setup = t.Setup();
  std::mutex madeMutex;
  std::vector<std::thread::id> madeOn;
  setup.makeEngine = [&](detect::ResultsSink* sink) -> std::unique_ptr<detect::DetectionEngineInterface> {
    {
      std::lock_guard<std::mutex> lock(madeMutex);
      madeOn.push_back(std::this_thread::get_id());
      if (madeOn.size() == 2) throw std::runtime_error("no engine");
    }
    return t.MakeEngine(sink);
  };
  const std::vector<std::string> order = t.ListingOrder();
  ASSERT_EQ(order.size(), 60u);
  {
    FileJobs jobs(std::move(setup), 3);
    for (const std::string& path : order) {
      const std::unique_ptr<FileOutcome> out = t.Take(jobs, path);
      ASSERT_NE(out, nullptr) << path;
      EXPECT_EQ(out->path, path);
      EXPECT_FALSE(out->cells.empty()) << path;
    }
  }
  ASSERT_EQ(madeOn.size(), 3u);
  EXPECT_EQ(madeOn[0], std::this_thread::get_id());
  EXPECT_NE(madeOn[1], std::this_thread::get_id());
  EXPECT_NE(madeOn[2], std::this_thread::get_id());
  EXPECT_NE(madeOn[1], madeOn[2]);
}

// Workers reuse the outcomes the walk has committed: a file's findings, counts and rows
// carry nothing over from the file whose outcome it reuses. Many more files than the
// window holds, with findings of one kind, of another or none in turn.
TEST(Jobs, AReusedOutcomeCarriesNothingOfTheFileBefore) {
  testing::TempRoot root1, root2;
  TempTree tree;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/f%03d.txt", i);
    const std::string n = std::to_string(1000 + i);
    tree.Write(name, i % 3 == 0 ? "nothing here" : i % 3 == 1 ? "03-1234-" + n : "u" + n + "@example.jp");
  }
  const auto rows = [&](const std::string& home, const char* jobs) {
    const ScanResult r =
        RunScanner({"--home", home, "--jobs", jobs, "--items", "tel,mail", "--no-auto-save", tree / "d"});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string out;
    for (const std::string& l : rules::SplitLines(r.out)) {
      if (l.rfind("{\"type\":\"summary\"", 0) != 0) out += l + "\n";
    }
    return out;
  };
  const std::string one = rows(root1.path(), "1");
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 200) << one;
  EXPECT_EQ(rows(root2.path(), "2"), one);
}

}  // namespace
}  // namespace kensora::scan

namespace kensora::scan {
namespace {

// `n` archives of two members each, a number in one of them, and a plain file after them.
std::string MakeArchives(const TempTree& tree, int n) {
  std::string script = "cd '" + tree.path() + "' && mkdir -p d";
  for (int i = 0; i < n; ++i) {
    const std::string in = "m" + std::to_string(i);
    tree.Write(in + "/a.txt", std::string(20000, 'x') + " 03-1234-" + std::to_string(1000 + i));
    tree.Write(in + "/b.txt", "nothing");
    char name[32];
    std::snprintf(name, sizeof name, "d/z%02d.zip", i);
    script += " && (cd " + in + " && 7z a -tzip ../" + name + " a.txt b.txt >/dev/null)";
  }
  tree.Write("d/zz.txt", "03-9999-0000");
  return script;
}

RunRequest ArchiveRequest(const testing::TempRoot& root, const TempTree& tree) {
  SystemSettings settings;
  EXPECT_TRUE(app::LoadSettings(root, settings));
  RunRequest req;
  req.tables = rules::GetSystemDictionary();
  req.settings = settings;
  req.settings.FINDMODE = 0;
  req.settings.ZIPMODE = 1;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  req.keepQuickRecords = true;
  req.jobs = 4;
  rules::PathSet list;
  list.Add(tree / "d");
  req.targets = rules::BuildTargetTable(list);
  return req;
}

// A stop while workers expand archives ahead: the rows are the first of the one-thread
// search, the totals those of the archives committed, and nothing is left in the work
// folders.
TEST(Jobs, AStopAmongArchivesLeaksNothingAndLeavesNoWork) {
  testing::TempRoot root;
  ASSERT_TRUE(app::CreateWorkFolders(root));
  TempTree tree;
  ASSERT_EQ(std::system(MakeArchives(tree, 16).c_str()), 0);
  const ScanResult full = RunScanner({"--home", root.path(), "--jobs", "1", "--items", "tel", "--set", "ZIPMODE=1",
                                      "--set", "FINDMODE=0", "--no-auto-save", tree / "d"});
  ASSERT_EQ(full.status, 1) << full.err;
  std::vector<std::string> fullRows;
  for (const std::string& l : rules::SplitLines(full.out)) {
    if (l.rfind("{\"type\":\"finding\"", 0) == 0) fullRows.push_back(l);
  }
  ASSERT_EQ(fullRows.size(), 17u) << full.out;

  RunRequest req = ArchiveRequest(root, tree);
  ScanRun run(root.path());
  StopAtRow observer(run, 5);
  const RunOutcome outcome = run.Run(req, &observer);
  EXPECT_TRUE(outcome.stopped);
  ASSERT_EQ(observer.rows.size(), 5u);
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(results::RenderFindingRow(run.Grid(), r), fullRows[r - 1]) << r;
  EXPECT_EQ(run.Grid().GetSheet(results::kFindingsSheet).RowCount(), 5);
  EXPECT_EQ(run.Grid().GetSheet(results::kErrorSheet).RowCount(), 0);
  EXPECT_EQ(outcome.totals.searchedFiles, 5u);
  EXPECT_EQ(outcome.totals.categoryTotals[static_cast<size_t>(CategoryIndex::Tel)], 5);
  ExpectNoWorkLeft(root.path());
}

// A skip while the walk waits for an archive a worker expands goes to that archive
// alone: one exclusion row for it, every other archive searched whole, no work left.
TEST(Jobs, ASkipDuringAnArchiveGoesToItAlone) {
  testing::TempRoot root;
  ASSERT_TRUE(app::CreateWorkFolders(root));
  TempTree tree;
  ASSERT_EQ(std::system(MakeArchives(tree, 12).c_str()), 0);
  RunRequest req = ArchiveRequest(root, tree);
  ScanRun run(root.path());
  SkipAtFile observer(run, 4);
  const RunOutcome outcome = run.Run(req, &observer);
  EXPECT_FALSE(outcome.stopped);
  ASSERT_EQ(observer.events.size(), 1u);
  const std::string row = results::RenderEventRow(run.Grid(), observer.events[0].row);
  EXPECT_NE(row.find("\"path\":\"" + observer.skipped + "\""), std::string::npos) << row;
  EXPECT_NE(row.find(kSkipMessage), std::string::npos) << row;
  EXPECT_GE(observer.findings, 12);
  EXPECT_EQ(outcome.totals.searchedFiles, 13u);
  EXPECT_EQ(outcome.totals.listedFiles, static_cast<uint32_t>(observer.findings));
  ExpectNoWorkLeft(root.path());
}


// What a worker's archive search shows reaches the front end on the run's own thread:
// the path box names each archive (and its member), the status panel ends at "処理中...".
class ShownTexts : public RunObserver {
 public:
  void CurrentPath(std::string text) override {
    if (std::this_thread::get_id() != runThread) ++offThread;
    paths.push_back(std::move(text));
  }
  void StatusText(std::string text) override {
    if (std::this_thread::get_id() != runThread) ++offThread;
    statuses.push_back(std::move(text));
  }
  std::thread::id runThread = std::this_thread::get_id();
  int offThread = 0;
  std::vector<std::string> paths, statuses;
};

TEST(Jobs, WhatAWorkerSearchShowsReachesTheFrontEndOnTheRunsThread) {
  testing::TempRoot root;
  ASSERT_TRUE(app::CreateWorkFolders(root));
  TempTree tree;
  ASSERT_EQ(std::system(MakeArchives(tree, 6).c_str()), 0);
  RunRequest req = ArchiveRequest(root, tree);
  ScanRun run(root.path());
  ShownTexts observer;
  run.Run(req, &observer);
  EXPECT_EQ(observer.offThread, 0);
  for (int i = 0; i < 6; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d/z%02d.zip", i);
    const std::string archive = tree / name;
    EXPECT_TRUE(std::any_of(observer.paths.begin(), observer.paths.end(),
                            [&](const std::string& p) { return p.rfind(archive + " [ ", 0) == 0; }))
        << archive;
  }
  ASSERT_FALSE(observer.statuses.empty());
  EXPECT_EQ(observer.statuses.back(), "処理中...");
  ExpectNoWorkLeft(root.path());
}

}  // namespace
}  // namespace kensora::scan
