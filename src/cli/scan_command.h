// kensora-scan's whole search run: targets (files, folders or the drive list) walked with
// every filter, the event log and search history log written into the data root, and
// jsonl rows printed as the search meets them.
#pragma once

#include <cstdio>

#include "cli/options.h"
#include "scan/app_context.h"

namespace kensora::cli {

// True when the arguments ask for a full run: --drives, --auto N (/AUTO N),
// --ignore-exclusions, --mode, or --items with a folder among the targets.
bool IsScanCommand(const GlobalOptions& options);

// Runs the search. Exit status: 0 nothing listed, 1 at least one file listed,
// 2 usage or set-up error, 130 stopped by SIGINT or SIGTERM.
int RunScanCommand(const GlobalOptions& options, scan::AppContext& context, std::FILE* out,
                   std::FILE* err);

}  // namespace kensora::cli
