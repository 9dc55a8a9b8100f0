// The findings of the file being searched.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detect/categories.h"

namespace kensora::detect {

inline constexpr std::size_t kDetectedStringsCap = 4096;  // Shift_JIS bytes

// The distinct texts detected for one slot of the current file: an open
// addressing table of hashes over one buffer holding the texts' bytes, so that
// a text costs no allocation of its own (every detection asks this set).
class SeenTexts {
 public:
  // Adds `text` unless present; true when it was already there.
  bool Insert(std::string_view text);
  // Insert in two steps, for a caller that decides between them whether to
  // add the text: Find is true when `text` is present, otherwise `spot` tells
  // Add where it goes (valid until the set next changes).
  struct Spot {
    uint64_t hash = 0;
    std::size_t index = 0;
  };
  bool Find(std::string_view text, Spot& spot) {
    if ((count_ + 1) * 4 > table_.size() * 3) Grow();  // at most three quarters full
    spot.hash = Hash(text);
    spot.index = Probe(text, spot.hash);
    return table_[spot.index].hash != 0;
  }
  void Add(std::string_view text, const Spot& spot) {
    Entry& e = table_[spot.index];
    e.hash = spot.hash;
    e.offset = bytes_.size();
    e.length = static_cast<uint32_t>(text.size());
    bytes_.append(text);
    used_.push_back(static_cast<uint32_t>(spot.index));
    ++count_;
  }
  bool Contains(std::string_view text) const;
  void clear();
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The same texts, whatever the order they came in.
  friend bool operator==(const SeenTexts& a, const SeenTexts& b);

 private:
  struct Entry {
    uint64_t hash = 0;  // 0: free
    uint64_t offset = 0;
    uint32_t length = 0;
  };
  static uint64_t Hash(std::string_view text);
  std::size_t Probe(std::string_view text, uint64_t hash) const;  // entry index
  void Grow();

  std::vector<Entry> table_;
  std::vector<uint32_t> used_;  // the entries taken, so that emptying the set is cheap
  std::string bytes_;
  std::size_t count_ = 0;
};

struct FindingRecord {
  std::array<int32_t, kSlotCount> count{};
  std::array<std::string, kSlotCount> detectedStrings;  // distinct texts joined by ", "
  std::array<SeenTexts, kSlotCount> seen;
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
