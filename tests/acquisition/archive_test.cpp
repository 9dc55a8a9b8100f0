// Archives expanded with the real 7z: layers, equal names, encryption, LZH,
// self-extracting ZIPs, and the limits that stop bombs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/sandboxed_process.h"
#include "scan/seven_zip.h"
#include "scan/text_make.h"
#include "scan/zip_sfx.h"
#include "test_support.h"

namespace kensora::scan {
namespace {

using namespace acquisition_test;
namespace fs = std::filesystem;

// Runs the command through sh and fails the test when it does not succeed. An ASSERT inside a void
// helper returns only from the helper, so the test's later steps still run.
void Sh(const std::string& command) {
  ASSERT_TRUE(platform::RunProcess({"sh", "-c", command}, {}).Succeeded()) << command;
}

// The files of a folder (7z also leaves the archive's folders behind, empty).
std::vector<std::string> Names(const std::string& folder) {
  // Lists only regular files, sorted, so comparisons ignore leftover empty folders and directory
  // order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SevenZip, ArgumentsAreAVectorAndPathsCannotBecomeSwitches) {
  // The path with a space stays one argument. -aou renames files on collisions, and -p with
  // nothing after it gives an empty password, so 7z never prompts. A slash is added to the output
  // folder.
  EXPECT_EQ(ExpansionArguments("/a b/x.zip", "/w/1"),
            (std::vector<std::string>{"e", "/a b/x.zip", "-aou", "-r0", "-p", "-y", "-o/w/1/"}));
  // A name that starts with a dash gets a ./ prefix, so 7z reads it as a path rather than a
  // switch, and a member filter follows right after the archive.
  EXPECT_EQ(ExpansionArguments("-sdel.zip", "/w/1/", "*.xml"),
            (std::vector<std::string>{"e", "./-sdel.zip", "*.xml", "-aou", "-r0", "-p", "-y", "-o/w/1/"}));
}

// The listing decides whether an archive is expanded at all, so its size sum must
// not wrap: two members declaring 2^64 - 1 and 2 bytes are not 1 byte in all.
TEST(ParseArchiveListing, CountsFilesAndKeepsHugeDeclarationsHuge) {
  const std::string head = "Listing archive: x.tar\n\n--\nPath = x.tar\nType = tar\n\n----------\n";
  // Folders are not counted and CRLF lines still parse: a (10) and d/b (5) give 2 members and 15
  // bytes. Sums that overflow, and sizes too large to parse, saturate at UINT64_MAX.
  struct Case {
    const char* name;
    std::string entries;
    std::uint64_t members, bytes;
  } cases[] = {
      {"files and a folder", "Path = a\nSize = 10\n\nPath = d\nSize = 0\nFolder = +\n\nPath = d/b\r\nSize = 5\r\n",
       2, 15},
      {"wrapping sizes", "Path = a\nSize = 18446744073709551615\n\nPath = b\nSize = 2\n", 2, UINT64_MAX},
      {"size beyond 64 bits", "Path = a\nSize = 99999999999999999999999\n\nPath = b\nSize = 1\n", 2, UINT64_MAX},
  };
  for (const Case& c : cases) {
    // Starting both outputs at 7 checks that the parser overwrites them rather than adding to
    // them.
    std::uint64_t members = 7, bytes = 7;
    ParseArchiveListing(head + c.entries, &members, &bytes);
    EXPECT_EQ(members, c.members) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

TEST(SetArchiveExtract, FlatExpansionKeepsEqualNamesAndFailsOnDamage) {
  TempDir dir;
  WriteAll(dir / "src/a/same.txt", "one");
  WriteAll(dir / "src/b/same.txt", "two");
  WriteAll(dir / "src/b/other.txt", "three");
  // The archive name contains a space, and a/same.txt and b/same.txt collide once 7z extracts
  // without folders.
  Sh("cd '" + dir.path() + "/src' && 7z a -tzip '../with space.zip' a b >/dev/null");
  ASSERT_TRUE(SetArchiveExtract(dir / "with space.zip", dir / "out/1", {}));
  const auto names = Names(dir / "out/1");
  EXPECT_EQ(names.size(), 3u);  // flat, and the second "same.txt" renamed, not overwritten
  // rfind(…, 0) == 0 is a prefix test, so the renamed copy counts along with the original,
  // whatever suffix 7z gives it.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("same", 0) == 0; }), 2);

  Sh("cd '" + dir.path() + "/src' && 7z a -tzip -psecret ../locked.zip a >/dev/null");
  EXPECT_FALSE(SetArchiveExtract(dir / "locked.zip", dir / "out/2", {}));  // empty password, no prompt
  const std::string zip = ReadAll(dir / "with space.zip");
  // Half of a valid archive stands in for damage, and the call must fail rather than report
  // success.
  WriteAll(dir / "cut.zip", zip.substr(0, zip.size() / 2));
  EXPECT_FALSE(SetArchiveExtract(dir / "cut.zip", dir / "out/3", {}));
  SevenZipOptions none;
  // A program path that does not exist must come back as Missing through the detail out-parameter.
  none.program = "/nonexistent/7z";
  SevenZipResult detail;
  EXPECT_FALSE(SetArchiveExtract(dir / "with space.zip", dir / "out/4", none, &detail));
  EXPECT_EQ(detail.end, SevenZipEnd::Missing);
}

TEST(ExpandArchive, LayersOfNestedAndCompressedArchives) {
  TempDir dir;
  WriteAll(dir / "l3/inner.txt", "山田太郎");
  // Three nested zips: a.zip holds b.zip, which holds c.zip, which holds the text file.
  Sh("cd '" + dir.path() + "/l3' && 7z a -tzip ../c.zip inner.txt >/dev/null && cd .. && 7z a -tzip b.zip c.zip >/dev/null && 7z a -tzip a.zip b.zip >/dev/null");
  Sh("cd '" + dir.path() + "/l3' && tar czf ../d.tgz inner.txt");
  Sh("cd '" + dir.path() + "/l3' && lha -aq ../e.lzh inner.txt");

  ArchiveLimits limits;
  ArchiveBudget budget;
  // Each layer is expanded by its own call with a rising depth and a shared budget, which counts
  // one member per layer, 3 in all.
  ASSERT_EQ(ExpandArchive(dir / "a.zip", dir / "x/1", 1, limits, budget, {}), ExpandOutcome::Ok);
  ASSERT_EQ(ExpandArchive(dir / "x/1/b.zip", dir / "x/2", 2, limits, budget, {}), ExpandOutcome::Ok);
  ASSERT_EQ(ExpandArchive(dir / "x/2/c.zip", dir / "x/3", 3, limits, budget, {}), ExpandOutcome::Ok);
  EXPECT_EQ(ReadAll(dir / "x/3/inner.txt"), "山田太郎");
  EXPECT_EQ(budget.members, 3u);

  ASSERT_EQ(ExpandArchive(dir / "d.tgz", dir / "t/1", 1, limits, budget, {}), ExpandOutcome::Ok);
  // A tgz expands into its tar alone, so a second pass is needed to reach the file.
  EXPECT_EQ(Names(dir / "t/1"), std::vector<std::string>{"d.tar"});
  ASSERT_EQ(ExpandArchive(dir / "t/1/d.tar", dir / "t/2", 2, limits, budget, {}), ExpandOutcome::Ok);
  EXPECT_EQ(ReadAll(dir / "t/2/inner.txt"), "山田太郎");

  // Building this archive needs the lha tool; without it, Sh fails the test.
  ASSERT_EQ(ExpandArchive(dir / "e.lzh", dir / "h/1", 1, limits, budget, {}), ExpandOutcome::Ok);
  EXPECT_EQ(ReadAll(dir / "h/1/inner.txt"), "山田太郎");
}

TEST(ExpandArchive, LimitsStopBombsAndDeepNesting) {
  TempDir dir;
  // 32 MiB of zeros pack into a few kilobytes.
  Sh("cd '" + dir.path() + "' && head -c 33554432 /dev/zero > zeros.bin && 7z a -tzip bomb.zip zeros.bin >/dev/null && rm zeros.bin");
  for (int i = 0; i < 5; ++i) WriteAll(dir / ("many/f" + std::to_string(i) + ".txt"), "x");
  Sh("cd '" + dir.path() + "/many' && 7z a -tzip ../many.zip . >/dev/null");

  ArchiveLimits limits;
  // A 1 MiB total, far below the 32 MiB the bomb declares.
  limits.maxTotalBytes = 1 << 20;
  ArchiveBudget budget;
  EXPECT_EQ(ExpandArchive(dir / "bomb.zip", dir / "b/1", 1, limits, budget, {}), ExpandOutcome::SizeLimit);
  EXPECT_FALSE(fs::exists(dir / "b/1/zeros.bin"));
  // The limit trips before anything is written, so nothing is charged to the budget.
  EXPECT_EQ(budget.bytes, 0u);
  // Declarations can lie; the unpacker itself cannot write past its file cap.
  SevenZipOptions capped;
  // Here 7z runs directly with a per-file cap, which must hold even though the declared size is
  // not relied on.
  capped.maxFileBytes = 1 << 20;
  SevenZipResult detail;
  EXPECT_FALSE(SetArchiveExtract(dir / "bomb.zip", dir / "b/2", capped, &detail));
  EXPECT_EQ(detail.end, SevenZipEnd::TooLarge);
  EXPECT_LE(fs::file_size(dir / "b/2/zeros.bin"), 1u << 20);

  limits = ArchiveLimits{};
  limits.maxMembers = 3;
  budget = ArchiveBudget{};
  // Five members against a limit of 3.
  EXPECT_EQ(ExpandArchive(dir / "many.zip", dir / "m/1", 1, limits, budget, {}), ExpandOutcome::MemberLimit);

  limits = ArchiveLimits{};
  // Depth 17 is beyond the default limit, and the check comes before expansion, since f0.txt is
  // never written.
  EXPECT_EQ(ExpandArchive(dir / "many.zip", dir / "d/1", 17, limits, budget, {}), ExpandOutcome::DepthLimit);
  EXPECT_FALSE(fs::exists(dir / "d/1/f0.txt"));

  // A 1 ms timeout cannot cover writing 32 MiB, so the bomb ends with TimeLimit.
  limits.timeout = std::chrono::milliseconds(1);
  EXPECT_EQ(ExpandArchive(dir / "bomb.zip", dir / "t/1", 1, limits, budget, {}), ExpandOutcome::TimeLimit);

  std::atomic<bool> stop{true};
  SevenZipOptions stopped;
  stopped.stop = &stop;
  // A stop flag that is already set before the call ends it as Stopped.
  EXPECT_EQ(ExpandArchive(dir / "many.zip", dir / "s/1", 1, ArchiveLimits{}, budget, stopped), ExpandOutcome::Stopped);

  ExtractError error;
  // SizeLimit maps to a user-facing error whose text ends with the archive name in brackets; Ok
  // maps to no error.
  ASSERT_TRUE(GetExpandError(ExpandOutcome::SizeLimit, &error));
  EXPECT_EQ(GetExtractErrorText(error, "BOMB.ZIP"),
            "圧縮ファイルの展開後のサイズが大きすぎるため一部の圧縮ファイルを展開することができません。 [ BOMB.ZIP ]");
  EXPECT_FALSE(GetExpandError(ExpandOutcome::Ok, &error));
}

// The unpacker's error messages, including member names that look like messages.
TEST(ReadExpansionErrors, TellsCutShortLockedAndRefusedLinksApart) {
  // truncated marks an archive cut short, and locked a wrong or missing password. OnlyLinksRefused
  // holds when the only errors are ignored dangerous links. Member names such as "encrypted" or
  // "Unexpected end of" must not be taken for the messages themselves.
  struct Case {
    const char* output;
    bool truncated, locked, onlyLinks;
  };
  const Case cases[] = {
      {"ERROR: Unexpected end of data : full.tar\n", true, false, false},
      {"\nERRORS:\nUnexpected end of archive\n\nERROR: Data Error : m1.txt\n", true, false, false},
      {"ERROR: Wrong password : a.txt\n", false, true, false},
      {"ERROR: Data Error in encrypted file. Wrong password? : a.txt\n", false, true, false},
      {"ERROR: Dangerous link path was ignored : up : ../../x\n", false, false, true},
      {"ERROR: Dangerous link path was ignored : encrypted : ../x\n"
       "ERROR: Dangerous link path was ignored : Unexpected end of : /etc\n", false, false, true},
      {"ERROR: CRC Failed : Unexpected end of data.txt\n", false, false, false},
      {"ERROR: Dangerous link path was ignored : up : ../x\nERROR: CRC Failed : b.txt\n", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ExpansionErrors e = ReadExpansionErrors(c.output);
    EXPECT_EQ(e.truncated, c.truncated);
    EXPECT_EQ(e.locked, c.locked);
    EXPECT_EQ(e.OnlyLinksRefused(), c.onlyLinks);
  }
  // The refused link's name is the field between the message and the link target.
  EXPECT_EQ(ReadExpansionErrors("ERROR: Dangerous link path was ignored : encrypted : ../x\n").refusedLinks,
            std::vector<std::string>{"encrypted"});
}

// Archives that 7z cannot expand in full, but whose written members are sound:
// a cut tar.gz (whose broken trailer claims gigabytes) and a tar holding a link
// out of the folder. An encrypted archive stays a failure.
TEST(ExpandArchive, CutShortAndLinkRefusingArchivesKeepWhatWasWritten) {
  TempDir dir;
  // Python builds a gzip tar of three random members and copies it cut to five sixths and to one
  // third of its length. It also builds a tar holding one file and two symlinks that point two
  // levels up.
  Sh("cd '" + dir.path() + "' && python3 -c \"import io, os, tarfile\n"
     "def add(t, name, data):\n"
     "    ti = tarfile.TarInfo(name); ti.size = len(data); t.addfile(ti, io.BytesIO(data))\n"
     "with tarfile.open('full.tar.gz', 'w:gz') as t:\n"
     "    for i in range(3): add(t, 'm%d.txt' % i, os.urandom(60000))\n"
     "full = open('full.tar.gz', 'rb').read()\n"
     "open('cut1.tar.gz', 'wb').write(full[:len(full) * 5 // 6])\n"
     "open('cut2.tar.gz', 'wb').write(full[:len(full) // 3])\n"
     "with tarfile.open('links.tar', 'w') as t:\n"
     "    add(t, 'a.txt', b'a')\n"
     "    for n in ('up', 'up2'):\n"
     "        ti = tarfile.TarInfo(n); ti.type = tarfile.SYMTYPE; ti.linkname = '../../x'; t.addfile(ti)\n"
     "\"");
  WriteAll(dir / "src/a.txt", "a");
  Sh("cd '" + dir.path() + "/src' && 7z a -tzip -psecret ../locked.zip a.txt >/dev/null");

  ArchiveLimits limits;
  limits.maxTotalBytes = 100 << 20;  // far below what the cut trailers claim
  for (const char* cut : {"cut1", "cut2"}) {
    SCOPED_TRACE(cut);
    ArchiveBudget budget;
    const std::string out = dir / (std::string(cut) + "/1");
    // Both cut archives count as Damaged, yet they keep the partly written inner tar, and the
    // bytes written are charged to the budget.
    EXPECT_EQ(ExpandArchive(dir / (std::string(cut) + ".tar.gz"), out, 1, limits, budget, {}),
              ExpandOutcome::Damaged);
    EXPECT_EQ(Names(out), std::vector<std::string>{"full.tar"});
    EXPECT_GT(budget.bytes, 0u);
  }
  ArchiveBudget budget;
  std::vector<std::string> refused;
  EXPECT_EQ(ExpandArchive(dir / "links.tar", dir / "l/1", 1, limits, budget, {}, &refused),
            ExpandOutcome::LinksRefused);
  // Refused links are reported by name, and the regular member is still written.
  EXPECT_EQ(refused, (std::vector<std::string>{"up", "up2"}));
  EXPECT_EQ(Names(dir / "l/1").front(), "a.txt");
  EXPECT_EQ(ExpandArchive(dir / "locked.zip", dir / "p/1", 1, limits, budget, {}), ExpandOutcome::Failed);
}

TEST(GetZipSfxCheck, FindsZipOnlyAtOffsetsThatAreMultiplesOf16) {
  TempDir dir;
  WriteAll(dir / "src/member.txt", "山田太郎");
  Sh("cd '" + dir.path() + "/src' && 7z a -tzip ../plain.zip member.txt >/dev/null");
  const std::string zip = ReadAll(dir / "plain.zip");
  const struct {
    std::size_t offset;
    bool expected;
  } cases[] = {{0, true}, {4096, true}, {4099, false}, {(1u << 20) - 16, true}, {(1u << 20) + 8, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    WriteAll(dir / "sfx.exe", std::string(c.offset, 'M') + zip);
    EXPECT_EQ(GetZipSfxCheck(dir / "sfx.exe"), c.expected);
  }
  WriteAll(dir / "method.exe", std::string("PK\x03\x04\x14\x00\x00\x00\x63\x00", 10) + std::string(100, '\0'));
  EXPECT_FALSE(GetZipSfxCheck(dir / "method.exe"));  // method 99 is neither stored nor deflated
  WriteAll(dir / "program.exe", std::string(10000, '\x90'));
  EXPECT_FALSE(GetZipSfxCheck(dir / "program.exe"));
  // A file that does not exist is a plain false.
  EXPECT_FALSE(GetZipSfxCheck(dir / "missing.exe"));

  // The ".EXE" branch: a copy named ".ZIP" is expanded; an ordinary program gives nothing.
  // A real self-extracting layout: the archive's offsets count from the file's start.
  WriteAll(dir / "setup.exe", std::string(4096, 'M'));
  // Appending with zipfile leaves the 4096 filler bytes in front of a valid archive.
  Sh("cd '" + dir.path() + "/src' && python3 -c \"import zipfile; z = zipfile.ZipFile('../setup.exe', 'a'); z.write('member.txt'); z.close()\"");
  ArchiveBudget budget;
  EXPECT_EQ(ExpandSelfExtractingZip(dir / "setup.exe", dir / "e/1", dir / "sor1.tmp", 1, {}, budget, {}),
            ExpandOutcome::Ok);
  EXPECT_EQ(ReadAll(dir / "e/1/member.txt"), "山田太郎");
  // The temporary .ZIP copy made from the given base name is removed afterwards.
  EXPECT_FALSE(fs::exists(dir / "sor1.tmp.ZIP"));
  // A program with no embedded zip still returns Ok, and its output folder is never created.
  EXPECT_EQ(ExpandSelfExtractingZip(dir / "program.exe", dir / "e/2", dir / "sor2.tmp", 1, {}, budget, {}),
            ExpandOutcome::Ok);
  EXPECT_FALSE(fs::exists(dir / "e/2"));
}

}  // namespace
}  // namespace kensora::scan
