// kensora-scan --show-settings: the loaded settings, one KEY=value line per field.
#pragma once

#include <cstdio>

#include "cli/options.h"

namespace kensora::cli {

int RunShowSettings(const GlobalOptions& options, std::FILE* out, std::FILE* err);

}  // namespace kensora::cli
