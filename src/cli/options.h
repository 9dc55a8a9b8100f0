// Global options of kensora-scan, read before the mode options.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/prompter.h"
#include "app/system_settings.h"
#include "scan/app_context.h"

namespace kensora::cli {

struct GlobalOptions {
  std::string home;               // --home DIR: the data root
  std::vector<std::string> sets;  // --set KEY=VALUE: settings for this run only
  std::vector<std::string> rest;  // everything else, in order
};

// Takes --home DIR, --home=DIR and --set KEY=VALUE out of the arguments. False (with
// a message on err) when an option lacks its value.
bool ParseGlobalOptions(int argc, char** argv, GlobalOptions& options, std::FILE* err);

// True when flag is among the remaining arguments.
bool HasFlag(const GlobalOptions& options, const char* flag);

// What start-up warnings (a settings value not taken, a list set aside) begin with on
// standard error, after which the warning's text follows.
inline constexpr const char* kWarningPrefix = "kensora-scan: warning: ";

// The start-up sequence for a headless run: data root, single instance, work
// folders, settings and the --set values, kept in `context` (lists and dictionary are
// loaded by the commands that search). Start-up warnings go through `warnings`, by
// default as kWarningPrefix lines on err. 0 when the run can go on; otherwise the exit
// status (2) after the message went to err and the clean-up ran.
int StartCli(const GlobalOptions& options, std::FILE* err, scan::AppContext& context,
             app::Prompter* warnings = nullptr);

// Why a FILE or TARGET named on the command line cannot be searched ("No such file or
// directory", "not a regular file", ...), or empty when it can: it must exist, be a
// regular file (or, with `folders`, a folder) that this process can open, and not be a
// symbolic link when the walk would refuse to follow it.
std::string CommandLineTargetProblem(const std::string& path, bool folders);

}  // namespace kensora::cli
