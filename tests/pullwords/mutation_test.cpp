// Damaged documents: the component's own parsers (Word piece table, Excel
// records and shared strings, PowerPoint atoms, OpenDocument XML) meet
// randomly corrupted copies of the fixtures and must answer with a status,
// never crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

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

}  // namespace
}  // namespace pullwords
