// Shared pieces of the detection tests: small hand-made word tables, a sink
// that keeps every grid call, and encoders for the test texts.
#pragma once

#include <unicode/ucnv.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "detect/detection_engine.h"
#include "text/encoding.h"
#include "text/word_pair.h"

namespace kensora::detect::dtest {

// Builds one WordPair per word in the given order; order matters, because the engine searches list
// words in sequence and later words can be skipped.
inline std::vector<WordPair> Pairs(std::initializer_list<const char*> words) {
  std::vector<WordPair> v;
  for (const char* w : words) v.push_back(MakeWordPair(w));
  return v;
}

// A deliberately tiny dictionary: 次郎 is both a given name and a given-name exclusion, 佐藤花子 is a
// full-name exclusion, the card issuer is keyed by the six-digit prefix 453912, and 口 is a
// one-character account word.
inline rules::DictionaryTables SmallTables() {
  rules::DictionaryTables t;
  t.surnames = Pairs({"山田", "田中", "林", "佐藤", "鈴木"});
  t.givenNames = {"太郎", "一", "花子", "次郎", "一郎"};
  t.givenNameExclusions = {"次郎"};
  t.fullNameExclusions = {"佐藤花子"};
  t.municipalities = Pairs({"横浜市", "千代田区", "中区"});
  t.addressSuffixes =
      Pairs({"都", "道", "府", "県", "市", "区", "町", "村", "丁目", "番", "号", "大字"});
  t.telPrefixes = Pairs({"03", "06", "090", "0120", "010"});
  t.cardPrefixes = Pairs({"4539", "36", "37"});
  t.cardIssuers = {{"453912", "テストカード"}};
  t.kouza = Pairs({"口座番号", "ｺｳｻﾞ", "口"});
  t.kimitsu = Pairs({"社外秘", "機密"});
  t.pw = Pairs({"password", "PASSWORD", "パスワード"});
  t.pi = Pairs({"個人情報", "マイナンバー"});
  t.mail = Pairs({"@"});
  return t;
}

// One copy of the arguments of a single SetDataAdd call, so tests can check row opening, column,
// count, list text and the maximum flag.
struct GridCall {
  bool newRow;
  int column;
  int32_t count;
  std::string strings;
  bool reachedMax;
};

// Appends every grid call in arrival order and does nothing else, so calls.size() is the number of
// grid updates.
class RecordingSink : public ResultsSink {
 public:
  void SetDataAdd(bool newRow, int column, int32_t count, const std::string& strings,
                  bool reachedMax) override {
    calls.push_back({newRow, column, count, strings, reachedMax});
  }
  std::vector<GridCall> calls;
};

inline std::string Sjis(const std::string& utf8) { return text::ToCp932(utf8); }
// UTF-16 here means little-endian bytes with no conversion state carried over, as the engine's
// second reading expects.
inline std::string Utf16(const std::string& utf8) { return text::ToUtf16leBytes(utf8); }

// Encodes UTF-8 text in a named character set through ICU.
inline std::string Encode(const std::string& utf8, const char* charset) {
  const std::u16string u = text::Utf8ToUtf16(utf8);
  UErrorCode st = U_ZERO_ERROR;
  UConverter* c = ucnv_open(charset, &st);
  // Reserves 8 bytes per UTF-16 unit plus 16 before converting, e.g. 48 bytes for 4 units; the
  // string is trimmed to the real length afterwards.
  std::string out(u.size() * 8 + 16, '\0');
  st = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(u.data()),
                                    static_cast<int32_t>(u.size()), &st);
  ucnv_close(c);
  // Shrinks the buffer to the n bytes ICU reports as written.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Marks each listed category as selected; udic is the number of user-dictionary slots in use and
// surnames caps how many surnames are used, so the default of 500 covers all five in SmallTables.
inline DetectionSelection Select(std::initializer_list<CategoryIndex> cats, int udic = 0,
                                 int surnames = 500) {
  DetectionSelection s;
  for (CategoryIndex c : cats) s.selected[Slot(c)] = true;
  s.udicCount = udic;
  s.surnameCount = surnames;
  return s;
}

// One engine over one file, read in blocks of `blockSize` bytes.
struct ScanResult {
  // Grid calls, the value each SetBlockFind returned, and the record read after the last block.
  RecordingSink sink;
  std::vector<bool> blockResults;
  FindingRecord record;
};

// Starts the engine with the total size, then feeds consecutive slices of blockSize bytes, e.g. 22
// bytes at 16 gives slices of 16 and 6; blockResults therefore holds one entry per block fed.
inline ScanResult ScanFile(const SystemSettings& settings, const rules::DictionaryTables& tables,
                    DetectionSelection sel, const std::string& bytes,
                    std::size_t blockSize = 32768, const std::string& freeText = {},
                    std::vector<rules::UserDictionary> udic = {},
                    const std::atomic<bool>* stop = nullptr) {
  ScanResult r;
  DetectionEngine engine(settings, tables, sel, freeText, std::move(udic), &r.sink, stop);
  engine.StartFile("/data/file.txt", static_cast<int64_t>(bytes.size()));
  for (std::size_t p = 0; p < bytes.size(); p += blockSize) {
    const bool more = engine.SetBlockFind(std::string_view(bytes).substr(p, blockSize));
    r.blockResults.push_back(more);
    // A false return means the engine wants no more input, so the remaining bytes are never fed.
    if (!more) break;
  }
  r.record = engine.Record();
  return r;
}

// Both readers index the record by Slot, so they only work for fixed categories, not
// user-dictionary slots.
inline const std::string& Strings(const ScanResult& r, CategoryIndex c) {
  return r.record.detectedStrings[Slot(c)];
}
inline int32_t Count(const ScanResult& r, CategoryIndex c) { return r.record.count[Slot(c)]; }

}  // namespace kensora::detect::dtest
