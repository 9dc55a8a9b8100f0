// The filters on real documents: Japanese text comes out of every kind,
// protected and damaged documents give the right statuses, and kinds without
// a filter fail like a missing filter.
#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iterator>

#include "pullwords/filter.h"
#include "pullwords/number_format.h"
#include "pullwords/text_extractor.h"

namespace pullwords {
namespace {

namespace fs = std::filesystem;

// Fixtures are read in place from the source tree; tests that alter one write a patched copy into
// a TempDir.
const std::string kFixtures = std::string(KENSORA_SOURCE_DIR) + "/tests/fixtures/documents/";

class TempDir {
 public:
  // mkdtemp fills in the X's with a unique name and creates the directory, and the destructor
  // removes it with everything inside, even when an ASSERT leaves the test early.
  TempDir() {
    char tmpl[] = "/tmp/pwtestXXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  // Joins a name onto the directory as it is; nested names such as "odf/META-INF/manifest.xml"
  // work because WriteAll creates parent directories.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the file as raw bytes; a file that can't be opened yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

struct Pulled {
  HRESULT hr;
  std::string text;
  std::string message;
};

// Uses the default extractor with the real filters and converts the result to UTF-8, so tests can
// search with narrow literals. The error record is taken after every call, so no message carries
// over to the next Pull.
Pulled Pull(const std::string& path, std::int32_t maxLength = 0) {
  TextExtractor extractor;
  std::u16string text;
  Pulled p;
  p.hr = extractor.PullWords(path.c_str(), maxLength, &text);
  p.text = Utf16ToUtf8(text);
  p.message = TakeErrorRecord().description;
  return p;
}

TEST(Filters, JapaneseTextComesOutOfEveryDocumentKind) {
  for (const char* name : {"sample.pdf", "sample.odt", "sample.ods", "sample.odp", "sample.doc",
                           "sample.xls", "sample.ppt"}) {
    SCOPED_TRACE(name);
    const Pulled p = Pull(kFixtures + name);
    ASSERT_EQ(p.hr, S_OK) << p.message;
    EXPECT_NE(p.text.find("山田太郎"), std::string::npos) << p.text;
    EXPECT_NE(p.text.find("東京都千代田区丸の内"), std::string::npos);
    EXPECT_NE(p.text.find("03-1234-5678"), std::string::npos);
    EXPECT_NE(p.text.find("taro.yamada@example.co.jp"), std::string::npos);
    // No NUL character may reach the text of any kind of document.
    EXPECT_EQ(p.text.find('\0'), std::string::npos);
  }
}

TEST(Filters, ExcelHeadersLoseTheirFormattingCodes) {
  const Pulled p = Pull(kFixtures + "sample.xls");
  ASSERT_EQ(p.hr, S_OK);
  // The header's formatting codes such as "&C" are stripped while its words, like "Page", are
  // kept.
  EXPECT_EQ(p.text.find("&C"), std::string::npos) << p.text;
  EXPECT_NE(p.text.find("Page"), std::string::npos) << p.text;
}

TEST(Filters, WordTextIsFoldedAndKeepsParagraphs) {
  const Pulled p = Pull(kFixtures + "sample.doc");
  ASSERT_EQ(p.hr, S_OK);
  // "０１２３　「括弧」": digits and the ideographic space fold, corner brackets stay.
  EXPECT_NE(p.text.find("0123 「括弧」"), std::string::npos) << p.text;
  // Paragraphs come out as chunk breaks, so each line of the address block sits between "\r\n"
  // pairs.
  EXPECT_NE(p.text.find("\r\n住所:東京都千代田区丸の内1-1-1\r\n"), std::string::npos) << p.text;
}

// A minimal Word 97 document made here: an 8-bit ("compressed") piece with a
// field and a cell mark, then a UTF-16 piece.
void WriteWordDocument(const std::string& path) {
  const std::string ascii = "Tel \x13 HYPERLINK x \x14" "03-1234-5678\x15\x07" "end\r";
  const std::u16string wide = u"山田太郎\r";
  // A WordDocument stream of 0x800 bytes, with the header at the start, the 8-bit text at 0x400
  // and the UTF-16 text at 0x600; everything else stays zero.
  std::string doc(0x800, '\0');
  auto put16 = [](std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::string& s, std::size_t at, unsigned v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
  };
  // The password test looks for these same two bytes, 0xEC then 0xA5 in little-endian order, to
  // find the header in a real file.
  put16(doc, 0, 0xA5EC);
  put16(doc, 0x0A, 0x0200);  // the table stream is "1Table"
  put16(doc, 32, 14);        // csw
  put16(doc, 34 + 28, 22);   // cslw
  // Each block starts after the count that sizes the one before it: 34 + 14 two-byte words + the
  // 2-byte cslw + 22 four-byte values = 152.
  const std::size_t fcLcb = 34 + 28 + 2 + 88;
  put16(doc, fcLcb, 93);  // cbRgFcLcb
  doc.replace(0x400, ascii.size(), ascii);
  for (std::size_t i = 0; i < wide.size(); ++i) put16(doc, 0x600 + 2 * i, wide[i]);

  // Character positions of the piece boundaries: the 8-bit piece covers 0 to 37 and the UTF-16
  // piece 37 to 42.
  const unsigned cp1 = static_cast<unsigned>(ascii.size());
  const unsigned cp2 = cp1 + static_cast<unsigned>(wide.size());
  // The table stream holds a one-byte tag, a 4-byte length, then 3 character positions and 2
  // eight-byte piece descriptors: 5 + 12 + 16 = 33 bytes.
  std::string table(5, '\0');
  table[0] = 0x02;
  put32(table, 1, 4 * 3 + 8 * 2);
  table.resize(5 + 28);
  put32(table, 5, 0);
  put32(table, 9, cp1);
  put32(table, 13, cp2);
  put32(table, 17 + 2, 0x40000000u | (0x400 * 2));  // compressed: byte offset * 2
  // The second descriptor lacks the high flag, so 0x600 is read as a plain byte offset of UTF-16
  // text.
  put32(table, 25 + 2, 0x600);
  // Offset and length of the piece table inside 1Table are stored in the pair at index 33 of the
  // array that starts 2 bytes after fcLcb.
  put32(doc, fcLcb + 2 + 33 * 8, 0);                                    // fcClx
  put32(doc, fcLcb + 2 + 33 * 8 + 4, static_cast<unsigned>(table.size()));  // lcbClx

  // gsf must be initialised before any of its output objects are made.
  gsf_init();
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), nullptr);
  GsfOutfile* ole = gsf_outfile_msole_new(out);
  // Both streams go into one compound file; the table stream takes the name that the header flag
  // at 0x0A selects.
  for (const auto& [name, data] : {std::pair<const char*, const std::string*>{"WordDocument", &doc},
                                   {"1Table", &table}}) {
    GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
    gsf_output_write(child, data->size(), reinterpret_cast<const guint8*>(data->data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  // Children are closed before the outfile, and closing the outfile finishes the compound file on
  // disk before the references are dropped.
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(out);
}

TEST(Filters, WordPiecesOfBothKindsAndFields) {
  TempDir dir;
  WriteWordDocument(dir / "made.doc");
  const Pulled p = Pull(dir / "made.doc");
  ASSERT_EQ(p.hr, S_OK) << p.message;
  // The field's instruction " HYPERLINK x " is dropped and only its result stays. Paragraph marks
  // become chunk breaks, so the text opens with a separator and the final mark adds nothing after
  // the last paragraph.
  EXPECT_EQ(p.text, "\r\nTel 03-1234-5678\tend\r\n山田太郎");  // the cell mark is a tab
}

TEST(Filters, ProtectedDocumentsGiveThePasswordStatus) {
  TempDir dir;
  // A Word document with the encryption flag of its header set.
  std::string doc = ReadAll(kFixtures + "sample.doc");
  bool flagged = false;
  for (std::size_t at = 512; at + 0x0C < doc.size(); at += 64) {  // sector or mini-sector starts
    if (static_cast<unsigned char>(doc[at]) == 0xEC && static_cast<unsigned char>(doc[at + 1]) == 0xA5) {
      // Sets bit 0 of the byte at 0x0B in the first matching header only; the rest of the file
      // stays unchanged.
      doc[at + 0x0B] = static_cast<char>(doc[at + 0x0B] | 0x01);
      flagged = true;
      break;
    }
  }
  ASSERT_TRUE(flagged);
  WriteAll(dir / "locked.doc", doc);

  // A workbook whose second record is turned into FILEPASS (same length).
  std::string xls = ReadAll(kFixtures + "sample.xls");
  bool patched = false;
  for (std::size_t at = 512; at + 8 < xls.size(); at += 64) {
    if (xls.compare(at, 4, std::string("\x09\x08\x10\x00", 4)) == 0) {
      // The next record starts 4 + 16 bytes on, past this record's header and body; only its two
      // type bytes are rewritten, so its length still matches.
      const std::size_t next = at + 4 + 16;
      xls[next] = 0x2F;
      xls[next + 1] = 0x00;
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  WriteAll(dir / "locked.xls", xls);
  // A presentation whose document container is turned into the container of
  // an encrypted session.
  std::string ppt = ReadAll(kFixtures + "sample.ppt");
  patched = false;
  for (std::size_t at = 512; at + 4 < ppt.size(); at += 64) {
    if (ppt.compare(at, 4, std::string("\x0F\x00\xE8\x03", 4)) == 0) {
      // Only bytes 2 and 3 of the record header are rewritten, so the record keeps its first two
      // bytes and its length.
      ppt[at + 2] = 0x14;
      ppt[at + 3] = 0x2F;
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  WriteAll(dir / "locked.ppt", ppt);
  // An OpenDocument package whose manifest declares encrypted parts.
  WriteAll(dir / "odf/META-INF/manifest.xml",
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
           "<manifest:file-entry manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
           "</manifest:file-entry></manifest:manifest>");
  WriteAll(dir / "odf/content.xml", "\x01\x02 encrypted bytes");
  // Packing uses the external 7z tool; a nonzero exit, including a missing tool, fails the test.
  ASSERT_EQ(std::system(("cd '" + dir / "odf" + "' && 7z a -tzip ../locked.odt META-INF content.xml >/dev/null").c_str()), 0);

  for (const std::string& path : {kFixtures + "locked.pdf", dir / "locked.doc", dir / "locked.xls",
                                 dir / "locked.ppt", dir / "locked.odt"}) {
    SCOPED_TRACE(path);
    const Pulled p = Pull(path);
    // Every kind, protected in its own way, fails at Init with the same status and message, not at
    // load.
    EXPECT_EQ(p.hr, FILTER_E_PASSWORD);
    EXPECT_EQ(p.message,
              "Init: Access has been denied because of password protection or similar security "
              "measures.");
    EXPECT_TRUE(p.text.empty());
  }
}

TEST(Filters, DamagedMissingAndUnfilteredFilesFail) {
  TempDir dir;
  const std::string pdf = ReadAll(kFixtures + "sample.pdf");
  // A PDF cut to its first third, so it loads but can't be parsed whole.
  WriteAll(dir / "broken.pdf", pdf.substr(0, pdf.size() / 3));
  WriteAll(dir / "garbage.doc", std::string(4096, 'x'));
  WriteAll(dir / "garbage.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
  WriteAll(dir / "empty.odt", "");
  WriteAll(dir / "report.jtd", "ichitaro");
  WriteAll(dir / "drawing.vsd", "visio");

  for (const char* name : {"broken.pdf", "garbage.doc", "garbage.xls", "empty.odt"}) {
    SCOPED_TRACE(name);
    const Pulled p = Pull(dir / name);
    EXPECT_TRUE(Failed(p.hr));
    // Damaged files of kinds that have a filter get past loading and fail at Init, each with some
    // failing status.
    EXPECT_EQ(p.message.rfind("Init: ", 0), 0u) << p.message;
  }
  for (const char* name : {"report.jtd", "drawing.vsd"}) {
    const Pulled p = Pull(dir / name);
    // Extensions with no filter fail at load exactly like an unknown filter: E_FAIL with "Unknown
    // error.".
    EXPECT_EQ(p.hr, E_FAIL);
    EXPECT_EQ(p.message, "LoadIFilter: Unknown error.");
  }
  const Pulled missing = Pull(dir / "missing.pdf");
  // A path that does not exist fails at load with FILTER_E_ACCESS, before any filter runs.
  EXPECT_EQ(missing.hr, FILTER_E_ACCESS);
  EXPECT_EQ(missing.message, "LoadIFilter: Unable to access file.");
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search restarts one character past each hit, so overlapping matches all count, e.g. "aa"
  // occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Documents made with an office suite, each holding its data in one spot: a
// cell note, a number shown through a format, a form field drawn without a
// Japanese font. Each piece comes out exactly once.
TEST(Filters, NotesFormattedNumbersAndFormFieldsComeOutOnce) {
  const struct {
    const char* name;
    std::vector<std::string> once;
    std::string absent;
  } cases[] = {
      {"note.xls", {"山田太郎", "東京都千代田区丸の内1-1-1", "03-1234-5678", "taro.yamada@example.co.jp"}, ""},
      {"format.xls", {"03-1234-5678"}, "312345678"},
      {"form.pdf", {"山田太郎", "東京都千代田区丸の内1-1-1", "03-1234-5678", "taro.yamada@example.co.jp"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pulled p = Pull(kFixtures + c.name);
    ASSERT_EQ(p.hr, S_OK) << p.message;
    for (const std::string& want : c.once) EXPECT_EQ(Occurrences(p.text, want), 1u) << want << "\n" << p.text;
    // An empty string would be found at position 0 of any text, so empty means there is nothing to
    // check.
    if (!c.absent.empty()) {
      EXPECT_EQ(p.text.find(c.absent), std::string::npos) << p.text;
    }
  }
  // The page text of other PDFs stays as it was.
  const Pulled sample = Pull(kFixtures + "sample.pdf");
  // Sample PDF lines still sit between paragraph breaks, whatever handling the form and note cases
  // need.
  EXPECT_NE(sample.text.find("\r\n電話:03-1234-5678\r\n"), std::string::npos) << sample.text;
}

TEST(Filters, AScannedPdfHasNoText) {
  // A page that is only a picture: no chunk at all, not a page end.
  const Pulled p = Pull(kFixtures + "scanned.pdf");
  EXPECT_EQ(p.hr, S_OK) << p.message;
  // The picture-only page yields no chunk at all, so not even a separator is written and the run
  // still succeeds.
  EXPECT_EQ(p.text, "");
}

TEST(NumberFormat, ShowsTheNumberAsTheCellDoes) {
  const struct {
    double value;
    const char* code;
    const char* shown;  // null: not rendered
  } cases[] = {
      {312345678, "00-0000-0000", "03-1234-5678"},
      {312345678, "00\\-0000\\-0000", "03-1234-5678"},
      {9012345678, "000-0000-0000", "090-1234-5678"},
      {123456789012, "000-0000-0000", "1234-5678-9012"},  // extra digits go to the first place
      {312345678, "\"TEL:\"00-0000-0000", "TEL:03-1234-5678"},
      {312345678, "[$-411]00-0000-0000", "03-1234-5678"},
      {4111111111111111, "0000 0000 0000 0000", "4111 1111 1111 1111"},
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {1234567, "#,##0,\"千円\"", "1,235千円"},
      {0.256, "0.0%", "25.6%"},
      {-1234, "#,##0;(#,##0)", "(1,234)"},
      {-1234, "0", "-1234"},
      {0, "0;-0;\"ゼロ\"", "ゼロ"},
      {0.5, "#.##", ".5"},
      {12.5, "0.0#_);[Red](0.0#)", "12.5 "},
      {7, "??0", "  7"},
      {1000, "\"¥\"#,##0", "¥1,000"},
      {42, "General\"件\"", "42件"},
      {42, "General", nullptr},
      {45000, "yyyy/mm/dd", nullptr},
      {0.5, "# ?/?", nullptr},
      {12345, "0.00E+00", nullptr},
      {5, "[>100]0;0", nullptr},
      {5, "[DBNum1]0", nullptr},
  };
  // Rendered cases cover trailing commas that divide by 1000 and round (1234567 gives "1,235"),
  // percent that multiplies by 100, sections chosen by sign and zero, "_)" padding with a space,
  // and "?" padding with spaces. Codes FormatNumber does not render return nullopt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::optional<std::string> shown = FormatNumber(c.value, c.code);
    if (c.shown == nullptr) {
      // The streamed *shown runs only when the expectation fails, which is exactly when a value
      // exists.
      EXPECT_FALSE(shown.has_value()) << *shown;
    } else {
      ASSERT_TRUE(shown.has_value());
      EXPECT_EQ(*shown, c.shown);
    }
  }
  EXPECT_EQ(BuiltInNumberFormat(3), "#,##0");
  // An empty string for id 14 tells the caller to leave the cell as its plain number.
  EXPECT_EQ(BuiltInNumberFormat(14), "");  // a date: left as the number
}

TEST(Filters, ExtensionIsMatchedWithoutCase) {
  TempDir dir;
  fs::copy_file(kFixtures + "sample.odt", dir / "UPPER.ODT");
  // The extension is matched ignoring case, so ".ODT" picks the same filter as ".odt".
  EXPECT_EQ(Pull(dir / "UPPER.ODT").hr, S_OK);
}

}  // namespace
}  // namespace pullwords
