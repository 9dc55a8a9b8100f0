// kensora-scan: the headless scanner.
//
// A dispatcher: global options (--home, --set) are read first, then the mode flag
// decides which command runs; each command lives in a file of its own. Commands that
// read their own options get the whole argument vector.
#include <cstdio>
#include <cstdlib>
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

// std::puts adds the final line end and writes to standard output, so the text can be piped; the
// exit statuses listed here are the ones main and the commands return.
void PrintUsage() {
  std::puts(
      "Usage: kensora-scan [--home DIR] [--set KEY=VALUE]... [MODE] [TARGET...]\n"
      "  --home DIR          data root; default $KENSORA_HOME, else $XDG_DATA_HOME/kensora\n"
      "                      (when XDG_DATA_HOME is an absolute path), else\n"
      "                      ~/.local/share/kensora\n"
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
      "                      [--progress | --no-progress]\n"
      "  --quick-records [--items LIST [--name-level 1-6] [--free TEXT] [--udic NAME]...]\n"
      "                      print the records of the quick-search database of that\n"
      "                      search condition (without --items: of every database)\n"
      "  --items LIST [OPTIONS] TARGET...  a whole search over files and folders: every\n"
      "                      filter, the event log and search history log in the data root,\n"
      "                      rows for findings and events, then a summary;\n"
      "                      with [--ignore-exclusions] [--mode normal|quick|date [--since YYYY/MM/DD]]\n"
      "                      [--keep-quick] [--no-auto-save] [--format jsonl|text]\n"
      "                      [--jobs N] (files searched at once; default SEARCHJOBS,\n"
      "                      whose 0 is the number of processors, at most 8)\n"
      "                      [--progress | --no-progress]; --drives searches the drive list's\n"
      "                      selection;\n"
      "                      SIGINT or SIGTERM stops the search as the stop button does\n"
      "  --auto N, /AUTO N   run stored condition set N of KS-AUTO.INI unattended\n"
      "  --help              show this text\n"
      "\n"
      "Output: --format jsonl (default) prints one JSON object per line; --format text\n"
      "prints one line per listed file (path, counts by category, detected strings\n"
      "shortened), one per error row, and a closing summary. Progress goes to standard\n"
      "error, only when it is a terminal unless --progress is given; never to standard output.\n"
      "\n"
      "Items: shimei and myouji together search surnames only (名字のみ replaces 氏名),\n"
      "in every command. Names and addresses are read in Shift_JIS and UTF-16; their UTF-8,\n"
      "EUC-JP and ISO-2022-JP readings are the settings CODE_UTF8, CODE_EUC and CODE_JIS,\n"
      "off by default (--set CODE_UTF8=1). Card numbers in which one digit occurs six\n"
      "times or more, or fewer than seven different digits occur (4111111111111111), are\n"
      "refused on purpose. Files excluded by extension are counted, not listed.\n"
      "\n"
      "Exit status: 0 nothing listed, 1 at least one file listed, 2 usage or set-up error,\n"
      "or a FILE or TARGET that does not exist, cannot be read or is not a regular file or\n"
      "folder (the other targets are still searched); 130 stopped by SIGINT or SIGTERM.\n"
      "Error rows met inside a folder do not change the status.");
}

}  // namespace

// The order of the checks below decides which mode wins when several mode flags are given. For
// example, --open-log together with --quick-records runs the log command, and --help beats
// everything.
int main(int argc, char** argv) {
  using namespace kensora::cli;
  // Runs before any command so that the malloc settings apply to all later allocations, including
  // the large tables built at start-up.
  PrepareProcessHeap();
  GlobalOptions options;
  // A --home or --set without its value stops the run with 2 before any mode is looked at.
  if (!ParseGlobalOptions(argc, argv, options, stderr)) return 2;
  const auto& rest = options.rest;

  // Checked first, so "--items shimei --help" prints the usage and gives 0 without starting
  // anything.
  if (HasFlag(options, "--help") || HasFlag(options, "-h")) {
    PrintUsage();
    return 0;
  }
  // What the start-up sequence establishes, filled by the command when it starts.
  kensora::scan::AppContext context;
  if (HasFlag(options, "--show-settings")) return RunShowSettings(options, context, stdout, stderr);
  // The dictionary figures need neither the parsed options nor the context.
  if (HasFlag(options, "--dictionary-stats")) return RunDictionaryStats(stdout, stderr);
  // Matches --open-log only as a word of its own in the remaining arguments. Its own FILE and
  // options are read later by ParseLogCommand.
  for (const std::string& arg : rest) {
    if (arg == "--open-log") return RunOpenLogCommand(options, context, stdout, stderr);
  }
  if (HasFlag(options, "--quick-records")) return RunQuickRecords(options, context, stdout, stderr);
  if (IsScanCommand(options)) {
    const int status = RunScanCommand(options, context, stdout, stderr);
    // The search has written, flushed and closed everything it stores; only the
    // process's own tables are left, and the system frees them faster than their
    // destructors would, one block at a time.
    std::fflush(nullptr);
    // Skips static destructors and atexit handlers and ends the process with the search's own exit
    // status.
    std::_Exit(status);
  }
  // Gets the raw argument vector instead of GlobalOptions, so --home and --set are still among its
  // words.
  if (IsDetectCommand(argc, argv)) return RunDetectCommand(argc, argv, context, stdout, stderr);
  // No mode matched, which counts as a usage error (status 2).
  std::fputs("kensora-scan: nothing to do (see --help)\n", stderr);
  return 2;
}
