// kensora-scan: the headless scanner.
//
// A dispatcher: global options (--home, --set) are read first, then the mode flag
// decides which command runs; each command lives in a file of its own. Commands that
// read their own options get the whole argument vector.
#include <cstdio>
#include <cstring>

#include "cli/detect_command.h"
#include "cli/dictionary_stats.h"
#include "cli/open_log.h"
#include "cli/options.h"
#include "cli/process_heap.h"
#include "cli/quick_records.h"
#include "cli/scan_command.h"
#include "cli/show_settings.h"

namespace {

void PrintUsage() {
  std::puts(
      "Usage: kensora-scan [--home DIR] [--set KEY=VALUE]... [MODE] [TARGET...]\n"
      "  --home DIR          data root (default $KENSORA_HOME or ~/.local/share/kensora)\n"
      "  --set KEY=VALUE     use this settings value for this run only (e.g. MAXCOUNT1=5)\n"
      "  --show-settings     print the loaded settings, one KEY=value line per field\n"
      "  --open-log FILE     print a saved search history log (.PLG) as jsonl rows\n"
      "  --open-log FILE --export xlsx|csv|html|xml|txt|plg [--sheet findings|errors|report]\n"
      "                      [--output PATH]  export the log as a report; without --output\n"
      "                      it goes to the reporting folder (else SAVEDATA/) under its\n"
      "                      default name; prints the path written\n"
      "  --open-log FILE --verify REASON [--verify-date YYYY/MM/DD]\n"
      "                      record a self-verification in the log and save it\n"
      "  --dictionary-stats  print the figures of the system dictionary\n"
      "  --items LIST FILE...  search files directly for the categories of LIST\n"
      "                      (shimei,myouji,jhusho,tel,credit,mail,free,kouza,kimitsu,pw,pi);\n"
      "                      with [--name-level 1-6] [--free TEXT] [--udic NAME]...\n"
      "                      [--set KEY=VALUE]... [--format jsonl|text] [--engine fast|reference]\n"
      "  --quick-records [--items LIST [--name-level 1-6] [--free TEXT] [--udic NAME]...]\n"
      "                      print the records of the quick-search database of that\n"
      "                      search condition (without --items: of every database)\n"
      "  --items LIST [OPTIONS] TARGET...  a whole search over files and folders: every\n"
      "                      filter, the event log and search history log in the data root,\n"
      "                      jsonl rows for findings and events, then a summary row;\n"
      "                      with [--ignore-exclusions] [--mode normal|quick|date [--since YYYY/MM/DD]]\n"
      "                      [--keep-quick] [--no-auto-save]; --drives searches the drive list's selection;\n"
      "                      SIGINT or SIGTERM stops the search as the stop button does\n"
      "  --auto N, /AUTO N   run stored condition set N of KS-AUTO.INI unattended\n"
      "  --help              show this text");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kensora::cli;
  PrepareProcessHeap();
  GlobalOptions options;
  if (!ParseGlobalOptions(argc, argv, options, stderr)) return 2;
  const auto& rest = options.rest;

  if (HasFlag(options, "--help") || HasFlag(options, "-h")) {
    PrintUsage();
    return 0;
  }
  if (HasFlag(options, "--show-settings")) return RunShowSettings(options, stdout, stderr);
  if (HasFlag(options, "--dictionary-stats")) return RunDictionaryStats(stdout, stderr);
  for (const std::string& arg : rest) {
    if (arg == "--open-log") return RunOpenLogCommand(options, stdout, stderr);
  }
  if (HasFlag(options, "--quick-records")) return RunQuickRecords(options, stdout, stderr);
  if (IsScanCommand(options)) return RunScanCommand(options, stdout, stderr);
  if (IsDetectCommand(argc, argv)) return RunDetectCommand(argc, argv, stdout, stderr);
  std::fputs("kensora-scan: nothing to do (see --help)\n", stderr);
  return 2;
}
