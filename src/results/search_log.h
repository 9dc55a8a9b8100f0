// The search history log (".PLG"): the whole results grid saved in the program's own
// versioned binary format, and opening a saved log again.
//
// Layout (little-endian): the 16-byte signature, a format version, the payload length and
// a CRC-32 of the payload; the payload holds the grid's properties, active sheet, search
// columns and the three sheets (name, header span, columns with caption, width, hidden flag,
// alignment and kind, then every cell's text, note, colour, alignment and kind). Pictures are
// not saved; they are rebuilt from the paths' extensions. Any file that does not decode to
// exactly such a grid is refused.
#pragma once

#include <string>
#include <string_view>

#include "results/log_info.h"
#include "results/results_grid.h"

namespace kensora::results {

inline constexpr std::string_view kMsgLogWriteFailed = "ログファイルが正常に作成できません。";
inline constexpr std::string_view kMsgLogMissing = "指定されたログファイルが存在しません。";
inline constexpr std::string_view kMsgLogInvalid = "ログファイルが不正です。";

inline constexpr std::uint32_t kLogFormatVersion = 1;

// CRC-32 (IEEE) as the log header records it for its payload.
std::uint32_t LogChecksum(std::string_view bytes);

// The grid as log file bytes, and back. DecodeSearchLog leaves `grid` untouched on failure.
std::string EncodeSearchLog(const ResultsGrid& grid);
bool DecodeSearchLog(std::string_view bytes, ResultsGrid& grid);

// Saves the grid to `path` (its folder is created when missing). The file is written
// beside the target and moved over it, so a failed save keeps the previous file. Makes
// the report sheet active. On failure returns false and sets `message`.
bool SaveSearchLog(ResultsGrid& grid, const std::string& path, std::string* message = nullptr);

enum class LogOpenStatus { Ok, Missing, Invalid };

struct OpenLogResult {
  LogOpenStatus status = LogOpenStatus::Invalid;
  std::string message;  // empty on success
  LogInfo info;         // the reopened log's file-name elements, ID and start time
};

// Opens a saved log into the grid: a missing file gives "指定されたログファイルが存在しません。",
// a file that is not a log or whose report sheet has 5 rows or fewer gives
// "ログファイルが不正です。" and leaves the grid empty. On success the report sheet is active.
OpenLogResult OpenSearchLog(const std::string& path, ResultsGrid& grid);

// The log path of a search: the recorded path of the results on screen when there is one,
// else dataRoot + "/LOG/" + ID + ".PLG".
std::string SearchLogPath(const std::string& dataRoot, const std::string& recordedPath,
                          std::string_view searchId);

}  // namespace kensora::results
