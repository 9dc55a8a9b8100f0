/*
 * Builds the JSON-lines text of a results grid: each findings row, error event row and run summary
 * becomes one JSON object on one line. Text goes through ReadableText and hand-written escaping,
 * where SSE2 blocks and 8-byte word scans pass over runs with nothing to escape. Path bytes that
 * are not UTF-8 also get their exact bytes in base64. Numbers are parsed from grid text with
 * ToInt, which gives 0 for anything that is not a plain integer. NoteRowPrinted records print
 * order in a grid property, and RenderAllRows replays that order before the unrecorded rows.
 */
#include "results/jsonl.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "detect/categories.h"
#include "results/report.h"
#include "text/encoding.h"

namespace kensora::results {

namespace {

// Accepts only an optional leading '-' and then digits, so "12a" and "1,234" give 0, "-42" gives
// -42, and both "" and "-" give 0.
std::int64_t ToInt(std::string_view s) {
  std::int64_t v = 0;
  bool negative = false;
  std::size_t i = 0;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    i = 1;
  }
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    // Returns 0 before v * 10 + digit could pass INT64_MAX; the bound is (INT64_MAX - 9) / 10.
    if (v > (INT64_MAX - 9) / 10) return 0;
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

// Whether any of the eight bytes at p is below 0x20, 0x7F, '"' or '\\' (exact per word).
bool NeedsEscapeIn8(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::uint64_t w;
  // memcpy reads the eight bytes without needing p to be aligned for a 64-bit load.
  std::memcpy(&w, p, sizeof w);
  // Sets a byte's high bit when that byte of v is zero; XOR with a repeated byte below turns each
  // byte equal to it into zero.
  const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  // Marks bytes below 0x20: subtracting 0x20 borrows into the high bit only for such bytes, and ~w
  // drops bytes that already had it set.
  const std::uint64_t below20 = (w - kOnes * 0x20) & ~w & kHigh;
  return (below20 | zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\')) |
          zeroByte(w ^ (kOnes * 0x7F))) != 0;
}

std::size_t CountQuestionMarks(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += c == '?';
  return n;
}

// Standard base64 with '=' padding: "Ma" gives "TWE=", "M" gives "TQ==".
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for every started group of three bytes.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One leftover byte gives two digits and "==", two leftover bytes give three digits and "=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    const bool two = i + 1 < bytes.size();
    if (two) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string ReadableText(std::string_view bytes) {
  if (text::IsValidUtf8(bytes)) return std::string(bytes);
  // Code page 932 marks every byte it cannot decode with "?": a decoding that added none
  // is the text (a Shift_JIS name from an old archive or disk).
  std::string cp932 = text::FromCp932(bytes);
  // Any extra '?' means some byte failed to decode, so the code page 932 text is dropped.
  if (CountQuestionMarks(cp932) == CountQuestionMarks(bytes)) return cp932;
  // Bytes of no known encoding: every bad byte shows as U+FFFD, never as a character a
  // real name could hold.
  return text::Utf16ToUtf8(text::Utf8ToUtf16(bytes));
}

namespace {

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == 0x7F; }

// Whether any byte of the text needs an escape in a JSON string.
bool AnyNeedsEscape(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F), quote = _mm_set1_epi8('"'),
                backslash = _mm_set1_epi8('\\'), del = _mm_set1_epi8(0x7F);
  // Each block of 16 bytes is tested in one pass; the scalar loop below handles the last bytes, or
  // every byte without SSE2.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A byte of at most 0x1F is its own maximum with 0x1F only when it is at most 0x1F.
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, below), below), _mm_cmpeq_epi8(v, quote)),
        _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, del)));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (NeedsEscape(static_cast<unsigned char>(p[i]))) return true;
  }
  return false;
}

// `run` is the first byte not yet copied to `out`; bytes are copied only when an escape interrupts
// them, or at the end.
void AppendEscaped(std::string& out, std::string_view text) {
  // Runs of bytes that need no escape are appended whole; eight bytes at a time are
  // passed over while none of them needs one.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (i + 8 <= text.size() && !NeedsEscapeIn8(text.data() + i)) i += 8;
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (!NeedsEscape(c)) continue;
    // Copies the clean bytes before this one, then writes its escape in place of it.
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(u, sizeof u);
      }
    }
  }
  // Copies the clean bytes after the last escape, or the whole text when none was needed.
  out.append(text, run, text.size() - run);
}

// The JSON string literal of ReadableText(text) appended to `out`; false when the text
// was not UTF-8 (and so is shown decoded). Most texts are UTF-8 with nothing to escape:
// they are copied whole.
bool AppendJsonString(std::string& out, std::string_view text) {
  const bool utf8 = text::IsValidUtf8(text);
  std::string decoded;
  if (!utf8) {
    decoded = ReadableText(text);
    text = decoded;
  }
  // Reserves room for the text and its two quotes; escapes can still make it grow.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  if (AnyNeedsEscape(text)) {
    AppendEscaped(out, text);
  } else {
    out.append(text);
  }
  out += '"';
  // Reports whether the original bytes were UTF-8, not the decoded text, so callers know the
  // literal is not those bytes.
  return utf8;
}

void AppendInt(std::string& out, std::int64_t v) {
  // 24 bytes hold any int64 in decimal, sign included, so to_chars cannot fail here.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendPathFields(std::string& out, std::string_view bytes) {
  out += "\"path\":";
  // Only a path whose bytes were not UTF-8 gets "path_bytes", holding those bytes exactly.
  if (!AppendJsonString(out, bytes)) out.append(",\"path_bytes\":\"").append(Base64(bytes)) += '"';
}

}  // namespace

std::string JsonPathFields(std::string_view bytes) {
  std::string out;
  AppendPathFields(out, bytes);
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

void AppendFindingRow(std::string& out, const ResultsGrid& grid, int row) {
  const Sheet& s = grid.GetSheet(kFindingsSheet);
  const bool rowExists = row >= 1 && row <= s.RowCount();
  // The count columns with an entry, each with its category code as a JSON string.
  struct Entry {
    const Cell* cell;
    std::string code;
  };
  // One slot per count column, so `used` never goes beyond the array.
  Entry entries[kColLastCount - kColFirstCount + 1];
  std::size_t used = 0;
  if (rowExists) {
    for (int c = kColFirstCount; c <= kColLastCount; ++c) {
      // Empty count cells are left out, so "counts", "strings" and "max" name the same categories
      // in the same column order.
      if (s.TextAt(row, c).empty()) continue;
      const Cell& cell = s.At(row, c);
      // Each category code is made into a JSON string once here and reused for all three objects.
      entries[used++] = Entry{&cell, JsonString(ColumnCategoryCode(c, grid.Columns()))};
    }
  }
  std::size_t notes = 0;
  // Reserves each detected-string note plus 16 bytes for its key and quotes, and 512 bytes for the
  // fixed fields.
  for (std::size_t k = 0; k < used; ++k) notes += entries[k].cell->note.size() + 16;
  out.reserve(out.size() + notes + 512);
  out += "{\"type\":\"finding\",\"no\":";
  // A number cell that is not a plain integer is written as 0.
  AppendInt(out, ToInt(s.TextAt(row, kColNo)));
  out += ',';
  AppendPathFields(out, s.TextAt(row, kColPath));
  out += ",\"size\":";
  AppendInt(out, ToInt(s.TextAt(row, kColSize)));
  out += ",\"counts\":{";
  for (std::size_t k = 0; k < used; ++k) {
    if (k > 0) out += ',';
    out.append(entries[k].code) += ':';
    AppendInt(out, ToInt(entries[k].cell->text));
  }
  out += "},\"strings\":{";
  for (std::size_t k = 0; k < used; ++k) {
    if (k > 0) out += ',';
    out.append(entries[k].code) += ':';
    AppendJsonString(out, entries[k].cell->note);
  }
  out += "},\"max\":[";
  bool firstMax = true;
  for (std::size_t k = 0; k < used; ++k) {
    // Only red count cells are listed in "max"; red marks a count that reached its maximum.
    if (entries[k].cell->colour != kRed) continue;
    if (!firstMax) out += ',';
    firstMax = false;
    out.append(entries[k].code);
  }
  out += "],\"file_type\":";
  AppendJsonString(out, s.TextAt(row, kColTypeName));
  out += ",\"modified\":";
  AppendJsonString(out, s.TextAt(row, kColModified));
  out += ",\"created\":";
  AppendJsonString(out, s.TextAt(row, kColCreated));
  out += '}';
}

std::string RenderFindingRow(const ResultsGrid& grid, int row) {
  std::string out;
  AppendFindingRow(out, grid, row);
  return out;
}

std::string RenderEventRow(const ResultsGrid& grid, int row) {
  const Sheet& s = grid.GetSheet(kErrorSheet);
  std::string out = "{\"type\":\"event\",\"no\":" + std::to_string(ToInt(s.TextAt(row, kColNo)));
  out += "," + JsonPathFields(s.TextAt(row, kErrColPath));
  out += ",\"size\":" + std::to_string(ToInt(s.TextAt(row, kErrColSize)));
  out += ",\"file_type\":" + JsonString(s.TextAt(row, kErrColType));
  out += ",\"kind\":" + JsonString(s.TextAt(row, kErrColKind));
  out += ",\"message\":" + JsonString(s.TextAt(row, kErrColMessage));
  out += ",\"time\":" + JsonString(s.TextAt(row, kErrColTime)) + "}";
  return out;
}

// Totals are joined first so the object can be built in one pass; "report" and "report_error" are
// written only when set.
std::string RenderSummary(const RunSummary& m) {
  std::string totals;
  for (const auto& [code, total] : m.totals) {
    if (!totals.empty()) totals += ',';
    totals += JsonString(code) + ":" + std::to_string(total);
  }
  std::string out = "{\"type\":\"summary\",\"search_id\":" + JsonString(m.searchId);
  out += ",\"log\":" + JsonString(m.log);
  out += ",\"files\":" + std::to_string(m.files);
  out += ",\"searched\":" + std::to_string(m.searched);
  out += ",\"excluded\":" + std::to_string(m.excluded);
  out += ",\"listed\":" + std::to_string(m.listed);
  out += ",\"events\":" + std::to_string(m.events);
  out += ",\"bytes\":" + std::to_string(m.bytes);
  out += ",\"folders\":" + std::to_string(m.folders);
  out += ",\"totals\":{" + totals + "}";
  out += std::string(",\"stopped\":") + (m.stopped ? "true" : "false");
  out += ",\"mode\":" + JsonString(m.mode);
  out += ",\"skipped_unchanged\":" + std::to_string(m.skippedUnchanged);
  out += ",\"restored\":" + std::to_string(m.restored);
  if (!m.report.empty()) out += ",\"report\":" + JsonString(m.report);
  if (!m.reportError.empty()) out += ",\"report_error\":" + JsonString(m.reportError);
  out += "}";
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> SearchedTotals(const ResultsGrid& grid) {
  const auto totals = DetectionTotals(grid);
  const SearchColumns& cols = grid.Columns();
  std::vector<std::pair<std::string, std::int64_t>> out;
  // Column (memory) order; the totals are in report order.
  for (const detect::CategoryInfo& c : detect::kCategories) {
    if (cols.selected[static_cast<std::size_t>(c.index)]) {
      out.emplace_back(std::string(c.code), totals[static_cast<std::size_t>(c.reportNumber - 1)]);
    }
  }
  // Each udicNames slot with a name adds ConditionCode(12 + slot) with totals[11 + slot], so slot
  // 0 uses ConditionCode(12) and totals[11].
  for (int slot = 0; slot < 5; ++slot) {
    if (!cols.udicNames[slot].empty()) out.emplace_back(ConditionCode(12 + slot), totals[11 + slot]);
  }
  return out;
}

void NoteRowPrinted(ResultsGrid& grid, int sheet, int row) {
  // Rows of other sheets are never printed as jsonl, so they are not recorded.
  if (sheet != kFindingsSheet && sheet != kErrorSheet) return;
  std::string& order = grid.Properties()[std::string(kPropRowOrder)];
  if (!order.empty()) order += ' ';
  // Entries are a sheet letter and the row number, separated by spaces: finding 1 then event 2
  // gives "F1 E2".
  order += (sheet == kFindingsSheet ? 'F' : 'E') + std::to_string(row);
}

std::vector<std::string> RenderAllRows(const ResultsGrid& grid) {
  const int found = grid.GetSheet(kFindingsSheet).RowCount();
  const int errors = grid.GetSheet(kErrorSheet).RowCount();
  // One flag per row, indexed from 1, so a row is rendered at most once even if the order names it
  // twice.
  std::vector<bool> foundDone(found + 1), errorDone(errors + 1);
  std::vector<std::string> out;
  const auto it = grid.Properties().find(std::string(kPropRowOrder));
  if (it != grid.Properties().end()) {
    std::string_view order = it->second;
    while (!order.empty()) {
      const auto space = order.find(' ');
      const std::string_view entry = order.substr(0, space);
      // The last entry takes the rest of the text; doubled spaces make empty entries, which the
      // size check skips.
      order = space == std::string_view::npos ? std::string_view{} : order.substr(space + 1);
      if (entry.size() < 2) continue;
      // An entry with a letter other than F or E, a bad number or a row out of range is skipped.
      // With order "F2 E1 F2 X9", three findings and one event, the output is F2, E1, F1, F3.
      const std::int64_t row = ToInt(entry.substr(1));
      if (entry[0] == 'F' && row >= 1 && row <= found && !foundDone[row]) {
        foundDone[row] = true;
        out.push_back(RenderFindingRow(grid, static_cast<int>(row)));
      } else if (entry[0] == 'E' && row >= 1 && row <= errors && !errorDone[row]) {
        errorDone[row] = true;
        out.push_back(RenderEventRow(grid, static_cast<int>(row)));
      }
    }
  }
  // Rows not recorded follow, all findings before all events, each in row order.
  for (int r = 1; r <= found; ++r) {
    if (!foundDone[r]) out.push_back(RenderFindingRow(grid, r));
  }
  for (int r = 1; r <= errors; ++r) {
    if (!errorDone[r]) out.push_back(RenderEventRow(grid, r));
  }
  return out;
}

RunSummary SummaryFromGrid(const ResultsGrid& grid, std::string logPath) {
  RunSummary m;
  m.log = std::move(logPath);
  const Sheet& s = grid.GetSheet(kReportSheet);
  // Items are matched by their report label; unknown labels are ignored, and a repeated label
  // keeps its last value.
  for (int r = 1; r <= s.RowCount(); ++r) {
    const std::string_view item = s.TextAt(r, kRepColItem);
    const std::string_view value = s.TextAt(r, kRepColValue);
    if (item == "検索処理ID") m.searchId = std::string(value);
    else if (item == "処理区分") m.stopped = value == "処理中断";
    else if (item == "総サーチファイル") m.files = ToInt(value);
    else if (item == "対象ファイル") m.searched = ToInt(value);
    else if (item == "対象外ファイル") m.excluded = ToInt(value);
    else if (item == "検索抽出ファイル") m.listed = ToInt(value);
    else if (item == "エラーイベント情報") m.events = ToInt(value);
    else if (item == "総サーチファイルサイズ") m.bytes = ToInt(value);
  }
  // A missing property leaves the default in place: mode "normal" and zero counters.
  const auto folders = grid.Properties().find(std::string(kPropFolders));
  if (folders != grid.Properties().end()) m.folders = ToInt(folders->second);
  const auto& props = grid.Properties();
  if (const auto it = props.find(std::string(kPropMode)); it != props.end()) m.mode = it->second;
  if (const auto it = props.find(std::string(kPropSkippedUnchanged)); it != props.end()) {
    m.skippedUnchanged = ToInt(it->second);
  }
  if (const auto it = props.find(std::string(kPropRestored)); it != props.end()) m.restored = ToInt(it->second);
  m.totals = SearchedTotals(grid);
  return m;
}

}  // namespace kensora::results
