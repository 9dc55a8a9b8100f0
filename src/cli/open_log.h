// kensora-scan --open-log FILE: prints a saved search history log as jsonl rows.
#pragma once

#include <cstdio>
#include <string>

namespace kensora::cli {

// Prints the log's rows and its summary to `out`; a missing file or one that is not a log
// prints the message to `err` and gives 2. Success gives 0.
int RunOpenLog(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace kensora::cli
