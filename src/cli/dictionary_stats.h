// kensora-scan --dictionary-stats: figures of the system dictionary the program carries.
#pragma once

#include <cstdio>

namespace kensora::cli {

// Prints one line per section with its entry count, the name-search levels with the
// number of surnames each uses, and the first 20 surnames. 0 on success, 1 when the
// dictionary cannot be loaded.
int RunDictionaryStats(std::FILE* out, std::FILE* err);

}  // namespace kensora::cli
