// kensora-scan --quick-records: the records of a quick-search database as jsonl.
#pragma once

#include <cstdio>

#include "cli/options.h"
#include "scan/app_context.h"

namespace kensora::cli {

// With --items (and --name-level, --free, --udic as for a search) the database of that
// search condition is listed; without, every database of the data root's QUICKLOG folder.
// Exit status 0, or 2 for a usage or set-up error (message on err).
int RunQuickRecords(const GlobalOptions& options, scan::AppContext& context, std::FILE* out,
                    std::FILE* err);

}  // namespace kensora::cli
