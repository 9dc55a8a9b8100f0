// Fuzz target: the fast and the word-by-word detection engines over the same
// bytes must agree on every block's answer, the findings record and every grid
// call. The first bytes of the input choose the settings, the selection, the
// word lists, the block size and what lies in memory after each block; the rest
// is the file. In full-block mode the file ends a 32768-byte block of spaces, so
// its windows sit in the block's last bytes, where the matcher library was seen
// to lose occurrences depending on where the block ended in memory.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "block_generator.h"
#include "detect/detection_engine.h"
#include "detect/fast_engine.h"

namespace {

using namespace kensora;
using namespace kensora::detect;

struct Call {
  bool newRow;
  int column;
  int32_t count;
  std::string strings;
  bool reachedMax;
  bool operator==(const Call&) const = default;
};

class Sink : public ResultsSink {
 public:
  void SetDataAdd(bool newRow, int column, int32_t count, const std::string& strings,
                  bool reachedMax) override {
    calls.push_back({newRow, column, count, strings, reachedMax});
  }
  std::vector<Call> calls;
};

const rules::DictionaryTables& Tables(bool telephoneList) {
  static const rules::DictionaryTables tables = fasttest::OverlappingTables();
  // Many telephone prefixes sharing their first byte, as the system dictionary's do.
  static const rules::DictionaryTables telephone = [] {
    rules::DictionaryTables t = fasttest::OverlappingTables();
    t.telPrefixes = fasttest::Pairs({"01", "022", "03", "042", "045", "046", "048", "052", "06", "072",
                                     "075", "078", "082", "092", "0120", "050", "070", "080", "090"});
    return t;
  }();
  return telephoneList ? telephone : tables;
}

// Bytes after a block's end: digits, UTF-16 digits, a mail domain, lead bytes.
constexpr std::string_view kTails[] = {"0123456789", std::string_view("5\0" "6\0" "7\0" "8\0", 8),
                                       "@example.co.jp", "\xff\x82\x4f\x81"};

void Check(bool same, const char* what) {
  if (!same) {
    std::fprintf(stderr, "engines differ: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint8_t* p = data;
  SystemSettings s;
  s.CODE_UTF8 = p[0] & 1;
  s.CODE_EUC = (p[0] >> 1) & 1;
  s.CODE_JIS = (p[0] >> 2) & 1;
  s.MAXFINDMODE = (p[0] >> 3) & 1;
  s.COUNTFLG = (p[0] >> 4) & 1;
  s.ONENAMEFLG = (p[0] >> 5) & 1;
  s.JUSHOMODE = (p[0] >> 6) & 1;
  s.TELNOONLYEXC = (p[0] >> 7) & 1;
  s.TELFREEEXC = p[1] & 1;
  s.CREDITMODE = (p[1] >> 1) & 1;
  for (int i = 0; i < kFixedCategoryCount; ++i) {
    s.MaxCount[static_cast<std::size_t>(i)] = 1 + (p[2] >> (i % 4)) % 6;
    s.MinCount[static_cast<std::size_t>(i)] = (p[3] >> (i % 4)) % 3;
  }
  DetectionSelection sel;
  const uint16_t mask = static_cast<uint16_t>(p[4] | (p[5] << 8));
  for (int i = 0; i < kFixedCategoryCount; ++i) sel.selected[static_cast<std::size_t>(i)] = (mask >> i) & 1;
  sel.surnameCount = 1 + p[6] % 16;
  const bool fullBlock = (p[1] & 4) != 0;
  const std::size_t blockSize = fullBlock ? 32768 : 1 + static_cast<std::size_t>(p[7]) * 16;
  const std::string_view tail = kTails[(p[1] >> 3) & 3];
  const std::size_t shift = p[7] % 64;  // where each block starts from a 64-byte boundary
  const rules::DictionaryTables& tables = Tables((p[1] & 32) != 0);
  std::vector<rules::UserDictionary> udic(1);
  udic[0].words = fasttest::Pairs({"社外秘", "口座", "山田", "@x", "a"});
  sel.udicCount = (mask >> 11) & 1;
  const std::string freeText = (mask >> 12) & 1 ? "秘,山田 太郎,0" : "";
  std::string input(reinterpret_cast<const char*>(data + 8), size - 8);
  if (fullBlock && input.size() < blockSize) input.insert(0, blockSize - input.size(), ' ');
  const std::string_view file(input);

  Sink a, b;
  DetectionEngine ref(s, tables, sel, freeText, udic, &a);
  FastDetectionEngine fast(s, tables, sel, freeText, udic, &b);
  ref.StartFile("/f", static_cast<int64_t>(file.size()));
  fast.StartFile("/f", static_cast<int64_t>(file.size()));
  // Each block is copied to a buffer of its own, at the chosen distance from a
  // 64-byte boundary, and followed by hostile bytes that neither engine may read.
  std::vector<char> buffer(blockSize + 64 + 64 + 64);
  char* const aligned = buffer.data() + (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64;
  for (std::size_t pos = 0; pos < file.size(); pos += blockSize) {
    const std::string_view part = file.substr(pos, blockSize);
    char* const start = aligned + shift;
    std::memcpy(start, part.data(), part.size());
    for (std::size_t i = 0; i < 64; ++i) start[part.size() + i] = tail[i % tail.size()];
    const std::string_view block(start, part.size());
    const bool r1 = ref.SetBlockFind(block);
    const bool r2 = fast.SetBlockFind(block);
    Check(r1 == r2, "block answer");
    Check(ref.Record().count == fast.Record().count, "counts");
    Check(ref.Record().detectedStrings == fast.Record().detectedStrings, "detected strings");
    Check(ref.Record().finished == fast.Record().finished, "finished flags");
    Check(ref.Record().fileStop == fast.Record().fileStop, "fileStop");
    Check(a.calls == b.calls, "grid calls");
    if (!r1) break;
  }
  return 0;
}
