// kensora-scan --items LIST FILE...: searches files directly for the chosen categories
// and prints one line per file that got a findings row.
#pragma once

#include <cstdio>

#include "scan/app_context.h"

namespace kensora::cli {

// True when the command line asks for the detection command (it holds --items).
bool IsDetectCommand(int argc, char** argv);

// Runs the command. Exit status: 0 no file listed, 1 at least one listed, 2 usage or
// set-up error (message on err).
int RunDetectCommand(int argc, char** argv, scan::AppContext& context, std::FILE* out,
                     std::FILE* err);

}  // namespace kensora::cli
