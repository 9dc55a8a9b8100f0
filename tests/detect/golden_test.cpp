// A realistic mixed document searched for every category at once.
#include <gtest/gtest.h>

#include "detect_test_util.h"

namespace kensora::detect {
namespace {

using namespace dtest;

// Each category occurs at least once; the lines end in CR LF, and 東京支店 is passed as the free
// keyword.
constexpr const char* kDocument =
    "【社外秘】顧客名簿（個人情報を含む）\r\n"
    "氏名：山田 太郎　住所：横浜市中区山下町1-1\r\n"
    "電話：03-1234-5678　携帯：090-1234-5678\r\n"
    "メール：taro.yamada@example.co.jp\r\n"
    "カード：4539-1234-5678-9017\r\n"
    "振込先 口座番号 1234567 パスワード: secret\r\n"
    "担当 田中 一（東京支店）\r\n";

TEST(Golden, MixedDocumentInShiftJisAndUtf16) {
  SystemSettings s;
  const auto tables = SmallTables();
  const auto sel = Select({CategoryIndex::Shimei, CategoryIndex::Jhusho, CategoryIndex::Tel,
                           CategoryIndex::Credit, CategoryIndex::Mail, CategoryIndex::Free,
                           CategoryIndex::Kouza, CategoryIndex::Kimitsu, CategoryIndex::Pw,
                           CategoryIndex::Pi});
  // The same text in Shift_JIS and in UTF-16 must give identical lists.
  for (bool utf16 : {false, true}) {
    const ScanResult r = ScanFile(s, tables, sel, utf16 ? Utf16(kDocument) : Sjis(kDocument),
                                  32768, "東京支店");
    SCOPED_TRACE(utf16 ? "utf16" : "sjis");
    // Names are always listed with a full-width space between surname and given name, even though
    // the input uses a half-width space.
    EXPECT_EQ(Strings(r, CategoryIndex::Shimei), "山田　太郎, 田中　一");
    // Both 横浜市 and 中区 are municipalities, so the address is reported twice, the second time
    // starting at 中区.
    EXPECT_EQ(Strings(r, CategoryIndex::Jhusho), "横浜市中区山下町1-1, 中区山下町1-1");
    EXPECT_EQ(Strings(r, CategoryIndex::Tel), "03-1234-5678, 090-1234-5678");
    EXPECT_EQ(Strings(r, CategoryIndex::Mail), "taro.yamada@example.co.jp");
    // The last four digits are masked with asterisks, and the issuer name is appended because the
    // number begins with 453912.
    EXPECT_EQ(Strings(r, CategoryIndex::Credit), "453912345678****：【テストカード】");
    EXPECT_EQ(Strings(r, CategoryIndex::Kouza), "口座番号");
    EXPECT_EQ(Strings(r, CategoryIndex::Kimitsu), "社外秘");
    EXPECT_EQ(Strings(r, CategoryIndex::Pw), "パスワード");
    EXPECT_EQ(Strings(r, CategoryIndex::Pi), "個人情報");
    EXPECT_EQ(Strings(r, CategoryIndex::Free), "東京支店");
    // The last block still asks for more input, since no category reached its maximum.
    EXPECT_TRUE(r.blockResults.back());
    // The first grid call opens the row; columns follow the search order.
    ASSERT_FALSE(r.sink.calls.empty());
    EXPECT_TRUE(r.sink.calls[0].newRow);
    // Columns follow the search order: the first grid call opens the row at column 5 and the last
    // is PI at column 13.
    EXPECT_EQ(r.sink.calls[0].column, 5);
    EXPECT_EQ(r.sink.calls.back().column, 13);  // PI is searched last
  }
}

}  // namespace
}  // namespace kensora::detect
