// kensora-scan: the headless scanner.
#include <cstdio>
#include <cstring>

#include "cli/dictionary_stats.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("Usage: kensora-scan [--home DIR] [OPTIONS] [TARGET...]\n"
                "  --home DIR          data root (default $KENSORA_HOME or ~/.local/share/kensora)\n"
                "  --dictionary-stats  print the figures of the system dictionary\n"
                "  --help              show this text");
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dictionary-stats") == 0) {
      return kensora::cli::RunDictionaryStats(stdout, stderr);
    }
  }
  std::fputs("kensora-scan: nothing to do (see --help)\n", stderr);
  return 2;
}
