// The report rows of the main window's search start and end (StartReport, EndReport,
// AddReportRow, ColourReportCell) and their event log lines.
#include "results/report.h"

#include <array>

#include "detect/categories.h"

namespace kensora::results {

namespace {

// The report's sixteen conditions: the fixed categories in report order, then UDIC1..5.
constexpr std::array<std::string_view, 16> kConditionCodes = [] {
  // Each fixed category lands at its reportNumber − 1, so report order comes from the category
  // table and not from the order of kCategories; indexes 11..15 then take the codes of user
  // dictionary slots 1..5.
  std::array<std::string_view, 16> codes{};
  for (const detect::CategoryInfo& c : detect::kCategories) codes[c.reportNumber - 1] = c.code;
  for (int k = 0; k < 5; ++k) codes[11 + k] = detect::kSlotCodes[detect::UdicSlot(k + 1)];
  return codes;
}();

// Memory-order category index of report conditions 1..11.
constexpr int ConditionCategory(int k) {
  return static_cast<int>(detect::CategoryOfReportNumber(k + 1)->index);
}

// Plain decimal with no thousands separators, for report cells and totals.
std::string Plain(std::int64_t v) { return std::to_string(v); }

}  // namespace

// k is 1-based; anything outside 1..16 gives an empty view instead of an out-of-range read.
std::string_view ConditionCode(int k) {
  return k >= 1 && k <= 16 ? kConditionCodes[k - 1] : std::string_view{};
}

void AddReportRow(ResultsGrid& grid, int section, std::string_view sectionName, int itemNumber,
                  std::string_view item, bool itemRight, std::string_view value, bool valueRight,
                  std::string_view content) {
  // The row is appended and formatted first, so every cell below already has its column's kind and
  // alignment; column 0 then gets the row's own number.
  const int r = grid.AddRow(kReportSheet);
  Sheet& s = grid.GetSheet(kReportSheet);
  s.At(r, 0).text = std::to_string(r);
  if (section > 0) s.At(r, kRepColSection).text = std::to_string(section);
  if (section == -1) s.At(r, kRepColSection).text = "★";
  s.At(r, kRepColName).text = std::string(sectionName);
  // Item number 0 leaves the number cell blank, which is how continuation and list rows are
  // written.
  if (itemNumber > 0) s.At(r, kRepColNumber).text = std::to_string(itemNumber);
  s.At(r, kRepColItem).text = std::string(item);
  s.At(r, kRepColItem).align = itemRight ? Align::Right : Align::Left;
  s.At(r, kRepColValue).text = std::string(value);
  s.At(r, kRepColValue).align = valueRight ? Align::Right : Align::Left;
  s.At(r, kRepColContent).text = std::string(content);
}

// Colours only the last row, so it must be called right after the AddReportRow it belongs to; with
// no rows or a column outside the sheet it does nothing.
void ColourReportCell(ResultsGrid& grid, int column, std::uint32_t colour) {
  Sheet& s = grid.GetSheet(kReportSheet);
  if (s.RowCount() == 0 || column < 0 || column >= s.ColumnCount()) return;
  s.At(s.RowCount(), column).colour = colour;
}

// Any mode other than 0 or 1 falls to the date-specified text, which embeds searchDay as given.
std::string SearchModeText(int searchMode, std::string_view searchDay) {
  switch (searchMode) {
    case 0: return "通常検索";
    case 1: return "クイック検索";
    default: return "日付指定検索(" + std::string(searchDay) + "以降に変化があった分のみ)";
  }
}

// Any value other than 0 or 1 is reported as the exclusion mode.
std::string ExtensionModeText(int findMode) {
  if (findMode == 0) return "すべてのファイルが対象";
  if (findMode == 1) return "指定した拡張子のみ対象";
  return "指定した拡張子を除く";
}

void StartReport(ResultsGrid& grid, const ReportStart& in, EventLog& log) {
  // Without settings the operator cells come from default-constructed SystemSettings, so the
  // report can still be written.
  static const SystemSettings kDefaults;
  const SystemSettings& st = in.settings ? *in.settings : kDefaults;
  const platform::TerminalInfo& t = in.terminal;

  AddReportRow(grid, -1, "【検索結果レポート】", 0, {}, false, {}, false, {});
  ColourReportCell(grid, kRepColSection, kBlue);
  ColourReportCell(grid, kRepColName, kBlue);
  AddReportRow(grid, 0, {}, 0, "【検索条件CD】", false, in.conditionCode, false,
               SearchModeText(in.searchMode, in.searchDay));
  // The mode text is blue only for a normal search (mode 0); quick and date-specified searches are
  // shown in red.
  ColourReportCell(grid, kRepColContent, in.searchMode == 0 ? kBlue : kRed);

  AddReportRow(grid, 1, "端末情報", 1, "コンピュータ名", false, t.computerName, false, {});
  AddReportRow(grid, 0, {}, 2, "利用者名(社員番号)", false, st.USERNAME, false, st.STAFFID);
  AddReportRow(grid, 0, {}, 3, "法人名(所属部署)", false, st.CORPORATIONNAME, false, st.POSTNAME);
  AddReportRow(grid, 0, {}, 4, "管理番号(端末説明)", false, st.PCNUMBER, false, st.PCCAPTION);
  AddReportRow(grid, 0, {}, 5, "IPアドレス(MACアドレス)", false, t.ipAddress, false, t.macAddress);
  AddReportRow(grid, 0, {}, 6, "ユーザ名(ドメイン／ワークグループ名)", false, t.userName, false,
               t.domain);
  AddReportRow(grid, 0, {}, 7, "ローカルディスク情報", false, t.localDisks, false, {});
  AddBlankReportRow(grid);

  // Selected roots are joined with spaces; scanning stops at the first unselected local fixed
  // drive and marks the run partial, so the summary holds only the roots selected before that
  // drive.
  if (in.driveMode) {
    std::string summary;
    bool partial = false;
    for (const ReportDrive& d : in.drives) {
      if (d.selected) {
        summary += d.root + " ";
      } else if (d.localFixed) {
        partial = true;
        break;
      }
    }
    AddReportRow(grid, 2, "検索対象", 1, "【ドライブ指定】", false, summary, false,
                 partial ? "一部のローカルディスクが選択されていません。"
                         : "すべてのローカルディスクが選択されています。");
    ColourReportCell(grid, kRepColContent, partial ? kRed : kBlack);
  } else {
    AddReportRow(grid, 2, "検索対象", 1, "【ファイルフォルダ指定】", false,
                 std::to_string(in.targets.size()) + " 個のファイルフォルダが指定されています。",
                 false, {});
    // Targets are listed as right-aligned "(1)", "(2)", … in the order of in.targets.
    int k = 0;
    for (const ReportTarget& target : in.targets) {
      AddReportRow(grid, 0, {}, 0, "(" + std::to_string(++k) + ")", true, target.path, false,
                   "【" + target.kindName + "】");
    }
  }
  AddBlankReportRow(grid);

  // Computed once so the grid and the log show the same text.
  const std::string extMode = ExtensionModeText(st.FINDMODE);
  AddReportRow(grid, 3, "検索処理情報", 1, "検索処理ID", false, in.searchId, false, {});
  AddReportRow(grid, 0, {}, 2, "検索対象", false, extMode, false, {});
  // EndReport appends its rows to this section, so it must follow StartReport with no other report
  // rows in between.
  AddReportRow(grid, 0, {}, 3, "開始時刻", false, FormatGridDate(in.start), false, {});

  log.WriteLine("[端末情報]");
  log.WriteLine("検索条件CD:" + in.conditionCode);
  log.WriteLine("コンピュータ名:" + t.computerName);
  log.WriteLine("IPアドレス(MACアドレス):" + t.ipAddress + "," + t.macAddress);
  log.WriteLine("ユーザ名(ドメイン):" + t.userName + "," + t.domain);
  log.WriteLine("ローカルディスク情報:" + t.localDisks);
  // The kCrLf prefix puts a blank line before each bracketed log heading.
  log.WriteLine(std::string(kCrLf) + "[検索処理開始]");
  if (in.driveMode) {
    log.WriteLine("ドライブ指定");
  } else {
    log.WriteLine("ファイルフォルダ指定");
    for (const ReportTarget& target : in.targets) log.WriteLine(target.path);
  }
  log.WriteLine("検索対象:" + extMode);
  log.WriteLine("開始時刻:" + FormatGeneralDate(in.start));
  if (in.unattended) log.WriteTimed("自動実行モードで検索処理を開始します...", true);
  // Written last, so lines the log receives afterwards fall under this heading.
  log.WriteLine(std::string(kCrLf) + "[検索処理ファイル]");
}

std::array<std::int64_t, 16> DetectionTotals(const ResultsGrid& grid) {
  std::array<std::int64_t, 16> totals{};
  const Sheet& s = grid.GetSheet(kFindingsSheet);
  const SearchColumns& cols = grid.Columns();
  // Data rows start at 1; each count cell adds to exactly one of the 16 totals.
  for (int r = 1; r <= s.RowCount(); ++r) {
    for (int c = kColFirstCount; c <= kColLastCount; ++c) {
      const std::string_view text = s.TextAt(r, c);
      if (text.empty()) continue;
      std::int64_t v = 0;
      // Any non-digit, such as a minus sign, makes the cell count as 0; once the value passes
      // 2^40, digits stop being read and the partial value is kept.
      for (char ch : text) {
        if (ch < '0' || ch > '9') {
          v = 0;
          break;
        }
        v = v * 10 + (ch - '0');
        if (v > (std::int64_t{1} << 40)) break;
      }
      int k;  // condition index 0..15
      // Column 5 is shared by SHIMEI and MYOUJI: it counts toward condition 2 (index 1) only when
      // MYOUJI is selected without SHIMEI, otherwise toward condition 1.
      if (c == kColFirstCount) {
        k = cols.selected[1] && !cols.selected[0] ? 1 : 0;
      } else if (c <= 14) {
        // Columns 6..14 hold memory-order categories 2..10, e.g. column 6 → category 2; the loop
        // finds the report index of that category, and k stays 0 if none matches.
        const int category = c - 4;  // memory order
        k = 0;
        for (int i = 0; i < 11; ++i) {
          if (ConditionCategory(i) == category) k = i;
        }
      } else {
        // Dictionary columns 15..19 map to indexes 11..15, e.g. column 15 → UDIC1 at index 11.
        k = 11 + (c - 15);
      }
      totals[k] += v;
    }
  }
  return totals;
}

void EndReport(ResultsGrid& grid, const ReportEnd& in, EventLog& log) {
  // Computed once and shared by the report row and the log line.
  const std::string elapsed = FormatElapsed(SecondsBetween(in.start, in.end));
  const std::string state = in.stopped ? "処理中断" : "処理完了";
  AddReportRow(grid, 0, {}, 2, "終了時刻", false, FormatGridDate(in.end), false, {});
  AddReportRow(grid, 0, {}, 3, "処理時間", false, elapsed, false, {});
  AddReportRow(grid, 0, {}, 4, "処理区分", false, state, false,
               in.stopped ? "ユーザによって処理がキャンセルされました。" : "");
  // Only a cancelled run colours its content cell red.
  if (in.stopped) ColourReportCell(grid, kRepColContent, kRed);
  AddBlankReportRow(grid);

  // extractedFiles and errorEvents are the counters SetDataAdd and SetErrorDataAdd raise, one per
  // findings or error row.
  const GridCounters& n = grid.Counters();
  AddReportRow(grid, 4, "検索結果情報", 1, "総サーチファイル", false, Plain(in.filesMet), true, "個中");
  AddReportRow(grid, 0, {}, 2, "対象ファイル", false, Plain(in.filesSearched), true, "個");
  AddReportRow(grid, 0, {}, 3, "対象外ファイル", false, Plain(in.filesNotSearched), true, "個");
  AddReportRow(grid, 0, {}, 4, "検索抽出ファイル", false, Plain(n.extractedFiles), true, "個");
  AddReportRow(grid, 0, {}, 5, "エラーイベント情報", false, Plain(n.errorEvents), true, "個");
  AddReportRow(grid, 0, {}, 6, "総サーチファイルサイズ", false, Plain(in.bytesMet), true, "バイト");
  AddBlankReportRow(grid);

  const SearchColumns& cols = grid.Columns();
  const auto totals = DetectionTotals(grid);
  for (int k = 1; k <= 16; ++k) {
    std::string label;
    if (k <= 11) {
      // Whether a condition was searched comes from the selection stored by ShowSearchColumns or
      // SetColumns, looked up through the condition's memory-order category.
      const bool searched = cols.selected[ConditionCategory(k - 1)];
      const std::string_view name = detect::CategoryOfReportNumber(k)->reportName;
      if (!searched) {
        label = "[　 ]" + std::string(name);
      } else if (k <= 2) {
        label = "[●]" + std::string(name) + "（" + in.nameLevelText + ")";
      } else if (k == 11) {
        label = "[●]" + std::string(name) + "（" + in.freeKeywordText + ")";
      } else {
        label = "[●]" + std::string(name);
      }
    } else {
      // Conditions 12..16 are slots 1..5; a slot counts as used when its dictionary name is
      // non-empty.
      const int slot = k - 11;
      const std::string& dic = cols.udicNames[slot - 1];
      label = dic.empty() ? "[　 ]ユーザ辞書" + std::to_string(slot)
                          : "[●]ユーザ辞書" + std::to_string(slot) + ":" + dic;
    }
    // Only the first condition row carries the section number and name.
    AddReportRow(grid, k == 1 ? 5 : 0, k == 1 ? "検索結果抽出情報" : "", k, label, false,
                 Plain(totals[k - 1]), true, "個");
  }
  AddBlankReportRow(grid);

  const Sheet& found = grid.GetSheet(kFindingsSheet);
  AddReportRow(grid, 6, "検索抽出ファイル一覧", 0, "抽出ファイル数", true, Plain(n.extractedFiles),
               true, "個");
  for (int r = 1; r <= found.RowCount(); ++r) {
    std::string summary;
    for (int c = kColFirstCount; c <= kColLastCount; ++c) {
      const std::string_view v = found.TextAt(r, c);
      // Empty cells, "0" and values starting with '-' are left out of a row's summary; each count
      // kept appears as "[caption] value ", using the column's current caption.
      if (v.empty() || v == "0" || v[0] == '-') continue;
      summary += "[" + found.columns[c].caption + "] " + std::string(v) + " ";
    }
    AddReportRow(grid, 0, {}, 0, "(" + std::to_string(r) + ")", true,
                 std::string(found.TextAt(r, kColPath)), false, summary);
  }
  AddBlankReportRow(grid);

  const Sheet& errors = grid.GetSheet(kErrorSheet);
  AddReportRow(grid, 7, "エラーイベント情報", 0, "エラーイベント情報ファイル数", true,
               Plain(n.errorEvents), true, "個");
  // Each error row is listed with its path and "【kind】message".
  for (int r = 1; r <= errors.RowCount(); ++r) {
    AddReportRow(grid, 0, {}, 0, "(" + std::to_string(r) + ")", true,
                 std::string(errors.TextAt(r, kErrColPath)), false,
                 "【" + std::string(errors.TextAt(r, kErrColKind)) + "】" +
                     std::string(errors.TextAt(r, kErrColMessage)));
  }

  log.WriteLine(std::string(kCrLf) + "[検索処理終了]");
  log.WriteLine("終了時刻:" + FormatGeneralDate(in.end));
  log.WriteLine("処理時間:" + elapsed);
  log.WriteLine("処理区分:" + state);
  // The report sheet becomes the active sheet once it is complete.
  grid.SetActiveSheet(kReportSheet);
}

}  // namespace kensora::results
