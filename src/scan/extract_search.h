// Searching documents and archives (KVMDEXAC): the top-level file is converted
// or expanded into numbered sub-folders of the expansion work folder, which
// are searched breadth-first; every plain file found there is read into the
// top-level file's findings, by the walk's block reader or, when a detection
// worker searches the file ahead, by the worker's, so all findings are credited
// to the top-level file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/system_settings.h"
#include "platform/component_registry.h"
#include "scan/run_state.h"
#include "scan/seven_zip.h"
#include "scan/text_make.h"

namespace kensora::scan {

class Walker;
class FileFilters;

// What a document's or archive's search reports and asks as it goes: the walk itself
// (rows and counts at once, members read by the run's engine), or a detection worker
// that searches ahead and keeps the rows and counts for the walk to enter in its order.
class ExtractHost {
 public:
  virtual ~ExtractHost() = default;
  virtual const FileFilters& Filters() const = 0;
  // An error row for the top-level file.
  virtual void AddError(const std::string& kind, const std::string& message) = 0;
  // A member the file filters refused, counted as an excluded file.
  virtual void CountExcludedMember() = 0;
  // Reads one expanded member or converted text into the top-level file's findings;
  // false when it could not be opened or read.
  virtual bool ReadMember(const std::string& path) = 0;
  // The engine's fileStop (every selected category finished) and its reset.
  virtual bool FileStop() = 0;
  virtual void ClearFileStop() = 0;
  // The skip request for this file.
  virtual bool SkipRequested() = 0;
  // What the search shows while it runs: the current path box and the first status
  // panel (a host that searches off the run's thread passes them on to it).
  virtual void ShowPath(const std::string& /*text*/) {}
  virtual void ShowStatus(const std::string& /*text*/) {}
};

struct ExtractEnvironment {
  std::string expansionWork;  // EXTRACT/TEMP of the data root, without a trailing "/"
  std::string officeWork;     // WORK/TEMP of the data root, without a trailing "/"
  ExtensionGroups groups;     // BuildExtensionGroups of the loaded settings
  SevenZipOptions sevenZip;
  ArchiveLimits archiveLimits;
  platform::ExtractionLimits extraction;
  std::string progId = kTextExtractorProgId;
  // A new temporary file name (MakeTempFileName) for the copy of a
  // self-extracting ZIP.
  std::function<std::string()> makeTempFileName;
};

// The front end's share (all optional): the path display, the first status
// bar panel, the pause state, and the PDF mark of the run.
struct ExtractObserver {
  std::function<void(const std::string&)> showPath;
  std::function<void(const std::string&)> showStatus;
  std::function<void(bool)> paused;
  std::function<void()> pdfExtractorUsed;
  std::function<void()> progressReset;  // the single-file progress bar back to 0
};

class ExtractSearch {
 public:
  // The walk's own search: `fileStop` reads the FindingRecord's fileStop;
  // `clearFileStop` clears it and the finished flags.
  ExtractSearch(Walker& walker, RunControls& controls, ExtractEnvironment environment,
                std::function<bool()> fileStop, std::function<void()> clearFileStop,
                ExtractObserver observer = {});
  // A search that reports to `host` (a detection worker's).
  ExtractSearch(ExtractHost& host, RunControls& controls, ExtractEnvironment environment,
                ExtractObserver observer = {});
  ~ExtractSearch();

  // The whole search of one top-level file. False when its conversion or
  // expansion failed (the error row has been added then, and nothing was
  // searched). The walk's hook should report the file as taken either way.
  bool SetExtractFileSearch(const std::string& path);

  // Converts or expands one file into a new numbered sub-folder; `depth` is
  // the nesting level of the file (0 for the top-level file).
  bool SetExtractFile(const std::string& path, int depth);
  // Searches one folder of the expansion work folder and its sub-folders.
  void SetExtractFolderSearch(const std::string& folder, int depth);

  int FolderCounter() const { return folderCounter_; }
  int MemberCounter() const { return memberCounter_; }

 private:
  void ShowPath(const std::string& text);
  void ShowStatus(const std::string& text);
  void AddRow(ExtractError error, bool fromArchive, const std::string& shownName);
  // The row of an archive that could not be expanded in full. Rows for a limit
  // are gathered: one per limit for the whole top-level file (AddLimitRows).
  void AddExpandRow(ExtractError error, bool fromArchive, const std::string& shownName,
                    const std::vector<std::string>& refusedLinks);
  void AddLimitRows();
  void CountExcludedMember();
  bool Stopping() const;

  std::unique_ptr<ExtractHost> ownHost_;  // the walk's, when made for a Walker
  ExtractHost& host_;
  RunControls& controls_;
  ExtractEnvironment env_;
  ExtractObserver observer_;
  std::string topPath_;
  int folderCounter_ = 0;
  int memberCounter_ = 0;
  std::vector<int> folderDepth_;  // depth of the files found in sub-folder i (index i)
  ArchiveBudget budget_;
  // Sub-folders that hold what a cut-short archive let through: an archive
  // found there is cut short too, which its parent's row has already said.
  std::vector<bool> folderDamaged_;
  bool inDamagedFolder_ = false;
  struct Refusals {
    int count = 0;
    bool fromArchive = false;
    std::string firstName;
  };
  std::map<ExtractError, Refusals> limitRefusals_;
};

// The archive limits of the settings (ARCHIVEMAXDEPTH, ARCHIVEMAXMEMBERS,
// ARCHIVEMAXSIZE in MiB, ARCHIVETIMEOUT in seconds).
ArchiveLimits ArchiveLimitsFromSettings(const SystemSettings& settings);

// Searching documents and archives ahead of the walk, in a detection worker: which
// extensions are searched that way (those of the three groups), and the whole search of
// one top-level file, exactly the walk's own, reporting to the worker's `host`;
// `workFolder` is the worker's own folder (its expansion and Office work folders go
// inside it and are removed after each file).
struct AheadExtraction {
  std::function<bool(const std::string& ext)> handles;
  std::function<void(const std::string& path, ExtractHost& host, const std::string& workFolder)> search;
};
// `controls` are the run's: the stop request ends a running converter or unpacker.
AheadExtraction MakeAheadExtraction(const SystemSettings& settings, const std::string& dataRoot,
                                    RunControls* controls);

// The text acquisition entry of a run (RunRequest::extractFileSearch): each
// file whose extension is in one of the three groups is searched through
// SetExtractFileSearch and reported as taken; any other file is left to the
// walk. `dataRoot` ends in "/". `controls` (may be null) are the run's stop,
// pause and skip requests; `fileStop` (may be empty) reads the FindingRecord's
// flag and `clearFileStop` clears it with the finished flags.
// A file a detection worker searched ahead is entered from its outcome instead:
// its rows and excluded members in their order, then its findings.
std::function<bool(Walker&, const std::string&)> MakeExtractFileSearch(
    const SystemSettings& settings, const std::string& dataRoot, RunControls* controls,
    std::function<bool()> fileStop = {}, std::function<void()> clearFileStop = {},
    ExtractObserver observer = {});

}  // namespace kensora::scan
