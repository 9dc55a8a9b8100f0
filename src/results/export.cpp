// KVFMMNGN (report half): ExportResults and the export forms of the "ファイル出力" menu.
#include "results/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/replace_file.h"
#include "app/file_helpers.h"
#include "text/ascii.h"
#include "text/encoding.h"

namespace kensora::results {

namespace {

// The forms in menu order. ExportTypes hands out this vector as it stands, and ExportTypeOf falls
// back to its first entry, the workbook, for a type it does not find.
const std::vector<ExportTypeInfo> kTypes = {
    {ExportType::Workbook, "EXCELファイルとして出力する", "EXCELファイル", ".XLSX",
     "EXCELファイル(*.XLSX)", "*.XLSX"},
    {ExportType::Csv, "CSVファイルとして出力する", "CSVファイル", ".CSV", "CSVファイル(*.CSV)",
     "*.CSV"},
    {ExportType::Html, "HTMLファイルとして出力する", "HTMLファイル", ".HTML",
     "HTMLファイル(*.HTML)", "*.HTML"},
    {ExportType::Xml, "XMLファイルとして出力する", "XMLファイル", ".XML", "XMLファイル(*.XML)",
     "*.XML"},
    {ExportType::Text, "テキストファイルとして出力する", "テキストファイル", ".TXT",
     "テキストファイル(*.TXT)", "*.TXT"},
    {ExportType::LogCopy, "検索履歴ログファイルを出力する", "検索履歴ログファイル", ".PLG",
     "検索履歴ログファイル(*.PLG)", "*.PLG"},
};

// A search history log copied as a report is read whole; logs are far smaller.
constexpr std::uint64_t kMaxCopyBytes = std::uint64_t{4} << 30;

// Delimited starts every CSV and tab-separated output with this byte order mark.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Cell texts are UTF-8, except file names whose bytes are in another encoding.
std::string Readable(std::string_view text) {
  // Text that is not valid UTF-8 is read as code page 932 bytes and converted, so exported cell
  // texts come out as UTF-8.
  return text::IsValidUtf8(text) ? std::string(text) : text::FromCp932(text);
}

// The columns a sheet shows: not hidden, not the picture or the filler column.
std::vector<int> ExportColumns(const Sheet& sheet) {
  // Indices stay in the sheet's own column order; every form takes its columns from here, so all
  // forms show the same columns.
  std::vector<int> cols;
  for (int c = 0; c < sheet.ColumnCount(); ++c) {
    const Column& col = sheet.columns[c];
    if (col.hidden || col.kind == CellKind::Picture || col.kind == CellKind::Filler) continue;
    cols.push_back(c);
  }
  return cols;
}

bool IsPlainNumber(std::string_view s) {
  // Only an optional minus and digits, at most 15 characters, count: such integers fit a double
  // exactly, so strtod in WriteSheet loses nothing. "-", "+5" and "1.5" fail and are written as
  // text.
  if (s.empty() || s.size() > 15) return false;
  std::size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

bool IsNumberColumn(const Column& col) {
  return col.kind == CellKind::Number || col.kind == CellKind::NumberSep;
}

std::string CsvField(const std::string& text) {
  // A field is quoted only when it holds a comma, quote or line break, and inner quotes are
  // doubled: a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string TabField(std::string text) {
  // The tab form has no quoting, so tabs and line breaks inside a cell become spaces to keep one
  // field per cell and one line per row.
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::string Delimited(const std::vector<std::vector<std::string>>& table, bool csv) {
  std::string out(kUtf8Bom);
  for (const auto& row : table) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += csv ? ',' : '\t';
      out += csv ? CsvField(row[i]) : TabField(row[i]);
    }
    out += "\r\n";
  }
  return out;
}

// Decodes one UTF-8 character at `i` (the text is valid UTF-8); returns its code point.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The sequence length comes from the lead byte, and the low six bits of each following byte are
  // shifted in: E3 81 82 gives len 3 and code point 0x3042.
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len && i + k < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += len;
  return cp;
}

// Markup escaping for HTML and XML; characters XML 1.0 forbids are dropped.
std::string Escaped(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = NextCodePoint(text, i);
    switch (cp) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      // Quotes need escaping only inside attribute values; in element text they are kept.
      case '"': out += attribute ? "&quot;" : "\""; continue;
      case '\'': out += attribute ? "&#39;" : "'"; continue;
      case '\t': case '\n': case '\r':
        // An XML parser turns a literal tab or line break in an attribute value into a space, so
        // inside attributes these are written as character references such as &#10;.
        if (attribute) {
          out += "&#" + std::to_string(static_cast<int>(cp)) + ";";
        } else {
          out += static_cast<char>(cp);
        }
        continue;
      default: break;
    }
    const bool allowed = (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
                         (cp >= 0x10000 && cp <= 0x10FFFF);
    if (allowed) out.append(text.substr(start, i - start));
  }
  return out;
}

std::string ColourCss(std::uint32_t colour) {
  char buf[16];
  // The low 24 bits become six hex digits, the same value libxlsxwriter takes as a font colour:
  // 0xFF0000 becomes #ff0000.
  std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(colour & 0xFFFFFF));
  return buf;
}

std::string Html(const ResultsGrid& grid, int sheetNo) {
  const Sheet& sheet = grid.GetSheet(sheetNo);
  const std::vector<int> cols = ExportColumns(sheet);
  const std::string title = Escaped(sheet.name, false);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
      "</title>\n<style>\ntable { border-collapse: collapse; }\n"
      "th, td { border: 1px solid #999; padding: 2px 6px; white-space: nowrap; }\n"
      "th { background: #e8eef7; }\n.num { text-align: right; }\n"
      ".centre { text-align: center; }\n</style>\n</head>\n<body>\n<table>\n<caption>" +
      title + "</caption>\n<thead>\n<tr>";
  for (int c : cols) out += "<th>" + Escaped(sheet.columns[c].caption, false) + "</th>";
  out += "</tr>\n</thead>\n<tbody>\n";
  for (int r = 1; r <= sheet.RowCount(); ++r) {
    out += "<tr>";
    for (int c : cols) {
      // A row can be shorter than the column list; a missing cell still gets a td, aligned by its
      // column, so every row has the same number of cells.
      const Cell* cell = c < static_cast<int>(sheet.rows[r - 1].size()) ? &sheet.At(r, c) : nullptr;
      out += "<td";
      const Align align = cell ? cell->align : sheet.columns[c].align;
      if (align == Align::Right) out += " class=\"num\"";
      if (align == Align::Centre) out += " class=\"centre\"";
      if (cell && cell->colour != kBlack) {
        out += " style=\"color: " + ColourCss(cell->colour) + "\"";
      }
      // The note goes into the title attribute, which browsers show as a tooltip over the cell.
      if (cell && !cell->note.empty()) out += " title=\"" + Escaped(Readable(cell->note), true) + "\"";
      out += ">";
      if (cell) out += Escaped(Readable(cell->text), false);
      out += "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</body>\n</html>\n";
  return out;
}

std::string Xml(const ResultsGrid& grid, int sheetNo) {
  const Sheet& sheet = grid.GetSheet(sheetNo);
  const std::vector<int> cols = ExportColumns(sheet);
  // Each sheet row becomes a collection_element with its 1-based row number. Each exported column
  // becomes a cell element carrying the column caption, and also the note when the cell exists and
  // has one.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root_element sheet=\"" +
                    Escaped(sheet.name, true) + "\">\n";
  for (int r = 1; r <= sheet.RowCount(); ++r) {
    out += "  <collection_element row=\"" + std::to_string(r) + "\">\n";
    for (int c : cols) {
      const std::string_view text = sheet.TextAt(r, c);
      out += "    <cell caption=\"" + Escaped(sheet.columns[c].caption, true) + "\"";
      if (c < static_cast<int>(sheet.rows[r - 1].size()) && !sheet.At(r, c).note.empty()) {
        out += " note=\"" + Escaped(Readable(sheet.At(r, c).note), true) + "\"";
      }
      out += ">" + Escaped(Readable(text), false) + "</cell>\n";
    }
    out += "  </collection_element>\n";
  }
  out += "</root_element>\n";
  return out;
}

// xlsx strings and comments hold at most 32,767 characters.
std::string Capped(std::string text) {
  // A cap of 32000 bytes keeps the character count under the limit, because each UTF-8 character
  // takes at least one byte.
  constexpr std::size_t kMax = 32000;
  if (text.size() <= kMax) return text;
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Hands out one cell format per combination of colour, alignment and digit separators. Each format
// is added to the workbook on first use and then cached under a packed key.
class WorkbookFormats {
 public:
  explicit WorkbookFormats(lxw_workbook* wb) : wb_(wb) {
    header_ = workbook_add_format(wb);
    format_set_bold(header_);
    format_set_bg_color(header_, 0xE8EEF7);
    format_set_border(header_, LXW_BORDER_THIN);
  }
  lxw_format* Header() const { return header_; }
  lxw_format* For(std::uint32_t colour, Align align, bool separators) {
    // The key packs the separator flag into bit 0, the alignment from bit 1 and the colour from
    // bit 3.
    const int key = static_cast<int>(colour) * 8 + static_cast<int>(align) * 2 + (separators ? 1 : 0);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    if (colour != kBlack) format_set_font_color(f, colour);
    if (align == Align::Right) format_set_align(f, LXW_ALIGN_RIGHT);
    if (align == Align::Centre) format_set_align(f, LXW_ALIGN_CENTER);
    if (separators) format_set_num_format(f, "#,##0");
    formats_.emplace(key, f);
    return f;
  }

 private:
  lxw_workbook* wb_;
  lxw_format* header_;
  std::map<int, lxw_format*> formats_;
};

bool WriteSheet(lxw_workbook* wb, WorkbookFormats& formats, const Sheet& sheet) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name.c_str());
  if (!ws) return false;
  const std::vector<int> cols = ExportColumns(sheet);
  // Row 0 holds the captions in the header format, and grid row r goes to worksheet row r just
  // below it. x is the position among the exported columns, not the grid column index.
  for (std::size_t x = 0; x < cols.size(); ++x) {
    const Column& col = sheet.columns[cols[x]];
    const auto cx = static_cast<lxw_col_t>(x);
    worksheet_set_column(ws, cx, cx, col.width > 0 ? col.width : 8.43, nullptr);
    worksheet_write_string(ws, 0, cx, col.caption.c_str(), formats.Header());
  }
  worksheet_freeze_panes(ws, 1, 0);
  for (int r = 1; r <= sheet.RowCount(); ++r) {
    const auto& row = sheet.rows[r - 1];
    for (std::size_t x = 0; x < cols.size(); ++x) {
      const int c = cols[x];
      if (c >= static_cast<int>(row.size())) continue;
      const Cell& cell = row[c];
      const Column& col = sheet.columns[c];
      if (cell.text.empty() && cell.note.empty()) continue;
      const auto rx = static_cast<lxw_row_t>(r);
      const auto cx = static_cast<lxw_col_t>(x);
      // A cell is stored as a number only in a number column and only when its text is a plain
      // integer; everything else, including an empty number cell that has a note, is written as
      // text. Numbers in a NumberSep column get the #,##0 format.
      const bool number = IsNumberColumn(col) && IsPlainNumber(cell.text);
      lxw_format* f = formats.For(cell.colour, cell.align, number && col.kind == CellKind::NumberSep);
      lxw_error e = number ? worksheet_write_number(ws, rx, cx, std::strtod(cell.text.c_str(), nullptr), f)
                           : worksheet_write_string(ws, rx, cx, Capped(Readable(cell.text)).c_str(), f);
      // The first write error abandons the sheet, and Workbook then stops writing and reports
      // failure.
      if (e != LXW_NO_ERROR) return false;
      if (!cell.note.empty()) {
        if (worksheet_write_comment(ws, rx, cx, Capped(Readable(cell.note)).c_str()) != LXW_NO_ERROR) {
          return false;
        }
      }
    }
  }
  return true;
}

// Writes the three sheets into the file that FileReplacement names as new, and calls Commit only
// after the workbook has closed without error. The sheet number of the request plays no part here.
ExportOutcome Workbook(const ResultsGrid& grid, const std::string& path) {
  ExportOutcome outcome;
  // The workbook writer fills the new file beside the target through its name.
  app::FileReplacement file(path);
  if (!file.status().ok()) {
    outcome.message = file.status().message();
    return outcome;
  }
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  lxw_workbook* wb = workbook_new_opt(file.newFile().c_str(), &options);
  bool ok = wb != nullptr;
  if (ok) {
    WorkbookFormats formats(wb);
    for (int s = 0; s < 3 && ok; ++s) ok = WriteSheet(wb, formats, grid.GetSheet(s));
    // workbook_close runs even after a sheet has failed, because it also frees the workbook. Its
    // error is recorded only when every sheet succeeded; a sheet failure gets the generic message
    // below.
    const lxw_error closed = workbook_close(wb);  // writes the file; frees the workbook
    if (ok && closed != LXW_NO_ERROR) {
      ok = false;
      outcome.message = std::string("workbook not written: ") + lxw_strerror(closed);
    }
  }
  if (!ok) {
    if (outcome.message.empty()) outcome.message = "workbook not written: " + path;
    return outcome;  // the new file is removed with `file`
  }
  const app::Status committed = file.Commit();
  outcome.ok = committed.ok();
  outcome.message = committed.message();
  return outcome;
}


}  // namespace

const std::vector<ExportTypeInfo>& ExportTypes() { return kTypes; }

const ExportTypeInfo& ExportTypeOf(ExportType type) {
  for (const ExportTypeInfo& t : kTypes) {
    if (t.type == type) return t;
  }
  return kTypes.front();
}

std::optional<ExportType> ExportTypeFromAutoSaveValue(std::string_view value) {
  // The setting is trimmed by TrimBlanksAndFullWidth and must then equal a form's autoSaveValue
  // exactly. Anything else gives nullopt, and the fallback is left to the caller.
  const std::string trimmed(text::TrimBlanksAndFullWidth(value));
  for (const ExportTypeInfo& t : kTypes) {
    if (t.autoSaveValue == trimmed) return t.type;
  }
  return std::nullopt;
}

std::optional<ExportType> ExportTypeFromName(std::string_view name) {
  // Only these lowercase names match, and only exactly: "XLSX" or ".csv" gives nullopt.
  static const std::pair<std::string_view, ExportType> kNames[] = {
      {"xlsx", ExportType::Workbook}, {"csv", ExportType::Csv},  {"html", ExportType::Html},
      {"xml", ExportType::Xml},       {"txt", ExportType::Text}, {"plg", ExportType::LogCopy}};
  for (const auto& [n, t] : kNames) {
    if (n == name) return t;
  }
  return std::nullopt;
}

std::string ExportDefaultBaseName(ExportType type, const ResultsGrid& grid, int sheet,
                                  std::string_view searchId) {
  // The workbook holds all three sheets and so gets a fixed name; the log copy is named after the
  // search ID, and the other forms after the chosen sheet.
  if (type == ExportType::Workbook) return "検索結果";
  if (type == ExportType::LogCopy) return std::string(searchId);
  return grid.GetSheet(sheet).name;
}

std::string AddExportExtension(std::string_view path, ExportType type) {
  // Only the last path component is examined. A name with a dot followed by at least one character
  // keeps its own extension, even when it differs from the type's. For CSV, "report" and "report."
  // both become report.CSV, while "report.txt" stays as it is.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot + 1 < name.size()) return std::string(path);
  std::string out(path);
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out + std::string(ExportTypeOf(type).extension);
}

std::vector<std::vector<std::string>> ExportTable(const ResultsGrid& grid, int sheetNo) {
  const Sheet& sheet = grid.GetSheet(sheetNo);
  const std::vector<int> cols = ExportColumns(sheet);
  std::vector<std::vector<std::string>> table;
  // Row 0 holds the captions, so sheet row r becomes table row r.
  table.reserve(static_cast<std::size_t>(sheet.RowCount()) + 1);
  std::vector<std::string> captions;
  for (int c : cols) captions.push_back(sheet.columns[c].caption);
  table.push_back(std::move(captions));
  for (int r = 1; r <= sheet.RowCount(); ++r) {
    std::vector<std::string> row;
    row.reserve(cols.size());
    for (int c : cols) row.push_back(Readable(sheet.TextAt(r, c)));
    table.push_back(std::move(row));
  }
  return table;
}

namespace {

// The bytes replace the whole file in one call to ReplaceFileContents; access sets who may read
// the result.
ExportOutcome Replace(const std::string& path, std::string_view bytes, app::FileAccess access) {
  const app::Status written = app::ReplaceFileContents(path, bytes, {access});
  return {written.ok(), written.message()};
}

}  // namespace

ExportOutcome ExportResults(const ResultsGrid& grid, const ExportRequest& request) {
  ExportOutcome outcome;
  if (request.path.empty()) {
    outcome.message = "no file name";
    return outcome;
  }
  // A sheet number outside 0 to 2 falls back to the findings sheet. The workbook ignores it and
  // writes all three sheets.
  const int sheet = request.sheet >= 0 && request.sheet <= 2 ? request.sheet : kFindingsSheet;
  std::string bytes;
  switch (request.type) {
    case ExportType::Workbook:
      return Workbook(grid, request.path);
    case ExportType::Csv:
      bytes = Delimited(ExportTable(grid, sheet), true);
      break;
    case ExportType::Text:
      bytes = Delimited(ExportTable(grid, sheet), false);
      break;
    case ExportType::Html:
      bytes = Html(grid, sheet);
      break;
    case ExportType::Xml:
      bytes = Xml(grid, sheet);
      break;
    case ExportType::LogCopy:
      // The whole log is read at once, up to kMaxCopyBytes. An empty logPath or a failed read ends
      // the export with a message that names the log.
      if (request.logPath.empty() || !app::ReadRegularFile(request.logPath, bytes, kMaxCopyBytes)) {
        outcome.message = "no search history log to copy: " + request.logPath;
        return outcome;
      }
      // The log holds the detected strings: its copy stays readable by its owner only.
      return Replace(request.path, bytes, app::FileAccess::Private);
  }
  return Replace(request.path, bytes, app::FileAccess::Shared);
}

}  // namespace kensora::results
