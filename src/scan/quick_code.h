// The search condition code that names a quick-search database (KVMDFDQK).
//
// Searches made with the same items and the same finding-relevant settings share one
// database "QUICKLOG/" + code + ".pql"; any other condition gets a database of its own, so
// results of different conditions never mix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/system_settings.h"

namespace kensora::scan {

// The search items of the main window that enter the code.
struct QuickCondition {
  bool fullName = false;   // "氏名"
  bool lastName = false;   // "名字のみ"
  int nameLevel = 0;       // list index of the name search level
  bool address = false;    // "住所"
  bool tel = false;        // "電話番号"
  bool credit = false;     // "クレジットカード番号"
  bool mail = false;       // "メールアドレス"
  bool free = false;       // "フリーキーワード"
  std::string freeKeywords;  // the free keyword box as typed
  bool bank = false;       // "口座情報"
  bool confDoc = false;    // "機密文書"
  bool password = false;   // "パスワード情報"
  bool piInfo = false;     // "個人情報キーワード"
  std::vector<std::string> userDictionaries;  // texts of the selected list entries, list order
};

// Three position sums (characters 1,4,7,… / 2,5,8,… / 3,6,9,…) of the code page 932
// character codes, each modulo 256, as six upper-case hexadecimal digits. A double-byte
// character counts as its 16-bit code read as a signed number and made positive.
// The empty text gives "000000".
std::string GetQuickCode(std::string_view text);

// The free keywords as they enter the code: blanks, full-width blanks and commas removed,
// letters upper-cased.
std::string GetQuickFreeKeywordText(std::string_view keywords);

// The 39-character search condition code.
std::string GetQuickLogFileName(const QuickCondition& condition, const SystemSettings& settings);

// "QUICKLOG/" + code + ".pql" under the data root.
std::string GetQuickLogPath(std::string_view dataRoot, std::string_view code);

}  // namespace kensora::scan
