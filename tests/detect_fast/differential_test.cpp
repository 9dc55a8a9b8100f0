// The fast engine against the word-by-word engine on generated files: every
// block's answer, every grid call and the whole findings record must agree.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>

#include "block_generator.h"
#include "detect/detect_text.h"
#include "detect/detection_engine.h"
#include "detect/engine_interface.h"
#include "detect/fast_engine.h"
#include "rules/system_dictionary.h"

namespace kensora::detect::fasttest {
namespace {

struct Call {
  bool progress;
  bool newRow;
  int column;
  int32_t count;
  std::string strings;
  bool reachedMax;
  double fraction;
  bool operator==(const Call&) const = default;
};

class Sink : public ResultsSink {
 public:
  void SetDataAdd(bool newRow, int column, int32_t count, const std::string& strings,
                  bool reachedMax) override {
    calls.push_back({false, newRow, column, count, strings, reachedMax, 0});
  }
  void SetProgress(double fraction) override { calls.push_back({true, false, 0, 0, {}, false, fraction}); }
  std::vector<Call> calls;
};

std::string Describe(const FindingRecord& r) {
  std::ostringstream o;
  for (int s = 0; s < kSlotCount; ++s) {
    if (r.count[s] == 0 && !r.finished[s]) continue;
    o << kSlotCodes[static_cast<std::size_t>(s)] << " count=" << r.count[s]
      << " finished=" << r.finished[s] << " [" << r.detectedStrings[s] << "]\n";
  }
  o << "fileStop=" << r.fileStop << " bytesDone=" << r.bytesDone << " rowPath=" << r.rowPath;
  return o.str();
}

// Runs both engines over the same files (several files per engine, so the per-file
// resets are compared too). Returns an empty text when they agree.
std::string Compare(const rules::DictionaryTables& tables, const SystemSettings& settings,
                    const DetectionSelection& sel, const std::string& freeText,
                    const std::vector<rules::UserDictionary>& udic,
                    const std::vector<std::string>& files, BlockGenerator& gen,
                    const std::atomic<bool>* stop) {
  Sink refSink, fastSink;
  DetectionEngine ref(settings, tables, sel, freeText, udic, &refSink, stop);
  FastDetectionEngine fast(settings, tables, sel, freeText, udic, &fastSink, stop);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& bytes = files[f];
    const std::string path = "/data/file" + std::to_string(f % 2) + ".txt";
    // Sometimes continue a container: keep the seen-sets and rowPath.
    if (f > 0 && gen.Chance(25)) {
      ref.ResetFileFindings(path, static_cast<int64_t>(bytes.size()));
      ref.ResetFinished();
      fast.ResetFileFindings(path, static_cast<int64_t>(bytes.size()));
      fast.ResetFinished();
    } else {
      ref.StartFile(path, static_cast<int64_t>(bytes.size()));
      fast.StartFile(path, static_cast<int64_t>(bytes.size()));
    }
    std::size_t pos = 0;
    int block = 0;
    while (pos < bytes.size()) {
      const std::size_t size = gen.Chance(30) ? 32768 : static_cast<std::size_t>(gen.Uniform(1, 3000));
      const std::string_view b = std::string_view(bytes).substr(pos, size);
      pos += b.size();
      const bool r1 = ref.SetBlockFind(b);
      const bool r2 = fast.SetBlockFind(b);
      const FindingRecord& a = ref.Record();
      const FindingRecord& c = fast.Record();
      const bool same = r1 == r2 && a.count == c.count && a.detectedStrings == c.detectedStrings &&
                        a.seen == c.seen && a.finished == c.finished && a.rowPath == c.rowPath &&
                        a.fileStop == c.fileStop && a.bytesDone == c.bytesDone &&
                        refSink.calls == fastSink.calls;
      if (!same) {
        std::ostringstream o;
        o << "file " << f << " block " << block << " at " << (pos - b.size()) << " size "
          << b.size() << ": returned " << r1 << " / " << r2 << "\nreference:\n"
          << Describe(a) << "\nfast:\n" << Describe(c) << "\ngrid calls " << refSink.calls.size()
          << " / " << fastSink.calls.size() << "\nsettings: utf8=" << settings.CODE_UTF8
          << " euc=" << settings.CODE_EUC << " jis=" << settings.CODE_JIS
          << " countflg=" << settings.COUNTFLG << " maxfindmode=" << settings.MAXFINDMODE
          << " onename=" << settings.ONENAMEFLG << " free=[" << freeText << "]\nblock:";
        for (unsigned char ch : b.substr(0, 600)) {
          static const char* hex = "0123456789abcdef";
          o << hex[ch >> 4] << hex[ch & 15];
        }
        return o.str();
      }
      ++block;
      if (!r1) break;
    }
  }
  return {};
}

void RunRandomCases(const rules::DictionaryTables& tables, uint32_t seed, int cases,
                    std::size_t fileSize, const std::vector<int>& surnameCounts) {
  BlockGenerator gen(tables, seed);
  for (int i = 0; i < cases; ++i) {
    const SystemSettings settings = gen.Settings();
    const int udicSlots = gen.Uniform(0, 3);
    const std::vector<rules::UserDictionary> udic = gen.UserDictionaries(gen.Uniform(0, 3));
    DetectionSelection sel = gen.Selection(udicSlots, gen.Pick(surnameCounts));
    const std::string freeText = gen.FreeText();
    std::vector<std::string> files;
    const int nFiles = gen.Uniform(1, 3);
    for (int f = 0; f < nFiles; ++f) {
      files.push_back(gen.File(static_cast<std::size_t>(gen.Uniform(1, static_cast<int>(fileSize))), freeText));
    }
    const std::string diff = Compare(tables, settings, sel, freeText, udic, files, gen, nullptr);
    ASSERT_TRUE(diff.empty()) << "seed " << seed << " case " << i << "\n" << diff;
  }
}

TEST(FastEngineDifferential, OverlappingWordsEveryEncodingAndSetting) {
  const rules::DictionaryTables tables = OverlappingTables();
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    RunRandomCases(tables, seed, 250, 6000, {0, 1, 3, 5, 9, 14, 100});
  }
}

TEST(FastEngineDifferential, SystemDictionary) {
  const rules::DictionaryTables* tables = rules::GetSystemDictionary();
  ASSERT_NE(tables, nullptr);
  RunRandomCases(*tables, 77, 60, 6000, {20, 200, 500});
  RunRandomCases(*tables, 78, 12, 4000, {3000, 10000});
}

TEST(FastEngineDifferential, StopRequestEndsEveryDetector) {
  const rules::DictionaryTables tables = OverlappingTables();
  BlockGenerator gen(tables, 4242);
  std::atomic<bool> stop{true};
  for (int i = 0; i < 200; ++i) {
    const SystemSettings settings = gen.Settings();
    const auto udic = gen.UserDictionaries(gen.Uniform(0, 3));
    const DetectionSelection sel = gen.Selection(gen.Uniform(0, 3), 14);
    const std::string freeText = gen.FreeText();
    const std::vector<std::string> files = {gen.File(3000, freeText)};
    const std::string diff = Compare(tables, settings, sel, freeText, udic, files, gen, &stop);
    ASSERT_TRUE(diff.empty()) << "case " << i << "\n" << diff;
  }
}

// Engines alive at the same time share the system word lists; each one's own
// words must still find exactly what the word-by-word engine finds. The free
// keywords include system words, and a word whose UTF-16LE bytes are a
// surname's code page 932 bytes: only a decoded reading finds it as a free
// keyword, through the engine's own set, while the surname is found in the raw
// Shift_JIS bytes alone.
TEST(FastEngineDifferential, EnginesAliveTogetherShareTheSystemLists) {
  const rules::DictionaryTables tables = OverlappingTables();
  const std::string sjis = tables.surnames[0].sjis;  // 山田
  ASSERT_EQ(sjis.size(), 4u);
  std::u16string crossed;
  for (std::size_t k = 0; k < sjis.size(); k += 2) {
    crossed.push_back(static_cast<char16_t>(static_cast<uint8_t>(sjis[k]) |
                                            static_cast<uint8_t>(sjis[k + 1]) << 8));
  }
  const std::string crossedText = U8(crossed);
  const std::vector<std::string> freeTexts = {crossedText + ",林田", "秘,山田," + crossedText, "",
                                              "pass," + crossedText + "x"};
  BlockGenerator gen(tables, 515);
  for (int round = 0; round < 40; ++round) {
    SystemSettings settings = gen.Settings();
    settings.CODE_UTF8 = 1;
    DetectionSelection sel = gen.Selection(gen.Uniform(0, 2), gen.Pick(std::vector<int>{3, 100}));
    sel.selected[Slot(CategoryIndex::Free)] = true;
    sel.selected[Slot(CategoryIndex::Myouji)] = true;
    const auto udic = gen.UserDictionaries(2);
    // Held while the compared engines are made, so those take its lists.
    std::vector<std::unique_ptr<FastDetectionEngine>> held;
    for (const std::string& freeText : freeTexts) {
      held.push_back(std::make_unique<FastDetectionEngine>(settings, tables, sel, freeText, udic, nullptr));
    }
    for (const std::string& freeText : freeTexts) {
      std::string text = crossedText + "と山田と" + freeText;
      const std::vector<std::string> files = {
          Encode(text, "UTF-8"), text::ToCp932(text), "\xff\xfe" + Encode(text, "UTF-16LE"),
          gen.File(2000, freeText)};
      const std::string diff = Compare(tables, settings, sel, freeText, udic, files, gen, nullptr);
      ASSERT_TRUE(diff.empty()) << "round " << round << " free [" << freeText << "]\n" << diff;
    }
  }
}

// Dense repetitions stress the resume points: overlapping and back-to-back
// occurrences of the same word and of words that contain one another.
TEST(FastEngineDifferential, DenseRepetitionsAndOddOffsets) {
  const rules::DictionaryTables tables = OverlappingTables();
  const std::vector<std::string> texts = {
      "山田山田山田田中中山田", "林林林 太郎林田太郎", "横浜市横浜市中区中区1-1横浜",
      "0303-1234-567803-1234-5678", "4539453945391234", "a@b@c.jp@@example.co.jp",
      "秘秘秘機密機密社外秘", "passwordpasswordPASSWORDpass",
      // Address-book lines: names at line ends, an excluded full name, numbers
      // next to full-width digits, addresses with spaces and letters.
      "山田太郎\n林 一郎\r\n佐藤花子,横浜市中区1-2-3,03-1234-5678,taro@example.co.jp\n田中",
      "０３1234567８ 03-1234-5678０ ０9012345678 (03)1234-5678 03--1234-5678",
      "横浜市　中区1丁目 大阪市北区2番 千代田区ｘ 港区abc 横浜市中区中区"};
  BlockGenerator gen(tables, 99);
  for (const std::string& t : texts) {
    for (const char* cs : BlockGenerator::kCharsets) {
      for (int shift = 0; shift < 2; ++shift) {
        std::string bytes = std::string(static_cast<std::size_t>(shift), 'x') +
                            (std::string(cs) == "Shift_JIS" ? text::ToCp932(t) : Encode(t, cs));
        bytes += bytes;
        for (int mode = 0; mode < 8; ++mode) {
          SystemSettings s;
          s.CODE_UTF8 = s.CODE_EUC = s.CODE_JIS = (mode & 1) ? 1 : 0;
          s.COUNTFLG = (mode & 2) ? 1 : 0;
          s.MAXFINDMODE = (mode & 4) ? 1 : 0;
          s.ONENAMEFLG = 0;
          s.MaxCount.fill(mode < 4 ? 1000 : 3);
          DetectionSelection sel;
          sel.selected.fill(true);
          sel.selected[Slot(CategoryIndex::Myouji)] = (mode % 3) == 0;
          sel.surnameCount = 100;
          const std::string diff = Compare(tables, s, sel, "秘,山田", {}, {bytes}, gen, nullptr);
          ASSERT_TRUE(diff.empty()) << t << " in " << cs << " shift " << shift << " mode " << mode
                                    << "\n" << diff;
        }
      }
    }
  }
}

// The free keywords replaced part way through a file: a word of the new list
// found again must be taken for new, whatever the word at its place in the old
// list was (an engine that remembers which words it has seen by their place in
// the list counts "田中" as a repetition of "山田" here).
TEST(FastEngineDifferential, FreeKeywordsReplacedWithinAFile) {
  const rules::DictionaryTables tables = OverlappingTables();
  SystemSettings s;
  s.MaxCount.fill(1000);
  DetectionSelection sel;
  sel.selected[Slot(CategoryIndex::Free)] = true;
  Sink refSink, fastSink;
  DetectionEngine ref(s, tables, sel, "山田,秘", {}, &refSink);
  FastDetectionEngine fast(s, tables, sel, "山田,秘", {}, &fastSink);
  ref.StartFile("/data/a.txt", 100);
  fast.StartFile("/data/a.txt", 100);
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"山田と秘", "田中,秘"}, {"田中と秘と山田", "山田"}, {"山田と田中", ""}};
  for (const auto& [text, nextList] : steps) {
    const std::string block = text::ToCp932(text);
    EXPECT_EQ(ref.SetBlockFind(block), fast.SetBlockFind(block));
    EXPECT_EQ(Describe(ref.Record()), Describe(fast.Record())) << text;
    EXPECT_TRUE(ref.Record().seen == fast.Record().seen) << text;
    ref.SetFreeKeywordList(nextList);
    fast.SetFreeKeywordList(nextList);
  }
  EXPECT_TRUE(refSink.calls == fastSink.calls);
}

// Windows placed at every offset of the last 64 bytes of a full 32768-byte
// block, the buffer's bytes after the block's end overwritten with digits and
// other hostile values before each call, the block starting at every alignment:
// an engine that reads past the block, keeps bytes of an earlier block or loses
// what the matcher library drops at the end of its input differs from the
// word-by-word engine here. The system dictionary's telephone prefixes all
// begin with "0", the set the matcher library lost block-end numbers of.
TEST(FastEngineDifferential, WindowsAtEveryOffsetOfABlockEnd) {
  const rules::DictionaryTables* tables = rules::GetSystemDictionary();
  ASSERT_NE(tables, nullptr);
  constexpr std::size_t kBlock = 32768;
  const std::vector<std::string> windows = {
      "0312345678", "03-1234-5678", "(045)123-4567", "09012345678", "4539 1234 5678 9017",
      "taro.yamada@example.co.jp", "社外秘", "password", "横浜市中区山下町1-1", "佐藤 太郎"};
  // Bytes after the block's end: what would complete a number, a card, a mail
  // address or a UTF-16 digit run if they were read.
  const std::vector<std::string> tails = {"0123456789", std::string("5\0" "6\0" "7\0" "8\0", 8),
                                          "@example.co.jp", "\xff\x82\x4f", std::string(1, '\0')};
  struct Case {
    const char* charset;
    std::vector<CategoryIndex> items;
  };
  const std::vector<Case> cases = {
      {"Shift_JIS", {CategoryIndex::Tel}},
      {"UTF-16LE", {CategoryIndex::Tel}},
      {"UTF-8", {CategoryIndex::Tel}},
      {"Shift_JIS", {CategoryIndex::Credit, CategoryIndex::Mail, CategoryIndex::Kimitsu, CategoryIndex::Pw}},
      {"UTF-16LE", {CategoryIndex::Credit, CategoryIndex::Mail, CategoryIndex::Kimitsu, CategoryIndex::Pw}},
      {"Shift_JIS", {CategoryIndex::Tel, CategoryIndex::Jhusho, CategoryIndex::Shimei}},
      {"UTF-16LE", {CategoryIndex::Jhusho, CategoryIndex::Shimei}},
  };
  std::string buffer(kBlock + 64 + 256, ' ');
  const std::size_t base = (64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64;
  std::size_t tailIndex = 0;
  for (const Case& c : cases) {
    SystemSettings s;
    s.CODE_UTF8 = std::string(c.charset) == "UTF-8" ? 1 : 0;
    s.MaxCount.fill(1000);
    DetectionSelection sel;
    for (CategoryIndex item : c.items) sel.selected[Slot(item)] = true;
    sel.surnameCount = 20;
    Sink refSink, fastSink;
    DetectionEngine ref(s, *tables, sel, {}, {}, &refSink, nullptr);
    FastDetectionEngine fast(s, *tables, sel, {}, {}, &fastSink, nullptr);
    // Spaces in the block's encoding.
    const std::string space = std::string(c.charset) == "UTF-16LE" ? std::string(" \0", 2) : " ";
    std::string filler;
    while (filler.size() < buffer.size()) filler += space;
    for (const std::string& w : windows) {
      const std::string bytes = std::string(c.charset) == "Shift_JIS" ? text::ToCp932(w) : Encode(w, c.charset);
      for (std::size_t back = 1; back <= 64; ++back) {
        // Where the block ends in memory changed what the matcher library lost:
        // the block starts at every offset from a 64-byte boundary.
        const std::size_t shift = (base + back * 37) % 64;
        char* block = buffer.data() + shift;
        std::memcpy(buffer.data(), filler.data(), buffer.size());
        std::memcpy(block + kBlock - back, bytes.data(), std::min(back, bytes.size()));
        const std::string& tail = tails[tailIndex++ % tails.size()];
        for (std::size_t i = kBlock; shift + i < buffer.size(); ++i) block[i] = tail[(i - kBlock) % tail.size()];
        const std::string_view b(block, kBlock);
        const std::string path = "/data/" + std::to_string(back) + ".txt";
        ref.StartFile(path, static_cast<int64_t>(kBlock + 1));
        fast.StartFile(path, static_cast<int64_t>(kBlock + 1));
        const bool r1 = ref.SetBlockFind(b);
        const bool r2 = fast.SetBlockFind(b);
        const FindingRecord& a = ref.Record();
        const FindingRecord& f = fast.Record();
        ASSERT_TRUE(r1 == r2 && a.count == f.count && a.detectedStrings == f.detectedStrings &&
                    a.finished == f.finished && refSink.calls == fastSink.calls)
            << w << " in " << c.charset << ", " << back << " bytes from the block's end\nreference:\n"
            << Describe(a) << "\nfast:\n" << Describe(f);
        // The number of the report: wholly inside the block, it is counted.
        if (w == "0312345678" && c.items.size() == 1 && back >= bytes.size()) {
          EXPECT_EQ(f.count[Slot(CategoryIndex::Tel)], 1) << c.charset << ", " << back << " bytes from the end";
        }
      }
    }
  }
}

// Address findings mixing characters of one, two and three UTF-8 bytes at
// every place of an eight-character group (and cut at others), each
// line found twice, hundreds of distinct ones per file (the seen-sets grow, are
// emptied between files and kept within a container's files).
TEST(FastEngineDifferential, FindingTextsOfEveryCharacterWidth) {
  const rules::DictionaryTables tables = OverlappingTables();
  const std::vector<std::u16string> pieces = {u"1", u"a", u"-", u"\u00E9", u"\u00D7", u"\u03A9", u"\u4E2D",
                                              u"\uFF71", u"\U00020BB7", std::u16string(1, u'\xD800'),
                                              std::u16string(1, u'\xDC00'), u"\uFFFD"};
  BlockGenerator gen(tables, 7);
  std::vector<std::string> files;
  for (int f = 0; f < 4; ++f) {
    std::u16string text;
    for (int i = 0; i < 300; ++i) {
      std::u16string line = u"\u6A2A\u6D5C\u5E02\u4E2D\u533A";  // 横浜市中区
      const int n = gen.Uniform(0, 24);
      for (int k = 0; k < n; ++k) line += gen.Pick(pieces);
      line += u"1\u4E01\u76EE\n";  // 1丁目
      text += line + line;
    }
    std::string bytes(text.size() * 2, '\0');
    std::memcpy(bytes.data(), text.data(), bytes.size());
    files.push_back(std::move(bytes));
  }
  {
    // The address windows keep these characters (or this test would not reach them).
    SystemSettings s;
    s.MaxCount.fill(100000);
    DetectionSelection sel;
    sel.selected[Slot(CategoryIndex::Jhusho)] = true;
    DetectionEngine ref(s, tables, sel, "", {}, nullptr);
    ref.StartFile("/data/a.txt", static_cast<int64_t>(files[0].size()));
    ref.SetBlockFind(std::string_view(files[0]).substr(0, 32768));
    const std::string& found = ref.Record().detectedStrings[Slot(CategoryIndex::Jhusho)];
    for (const char* c : {"a", "\u03A9", "\uFF71"}) {
      EXPECT_NE(found.find(c), std::string::npos) << c << " in " << found;
    }
  }
  for (int mode = 0; mode < 2; ++mode) {
    SystemSettings s;
    s.CODE_UTF8 = s.CODE_EUC = s.CODE_JIS = 0;
    s.COUNTFLG = mode;
    s.MaxCount.fill(100000);
    DetectionSelection sel;
    sel.selected.fill(true);
    sel.surnameCount = 100;
    const std::string diff = Compare(tables, s, sel, "", {}, files, gen, nullptr);
    ASSERT_TRUE(diff.empty()) << "mode " << mode << "\n" << diff;
  }
}

TEST(FastEngineFactory, BuildsEitherEngineAndParsesNames) {
  const rules::DictionaryTables tables = OverlappingTables();
  DetectionSelection sel;
  sel.selected[Slot(CategoryIndex::Myouji)] = true;
  sel.surnameCount = 20;
  for (EngineKind kind : {EngineKind::Fast, EngineKind::Reference}) {
    auto engine = MakeDetectionEngine(SystemSettings{}, tables, sel, {}, {}, nullptr, nullptr, kind);
    engine->StartFile("/a", 4);
    engine->SetBlockFind(text::ToCp932("山田田中"));
    // 山田 twice (it is listed twice) and 田中 once.
    EXPECT_EQ(engine->Record().count[Slot(CategoryIndex::Myouji)], 3);
  }
  EngineKind k = EngineKind::Reference;
  EXPECT_TRUE(ParseEngineKind("FAST", k));
  EXPECT_EQ(k, EngineKind::Fast);
  EXPECT_TRUE(ParseEngineKind("reference", k));
  EXPECT_EQ(k, EngineKind::Reference);
  EXPECT_FALSE(ParseEngineKind("quick", k));
}

}  // namespace
}  // namespace kensora::detect::fasttest
