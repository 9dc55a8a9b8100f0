#include "cli/scan_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/data_root.h"
#include "app/prompter.h"
#include "app/settings_store.h"
#include "app/startup.h"
#include "autorun/auto_run.h"
#include "cli/progress_line.h"
#include "cli/run_printer.h"
#include "cli/text_rows.h"
#include "detect/engine_interface.h"
#include "detect/fast_decode.h"
#include "platform/drives.h"
#include "results/jsonl.h"
#include "rules/lists.h"
#include "rules/system_dictionary.h"
#include "rules/targets.h"
#include "rules/user_dictionary.h"
#include "scan/file_jobs.h"
#include "scan/scan_run.h"
#include "scan/search_conditions.h"
#include "text/width.h"

namespace kensora::cli {
namespace {

std::atomic<bool> g_stopSignal{false};

extern "C" void OnStopSignal(int) { g_stopSignal = true; }

struct ScanOptions {
  std::optional<std::string> items;
  std::optional<int> nameLevel;
  std::optional<std::string> freeText;
  std::vector<std::string> udic;
  bool ignoreExclusions = false;
  bool drives = false;
  std::optional<int> autoSet;
  scan::SearchMode mode = scan::SearchMode::Normal;
  bool keepQuick = false;
  bool noAutoSave = false;
  std::string day;
  bool dayGiven = false;
  bool modeGiven = false;
  std::string engine = "fast";
  int jobs = 0;  // files searched at once; 0: SEARCHJOBS
  std::string format = "jsonl";
  bool progress = false;
  bool noProgress = false;
  std::vector<std::string> targets;
};

int Failed(std::FILE* err, const std::string& message) {
  std::fprintf(err, "kensora-scan: %s\n", message.c_str());
  return 2;
}

// "/AUTO1", "/auto" followed by "1", "--auto" followed by "1".
std::optional<int> AutoNumber(const std::vector<std::string>& rest, size_t& i) {
  std::string a = rest[i];
  std::string upper = a;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string digits;
  if (upper == "--AUTO" || upper == "/AUTO") {
    if (i + 1 >= rest.size()) return std::nullopt;
    digits = rest[++i];
  } else if (upper.rfind("/AUTO", 0) == 0) {
    digits = upper.substr(5);
  } else {
    return std::nullopt;
  }
  if (digits.size() != 1 || digits[0] < '1' || digits[0] > '5') return -1;
  return digits[0] - '0';
}

bool IsAutoWord(const std::string& a) {
  std::string u = a;
  std::transform(u.begin(), u.end(), u.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return u == "--AUTO" || u.rfind("/AUTO", 0) == 0;
}

bool Parse(const GlobalOptions& g, ScanOptions& o, std::FILE* err) {
  const auto& r = g.rest;
  for (size_t i = 0; i < r.size(); ++i) {
    const std::string& a = r[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= r.size()) {
        Failed(err, a + " needs a value");
        return false;
      }
      v = r[++i];
      return true;
    };
    std::string v;
    if (IsAutoWord(a)) {
      const auto n = AutoNumber(r, i);
      if (!n || *n < 1) return Failed(err, "--auto needs a set number 1 to 5") == 0;
      o.autoSet = *n;
    } else if (a == "--items") {
      if (!value(v)) return false;
      o.items = v;
    } else if (a == "--name-level") {
      if (!value(v)) return false;
      if (v.size() != 1 || v[0] < '1' || v[0] > '6') return Failed(err, "--name-level must be 1 to 6") == 0;
      o.nameLevel = v[0] - '0';
    } else if (a == "--free") {
      if (!value(v)) return false;
      o.freeText = v;
    } else if (a == "--udic") {
      if (!value(v)) return false;
      o.udic.push_back(v);
    } else if (a == "--ignore-exclusions") {
      o.ignoreExclusions = true;
    } else if (a == "--drives") {
      o.drives = true;
    } else if (a == "--mode") {
      if (!value(v)) return false;
      o.modeGiven = true;
      if (v == "normal") {
        o.mode = scan::SearchMode::Normal;
      } else if (v == "quick") {
        o.mode = scan::SearchMode::Quick;
      } else if (v == "date") {
        o.mode = scan::SearchMode::DateSpecified;
      } else {
        return Failed(err, "--mode must be normal, quick or date") == 0;
      }
    } else if (a == "--keep-quick") {
      o.keepQuick = true;
    } else if (a == "--no-auto-save") {
      o.noAutoSave = true;
    } else if (a == "--since" || a == "--day") {
      if (!value(o.day)) return false;
      o.dayGiven = true;
    } else if (a == "--engine") {
      if (!value(o.engine)) return false;
    } else if (a == "--jobs") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != 0 || n < 1 || n > scan::kMaxJobs) {
        return Failed(err, "--jobs must be 1 to 64") == 0;
      }
      o.jobs = static_cast<int>(n);
    } else if (a == "--format") {
      if (!value(o.format)) return false;
      if (o.format != "jsonl" && o.format != "text") return Failed(err, "--format must be jsonl or text") == 0;
    } else if (a == "--progress") {
      o.progress = true;
      o.noProgress = false;
    } else if (a == "--no-progress") {
      o.noProgress = true;
      o.progress = false;
    } else if (a == "--") {
      for (++i; i < r.size(); ++i) o.targets.push_back(r[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return Failed(err, "unknown option " + a) == 0;
    } else {
      o.targets.push_back(a);
    }
  }
  // A day alone asks for a date-specified search.
  if (o.dayGiven && !o.modeGiven) o.mode = scan::SearchMode::DateSpecified;
  if (o.mode == scan::SearchMode::DateSpecified || o.dayGiven) {
    // "yyyy/m/d" is stored as "yyyy/mm/dd"; anything else is not a date.
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(o.day.c_str(), "%d/%d/%d%c", &y, &m, &d, &tail) != 3 || y < 1900 || m < 1 ||
        m > 12 || d < 1 || d > 31) {
      return Failed(err, "日付を指定して下さい。") == 0;
    }
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return Failed(err, "日付を指定して下さい。") == 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, d);
    o.day = buf;
  }
  return true;
}

std::string Absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return p;
  std::string cwd = buf;
  return cwd + (cwd.back() == '/' ? "" : "/") + p;
}

// The search rules: the four lists and the system dictionary (being read on another
// thread meanwhile). A list that cannot be read is told as "LIST: message", one set
// aside or mended as a start-up warning.
app::Status LoadSearchRules(scan::AppContext& context, app::Prompter& messages, app::Prompter& warnings,
                            std::future<std::shared_ptr<const rules::DictionaryTables>>& dictionary) {
  std::vector<std::string> listWarnings;
  for (rules::ListKind k : rules::LoadAllLists(context.dataRoot, context.lists, &listWarnings)) {
    messages.Message(std::string(rules::ListFileName(k)) + ": " + rules::kListReadFailedMessage,
                     app::PromptIcon::Warning);
  }
  for (const auto& w : listWarnings) warnings.Message(w, app::PromptIcon::Warning);
  context.storedFileWarnings.insert(context.storedFileWarnings.end(), listWarnings.begin(), listWarnings.end());
  if (context.tables == nullptr && dictionary.valid()) context.tables = dictionary.get();
  return scan::LoadContextDictionary(context);
}

// An unattended run from stored condition set N of KS-AUTO.INI.
scan::SearchConditions StoredSetConditions(const app::DataRoot& root, int set) {
  scan::SearchConditions c;
  const autorun::StoredConditions stored = autorun::ApplyStoredConditions(root, "AUTO" + std::to_string(set));
  for (size_t i = 0; i < stored.items.size(); ++i) c.items[i] = stored.items[i];
  c.nameLevel = stored.nameLevel;
  if (stored.freeKeyword) c.freeKeywords = stored.freeKeywordText;
  c.userDictionaries = stored.userDictionaries;
  c.ignoreExclusions = stored.options.includeExcluded;
  c.shutdownAfterRun = stored.options.shutdown;
  c.unattended = true;
  c.autoSave = stored.options.autoSave;
  if (stored.fileMode) {
    rules::PathSet list;
    for (const auto& f : stored.files) list.Add(f);
    c.targets = rules::BuildTargetTable(list);
  } else {
    c.driveMode = true;
    c.targets = platform::BuildDriveList();
  }
  return c;
}

// The conditions of the command line. A target that is missing, unreadable or not a file
// or folder is the caller's mistake: it is named on err and sets badTarget (exit status 2
// after the other targets were searched). It stays in the target list, so the log
// records it as the walk sees it.
app::Status CommandLineConditions(const ScanOptions& o, const app::DataRoot& root, const SystemSettings& settings, scan::SearchConditions& c,
                                  bool& badTarget, std::FILE* err) {
  if (!o.items) return app::Status::Error("--items is required");
  if (app::Status parsed = scan::ParseItemList(*o.items, c.items); !parsed) return parsed;
  // The recommended level "3: 一般的名字(中速)【推奨】" unless one is given.
  c.nameLevel = o.nameLevel ? *o.nameLevel - 1 : 2;
  if (c.items[static_cast<size_t>(CategoryIndex::Free)]) {
    c.freeKeywords = o.freeText ? *o.freeText : app::ReadSetting(root, "SETTING", "フリーキーワード");
  }
  c.userDictionaries = o.udic;
  c.ignoreExclusions = o.ignoreExclusions;
  c.mode = o.mode;
  c.searchDay = o.day;
  c.keepQuickRecords = o.keepQuick || o.mode != scan::SearchMode::Normal;
  // The confirmation window ticks automatic saving whenever AUTOSAVEFLG offers it.
  c.autoSave = settings.AUTOSAVEFLG == 1 && !o.noAutoSave;
  if (o.drives) {
    c.driveMode = true;
    c.targets = platform::BuildDriveList();
    return app::Status::Ok();
  }
  for (const auto& t : o.targets) {
    const std::string problem = CommandLineTargetProblem(t, true);
    if (problem.empty()) continue;
    std::fprintf(err, "kensora-scan: %s: %s\n", t.c_str(), problem.c_str());
    badTarget = true;
  }
  rules::PathSet list;
  for (const auto& t : o.targets) list.Add(Absolute(t));
  c.targets = rules::BuildTargetTable(list);
  return app::Status::Ok();
}

// SIGINT and SIGTERM act as the stop button.
void CatchStopSignals() {
  g_stopSignal = false;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

// The closing summary: one text line, or the jsonl summary object.
void PrintSummary(std::FILE* out, bool text, const scan::RunOutcome& outcome, const RowPrinter& printer,
                  double elapsedSeconds) {
  if (!text) {
    std::fprintf(out, "%s\n", results::RenderSummary(outcome.summary).c_str());
    return;
  }
  const results::RunSummary& m = outcome.summary;
  TextSummary t;
  t.files = static_cast<std::uint64_t>(m.files);
  t.searched = static_cast<std::uint64_t>(m.searched);
  t.excluded = static_cast<std::uint64_t>(m.excluded);
  t.listed = static_cast<std::uint64_t>(m.listed);
  t.errors = printer.errorRows;
  t.bytes = static_cast<std::uint64_t>(m.bytes);
  t.elapsedSeconds = elapsedSeconds;
  t.log = outcome.logSaved ? outcome.logPath : std::string();
  t.stopped = m.stopped;
  t.mode = m.mode;
  t.skippedUnchanged = static_cast<std::uint64_t>(m.skippedUnchanged);
  t.restored = static_cast<std::uint64_t>(m.restored);
  std::fprintf(out, "%s\n", TextSummaryLine(t).c_str());
}

// The shutdown countdown, which SIGINT or SIGTERM cancels; then the request and the
// wait before the program ends.
void CountDownAndShutDown(scan::ScanRun& run, const scan::RunRequest& req, scan::RunOutcome& outcome) {
  const bool shutdown = scan::CountDownToShutdown(scan::kShutdownSteps, scan::kShutdownStepMs, &g_stopSignal);
  run.FinishShutdown(req, shutdown, outcome);
  if (outcome.shutdownRequested) std::this_thread::sleep_for(std::chrono::milliseconds(scan::kShutdownWaitMs));
}

}  // namespace

bool IsScanCommand(const GlobalOptions& options) {
  // Options whose next argument is their value, never a target.
  static const char* const kWithValue[] = {"--items", "--name-level", "--free", "--udic",
                                           "--engine", "--format", "--day", "--jobs"};
  bool items = false;
  bool folder = false;
  const auto& rest = options.rest;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--drives" || a == "--ignore-exclusions" || a == "--mode" || a == "--since" ||
        a == "--no-auto-save" ||
        IsAutoWord(a)) {
      return true;
    }
    if (a == "--items") items = true;
    if (std::find(std::begin(kWithValue), std::end(kWithValue), a) != std::end(kWithValue)) {
      ++i;
      continue;
    }
    struct stat st {};
    if (!a.empty() && a[0] != '-' && ::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder = true;
  }
  return items && folder;
}

int RunScanCommand(const GlobalOptions& g, scan::AppContext& context, std::FILE* out, std::FILE* err) {
  ScanOptions o;
  if (!Parse(g, o, err)) return 2;
  // Work that needs nothing of the settings or lists runs on helper threads while
  // they are read: the system dictionary's tables, and the code page 932 decoding
  // tables the fast engine otherwise learns when the first file is searched.
  // Their results are taken where they were made before, so messages keep their order.
  // Without a thread to spare, each is made where it is first needed.
  std::future<std::shared_ptr<const rules::DictionaryTables>> dictionary;
  std::future<void> sjisTables;
  try {
    if (context.tables == nullptr) dictionary = std::async(std::launch::async, rules::LoadSystemDictionary);
    // Quick and date-specified searches may read no file at all.
    if (detect::EngineKind kind{}; o.mode == scan::SearchMode::Normal && detect::ParseEngineKind(o.engine, kind) &&
                                   kind == detect::EngineKind::Fast) {
      sjisTables = std::async(std::launch::async, detect::PrepareSjisTables);
    }
  } catch (const std::system_error&) {
  }
  // Messages of the start and the run go to standard error; start-up warnings say so.
  app::StreamPrompter prompter(err);
  app::StreamPrompter warnings(err, kWarningPrefix);
  if (const int rc = StartCli(g, err, context, &warnings); rc != 0) return rc;
  const std::string& root = context.dataRoot;
  if (const app::Status loaded = LoadSearchRules(context, prompter, warnings, dictionary); !loaded) {
    return Failed(err, loaded.message());
  }

  scan::SearchConditions c;
  bool badTarget = false;
  if (o.autoSet) {
    c = StoredSetConditions(context.Root(), *o.autoSet);
  } else if (const app::Status given = CommandLineConditions(o, context.Root(), context.settings, c, badTarget, err); !given) {
    return Failed(err, given.message());
  }
  if (!detect::ParseEngineKind(o.engine, c.engine)) return Failed(err, "--engine must be fast or reference");

  scan::SearchAssembly assembly = scan::AssembleSearch(context, c);
  for (const auto& n : assembly.dictionaryNotices) prompter.Message(n.Text(), app::PromptIcon::Warning);
  if (!assembly.status) return Failed(err, assembly.status.message());
  scan::RunRequest& req = assembly.request;
  if (o.autoSet) req.requestShutdown = [](int mode) { autorun::RequestShutdown(mode); };
  req.jobs = o.jobs;
  // The engines (one per worker) are made on helper threads while the run opens its
  // stores; a search that decides files from the quick-search database may need no
  // engine, so only a normal one makes them ahead.
  std::shared_ptr<const void> engines;
  if (scan::RequestedMode(req) == scan::SearchMode::Normal && req.tables != nullptr) {
    engines = detect::PrepareDetectionEngines(req.settings, *req.tables, req.selection, req.freeKeywordText,
                                              req.userDictionaries, req.engine, req.literalCacheFolder,
                                              scan::RequestedJobs(req));
  }

  CatchStopSignals();
  scan::ScanRun run(root);
  run.SetStopSignal(&g_stopSignal);
  const bool text = o.format == "text";
  ProgressLine progress(err, out);
  const bool showProgress = WantProgress(o.progress, o.noProgress, err);
  if (showProgress) progress.Start();
  // Messages of the run pass the progress line while it shows.
  if (showProgress) {
    prompter.SetWriter([&progress, err](const std::string& line) { progress.PrintRow(err, line); });
  }
  req.prompter = &prompter;
  RowPrinter printer(out, text, showProgress ? &progress : nullptr);
  const auto started = std::chrono::steady_clock::now();
  scan::RunOutcome outcome = run.Run(req, &printer);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  progress.Finish();
  prompter.SetWriter({});
  if (!outcome.logSaved) prompter.Message(outcome.logMessage, app::PromptIcon::Warning);
  PrintSummary(out, text, outcome, printer, elapsed);
  std::fflush(out);
  if (outcome.shutdownDue) CountDownAndShutDown(run, req, outcome);
  app::EndProgramCleanup(root);
  if (outcome.stopped && g_stopSignal) return 130;
  // A FILE or TARGET that could not be searched outweighs what was found; error rows
  // met inside the walk do not change the status.
  if (badTarget) return 2;
  return printer.listed ? 1 : 0;
}

}  // namespace kensora::cli
