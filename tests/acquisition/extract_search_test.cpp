// One walk over a folder of documents and archives: every finding is credited
// to its top-level file, and locked, broken and oversized files give their
// error rows while the search goes on.
#include <gtest/gtest.h>

#include <map>

#include "platform/sandboxed_process.h"
#include "scan/extract_search.h"
#include "scan/walk.h"
#include "test_support.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

using namespace acquisition_test;
namespace fs = std::filesystem;

// A failed ASSERT here ends only this helper, not the calling test; the command is printed with
// the failure.
void Sh(const std::string& command) {
  ASSERT_TRUE(platform::RunProcess({"sh", "-c", command}, {}).Succeeded()) << command;
}

// The walker and search pointers must be set before the walk, because SearchBlock and
// ExtractFileSearch use them.
class Hooks : public WalkHooks {
 public:
  Walker* walker = nullptr;
  ExtractSearch* search = nullptr;
  std::map<std::string, int> hits;  // top-level file name -> occurrences of the name
  std::vector<std::pair<std::string, std::string>> rows;

  // Counts the CP932 name in each block and credits the hit to the file name of the walker's
  // current path, which the test expects to be the top-level file even for archive members. A name
  // split across two blocks is not counted. Returning true lets the walk go on.
  bool SearchBlock(const char* data, std::size_t size) override {
    static const std::string name = text::ToCp932("山田太郎");
    const std::string block(data, size);
    for (std::size_t at = block.find(name); at != std::string::npos; at = block.find(name, at + 1)) {
      ++hits[fs::path(walker->CurrentPath()).filename().string()];
    }
    return true;
  }
  bool ExtractFileSearch(Walker&, const std::string& path) override {
    search->SetExtractFileSearch(path);
    return true;  // taken, whatever the outcome: a failure has its own row
  }
  // Keeps only the file name and the message; the middle argument is dropped.
  void AddErrorRow(const std::string& path, const std::string&, const std::string& message) override {
    rows.emplace_back(fs::path(path).filename().string(), message);
  }
};

TEST(ExtractSearch, DocumentsAndArchivesAreSearchedAndCreditedToTheTopLevelFile) {
  TempDir dir;
  const std::string docs = dir / "docs";
  const std::string root = dir / "root/";
  fs::create_directories(docs);
  fs::create_directories(root + "EXTRACT");
  fs::create_directories(root + "WORK");
  ::setenv("KENSORA_COMPONENT_REGISTRY", (dir / "registry").c_str(), 1);
  ASSERT_TRUE(platform::RunProcess({PULLWORDS_REGISTER, PULLWORDS_LIBRARY}, {}).Succeeded());

  const std::string sjisName = text::ToCp932("山田太郎");
  WriteAll(dir / "src/inner.txt", sjisName);
  WriteAll(dir / "src/note.txt", "memo " + sjisName);
  fs::copy_file(kFixtures + "sample.pdf", dir / "src/report.pdf");
  const std::string s = "cd '" + dir.path() + "/src' && ";
  // Three levels, a PDF beside a locked archive, a locked archive alone, a bomb.
  Sh(s + "7z a -tzip c.zip inner.txt >/dev/null && 7z a -tzip b.zip c.zip >/dev/null && 7z a -tzip ../docs/nested.zip b.zip >/dev/null");
  Sh(s + "7z a -tzip -psecret locked.zip inner.txt >/dev/null && cp locked.zip ../docs/locked.zip");
  Sh(s + "7z a -tzip ../docs/mixed.zip report.pdf note.txt locked.zip >/dev/null");
  // 8388608 bytes of zeros, 8 MiB, compress to a small zip that unpacks past the 4 MiB limit.
  Sh(s + "head -c 8388608 /dev/zero > zeros.bin && 7z a -tzip ../docs/bomb.zip zeros.bin >/dev/null");
  Sh(s + "tar czf ../docs/archive.tgz inner.txt");
  // deep.zip, e2, e3 and e4 make four archive levels, so E4.ZIP is the one named in its row.
  Sh(s + "7z a -tzip e4.zip inner.txt >/dev/null && 7z a -tzip e3.zip e4.zip >/dev/null && 7z a -tzip e2.zip e3.zip >/dev/null && 7z a -tzip ../docs/deep.zip e2.zip >/dev/null");
  fs::copy_file(kFixtures + "sample.docx", docs + "/sample.docx");
  fs::copy_file(kFixtures + "sample.doc", docs + "/sample.doc");
  WriteAll(docs + "/broken.pdf", "%PDF-1.4\n" + std::string(200, 'x'));
  // 5000 bytes of 0x90 hold no name, so the .exe gives no hits.
  WriteAll(docs + "/program.exe", std::string(5000, '\x90'));

  SystemSettings settings;
  settings.FINDMODE = 0;
  settings.PDFMODE = settings.OFFICEMODE = 1;
  settings.ZIPMODE = settings.LZHMODE = settings.TARMODE = settings.EXEMODE = 1;
  settings.COMPRESSED = 1;
  rules::ListSets lists;
  RunControls controls;
  Hooks hooks;
  Walker walker(settings, lists, root, controls, hooks);
  ExtractEnvironment env;
  env.expansionWork = root + "EXTRACT/TEMP";
  env.officeWork = root + "WORK/TEMP";
  env.groups = BuildExtensionGroups(settings);
  env.archiveLimits.maxTotalBytes = 4 << 20;  // the 8 MiB bomb crosses it
  env.archiveLimits.maxDepth = 3;             // nested.zip fits, deep.zip does not
  // Every request gets the same temporary file name.
  env.makeTempFileName = [&] { return root + "WORK/sor0001.tmp"; };
  bool fileStop = false;
  // The stop predicate and the reset callback share fileStop.
  ExtractSearch search(walker, controls, env, [&] { return fileStop; }, [&] { fileStop = false; });
  hooks.walker = &walker;
  hooks.search = &search;

  walker.WalkFolder(docs);
  ::unsetenv("KENSORA_COMPONENT_REGISTRY");

  EXPECT_EQ(hooks.hits["nested.zip"], 1);
  EXPECT_EQ(hooks.hits["mixed.zip"], 2);  // the PDF member and the text member
  EXPECT_EQ(hooks.hits["archive.tgz"], 1);
  EXPECT_GE(hooks.hits["sample.docx"], 1);
  EXPECT_GE(hooks.hits["sample.doc"], 1);
  EXPECT_EQ(hooks.hits.count("locked.zip"), 0u);
  EXPECT_EQ(hooks.hits.count("program.exe"), 0u);

  std::map<std::string, std::string> rows(hooks.rows.begin(), hooks.rows.end());
  // The vector size is checked because the map would merge rows that share a file name.
  EXPECT_EQ(hooks.rows.size(), 5u);
  EXPECT_EQ(hooks.hits.count("deep.zip"), 0u);
  EXPECT_EQ(rows["deep.zip"],
            "圧縮ファイルの階層が深すぎるため一部の圧縮ファイルを展開することができません。 [ E4.ZIP ]");
  EXPECT_EQ(rows["locked.zip"],
            "パスワードによってロックされているかまたは破損しているため圧縮ファイルを展開することができません。");
  EXPECT_EQ(rows["mixed.zip"],
            "圧縮ファイル内の一部のファイルがパスワードによってロックされているかまたは破損しているため圧縮ファイルを展開することができません。 [ LOCKED.ZIP ]");
  EXPECT_EQ(rows["broken.pdf"],
            "パスワードによってロックまたはセキュリティ設定で不許可または文字列を含まない等の理由でテキスト情報を認識できません。");
  EXPECT_EQ(rows["bomb.zip"],
            "圧縮ファイルの展開後のサイズが大きすぎるため一部の圧縮ファイルを展開することができません。");
  EXPECT_FALSE(fs::exists(env.expansionWork));  // removed after every top-level file
}

}  // namespace
}  // namespace kensora::scan

namespace kensora::scan {
namespace {

// With controls.stop set before the call, the locked archive is not reported: the call returns
// false and adds no rows.
TEST(ExtractSearch, AStoppedSearchAddsNoRowsForWhatItCutShort) {
  acquisition_test::TempDir dir;
  const std::string root = dir / "root/";
  std::filesystem::create_directories(root + "EXTRACT");
  WriteAll(dir / "src/a.txt", "x");
  Sh("cd '" + dir.path() + "/src' && 7z a -tzip -psecret ../locked.zip a.txt >/dev/null");
  SystemSettings settings;
  settings.FINDMODE = 0;
  settings.ZIPMODE = 1;
  rules::ListSets lists;
  RunControls controls;
  Hooks hooks;
  Walker walker(settings, lists, root, controls, hooks);
  ExtractEnvironment env;
  env.expansionWork = root + "EXTRACT/TEMP";
  env.officeWork = root + "WORK/TEMP";
  env.groups = BuildExtensionGroups(settings);
  // Empty stop and reset callbacks are passed.
  ExtractSearch search(walker, controls, env, {}, {});
  // Only walker is set, because the test calls SetExtractFileSearch itself and the walk never
  // runs.
  hooks.walker = &walker;
  controls.stop = true;
  EXPECT_FALSE(search.SetExtractFileSearch(dir / "locked.zip"));
  EXPECT_TRUE(hooks.rows.empty());
}

}  // namespace
}  // namespace kensora::scan
