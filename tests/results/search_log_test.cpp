/*
 * Exercises the binary search log. SaveSearchLog writes the bytes of EncodeSearchLog for a grid to
 * a file, and OpenSearchLog or DecodeSearchLog rebuild the three sheets, properties and columns
 * from those bytes. The encoding starts with a 32-byte header. The tests edit byte 16 as the
 * version, bytes 20 to 27 as the payload length and bytes 28 to 31 as the CRC-32 of the payload,
 * so any change to that layout breaks them. A failed save keeps the previous file, and a refused
 * open leaves the target grid empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "results/report.h"
#include "results/search_log.h"
#include "test_support.h"

namespace kensora::results {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// A complete grid as a search leaves it: findings, errors and a report.
ResultsGrid CompletedGrid(const std::string& eventLogPath) {
  // A path with a space and double quotes, a finding row with several items, an error row for a
  // zip and a custom property send quoting, notes, errors and properties through the encoding.
  ResultsGrid g;
  SearchColumns cols;
  cols.selected[3] = true;  // TEL
  cols.selected[4] = true;  // MAIL
  cols.udicNames[1] = "取引先担当者一覧";
  g.ShowSearchColumns(cols);
  RowFileInfo f;
  f.path = "/data/名簿 \"1\".txt";
  f.extension = ".TXT";
  f.size = 4096;
  f.typeName = "テキスト文書";
  f.modified = {2024, 1, 15, 9, 0, 0};
  g.SetCurrentFile(f);
  g.SetDataAdd(true, 7, 10, "03-1234-5678, 090-1111-2222", true);
  g.SetDataAdd(false, 8, 1, "a@example.jp", false);
  g.SetDataAdd(false, 16, 2, "佐藤", false);
  f.path = "/data/x.zip";
  f.extension = ".ZIP";
  g.SetCurrentFile(f);
  g.SetErrorDataAdd(f.path, "", "");
  g.Properties()["folders"] = "9";
  EventLog log;
  log.SetPath(eventLogPath);
  ReportStart start;
  start.searchId = "134D6F316B48A7";
  start.start = {2024, 1, 15, 9, 30, 0};
  start.targets = {{"/data", "フォルダ"}};
  StartReport(g, start, log);
  ReportEnd end;
  end.start = start.start;
  end.end = {2024, 1, 15, 9, 31, 0};
  EndReport(g, end, log);
  return g;
}

// Compares all three sheets cell by cell from column 0, along with their column definitions and
// header span. It then compares the grid-wide properties, selected columns, dictionary names and
// active sheet.
void ExpectSameGrid(const ResultsGrid& a, const ResultsGrid& b) {
  for (int i = 0; i < 3; ++i) {
    const Sheet& x = a.GetSheet(i);
    const Sheet& y = b.GetSheet(i);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.columns, y.columns) << "sheet " << i;
    ASSERT_EQ(x.RowCount(), y.RowCount()) << "sheet " << i;
    for (int r = 1; r <= x.RowCount(); ++r) {
      for (int c = 0; c < x.ColumnCount(); ++c) {
        EXPECT_EQ(x.At(r, c), y.At(r, c)) << "sheet " << i << " row " << r << " col " << c;
      }
    }
    EXPECT_EQ(x.headerSpanFirst, y.headerSpanFirst);
  }
  EXPECT_EQ(a.Properties(), b.Properties());
  EXPECT_EQ(a.Columns().selected, b.Columns().selected);
  EXPECT_EQ(a.Columns().udicNames, b.Columns().udicNames);
  EXPECT_EQ(a.ActiveSheet(), b.ActiveSheet());
}

TEST(SearchLog, ASavedLogReopensIdentical) {
  TempDir dir;
  ResultsGrid g = CompletedGrid(dir.Path("E.TXT"));
  // Grid lines turned off are stored with the log and must still be off after reopening.
  g.ApplyGridLook(false);
  const std::string path = dir.Path("LOG/134D6F316B48A7.PLG");  // LOG/ does not exist yet
  std::string message;
  ASSERT_TRUE(SaveSearchLog(g, path, &message)) << message;
  // Saving rebuilds each row's icon name from its extension on the grid passed in.
  EXPECT_EQ(g.GetSheet(kFindingsSheet).At(1, 2).image, "KEY_.TXT");  // icons rebuilt
  // The save leaves no .part file behind, and the log gets mode 0600, owner read and write only.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ResultsGrid reopened;
  const OpenLogResult r = OpenSearchLog(path, reopened);
  ASSERT_EQ(r.status, LogOpenStatus::Ok) << r.message;
  EXPECT_EQ(r.message, "");
  ExpectSameGrid(g, reopened);
  EXPECT_FALSE(reopened.GridLines());
  EXPECT_EQ(reopened.ActiveSheet(), kReportSheet);
  EXPECT_EQ(reopened.GetSheet(kErrorSheet).At(1, 2).image, "KEY_.ZIP");
  // Cell 7 of the first finding row, filled by a SetDataAdd call whose last argument is true,
  // reopens red with the found text as its note.
  EXPECT_EQ(reopened.GetSheet(kFindingsSheet).At(1, 7).colour, kRed);
  EXPECT_EQ(reopened.GetSheet(kFindingsSheet).At(1, 7).note, "03-1234-5678, 090-1111-2222");
  // The second dictionary name becomes the caption of column 16.
  EXPECT_EQ(reopened.GetSheet(kFindingsSheet).columns[16].caption, "取引先担当者一覧");
  EXPECT_EQ(r.info.searchId, "134D6F316B48A7");
  EXPECT_EQ(r.info.searchDate, "20240115093000");

  // Saving again overwrites the file it was opened from.
  ASSERT_TRUE(SaveSearchLog(reopened, path));
  EXPECT_EQ(ReadBytes(path), EncodeSearchLog(g));
}

// The log is written through a small buffer: its bytes are those of the whole encoding
// whether the payload fits one piece, spans several or holds one text longer than a piece.
TEST(SearchLog, ALogWrittenInPiecesHoldsTheWholeEncoding) {
  const struct {
    int rows;
    std::size_t noteBytes;
  } cases[] = {{0, 0}, {1, 100}, {60, 10000}, {2, 700000}};
  for (const auto& c : cases) {
    TempDir dir;
    ResultsGrid g = CompletedGrid(dir.Path("E.TXT"));
    for (int i = 0; i < c.rows; ++i) {
      RowFileInfo f;
      f.path = "/data/f" + std::to_string(i) + ".txt";
      f.extension = ".TXT";
      g.SetCurrentFile(f);
      std::string note;
      while (note.size() < c.noteBytes) note += "佐藤, 03-1234-" + std::to_string(1000 + note.size() % 9000) + ", ";
      g.SetDataAdd(true, 7, i + 1, note, false);
    }
    const std::string path = dir.Path("LOG/X.PLG");
    ASSERT_TRUE(SaveSearchLog(g, path)) << c.rows;
    EXPECT_EQ(ReadBytes(path), EncodeSearchLog(g)) << c.rows << " rows of " << c.noteBytes;
    ResultsGrid reopened;
    ASSERT_EQ(OpenSearchLog(path, reopened).status, LogOpenStatus::Ok) << c.rows;
    ExpectSameGrid(g, reopened);
  }
}

TEST(SearchLog, AnythingButAValidLogIsRefused) {
  TempDir dir;
  ResultsGrid g = CompletedGrid(dir.Path("E.TXT"));
  const std::string good = EncodeSearchLog(g);

  // Flipping one payload bit breaks the checksum; byte 16 set to 2 gives a version the reader
  // refuses.
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x20;
  std::string badVersion = good;
  badVersion[16] = 2;
  // A log whose report sheet has exactly 5 rows.
  ResultsGrid shortReport;
  for (int i = 0; i < 5; ++i) AddBlankReportRow(shortReport);
  // Five report rows are refused and six accepted, so six is the smallest report a log may hold.
  ResultsGrid sixRows;
  for (int i = 0; i < 6; ++i) AddBlankReportRow(sixRows);

  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"text", "検索結果レポート\r\n1,2,3\r\n"},
      {"damaged", flipped},
      {"truncated", good.substr(0, good.size() - 7)},
      {"trailing", good + "x"},
      {"version", badVersion},
      {"header-only", good.substr(0, 32)},
      {"five-rows", EncodeSearchLog(shortReport)},
  };
  // Each target starts filled from CompletedGrid, and a refused open must leave all three of its
  // sheets empty rather than half loaded.
  for (const auto& [name, bytes] : files) {
    WriteBytes(dir.Path(name), bytes);
    ResultsGrid target = CompletedGrid(dir.Path("E2.TXT"));
    const OpenLogResult r = OpenSearchLog(dir.Path(name), target);
    EXPECT_EQ(r.status, LogOpenStatus::Invalid) << name;
    EXPECT_EQ(r.message, "ログファイルが不正です。") << name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(target.GetSheet(i).RowCount(), 0) << name;
  }
  WriteBytes(dir.Path("six-rows"), EncodeSearchLog(sixRows));
  ResultsGrid six;
  EXPECT_EQ(OpenSearchLog(dir.Path("six-rows"), six).status, LogOpenStatus::Ok);
  EXPECT_EQ(GetLogInfo(six).searchId, "");  // no "検索処理ID" row: no ID, no time

  ResultsGrid missing;
  const OpenLogResult m = OpenSearchLog(dir.Path("nothing.PLG"), missing);
  EXPECT_EQ(m.status, LogOpenStatus::Missing);
  EXPECT_EQ(m.message, "指定されたログファイルが存在しません。");

  // A FIFO or a folder is refused without being read (a FIFO would block).
  ASSERT_EQ(::mkfifo(dir.Path("fifo.PLG").c_str(), 0600), 0);
  ResultsGrid fifo;
  EXPECT_EQ(OpenSearchLog(dir.Path("fifo.PLG"), fifo).status, LogOpenStatus::Invalid);
  EXPECT_EQ(OpenSearchLog(dir.Path(), fifo).status, LogOpenStatus::Invalid);
}

TEST(SearchLog, AFailedSaveReportsAndKeepsThePreviousFile) {
  TempDir dir;
  ResultsGrid g = CompletedGrid(dir.Path("E.TXT"));
  // A plain file named LOG blocks creating the folder, so the save fails with the creation
  // message.
  WriteBytes(dir.Path("LOG"), "a file where the folder should be");
  std::string message;
  EXPECT_FALSE(SaveSearchLog(g, dir.Path("LOG/X.PLG"), &message));
  EXPECT_EQ(message, "ログファイルが正常に作成できません。");
  EXPECT_EQ(g.GetSheet(kFindingsSheet).At(1, 2).image, "KEY_.TXT");  // still rebuilt

  const std::string path = dir.Path("keep.PLG");
  ASSERT_TRUE(SaveSearchLog(g, path));
  const std::string before = ReadBytes(path);
  if (::geteuid() != 0) {  // root ignores folder permissions
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ResultsGrid other;
    for (int i = 0; i < 6; ++i) AddBlankReportRow(other);
    // Without write permission on the folder the save fails, and the file must keep its earlier
    // bytes.
    EXPECT_FALSE(SaveSearchLog(other, path, &message));
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(ReadBytes(path), before);
  }
  // An empty explicit path gives home/LOG/<ID>.PLG; a non-empty one is used as given.
  EXPECT_EQ(SearchLogPath("/h", "", "ABC"), "/h/LOG/ABC.PLG");
  EXPECT_EQ(SearchLogPath("/h/", "/x/Y.PLG", "ABC"), "/x/Y.PLG");
}

}  // namespace
}  // namespace kensora::results

namespace kensora::results {
namespace {

// The log's checksum is CRC-32 (zip polynomial) for every length and alignment.
TEST(SearchLog, ChecksumIsCrc32) {
  // 0xCBF43926 is the standard CRC-32 check value for the nine digits, and an empty input sums to
  // 0.
  EXPECT_EQ(LogChecksum("123456789"), 0xCBF43926u);
  EXPECT_EQ(LogChecksum(""), 0u);
  std::string bytes;
  // Past 64 bytes the sum is folded 64 and 16 bytes a step, the rest taken byte by byte:
  // lengths up to several folds and every remainder.
  for (int i = 0; i < 400; ++i) bytes += static_cast<char>(i * 37 + 11 + (i >> 5) * 101);
  // Every start offset from 0 to 7 and every length to the end is compared with a bitwise
  // reference. The reference starts from all ones, shifts right once per bit, and xors in the
  // reversed polynomial 0xEDB88320 when the low bit was set; the result is inverted at the end.
  for (std::size_t from = 0; from < 8; ++from) {
    for (std::size_t n = 0; from + n <= bytes.size(); ++n) {
      std::uint32_t c = 0xFFFFFFFFu;
      for (std::size_t i = from; i < from + n; ++i) {
        c ^= static_cast<unsigned char>(bytes[i]);
        // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
      }
      ASSERT_EQ(LogChecksum(std::string_view(bytes).substr(from, n)), ~c) << from << "+" << n;
    }
  }
}

// Damaged payloads whose checksum still matches must be refused or loaded, never crash or
// run away with memory.
TEST(SearchLog, RandomlyDamagedPayloadsWithValidChecksumsAreHandled) {
  TempDir dir;
  const std::string good = EncodeSearchLog(CompletedGrid(dir.Path("E.TXT")));
  constexpr std::size_t kHeader = 32;
  std::mt19937 rng(12345);
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = good;
    // One to four random edits each replace a byte, delete up to 8 bytes or insert up to 4 copies
    // of one byte.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = kHeader + rng() % (bytes.size() - kHeader);
      switch (rng() % 3) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        case 1: bytes.erase(at, 1 + rng() % 8); break;
        default: bytes.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
      }
      // A payload shrunk to one byte or less is reset to the good log. This also keeps the modulo
      // on the next edit away from zero.
      if (bytes.size() <= kHeader + 1) bytes = good;
    }
    const std::string payload = bytes.substr(kHeader);
    const std::uint64_t length = payload.size();
    // Rewriting the little-endian length and the CRC gives every damaged log a matching length and
    // checksum. Any refusal must then come from the decoder's checks on the payload itself.
    for (int b = 0; b < 8; ++b) bytes[20 + b] = static_cast<char>(length >> (8 * b));
    const std::uint32_t crc = LogChecksum(payload);
    for (int b = 0; b < 4; ++b) bytes[28 + b] = static_cast<char>(crc >> (8 * b));
    ResultsGrid g;
    if (!DecodeSearchLog(bytes, g)) {
      ++refused;
      EXPECT_EQ(g.GetSheet(kReportSheet).RowCount(), 0);  // untouched on failure
    }
  }
  // More than 2000 of the 3000 damaged logs must be refused; the rest may load.
  EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace kensora::results
