// The results grid model (the SpResult grid of KVFMMNGN, without its view): three sheets
// of cells with text, note, colour, alignment and kind, the column layout of each sheet,
// the counters kept with the grid and the per-file flags the walk reads.
//
// Plain data and operations; a window or the headless scanner views it through
// GridObserver. Data rows are numbered from 1 (row 0 is the header row, whose captions
// live in the column records).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "results/date_time.h"

namespace kensora::results {

enum class CellKind : std::uint8_t { Text = 0, Number = 1, NumberSep = 2, Picture = 3, Filler = 4 };
enum class Align : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kRed = 0xFF0000;
inline constexpr std::uint32_t kBlue = 0x0000FF;

struct Cell {
  std::string text;   // the value as shown (numbers as plain decimal digits)
  std::string note;   // tool tip text (detected strings of a count cell)
  std::string image;  // picture cells: image key ("KEY_.TXT", "NONCATEFILE", "FOLDER"); not saved
  std::uint32_t colour = kBlack;
  Align align = Align::Left;
  CellKind kind = CellKind::Text;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Column {
  std::string caption;
  double width = 0;
  bool hidden = false;
  Align align = Align::Left;  // alignment of the column's data cells
  CellKind kind = CellKind::Text;
  friend bool operator==(const Column&, const Column&) = default;
};

struct Sheet {
  std::string name;
  std::vector<Column> columns;  // index = grid column (0 is the hidden row-number column)
  std::vector<std::vector<Cell>> rows;  // rows[r - 1] is data row r
  int headerSpanFirst = -1, headerSpanLast = -1;  // header cell spanning columns, or -1

  int RowCount() const { return static_cast<int>(rows.size()); }
  int ColumnCount() const { return static_cast<int>(columns.size()); }
  // Data row r (1-based), column c. Out-of-range access is a programming error.
  Cell& At(int r, int c) { return rows.at(r - 1).at(c); }
  const Cell& At(int r, int c) const { return rows.at(r - 1).at(c); }
  // Text of a cell, empty when the row or column does not exist.
  std::string_view TextAt(int r, int c) const;
  friend bool operator==(const Sheet&, const Sheet&) = default;
};

enum SheetNo : int { kFindingsSheet = 0, kErrorSheet = 1, kReportSheet = 2 };

inline constexpr std::string_view kFindingsSheetName = "検索抽出ファイル一覧";
inline constexpr std::string_view kErrorSheetName = "エラーイベント情報";
inline constexpr std::string_view kReportSheetName = "検索結果レポート";

// Findings sheet columns.
inline constexpr int kColNo = 1, kColIcon = 2, kColPath = 3, kColSize = 4;
inline constexpr int kColFirstCount = 5, kColLastCount = 19;
inline constexpr int kColTypeName = 20, kColModified = 21, kColCreated = 22, kColStatus = 23;
// Error event sheet columns.
inline constexpr int kErrColPath = 3, kErrColSize = 4, kErrColType = 5, kErrColKind = 6,
                     kErrColMessage = 7, kErrColTime = 8;
// Report sheet columns.
inline constexpr int kRepColSection = 1, kRepColName = 2, kRepColNumber = 3, kRepColItem = 4,
                     kRepColValue = 5, kRepColContent = 6;

inline constexpr std::string_view kFolderTypeName = "フォルダ";
inline constexpr std::string_view kKindError = "エラー";
inline constexpr std::string_view kKindExcluded = "除外";

// What a row needs to know of the file being searched (filled by the walk).
struct RowFileInfo {
  std::string path;       // full path, raw bytes
  std::string name;       // file name
  std::string folder;     // containing folder
  std::int64_t size = 0;
  std::string typeName;   // file type name ("フォルダ" for folders)
  std::string extension;  // "." + upper-case extension, or empty
  DateTime modified, created, accessed;
};

// The search conditions that decide the findings sheet's columns.
struct SearchColumns {
  // Indexed by CategoryIndex (memory order): SHIMEI, MYOUJI, JHUSHO, TEL, MAIL, CREDIT,
  // KOUZA, KIMITSU, PW, PI, FREE.
  std::array<bool, 11> selected{};
  // Names of the dictionaries in user dictionary slots 1..5; empty = slot not in use.
  std::array<std::string, 5> udicNames;
};

// Findings column of a category in memory order (SHIMEI and MYOUJI share column 5).
int CategoryColumn(int categoryIndex);
// Category code of a findings count column under the given conditions ("SHIMEI",
// "MYOUJI", "JHUSHO", ..., "UDIC1" ... "UDIC5"), or empty.
std::string ColumnCategoryCode(int column, const SearchColumns& columns);

struct GridCounters {
  std::int32_t extractedFiles = 0;        // findings rows of the search
  std::int32_t extractedFilesTarget = 0;  // findings rows of the current target
  std::int32_t errorEvents = 0;           // error rows of the search
  std::int32_t errorEventsTarget = 0;     // error rows of the current target
};

// Per-file flags, reset by the walk for every file.
struct FileFlags {
  bool listed = false;
  bool findingsRow = false;
  bool errorEvent = false;
};

// The current target's row of the target grid as SetSpDataShow writes it.
struct TargetRowValues {
  std::int64_t searchedBytes = 0;
  std::int64_t searchedFiles = 0;
  std::int32_t extractedFiles = 0;
  std::string state;
};

// How a front end follows the grid. Every callback has an empty default.
class GridObserver {
 public:
  virtual ~GridObserver() = default;
  // Status bar panel n (1..7) shows the text.
  virtual void StatusPanel(int /*panel*/, const std::string& /*text*/) {}
  // A row was added to or changed on a sheet (scroll it into view).
  virtual void RowChanged(int /*sheet*/, int /*row*/) {}
  // The whole grid was rebuilt (reset, columns shown, log loaded).
  virtual void GridReset() {}
  // The current target's row of the target grid.
  virtual void TargetRow(const TargetRowValues& /*values*/) {}
};

class ResultsGrid {
 public:
  ResultsGrid();

  void SetObserver(GridObserver* observer) { observer_ = observer; }

  // Builds the three sheets empty with their layout; forgets the icon cache.
  void ResetResultsGrid();
  // Sets the findings sheet's columns for the run's conditions.
  void ShowSearchColumns(const SearchColumns& columns);
  const SearchColumns& Columns() const { return columns_; }
  void SetColumns(const SearchColumns& columns) { columns_ = columns; }

  // The file whose findings and errors are being entered.
  void SetCurrentFile(const RowFileInfo& file) { current_ = file; }
  const RowFileInfo& CurrentFile() const { return current_; }
  // The same record to be filled in place (a run describes every file it meets).
  RowFileInfo& CurrentFileToFill() { return current_; }

  // A category count of the current file at or above its minimum.
  void SetDataAdd(bool newRow, int column, std::int32_t count, std::string_view detectedStrings,
                  bool reachedMax);
  // An error or exclusion of the current file or folder (empty kind = "エラー", empty
  // message = the default for the current extension).
  void SetErrorDataAdd(std::string_view path, std::string_view kind, std::string_view message);
  // The error event time (the present time unless replaced).
  void SetClock(DateTime (*clock)()) { clock_ = clock; }

  // Gives the last row of a sheet its cell kinds and alignments.
  void FormatNewRow(int sheet);

  // Writes the current target's counters to its row (each 0 when not positive).
  void SetSpDataShow();
  TargetRowValues& CurrentTarget() { return target_; }

  // Counters and flags.
  GridCounters& Counters() { return counters_; }
  const GridCounters& Counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }
  void ZeroTargetCounters() {
    counters_.extractedFilesTarget = 0;
    counters_.errorEventsTarget = 0;
  }
  FileFlags& Flags() { return flags_; }
  void ResetFileFlags() { flags_ = {}; }

  // Sheets.
  Sheet& GetSheet(int n) { return sheets_.at(n); }
  const Sheet& GetSheet(int n) const { return sheets_.at(n); }
  int ActiveSheet() const { return activeSheet_; }
  void SetActiveSheet(int n) { activeSheet_ = n; }

  // Grid lines (GRIDSHOW).
  bool GridLines() const { return gridLines_; }
  void ApplyGridLook(bool gridLines) { gridLines_ = gridLines; }

  // Image key of an extension for a picture cell; remembered once per extension.
  std::string GetExtIcon(std::string_view extension);
  // Empties / rebuilds the icon cells of the findings and error sheets.
  void ClearIcons();
  void RebuildIcons();

  // Named values saved with the grid (search ID, run counts the sheets do not hold).
  std::map<std::string, std::string>& Properties() { return properties_; }
  const std::map<std::string, std::string>& Properties() const { return properties_; }

  // Appends an empty, formatted row to a sheet and returns its number.
  int AddRow(int sheet);

 private:
  void Notify(int sheet, int row) {
    if (observer_) observer_->RowChanged(sheet, row);
  }

  std::array<Sheet, 3> sheets_;
  int activeSheet_ = kFindingsSheet;
  bool gridLines_ = true;
  SearchColumns columns_;
  RowFileInfo current_;
  GridCounters counters_;
  FileFlags flags_;
  TargetRowValues target_;
  std::map<std::string, std::string> properties_;
  std::map<std::string, std::string> iconCache_;
  GridObserver* observer_ = nullptr;
  DateTime (*clock_)() = nullptr;
};

// Upper-case extension with its dot ("a/b.txt" -> ".TXT"), empty when there is none.
std::string ExtensionOf(std::string_view path);

}  // namespace kensora::results
