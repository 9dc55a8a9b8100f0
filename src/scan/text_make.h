// Text acquisition units (KVMDEXAC, KVMDEXTX): the extension groups, turning
// one document, Office Open XML file, rich text or XML file into a ".PI9" or
// ".PX9" text file in code page 932, expanding one archive within the limits
// of its top-level file, and the texts of the error rows. Each unit takes what
// it needs as parameters, so the walk of the expansion work folder can call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/system_settings.h"
#include "platform/component_registry.h"
#include "scan/seven_zip.h"

namespace kensora::scan {

// Extension groups, "." + upper case.
struct ExtensionGroups {
  std::set<std::string> document;  // by PDFMODE, OFFICEMODE, ICHITAROMODE, DOCUWORKSMODE
  std::set<std::string> archive;   // fixed
  std::set<std::string> markup;    // fixed: Office Open XML, RTF, XML
  bool Contains(const std::string& ext) const {
    return document.count(ext) || archive.count(ext) || markup.count(ext);
  }
};
ExtensionGroups BuildExtensionGroups(const SystemSettings& settings);

// The text extraction class KENSORA creates for every document.
inline constexpr const char* kTextExtractorProgId = "PullWords.TextExtractor";
// Maximum length handed to PullWords, and the largest Office Open XML part.
inline constexpr std::int32_t kPullWordsMaxLength = 67108864;
inline constexpr std::uint64_t kOfficePartLimit = 67108864;

// SetTextFileMake: the document's text through PullWords (a fresh object per
// document, run in its surrogate under `limits`), written with a CR LF to
// `textFile` in code page 932. False when the component is missing, the
// document fails, or the text is empty (nothing is written then).
bool SetTextFileMake(const std::string& document, const std::string& textFile,
                     const platform::ExtractionLimits& limits = {},
                     const std::string& progId = kTextExtractorProgId);

// SetOfficeTextMake: the text of every "*.xml" part of an Office Open XML
// file, one line per part. `officeWork` is the Office work folder (emptied
// before and removed after). -1 text written, 0 no text (or no 7z, or 7z
// failed), 9 a part of 64 MiB or more (the unpacker is held to that size, so
// a bomb never reaches the disk).
int SetOfficeTextMake(const std::string& file, const std::string& textFile,
                      const std::string& officeWork, const SevenZipOptions& sevenZip);

// Rich text and XML: the converted text with a CR LF in code page 932. False
// when the source cannot be read (the walk adds no error row for these).
bool SetRtfTextMake(const std::string& rtfFile, const std::string& textFile);
bool SetXmlTextMake(const std::string& xmlFile, const std::string& textFile);

// Archive expansion within the limits of the top-level file.
enum class ExpandOutcome {
  Ok,
  Failed,       // 7z failed: damaged, encrypted, unknown format, missing 7z
  DepthLimit,   // nested deeper than the limit: not expanded
  MemberLimit,  // more members than the limit allows
  SizeLimit,    // more expanded bytes than the limit allows
  TimeLimit,    // 7z ran past its time limit
  Stopped,      // the search was stopped while 7z ran
  Damaged,      // the archive ends early: what could be read was written and is searched
  LinksRefused, // links pointing out of the folder were not written; everything else was
};
// `depth` is 1 for the top-level archive, 2 for an archive inside it, ...
// The declared members and sizes are checked before anything is written; the
// unpacker may write no file larger than what is left of the size budget; what
// was written is added to `budget`, and a layer that still crossed a limit is
// removed again. `refusedLinks` (optional) receives the names of the links
// the unpacker refused.
ExpandOutcome ExpandArchive(const std::string& archive, const std::string& destination, int depth,
                            const ArchiveLimits& limits, ArchiveBudget& budget,
                            const SevenZipOptions& sevenZip,
                            std::vector<std::string>* refusedLinks = nullptr);

// The ".EXE" branch: when the program file holds a ZIP archive, copies it to
// `tempFile` + ".ZIP" and expands the copy (its result is ignored, as a
// failed self-extracting archive gives no row); the copy is deleted. Returns
// the outcome, or Ok with nothing expanded for an ordinary program file.
ExpandOutcome ExpandSelfExtractingZip(const std::string& exe, const std::string& destination,
                                      const std::string& tempFile, int depth,
                                      const ArchiveLimits& limits, ArchiveBudget& budget,
                                      const SevenZipOptions& sevenZip,
                                      std::vector<std::string>* refusedLinks = nullptr);

// Texts of the error rows. `member` is empty for the top-level file itself,
// else the upper-cased name of the file from the archive (appended as
// " [ " + name + " ]").
enum class ExtractError {
  PdfText, DocumentText, OfficeTooLarge, Archive, Depth, Members, Size, Time,
  Damaged,       // cut short: the members that could be read were searched
  LinksRefused,  // links out of the expansion folder were not written
};
std::string GetExtractErrorText(ExtractError error, const std::string& member = {});
// The error of an expansion outcome (Archive for Failed); false for Ok and Stopped.
// Damaged and LinksRefused have rows, but their members are searched.
bool GetExpandError(ExpandOutcome outcome, ExtractError* error);

}  // namespace kensora::scan
