#include <gtest/gtest.h>

#include <random>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "detect/engine_interface.h"
#include "detect_test_util.h"
#include "rules/system_dictionary.h"

namespace kensora::detect {
namespace {

using namespace dtest;

struct AddressCase {
  const char* text;
  int mode;
  int count;
  const char* strings;
};

TEST(Addresses, WindowsAndContext) {
  const AddressCase cases[] = {
      {"住所：横浜市中区山下町1-1。", 0, 1, "横浜市中区山下町1-1"},
      {"横浜市出身です。", 0, 0, ""},
      {"横浜市の海。", 0, 0, ""},
      {"横浜市は大きい。", 0, 0, ""},
      {"横浜市在住。", 0, 0, ""},
      {"横浜市中区。", 0, 0, ""},  // the rest 中区 ends with 区 after a name ending with 市
      {"千代田区。", 0, 1, "千代田区"},
      {"千代田区。", 1, 0, ""},
      {"横浜市役所", 0, 0, ""},
      {"横浜市中区1-2-3abc。", 0, 1, "横浜市中区1-2-3"},
  };
  const auto tables = SmallTables();
  for (const AddressCase& c : cases) {
    for (bool utf16 : {false, true}) {
      SystemSettings s;
      s.JUSHOMODE = static_cast<int16_t>(c.mode);
      auto t = tables;
      t.municipalities = Pairs({"横浜市", "千代田区"});
      const ScanResult r = ScanFile(s, t, Select({CategoryIndex::Jhusho}),
                                    utf16 ? Utf16(c.text) : Sjis(c.text));
      EXPECT_EQ(Count(r, CategoryIndex::Jhusho), c.count) << c.text << " utf16=" << utf16;
      EXPECT_EQ(Strings(r, CategoryIndex::Jhusho), c.strings) << c.text << " utf16=" << utf16;
    }
  }
}

TEST(Addresses, GateDecidesTheReading) {
  auto tables = SmallTables();
  SystemSettings s;
  s.CODE_UTF8 = 1;
  // The first suffix of the list found (都) lies in the Shift_JIS reading only: the
  // UTF-8 address is not searched, although its 市 decodes in the UTF-8 variant.
  const ScanResult r = ScanFile(s, tables, Select({CategoryIndex::Jhusho}),
                                Sjis("東京都") + std::string("横浜市中区山下町1-1。"));
  EXPECT_EQ(Count(r, CategoryIndex::Jhusho), 0);
  // Without the Shift_JIS suffix the UTF-8 text is searched.
  const ScanResult r2 = ScanFile(s, tables, Select({CategoryIndex::Jhusho}),
                                 std::string("横浜市中区山下町1-1。"));
  EXPECT_EQ(Strings(r2, CategoryIndex::Jhusho), "横浜市中区山下町1-1, 中区山下町1-1");
  // No suffix anywhere: nothing, even with a municipality name present.
  tables.municipalities = Pairs({"横浜"});
  const ScanResult r3 = ScanFile(SystemSettings{}, tables, Select({CategoryIndex::Jhusho}),
                                 Sjis("横浜の港"));
  EXPECT_EQ(Count(r3, CategoryIndex::Jhusho), 0);
}

TEST(Addresses, CheckRules) {
  EXPECT_TRUE(GetAddressCheck(u"横浜市中区山下町", u"横浜市"));
  EXPECT_FALSE(GetAddressCheck(u"横浜市中区", u"横浜市"));
  EXPECT_FALSE(GetAddressCheck(u"三浦郡葉山町", u"三浦郡"));
  EXPECT_FALSE(GetAddressCheck(u"横浜市民", u"横浜市"));
  EXPECT_FALSE(GetAddressCheck(u"横浜市など", u"横浜市"));
  EXPECT_FALSE(GetAddressCheck(u"横浜市警察", u"横浜市"));
  EXPECT_TRUE(GetAddressCheck(u"横浜市", u"横浜市"));
  EXPECT_EQ(GetAddressWindow(u"横浜市中区「山下」"), u"横浜市中区");
  EXPECT_EQ(GetAddressWindow(u"横浜市 ｶﾅ－１"), u"横浜市 ｶﾅ－１");
  // Each word the rest may not hold, anywhere in it and across a space, and
  // its first character alone, which may stand.
  for (const std::u16string_view word : {u"出身", u"発祥", u"など", u"および", u"在住", u"ほか", u"に多い"}) {
    const std::u16string w(word);
    EXPECT_FALSE(GetAddressCheck(u"横浜市中区山下町" + w + u"１", u"横浜市")) << U8(w);
    EXPECT_FALSE(GetAddressCheck(u"横浜市中区 山下町" + w.substr(0, 1) + u"\u3000" + w.substr(1), u"横浜市")) << U8(w);
    EXPECT_TRUE(GetAddressCheck(u"横浜市中区山下町" + w.substr(0, 1) + u"１", u"横浜市")) << U8(w);
  }
}

// The check's one pass over the window's rest gives what removing the name
// (again from the left until none is left) and the spaces gives, on random
// windows of names, spaces, the words the rest may not hold (also across
// spaces) and their first characters, cut at every offset.
TEST(Addresses, CheckInOnePassAgreesWithTheRemovals) {
  const std::u16string names[] = {u"横浜市", u"三浦郡", u"市", u"北", u"北北", u"中区中"};
  const char16_t* const pieces[] = {u"横浜市", u"三浦郡", u"市", u"北", u"中区", u"町", u"区",
                                    u" ", u"\u3000", u"出身", u"出", u"身", u"など", u"な",
                                    u"および", u"お", u"在住", u"ほか", u"に多い", u"に", u"の",
                                    u"動物", u"役場", u"長殿", u"1", u"a", u"山下",
                                    u"出 身", u"およ\u3000び", u"に 多い"};
  std::mt19937 rng(17);
  int passed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    for (int k = static_cast<int>(rng() % 10); k > 0; --k) text += pieces[rng() % std::size(pieces)];
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const std::u16string_view window = std::u16string_view(text).substr(at);
      for (const std::u16string& name : names) {
        std::u16string rest(window);
        for (std::size_t p; (p = rest.find(name)) != std::u16string::npos;) rest.erase(p, name.size());
        std::erase_if(rest, [](char16_t c) { return c == u' ' || c == u'\u3000'; });
        const bool expected = window.size() > 1 && AddressRestPasses(rest, name);
        ASSERT_EQ(GetAddressCheck(window, name), expected)
            << U8(std::u16string(window)) << " / " << U8(name);
        passed += expected ? 1 : 0;
      }
    }
  }
  EXPECT_GT(passed, 1000);  // windows that pass turn up too
}

// The municipality list the program carries, through both engines: each address is
// counted once, and words that merely begin with 市 or 町 are no addresses.
TEST(Addresses, ShippedMunicipalitiesCountEachAddressOnceInBothEngines) {
  const rules::DictionaryTables* tables = rules::GetSystemDictionary();
  ASSERT_NE(tables, nullptr);
  const AddressCase cases[] = {
      {"横浜市中区山下町２番地", 0, 1, "横浜市中区山下町２番地"},
      {"住所：横浜市中区山下町1-1。", 0, 1, "横浜市中区山下町1-1"},
      {"横浜市出身です。", 0, 0, ""},
      {"横浜市の海。", 0, 0, ""},
      {"横浜市は大きい。", 0, 0, ""},
      {"横浜市在住。", 0, 0, ""},
      {"横浜市中区。", 0, 0, ""},
      {"千代田区。", 0, 1, "千代田区"},
      {"千代田区。", 1, 0, ""},
      {"横浜市役所", 0, 0, ""},
      {"横浜市中区1-2-3abc。", 0, 1, "横浜市中区1-2-3"},
      {"町内会のお知らせ", 0, 0, ""},
      {"市場調査の結果", 0, 0, ""},
      {"上市場の町", 0, 0, ""},
      // names holding 郡 of their own are whole entries
      {"蒲郡市旭町１７番１号", 0, 1, "蒲郡市旭町１７番１号"},
      {"郡山市朝日一丁目２３番７号", 0, 1, "郡山市朝日一丁目２３番７号"},
      {"郡上市八幡町島谷５２０", 0, 1, "郡上市八幡町島谷５２０"},
      {"小郡市小郡２５５番地", 0, 1, "小郡市小郡２５５番地"},
      {"赤穂郡上郡町大持２７８", 0, 1, "上郡町大持２７８"},
  };
  for (const AddressCase& c : cases) {
    for (const detect::EngineKind kind : {EngineKind::Reference, EngineKind::Fast}) {
      for (bool utf16 : {false, true}) {
        SystemSettings s;
        s.JUSHOMODE = static_cast<int16_t>(c.mode);
        RecordingSink sink;
        auto engine = MakeDetectionEngine(s, *tables, Select({CategoryIndex::Jhusho}), {}, {},
                                          &sink, nullptr, kind);
        const std::string bytes = utf16 ? Utf16(c.text) : Sjis(c.text);
        engine->StartFile("/data/address.txt", static_cast<int64_t>(bytes.size()));
        engine->SetBlockFind(bytes);
        const FindingRecord& r = engine->Record();
        const char* name = kind == EngineKind::Fast ? "fast" : "reference";
        EXPECT_EQ(r.count[Slot(CategoryIndex::Jhusho)], c.count)
            << c.text << " " << name << " utf16=" << utf16;
        EXPECT_EQ(r.detectedStrings[Slot(CategoryIndex::Jhusho)], c.strings)
            << c.text << " " << name << " utf16=" << utf16;
      }
    }
  }
}

}  // namespace
}  // namespace kensora::detect
