// kensora-scan over documents and archives as an operator runs it: each top-level
// file listed once with the counts of everything inside it, broken files and an
// archive bomb as error rows while the search goes on; and repeated quick searches
// that leave the searched files' change times alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "../app/scanner_process.h"
#include "../app/temp_root.h"
#include "platform/sandboxed_process.h"
#include "test_support.h"
#include "text/encoding.h"

extern char** environ;

namespace kensora {
namespace {

using namespace acquisition_test;
namespace fs = std::filesystem;

using Result = testing::ScanResult;

Result Scan(std::vector<std::string> args) { return testing::RunScanner(std::move(args)); }

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    const size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string Field(const std::string& line, const std::string& key) {
  const std::regex re("\"" + key + "\":(\"(([^\"\\\\]|\\\\.)*)\"|-?[0-9]+|true|false)");
  std::smatch m;
  if (!std::regex_search(line, m, re)) return {};
  return m[2].matched ? m[2].str() : m[1].str();
}

// The count of one category in a findings row (0 when the row has none).
int Count(const std::string& line, const std::string& code) {
  const size_t counts = line.find("\"counts\":{");
  const size_t strings = line.find("\"strings\":");
  const std::string part = line.substr(counts, strings - counts);
  const std::string v = Field(part, code);
  return v.empty() ? 0 : std::stoi(v);
}

struct Rows {
  std::map<std::string, std::string> findings;  // file name -> row
  std::map<std::string, std::vector<std::string>> events;
  std::string summary;
  int findingRows = 0;
};

Rows Parse(const std::string& out) {
  Rows rows;
  for (const std::string& line : Lines(out)) {
    const std::string type = Field(line, "type");
    const std::string name = fs::path(Field(line, "path")).filename().string();
    if (type == "finding") {
      rows.findings[name] = line;
      ++rows.findingRows;
    } else if (type == "event") {
      rows.events[name].push_back(Field(line, "message"));
    } else if (type == "summary") {
      rows.summary = line;
    }
  }
  return rows;
}

class ScanCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KENSORA_COMPONENT_REGISTRY", (dir_ / "registry").c_str(), 1);
    ASSERT_TRUE(platform::RunProcess({PULLWORDS_REGISTER, PULLWORDS_LIBRARY}, {}).Succeeded());
  }
  void TearDown() override { ::unsetenv("KENSORA_COMPONENT_REGISTRY"); }
  void Sh(const std::string& script) {
    ASSERT_TRUE(platform::RunProcess({"sh", "-c", script}, {}).Succeeded()) << script;
  }

  TempDir dir_;
  kensora::testing::TempRoot home_;
};

TEST_F(ScanCli, DocumentsAndArchivesAreListedOnceWithEverythingInside) {
  const std::string docs = dir_ / "docs";
  fs::create_directories(docs);
  WriteAll(dir_ / "src/inner.txt",
           text::ToCp932("担当 山田太郎 電話 03-1234-5678 mail yamada@example.co.jp\r\n"));
  const std::string cd = "cd '" + dir_.path() + "/src' && ";
  Sh(cd + "7z a -tzip c.zip inner.txt >/dev/null && 7z a -tzip b.zip c.zip >/dev/null && "
          "7z a -tzip ../docs/nested.zip b.zip >/dev/null");
  Sh(cd + "tar czf ../docs/bundle.tgz inner.txt c.zip");
  Sh(cd + "7z a -tzip -psecret ../docs/locked.zip inner.txt >/dev/null");
  Sh(cd + "head -c 8388608 /dev/zero > zeros.bin && 7z a -tzip ../docs/bomb.zip zeros.bin >/dev/null");
  const bool lha = ::access("/usr/bin/lha", X_OK) == 0;
  if (lha) Sh(cd + "lha aq ../docs/mail.lzh inner.txt");
  WriteAll(docs + "/broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> broken");
  const std::vector<std::string> documents = {"sample.doc", "sample.docx", "sample.xls",
                                              "sample.xlsx", "sample.ppt", "sample.pptx",
                                              "sample.odt", "sample.pdf",  "sample.rtf"};
  for (const auto& d : documents) fs::copy_file(kFixtures + d, docs + "/" + d);

  // ARCHIVEMAXSIZE=1: the 8 MiB member of bomb.zip stands for an archive bomb.
  const Result r = Scan({"--home", home_.path(), "--items", "shimei,jhusho,tel,mail", "--set",
                         "PDFMODE=1", "--set", "OFFICEMODE=1", "--set", "ZIPMODE=1", "--set",
                         "LZHMODE=1", "--set", "TARMODE=1", "--set", "ARCHIVEMAXSIZE=1", docs});
  ASSERT_EQ(r.status, 1) << r.err << r.out;
  const Rows rows = Parse(r.out);

  // Archives made here: one row each, with the counts of the members at any depth.
  std::vector<std::pair<std::string, int>> archives = {{"nested.zip", 1}, {"bundle.tgz", 2}};
  if (lha) archives.emplace_back("mail.lzh", 1);
  for (const auto& [name, copies] : archives) {
    SCOPED_TRACE(name);
    ASSERT_EQ(rows.findings.count(name), 1u);
    EXPECT_EQ(Count(rows.findings.at(name), "TEL"), copies);
    EXPECT_EQ(Count(rows.findings.at(name), "MAIL"), copies);
    EXPECT_EQ(rows.events.count(name), 0u);
  }
  // Every document fixture holds a telephone number in Japanese text.
  for (const auto& d : documents) {
    SCOPED_TRACE(d);
    ASSERT_EQ(rows.findings.count(d), 1u);
    EXPECT_GE(Count(rows.findings.at(d), "TEL"), 1);
  }
  EXPECT_EQ(rows.findingRows, static_cast<int>(archives.size() + documents.size()));

  // Broken and hostile files: error rows, no findings, the search went on.
  for (const std::string name : {"broken.pdf", "locked.zip", "bomb.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rows.findings.count(name), 0u);
    ASSERT_EQ(rows.events.count(name), 1u);
    EXPECT_EQ(rows.events.at(name).size(), 1u);
  }
  EXPECT_NE(rows.events.at("bomb.zip")[0].find("サイズが大きすぎる"), std::string::npos);
  EXPECT_NE(rows.events.at("locked.zip")[0].find("パスワード"), std::string::npos);

  const size_t files = documents.size() + archives.size() + 3;
  EXPECT_EQ(Field(rows.summary, "files"), std::to_string(files));
  EXPECT_EQ(Field(rows.summary, "searched"), std::to_string(files));
  EXPECT_EQ(Field(rows.summary, "events"), "3");
  EXPECT_EQ(Field(rows.summary, "stopped"), "false");
  EXPECT_FALSE(fs::exists(home_ / "EXTRACT/TEMP/1"));
}

// Documents made with an office suite that hold their data in one spot each:
// a text box, a cell note, numbers shown through a format, a form field. Each
// category counts once; a scanned PDF gives the error row of a file without text.
TEST_F(ScanCli, WhatOfficeFilesHideCountsOnce) {
  const std::string docs = dir_ / "docs";
  fs::create_directories(docs);
  for (const char* d : {"textbox.docx", "note.xls", "form.pdf", "format.xlsx", "format.xls", "scanned.pdf"}) {
    fs::copy_file(kFixtures + d, docs + "/" + d);
  }
  const Result r = Scan({"--home", home_.path(), "--items", "shimei,jhusho,tel,mail", "--set", "PDFMODE=1",
                         "--set", "OFFICEMODE=1", docs});
  ASSERT_EQ(r.status, 1) << r.err << r.out;
  const Rows rows = Parse(r.out);
  for (const char* d : {"textbox.docx", "note.xls", "form.pdf"}) {
    SCOPED_TRACE(d);
    ASSERT_EQ(rows.findings.count(d), 1u);
    for (const char* code : {"SHIMEI", "JHUSHO", "TEL", "MAIL"}) {
      EXPECT_EQ(Count(rows.findings.at(d), code), 1) << code << "\n" << rows.findings.at(d);
    }
  }
  for (const char* d : {"format.xlsx", "format.xls"}) {
    SCOPED_TRACE(d);
    ASSERT_EQ(rows.findings.count(d), 1u);
    EXPECT_EQ(Count(rows.findings.at(d), "TEL"), 1) << rows.findings.at(d);
    EXPECT_NE(rows.findings.at(d).find("03-1234-5678"), std::string::npos) << rows.findings.at(d);
  }
  EXPECT_EQ(rows.findings.count("scanned.pdf"), 0u);
  ASSERT_EQ(rows.events.count("scanned.pdf"), 1u);
  EXPECT_NE(rows.events.at("scanned.pdf")[0].find("文字列を含まない"), std::string::npos);
  EXPECT_EQ(rows.findingRows, 5);
  EXPECT_EQ(Field(rows.summary, "events"), "1");
}

struct statx ChangeTime(const std::string& path) {
  struct statx sx {};
  ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &sx);
  return sx;
}

TEST_F(ScanCli, QuickSearchesLeaveChangeTimesAloneAndSkipUnchangedFiles) {
  const std::string data = dir_ / "data";
  WriteAll(data + "/hit.txt", text::ToCp932("電話 03-1234-5678"));
  WriteAll(data + "/plain.txt", "nothing");
  WriteAll(dir_ / "src/inner.txt", text::ToCp932("電話 03-9876-5432"));
  Sh("cd '" + dir_.path() + "/src' && 7z a -tzip ../data/pack.zip inner.txt >/dev/null");
  // An access time older than the modified time: a relatime mount moves it on reading.
  for (const char* f : {"/hit.txt", "/plain.txt", "/pack.zip"}) {
    Sh("touch -a -d '2020-01-01 00:00:00' '" + data + f + "'");
  }
  std::map<std::string, struct statx> before;
  for (const char* f : {"/hit.txt", "/plain.txt", "/pack.zip"}) before[f] = ChangeTime(data + f);

  const std::vector<std::string> args = {"--home", home_.path(), "--items", "tel",
                                         "--set", "ZIPMODE=1", "--mode", "quick", data};
  const Result first = Scan(args);
  ASSERT_EQ(first.status, 1) << first.err;
  const Rows one = Parse(first.out);
  EXPECT_EQ(Field(one.summary, "mode"), "quick");
  EXPECT_EQ(Field(one.summary, "skipped_unchanged"), "0");
  // Plain files are read without moving their access time, so nothing is restored
  // and their change time stays; the archive's access time is as it was.
  for (const char* f : {"/hit.txt", "/plain.txt"}) {
    const struct statx now = ChangeTime(data + f);
    EXPECT_EQ(now.stx_ctime.tv_sec, before[f].stx_ctime.tv_sec) << f;
    EXPECT_EQ(now.stx_ctime.tv_nsec, before[f].stx_ctime.tv_nsec) << f;
    EXPECT_EQ(now.stx_atime.tv_sec, before[f].stx_atime.tv_sec) << f;
  }
  EXPECT_EQ(ChangeTime(data + "/pack.zip").stx_atime.tv_sec, before["/pack.zip"].stx_atime.tv_sec);

  std::map<std::string, struct statx> afterFirst;
  for (const char* f : {"/hit.txt", "/plain.txt", "/pack.zip"}) afterFirst[f] = ChangeTime(data + f);
  const Result second = Scan(args);
  ASSERT_EQ(second.status, 1) << second.err;
  const Rows two = Parse(second.out);
  // None of the three is read again: plain.txt is skipped, the findings of hit.txt
  // and pack.zip are restored from the database; none of them is touched.
  EXPECT_EQ(Field(two.summary, "skipped_unchanged"), "1");
  EXPECT_EQ(Field(two.summary, "restored"), "2");
  for (const char* f : {"/hit.txt", "/plain.txt", "/pack.zip"}) {
    const struct statx now = ChangeTime(data + f);
    EXPECT_EQ(now.stx_ctime.tv_sec, afterFirst[f].stx_ctime.tv_sec) << f;
    EXPECT_EQ(now.stx_ctime.tv_nsec, afterFirst[f].stx_ctime.tv_nsec) << f;
  }
  EXPECT_EQ(two.findings.size(), 2u);
  EXPECT_EQ(Count(two.findings.at("pack.zip"), "TEL"), 1);

  // A day that is not a date is refused.
  const Result bad = Scan({"--home", home_.path(), "--items", "tel", "--since", "2024/02/30", data});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("日付を指定して下さい。"), std::string::npos);
  const Result dated = Scan({"--home", home_.path(), "--items", "tel", "--since", "2000/1/1", data});
  EXPECT_EQ(Field(Parse(dated.out).summary, "mode"), "date");
}

// The summary totals of categories, and the rows and totals of the saved log.
int Total(const std::string& summary, const std::string& code) {
  const std::string v = Field(summary.substr(summary.find("\"totals\":{")), code);
  return v.empty() ? 0 : std::stoi(v);
}

TEST_F(ScanCli, AnArchiveWithSeveralDetectedMembersIsCountedAndStoredOnceInEveryMode) {
  const std::string data = dir_ / "data";
  fs::create_directories(data);
  Sh("cd '" + data + "' && python3 -c \"import zipfile\n"
     "z = zipfile.ZipFile('three.zip', 'w')\n"
     "for i in range(3): z.writestr('m%d.txt' % i, 'mail user%d@example.co.jp\\n' % i)\n"
     "z.close()\"");
  WriteAll(data + "/one.txt", "mail solo@example.co.jp\n");
  // Normal, then quick twice (the second restores from the database), then by
  // date after the archive has changed, so that it is read again.
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--mode", "quick"}, {"--mode", "quick"}, {"--since", "2000/01/01"}};
  for (const auto& mode : modes) {
    if (mode.size() == 2 && mode[0] == "--since") Sh("touch -d '+1 hour' '" + data + "/three.zip'");
    std::vector<std::string> args = {"--home", home_.path(), "--items", "mail", "--set", "ZIPMODE=1"};
    args.insert(args.end(), mode.begin(), mode.end());
    args.push_back(data);
    SCOPED_TRACE(mode.empty() ? "normal" : mode.back());
    const Result r = Scan(args);
    ASSERT_EQ(r.status, 1) << r.err << r.out;
    const Rows live = Parse(r.out);
    ASSERT_EQ(live.findings.count("three.zip"), 1u);
    EXPECT_EQ(Count(live.findings.at("three.zip"), "MAIL"), 3);
    EXPECT_EQ(Total(live.summary, "MAIL"), 4);
    EXPECT_EQ(Field(live.summary, "listed"), "2");

    const Result opened = Scan({"--home", home_.path(), "--open-log",
                                home_.path() + "/" + Field(live.summary, "log")});
    const Rows saved = Parse(opened.out);
    EXPECT_EQ(saved.findingRows, 2) << opened.out;
    ASSERT_EQ(saved.findings.count("three.zip"), 1u);
    EXPECT_EQ(Count(saved.findings.at("three.zip"), "MAIL"), 3);
    EXPECT_EQ(Total(saved.summary, "MAIL"), 4);
  }
  EXPECT_EQ(Field(Parse(Scan({"--home", home_.path(), "--items", "mail", "--set", "ZIPMODE=1",
                              "--mode", "quick", data}).out).summary, "restored"), "2");
}

TEST_F(ScanCli, HostileArchivesAreSearchedAsFarAsTheyCanBeWithOneHonestRowEach) {
  const std::string data = dir_ / "data";
  fs::create_directories(data);
  const std::string src = dir_ / "src";
  fs::create_directories(src);
  // links.tar: two members around a link that points out of the folder.
  // cut.tgz: a tar.gz of three members cut off in the middle of the third.
  // names.zip: members whose extension is too long, one of them a Windows name.
  // bomb.zip: eight inner archives that all cross the member limit.
  Sh("cd '" + src + "' && python3 -c \"import io, os, tarfile, zipfile\n"
     "def add(t, name, data):\n"
     "    ti = tarfile.TarInfo(name); ti.size = len(data); t.addfile(ti, io.BytesIO(data))\n"
     "with tarfile.open('../data/links.tar', 'w') as t:\n"
     "    add(t, 'a.txt', b'mail a@example.co.jp\\n')\n"
     "    ti = tarfile.TarInfo('outside'); ti.type = tarfile.SYMTYPE; ti.linkname = '../../../../etc/passwd'\n"
     "    t.addfile(ti)\n"
     "    add(t, 'b.txt', b'mail b@example.co.jp\\n')\n"
     "with tarfile.open('full.tgz', 'w:gz') as t:\n"
     "    for i in range(3): add(t, 'm%d.txt' % i, b'mail m%d@example.co.jp\\n' % i + os.urandom(60000))\n"
     "full = open('full.tgz', 'rb').read()\n"
     "open('../data/cut.tgz', 'wb').write(full[:len(full) * 5 // 6])\n"
     "z = zipfile.ZipFile('../data/names.zip', 'w')\n"
     "z.writestr('ok.txt', 'mail ok@example.co.jp')\n"
     "z.writestr('long.class', 'mail hidden@example.co.jp')\n"
     "zi = zipfile.ZipInfo('dir\\\\win.class'); zi.create_system = 0; z.writestr(zi, 'mail win@example.co.jp')\n"
     "z.close()\n"
     "z = zipfile.ZipFile('../data/bomb.zip', 'w')\n"
     "z.writestr('note.txt', 'mail note@example.co.jp')\n"
     "for i in range(8):\n"
     "    b = io.BytesIO(); y = zipfile.ZipFile(b, 'w')\n"
     "    for k in range(12): y.writestr('f%d.txt' % k, 'x')\n"
     "    y.close(); z.writestr('inner%d.zip' % i, b.getvalue())\n"
     "z.close()\"");
  const Result r = Scan({"--home", home_.path(), "--items", "mail", "--set", "ZIPMODE=1", "--set",
                         "TARMODE=1", "--set", "EXTEXCLEN=5", "--set", "ARCHIVEMAXMEMBERS=15", data});
  ASSERT_EQ(r.status, 1) << r.err << r.out;
  const Rows rows = Parse(r.out);

  // The ordinary members of the link archive are searched; one row names the link.
  ASSERT_EQ(rows.findings.count("links.tar"), 1u) << r.out;
  EXPECT_EQ(Count(rows.findings.at("links.tar"), "MAIL"), 2);
  ASSERT_EQ(rows.events.count("links.tar"), 1u);
  ASSERT_EQ(rows.events.at("links.tar").size(), 1u);
  EXPECT_EQ(rows.events.at("links.tar")[0],
            "圧縮ファイル内の外部を指すリンクは展開せずに除外しました。 (OUTSIDE)");
  EXPECT_FALSE(fs::exists("/etc/passwd.txt"));

  // The cut tar.gz is damaged, not too large, and its complete members are searched.
  ASSERT_EQ(rows.findings.count("cut.tgz"), 1u) << r.out;
  EXPECT_GE(Count(rows.findings.at("cut.tgz"), "MAIL"), 2);
  ASSERT_EQ(rows.events.count("cut.tgz"), 1u);
  ASSERT_EQ(rows.events.at("cut.tgz").size(), 1u);
  EXPECT_EQ(rows.events.at("cut.tgz")[0],
            "破損しているため圧縮ファイルの一部を展開することができません。展開できたファイルは検査しました。");

  // Members refused by the extension-length rule are counted as excluded files.
  ASSERT_EQ(rows.findings.count("names.zip"), 1u);
  EXPECT_EQ(Count(rows.findings.at("names.zip"), "MAIL"), 1);

  // The bomb: its plain member searched, one row for all eight refused archives.
  ASSERT_EQ(rows.findings.count("bomb.zip"), 1u);
  EXPECT_EQ(Count(rows.findings.at("bomb.zip"), "MAIL"), 1);
  ASSERT_EQ(rows.events.count("bomb.zip"), 1u);
  ASSERT_EQ(rows.events.at("bomb.zip").size(), 1u) << r.out;
  EXPECT_EQ(rows.events.at("bomb.zip")[0],
            "圧縮ファイル内のファイル数が多すぎるため一部の圧縮ファイルを展開することができません。 "
            "[ INNER0.ZIP ] (展開しなかった圧縮ファイル: 8件)");

  EXPECT_EQ(Field(rows.summary, "searched"), "4");
  EXPECT_EQ(Field(rows.summary, "excluded"), "2");
  EXPECT_EQ(Field(rows.summary, "files"), "6");
  EXPECT_EQ(Field(rows.summary, "events"), "3");
  EXPECT_EQ(Total(rows.summary, "MAIL"), 2 + Count(rows.findings.at("cut.tgz"), "MAIL") + 1 + 1);
}

}  // namespace
}  // namespace kensora
