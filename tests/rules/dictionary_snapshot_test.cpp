// The word tables' snapshot: the one the program carries gives exactly the tables
// built from its dictionary; a snapshot is used only with the dictionary it was
// made from, and a damaged, cut or foreign one is refused (the tables are then
// built from the dictionary).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/protected_file.h"
#include "rules/dictionary_snapshot.h"
#include "rules/system_dictionary.h"
#include "stored_dictionary.h"
#include "text/checksum64.h"
#include "text/encoding.h"

namespace kensora::rules {
namespace {

using testing::Stored;

DictionaryTables Build(std::string_view stored) {
  SystemDicSections s;
  SetSystemDicParse(stored, s);
  return GetDictionaryTables(s);
}

void ExpectSameWords(const std::vector<WordPair>& a, const std::vector<WordPair>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].text, b[i].text) << i;
    EXPECT_EQ(a[i].utf16le, b[i].utf16le) << i;
    EXPECT_EQ(a[i].sjis, b[i].sjis) << i;
  }
}

void ExpectSameTables(const DictionaryTables& a, const DictionaryTables& b) {
  ExpectSameWords(a.surnames, b.surnames);
  EXPECT_EQ(a.givenNames, b.givenNames);
  EXPECT_EQ(a.givenNameExclusions, b.givenNameExclusions);
  EXPECT_EQ(a.fullNameExclusions, b.fullNameExclusions);
  ExpectSameWords(a.municipalities, b.municipalities);
  ExpectSameWords(a.addressSuffixes, b.addressSuffixes);
  ExpectSameWords(a.telPrefixes, b.telPrefixes);
  ExpectSameWords(a.cardPrefixes, b.cardPrefixes);
  ASSERT_EQ(a.cardIssuers.size(), b.cardIssuers.size());
  for (std::size_t i = 0; i < a.cardIssuers.size(); ++i) {
    EXPECT_EQ(a.cardIssuers[i].prefix, b.cardIssuers[i].prefix);
    EXPECT_EQ(a.cardIssuers[i].name, b.cardIssuers[i].name);
  }
  ExpectSameWords(a.kouza, b.kouza);
  ExpectSameWords(a.kimitsu, b.kimitsu);
  ExpectSameWords(a.pw, b.pw);
  ExpectSameWords(a.pi, b.pi);
  ExpectSameWords(a.mail, b.mail);
}

// The program carries a snapshot of its own dictionary, and loading gives
// exactly what building the tables from that dictionary gives.
TEST(DictionarySnapshot, CarriedSnapshotIsTheCarriedDictionarysTables) {
  const std::string_view stored = GetSystemDicResource();
  ASSERT_FALSE(GetSystemDicSnapshot().empty());
  const DictionaryTables built = Build(stored);
  ASSERT_GT(built.surnames.size(), 1000u);
  DictionaryTables read;
  ASSERT_TRUE(ReadDictionarySnapshot(GetSystemDicSnapshot(), stored, read));
  ExpectSameTables(read, built);
  const std::shared_ptr<const DictionaryTables> loaded = LoadSystemDictionary();
  ASSERT_NE(loaded, nullptr);
  ExpectSameTables(*loaded, built);
}

TEST(DictionarySnapshot, UsedOnlyWithItsOwnDictionaryAndOnlyWhole) {
  // Every kind of list, words with half-width forms, a card issuer, a password.
  const std::vector<std::string> lines = {
      "<DIC名字>", "佐藤", "鈴木", "</DIC名字>", "<DIC名前>", "太郎", " 花子 ", "</DIC名前>",
      "<DIC名前除外>", "太郎丸", "</DIC名前除外>", "<DIC氏名除外>", "佐藤太郎", "</DIC氏名除外>",
      "<DIC自治体>", "千代田区", "</DIC自治体>", "<DIC電話番号>", "03", "</DIC電話番号>",
      "<DICクレジットカード>", "4,4980,x", "6,4980-12,VISA", "</DICクレジットカード>",
      "<DIC口座情報>", "口座番号", "ｺｳｻﾞ", "</DIC口座情報>", "<DIC機密文書>", "社外秘", "</DIC機密文書>",
      "<DICパスワード情報>", "pass word", "</DICパスワード情報>", "<DIC個人情報キーワード>", "住所",
      "</DIC個人情報キーワード>"};
  const std::string stored = Stored(lines);
  const DictionaryTables built = Build(stored);
  const std::string good = MakeDictionarySnapshot(built, stored);
  DictionaryTables read;
  ASSERT_TRUE(ReadDictionarySnapshot(good, stored, read));
  ExpectSameTables(read, built);
  EXPECT_FALSE(read.pw.empty());
  EXPECT_EQ(read.cardIssuers.size(), 1u);

  // One word changed for another of the same length: the dictionary's size is the
  // same, its bytes are not, and the snapshot is refused.
  std::vector<std::string> changed = lines;
  changed[2] = "斎藤";
  const std::string other = Stored(changed);
  ASSERT_EQ(other.size(), stored.size());
  EXPECT_FALSE(ReadDictionarySnapshot(good, other, read));
  EXPECT_TRUE(read.surnames.empty());
  EXPECT_FALSE(ReadDictionarySnapshot(good, stored + "x", read));

  const std::string foreign = MakeDictionarySnapshot(Build(other), other);
  const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
      {"empty", [] { return std::string(); }},
      {"header only", [&] { return good.substr(0, 48); }},
      {"cut short", [&] { return good.substr(0, good.size() - 1); }},
      {"one byte more", [&] { return good + "x"; }},
      {"body byte flipped", [&] { std::string s = good; s[s.size() / 2] ^= 0x40; return s; }},
      {"body checksum flipped", [&] { std::string s = good; s[44] ^= 1; return s; }},
      {"format version", [&] { std::string s = good; s[8] = 9; return s; }},
      {"reserved byte set", [&] { std::string s = good; s[13] = 1; return s; }},
      {"magic", [&] { std::string s = good; s[0] = 'X'; return s; }},
      {"another dictionary's snapshot", [&] { return foreign; }},
      {"not a snapshot", [] { return std::string(5000, '\x5a'); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadDictionarySnapshot(make(), stored, read));
    EXPECT_TRUE(read.surnames.empty());
    EXPECT_TRUE(read.givenNames.empty());
  }

  // A count that runs past the body, with the body's checksum made to fit (as a
  // writer with a fault would): refused by the reader's own bounds.
  std::string lying = good;
  lying[48] = '\xff';
  lying[49] = '\xff';
  const uint64_t sum = text::Checksum64(std::string_view(lying).substr(48));
  for (int k = 0; k < 8; ++k) lying[40 + k] = static_cast<char>(sum >> (8 * k));
  EXPECT_FALSE(ReadDictionarySnapshot(lying, stored, read));
  EXPECT_TRUE(read.surnames.empty());
}

}  // namespace
}  // namespace kensora::rules
