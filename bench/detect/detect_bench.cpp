// Detection throughput: MB/s per core of SetBlockFind over a generated corpus of
// Japanese business text (Shift_JIS, UTF-16LE and UTF-8) with personal
// information sprinkled in, all eleven categories selected, at name-search
// levels 1, 3 and 6, with the optional decodings off and on, for both engines.
//
// Usage: detect_bench [--mb N] [--ref-mb N] [--fast-only] [--level L] [--encoding NAME]
//                     [--optional-off] [--decode-only] [--repeat N] [--write DIR]
//   --mb      corpus size per encoding for the fast engine (default 8)
//   --ref-mb  corpus size per encoding for the word-by-word engine (default 1)
//   --fast-only, --level L  measure only the fast engine, only at level L
//   --encoding NAME         only that corpus ("Shift_JIS", "UTF-16LE", "UTF-8")
//   --optional-off          only with the optional decodings off
//   --decode-only           measure only the optional decodings
//   --repeat N              time N passes over the corpus (for profilers)
//   --only CODE             only that category selected (SHIMEI, MYOUJI, TEL, ...)
//   --corpus KIND           business (default), dense (a customer export: a
//                           finding every few hundred bytes) or addressbook (one
//                           record per line: name, address, telephone, mail)
//   --write   writes the corpus as files under DIR (for end-to-end runs), and
//             DIR/../surnames.txt with the 10000 surnames, then exits
//
// Throughput is bytes per second of the thread's CPU time. Counts are not capped (maximum 2^30, MAXFINDMODE 0) so every block is searched;
// a new file starts every MiB so the seen-sets stay realistic.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "corpus.h"
#include "detect/categories.h"
#include "detect/engine_interface.h"
#include "detect/fast_decode.h"
#include "rules/system_dictionary.h"
#include "text/block_decode.h"
#include "text/encoding.h"

using namespace kensora;

namespace {

constexpr std::size_t kBlock = 32768;
constexpr std::size_t kFileBytes = 1 << 20;
int g_repeat = 1;
int g_only = -1;    // one slot only (cost of one category), or -1 for all  // timed passes per measurement (longer runs for profilers)

// CPU time of this thread: MB/s per core stays meaningful on a busy machine.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Run {
  double mbps = 0;
  int64_t found = 0;
};

Run Measure(const rules::DictionaryTables& tables, const std::string& corpus, int level,
            bool optional, detect::EngineKind kind) {
  SystemSettings s;
  s.MAXFINDMODE = 0;
  s.MaxCount.fill(1 << 30);
  s.CODE_UTF8 = s.CODE_EUC = s.CODE_JIS = optional ? 1 : 0;
  detect::DetectionSelection sel;
  sel.selected.fill(g_only < 0);
  if (g_only >= 0) sel.selected[static_cast<std::size_t>(g_only)] = true;
  sel.surnameCount = rules::GetNameLevelCount(level - 1);
  auto engine = detect::MakeDetectionEngine(s, tables, sel, "見積書,議事録", {}, nullptr, nullptr, kind);

  auto pass = [&](std::size_t limit) {
    int64_t found = 0;
    for (std::size_t f = 0; f < limit; f += kFileBytes) {
      engine->StartFile("/corpus/file" + std::to_string(f / kFileBytes), kFileBytes);
      const std::size_t end = std::min(limit, f + kFileBytes);
      for (std::size_t p = f; p < end; p += kBlock) {
        engine->SetBlockFind(std::string_view(corpus).substr(p, std::min(kBlock, end - p)));
      }
      for (int32_t c : engine->Record().count) found += c;
    }
    return found;
  };
  pass(std::min<std::size_t>(corpus.size(), 256 * 1024));  // warm caches
  const double t0 = CpuSeconds();
  Run r;
  // Under valgrind --instr-atstart=no only the timed pass is counted.
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < g_repeat; ++i) r.found = pass(corpus.size());
  CALLGRIND_STOP_INSTRUMENTATION;
  r.mbps = static_cast<double>(corpus.size()) * g_repeat / 1e6 / (CpuSeconds() - t0);
  return r;
}

// The three optional decodings of every block, through the converter or as the
// fast engine decodes them.
double DecodeMbps(const std::string& corpus, const char* charset, bool fast) {
  const double t0 = CpuSeconds();
  std::size_t sink = 0;
  for (std::size_t p = 0; p < corpus.size(); p += kBlock) {
    const std::string_view b = std::string_view(corpus).substr(p, kBlock);
    sink += fast ? detect::FastCharsetUtf16le(b, charset).size()
                 : text::GetCharsetUtf16le(b, charset).size();
  }
  const double secs = CpuSeconds() - t0;
  if (sink == 1) std::puts("");
  return static_cast<double>(corpus.size()) / 1e6 / secs;
}

int WriteCorpus(const rules::DictionaryTables& tables, const std::string& dir, std::size_t mb,
                bench::CorpusKind kind) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  bench::CorpusGenerator gen(tables, 7, kind);
  int files = 0;
  std::size_t written = 0;
  while (written < mb * 1000000) {
    const std::string text = gen.Text(static_cast<std::size_t>(20000 + (files * 7919) % 200000));
    const char* names[] = {"sjis", "utf16", "utf8"};
    const std::string bytes[] = {text::ToCp932(text), text::ToUtf16leBytes(text), text};
    const int e = files % 3;
    const fs::path folder = fs::path(dir) / names[e] / ("d" + std::to_string(files / 300));
    fs::create_directories(folder);
    std::ofstream(folder / ("doc" + std::to_string(files) + ".txt"), std::ios::binary) << bytes[e];
    written += bytes[e].size();
    ++files;
  }
  std::ofstream words(fs::path(dir).parent_path() / "surnames.txt", std::ios::binary);
  for (std::size_t i = 0; i < tables.surnames.size() && i < 10000; ++i) {
    if (!tables.surnames[i].text.empty()) words << tables.surnames[i].text << "\n";
  }
  std::printf("%d files, %zu bytes under %s\n", files, written, dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = 8, refMb = 1;
  std::string writeDir;
  bool fastOnly = false;
  int onlyLevel = 0;
  std::string onlyEncoding;
  bool onlyOff = false;
  bench::CorpusKind kind = bench::CorpusKind::Business;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--mb") && i + 1 < argc) mb = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--ref-mb") && i + 1 < argc) refMb = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--write") && i + 1 < argc) writeDir = argv[++i];
    else if (!std::strcmp(argv[i], "--fast-only")) fastOnly = true;
    else if (!std::strcmp(argv[i], "--decode-only")) onlyLevel = -1;
    else if (!std::strcmp(argv[i], "--level") && i + 1 < argc) onlyLevel = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--encoding") && i + 1 < argc) onlyEncoding = argv[++i];
    else if (!std::strcmp(argv[i], "--optional-off")) onlyOff = true;
    else if (!std::strcmp(argv[i], "--corpus") && i + 1 < argc) {
      const std::string k = argv[++i];
      if (k == "dense") kind = bench::CorpusKind::Dense;
      else if (k == "addressbook") kind = bench::CorpusKind::AddressBook;
      else if (k != "business") {
        std::fprintf(stderr, "detect_bench: unknown corpus %s\n", k.c_str());
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      const std::string code = argv[++i];
      for (int k = 0; k < kFixedCategoryCount; ++k) {
        if (detect::kSlotCodes[static_cast<std::size_t>(k)] == code) g_only = k;
      }
    } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) g_repeat = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: detect_bench [--mb N] [--ref-mb N] [--write DIR]\n");
      return 2;
    }
  }
  const rules::DictionaryTables* tables = rules::GetSystemDictionary();
  if (tables == nullptr) {
    std::fprintf(stderr, "detect_bench: the system dictionary could not be loaded\n");
    return 1;
  }
  if (!writeDir.empty()) return WriteCorpus(*tables, writeDir, mb, kind);

  bench::CorpusGenerator gen(*tables, 7, kind);
  const std::string text = gen.Text(mb * 1000000);
  struct Corpus {
    const char* name;
    std::string bytes;
  };
  const std::vector<Corpus> corpora = {
      {"Shift_JIS", text::ToCp932(text)}, {"UTF-16LE", text::ToUtf16leBytes(text)}, {"UTF-8", text}};

  std::printf("surnames %zu, municipalities %zu; %zu MB per encoding (reference: %zu MB)\n",
              tables->surnames.size(), tables->municipalities.size(), mb, refMb);
  std::printf("corpus bytes:");
  for (const Corpus& c : corpora) std::printf(" %s %zu", c.name, c.bytes.size());
  std::printf("\n%-10s %5s %9s %12s %12s %8s %s\n", "encoding", "level", "optional", "fast MB/s",
              "ref MB/s", "ratio", "found fast/ref");
  for (const Corpus& c : corpora) {
    if (onlyLevel < 0) break;
    if (!onlyEncoding.empty() && onlyEncoding != c.name) continue;
    const std::string refPart = c.bytes.substr(0, std::min(c.bytes.size(), refMb * 1000000));
    for (int level : {1, 3, 6}) {
      if (onlyLevel != 0 && level != onlyLevel) continue;
      for (bool optional : {false, true}) {
        if (optional && onlyOff) continue;
        const Run fast = Measure(*tables, c.bytes, level, optional, detect::EngineKind::Fast);
        if (fastOnly) {
          std::printf("%-10s %5d %9s %12.1f\n", c.name, level, optional ? "on" : "off", fast.mbps);
          continue;
        }
        const Run fastPart = Measure(*tables, refPart, level, optional, detect::EngineKind::Fast);
        const Run ref = Measure(*tables, refPart, level, optional, detect::EngineKind::Reference);
        std::printf("%-10s %5d %9s %12.1f %12.2f %8.1f %lld/%lld\n", c.name, level,
                    optional ? "on" : "off", fast.mbps, ref.mbps, fast.mbps / ref.mbps,
                    static_cast<long long>(fastPart.found), static_cast<long long>(ref.found));
        std::fflush(stdout);
      }
    }
  }
  if (fastOnly) return 0;
  std::printf("\ndecoding MB/s per core (converter / fast engine)\n%-10s %15s %15s %15s\n",
              "blocks", "UTF-8", "EUC-JP", "ISO-2022-JP");
  for (const Corpus& c : corpora) {
    std::printf("%-10s", c.name);
    for (const char* cs : {"UTF-8", "EUC-JP", "ISO-2022-JP"}) {
      std::printf(" %7.1f/%7.1f", DecodeMbps(c.bytes, cs, false), DecodeMbps(c.bytes, cs, true));
    }
    std::printf("\n");
  }
  return 0;
}
