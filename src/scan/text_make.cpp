/*
 * Turns documents into CP932 text files for the search, and expands archives within per-file
 * limits. BuildExtensionGroups sorts extensions by settings into document, archive and markup
 * groups. Each Set*Make writer produces one text file ending in CRLF. ExpandArchive charges every
 * expansion against a shared ArchiveBudget, checking the archive's declared listing before writing
 * and the measured folder after. ExpandSelfExtractingZip sends a zip-based program through it.
 * GetExpandError maps an expansion outcome to an ExtractError, and GetExtractErrorText turns that
 * into the operator message.
 */
#include "scan/text_make.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "app/file_helpers.h"
#include "scan/rtf_text.h"
#include "scan/xml_text.h"
#include "scan/zip_sfx.h"
#include "text/encoding.h"

namespace kensora::scan {

namespace {

// Splits on commas, trims spaces at both ends and stores each item upper-cased with a leading dot:
// "JUW,JVW " adds ".JUW" and ".JVW". Empty or all-space items are skipped, and the set drops
// repeats.
void AddList(const char* list, std::set<std::string>* to) {
  std::string item;
  auto flush = [&] {
    const auto b = item.find_first_not_of(' ');
    const auto e = item.find_last_not_of(' ');
    if (b != std::string::npos) {
      std::string ext = "." + item.substr(b, e - b + 1);
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      to->insert(ext);
    }
    item.clear();
  };
  for (const char* p = list; *p != '\0'; ++p) {
    if (*p == ',') {
      flush();
    } else {
      item.push_back(*p);
    }
  }
  flush();
}

// Writes the bytes whole, replacing any file of that name.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW makes the open fail when the final name is a symbolic link, so nothing is written
  // through one; a new file gets mode 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    // An interrupted write is retried; any other error, or a write of zero bytes, ends the loop as
    // a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The file is closed even after a failed write, and a failing close also makes the result false.
  // Empty bytes leave an empty file.
  return ::close(fd) == 0 && ok;
}

bool ReadFileBytes(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  // Reaching the end sets only eof and fail, so only a read error (badbit) returns false.
  return !in.bad();
}

// Regular files of a folder (links and folders left out), in listing order.
std::vector<std::string> ListedFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    // lstat does not follow links, so symbolic links and folders are left out and only this one
    // level is listed.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
  }
  ::closedir(dir);
  return files;
}

// Members and bytes a folder holds (files only, links not followed).
void MeasureFolder(const std::string& folder, std::uint64_t* members, std::uint64_t* bytes) {
  *members = 0;
  *bytes = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symbolic links count as members but add no bytes; the first status error ends the walk with
    // the counts so far.
    const auto status = it->symlink_status(ec);
    if (ec) break;
    if (std::filesystem::is_regular_file(status)) {
      ++*members;
      *bytes += it->file_size(ec);
    } else if (std::filesystem::is_symlink(status)) {
      ++*members;
    }
  }
}

// Whether the start of an XML part names a spreadsheet style sheet, so that
// only that part is parsed for its number formats.
bool LooksLikeStyles(const std::string& part) {
  std::ifstream in(part, std::ios::binary);
  char head[2048];
  in.read(head, sizeof head);
  // gcount gives how many of the 2048 bytes were read, so a shorter part is searched only as far
  // as it goes.
  return std::string_view(head, static_cast<std::size_t>(in.gcount())).find("styleSheet") != std::string_view::npos;
}

void EmptyFolder(const std::string& folder) {
  // Deleting and re-creating keeps an earlier document's parts from mixing in; a failed
  // re-creation is not reported.
  app::DeleteFolderSilently(folder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

}  // namespace

ExtensionGroups BuildExtensionGroups(const SystemSettings& s) {
  ExtensionGroups g;
  // Each document family is added only when its setting is exactly 1. The archive and markup
  // groups are always filled, with EXE among the archives.
  if (s.PDFMODE == 1) g.document.insert(".PDF");
  if (s.OFFICEMODE == 1) AddList("XLS,DOC,PPT,VSD,ONE,PUB,ODP,ODS,ODT", &g.document);
  if (s.ICHITAROMODE == 1) AddList("JBW,JFW,JTD,JTDC,JTT,JTTC,JUW,JVW ", &g.document);
  if (s.DOCUWORKSMODE == 1) AddList("XDW,XBD", &g.document);
  AddList("ZIP,LZH,TAR,Z,TAZ,TZ,BZ2,TBZ,GZ,TGZ,EXE", &g.archive);
  AddList("XLSX,DOCX,PPTX,VSDX", &g.markup);
  AddList("RTF,XML", &g.markup);
  return g;
}

bool SetTextFileMake(const std::string& document, const std::string& textFile,
                     const platform::ExtractionLimits& limits, const std::string& progId) {
  const platform::PullWordsResult r =
      platform::CallPullWords(progId, document, kPullWordsMaxLength, limits);
  // White space alone (a scanned PDF gives page ends) is no text either.
  const bool blank = std::all_of(r.text.begin(), r.text.end(), [](char16_t c) {
    return c <= 0x20 || c == 0x7F || c == 0x00A0 || (c >= 0x2000 && c <= 0x200D) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x3000 || c == 0xFEFF;
  });
  // A failed extraction or blank text returns false without writing the text file.
  if (!r.Succeeded() || blank) return false;
  std::string bytes = text::ToCp932(text::Utf16ToUtf8(r.text));
  bytes += "\r\n";
  return WriteFileBytes(textFile, bytes);
}

int SetOfficeTextMake(const std::string& file, const std::string& textFile,
                      const std::string& officeWork, const SevenZipOptions& sevenZip) {
  // Returns -1 when text was written, 0 when there is none or 7z is missing or fails, and 9 when a
  // part is too large. The work folder is emptied first and deleted on every path after 7z runs.
  EmptyFolder(officeWork);
  if (FindSevenZip(sevenZip.program).empty()) return 0;
  SevenZipOptions options = sevenZip;
  options.maxFileBytes = kOfficePartLimit;  // a larger part ends the unpacker
  // Only members matching *.xml are expanded, flat into officeWork.
  const SevenZipResult run = RunSevenZip(ExpansionArguments(file, officeWork, "*.xml"), options);
  if (run.end == SevenZipEnd::TooLarge) {
    // A part that is too large still leaves an empty text file before 9 is returned.
    WriteFileBytes(textFile, {});
    app::DeleteFolderSilently(officeWork);
    return 9;
  }
  if (!run.Succeeded()) {
    app::DeleteFolderSilently(officeWork);
    return 0;
  }
  const std::vector<std::string> parts = ListedFiles(officeWork);
  // A workbook's styles part gives the number formats its sheets' cells show.
  WorkbookStyles styles;
  bool workbook = false;
  for (const std::string& part : parts) {
    // The first part that both names a style sheet in its first 2048 bytes and parses as styles is
    // used for every part; without one, parts are read with no number formats.
    if (LooksLikeStyles(part) && GetWorkbookStyles(part, &styles)) {
      workbook = true;
      break;
    }
  }
  // The texts are gathered in storage each thread keeps from document to document, so a
  // worker converting one document after another touches no fresh memory once warm;
  // storage a very large document needed is given back.
  thread_local std::string out, partText;
  thread_local std::u16string units;
  out.clear();
  bool tooLarge = false;
  for (const std::string& part : parts) {
    struct stat st {};
    // A part of kOfficePartLimit bytes or more discards the text gathered so far. An empty text
    // file is then written, and the call ends with 9.
    if (::stat(part.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kOfficePartLimit) {
      out.clear();
      tooLarge = true;
      break;
    }
    // Each part is read with a 256 MiB cap (256 << 20) and appended in CP932 with a CRLF, so the
    // parts stay on separate lines.
    GetXmlText(part, &partText, std::size_t{256} << 20, workbook ? &styles : nullptr);
    text::AppendCp932(partText, units, out);
    out += "\r\n";
  }
  const bool written = WriteFileBytes(textFile, out);
  const bool any = !out.empty();
  constexpr std::size_t kKept = std::size_t{16} << 20;
  // Buffers grown past 16 MiB (16 << 20) are swapped with empty ones to release their memory;
  // smaller ones keep their capacity for this thread's next document.
  for (std::string* s : {&out, &partText}) {
    if (s->capacity() > kKept) std::string().swap(*s);
  }
  if (units.capacity() > kKept) std::u16string().swap(units);
  app::DeleteFolderSilently(officeWork);
  if (tooLarge) return 9;
  // "Not empty": a file of line ends only still counts as text, as the size test does.
  return written && any ? -1 : 0;
}

bool SetRtfTextMake(const std::string& rtfFile, const std::string& textFile) {
  std::string rtf;
  // Returns false without writing when the file cannot be read or RtfToText reports failure.
  if (!ReadFileBytes(rtfFile, &rtf)) return false;
  bool ok = false;
  const std::string text = RtfToText(rtf, &ok);
  if (!ok) return false;
  return WriteFileBytes(textFile, text::ToCp932(text) + "\r\n");
}

bool SetXmlTextMake(const std::string& xmlFile, const std::string& textFile) {
  // The result reflects only whether the text file was written.
  return WriteFileBytes(textFile, text::ToCp932(GetXmlText(xmlFile)) + "\r\n");
}

ExpandOutcome ExpandArchive(const std::string& archive, const std::string& destination, int depth,
                            const ArchiveLimits& limits, ArchiveBudget& budget,
                            const SevenZipOptions& sevenZip,
                            std::vector<std::string>* refusedLinks) {
  // The list is cleared first, so a caller never sees links from an earlier call; it is filled
  // only for a LinksRefused outcome.
  if (refusedLinks != nullptr) refusedLinks->clear();
  // A depth equal to maxDepth is still expanded, and a budget already at its limit stops before 7z
  // runs.
  if (depth > limits.maxDepth) return ExpandOutcome::DepthLimit;
  if (budget.members >= limits.maxMembers) return ExpandOutcome::MemberLimit;
  if (budget.bytes >= limits.maxTotalBytes) return ExpandOutcome::SizeLimit;

  SevenZipOptions options = sevenZip;
  options.timeout = limits.timeout;
  // What the archive declares is checked before anything is written.
  std::uint64_t declaredMembers = 0, declaredBytes = 0;
  if (GetArchiveListing(archive, options, &declaredMembers, &declaredBytes)) {
    // Compared with what is left, so that a huge declaration cannot wrap the sum.
    if (budget.members > limits.maxMembers ||
        declaredMembers > limits.maxMembers - budget.members) {
      return ExpandOutcome::MemberLimit;
    }
    if (budget.bytes > limits.maxTotalBytes || declaredBytes > limits.maxTotalBytes - budget.bytes) {
      return ExpandOutcome::SizeLimit;
    }
  }
  // Declarations can lie: no single member may outgrow what is left.
  options.maxFileBytes = limits.maxTotalBytes - budget.bytes;
  SevenZipResult run;
  // The boolean result is not used: run.end decides the outcome. The folder is measured whatever
  // happened, since a failed run may still have written members.
  SetArchiveExtract(archive, destination, options, &run);

  std::uint64_t members = 0, bytes = 0;
  MeasureFolder(destination, &members, &bytes);
  budget.members += members;
  budget.bytes += bytes;
  ExpandOutcome outcome = ExpandOutcome::Ok;
  switch (run.end) {
    case SevenZipEnd::Ok: break;
    case SevenZipEnd::TooLarge: outcome = ExpandOutcome::SizeLimit; break;
    case SevenZipEnd::TimedOut: outcome = ExpandOutcome::TimeLimit; break;
    case SevenZipEnd::Stopped: outcome = ExpandOutcome::Stopped; break;
    case SevenZipEnd::Failed: {
      // A cut archive and refused links spoil only their own members; an
      // encrypted or otherwise damaged archive keeps the failure.
      const ExpansionErrors errors = ReadExpansionErrors(run.output);
      if (errors.OnlyTruncated()) {
        outcome = ExpandOutcome::Damaged;
      } else if (errors.OnlyLinksRefused()) {
        outcome = ExpandOutcome::LinksRefused;
        if (refusedLinks != nullptr) *refusedLinks = errors.refusedLinks;
      } else {
        outcome = ExpandOutcome::Failed;
      }
      break;
    }
    // Missing and Crashed end up here as Failed.
    default: outcome = ExpandOutcome::Failed; break;
  }
  // Outcomes that leave searchable members are checked against the measured totals, since a
  // declaration may be absent or wrong.
  if (outcome == ExpandOutcome::Ok || outcome == ExpandOutcome::Damaged ||
      outcome == ExpandOutcome::LinksRefused) {
    if (budget.members > limits.maxMembers) outcome = ExpandOutcome::MemberLimit;
    else if (budget.bytes > limits.maxTotalBytes) outcome = ExpandOutcome::SizeLimit;
  }
  if (outcome == ExpandOutcome::SizeLimit || outcome == ExpandOutcome::MemberLimit ||
      outcome == ExpandOutcome::TimeLimit) {
    // A layer that crossed a limit is not searched: it goes, and its share of
    // the budget with it.
    EmptyFolder(destination);
    // Only this layer's measured share is taken back, clamped at zero; Failed and Stopped outcomes
    // keep both the folder and the charge.
    budget.members -= std::min(budget.members, members);
    budget.bytes -= std::min(budget.bytes, bytes);
  }
  return outcome;
}

ExpandOutcome ExpandSelfExtractingZip(const std::string& exe, const std::string& destination,
                                      const std::string& tempFile, int depth,
                                      const ArchiveLimits& limits, ArchiveBudget& budget,
                                      const SevenZipOptions& sevenZip,
                                      std::vector<std::string>* refusedLinks) {
  // An EXE that is not a zip self-extractor returns Ok with nothing expanded.
  if (!GetZipSfxCheck(exe)) return ExpandOutcome::Ok;  // an ordinary program: not searched
  if (tempFile.empty()) return ExpandOutcome::Failed;
  std::error_code ec;
  // The temp name and its .ZIP copy are removed before copying, and the copy is removed after
  // expansion whatever the outcome; removal errors are ignored.
  std::filesystem::remove(tempFile, ec);
  const std::string copy = tempFile + ".ZIP";
  std::filesystem::remove(copy, ec);
  // A failed copy returns Failed without running 7z.
  if (!std::filesystem::copy_file(exe, copy, ec)) return ExpandOutcome::Failed;
  const ExpandOutcome outcome = ExpandArchive(copy, destination, depth, limits, budget, sevenZip, refusedLinks);
  std::filesystem::remove(copy, ec);
  return outcome;
}

std::string GetExtractErrorText(ExtractError error, const std::string& member) {
  // With a member name, the first five messages get the prefix and " [ member ]"; the link and
  // limit messages return early with only the bracketed name appended.
  const bool inner = !member.empty();
  const char* prefix = "圧縮ファイル内の一部のファイルが";
  std::string text;
  switch (error) {
    case ExtractError::PdfText:
      text = "パスワードによってロックまたはセキュリティ設定で不許可または文字列を含まない等の理由でテキスト情報を認識できません。";
      break;
    case ExtractError::DocumentText:
      text = "パスワードによってロックされているかまたは文字列を含まない等の理由でテキスト情報を認識できません。";
      break;
    case ExtractError::OfficeTooLarge:
      text = "ファイルサイズが大きすぎてテキスト情報を認識できません。";
      break;
    case ExtractError::Archive:
      text = "パスワードによってロックされているかまたは破損しているため圧縮ファイルを展開することができません。";
      break;
    case ExtractError::Damaged:
      text = "破損しているため圧縮ファイルの一部を展開することができません。展開できたファイルは検査しました。";
      break;
    case ExtractError::LinksRefused:
      return std::string("圧縮ファイル内の外部を指すリンクは展開せずに除外しました。") +
             (inner ? " [ " + member + " ]" : "");
    // The limits: the members searched so far keep their findings, so the
    // texts speak of the part that was not expanded.
    case ExtractError::Depth:
      return std::string("圧縮ファイルの階層が深すぎるため一部の圧縮ファイルを展開することができません。") +
             (inner ? " [ " + member + " ]" : "");
    case ExtractError::Members:
      return std::string("圧縮ファイル内のファイル数が多すぎるため一部の圧縮ファイルを展開することができません。") +
             (inner ? " [ " + member + " ]" : "");
    case ExtractError::Size:
      return std::string("圧縮ファイルの展開後のサイズが大きすぎるため一部の圧縮ファイルを展開することができません。") +
             (inner ? " [ " + member + " ]" : "");
    case ExtractError::Time:
      return std::string("圧縮ファイルの展開に時間がかかりすぎるため一部の圧縮ファイルを展開することができません。") +
             (inner ? " [ " + member + " ]" : "");
  }
  return inner ? prefix + text + " [ " + member + " ]" : text;
}

bool GetExpandError(ExpandOutcome outcome, ExtractError* error) {
  switch (outcome) {
    case ExpandOutcome::Failed: *error = ExtractError::Archive; return true;
    case ExpandOutcome::DepthLimit: *error = ExtractError::Depth; return true;
    case ExpandOutcome::MemberLimit: *error = ExtractError::Members; return true;
    case ExpandOutcome::SizeLimit: *error = ExtractError::Size; return true;
    case ExpandOutcome::TimeLimit: *error = ExtractError::Time; return true;
    case ExpandOutcome::Damaged: *error = ExtractError::Damaged; return true;
    case ExpandOutcome::LinksRefused: *error = ExtractError::LinksRefused; return true;
    case ExpandOutcome::Ok:
    // Ok and Stopped need no message: false is returned and *error is left unchanged.
    case ExpandOutcome::Stopped: return false;
  }
  return false;
}

}  // namespace kensora::scan
