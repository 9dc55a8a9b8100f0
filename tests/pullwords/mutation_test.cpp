// Damaged documents: the component's own parsers (Word piece table, Excel
// records and shared strings, PowerPoint atoms, OpenDocument XML) meet
// randomly corrupted copies of the fixtures and must answer with a status,
// never crash or hang.
#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "pullwords/filter.h"
#include "pullwords/text_extractor.h"

namespace pullwords {
namespace {

const std::string kFixtures = std::string(KENSORA_SOURCE_DIR) + "/tests/fixtures/documents/";

TEST(DamagedDocuments, CorruptCopiesGiveAStatus) {
  char tmpl[] = "/tmp/pwmutXXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::mt19937 rng(20240607);
  for (const char* name : {"sample.doc", "sample.xls", "sample.ppt", "sample.odt"}) {
    SCOPED_TRACE(name);
    std::ifstream in(kFixtures + name, std::ios::binary);
    const std::string original(std::istreambuf_iterator<char>(in), {});
    const std::string ext = std::filesystem::path(name).extension().string();
    int succeeded = 0;
    for (int round = 0; round < 150; ++round) {
      std::string bytes = original;
      const int edits = 1 + static_cast<int>(rng() % 16);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 3) {
          case 0: bytes[at] = static_cast<char>(rng()); break;
          case 1: bytes[at] = static_cast<char>(0xFF); break;
          default: bytes.resize(std::max<std::size_t>(at, 1)); break;
        }
      }
      const std::string path = dir + "/m" + ext;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      TextExtractor extractor;
      std::u16string text;
      const HRESULT hr = extractor.PullWords(path.c_str(), 0, &text);
      if (!Failed(hr)) ++succeeded;
      if (Failed(hr)) {
        EXPECT_TRUE(text.empty());
      }
      TakeErrorRecord();
    }
    RecordProperty(name, succeeded);
  }
  std::filesystem::remove_all(dir);
}

// A Word piece table whose pieces all point at the same bytes of the document
// stream: 400 pieces of 1,024 characters over one 1,024-byte run would make 400
// times the text the file holds (a few kilobytes of table can ask for gigabytes).
// The text stops at one character per stream byte, as in any sound document.
TEST(DamagedDocuments, WordPiecesSharingBytesDoNotMultiplyTheText) {
  auto put16 = [](std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::string& s, std::size_t at, unsigned v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
  };
  std::string doc(0x800, '\0');
  put16(doc, 0, 0xA5EC);
  put16(doc, 0x0A, 0x0200);  // the table stream is "1Table"
  put16(doc, 32, 14);        // csw
  put16(doc, 34 + 28, 22);   // cslw
  const std::size_t fcLcb = 34 + 28 + 2 + 88;
  put16(doc, fcLcb, 93);  // cbRgFcLcb
  std::fill(doc.begin() + 0x400, doc.end(), 'A');

  constexpr unsigned kPieces = 400, kRun = 0x400;
  std::string table(5 + 4 * (kPieces + 1) + 8 * kPieces, '\0');
  table[0] = 0x02;
  put32(table, 1, static_cast<unsigned>(table.size() - 5));
  for (unsigned i = 0; i <= kPieces; ++i) put32(table, 5 + 4 * i, i * kRun);
  for (unsigned i = 0; i < kPieces; ++i) {
    put32(table, 5 + 4 * (kPieces + 1) + 8 * i + 2, 0x40000000u | (0x400 * 2));  // compressed
  }
  put32(doc, fcLcb + 2 + 33 * 8, 0);
  put32(doc, fcLcb + 2 + 33 * 8 + 4, static_cast<unsigned>(table.size()));

  char tmpl[] = "/tmp/pwmutXXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string path = dir + "/pieces.doc";
  gsf_init();
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), nullptr);
  GsfOutfile* ole = gsf_outfile_msole_new(out);
  for (const auto& [name, data] : {std::pair<const char*, const std::string*>{"WordDocument", &doc},
                                   {"1Table", &table}}) {
    GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
    gsf_output_write(child, data->size(), reinterpret_cast<const guint8*>(data->data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(out);

  TextExtractor extractor;
  std::u16string text;
  EXPECT_EQ(extractor.PullWords(path.c_str(), 0, &text), S_OK);
  EXPECT_GE(text.size(), std::size_t{kRun});  // the first piece is whole
  EXPECT_LE(text.size(), doc.size() + 2);     // (a closing line end at most)
  TakeErrorRecord();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pullwords
