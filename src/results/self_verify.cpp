// KVFMSLFV (data side) and EnterSelfVerification of the main window's results section.
#include "results/self_verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/replace_file.h"
#include "app/file_helpers.h"
#include "results/date_time.h"
#include "results/export.h"
#include "results/search_log.h"
#include "text/ascii.h"
#include "text/encoding.h"
#include "text/width.h"

namespace kensora::results {

namespace {

// Trims ordinary blanks and full-width spaces from both ends.
std::string Trimmed(std::string_view s) { return std::string(text::TrimBlanksAndFullWidth(s)); }

// The reasons file is a short list typed by people.
constexpr std::uint64_t kMaxReasonsBytes = 1 << 20;

std::string FilePath(const std::string& dataRoot) {
  std::string root = dataRoot;
  if (!root.empty() && root.back() != '/') root += '/';
  return root + std::string(kSelfVerifyFileName);
}

// The first n characters of a UTF-8 text.
std::string FirstChars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(s.substr(0, i));
}


// The defaults are written one per line with CRLF, converted to code page 932, replacing the file.
bool WriteDefaults(const std::string& path) {
  std::string text;
  for (const std::string& r : DefaultSelfVerifyReasons()) text += r + "\r\n";
  return app::ReplaceFileContents(path, text::ToCp932(text)).ok();
}

}  // namespace

const std::vector<std::string>& DefaultSelfVerifyReasons() {
  static const std::vector<std::string> kReasons = {
      "個人情報は抽出されなかった。",
      "個人情報が抽出されたが個人情報に該当せず問題なしと判断した。",
      "個人情報が抽出されたが適切な処置（移動・削除）を行った。",
      "管理・運用している個人情報が抽出された。",
      "想定していない個人情報が抽出された。"};
  return kReasons;
}

std::vector<std::string> LoadSelfVerifyReasons(const std::string& dataRoot) {
  const std::string path = FilePath(dataRoot);
  std::string bytes;
  // If the read fails, the defaults are written to the path and read back. If that fails too, the
  // in-memory defaults are returned without touching disk again.
  if (!app::ReadRegularFile(path, bytes, kMaxReasonsBytes)) {
    WriteDefaults(path);
    if (!app::ReadRegularFile(path, bytes, kMaxReasonsBytes)) return DefaultSelfVerifyReasons();
  }
  // The file is code page 932; a file saved as UTF-8 by an editor is read as such.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  // Text that is valid UTF-8 is kept as it is, anything else is converted from code page 932; pure
  // ASCII reads the same either way.
  const std::string utf8 = text::IsValidUtf8(bytes) ? bytes : text::FromCp932(bytes);
  std::vector<std::string> reasons;
  std::size_t pos = 0;
  // `<=` lets a last line without a newline be read; the loop ends when pos passes the end. An
  // empty file yields one empty line, which is dropped.
  while (pos <= utf8.size()) {
    std::size_t end = utf8.find('\n', pos);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trimmed(line);
    // Blank lines are dropped, so the result may be empty.
    if (!line.empty()) reasons.push_back(line);
    pos = end + 1;
  }
  return reasons;
}

bool RestoreSelfVerifyReasons(const std::string& dataRoot) {
  // Replaced, not deleted first: a failed write keeps the operator's text.
  return WriteDefaults(FilePath(dataRoot));
}

bool SaveSelfVerifyText(const std::string& dataRoot, std::string_view text) {
  std::string crlf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone LF gets a CR before it and an existing CRLF is kept: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
    crlf += text[i];
  }
  return app::ReplaceFileContents(FilePath(dataRoot), text::ToCp932(crlf)).ok();
}

std::string SelfVerifyEditText(const std::vector<std::string>& reasons) {
  std::string out;
  for (const std::string& r : reasons) out += r + "\r\n";
  return out;
}

// Accepts year, month and day joined by a single kind of separator, '/' or '-': a 4-digit year and
// a month and day of 1-2 digits. "2024/3/5" passes; "2024/3-5" and "2024/03" fail.
bool IsVerificationDate(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int part = 0;
  char separator = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits[part] > (part == 0 ? 4 : 2)) return false;
      parts[part] = parts[part] * 10 + (c - '0');
    } else if ((c == '/' || c == '-') && part < 2 && digits[part] > 0 &&
               (separator == 0 || separator == c)) {
      separator = c;
      ++part;
    } else {
      return false;
    }
  }
  if (part != 2 || digits[0] != 4 || digits[2] == 0) return false;
  // After the format checks, the date must also exist in the calendar.
  return IsValidDateTime(DateTime{parts[0], parts[1], parts[2], 0, 0, 0});
}

std::string TodayText() { return FormatDay(Now()); }

SelfVerification NormaliseSelfVerification(std::string_view reason, std::string_view date) {
  SelfVerification out;
  // The reason is cut to kSelfVerifyReasonLength characters before trimming and then converted to
  // full width. An invalid date becomes empty instead of failing.
  out.reason = text::ToFullWidth(Trimmed(FirstChars(reason, kSelfVerifyReasonLength)));
  const std::string trimmed = Trimmed(date);
  out.date = IsVerificationDate(trimmed) ? trimmed : std::string();
  return out;
}

SelfVerification ReadSelfVerification(const ResultsGrid& grid) {
  const Sheet& s = grid.GetSheet(kReportSheet);
  // The verification is stored in row 1 of the report sheet.
  return SelfVerification{std::string(s.TextAt(1, kRepColContent)),
                          std::string(s.TextAt(1, kRepColValue))};
}

bool WriteSelfVerification(ResultsGrid& grid, const SelfVerification& entry) {
  Sheet& s = grid.GetSheet(kReportSheet);
  if (s.RowCount() < 1) return false;
  Cell& item = s.At(1, kRepColItem);
  // The caption is cleared only when both the reason and the date are empty.
  item.text = entry.reason.empty() && entry.date.empty() ? std::string()
                                                          : std::string(kSelfVerifyCaption);
  item.colour = kBlue;
  item.align = Align::Right;
  s.At(1, kRepColValue).text = entry.date;
  s.At(1, kRepColValue).colour = kBlue;
  s.At(1, kRepColContent).text = entry.reason;
  s.At(1, kRepColContent).colour = kBlue;
  return true;
}

VerifyOutcome RecordSelfVerification(ResultsGrid& grid, const SelfVerification& entry,
                                     const std::string& logPath, std::string* message) {
  // An unchanged entry is not written and does not save the log again.
  if (ReadSelfVerification(grid) == entry) return VerifyOutcome::Unchanged;
  if (!WriteSelfVerification(grid, entry)) {
    // A report sheet with no rows is reported as an invalid log.
    if (message) *message = std::string(kMsgLogInvalid);
    return VerifyOutcome::Failed;
  }
  return SaveSearchLog(grid, logPath, message) ? VerifyOutcome::Saved : VerifyOutcome::Failed;
}

}  // namespace kensora::results
