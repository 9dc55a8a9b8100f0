// The walk's filters as a table: lists, patterns, FINDMODE, NOEXTEXC, EXTEXCLEN,
// archive and PDF switches, links and the program's own data root.
#include <gtest/gtest.h>

#include <random>

#include "scan/file_filters.h"

namespace kensora::scan {
namespace {

// The inclusion list has a line starting with ', which is a comment, so DOC is not included. The
// file and folder lists mix bare names, full paths and LikeMatch patterns.
rules::ListSets MakeLists() {
  rules::ListSets l;
  rules::ParseListText(rules::ListKind::ExtInclude, "txt\r\ncsv\r\n'doc\r\nhtml\r\nclass\r\n", l);
  rules::ParseListText(rules::ListKind::ExtExclude, "exe\r\nbak\r\nTMP\r\n", l);
  rules::ParseListText(rules::ListKind::FileExclude,
                       "desktop.ini\r\n/data/secret/plan.txt\r\n*.BAK\r\n*/DATA/X?/#.TXT\r\n", l);
  rules::ParseListText(rules::ListKind::FolderExclude,
                       "FOO\r\n/data/skip\r\n*/OLD*\r\n*/DATA/[A-C]Z\r\n", l);
  return l;
}

TEST(FileNameParts, ExtensionAndName) {
  // The last extension only, dot included, upper-cased.
  EXPECT_EQ(GetExtension("/a/b.txt"), ".TXT");
  EXPECT_EQ(GetExtension("/a/b.tar.gz"), ".GZ");
  // A dot in a folder name is not an extension, and neither is a leading dot of the name or a
  // trailing dot.
  EXPECT_EQ(GetExtension("/a.d/b"), "");
  EXPECT_EQ(GetExtension("/a/.profile"), "");
  EXPECT_EQ(GetExtension("/a/b."), "");
  EXPECT_EQ(GetFileNamePart("/a/b.txt"), "b.txt");
  EXPECT_EQ(GetFileNamePart("/a/"), "");
  // With no slash, GetFileNamePart returns nothing.
  EXPECT_EQ(GetFileNamePart("noslash"), "");
}

struct FileCase {
  const char* path;
  bool excluded;
};

void Check(const SystemSettings& s, const rules::ListSets& l, std::initializer_list<FileCase> cases,
           const char* what) {
  // Every case is judged by a new FileFilters on the same data root, and `what` names the group in
  // failure output.
  FileFilters f(s, l, "/home/u/.local/share/kensora/");
  for (const auto& c : cases) {
    EXPECT_EQ(f.IsExcludedFile(c.path), c.excluded) << what << ": " << c.path;
  }
}

// FINDMODE 1 searches only extensions on the inclusion list, and EXTEXCLEN 5 excludes extensions
// of 5 or more characters, whatever the lists say.
TEST(FileFilters, FileRulesTable) {
  const rules::ListSets lists = MakeLists();
  SystemSettings s;
  s.FINDMODE = 1;
  s.EXTEXCLEN = 5;
  Check(s, lists,
        {{"/data/a.txt", false},
         {"/data/A.TXT", false},
         {"/data/a.doc", true},            // the comment line does not include DOC
         {"/data/README", false},          // no extension is searched in FINDMODE 1
         {"/data/a.html", false},          // 4 characters, included
         {"/data/a.class", true},          // 5 characters: extension length rule
         {"/x/Desktop.ini", true},         // a name on the file list, anywhere
         {"/data/secret/plan.txt", true},  // a full path on the file list
         {"/data/secret/other.txt", false},
         {"/d/deep/old.bak", true},        // pattern *.BAK on the whole path
         {"/data/x1/7.txt", true},         // ? and # in a pattern
         {"/data/x1/77.txt", false},
         {"/data/link.lnk", true},
         {"/data/a.pi9", false},           // the program's converted text
         {"/data/a.zip", true},            // archive switches off
         {"/data/a.pdf", true},
         {"/data/a.tgz", true},
         {"/data/a.exe", true}},
        "FINDMODE 1");

  // With each switch at 1, archives, EXE and PDF are searched although ZIP, LZH, TAR, BZ2 and PDF
  // are not on the inclusion list and EXE is on the exclusion list.
  s.ZIPMODE = s.LZHMODE = s.TARMODE = s.EXEMODE = s.PDFMODE = 1;
  Check(s, lists,
        {{"/data/a.zip", false}, {"/data/a.lzh", false}, {"/data/a.tar", false},
         {"/data/a.bz2", false}, {"/data/a.exe", false}, {"/data/a.pdf", false}},
        "archive switches on bypass the lists");

  // FINDMODE 2 excludes only extensions on the exclusion list, EXTEXCLEN 0 turns the length rule
  // off, and NOEXTEXC 1 excludes files with no extension.
  s.FINDMODE = 2;
  s.NOEXTEXC = 1;
  s.EXTEXCLEN = 0;
  Check(s, lists,
        {{"/data/a.doc", false},
         {"/data/a.bak", true},   // also on the extension exclusion list
         {"/data/a.tmp", true},
         {"/data/a.class", false},  // no length rule
         {"/data/README", true}},   // NOEXTEXC
        "FINDMODE 2");

  s.FINDMODE = 0;
  s.NOEXTEXC = 0;
  // With IgnoreExclusions set, the file names, paths and patterns are skipped, and FINDMODE 0
  // consults no extension list. .lnk is still excluded.
  s.IgnoreExclusions = 1;
  Check(s, lists,
        {{"/x/desktop.ini", false}, {"/d/deep/old.bak", false}, {"/data/a.tmp", false},
         {"/data/a.lnk", true}},
        "IgnoreExclusions");
}

// Long extension lists (lookups that meet other extensions on their way), extensions of
// up to seven characters and longer ones, in either list.
TEST(FileFilters, ManyExtensionsOnTheLists) {
  std::string text;
  // Every third extension is made 7 characters longer. The "other" extension uses i*37+1, which no
  // listed number equals, so each lookup misses while passing near listed keys.
  for (int i = 0; i < 300; ++i) text += "e" + std::to_string(i * 37) + (i % 3 == 0 ? "xxxxxxx" : "") + "\r\n";
  rules::ListSets lists;
  rules::ParseListText(rules::ListKind::ExtExclude, text, lists);
  rules::ParseListText(rules::ListKind::ExtInclude, text, lists);
  // Both lists hold the same text, so mode 1 (inclusion) and mode 2 (exclusion) give opposite
  // answers for each path.
  for (int mode : {1, 2}) {
    SystemSettings s;
    s.FINDMODE = static_cast<int16_t>(mode);
    s.EXTEXCLEN = 0;  // no length rule
    FileFilters f(s, lists, "/home/u/.local/share/kensora/");
    for (int i = 0; i < 300; ++i) {
      const std::string listed = "/d/a.E" + std::to_string(i * 37) + (i % 3 == 0 ? "xxxxxxx" : "");
      const std::string other = "/d/a.e" + std::to_string(i * 37 + 1) + (i % 3 == 0 ? "xxxxxxx" : "");
      EXPECT_EQ(f.IsExcludedFile(listed), mode == 2) << listed;
      EXPECT_EQ(f.IsExcludedFile(other), mode == 1) << other;
    }
  }
}

// With an empty inclusion list in FINDMODE 1, every file with an extension is excluded except
// those a switch lets through.
TEST(FileFilters, EmptyInclusionListSearchesOnlyFilesWithoutExtension) {
  rules::ListSets lists;
  SystemSettings s;
  s.FINDMODE = 1;
  s.PDFMODE = 1;
  Check(s, lists, {{"/d/a.txt", true}, {"/d/Makefile", false}, {"/d/b.pdf", false}},
        "empty inclusion list");
}

// The file test as first written (decoding every path for every pattern): the reference
// the walk's faster form must agree with for every name.
bool ReferenceIsExcludedFile(const SystemSettings& settings, const rules::ListSets& lists,
                             std::string_view path) {
  // Lists and patterns are matched against the upper-cased path; the extension rules use
  // GetExtension, which upper-cases on its own.
  const std::string full = rules::UpperKey(path);
  if (settings.IgnoreExclusions == 0) {
    const std::string name = GetFileNamePart(full);
    // A bare name matches in any folder, and the whole path must match a full-path entry.
    if ((!name.empty() && lists.FileExcludeSet.Contains(name)) ||
        lists.FileExcludeSet.Contains(full)) {
      return true;
    }
    for (const auto& p : lists.FileExcludePatterns) {
      if (rules::LikeMatch(full, p)) return true;
    }
  }
  const std::string ext = GetExtension(path);
  // .PI9 and .PX9 are never excluded by the extension rules, but the file lists above can still
  // exclude them.
  if (ext == ".PI9" || ext == ".PX9") return false;
  if (ext == ".LNK") return true;
  if (ext.empty() && settings.NOEXTEXC == 1) return true;
  // Below 4 the length rule is off. Characters are counted by skipping UTF-8 continuation bytes,
  // from index 1 past the dot. For example, ".名" is 3 bytes but 1 character.
  if (settings.EXTEXCLEN >= 4 && !ext.empty()) {
    long chars = 0;
    for (size_t i = 1; i < ext.size(); ++i) {
      if ((static_cast<unsigned char>(ext[i]) & 0xC0) != 0x80) ++chars;
    }
    if (chars >= settings.EXTEXCLEN) return true;
  }
  // These types are decided by their switches alone, before any extension list.
  if (ext == ".ZIP") return settings.ZIPMODE != 1;
  if (ext == ".LZH") return settings.LZHMODE != 1;
  for (const char* e : {".TAR", ".Z", ".TAZ", ".TZ", ".BZ2", ".TBZ", ".GZ", ".TGZ"}) {
    if (ext == e) return settings.TARMODE != 1;
  }
  if (ext == ".EXE") return settings.EXEMODE != 1;
  if (ext == ".PDF") return settings.PDFMODE != 1;
  // In FINDMODE 1 a file without an extension is searched; any other must be on the inclusion
  // list.
  if (settings.FINDMODE == 1) return ext.empty() ? false : !lists.ExtIncludeSet.Contains(ext);
  if (settings.FINDMODE == 2) return lists.ExtExcludeSet.Contains(ext);
  // FINDMODE 0 excludes nothing by extension.
  return false;
}

// Random paths (ASCII, Japanese, bytes that are no UTF-8, an overlong "P") against random
// exclusion lists of names, full paths and patterns: the filter gives the reference's answer.
TEST(FileFilters, AgreesWithReferenceOnRandomNamesAndPatterns) {
  // A fixed seed gives every run the same lists and paths.
  std::mt19937 rng(17);
  const std::vector<std::string> pieces = {
      "a", "B", "x", ".", "/", "swp", ".SWP", "tmp", "1", "9", "~$", "名前", "\xE3\x81",
      "\xC1\x90", "\xFF", "zip", "[", "]", "-", "!", " ", "data", "DATA", ".LNK", ".tgz",
      ".Z", ".pi9", ".exe", ".lzh", ".pdf", ".txt", ".classes", ".\xE5\x90\x8D", ".Longerext"};
  const std::vector<std::string> patPieces = {"*", "*", "?", "#", "[A-C]", "[!A]", "[", ".SWP",
                                              "/DATA/", "X", "名", "\xC1\x90", "P", "1", "A"};
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  SystemSettings s;
  for (int round = 0; round < 200; ++round) {
    std::string listText;
    const int entries = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < entries; ++e) {
      std::string entry;
      const int n = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < n; ++k) entry += (rng() % 3 == 0) ? pick(pieces) : pick(patPieces);
      // One entry in four starts with '*', so it can match anywhere in the path.
      if (rng() % 4 == 0) entry = "*" + entry;
      listText += entry + "\n";
    }
    rules::ListSets lists;
    rules::ParseListText(rules::ListKind::FileExclude, listText, lists);
    rules::ParseListText(rules::ListKind::ExtExclude, "tmp\r\nlongerext\r\n", lists);
    rules::ParseListText(rules::ListKind::ExtInclude, "txt\r\nswp\r\nlongerext\r\n", lists);
    // Over the rounds the settings cycle through every mode. EXTEXCLEN takes 0, 4, 5 or 6, and
    // IgnoreExclusions is set every tenth round.
    s.IgnoreExclusions = round % 10 == 9 ? 1 : 0;
    s.NOEXTEXC = round % 2;
    s.FINDMODE = static_cast<int16_t>(round % 3);
    s.EXTEXCLEN = round % 4 == 0 ? 0 : 4 + round % 3;
    s.ZIPMODE = s.TARMODE = s.PDFMODE = static_cast<int16_t>(round / 2 % 2);
    s.LZHMODE = s.EXEMODE = static_cast<int16_t>(round / 4 % 2);
    FileFilters f(s, lists, "/home/u/.local/share/kensora/");
    for (int i = 0; i < 200; ++i) {
      // One path in eight has no leading slash.
      std::string path = rng() % 8 == 0 ? "" : "/";
      const int n = static_cast<int>(rng() % 9);
      for (int k = 0; k < n; ++k) path += (rng() % 4 == 0) ? pick(patPieces) : pick(pieces);
      // The listing text is printed with a failure so the case can be rebuilt.
      ASSERT_EQ(f.IsExcludedFile(path), ReferenceIsExcludedFile(s, lists, path))
          << "path " << path << " list " << listText;
      // Another file of the same folder right after it (the folder part is kept).
      const std::string sibling = path + pick(pieces) + pick(pieces);
      ASSERT_EQ(f.IsExcludedFile(sibling), ReferenceIsExcludedFile(s, lists, sibling))
          << "path " << sibling << " list " << listText;
    }
  }
}

TEST(FileFilters, StarPatternsOnAsciiAndOtherPaths) {
  rules::ListSets lists;
  rules::ParseListText(rules::ListKind::FileExclude,
                       "*.SWP\r\n/TMP/*\r\n*/CACHE/*.DAT\r\n*~\r\nA**B\r\n", lists);
  SystemSettings s;
  // Length rule off and FINDMODE 0, so only the file patterns decide.
  s.EXTEXCLEN = 0;
  s.FINDMODE = 0;
  FileFilters f(s, lists, "/home/u/.local/share/kensora/");
  struct {
    const char* path;
    bool excluded;
  } cases[] = {
      {"/d/x.swp", true},           {"/d/x.swpx", false},
      {"/d/名前.swp", true},        {"/d/x.SW\xC1\x90", true},  // an overlong "P" is a "P"
      {"/tmp/a", true},             {"/tmpa", false},
      {"/x/cache/y.dat", true},     {"/x/cache.dat", false},
      {"/d/note~", true},           {"ab", true},
      {"a/b", true},                {"/ab", false},
  };
  for (const auto& c : cases) EXPECT_EQ(f.IsExcludedFile(c.path), c.excluded) << c.path;
}

TEST(FileFilters, FolderRules) {
  const rules::ListSets lists = MakeLists();
  SystemSettings s;
  // The root is given as "Kensora", but folders match it in any case; "kensora2" is a different
  // folder.
  const std::string root = "/home/u/.local/share/Kensora/";
  FileFilters f(s, lists, root);
  struct {
    const char* folder;
    bool excluded;
  } cases[] = {
      {"/", false},                         // a mount root is never excluded
      {"/a/foo", true},                     // a name anywhere
      {"/b/c/Foo", true},
      {"/data/skip", true},                 // a full path
      {"/other/skip", false},
      {"/x/older/y", true},                 // */OLD*
      {"/x/bold", false},
      {"/data/bz", true},                   // [A-C]
      {"/data/dz", false},
      {"/home/u/.local/share/kensora", true},  // the data root, compared upper-cased
      {"/home/u/.local/share/KENSORA/LOG", true},
      {"/home/u/.local/share/kensora2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(f.IsExcludedFolder(c.folder), c.excluded) << c.folder;

  s.IgnoreExclusions = 1;
  FileFilters g(s, lists, root);
  EXPECT_FALSE(g.IsExcludedFolder("/a/foo"));
  // IgnoreExclusions drops the list folders but not the data root.
  EXPECT_TRUE(g.IsExcludedFolder("/home/u/.local/share/kensora/WORK"));
}

TEST(LikeMatch, Wildcards) {
  struct {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"/A/B/C.BAK", "*.BAK", true},   {"/A/B.BAKX", "*.BAK", false},
      {"ABC", "A?C", true},            {"AC", "A?C", false},
      {"A1", "A#", true},              {"AX", "A#", false},
      {"B", "[A-C]", true},            {"D", "[!A-C]", true},
      {"B", "[!A-C]", false},          {"/X/名前/Y", "*/名?/*", true},
      {"", "*", true},                 {"A[", "A[", true},
      {"/TEMP/X", "*/TEMP/*", true},   {"/TEMPS/X", "*/TEMP/*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules::LikeMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  }
}

}  // namespace
}  // namespace kensora::scan
