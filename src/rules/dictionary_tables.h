// The in-memory word tables built from the system dictionary at start-up.
// Built once by the rules loader and read-only afterwards.
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/word_pair.h"

namespace kensora::rules {

struct CardIssuer {
  std::string prefix;  // six digits, hyphens removed
  std::string name;    // card name shown with detected numbers
};

struct DictionaryTables {
  std::vector<WordPair> surnames;                      // dictionary order (levels take the first N)
  std::unordered_set<std::string> givenNames;          // trimmed entries
  std::unordered_set<std::string> givenNameExclusions; // trimmed, non-empty
  std::unordered_set<std::string> fullNameExclusions;  // trimmed, non-empty
  std::vector<WordPair> municipalities;
  std::vector<WordPair> addressSuffixes;  // 都 道 府 県 市 区 町 村 丁目 番 号 大字
  std::vector<WordPair> telPrefixes;
  std::vector<WordPair> cardPrefixes;     // kind "4" lines
  std::vector<CardIssuer> cardIssuers;    // kind "6" lines, in order
  std::vector<WordPair> kouza;
  std::vector<WordPair> kimitsu;
  std::vector<WordPair> pw;
  std::vector<WordPair> pi;
  std::vector<WordPair> mail;             // the single word "@"
};

}  // namespace kensora::rules
