// List files: defaults, loading, saving, restoring and damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../app/file_faults.h"
#include "../app/temp_root.h"
#include "app/data_root.h"
#include "app/protected_file.h"
#include "rules/lists.h"
#include "rules/patterns.h"
#include "rules/targets.h"
#include "rules/text_file.h"

namespace kensora::rules {
namespace {

using testing::TempRoot;

// These four kinds drive every per-list loop below, so a list kind missing from this array is not
// checked for defaults, recreation or deciphering.
constexpr ListKind kAll[] = {ListKind::ExtInclude, ListKind::ExtExclude, ListKind::FileExclude,
                             ListKind::FolderExclude};

// The return value of ReadFileBytes is ignored, so callers see only the bytes, and a failed read
// shows up as a mismatch in the comparison that follows.
std::string Slurp(const std::string& path) {
  std::string s;
  ReadFileBytes(path, s);
  return s;
}

// Deciphers through files in the temporary root: the sealed bytes go to sealed.bin, SetFileCrypt
// with false writes plain.bin, and that file is read back; a failed decipher returns the text
// <fail>, which no source list matches.
std::string Decipher(const TempRoot& root, std::string_view sealed) {
  const std::string in = root / "sealed.bin", out = root / "plain.bin";
  WriteFileBytes(in, sealed);
  if (!app::SetFileCrypt(root, in, out, false)) return "<fail>";
  return Slurp(out);
}

// Finds a kind's source text from its list file name up to the first dot, plus .txt, under
// data/lists; for example EXT_EXC.PID leads to data/lists/EXT_EXC.txt.
std::string SourceList(ListKind k) {
  const std::string name = ListFileName(k);
  return Slurp(std::string(KENSORA_SOURCE_DIR) + "/data/lists/" + name.substr(0, name.find('.')) +
               ".txt");
}

// The carried defaults are the enciphered data/lists texts. With
// KENSORA_WRITE_DEFAULT_LISTS=1 the carried bytes are written afresh from those texts.
TEST(ListFiles, ShippedDefaultsDecipherToTheListSources) {
  TempRoot root;
  app::CreateWorkFolders(root);
  // With the variable set, the test regenerates default_lists_data.inc instead of checking it,
  // then skips, because the new bytes are only compiled in after a rebuild.
  if (std::getenv("KENSORA_WRITE_DEFAULT_LISTS") != nullptr) {
    std::ostringstream inc;
    inc << "// The shipped default lists, enciphered as list files are (made from data/lists/).\n"
           "static const std::string_view kDefaultListBytes[4] = {\n";
    for (ListKind k : kAll) {
      WriteFileBytes(root / "p.txt", SourceList(k));
      ::unlink((root / "s.bin").c_str());
      // s.bin was removed just before, so the bytes read next come only from this kind's encipher
      // and not from the previous kind.
      ASSERT_TRUE(app::SetFileCrypt(root, root / "p.txt", root / "s.bin", true));
      const std::string s = Slurp(root / "s.bin");
      inc << "    std::string_view(\n        \"";
      for (size_t i = 0; i < s.size(); ++i) {
        char o[8];
        // Every byte becomes a three-digit octal escape so that NUL, quotes and high bytes are all
        // valid inside the literal; byte 10 becomes \012.
        std::snprintf(o, sizeof o, "\\%03o", static_cast<unsigned char>(s[i]));
        inc << o;
        // Splits the literal after every 24 bytes into adjacent literals, which the compiler
        // joins; no split follows the last byte, so no empty piece trails.
        if (i % 24 == 23 && i + 1 < s.size()) inc << "\"\n        \"";
      }
      // The explicit size is needed because the data may hold NUL bytes, and a string_view built
      // without a size would stop at the first one.
      inc << "\",\n        " << s.size() << "),\n";
    }
    inc << "};\n";
    WriteFileBytes(std::string(KENSORA_SOURCE_DIR) + "/src/rules/default_lists_data.inc", inc.str());
    GTEST_SKIP() << "default lists written; rebuild";
  }
  for (ListKind k : kAll) {
    // Each carried default must be non-empty and decipher exactly to its source text, so a source
    // list edited without regenerating fails here.
    EXPECT_FALSE(DefaultListBytes(k).empty()) << ListFileName(k);
    EXPECT_EQ(Decipher(root, DefaultListBytes(k)), SourceList(k)) << ListFileName(k);
  }
}

TEST(ListFiles, MissingFileIsRecreatedFromTheDefault) {
  TempRoot root;
  app::CreateWorkFolders(root);
  ListSets sets;
  // With no list files present, the load gives an empty result, writes each default file and fills
  // the sets from those defaults.
  EXPECT_TRUE(LoadAllLists(root.path(), sets).empty());
  for (ListKind k : kAll) {
    EXPECT_EQ(Slurp(root / ListFileName(k)), std::string(DefaultListBytes(k)));
  }
  EXPECT_TRUE(sets.ExtIncludeSet.Contains(".TXT"));
  EXPECT_TRUE(sets.ExtExcludeSet.Contains(".DLL"));
  EXPECT_TRUE(sets.FolderExcludeSet.Contains("/PROC"));
  EXPECT_TRUE(sets.FolderExcludeSet.Contains(".CACHE"));
  EXPECT_FALSE(sets.FolderExcludePatterns.Contains(".CACHE"));
  EXPECT_TRUE(sets.FileExcludePatterns.Contains("*.SWP"));
}

TEST(ListFiles, SaveLoadRoundTripCommentsAndPatterns) {
  TempRoot root;
  app::CreateWorkFolders(root);
  ListSets sets;
  // Extensions are uppercased and given a leading dot; 'DOC is absent after the load because a
  // line starting with ' is skipped, as 'exe is in the parsing test.
  ASSERT_TRUE(SaveListFile(root.path(), ListKind::ExtInclude, {".txt", "Gz", "'DOC"}));
  ASSERT_EQ(LoadListFile(root.path(), ListKind::ExtInclude, sets), ListLoadResult::Loaded);
  EXPECT_EQ(sets.ExtIncludeSet.Keys(), (std::vector<std::string>{".TXT", ".GZ"}));

  ASSERT_TRUE(SaveListFile(root.path(), ListKind::FolderExclude,
                           {"*/temp/*", "backup", "/データ/個人"}));
  ASSERT_EQ(LoadListFile(root.path(), ListKind::FolderExclude, sets), ListLoadResult::Loaded);
  EXPECT_EQ(sets.FolderExcludeSet.Keys(),
            (std::vector<std::string>{"*/TEMP/*", "BACKUP", "/データ/個人"}));
  EXPECT_EQ(sets.FolderExcludePatterns.Keys(), (std::vector<std::string>{"*/TEMP/*"}));

  // An empty list is a valid, empty file.
  ASSERT_TRUE(SaveListFile(root.path(), ListKind::FileExclude, {}));
  ASSERT_EQ(LoadListFile(root.path(), ListKind::FileExclude, sets), ListLoadResult::Loaded);
  EXPECT_TRUE(sets.FileExcludeSet.Empty());
}

TEST(ListFiles, ParsingTrimsSkipsAndUppercases) {
  ListSets sets;
  // Worked case: "  bak " trims to .BAK, blank lines and 'exe are skipped, the three bytes before
  // tmp are trimmed as white space, and the second bak is a duplicate, so two keys remain.
  ParseListText(ListKind::ExtExclude, "  bak \r\n\r\n'exe\r\n\xE3\x80\x80tmp\r\nbak\r\n", sets);
  EXPECT_EQ(sets.ExtExcludeSet.Keys(), (std::vector<std::string>{".BAK", ".TMP"}));
  // Code page 932 lines are read as such.
  ParseListText(ListKind::FileExclude, std::string("\x8E\x81\x96\xBC.txt\r\n"), sets);
  // These bytes are not UTF-8, so the line is read as code page 932 and the test expects 氏名.TXT.
  EXPECT_EQ(sets.FileExcludeSet.Keys(), (std::vector<std::string>{"氏名.TXT"}));
}

TEST(ListFiles, DamagedFileReadsEmptyAndRestoreBringsTheDefaultBack) {
  TempRoot root;
  app::CreateWorkFolders(root);
  ListSets sets;
  // The old entry lets the test see that a failed read empties the set rather than keeping what
  // was there.
  sets.ExtIncludeSet.Add(".OLD");
  // A list file that cannot be read at all leaves the list empty with the read failure.
  const std::string path = root / ListFileName(ListKind::ExtInclude);
  // A directory standing where the list file goes makes the read fail.
  std::filesystem::create_directory(path);
  EXPECT_EQ(LoadListFile(root.path(), ListKind::ExtInclude, sets), ListLoadResult::ReadFailed);
  EXPECT_TRUE(sets.ExtIncludeSet.Empty());
  // The directory is removed so that the save below can write a regular file at the same path.
  std::filesystem::remove(path);

  ASSERT_TRUE(SaveListFile(root.path(), ListKind::ExtInclude, {"ABC"}));
  // Restoring overwrites the saved ABC list with the default bytes and reloads the set, so .ABC is
  // gone and .TXT is back.
  ASSERT_TRUE(RestoreDefaultList(root.path(), ListKind::ExtInclude, sets));
  EXPECT_EQ(Slurp(path), std::string(DefaultListBytes(ListKind::ExtInclude)));
  EXPECT_TRUE(sets.ExtIncludeSet.Contains(".TXT"));
  EXPECT_FALSE(sets.ExtIncludeSet.Contains(".ABC"));
}

TEST(ListFiles, ListThatDoesNotDecipherToTextIsKeptAsideAndTheDefaultUsed) {
  TempRoot root;
  app::CreateWorkFolders(root);
  ListSets sets;
  // Sealed binary (NULs, control bytes) and plain junk that deciphers to junk.
  std::string junk;
  // Byte i is (i*151+7) mod 256, so the first bytes are 7, 158 and 53; 151 is odd, so the first
  // 256 values are all different, and the last 44 repeat them.
  for (int i = 0; i < 300; ++i) junk.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
  const std::string sealedBinary = [&] {
    // The explicit length keeps the embedded NUL and the bytes after it, which a constructor from
    // a C string would cut off at the NUL.
    WriteFileBytes(root / "plain.bin", std::string("TXT\r\n\0\x01\x02EXE\r\n", 12));
    app::SetFileCrypt(root, root / "plain.bin", root / "sealed.bin", true);
    return Slurp(root / "sealed.bin");
  }();
  const std::string path = root / ListFileName(ListKind::FileExclude);
  for (const std::string& damaged : {junk, sealedBinary}) {
    // Copies kept in the previous round are deleted first so that the search below finds only this
    // round's copy.
    for (const auto& e : std::filesystem::directory_iterator(root.path())) {
      if (e.path().string().find(".damaged-") != std::string::npos) std::filesystem::remove(e.path());
    }
    WriteFileBytes(path, damaged);
    std::vector<std::string> warnings;
    // A damaged list is not a load failure: the result stays empty and the problem is reported
    // only through warnings.
    EXPECT_TRUE(LoadAllLists(root.path(), sets, &warnings).empty());
    // The list is the default, as for a missing file, and the file holds the default.
    EXPECT_TRUE(sets.FileExcludePatterns.Contains("*.SWP"));
    EXPECT_EQ(Slurp(path), std::string(DefaultListBytes(ListKind::FileExclude)));
    // The damaged file is kept, byte for byte, beside it; the warning names both.
    std::string kept;
    for (const auto& e : std::filesystem::directory_iterator(root.path())) {
      const std::string name = e.path().filename().string();
      // The kept copy is found by its prefix, the list file name followed by .damaged-; the rest
      // of its name is not checked.
      if (name.rfind("FILE_EXC.PID.damaged-", 0) == 0) kept = e.path().string();
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(Slurp(kept), damaged);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(path), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(kept), std::string::npos) << warnings[0];
    // The other lists were sound; a second load has nothing to say.
    EXPECT_TRUE(sets.ExtExcludeSet.Contains(".DLL"));
    warnings.clear();
    // The first load wrote the default back over the damaged file, so this load finds all four
    // files sound.
    LoadAllLists(root.path(), sets, &warnings);
    EXPECT_TRUE(warnings.empty());
  }
}

// Lists are deciphered in memory: a load leaves no temporary or plain file behind and
// needs no working folder, whether a list is sound, missing or damaged.
TEST(ListFiles, ListsLoadWithoutTemporaryFiles) {
  TempRoot root;
  app::CreateWorkFolders(root);
  // One list is saved, one is deleted and one is overwritten with junk, so a single load meets a
  // sound, a missing and a damaged file.
  ASSERT_TRUE(SaveListFile(root.path(), ListKind::ExtExclude, {"AAA"}));
  std::filesystem::remove(root / ListFileName(ListKind::FolderExclude));
  std::string junk;
  for (int i = 0; i < 300; ++i) junk.push_back(static_cast<char>((i * 151 + 7) & 0xFF));
  WriteFileBytes(root / ListFileName(ListKind::FileExclude), junk);
  // Searches the whole root, WORK included, for regular files whose names contain sor or end in
  // .tmp; the test expects none after either load.
  const auto strayFiles = [&] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path())) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && (name.find("sor") != std::string::npos || name.ends_with(".tmp"))) {
        found.push_back(name);
      }
    }
    return found;
  };
  // The second round replaces the WORK folder with a plain file, so nothing can be created under
  // it.
  for (const bool workIsAFile : {false, true}) {
    if (workIsAFile) {
      // No temporary file can be made: every list still loads.
      std::filesystem::remove_all(root / "WORK");
      WriteFileBytes(root / "WORK", "");
    }
    ListSets sets;
    std::vector<std::string> warnings;
    EXPECT_TRUE(LoadAllLists(root.path(), sets, &warnings).empty()) << workIsAFile;
    // Only the first round meets the junk file; that load replaces it with the default, so the
    // second round has nothing to warn about.
    EXPECT_EQ(warnings.size(), workIsAFile ? 0u : 1u);
    EXPECT_TRUE(sets.ExtExcludeSet.Contains(".AAA")) << workIsAFile;
    EXPECT_TRUE(sets.ExtIncludeSet.Contains(".TXT")) << workIsAFile;
    EXPECT_TRUE(sets.FileExcludePatterns.Contains("*.SWP")) << workIsAFile;
    EXPECT_FALSE(sets.FolderExcludeSet.Empty()) << workIsAFile;
    EXPECT_EQ(strayFiles(), std::vector<std::string>{}) << workIsAFile;
    if (!workIsAFile) {
      // WORK is checked only while it is still a folder, and it must be left empty.
      EXPECT_TRUE(std::filesystem::is_empty(root / "WORK"));
    }
  }
}

TEST(ListFiles, FailedSaveKeepsTheStoredList) {
  TempRoot root;
  app::CreateWorkFolders(root);
  ASSERT_TRUE(SaveListFile(root.path(), ListKind::ExtExclude, {"AAA"}));
  // EXT_EXC.PID is the ExtExclude list file, read here directly by name.
  const std::string before = Slurp(root / "EXT_EXC.PID");
  // WORK is a file: no temporary file can be made.
  std::filesystem::remove_all(root / "WORK");
  WriteFileBytes(root / "WORK", "");
  std::string message;
  // With WORK a file the save must fail, report the Japanese save-failure message and leave the
  // stored bytes unchanged.
  EXPECT_FALSE(SaveListFile(root.path(), ListKind::ExtExclude, {"BBB"}, &message));
  EXPECT_EQ(message, "ファイルの保存に失敗しました。");
  EXPECT_EQ(Slurp(root / "EXT_EXC.PID"), before);
}

}  // namespace
}  // namespace kensora::rules

namespace kensora::rules {

// Lists, the target list and patterns are replaced whole: a full disk keeps the old file.
TEST(ListFiles, AFullDiskKeepsTheListTargetListAndPattern) {
  TempRoot root;
  app::CreateWorkFolders(root);
  ASSERT_TRUE(SaveListFile(root.path(), ListKind::FileExclude, {"A.TXT"}));
  TargetTable targets(1);
  targets[0].selected = 1;
  targets[0].path = "/srv/a";
  ASSERT_TRUE(SaveTargetList(root.path(), targets));
  PathSet set;
  set.Add("/srv/a");
  const std::string pattern = PatternFilePath(root.path(), "P");
  ASSERT_TRUE(SavePattern(pattern, set));
  const std::string files[] = {root / ListFileName(ListKind::FileExclude), root / kTargetListFileName,
                               pattern};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(Slurp(f));

  std::vector<std::string> many;
  for (int i = 0; i < 200; ++i) many.push_back("FILE" + std::to_string(i) + ".TXT");
  targets.assign(50, targets[0]);
  for (int i = 0; i < 50; ++i) set.Add("/srv/folder-" + std::to_string(i));
  {
    // While limit is alive, the test expects writes larger than 256 bytes to fail; the 200 names,
    // 50 rows and 51 paths below are each saved within that scope.
    testing::FileSizeLimit limit(256);
    std::string message;
    EXPECT_FALSE(SaveListFile(root.path(), ListKind::FileExclude, many, &message));
    EXPECT_EQ(message, kListSaveFailedMessage);
    EXPECT_FALSE(SaveTargetList(root.path(), targets));
    EXPECT_FALSE(SavePattern(pattern, set, &message));
    EXPECT_NE(message.find(pattern), std::string::npos) << message;
  }
  // After the scope ends, each of the three files still holds exactly its bytes from before the
  // failed saves.
  for (std::size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(Slurp(files[i]), before[i]) << files[i];
  // No name with .part- remains in the root or in PATTERN, so failed saves leave no partial files
  // behind.
  EXPECT_EQ(testing::CountNamesWith(root.path(), ".part-"), 0);
  EXPECT_EQ(testing::CountNamesWith(root / "PATTERN", ".part-"), 0);
}

}  // namespace kensora::rules
