// kensora-scan --open-log FILE: prints a saved search history log as jsonl rows, exports
// it in one of the report forms, or records a self-verification in it.
#pragma once

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "scan/app_context.h"

namespace kensora::cli {

// Prints the log's rows and its summary to `out`; a missing file or one that is not a log
// prints the message to `err` and gives 2. Success gives 0.
int RunOpenLog(const std::string& path, std::FILE* out, std::FILE* err);

// --open-log FILE --export FORM [--sheet findings|errors|report] [--output PATH]
// --open-log FILE --verify REASON [--verify-date yyyy/mm/dd]
// Prints the path written (export) and gives 0; any failure prints a message to `err`
// and gives 2.
int RunOpenLogCommand(const GlobalOptions& options, scan::AppContext& context, std::FILE* out,
                      std::FILE* err);

}  // namespace kensora::cli
