/*
 * Runs the direct detection command. It parses the options, turns the item list into a selection,
 * then starts the data root and settings the way the other commands do. It loads the system
 * dictionary, free keyword and user dictionaries, and builds a results grid showing the chosen
 * columns. The engine is made last, with a sink that writes its counts into that grid. Each FILE
 * is opened and fed to the engine in 32 KiB blocks. Any file whose findings row was set is printed
 * at once, in JSONL or text, followed by the optional text summary.
 */
#include "cli/detect_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/text_rows.h"
#include "detect/detection_engine.h"
#include "detect/engine_interface.h"
#include "results/jsonl.h"
#include "results/results_grid.h"
#include "rules/system_dictionary.h"
#include "rules/user_dictionary.h"
#include "scan/search_conditions.h"
#include "text/width.h"

namespace kensora::cli {
namespace {

// One 32768-byte buffer is allocated once and reused for every file.
constexpr std::size_t kBlockSize = 32768;

// progress and noProgress exclude each other; the later of the two options wins.
struct Options {
  std::string home;
  std::optional<std::string> items;
  std::optional<int> nameLevel;
  std::optional<std::string> freeText;
  std::vector<std::string> udic;
  std::vector<std::pair<std::string, std::string>> sets;
  std::string format = "jsonl";
  detect::EngineKind engine = detect::EngineKind::Fast;
  bool progress = false;
  bool noProgress = false;
  std::vector<std::string> files;
};

// Returns false so that a parser branch can end with "return Fail(...)".
bool Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "kensora-scan: %s\n", message.c_str());
  return false;
}

// Gives exit status 2, the usage and set-up error status.
int Failed(std::FILE* err, const std::string& message) {
  Fail(err, message);
  return 2;
}

// A lone "-" does not count as an option (its size is 1), so it is taken as a FILE. Every argument
// after "--" is a FILE, even one starting with '-'.
bool ParseOptions(int argc, char** argv, Options& o, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as the value. When there is none, it reports the missing value and
    // returns false.
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return Fail(err, a + " needs a value");
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--home") {
      if (!value(o.home)) return false;
    } else if (a == "--items") {
      if (!value(v)) return false;
      o.items = v;
    } else if (a == "--name-level") {
      if (!value(v)) return false;
      // Only one digit from 1 to 6 is accepted, so "06" or "7" fail.
      if (v.size() != 1 || v[0] < '1' || v[0] > '6') return Fail(err, "--name-level must be 1 to 6");
      o.nameLevel = v[0] - '0';
    } else if (a == "--free") {
      if (!value(v)) return false;
      o.freeText = v;
    } else if (a == "--udic") {
      if (!value(v)) return false;
      o.udic.push_back(v);
    } else if (a == "--set") {
      if (!value(v)) return false;
      const std::size_t eq = v.find('=');
      // The split happens at the first '=', so "A=b=c" gives key A and value "b=c". An empty key
      // is refused.
      if (eq == std::string::npos || eq == 0) return Fail(err, "--set needs KEY=VALUE");
      o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--engine") {
      if (!value(v)) return false;
      if (!detect::ParseEngineKind(v, o.engine)) return Fail(err, "--engine must be fast or reference");
    } else if (a == "--format") {
      if (!value(o.format)) return false;
      if (o.format != "jsonl" && o.format != "text") return Fail(err, "--format must be jsonl or text");
    } else if (a == "--progress") {
      o.progress = true;
      o.noProgress = false;
    } else if (a == "--no-progress") {
      o.noProgress = true;
      o.progress = false;
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.files.emplace_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(err, "unknown option " + a);
    } else {
      o.files.push_back(a);
    }
  }
  // --items is required even though the command allows an empty item list when --udic is given.
  if (!o.items) return Fail(err, "--items is required");
  if (o.files.empty()) return Fail(err, "no FILE given");
  return true;
}

// Hands every count to the findings grid.
class GridSink : public detect::ResultsSink {
 public:
  explicit GridSink(results::ResultsGrid& grid) : grid_(grid) {}
  void SetDataAdd(bool newRow, int column, int32_t count, const std::string& strings,
                  bool reachedMax) override {
    grid_.SetDataAdd(newRow, column, count, strings, reachedMax);
  }

 private:
  results::ResultsGrid& grid_;
};

results::DateTime ToDate(int64_t sec) { return results::ToDateTime(static_cast<std::time_t>(sec)); }

// Opens and describes a file given on the command line; -1 with a message when it
// cannot be read as a regular file.
int OpenFile(const std::string& path, results::RowFileInfo& info, std::string& message) {
  // An empty message means the path may be opened.
  message = CommandLineTargetProblem(path, false);
  if (!message.empty()) return -1;
  // O_NONBLOCK keeps an open of a FIFO from waiting for a writer, so statx can reject it as not
  // regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    message = std::strerror(errno);
    return -1;
  }
  struct statx sx {};
  // statx on the open descriptor with AT_EMPTY_PATH describes the very file that will be read, not
  // whatever the path names afterwards.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      !S_ISREG(sx.stx_mode)) {
    message = "not a regular file";
    ::close(fd);
    return -1;
  }
  info = {};
  info.path = path;
  const std::size_t slash = path.rfind('/');
  info.name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The folder keeps its trailing slash: "docs/a.txt" gives name "a.txt" and folder "docs/", and a
  // bare "a.txt" gives an empty folder.
  info.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  info.size = static_cast<int64_t>(sx.stx_size);
  info.extension = results::ExtensionOf(path);
  // Drops the extension's first character, so ".pdf" would give "pdf ファイル".
  info.typeName = info.extension.empty() ? "ファイル" : info.extension.substr(1) + " ファイル";
  info.modified = ToDate(sx.stx_mtime.tv_sec);
  // Uses the birth time when the file system reports one, otherwise the modification time.
  info.created = ToDate((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
  info.accessed = ToDate(sx.stx_atime.tv_sec);
  return fd;
}

// Name-search level (1 to 6): the option, else the stored list position "名字件数",
// else the recommended level.
int NameLevelOf(const app::DataRoot& root, const Options& o) {
  if (o.nameLevel) return *o.nameLevel;
  // The stored value is a list position from 0 to 5, hence the +1: a stored 2 gives level 3.
  // Anything unreadable or out of range falls through to 3.
  if (auto stored = app::ParseSettingNumber(app::ReadSetting(root, "SETTING", "名字件数")); stored && *stored >= 0 && *stored <= 5) {
    return static_cast<int>(*stored) + 1;
  }
  return 3;
}

// The user dictionaries named by --udic, as the search assembly loads them, except that a
// name the folder does not hold ends the command.
app::Status LoadDictionaries(const scan::AppContext& context, const Options& o, std::vector<rules::UserDictionary>& udic,
                             std::FILE* err) {
  // More than five names fail before any dictionary is loaded.
  if (o.udic.size() > kUdicSlotCount) return app::Status::Error(scan::kTooManyDictionariesMessage);
  scan::ChosenDictionaries chosen = scan::LoadChosenDictionaries(context, o.udic);
  // Every notice is checked for a missing dictionary before any is printed, so a failing command
  // prints only the error. The remaining notices are then printed as warnings.
  for (const scan::DictionaryNotice& n : chosen.notices) {
    if (!n.found) return app::Status::Error(n.Text());
  }
  for (const scan::DictionaryNotice& n : chosen.notices) std::fprintf(err, "kensora-scan: %s\n", n.Text().c_str());
  udic = std::move(chosen.loaded);
  return app::Status::Ok();
}

// Reads the open file in whole blocks into the engine until its end, a read error
// (its message in `message`) or the engine has finished with the file.
void SearchBlocks(int fd, detect::DetectionEngineInterface& engine, std::string& buffer, std::string& message) {
  // Fills each block completely before handing it over. A short block can only come from end of
  // file or an error, so it is the last one. A 70000-byte file gives 32768, 32768 and 4464 bytes.
  // A 65536-byte file gives two full blocks, then an empty read that stops the loop.
  for (;;) {
    // Fill whole blocks; a short read in the middle of a file is not a block end.
    std::size_t got = 0;
    while (got < kBlockSize) {
      const ssize_t n = ::read(fd, buffer.data() + got, kBlockSize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // End of file leaves message empty. A read error records errno's text, and the bytes
        // already read are still searched.
        if (n < 0) message = std::strerror(errno);
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) return;
    // A false result from the engine means it has finished with the file, and reading stops early.
    if (!engine.SetBlockFind(std::string_view(buffer.data(), got))) return;
    if (got < kBlockSize) return;
  }
}

// Searches every FILE in turn and prints its row when it is listed, then the text
// summary. Exit status: 2 when a FILE could not be searched, else 1 when one was listed.
int SearchFiles(const Options& o, results::ResultsGrid& grid, detect::DetectionEngineInterface& engine,
                std::FILE* out, std::FILE* err) {
  const bool text = o.format == "text";
  const auto started = std::chrono::steady_clock::now();
  ProgressLine progress(err, out);
  const bool showProgress = WantProgress(o.progress, o.noProgress, err);
  if (showProgress) progress.Start();
  ProgressCounts counts;
  TextSummary summary;
  summary.showExcluded = false;
  bool missing = false;  // a FILE that could not be searched: exit status 2
  std::string buffer(kBlockSize, '\0');
  for (const std::string& path : o.files) {
    ++counts.files;
    results::RowFileInfo info;
    std::string message;
    const int fd = OpenFile(path, info, message);
    if (fd < 0) {
      // The progress count advances for a file that cannot be opened too.
      if (showProgress) progress.Update(counts, path);
      progress.PrintRow(err, "kensora-scan: " + path + ": " + message);
      missing = true;
      ++summary.errors;
      continue;
    }
    ++counts.searched;
    counts.bytes += static_cast<std::uint64_t>(info.size);
    if (showProgress) progress.Update(counts, path);
    // Flags are cleared before each file, so findingsRow tells only about this file.
    grid.ResetFileFlags();
    grid.SetCurrentFile(info);
    // StartFile must come before the first block of a file.
    engine.StartFile(path, info.size);
    SearchBlocks(fd, engine, buffer, message);
    ::close(fd);
    // A read error counts as an error, but findings from the blocks read before it can still
    // produce a row below.
    if (!message.empty()) {
      progress.PrintRow(err, "kensora-scan: " + path + ": read error: " + message);
      missing = true;
      ++summary.errors;
    }
    if (grid.Flags().findingsRow) {
      ++counts.listed;
      // The findings sheet's row count is used as the position of the row just added for this
      // file.
      const int row = grid.GetSheet(results::kFindingsSheet).RowCount();
      progress.PrintRow(out, text ? TextFindingLine(grid, row) : results::RenderFindingRow(grid, row));
    }
  }
  progress.Finish();
  // The summary is printed only in text format. JSONL output holds only the finding rows.
  if (text) {
    summary.files = counts.files;
    summary.searched = counts.searched;
    summary.listed = counts.listed;
    summary.bytes = counts.bytes;
    summary.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(out, "%s\n", TextSummaryLine(summary).c_str());
    std::fflush(out);
  }
  // Status 2 takes precedence over 1, even when some files were listed.
  if (missing) return 2;
  return counts.listed > 0 ? 1 : 0;
}

}  // namespace

// Any argument equal to "--items" selects the command, even one after "--" or one given as another
// option's value.
bool IsDetectCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--items") == 0) return true;
  }
  return false;
}

int RunDetectCommand(int argc, char** argv, scan::AppContext& context, std::FILE* out,
                     std::FILE* err) {
  Options o;
  if (!ParseOptions(argc, argv, o, err)) return 2;

  // Categories.
  detect::DetectionSelection sel;
  if (const app::Status parsed = scan::ParseItemList(*o.items, sel.selected); !parsed) {
    return Failed(err, parsed.message());
  }
  const bool anyItem = std::any_of(sel.selected.begin(), sel.selected.end(), [](bool b) { return b; });
  // A run with no category but at least one user dictionary is allowed.
  if (!anyItem && o.udic.empty()) return Failed(err, "--items names no category");

  // Data root, single instance, work folders and settings, as every command starts.
  GlobalOptions global;
  global.home = o.home;
  for (const auto& [k, v] : o.sets) global.sets.push_back(k + "=" + v);
  // Usage and item-list errors are reported before the data root is touched.
  if (const int status = StartCli(global, err, context); status != 0) return status;
  // The dictionary must be loaded before context.tables is read for the surname count below.
  if (const app::Status loaded = scan::LoadContextDictionary(context); !loaded) {
    return Failed(err, loaded.message());
  }
  // Positions 0 and 1 are 氏名 and 名字のみ in CategoryIndex order.
  const bool names = sel.selected[0] || sel.selected[1];
  // The level from 1 to 6 becomes list index 0 to 5. Together with whether a name box is set and
  // the size of the surname table, it fixes how many surnames are searched.
  sel.surnameCount = rules::GetSearchSurnameCount(rules::GetNameLevelCount(NameLevelOf(context.Root(), o) - 1), names,
                                                  context.tables->surnames.size());

  std::string freeText;
  if (sel.selected[static_cast<std::size_t>(CategoryIndex::Free)]) {
    // --free takes precedence over the stored SETTING value. Blank text ends the command.
    freeText = o.freeText ? *o.freeText : app::ReadSetting(context.Root(), "SETTING", "フリーキーワード");
    if (scan::IsBlankKeywordText(freeText)) return Failed(err, scan::kNoFreeKeywordMessage);
  }
  std::vector<rules::UserDictionary> udic;
  if (const app::Status loaded = LoadDictionaries(context, o, udic, err); !loaded) {
    return Failed(err, loaded.message());
  }
  sel.udicCount = static_cast<int>(udic.size());

  // Both name boxes: 名字のみ replaces 氏名, as in every command.
  detect::DetectionSelection effective = sel;
  if (effective.selected[0] && effective.selected[1]) effective.selected[0] = false;
  results::SearchColumns columns;
  for (std::size_t i = 0; i < columns.selected.size(); ++i) columns.selected[i] = effective.selected[i];
  // Fewer than six names are possible here because LoadDictionaries refused more than five.
  for (std::size_t k = 0; k < udic.size(); ++k) columns.udicNames[k] = udic[k].name;

  results::ResultsGrid grid;
  // The columns are set up before the engine exists, so every count the sink passes lands in a
  // shown column.
  grid.ResetResultsGrid();
  grid.ShowSearchColumns(columns);
  GridSink sink(grid);
  // The engine gets the effective selection. The sink refers to grid, which lives until
  // SearchFiles returns.
  const auto engine = detect::MakeDetectionEngine(context.settings, *context.tables, effective, freeText,
                                                  std::move(udic), &sink, nullptr, o.engine,
                                                  context.literalCacheFolder);
  return SearchFiles(o, grid, *engine, out, err);
}

}  // namespace kensora::cli
