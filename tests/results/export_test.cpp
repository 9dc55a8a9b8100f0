/*
 * Tests the export of a finished search grid to CSV, tab-separated text, HTML, XML, a spreadsheet
 * workbook and a copied search log. It also tests the self-verification record, the report mail
 * link and the automatic report save. MakeGrid builds one grid with awkward file names, and every
 * export test writes it out. The output is then read back the way a consumer would: a strict CSV
 * parser, libxml2's HTML and XML parsers with XPath, or the unpacked workbook parts, so quoting
 * and escaping faults show up instead of byte differences. The failure tests shrink the file-size
 * limit or point at a missing folder, and expect a message and an untouched previous file.
 */
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>

#include "results/auto_save.h"
#include "results/export.h"
#include "results/report.h"
#include "results/report_mail.h"
#include "results/search_log.h"
#include "results/self_verify.h"
#include "test_support.h"
#include "text/encoding.h"
#include "text/width.h"

namespace kensora::results {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// A comma, double quotes and non-ASCII text in one name, so a CSV writer that fails to quote the
// field or double its quotes would split or break the path field.
constexpr const char* kCommaPath = "/data/名簿, \"最新\".csv";
// Markup, a leading equals sign with a formula and an ampersand in one name: HTML and XML must
// escape it, and the workbook must keep it as a text cell, not a formula.
constexpr const char* kHostilePath = "/data/<script>alert(1)</script>=SUM(A1)&.txt";

// A finished search: two findings rows (one with a count at its maximum), an error row
// and a report sheet.
ResultsGrid MakeGrid() {
  ResultsGrid grid;
  SearchColumns cols;
  cols.selected[0] = true;  // SHIMEI
  cols.selected[3] = true;  // TEL
  cols.selected[4] = true;  // MAIL
  // Among the category columns only 氏名, 電話番号 and メール become visible, which fixes the nine CSV
  // columns checked below.
  grid.ShowSearchColumns(cols);
  RowFileInfo f;
  f.path = kCommaPath;
  f.size = 1234;
  f.extension = ".CSV";
  grid.SetCurrentFile(f);
  // The first call for each file passes true and later calls pass false, which keeps one file's
  // findings on one row; the last argument marks a count at its maximum. The count written at
  // kColFirstCount appears under 氏名 in the CSV.
  grid.SetDataAdd(true, kColFirstCount, 3, "山田太郎, 佐藤花子", false);
  grid.SetDataAdd(false, CategoryColumn(3), 12, "03-1234-5678", true);
  f.path = kHostilePath;
  f.size = 10;
  f.extension = ".TXT";
  grid.SetCurrentFile(f);
  grid.SetDataAdd(true, CategoryColumn(4), 1, "a@example.jp", false);
  // The tab in this name forces the text export to replace it, and the empty kind and message
  // leave the grid to fill in its defaults.
  grid.SetErrorDataAdd("/data/locked\tname.txt", "", "");
  // A header row plus five item rows, so the report sheet has content for the auto-save test,
  // which looks for 項目 in the saved report.
  AddReportRow(grid, -1, "【検索結果レポート】", 0, {}, false, {}, false, {});
  for (int i = 0; i < 5; ++i) AddReportRow(grid, 0, {}, i + 1, "項目", false, "値", false, {});
  return grid;
}

// RFC 4180 reader: fields may be quoted, quotes doubled, CR LF ends a record.
std::vector<std::vector<std::string>> ParseCsv(std::string_view s) {
  // Starts with one open record; each CR LF closes it and opens another, so well-formed input
  // always ends with an empty record, which is checked and then dropped. Example: a,"b""c"
  // followed by CR LF yields one record [a, b"c], and empty input yields no records.
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, fieldStarted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && !fieldStarted) {
      // A quote opens quoting only at the start of a field; a quote met later outside quotes falls
      // to the last branch and is kept as a literal character.
      quoted = fieldStarted = true;
    } else if (c == ',') {
      // Closes the field even when it is empty, so a,,b gives three fields.
      rows.back().push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      fieldStarted = false;
      rows.emplace_back();
      ++i;
    } else {
      EXPECT_NE(c, '\n') << "bare line feed outside quotes";
      field += c;
      fieldStarted = true;
    }
  }
  // A file that does not end in CR LF leaves text in field or an unfinished last record, and
  // either one fails here.
  EXPECT_TRUE(rows.back().empty() && field.empty()) << "last record not ended by CR LF";
  rows.pop_back();
  return rows;
}

std::vector<std::string> XPathTexts(xmlDocPtr doc, const char* expr) {
  std::vector<std::string> out;
  // Binds the prefix s to the SpreadsheetML main namespace so the workbook, shared string and
  // sheet queries can name their elements; the HTML and plain XML queries use no prefix.
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathRegisterNs(ctx, BAD_CAST "s",
                     BAD_CAST "http://schemas.openxmlformats.org/spreadsheetml/2006/main");
  xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST expr, ctx);
  // Collects the text content of each matched node in document order. No match or a failed
  // evaluation gives an empty list, and a node without content gives an empty string. The caller
  // keeps ownership of doc.
  if (res && res->nodesetval) {
    for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
      xmlChar* t = xmlNodeGetContent(res->nodesetval->nodeTab[i]);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      xmlFree(t);
    }
  }
  xmlXPathFreeObject(res);
  xmlXPathFreeContext(ctx);
  return out;
}

xmlDocPtr ReadXmlFile(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  // XML_PARSE_NONET forbids network fetches during the parse; input that is not well-formed gives
  // nullptr, and the caller frees a returned document with xmlFreeDoc.
  return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), path.c_str(), nullptr,
                       XML_PARSE_NONET);
}

TEST(Export, CsvAndTextReadBackByTheirReaders) {
  TempDir dir;
  const ResultsGrid grid = MakeGrid();
  const std::string csv = dir.Path("out.CSV");
  ASSERT_TRUE(ExportResults(grid, {ExportType::Csv, kFindingsSheet, csv, {}}).ok);
  std::string bytes = ReadBytes(csv);
  // The CSV starts with the UTF-8 byte-order mark, and the parser reads only what follows it.
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  const auto rows = ParseCsv(std::string_view(bytes).substr(3));
  // A header plus the two findings rows; the error row belongs to another sheet and is not part of
  // this export.
  ASSERT_EQ(rows.size(), 3u);
  // Visible columns only: NO, path, size, 氏名, 電話番号, メール, type, modified, created.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"NO", "検索抽出ファイル一覧", "サイズ(B)", "氏名",
                                                "電話番号", "メール", "ファイル種類", "更新日時",
                                                "作成日時"}));
  EXPECT_EQ(rows[1][1], kCommaPath);
  EXPECT_EQ(rows[1][3], "3");
  EXPECT_EQ(rows[1][4], "12");
  EXPECT_EQ(rows[2][1], kHostilePath);
  // Equal field counts on every record show that the commas and quotes inside names did not split
  // a field.
  for (const auto& r : rows) EXPECT_EQ(r.size(), rows[0].size());

  const std::string txt = dir.Path("err.TXT");
  ASSERT_TRUE(ExportResults(grid, {ExportType::Text, kErrorSheet, txt, {}}).ok);
  bytes = ReadBytes(txt);
  // The tab inside the error file name must become a space, because a tab separates cells in this
  // format.
  EXPECT_NE(bytes.find("/data/locked name.txt\t"), std::string::npos) << "tab inside a cell";
  // Skips three leading bytes, as for the CSV, and compares the header up to the first CR LF.
  EXPECT_EQ(bytes.substr(3, bytes.find("\r\n") - 3),
            "NO\tファイル名\tサイズ\tファイル種類\t区分\t内容\tエラー日時");
}

TEST(Export, HtmlAndXmlAreWellFormedWithHostileNames) {
  TempDir dir;
  ResultsGrid grid = MakeGrid();
  // A note holding a character XML 1.0 forbids.
  grid.GetSheet(kFindingsSheet).At(2, CategoryColumn(4)).note = std::string("a\x01@example.jp");

  const std::string html = dir.Path("a.HTML");
  ASSERT_TRUE(ExportResults(grid, {ExportType::Html, kFindingsSheet, html, {}}).ok);
  const std::string hb = ReadBytes(html);
  // The raw bytes must hold no literal script tag, which shows the markup in the name was escaped.
  EXPECT_EQ(hb.find("<script>"), std::string::npos);
  // HTML_PARSE_NOERROR silences parser warnings and HTML_PARSE_NONET blocks network fetches; a
  // successful parse shows the output is readable HTML.
  htmlDocPtr hdoc = htmlReadMemory(hb.data(), static_cast<int>(hb.size()), "a.html", "UTF-8",
                                   HTML_PARSE_NOERROR | HTML_PARSE_NONET);
  ASSERT_NE(hdoc, nullptr);
  // The second body row's second cell must give back the hostile name as plain text once entities
  // are decoded.
  const auto cells = XPathTexts(hdoc, "//tbody/tr[2]/td[2]");
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0], kHostilePath);
  EXPECT_TRUE(XPathTexts(hdoc, "//script").empty());
  xmlFreeDoc(hdoc);

  const std::string xml = dir.Path("a.XML");
  ASSERT_TRUE(ExportResults(grid, {ExportType::Xml, kFindingsSheet, xml, {}}).ok);
  xmlDocPtr doc = ReadXmlFile(xml);
  ASSERT_NE(doc, nullptr) << "not well-formed";
  // One collection_element per findings row; the path cell of the second one must hold the exact
  // hostile name.
  EXPECT_EQ(XPathTexts(doc, "/root_element/collection_element").size(), 2u);
  EXPECT_EQ(XPathTexts(doc, "/root_element/collection_element[2]/cell[@caption='検索抽出ファイル一覧']"),
            std::vector<std::string>{kHostilePath});
  xmlFreeDoc(doc);
}

TEST(Export, WorkbookHoldsThreeSheetsCaptionsNumbersAndComments) {
  TempDir dir;
  const ResultsGrid grid = MakeGrid();
  const std::string book = dir.Path("book.XLSX");
  // The Workbook type with sheet index 0 writes all three sheets into one file.
  const ExportOutcome out = ExportResults(grid, {ExportType::Workbook, 0, book, {}});
  ASSERT_TRUE(out.ok) << out.message;
  const std::string unpacked = dir.Path("x");
  // Unpacks the archive with an external extractor command, which must be on the path; both names
  // are wrapped in single quotes for the shell.
  const std::string cmd = "7z x -y -o'" + unpacked + "' '" + book + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  xmlDocPtr wb = ReadXmlFile(unpacked + "/xl/workbook.xml");
  ASSERT_NE(wb, nullptr);
  // Sheet order in the workbook follows the grid's order: findings, errors, report.
  EXPECT_EQ(XPathTexts(wb, "//s:sheet/@name"),
            (std::vector<std::string>{"検索抽出ファイル一覧", "エラーイベント情報", "検索結果レポート"}));
  xmlFreeDoc(wb);

  xmlDocPtr ss = ReadXmlFile(unpacked + "/xl/sharedStrings.xml");
  ASSERT_NE(ss, nullptr);
  const auto strings = XPathTexts(ss, "//s:si");
  xmlFreeDoc(ss);
  xmlDocPtr sheet = ReadXmlFile(unpacked + "/xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet, nullptr);
  // Row 1: captions (shared strings); row 3, column B: the hostile name as text, not a formula.
  const auto a1 = XPathTexts(sheet, "//s:row[@r='1']/s:c[@r='A1']/s:v");
  ASSERT_EQ(a1.size(), 1u);
  EXPECT_EQ(strings.at(std::stoul(a1[0])), "NO");
  // No formula element anywhere in the sheet, so the name beginning with an equals sign was not
  // stored as a formula.
  EXPECT_TRUE(XPathTexts(sheet, "//s:f").empty());
  const auto b3 = XPathTexts(sheet, "//s:c[@r='B3']/s:v");
  ASSERT_EQ(b3.size(), 1u);
  EXPECT_EQ(strings.at(std::stoul(b3[0])), kHostilePath);
  // D2 is the 氏名 count, a number cell.
  EXPECT_EQ(XPathTexts(sheet, "//s:c[@r='D2' and not(@t)]/s:v"), std::vector<std::string>{"3"});
  xmlFreeDoc(sheet);

  const std::string comments = ReadBytes(unpacked + "/xl/comments1.xml");
  // Findings strings become cell comments, including the one with a comma inside it.
  EXPECT_NE(comments.find("03-1234-5678"), std::string::npos);
  EXPECT_NE(comments.find("山田太郎, 佐藤花子"), std::string::npos);
  const std::string styles = ReadBytes(unpacked + "/xl/styles.xml");
  // The colour is stored in ARGB form, with FF alpha before the red.
  EXPECT_NE(styles.find("FFFF0000"), std::string::npos) << "red font of the maximum";
}

// A write cut short (here by a file-size limit, as a full disk would) fails the export and
// leaves the previous report whole, with no partial file beside it.
TEST(Export, FailedWriteKeepsThePreviousFileAndSaysSo) {
  TempDir dir;
  const ResultsGrid grid = MakeGrid();
  for (ExportType type : {ExportType::Csv, ExportType::Workbook}) {
    const std::string target = dir.Path("report");
    WriteBytes(target, "previous");
    // The current limit is read first so it can be put back. SIGXFSZ is ignored so that going over
    // the limit makes the write return an error instead of ending the test process.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Caps every file the export writes at 200 bytes, below the full size of both the CSV and the
    // workbook.
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExportOutcome out = ExportResults(grid, {type, 0, target, {}});
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal handler are restored before any check, so a failing expectation
    // cannot leave later tests limited.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.message.empty());
    EXPECT_EQ(ReadBytes(target), "previous");
    int files = 0;
    // Counting every entry in the folder catches a leftover temporary file, whatever its name.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1) << "partial file left beside the report";
  }
}

TEST(Export, FailedWriteIntoAMissingFolderReportsFailure) {
  TempDir dir;
  // The parent folder does not exist, so the write cannot start; the outcome must still carry a
  // message.
  const ExportOutcome out = ExportResults(MakeGrid(), {ExportType::Html, 0, dir.Path("no/such.HTML"), {}});
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.message.empty());
}

TEST(Export, NamesExtensionsAndLogCopy) {
  const ResultsGrid grid = MakeGrid();
  // Defaults per type: a single-sheet CSV takes the sheet's name, the workbook takes one fixed
  // name covering all sheets, and the log copy takes the given ID.
  EXPECT_EQ(ExportDefaultBaseName(ExportType::Csv, grid, kErrorSheet, "ID"), "エラーイベント情報");
  EXPECT_EQ(ExportDefaultBaseName(ExportType::Workbook, grid, kErrorSheet, "ID"), "検索結果");
  EXPECT_EQ(ExportDefaultBaseName(ExportType::LogCopy, grid, kErrorSheet, "ID"), "ID");
  EXPECT_EQ(AddExportExtension("/r/レポート", ExportType::Html), "/r/レポート.HTML");
  // An existing lower-case .htm ending is accepted for HTML and left as it is; a missing extension
  // is added in upper case.
  EXPECT_EQ(AddExportExtension("/r/レポート.htm", ExportType::Html), "/r/レポート.htm");
  // The dot in the folder name r.d is not taken as an extension.
  EXPECT_EQ(AddExportExtension("/r.d/x", ExportType::Text), "/r.d/x.TXT");
  // Spaces around the auto-save setting value are ignored, and an unknown value gives no type.
  EXPECT_EQ(ExportTypeFromAutoSaveValue(" CSVファイル "), ExportType::Csv);
  EXPECT_FALSE(ExportTypeFromAutoSaveValue("PDF").has_value());

  TempDir dir;
  ResultsGrid saved = MakeGrid();
  const std::string log = dir.Path("ID.PLG");
  ASSERT_TRUE(SaveSearchLog(saved, log));
  // The fourth field names the log to copy, and the copy must match it byte for byte.
  ASSERT_TRUE(ExportResults(grid, {ExportType::LogCopy, 0, dir.Path("copy.PLG"), log}).ok);
  EXPECT_EQ(ReadBytes(dir.Path("copy.PLG")), ReadBytes(log));
  // With no source log the copy fails and leaves no file behind.
  EXPECT_FALSE(ExportResults(grid, {ExportType::LogCopy, 0, dir.Path("none.PLG"), {}}).ok);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("none.PLG")));
}

TEST(SelfVerify, ReasonsFileDefaultsEditAndRestore) {
  TempDir dir;
  // An empty folder yields the default reasons and writes them to SELFVERIFY.TXT in code page 932,
  // where the first two characters take four bytes.
  EXPECT_EQ(LoadSelfVerifyReasons(dir.Path()), DefaultSelfVerifyReasons());
  EXPECT_EQ(ReadBytes(dir.Path("SELFVERIFY.TXT")).substr(0, 4), text::ToCp932("個人"));
  // Saving trims each line and drops blank lines.
  ASSERT_TRUE(SaveSelfVerifyText(dir.Path(), "  理由A  \n\n理由B\n"));
  EXPECT_EQ(LoadSelfVerifyReasons(dir.Path()), (std::vector<std::string>{"理由A", "理由B"}));
  // Restore writes the five defaults back.
  ASSERT_TRUE(RestoreSelfVerifyReasons(dir.Path()));
  EXPECT_EQ(LoadSelfVerifyReasons(dir.Path()).size(), 5u);
}

TEST(SelfVerify, OkRules) {
  // A 40-character reason is cut to 30 characters and turned to full width, and spaces around the
  // date are removed.
  const SelfVerification a = NormaliseSelfVerification(std::string(40, 'a'), " 2024/01/15 ");
  EXPECT_EQ(a.reason, text::ToFullWidth(std::string(30, 'a')));
  EXPECT_EQ(a.date, "2024/01/15");
  // A day past the end of its month and non-date text both give an empty date.
  EXPECT_EQ(NormaliseSelfVerification("理由", "2024/02/30").date, "");
  EXPECT_EQ(NormaliseSelfVerification("理由", "yesterday").date, "");
  // Hyphens and an unpadded month and day are accepted; a year and month alone are not.
  EXPECT_TRUE(IsVerificationDate("2024-1-5"));
  EXPECT_FALSE(IsVerificationDate("2024/1"));
  EXPECT_TRUE(IsVerificationDate(TodayText()));
}

TEST(SelfVerify, RecordWritesRowOneAndSavesTheLogOnlyWhenChanged) {
  TempDir dir;
  ResultsGrid grid = MakeGrid();
  const std::string log = dir.Path("L.PLG");
  ASSERT_TRUE(SaveSearchLog(grid, log));
  const std::string before = ReadBytes(log);
  // An empty entry changes nothing, and the log file keeps its exact bytes.
  EXPECT_EQ(RecordSelfVerification(grid, {}, log), VerifyOutcome::Unchanged);
  EXPECT_TRUE(ReadBytes(log) == before);

  const SelfVerification entry{"個人情報は抽出されなかった。", "2024/01/16"};
  // Reopening the saved log shows the entry was written to the file, not only to the grid in
  // memory.
  EXPECT_EQ(RecordSelfVerification(grid, entry, log), VerifyOutcome::Saved);
  ResultsGrid reopened;
  ASSERT_EQ(OpenSearchLog(log, reopened).status, LogOpenStatus::Ok);
  EXPECT_EQ(ReadSelfVerification(reopened), entry);
  const Sheet& s = reopened.GetSheet(kReportSheet);
  // The entry sits in row 1 of the report sheet, with a right-aligned item caption and blue
  // content.
  EXPECT_EQ(s.TextAt(1, kRepColItem), "【自己検証内容】");
  EXPECT_EQ(s.At(1, kRepColItem).align, Align::Right);
  EXPECT_EQ(s.At(1, kRepColContent).colour, kBlue);
}

TEST(ReportMail, EachPartEncodedSoTheLinkStaysOne) {
  SystemSettings st;
  st.REPORTSENDMAIL = "admin@example.jp";
  st.REPORTSENDNAME = "管理者";
  st.USERNAME = "山田&?%";
  st.STAFFID = "S#1";
  const ResultsGrid grid = MakeGrid();
  const std::string link = CreateReportMail(grid, st, "PC01", "/r/a.CSV");
  // Reserved URL characters in the user name and staff ID are percent-encoded, so exactly one ?
  // (before subject) and one & (before body) remain. Non-ASCII text is left unencoded.
  EXPECT_EQ(link.rfind("mailto:admin@example.jp?subject=KENSORA【個人情報検索結果】山田%26%3F%25 S%231&body=", 0), 0u)
      << link;
  EXPECT_EQ(std::count(link.begin(), link.end(), '?'), 1);
  EXPECT_EQ(std::count(link.begin(), link.end(), '&'), 1);
  // Line breaks appear only as %0D%0A, never as a raw CR.
  EXPECT_EQ(link.find('\r'), std::string::npos);
  // A full-width space joins the recipient name to its honorific.
  EXPECT_NE(link.find("管理者　様%0D%0A%0D%0A%0D%0A【個人情報検索】"), std::string::npos);
  EXPECT_NE(link.find("保存場所： /r/a.CSV%0D%0A"), std::string::npos);
}

TEST(AutoSave, WritesTheNamedReportOrLogsTheFailure) {
  TempDir dir;
  const ResultsGrid grid = MakeGrid();
  SystemSettings st;
  st.AUTOSAVEFILETYPE = "CSVファイル";
  st.REPORTSENDFOLDER = dir.Path("reports");
  std::filesystem::create_directories(st.REPORTSENDFOLDER);
  LogInfo info;
  info.computerName = "PC01";
  info.userName = "YAMADA";
  info.searchDate = "20240115093000";
  EventLog log;
  log.SetPath(dir.Path("ev.TXT"));
  log.SetClock([] { return DateTime{2024, 1, 15, 9, 35, 0}; });
  AutoSaveOutcome out = AutoSaveReport(grid, st, info, "ID", {}, log);
  ASSERT_TRUE(out.ok) << out.message;
  // The file name joins the report sheet name, computer name, user name and search time with
  // underscores.
  EXPECT_EQ(out.path, st.REPORTSENDFOLDER + "/検索結果レポート_PC01_YAMADA_20240115093000.CSV");
  EXPECT_NE(ReadBytes(out.path).find("項目"), std::string::npos) << "the report sheet";
  // The event log is written in code page 932, so the expected text is converted before the
  // search.
  EXPECT_NE(ReadBytes(log.Path()).find(text::ToCp932("報告ファイルが保存されました")), std::string::npos);

  st.AUTOSAVEFILETYPE = "何か";
  // An unknown file type falls back to a workbook with the general results name.
  EXPECT_EQ(AutoSavePath(st, info, "ID"),
            st.REPORTSENDFOLDER + "/検索結果_PC01_YAMADA_20240115093000.XLSX");

  st.REPORTSENDFOLDER = dir.Path("missing");
  // A missing folder fails the save and writes a failure line to the same event log.
  out = AutoSaveReport(grid, st, info, "ID", {}, log);
  EXPECT_FALSE(out.ok);
  EXPECT_NE(ReadBytes(log.Path()).find(text::ToCp932("報告ファイルの保存に失敗しました")),
            std::string::npos);
}

}  // namespace
}  // namespace kensora::results
