// User dictionaries: the catalogue of USERDIC/*.UDC files and the loading of one
// dictionary into a search slot (module KVMDFDST, loading side of KVFMUJSH).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/data_root.h"
#include "text/word_pair.h"

namespace kensora::rules {

inline constexpr int kUserDicCatalogueLimit = 100;
inline constexpr std::size_t kUserDicWordLimit = 9999;

struct UserDicEntry {
  std::string path;  // the .UDC file
  std::string name;  // upper-case file name without ".UDC"
};

// One selected dictionary of a search.
struct UserDictionary {
  std::string name;
  std::vector<WordPair> words;  // order of first addition, at most 9999
  int32_t minCount = 1;
  int32_t maxCount = 10;
  bool operator==(const UserDictionary&) const = default;
};

// Outcome of loading; `message` holds the operator message of a failure.
struct UserDicLoadResult {
  bool ok = false;
  std::string message;  // "ユーザ辞書データが存在しません。" / "ユーザ辞書データが不正です。"
};

// Lists the .UDC files of the folder (at most 100, in enumeration order).
std::vector<UserDicEntry> SetUserDicCatalogue(const std::string& userDicFolder);

// Parses the plain (deciphered) content of a dictionary file into `slot`.
// `userDicMode` 1 adds the case, width and kana forms of every word.
void ParseUserDictionary(const std::string& plainCp932, int userDicMode, UserDictionary& slot);

// A missing or undecipherable file leaves the slot without words. The file is deciphered
// through a temporary file of root's WORK/ folder.
UserDicLoadResult SetUserDicLoad(const app::DataRoot& root, UserDictionary& slot,
                                 const UserDicEntry& entry, int userDicMode);

// The case, width and kana forms added for one word in USERDICMODE 1, in order
// (the line itself not included).
std::vector<std::string> UserDicWordVariants(const std::string& line);

}  // namespace kensora::rules
