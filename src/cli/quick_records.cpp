// kensora-scan --quick-records: one jsonl row per record of a quick-search database.
#include "cli/quick_records.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "results/jsonl.h"
#include "scan/quick_code.h"
#include "scan/quick_log.h"
#include "scan/search_conditions.h"

namespace kensora::cli {
namespace {

// Always gives 2. ParseCondition ignores that result and returns false instead.
int Usage(std::FILE* err, const std::string& message) {
  std::fprintf(err, "kensora-scan: %s\n", message.c_str());
  return 2;
}

// Parses --items, --name-level, --free and --udic into the search conditions whose
// code names the database. False (after a message) on a usage error.
struct ConditionOptions {
  // Records which options were given, so that RunQuickRecords applies the search's defaults only
  // to the missing ones.
  bool haveItems = false;
  bool freeGiven = false;
  bool levelGiven = false;
};

// Every word except --quick-records must be an option followed by its value. A final word with
// nothing after it is reported as unknown or missing a value, even when it is a known option.
bool ParseCondition(const std::vector<std::string>& args, ConditionOptions& o,
                    scan::SearchConditions& c, std::FILE* err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--quick-records") continue;
    if (i + 1 >= args.size()) {
      Usage(err, "unknown option or missing value: " + a);
      return false;
    }
    const std::string& v = args[++i];
    if (a == "--items") {
      o.haveItems = true;
      if (const app::Status parsed = scan::ParseItemList(v, c.items); !parsed) {
        Usage(err, parsed.message());
        return false;
      }
    } else if (a == "--name-level") {
      if (v.size() != 1 || v[0] < '1' || v[0] > '6') {
        Usage(err, "--name-level must be 1 to 6");
        return false;
      }
      // Example: "3" gives 2, the level's index in the list.
      c.nameLevel = v[0] - '1';  // the list index of the level
      o.levelGiven = true;
    } else if (a == "--free") {
      c.freeKeywords = v;
      o.freeGiven = true;
    } else if (a == "--udic") {
      // May be repeated; the order given is kept.
      c.userDictionaries.push_back(v);
    } else {
      Usage(err, "unknown option " + a);
      return false;
    }
  }
  return true;
}

// Only the two known status codes have their own text; every other value reads as a detected file.
const char* StatusText(int16_t status) {
  switch (status) {
    case scan::kQuickStatusNoProblem: return "問題なし";
    case scan::kQuickStatusConfirmed: return "確認済";
    default: return "検出ファイル";
  }
}

// A database that cannot be opened prints nothing and still gives 0.
int ListDatabase(const std::string& code, const std::string& path, std::FILE* out) {
  scan::QuickLog log(path);
  if (!log.SetDbOpen()) return 0;
  std::vector<scan::QuickRecord> records;
  // Returning true from the callback keeps the records coming.
  log.GetDbRecords(0, [&](const scan::QuickRecord& r) {
    records.push_back(r);
    return true;
  });
  log.SetDbClose();
  // Sorted by path, so the output order does not depend on how the records are stored.
  std::sort(records.begin(), records.end(),
            [](const scan::QuickRecord& a, const scan::QuickRecord& b) { return a.path < b.path; });
  for (const auto& r : records) {
    // One JSON object per line. The size is cast to long long to match %lld.
    std::fprintf(out,
                 "{\"type\":\"quick_record\",\"code\":%s,\"hash\":%s,%s,\"status\":%d,"
                 "\"status_text\":%s,\"modified\":%s,\"created\":%s,\"size\":%lld,\"checked\":%s}\n",
                 results::JsonString(code).c_str(), results::JsonString(r.hashKey).c_str(),
                 results::JsonPathFields(r.path).c_str(), r.status,
                 results::JsonString(StatusText(r.status)).c_str(),
                 results::JsonString(scan::FormatQuickTime(r.modified)).c_str(),
                 results::JsonString(scan::FormatQuickTime(r.created)).c_str(),
                 static_cast<long long>(r.size),
                 results::JsonString(scan::FormatQuickTime(r.checked)).c_str());
  }
  return 0;
}

}  // namespace

int RunQuickRecords(const GlobalOptions& options, scan::AppContext& context, std::FILE* out,
                    std::FILE* err) {
  scan::SearchConditions conditions;
  ConditionOptions o;
  if (!ParseCondition(options.rest, o, conditions, err)) return 2;
  // Parsing comes first, so a usage error gives 2 without the start-up sequence running.
  if (const int status = StartCli(options, err, context); status != 0) return status;
  // As a search does: the stored free keywords when none are given.
  if (conditions.items[static_cast<std::size_t>(CategoryIndex::Free)] && !o.freeGiven) {
    conditions.freeKeywords = app::ReadSetting(context.Root(), "SETTING", "フリーキーワード");
  }
  // The search's default level: "3: 一般的名字(中速)【推奨】".
  if (!o.levelGiven) conditions.nameLevel = 2;
  const std::string& root = context.dataRoot;
  if (o.haveItems) {
    const scan::QuickCondition condition = scan::QuickConditionOf(conditions);
    const std::string code = scan::GetQuickLogFileName(condition, context.settings);
    const std::string path = scan::GetQuickLogPath(root, code);
    // A database that does not exist yet is not an error: the message goes to err, nothing is
    // listed, and the status is 0.
    if (!scan::QuickLogExists(path)) {
      std::fprintf(err, "kensora-scan: %s (%s)\n",
                   std::string(scan::kQuickClearCurrentMissing).c_str(), code.c_str());
      return 0;
    }
    return ListDatabase(code, path, out);
  }
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overloads, a missing or unreadable QUICKLOG folder simply ends the loop,
  // so nothing is listed and the status is 0.
  for (fs::directory_iterator it(root + "QUICKLOG", ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names longer than ".pql" that end in it count; the code is the name without the suffix.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pql") == 0) names.push_back(name);
  }
  // Sorted so the databases are always listed in the same order.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string code = name.substr(0, name.size() - 4);
    // A database that fails to open is skipped; the command still gives 0.
    ListDatabase(code, scan::GetQuickLogPath(root, code), out);
  }
  return 0;
}

}  // namespace kensora::cli
