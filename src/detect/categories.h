// The detection categories: one table that names each of the eleven fixed categories
// in every numbering the program uses, and the sixteen record slots derived from it.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "app/system_settings.h"

namespace kensora::detect {

// One fixed category in all its numberings.
struct CategoryInfo {
  CategoryIndex index;          // memory order: per-category arrays and record slots
  std::string_view code;        // "SHIMEI": reports, machine output, quick-search columns
  std::string_view item;        // "shimei": the --items code of kensora-scan
  std::string_view caption;     // the search item's check box caption
  std::string_view reportName;  // the caption of the report's condition rows
  int keyNumber;                // n of MINCOUNTn/MAXCOUNTn; also the quick-search column order
  int reportNumber;             // the report's condition number 1..11
  int column;                   // findings-sheet count column (SHIMEI and MYOUJI share 5)
};

// The fixed categories in memory order.
inline constexpr std::array<CategoryInfo, kFixedCategoryCount> kCategories{{
    {CategoryIndex::Shimei, "SHIMEI", "shimei", "氏名", "氏名", 1, 1, 5},
    {CategoryIndex::Myouji, "MYOUJI", "myouji", "名字のみ", "名字のみ", 2, 2, 5},
    {CategoryIndex::Jhusho, "JHUSHO", "jhusho", "住所", "住所", 3, 3, 6},
    {CategoryIndex::Tel, "TEL", "tel", "電話番号", "電話番号", 4, 4, 7},
    {CategoryIndex::Mail, "MAIL", "mail", "メールアドレス", "メール", 6, 6, 8},
    {CategoryIndex::Credit, "CREDIT", "credit", "クレジットカード番号", "クレジットカード", 5, 5, 9},
    {CategoryIndex::Kouza, "KOUZA", "kouza", "口座情報", "口座情報", 8, 7, 10},
    {CategoryIndex::Kimitsu, "KIMITSU", "kimitsu", "機密文書", "機密文書", 9, 8, 11},
    {CategoryIndex::Pw, "PW", "pw", "パスワード情報", "パスワード情報", 10, 9, 12},
    {CategoryIndex::Pi, "PI", "pi", "個人情報キーワード", "個人情報キーワード", 11, 10, 13},
    {CategoryIndex::Free, "FREE", "free", "フリーキーワード", "フリーキーワード", 7, 11, 14},
}};
inline constexpr std::string_view kUdicLabel = "ユーザ辞書";

inline constexpr const CategoryInfo& Category(CategoryIndex c) {
  return kCategories[static_cast<std::size_t>(c)];
}

// The category with settings key number n (1..11), or nullptr.
inline constexpr const CategoryInfo* CategoryOfKeyNumber(int n) {
  for (const CategoryInfo& c : kCategories) {
    if (c.keyNumber == n) return &c;
  }
  return nullptr;
}

// The category of report condition k (1..11), or nullptr.
inline constexpr const CategoryInfo* CategoryOfReportNumber(int k) {
  for (const CategoryInfo& c : kCategories) {
    if (c.reportNumber == k) return &c;
  }
  return nullptr;
}

// The category of an --items code (exact, lower case), if any.
inline constexpr std::optional<CategoryIndex> CategoryOfItem(std::string_view item) {
  for (const CategoryInfo& c : kCategories) {
    if (c.item == item) return c.index;
  }
  return std::nullopt;
}

// Slots 0..10 follow CategoryIndex (memory order); 11..15 are UDIC slots 1..5.
inline constexpr int kSlotCount = kFixedCategoryCount + kUdicSlotCount;
inline constexpr int Slot(CategoryIndex c) { return static_cast<int>(c); }
inline constexpr int UdicSlot(int k) { return kFixedCategoryCount + k - 1; }  // k = 1..5

// Category codes of the slots, as used in reports and machine output.
inline constexpr std::array<std::string_view, kSlotCount> kSlotCodes = [] {
  std::array<std::string_view, kSlotCount> codes{};
  for (std::size_t i = 0; i < kCategories.size(); ++i) codes[i] = kCategories[i].code;
  constexpr std::string_view kUdic[] = {"UDIC1", "UDIC2", "UDIC3", "UDIC4", "UDIC5"};
  for (std::size_t k = 0; k < kUdicSlotCount; ++k) codes[kFixedCategoryCount + k] = kUdic[k];
  return codes;
}();

// Check box captions in memory order.
inline constexpr std::array<std::string_view, kFixedCategoryCount> kCategoryLabels = [] {
  std::array<std::string_view, kFixedCategoryCount> labels{};
  for (std::size_t i = 0; i < kCategories.size(); ++i) labels[i] = kCategories[i].caption;
  return labels;
}();

// Findings-sheet column of a slot: SHIMEI and MYOUJI share column 5.
inline constexpr int ResultsColumn(int slot) {
  return slot >= 0 && slot < kFixedCategoryCount ? kCategories[static_cast<std::size_t>(slot)].column
                                                 : slot + 4;
}

// Slot whose results column is `column` (SHIMEI for the shared column 5), or -1.
inline constexpr int SlotOfColumn(int column) {
  return (column >= 5 && column <= 19) ? (column == 5 ? 0 : column - 4) : -1;
}

// The table's own consistency, and the settings store's key numbering, checked once here.
inline constexpr bool CategoryTableConsistent() {
  for (std::size_t i = 0; i < kCategories.size(); ++i) {
    const CategoryInfo& c = kCategories[i];
    if (static_cast<std::size_t>(c.index) != i) return false;
    if (c.column != (i == 0 ? 5 : static_cast<int>(i) + 4)) return false;
    if (kKeyNumberToCategory[static_cast<std::size_t>(c.keyNumber - 1)] != c.index) return false;
    if (CategoryOfReportNumber(c.reportNumber) != &c) return false;
  }
  return true;
}
static_assert(CategoryTableConsistent());

}  // namespace kensora::detect
