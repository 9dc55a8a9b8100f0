// A whole search run over documents and archives, with the text acquisition
// entry the run request takes: each top-level file is listed once with the
// findings of everything inside it, and broken files give error rows while
// the search goes on.
#include <gtest/gtest.h>

#include "../app/temp_root.h"
#include "app/data_root.h"
#include "platform/sandboxed_process.h"
#include "rules/system_dictionary.h"
#include "rules/targets.h"
#include "scan/extract_search.h"
#include "scan/scan_run.h"
#include "test_support.h"
#include "text/encoding.h"

namespace kensora::scan {
namespace {

using namespace acquisition_test;
namespace fs = std::filesystem;

TEST(RunDocuments, TopLevelFilesCarryTheFindingsOfTheirContent) {
  kensora::testing::TempRoot root;
  ASSERT_TRUE(app::CreateWorkFolders(root));
  ASSERT_NE(rules::GetSystemDictionary(), nullptr);
  TempDir dir;
  ::setenv("KENSORA_COMPONENT_REGISTRY", (dir / "registry").c_str(), 1);
  ASSERT_TRUE(platform::RunProcess({PULLWORDS_REGISTER, PULLWORDS_LIBRARY}, {}).Succeeded());

  const std::string docs = dir / "docs";
  fs::create_directories(docs);
  WriteAll(dir / "src/inner.txt", text::ToCp932("電話 03-1234-5678"));
  fs::copy_file(kFixtures + "sample.pdf", dir / "src/report.pdf");
  const std::string s = "cd '" + dir.path() + "/src' && ";
  ASSERT_TRUE(platform::RunProcess({"sh", "-c", s + "7z a -tzip c.zip inner.txt >/dev/null && 7z a -tzip b.zip c.zip >/dev/null && 7z a -tzip ../docs/nested.zip b.zip >/dev/null && 7z a -tzip -pkey locked.zip inner.txt >/dev/null && 7z a -tzip ../docs/mixed.zip report.pdf locked.zip >/dev/null"}, {}).Succeeded());
  fs::copy_file(kFixtures + "sample.docx", docs + "/sample.docx");
  fs::copy_file(kFixtures + "sample.doc", docs + "/sample.doc");
  WriteAll(docs + "/broken.pdf", "%PDF-1.4\nbroken");

  RunRequest req;
  req.tables = rules::GetSystemDictionary();
  req.settings.FINDMODE = 0;
  req.settings.PDFMODE = req.settings.OFFICEMODE = req.settings.ZIPMODE = 1;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Tel)] = true;
  req.selection.selected[static_cast<size_t>(CategoryIndex::Mail)] = true;
  rules::PathSet list;
  list.Add(docs);
  req.targets = rules::BuildTargetTable(list);
  req.extractFileSearch = MakeExtractFileSearch(req.settings, root.path(), nullptr);
  ScanRun run(root.path());
  const RunOutcome o = run.Run(req);
  ::unsetenv("KENSORA_COMPONENT_REGISTRY");

  EXPECT_EQ(o.totals.files, 5u);
  EXPECT_EQ(o.totals.listedFiles, 4u);  // nested.zip, mixed.zip, sample.docx, sample.doc
  EXPECT_EQ(o.totals.errorEvents, 2u);  // broken.pdf, the locked member of mixed.zip
  EXPECT_EQ(o.totals.categoryTotals[static_cast<size_t>(CategoryIndex::Tel)], 4);
  EXPECT_EQ(o.totals.categoryTotals[static_cast<size_t>(CategoryIndex::Mail)], 3);
  EXPECT_FALSE(fs::exists(root / "EXTRACT/TEMP"));
}

}  // namespace
}  // namespace kensora::scan
