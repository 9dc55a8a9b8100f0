// kensora-scan --show-settings: the loaded settings, one KEY=value line per field.
#pragma once

#include <cstdio>

#include "cli/options.h"
#include "scan/app_context.h"

namespace kensora::cli {

int RunShowSettings(const GlobalOptions& options, scan::AppContext& context, std::FILE* out,
                    std::FILE* err);

}  // namespace kensora::cli
