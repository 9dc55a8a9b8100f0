// Self-verification (EnterSelfVerification and the data side of KVFMSLFV): the operator's
// verdict on a search, a reason and a date, kept in row 1 of the report sheet, and the
// editable list of reasons in SELFVERIFY.TXT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/results_grid.h"

namespace kensora::results {

inline constexpr std::string_view kSelfVerifyFileName = "SELFVERIFY.TXT";
inline constexpr std::string_view kSelfVerifyCaption = "【自己検証内容】";
inline constexpr std::size_t kSelfVerifyReasonLength = 30;  // characters

// The five reasons SELFVERIFY.TXT starts with.
const std::vector<std::string>& DefaultSelfVerifyReasons();

// The reasons of SELFVERIFY.TXT in the data root: every non-blank line, trimmed, UTF-8.
// A missing file is first written from the defaults (code page 932, CR LF).
std::vector<std::string> LoadSelfVerifyReasons(const std::string& dataRoot);
// "初期設定に戻す": the file is deleted and written again from the defaults.
bool RestoreSelfVerifyReasons(const std::string& dataRoot);
// "テキスト編集" confirmed: the edited text (UTF-8) replaces the file.
bool SaveSelfVerifyText(const std::string& dataRoot, std::string_view text);
// The reasons as the text edit window shows them: each followed by a line break.
std::string SelfVerifyEditText(const std::vector<std::string>& reasons);

struct SelfVerification {
  std::string reason;
  std::string date;  // as entered, normally "yyyy/mm/dd"
  friend bool operator==(const SelfVerification&, const SelfVerification&) = default;
};

// True for a real calendar date written yyyy/mm/dd (also yyyy-mm-dd, one-digit month/day).
bool IsVerificationDate(std::string_view text);
// Today's date as the date box shows it ("yyyy/mm/dd").
std::string TodayText();
// The dialog's "OK": the reason cut to 30 characters, trimmed and made full-width; a date
// that is not a valid date emptied, the date trimmed.
SelfVerification NormaliseSelfVerification(std::string_view reason, std::string_view date);

// The verification held in row 1 of the report sheet (empty texts when there is none).
SelfVerification ReadSelfVerification(const ResultsGrid& grid);
// Writes row 1 of the report sheet: "【自己検証内容】" (right-aligned) when either value is
// not empty, the date and the reason, all blue. False when the report sheet has no row.
bool WriteSelfVerification(ResultsGrid& grid, const SelfVerification& entry);

enum class VerifyOutcome { Unchanged, Saved, Failed };

// Records an entry (already normalised) and saves the search history log at `logPath`
// again; nothing is written when it equals what row 1 holds.
VerifyOutcome RecordSelfVerification(ResultsGrid& grid, const SelfVerification& entry,
                                     const std::string& logPath, std::string* message = nullptr);

}  // namespace kensora::results
