// The system dictionary (the dictionary half of the rules loader, KVMDFDST).
//
// The program carries the dictionary text as code page 932 bytes with CR LF line
// ends, every byte inverted. Loading restores the text, cuts it into its eleven
// sections and builds the word tables the detectors use until the program ends.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/dictionary_tables.h"

namespace kensora::rules {

// The eleven sections, in the order of their tags below.
enum class DicSection {
  Myouji = 0,      // <DIC名字>
  Namae,           // <DIC名前>
  NamaeJogai,      // <DIC名前除外>
  ShimeiJogai,     // <DIC氏名除外>
  Jichitai,        // <DIC自治体>
  Tel,             // <DIC電話番号>
  Credit,          // <DICクレジットカード>
  Kouza,           // <DIC口座情報>
  Kimitsu,         // <DIC機密文書>
  Pw,              // <DICパスワード情報>
  Pi,              // <DIC個人情報キーワード>
};
inline constexpr std::size_t kDicSectionCount = 11;

// Section name without brackets, e.g. "DIC名字".
const char* DicSectionName(DicSection section);

// The section lists: every line between an opening and its closing tag, unchanged.
struct SystemDicSections {
  std::array<std::vector<std::string>, kDicSectionCount> lists;
  std::vector<std::string>& operator[](DicSection s) { return lists[static_cast<std::size_t>(s)]; }
  const std::vector<std::string>& operator[](DicSection s) const {
    return lists[static_cast<std::size_t>(s)];
  }
};

// The stored form the program carries (inverted code page 932 bytes).
std::string_view GetSystemDicResource();

// Restores stored bytes (inverts them, decodes code page 932, splits at CR LF) and
// walks the sections into `sections`, emptying it first. A line is a tag only when
// it equals the tag exactly. A section left without its closing tag ends at the next
// opening tag (which starts its own section) or at the end of the text.
void SetSystemDicParse(std::string_view storedBytes, SystemDicSections& sections);

// Loads the dictionary the program carries. False when there is none to load.
bool SetSystemDicLoad(SystemDicSections& sections);

// Builds every table from the section lists in the rules loader's order (surnames,
// given names, full-name exclusions, given-name exclusions, municipalities, address
// suffixes, PI, telephone prefixes, KIMITSU, PW, KOUZA, cards, MAIL), then releases
// the section lists.
DictionaryTables GetDictionaryTables(SystemDicSections& sections);

// Loads and builds the tables; nullptr when the dictionary could not be loaded.
std::shared_ptr<const DictionaryTables> LoadSystemDictionary();

// One read-only copy shared by the tests and tools of a process, built on first use;
// nullptr when the dictionary could not be loaded. The programs hold their tables in
// their application context instead.
const DictionaryTables* GetSystemDictionary();

// The message shown before the program ends when the dictionary cannot be loaded.
std::string GetSystemDicLoadErrorMessage();

// The twelve forms of a password-information entry, made after every half-width and
// full-width space is removed (so "pass word" gives "Password"), empty forms left
// out, duplicates kept.
std::vector<std::string> GetPasswordForms(std::string_view entry);

// Name-search levels ("名字件数"): the text on screen and N.
struct NameLevel {
  const char* text;
  int count;
};
inline constexpr std::array<NameLevel, 6> kNameLevels{{
    {"1: 有名代表的名字(高速)", 20},
    {"2: 代表的名字(高速)", 200},
    {"3: 一般的名字(中速)【推奨】", 500},
    {"4: 準一般的名字(中速)", 1000},
    {"5: 広範囲名字(低速)", 3000},
    {"6: 全登録名字(低速)", 10000},
}};

// N of the level at list position `levelIndex` (0 to 5), 0 for any other position.
int GetNameLevelCount(int levelIndex);

// The surname count of a search: the level's N when SHIMEI or MYOUJI is selected,
// otherwise 1; an N below 1 becomes 100; an N above the number of surnames becomes
// that number.
int GetSearchSurnameCount(int levelCount, bool namesSelected, std::size_t surnameListSize);

}  // namespace kensora::rules
