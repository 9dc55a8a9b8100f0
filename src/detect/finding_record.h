// The findings of the file being searched.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "detect/categories.h"

namespace kensora::detect {

inline constexpr std::size_t kDetectedStringsCap = 4096;  // Shift_JIS bytes

struct FindingRecord {
  std::array<int32_t, kSlotCount> count{};
  std::array<std::string, kSlotCount> detectedStrings;  // distinct texts joined by ", "
  std::array<std::unordered_set<std::string>, kSlotCount> seen;
  std::array<bool, kSlotCount> finished{};
  std::string rowPath;  // file for which a findings row was last created
  bool fileStop = false;
  // Progress counter; 64-bit so that files above 2 GiB cannot overflow it.
  int64_t bytesDone = 0;
};

// Receives every count that reached its category's minimum (the findings grid).
class ResultsSink {
 public:
  virtual ~ResultsSink() = default;
  // newRow: first entry for the current file; column: findings-sheet column of
  // the slot; reachedMax: the count reached the slot's maximum (shown red).
  virtual void SetDataAdd(bool newRow, int column, int32_t count,
                          const std::string& detectedStrings, bool reachedMax) = 0;
  // Progress of the current file, 0..1, after each block.
  virtual void SetProgress(double /*fraction*/) {}
};

}  // namespace kensora::detect
