// Rich text, XML, Office Open XML and documents turned into text files.
#include <gtest/gtest.h>

#include <random>

#include "platform/component_registry.h"
#include "platform/sandboxed_process.h"
#include "scan/pdf_filter_status.h"
#include "scan/rtf_text.h"
#include "scan/text_make.h"
#include "scan/xml_text.h"
#include "test_support.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

using namespace acquisition_test;

TEST(RtfToText, DecodesEscapesAndSkipsDestinations) {
  const struct {
    const char* name;
    std::string rtf;
    std::string text;
  } cases[] = {
      {"code page bytes", "{\\rtf1\\ansi\\ansicpg932 \\'8e\\'52\\'93\\'63\\'91\\'be\\'98\\'59\\par}",
       "山田太郎\r\n"},
      {"unicode with fallback", "{\\rtf1\\ansi\\uc1\\u23665?\\u30000?\\uc2\\u22826\\'91\\'be\\u-28466??}",
       "山田太郎"},
      {"skipped destinations",
       "{\\rtf1{\\fonttbl{\\f0 MS Mincho;}}{\\colortbl;\\red0;}{\\info{\\author X}}"
       "{\\*\\generator Writer;}{\\*\\unknown junk}Body{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt link}}}",
       "Bodylink"},
      {"font charset", "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset128 B;}}"
       "\\f0 caf\\'e9 \\f1 \\'93\\'8c\\'8b\\'9e}",
       "café 東京"},
      {"symbols", "{\\rtf1 a\\tab b\\line c\\cell d\\{\\}\\\\\\~e}", "a\tb\r\nc\td{}\\\xC2\xA0" "e"},
      {"binary skipped", std::string("{\\rtf1 x{\\pict\\bin4 \x01{}\x02}y}"), "xy"},
      {"unbalanced", "{\\rtf1 abc}}}}{{{", "abc"},
  };
  // Every case must also report ok=true, so a correct text reached through an error path still
  // fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(RtfToText(c.rtf, &ok), c.text);
    EXPECT_TRUE(ok);
  }
  // ok starts true so the check shows that input without an RTF header sets it to false, not
  // merely leaves it alone.
  bool ok = true;
  EXPECT_EQ(RtfToText("plain text", &ok), "");
  EXPECT_FALSE(ok);
  // Deep nesting and a cut-off escape neither crash nor hang.
  std::string deep = "{\\rtf1 " + std::string(200000, '{') + "x\\'8";
  EXPECT_EQ(RtfToText(deep, &ok), "x");
}

TEST(RtfToText, CorruptCopiesNeitherCrashNorHang) {
  const std::string original = ReadAll(kFixtures + "sample.rtf");
  // A fixed seed makes the 500 corrupted copies the same on every run, so a crash can be
  // reproduced.
  std::mt19937 rng(7);
  const char pieces[] = "{}\\'u-0123456789abf *";
  for (int round = 0; round < 500; ++round) {
    std::string rtf = original;
    // Twenty random positions are overwritten with characters that drive the RTF parser. sizeof
    // pieces - 1 leaves out the terminating NUL. rng() % rtf.size() needs the fixture to be
    // nonempty.
    for (int e = 0; e < 20; ++e) rtf[rng() % rtf.size()] = pieces[rng() % (sizeof pieces - 1)];
    // Truncates to a length from 1 to the full size, so cut-off escapes and groups are also
    // exercised.
    rtf.resize(rng() % rtf.size() + 1);
    (void)RtfToText(rtf);
  }
}

TEST(RtfToText, WriterDocument) {
  const std::string text = RtfToText(ReadAll(kFixtures + "sample.rtf"));
  // On a miss, the whole extracted text is printed with the wanted string.
  for (const char* want : {"山田太郎", "東京都千代田区丸の内1-1-1", "03-1234-5678", "taro.yamada@example.co.jp"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
  EXPECT_EQ(text.find("Liberation"), std::string::npos);  // no font table text
}

TEST(GetXmlText, UsesTheDeclaredEncodingAndReadsNothingOutside) {
  TempDir dir;
  // The file is written in CP932 but compared with a UTF-8 literal, so the declared Shift_JIS
  // encoding must be honoured. The comment is dropped and the CDATA content kept. Text of separate
  // elements is joined with nothing between.
  WriteAll(dir / "sjis.xml", text::ToCp932("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a><b>山田太郎"
                                           "</b><!-- 注記 --><c><![CDATA[03-1234-5678]]></c></a>"));
  EXPECT_EQ(GetXmlText(dir / "sjis.xml"), "山田太郎03-1234-5678");

  WriteAll(dir / "secret.txt", "SECRET");
  // x is an external entity pointing at a file in the same folder. y is internal text. z holds
  // markup that itself references y.
  WriteAll(dir / "xxe.xml", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://" +
                                dir.path() + "/secret.txt\"><!ENTITY y \"内部\"><!ENTITY z \"<b>&y;</b>!\">]>"
                                "<a>&x;&y; text &z;&z;&y;</a>");
  // Reading: &x; gives nothing; &y; gives 内部; " text "; each &z; gives 内部! through its <b>
  // element; and the last &y; gives 内部.
  const std::string t = GetXmlText(dir / "xxe.xml");
  EXPECT_EQ(t.find("SECRET"), std::string::npos);
  // Each reference gives the entity's text, however often it is used.
  EXPECT_EQ(t, "内部 text 内部!内部!内部");

  // Mismatched end tags and a missing file both give an empty string, not partial text.
  WriteAll(dir / "broken.xml", "<a><b></a>");
  EXPECT_EQ(GetXmlText(dir / "broken.xml"), "");
  EXPECT_EQ(GetXmlText(dir / "missing.xml"), "");
  // The file is 5007 bytes against a cap of 1000.
  WriteAll(dir / "big.xml", "<a>" + std::string(5000, 'x') + "</a>");
  EXPECT_EQ(GetXmlText(dir / "big.xml", 1000), "");  // over the cap: a failure, not a cut
  // The reader is reused: a failed file leaves nothing behind for the next.
  std::string text = "old";
  // The output string started as "old" and must be cleared on failure.
  EXPECT_FALSE(GetXmlText(dir / "broken.xml", &text));
  EXPECT_EQ(text, "");
  // The same string is then filled by a successful read.
  EXPECT_TRUE(GetXmlText(dir / "sjis.xml", &text));
  EXPECT_EQ(text, "山田太郎03-1234-5678");
}

TEST(GetXmlText, ReadsOnlyTheChosenAlternative) {
  TempDir dir;
  // Alternatives are recognised by this namespace URI, not by the mc prefix. The "other namespace"
  // case uses the same local names under another URI, and both branches come through.
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  const struct {
    const char* name;
    std::string xml;
    std::string text;
  } cases[] = {
      {"choice and fallback", "<a " + mc + ">x<mc:AlternateContent><mc:Choice Requires=\"wps\">箱</mc:Choice>"
                                           "<mc:Fallback>箱</mc:Fallback></mc:AlternateContent>y</a>", "x箱y"},
      {"first of two choices", "<a " + mc + "><mc:AlternateContent><mc:Choice Requires=\"p\">1</mc:Choice>"
                                            "<mc:Choice Requires=\"q\">2</mc:Choice><mc:Fallback>3</mc:Fallback>"
                                            "</mc:AlternateContent></a>", "1"},
      {"fallback alone", "<a " + mc + "><mc:AlternateContent><mc:Fallback>旧</mc:Fallback></mc:AlternateContent></a>",
       "旧"},
      {"nested", "<a " + mc + "><mc:AlternateContent><mc:Choice>a<mc:AlternateContent><mc:Choice>b</mc:Choice>"
                              "<mc:Fallback>c</mc:Fallback></mc:AlternateContent></mc:Choice><mc:Fallback>d"
                              "</mc:Fallback></mc:AlternateContent></a>", "ab"},
      // A Fallback before the Choice is replaced by it; text and other elements
      // directly inside are no alternative.
      {"fallback first", "<a " + mc + ">p<mc:AlternateContent><mc:Fallback>F</mc:Fallback>t<b>B</b>"
                                      "<mc:Choice>C</mc:Choice><mc:Fallback>G</mc:Fallback></mc:AlternateContent>q</a>",
       "pCq"},
      {"fallback holding a choice", "<a " + mc + "><mc:AlternateContent><mc:Fallback>A<mc:AlternateContent>"
                                                 "<mc:Fallback>B</mc:Fallback><mc:Choice>C</mc:Choice>"
                                                 "</mc:AlternateContent>D</mc:Fallback></mc:AlternateContent>E</a>",
       "ACDE"},
      // Another namespace's element of that name is ordinary content.
      {"other namespace", "<a xmlns:o=\"urn:other\"><o:AlternateContent><o:Choice>1</o:Choice>"
                          "<o:Fallback>2</o:Fallback></o:AlternateContent></a>", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same part file is rewritten for each case.
    WriteAll(dir / "part.xml", c.xml);
    EXPECT_EQ(GetXmlText(dir / "part.xml"), c.text);
  }
}

// Counts matches that may overlap, because each search restarts one byte after the last hit. For
// "aaa" and "aa": hits at 0 and 1, then npos, giving 2.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// SetOfficeTextMake returns -1 on success, 0 when the package cannot be unpacked, and 9 for an
// oversized part. It writes CP932 text to the .PX9 path.
TEST(SetOfficeTextMake, TextBoxesOnceAndNumbersAsTheirCellsShowThem) {
  TempDir dir;
  const std::string work = dir / "WORK/TEMP";
  // A text box: its drawing and its legacy copy hold the same text.
  ASSERT_EQ(SetOfficeTextMake(kFixtures + "textbox.docx", dir / "T.PX9", work, {}), -1);
  const std::string box = ReadAll(dir / "T.PX9");
  for (const char* want : {"山田太郎", "東京都千代田区丸の内1-1-1", "03-1234-5678", "taro.yamada@example.co.jp"}) {
    // Exactly one occurrence each: the text box's drawing and its legacy copy must not both be
    // emitted.
    EXPECT_EQ(Occurrences(box, text::ToCp932(want)), 1u) << want;
  }
  // 312345678 under the format 00-0000-0000.
  ASSERT_EQ(SetOfficeTextMake(kFixtures + "format.xlsx", dir / "F.PX9", work, {}), -1);
  const std::string sheet = ReadAll(dir / "F.PX9");
  EXPECT_EQ(Occurrences(sheet, "03-1234-5678"), 1u) << sheet;
  EXPECT_EQ(sheet.find("312345678"), std::string::npos);

  // Hand-made parts: style indexes outside the table, text and shared-string
  // cells, and a General format keep the stored text.
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  // cellXfs index 0 uses format 0 (General), index 1 uses custom 170 "0000-0000", and index 2 uses
  // built-in format 3. The expected text shows format 3 adding thousands separators.
  WriteAll(dir / "pkg/xl/styles.xml", "<styleSheet " + ns + "><numFmts><numFmt numFmtId=\"170\" formatCode=\"0000-0000\"/>"
                                      "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/><xf numFmtId=\"3\"/>"
                                      "</cellXfs></styleSheet>");
  // Cells in order: 12345678 under index 1 gives 1234-5678. 1234567 under index 2 gives 1,234,567.
  // 11 under General stays 11. Style 9 is past the three entries, so 22 stays 22. A shared-string
  // cell keeps its stored 0. The formula cell gives its formula A1 then its value x. The
  // non-numeric bad stays as stored.
  WriteAll(dir / "pkg/xl/worksheets/sheet1.xml",
           "<worksheet " + ns + "><sheetData><row><c s=\"1\"><v>12345678</v></c><c s=\"2\"><v>1234567</v></c>"
           "<c s=\"0\"><v>11</v></c><c s=\"9\"><v>22</v></c><c s=\"1\" t=\"s\"><v>0</v></c>"
           "<c s=\"1\" t=\"str\"><f>A1</f><v>x</v></c><c s=\"1\"><v>bad</v></c></row></sheetData></worksheet>");
  // The package holds only the xl folder, zipped from inside pkg so its entries start at xl/.
  ASSERT_TRUE(platform::RunProcess({"sh", "-c", "cd '" + dir.path() + "/pkg' && 7z a -tzip ../made.xlsx xl >/dev/null"}, {}).Succeeded());
  ASSERT_EQ(SetOfficeTextMake(dir / "made.xlsx", dir / "M.PX9", work, {}), -1);
  // The cell texts are joined with no separators, so the expected string is the eight results
  // above in order.
  EXPECT_NE(ReadAll(dir / "M.PX9").find("1234-56781,234,5671122" "0A1xbad"), std::string::npos)
      << ReadAll(dir / "M.PX9");
}

TEST(SetOfficeTextMake, OfficeOpenXmlPartsBecomeOneTextFile) {
  TempDir dir;
  const std::string work = dir / "WORK/TEMP";
  // Word, Excel and PowerPoint packages go through the same call. Each must give CP932 text
  // holding the name and the address.
  for (const char* name : {"sample.docx", "sample.xlsx", "sample.pptx"}) {
    SCOPED_TRACE(name);
    const std::string px9 = dir / (std::string(name) + ".PX9");
    EXPECT_EQ(SetOfficeTextMake(kFixtures + name, px9, work, {}), -1);
    const std::string text = ReadAll(px9);
    EXPECT_NE(text.find(text::ToCp932("山田太郎")), std::string::npos);
    EXPECT_NE(text.find("taro.yamada@example.co.jp"), std::string::npos);
    // The work folder is gone after each call, successful or not.
    EXPECT_FALSE(std::filesystem::exists(work));
  }
  SevenZipOptions none;
  // A 7z path that does not exist makes unpacking fail, giving 0 rather than -1.
  none.program = "/nonexistent/7z";
  EXPECT_EQ(SetOfficeTextMake(kFixtures + "sample.docx", dir / "a.PX9", work, none), 0);
  // A file with an Office extension but not a zip also gives 0.
  WriteAll(dir / "fake.docx", "not a zip");
  EXPECT_EQ(SetOfficeTextMake(dir / "fake.docx", dir / "b.PX9", work, {}), 0);
}

TEST(SetOfficeTextMake, APartOf64MiBGivesTheSizeResult) {
  TempDir dir;
  // A small package whose document part unpacks to just over 64 MiB.
  WriteAll(dir / "src/word/document.xml", "");
  {
    std::ofstream part(dir / "src/word/document.xml", std::ios::binary);
    part << "<a>";
    const std::string block(1 << 20, ' ');
    for (int i = 0; i < 64; ++i) part << block;
    part << "</a>";
  }
  // The small part holds the name, yet the output is still empty: one oversized part fails the
  // whole package.
  WriteAll(dir / "src/word/small.xml", "<a>山田太郎</a>");
  // -mx1 is enough because spaces compress to a small package.
  ASSERT_TRUE(platform::RunProcess({"sh", "-c", "cd '" + dir.path() + "/src' && 7z a -tzip -mx1 ../big.docx word >/dev/null"}, {}).Succeeded());
  // Only the package remains, so the check can rely on nothing but the zipped parts.
  std::filesystem::remove_all(dir / "src");
  EXPECT_EQ(SetOfficeTextMake(dir / "big.docx", dir / "big.PX9", dir / "WORK/TEMP", {}), 9);
  EXPECT_EQ(ReadAll(dir / "big.PX9"), "");
}

TEST(SetTextFileMake, DocumentTextIsWrittenInShiftJis) {
  // The registry points at a path that does not exist yet, so the document component starts
  // unregistered.
  TempDir dir;
  ::setenv("KENSORA_COMPONENT_REGISTRY", (dir / "registry").c_str(), 1);
  // Not registered: the document fails and nothing is written.
  EXPECT_FALSE(SetTextFileMake(kFixtures + "sample.doc", dir / "x.PI9"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.PI9"));

  // Registers the component library in that registry, after which .doc text can be read.
  ASSERT_TRUE(platform::RunProcess({PULLWORDS_REGISTER, PULLWORDS_LIBRARY}, {}).Succeeded());
  ASSERT_TRUE(SetTextFileMake(kFixtures + "sample.doc", dir / "SAMPLE.DOC.PI9"));
  const std::string text = ReadAll(dir / "SAMPLE.DOC.PI9");
  EXPECT_NE(text.find(text::ToCp932("山田太郎")), std::string::npos);
  EXPECT_NE(text.find(text::ToCp932("東京都千代田区丸の内1-1-1")), std::string::npos);
  // The written text ends with CRLF.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // A locked PDF fails; no file check is made here.
  EXPECT_FALSE(SetTextFileMake(kFixtures + "locked.pdf", dir / "locked.PI9"));
  // A scanned PDF: pages without a text layer are no text.
  EXPECT_FALSE(SetTextFileMake(kFixtures + "scanned.pdf", dir / "scanned.PI9"));
  EXPECT_FALSE(std::filesystem::exists(dir / "scanned.PI9"));
  // An empty document: no text is a failure, not an empty finding.
  WriteAll(dir / "empty/content.xml",
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>");
  // The ODT package holds only content.xml, whose document element is empty.
  ASSERT_TRUE(platform::RunProcess({"sh", "-c", "cd '" + dir.path() + "/empty' && 7z a -tzip ../empty.odt content.xml >/dev/null"}, {}).Succeeded());
  EXPECT_FALSE(SetTextFileMake(dir / "empty.odt", dir / "empty.PI9"));
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.PI9"));
  ::unsetenv("KENSORA_COMPONENT_REGISTRY");
}

TEST(SetRtfAndXmlTextMake, WriteShiftJisLines) {
  TempDir dir;
  // The RTF and XML makers both write CP932 and return false when the source is missing.
  ASSERT_TRUE(SetRtfTextMake(kFixtures + "sample.rtf", dir / "S.RTF.PI9"));
  EXPECT_NE(ReadAll(dir / "S.RTF.PI9").find(text::ToCp932("山田太郎")), std::string::npos);
  EXPECT_FALSE(SetRtfTextMake(dir / "missing.rtf", dir / "M.PI9"));
  WriteAll(dir / "a.xml", "<a>山田太郎</a>");
  ASSERT_TRUE(SetXmlTextMake(dir / "a.xml", dir / "A.XML.PI9"));
  // Exactly the converted text plus one CRLF.
  EXPECT_EQ(ReadAll(dir / "A.XML.PI9"), text::ToCp932("山田太郎") + "\r\n");
}

TEST(PdfFilterStatus, FollowsTheRegisteredComponent) {
  TempDir dir;
  ::setenv("KENSORA_COMPONENT_REGISTRY", (dir / "registry").c_str(), 1);
  // Status 0 while unregistered, 2 once registered. The version text stays empty.
  EXPECT_EQ(GetPdfIFilterStatus().status, 0);
  ASSERT_TRUE(platform::RunProcess({PULLWORDS_REGISTER, PULLWORDS_LIBRARY}, {}).Succeeded());
  const PdfFilterStatus s = GetPdfIFilterStatus();
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.versionText, "");
  ::unsetenv("KENSORA_COMPONENT_REGISTRY");

  std::string first;
  // The library path is a chain of links; the version comes from the name at the end of the chain.
  // The out-parameter gets the first component.
  EXPECT_EQ(GetFileVersionText(PULLWORDS_LIBRARY, &first), "1.0.0.1");  // through its links
  EXPECT_EQ(first, "1");
  WriteAll(dir / "libx.so.2.5", "");
  // A name with two version numbers is padded with zeros to four parts.
  EXPECT_EQ(GetFileVersionText(dir / "libx.so.2.5"), "2.5.0.0");
  WriteAll(dir / "plain.txt", "");
  // A file name with no .so version gives "" and clears the out-parameter.
  EXPECT_EQ(GetFileVersionText(dir / "plain.txt", &first), "");
  EXPECT_EQ(first, "");
  EXPECT_EQ(GetFileVersionText(dir / "missing.so.1"), "");
}

TEST(ExtensionGroups, FollowTheSwitches) {
  SystemSettings s;
  // With default settings no document extensions are active, but markup always has Office, RTF and
  // XML, and there are 11 archive extensions.
  ExtensionGroups g = BuildExtensionGroups(s);
  EXPECT_TRUE(g.document.empty());
  EXPECT_TRUE(g.markup.count(".DOCX") && g.markup.count(".RTF") && g.markup.count(".XML"));
  EXPECT_EQ(g.archive.size(), 11u);
  s.PDFMODE = 1;
  s.OFFICEMODE = 1;
  s.ICHITAROMODE = 1;
  s.DOCUWORKSMODE = 2;  // anything but 1 is off
  g = BuildExtensionGroups(s);
  EXPECT_TRUE(g.document.count(".PDF") && g.document.count(".DOC") && g.document.count(".ODT"));
  EXPECT_TRUE(g.document.count(".JVW"));  // the list's trailing blank is trimmed
  // DOCUWORKSMODE=2 keeps .XDW out while the other three switches add theirs.
  EXPECT_FALSE(g.document.count(".XDW"));
  EXPECT_TRUE(g.Contains(".TGZ"));
}

}  // namespace
}  // namespace kensora::scan
