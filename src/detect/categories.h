// The twelve detection categories and their sixteen record slots.
#pragma once

#include <array>
#include <string_view>

#include "app/system_settings.h"

namespace kensora::detect {

// Slots 0..10 follow CategoryIndex (memory order); 11..15 are UDIC slots 1..5.
inline constexpr int kSlotCount = kFixedCategoryCount + kUdicSlotCount;
inline constexpr int Slot(CategoryIndex c) { return static_cast<int>(c); }
inline constexpr int UdicSlot(int k) { return kFixedCategoryCount + k - 1; }  // k = 1..5

// Category codes of the slots, as used in reports and machine output.
inline constexpr std::array<std::string_view, kSlotCount> kSlotCodes{
    "SHIMEI", "MYOUJI", "JHUSHO", "TEL",   "MAIL",  "CREDIT", "KOUZA", "KIMITSU",
    "PW",     "PI",     "FREE",   "UDIC1", "UDIC2", "UDIC3",  "UDIC4", "UDIC5"};

inline constexpr std::array<std::string_view, kFixedCategoryCount> kCategoryLabels{
    "氏名", "名字のみ", "住所", "電話番号", "メールアドレス", "クレジットカード番号",
    "口座情報", "機密文書", "パスワード情報", "個人情報キーワード", "フリーキーワード"};
inline constexpr std::string_view kUdicLabel = "ユーザ辞書";

// Findings-sheet column of a slot: SHIMEI and MYOUJI share column 5.
inline constexpr int ResultsColumn(int slot) { return slot == 0 ? 5 : slot + 4; }

// Slot whose results column is `column` (SHIMEI for the shared column 5), or -1.
inline constexpr int SlotOfColumn(int column) {
  return (column >= 5 && column <= 19) ? (column == 5 ? 0 : column - 4) : -1;
}

}  // namespace kensora::detect
