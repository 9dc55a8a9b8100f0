// KVFMMNGN (results grid half): SetDataAdd, SetErrorDataAdd, ResetResultsGrid,
// ShowSearchColumns, FormatNewRow, SetSpDataShow; KVMDICON's GetExtIcon keys.
#include "results/results_grid.h"

#include <algorithm>

#include "detect/categories.h"

namespace kensora::results {

namespace {

// The caption of the wide last column that fills the space to the right of the data.
constexpr std::string_view kFiller = "　";  // one full-width space

// The arguments are reordered to the Column field order (caption, width, hidden, align, kind).
Column Col(std::string_view caption, double width, CellKind kind, Align align,
           bool hidden = false) {
  return Column{std::string(caption), width, hidden, align, kind};
}

// The column indexes here must match the kCol constants: 0 row number, 1 NO, 2 icon, 3 path, 4
// size, 5..14 categories, 15..19 dictionaries, 20..23 type, modified, created and status, then the
// filler.
std::vector<Column> FindingsColumns() {
  std::vector<Column> c;
  c.push_back(Col("行NO", 5.0, CellKind::Number, Align::Centre, true));
  c.push_back(Col("NO", 5.0, CellKind::Number, Align::Right));
  c.push_back(Col("検索ファイル", 2.5, CellKind::Picture, Align::Centre));
  c.push_back(Col("検索抽出ファイル一覧", 49.5, CellKind::Text, Align::Left));
  c.push_back(Col("サイズ(B)", 10.0, CellKind::NumberSep, Align::Right));
  // Category columns start hidden, caption length / 4 * 6.7 wide.
  const std::string_view captions[] = {"氏名",     "住所",     "電話番号", "メール",
                                       "クレジット", "口座情報", "機密文書", "パスワード",
                                       "個人情報", "キーワード"};
  for (std::string_view cap : captions) {
    const double chars = cap.size() / 3.0;  // all captions are 3-byte UTF-8 characters
    // For example, "電話番号" is 12 bytes, giving 4 characters and a width of 6.7, while "氏名" gives 2
    // characters and a width of 3.35.
    c.push_back(Col(cap, chars / 4.0 * 6.7, CellKind::NumberSep, Align::Right, true));
  }
  for (int k = 1; k <= 5; ++k) {
    // Dictionary columns keep placeholder captions and stay hidden until ShowSearchColumns names
    // them.
    c.push_back(Col(std::to_string(k) + "辞書", 6.7, CellKind::NumberSep, Align::Right, true));
  }
  c.push_back(Col("ファイル種類", 18.0, CellKind::Text, Align::Left));
  c.push_back(Col("更新日時", 14.0, CellKind::Text, Align::Left));
  c.push_back(Col("作成日時", 14.0, CellKind::Text, Align::Left));
  c.push_back(Col("ステータス", 0.0, CellKind::Text, Align::Left, true));
  c.push_back(Col(kFiller, 300.0, CellKind::Filler, Align::Left));
  return c;
}

// The indexes must match the kErrCol constants (path 3 through time 8).
std::vector<Column> ErrorColumns() {
  return {Col("行NO", 5.0, CellKind::Number, Align::Centre, true),
          Col("NO", 5.0, CellKind::Number, Align::Right),
          Col("ファイル名", 2.5, CellKind::Picture, Align::Centre),
          Col("ファイル名", 49.5, CellKind::Text, Align::Left),
          Col("サイズ", 10.0, CellKind::NumberSep, Align::Left),
          Col("ファイル種類", 18.0, CellKind::Text, Align::Left),
          Col("区分", 5.0, CellKind::Text, Align::Centre),
          Col("内容", 40.0, CellKind::Text, Align::Left),
          Col("エラー日時", 14.0, CellKind::Text, Align::Left),
          Col(kFiller, 300.0, CellKind::Filler, Align::Left)};
}

// The indexes must match the kRepCol constants; NO is a text column so the report's "★" can be
// stored there.
std::vector<Column> ReportColumns() {
  return {Col("行NO", 5.0, CellKind::Number, Align::Centre, true),
          Col("NO", 5.0, CellKind::Text, Align::Right),
          Col("分類", 14.0, CellKind::Text, Align::Left),
          Col("番号", 5.0, CellKind::Number, Align::Right),
          Col("項目", 27.0, CellKind::Text, Align::Left),
          Col("値", 37.0, CellKind::Text, Align::Left),
          Col("内容", 50.0, CellKind::Text, Align::Left),
          Col(kFiller, 300.0, CellKind::Filler, Align::Left)};
}

// Number of characters of a UTF-8 text.
std::size_t CharCount(std::string_view s) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), e.g. "辞書" is 6 bytes and 2
  // characters.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}


}  // namespace

std::string_view Sheet::TextAt(int r, int c) const {
  // The column is checked against the row's own size, and a missing cell gives an empty view where
  // At would throw; the view is valid only until that cell's text changes.
  if (r < 1 || r > RowCount() || c < 0 || c >= static_cast<int>(rows[r - 1].size())) return {};
  return rows[r - 1][c].text;
}

int CategoryColumn(int categoryIndex) {
  // Indexes outside the fixed categories give -1.
  if (categoryIndex < 0 || categoryIndex >= kFixedCategoryCount) return -1;
  return detect::kCategories[static_cast<std::size_t>(categoryIndex)].column;
}

std::string ColumnCategoryCode(int column, const SearchColumns& columns) {
  // Column 5 resolves the same way DetectionTotals does: MYOUJI only when MYOUJI is selected
  // without SHIMEI.
  if (column == kColFirstCount) {
    return std::string(detect::Category(columns.selected[1] && !columns.selected[0] ? CategoryIndex::Myouji
                                                                                   : CategoryIndex::Shimei)
                           .code);
  }
  if (column > kColFirstCount && column <= 14) return std::string(detect::kCategories[static_cast<std::size_t>(column - 4)].code);
  // Dictionary columns index kSlotCodes by column − 4, e.g. column 15 → entry 11.
  if (column >= 15 && column <= kColLastCount) return std::string(detect::kSlotCodes[static_cast<std::size_t>(column - 4)]);
  return {};
}

std::string ExtensionOf(std::string_view path) {
  // Only '/' separates folders, and the dot is searched for in the file name only, so a dot in a
  // folder name is ignored.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  // A trailing dot alone ("b.") counts as no extension, while ".bashrc" gives ".BASHRC"; only
  // ASCII letters are upper-cased.
  if (ext.size() == 1) return {};
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ext;
}

ResultsGrid::ResultsGrid() { ResetResultsGrid(); }

void ResultsGrid::ResetResultsGrid() {
  // On the findings and error sheets, one header cell spans columns 2..3 (icon and path); the
  // report sheet has no span.
  sheets_[kFindingsSheet] = Sheet{std::string(kFindingsSheetName), FindingsColumns(), {}, 2, 3};
  sheets_[kErrorSheet] = Sheet{std::string(kErrorSheetName), ErrorColumns(), {}, 2, 3};
  sheets_[kReportSheet] = Sheet{std::string(kReportSheetName), ReportColumns(), {}, -1, -1};
  activeSheet_ = kFindingsSheet;
  iconCache_.clear();
  properties_.clear();
  // The observer is told last, after all sheets and caches are rebuilt.
  if (observer_) observer_->GridReset();
}

void ResultsGrid::ShowSearchColumns(const SearchColumns& columns) {
  // The conditions are stored so that DetectionTotals, ColumnCategoryCode and EndReport read the
  // same selection the columns show.
  columns_ = columns;
  auto& cols = sheets_[kFindingsSheet].columns;
  cols[1].hidden = false;
  cols[2].hidden = false;
  cols[3].width = 49.5;
  cols[3].hidden = false;
  cols[4].width = 10.0;
  cols[4].hidden = false;
  for (int c = 5; c <= 14; ++c) cols[c].width = 6.7;
  // The shared name column is shown when either SHIMEI or MYOUJI is selected.
  cols[5].hidden = !(columns.selected[0] || columns.selected[1]);
  // Categories 2..10 each show or hide their own column through the category table.
  for (int i = 2; i <= 10; ++i) cols[CategoryColumn(i)].hidden = !columns.selected[i];
  for (int k = 1; k <= 5; ++k) {
    Column& col = cols[14 + k];
    const std::string& name = columns.udicNames[k - 1];
    if (!name.empty()) {
      col.hidden = false;
      col.caption = name;
      const std::size_t n = CharCount(name);
      // Names shorter than 5 characters keep the base width; longer names widen it, e.g. 8
      // characters → 8 / 4 × 6.7 = 13.4.
      col.width = n < 5 ? 6.7 : static_cast<double>(n) / 4.0 * 6.7;
    } else {
      col.caption = std::to_string(k) + "辞書";
      col.hidden = true;
    }
  }
  cols[20].hidden = false;
  cols[21].hidden = false;
  cols[22].hidden = false;
  cols[23].hidden = true;
  if (observer_) observer_->GridReset();
}

int ResultsGrid::AddRow(int sheet) {
  Sheet& s = sheets_.at(sheet);
  // The new row has one cell per column, so At on any column of it is in range.
  s.rows.emplace_back(s.columns.size());
  FormatNewRow(sheet);
  return s.RowCount();
}

void ResultsGrid::FormatNewRow(int sheet) {
  Sheet& s = sheets_.at(sheet);
  if (s.rows.empty()) return;
  auto& row = s.rows.back();
  row.resize(s.columns.size());
  for (std::size_t c = 0; c < row.size(); ++c) {
    row[c].colour = kBlack;
    // Filler cells are given Text kind; every new cell starts black with its column's alignment.
    row[c].kind = s.columns[c].kind == CellKind::Filler ? CellKind::Text : s.columns[c].kind;
    row[c].align = s.columns[c].align;
  }
}

void ResultsGrid::SetDataAdd(bool newRow, int column, std::int32_t count,
                             std::string_view detectedStrings, bool reachedMax) {
  Sheet& s = sheets_[kFindingsSheet];
  int r = s.RowCount();
  // A findings call adds a row only when asked to or when the sheet is empty; otherwise it writes
  // into the last row, so a file's counts must come before the next file's newRow call.
  if (newRow || r == 0) {
    flags_.listed = true;
    flags_.findingsRow = true;
    ++counters_.extractedFiles;
    ++counters_.extractedFilesTarget;
    if (observer_) {
      observer_->StatusPanel(5, "抽出:" + FormatThousands(counters_.extractedFiles));
    }
    // The current target's row receives the per-target count, and SetSpDataShow publishes it
    // before the row is added.
    target_.extractedFiles = counters_.extractedFilesTarget;
    SetSpDataShow();
    r = AddRow(kFindingsSheet);
    s.At(r, 0).text = std::to_string(r);
    s.At(r, kColNo).text = std::to_string(r);
    s.At(r, kColIcon).image = GetExtIcon(current_.extension);
    s.At(r, kColPath).text = current_.path;
    s.At(r, kColSize).text = std::to_string(current_.size);
    s.At(r, kColTypeName).text = current_.typeName;
    s.At(r, kColModified).text = FormatGridDate(current_.modified);
    s.At(r, kColCreated).text = FormatGridDate(current_.created);
    s.At(r, kColStatus).text = "抽出";
  }
  // Any column outside 5..19 still adds the row but writes no count.
  if (column >= kColFirstCount && column <= kColLastCount) {
    Cell& cell = s.At(r, column);
    cell.text = std::to_string(count);
    // A count that reached its maximum is shown red, and its note holds the detected strings.
    cell.colour = reachedMax ? kRed : kBlack;
    cell.note.assign(detectedStrings);  // reuses the cell's storage
  }
  Notify(kFindingsSheet, r);
}

void ResultsGrid::SetErrorDataAdd(std::string_view path, std::string_view kind,
                                  std::string_view message) {
  flags_.listed = true;
  Sheet& s = sheets_[kErrorSheet];
  // The number is taken before AddRow, so the status panel shows the number of the row about to be
  // added.
  const int r = s.RowCount() + 1;
  if (observer_) observer_->StatusPanel(6, "情報:" + FormatThousands(r));
  flags_.errorEvent = true;
  ++counters_.errorEvents;
  ++counters_.errorEventsTarget;
  AddRow(kErrorSheet);
  s.At(r, 0).text = std::to_string(r);
  s.At(r, kColNo).text = std::to_string(r);
  s.At(r, kColIcon).image =
      current_.typeName == kFolderTypeName ? "FOLDER" : GetExtIcon(current_.extension);
  s.At(r, kErrColPath).text = std::string(path);
  s.At(r, kErrColSize).text = std::to_string(current_.size);
  s.At(r, kErrColType).text = current_.typeName;
  // An empty kind is stored as "エラー".
  s.At(r, kErrColKind).text = std::string(kind.empty() ? kKindError : kind);
  if (!message.empty()) {
    s.At(r, kErrColMessage).text = std::string(message);
  } else {
    static constexpr std::string_view kOpenable[] = {".LZH",  ".ZIP",  ".TAR",  ".EXE",
                                                     ".XLSX", ".DOCX", ".PPTX", ".VSDX",
                                                     ".PDF",  ".RTF",  ".XML"};
    // Extensions in this list get the "could not be opened" text; all others get "access denied".
    const bool container = std::find(std::begin(kOpenable), std::end(kOpenable),
                                     current_.extension) != std::end(kOpenable);
    s.At(r, kErrColMessage).text = container ? "このファイルは開くことができませんでした。"
                                             : "このファイルはアクセスが拒否されました。";
  }
  // A clock set through SetClock replaces Now, which keeps error times fixed when one is supplied.
  s.At(r, kErrColTime).text = FormatGridDate(clock_ ? clock_() : Now());
  Notify(kErrorSheet, r);
}

void ResultsGrid::SetSpDataShow() {
  // Negative values are clamped on a copy only; target_ keeps what was stored.
  TargetRowValues shown = target_;
  if (shown.searchedBytes < 0) shown.searchedBytes = 0;
  if (shown.searchedFiles < 0) shown.searchedFiles = 0;
  if (shown.extractedFiles < 0) shown.extractedFiles = 0;
  if (observer_) observer_->TargetRow(shown);
}

std::string ResultsGrid::GetExtIcon(std::string_view extension) {
  // With no extension the result is "NONCATEFILE"; otherwise it is "KEY_" plus the extension, e.g.
  // ".TXT" → "KEY_.TXT", and emplace keeps the first cache entry per extension.
  if (extension.empty()) return "NONCATEFILE";
  const std::string key = "KEY_" + std::string(extension);
  iconCache_.emplace(std::string(extension), key);
  return key;
}

void ResultsGrid::ClearIcons() {
  // The report sheet has no icons, so only the findings and error sheets are cleared.
  for (int sheet : {kFindingsSheet, kErrorSheet}) {
    for (auto& row : sheets_[sheet].rows) {
      if (row.size() > kColIcon) row[kColIcon].image.clear();
    }
  }
}

void ResultsGrid::RebuildIcons() {
  for (auto& row : sheets_[kFindingsSheet].rows) {
    // The extension is taken from each row's path text because current_ describes only the latest
    // file; rows too short for the path are skipped.
    if (row.size() > kColPath) row[kColIcon].image = GetExtIcon(ExtensionOf(row[kColPath].text));
  }
  for (auto& row : sheets_[kErrorSheet].rows) {
    if (row.size() <= kErrColType) continue;
    // Error rows whose type is "フォルダ" get the folder image instead of an extension key.
    row[kColIcon].image = row[kErrColType].text == kFolderTypeName
                              ? std::string("FOLDER")
                              : GetExtIcon(ExtensionOf(row[kErrColPath].text));
  }
}

}  // namespace kensora::results
