// Records shared by the walk and the run: the current file, the run counters, the run
// controls and the search condition record of one search.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "app/system_settings.h"

namespace kensora::scan {

struct FileTime {
  int64_t sec = 0;
  int64_t nsec = 0;
  bool valid = false;
};

// The file being searched (CurrentFile). Paths keep their exact bytes.
struct CurrentFile {
  bool listed = false;     // has a row in the results (findings, error or skip)
  std::string path, name, folder, drive;
  uint64_t size = 0;
  FileTime created, modified, accessed;
  std::string typeName;
  uint32_t attributes = 0;  // st_mode
  std::string extension;    // "." + upper case, or empty
  void Clear() { *this = CurrentFile{}; }
};

// Counters of a run, held once for the whole run and once for the current target.
struct RunTotals {
  uint64_t bytes = 0;
  uint32_t folders = 0;
  uint32_t files = 0;
  uint32_t searchedFiles = 0;
  uint32_t excludedFiles = 0;
  uint32_t listedFiles = 0;
  uint32_t errorEvents = 0;
  std::array<int32_t, kFixedCategoryCount> categoryTotals{};  // memory order
  std::array<int32_t, kUdicSlotCount> udicTotals{};
  void Reset() { *this = RunTotals{}; }
};

// Pause, skip and stop: set by the front end at any time, tested by the walk, the block
// reader and the detectors at their fixed points.
struct RunControls {
  std::atomic<bool> stop{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> skip{false};
  void Clear() {
    stop = false;
    pause = false;
    skip = false;
  }
};

enum class SearchMode : int { Normal = 0, Quick = 1, DateSpecified = 2 };

// The search condition record of one run (SearchSelection).
struct SearchSelection {
  std::array<int16_t, kFixedCategoryCount> selected{};  // memory order
  int16_t dictionariesSelected = 0;
  int16_t dictionaryCount = 0;
  std::array<int16_t, kUdicSlotCount> dictionarySlots{};
  int32_t surnameCount = 1;
  void Clear() { *this = SearchSelection{}; }
  bool Any() const {
    for (int16_t s : selected) {
      if (s != 0) return true;
    }
    return dictionariesSelected != 0 && dictionaryCount > 0;
  }
};

inline constexpr std::size_t kBlockSize = 32768;

}  // namespace kensora::scan
