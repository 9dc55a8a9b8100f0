/*
 * Searches inside archives and documents found during a walk. SetExtractFileSearch resets the
 * per-file state and calls SetExtractFile on the top file, which expands an archive or converts a
 * document into a numbered subfolder of the expansion work folder. The numbered folders are then
 * walked by SetExtractFolderSearch: plain members go to the host's reader, and nested archives or
 * documents go back to SetExtractFile, which adds more numbered folders that the same outer loop
 * reaches later. Depth, member, size and time refusals are gathered and reported once per kind at
 * the end. The host is a WalkerHost over a Walker or a caller's ExtractHost, and
 * MakeExtractFileSearch and MakeAheadExtraction build the callables that drive the search, sharing
 * RunControls' stop flag with the unpacker and converter.
 */
#include "scan/extract_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include <memory>

#include "app/file_helpers.h"
#include "scan/file_jobs.h"
#include "scan/walk.h"
#include "scan/zip_sfx.h"
#include "text/encoding.h"

namespace kensora::scan {

namespace {

// A path with no slash is returned whole.
std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The name as the operator sees it: upper case, and a name that is not UTF-8
// (Shift_JIS bytes from an old archive) decoded as code page 932.
std::string ShownName(const std::string& path) {
  const std::string name = UpperAscii(LastComponent(path));
  return text::IsValidUtf8(name) ? name : text::FromCp932(name);
}

struct Entry {
  std::string path;
  bool folder = false;
  bool regular = false;
};

// lstat is used, so a symbolic link is neither folder nor regular and is later deleted unread; a
// failed lstat leaves both flags false, and a folder that cannot be opened gives no entries.
std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry;
    entry.path = folder + "/" + name;
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) == 0) {
      entry.folder = S_ISDIR(st.st_mode);
      entry.regular = S_ISREG(st.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

bool IsOfficeOpenXml(const std::string& ext) {
  return ext == ".XLSX" || ext == ".DOCX" || ext == ".PPTX" || ext == ".VSDX";
}

// The document's text through PullWords, as SetOfficeTextMake's result.
int ConvertDocument(const std::string& path, const std::string& ext, const std::string& textFile,
                    const ExtractEnvironment& env) {
  // A PDF goes by its short path, other documents by their long path; the caller reads -1 as
  // success and 0 as failure.
  const std::string document = ext == ".PDF" ? GetShortPath(path) : GetLongPath(path);
  return SetTextFileMake(document, textFile, env.extraction, env.progId) ? -1 : 0;
}

// A member counted as an excluded file, as it would be on disk; the top-level file's own
// state is left alone.
void CountExcludedIn(Walker& walker) {
  // Both the run's totals and the current target's totals gain one file and one excluded file.
  for (RunTotals* t : {&walker.Totals(), &walker.TargetTotals()}) {
    ++t->files;
    ++t->excludedFiles;
  }
}

// The walk as the host: rows and counts go in at once, members are read by its block
// reader into the run's engine.
class WalkerHost : public ExtractHost {
 public:
  WalkerHost(Walker& walker, RunControls& controls, std::function<bool()> fileStop,
             std::function<void()> clearFileStop)
      : walker_(walker),
        controls_(controls),
        fileStop_(std::move(fileStop)),
        clearFileStop_(std::move(clearFileStop)) {}
  const FileFilters& Filters() const override { return walker_.Filters(); }
  void AddError(const std::string& kind, const std::string& message) override {
    walker_.AddError(kind, message);
  }
  void CountExcludedMember() override { CountExcludedIn(walker_); }
  bool ReadMember(const std::string& path) override { return walker_.ReadFileBlocks(path); }
  // With no fileStop callback, a per-file stop is never requested.
  bool FileStop() override { return fileStop_ && fileStop_(); }
  void ClearFileStop() override {
    if (clearFileStop_) clearFileStop_();
  }
  bool SkipRequested() override { return controls_.skip; }

 private:
  Walker& walker_;
  RunControls& controls_;
  std::function<bool()> fileStop_;
  std::function<void()> clearFileStop_;
};

}  // namespace

// host_ refers to the owned WalkerHost, so the host lives exactly as long as this search.
ExtractSearch::ExtractSearch(Walker& walker, RunControls& controls, ExtractEnvironment environment,
                             std::function<bool()> fileStop, std::function<void()> clearFileStop,
                             ExtractObserver observer)
    : ownHost_(std::make_unique<WalkerHost>(walker, controls, std::move(fileStop), std::move(clearFileStop))),
      host_(*ownHost_),
      controls_(controls),
      env_(std::move(environment)),
      observer_(std::move(observer)) {
  // The unpacker and converter get the run's stop flag unless the environment already names one.
  if (!env_.sevenZip.stop) env_.sevenZip.stop = &controls_.stop;
  if (!env_.extraction.stop) env_.extraction.stop = &controls_.stop;
}

ExtractSearch::ExtractSearch(ExtractHost& host, RunControls& controls, ExtractEnvironment environment,
                             ExtractObserver observer)
    : host_(host), controls_(controls), env_(std::move(environment)), observer_(std::move(observer)) {
  if (!env_.sevenZip.stop) env_.sevenZip.stop = &controls_.stop;
  if (!env_.extraction.stop) env_.extraction.stop = &controls_.stop;
}

ExtractSearch::~ExtractSearch() = default;

void ExtractSearch::ShowPath(const std::string& text) {
  if (observer_.showPath) observer_.showPath(text);
}
void ExtractSearch::ShowStatus(const std::string& text) {
  if (observer_.showStatus) observer_.showStatus(text);
}
// Any of the run stop, a skip request or a per-file stop ends the current folder walk.
bool ExtractSearch::Stopping() const { return controls_.stop || host_.SkipRequested() || host_.FileStop(); }

void ExtractSearch::AddRow(ExtractError error, bool fromArchive, const std::string& shownName) {
  // A stop ends a running converter or unpacker early; that is not the file's fault.
  if (controls_.stop) return;
  host_.AddError("エラー", GetExtractErrorText(error, fromArchive ? shownName : std::string()));
}

void ExtractSearch::AddExpandRow(ExtractError error, bool fromArchive, const std::string& shownName,
                                 const std::vector<std::string>& refusedLinks) {
  switch (error) {
    case ExtractError::Depth:
    case ExtractError::Members:
    case ExtractError::Size:
    case ExtractError::Time: {
      // Limit refusals are not shown at once: each kind counts its archives and remembers the
      // first one's name for AddLimitRows.
      Refusals& r = limitRefusals_[error];
      if (r.count++ == 0) {
        r.fromArchive = fromArchive;
        r.firstName = shownName;
      }
      return;
    }
    case ExtractError::LinksRefused: {
      if (controls_.stop) return;
      // Name what was refused: the links, a few of them when there are many.
      std::string names;
      // At most ten links are named; with 13 refused, ten names are followed by the count of the
      // remaining 3.
      const std::size_t shown = std::min<std::size_t>(refusedLinks.size(), 10);
      for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) names += ", ";
        names += ShownName(refusedLinks[i]);
      }
      if (refusedLinks.size() > shown) names += " ほか" + std::to_string(refusedLinks.size() - shown) + "件";
      host_.AddError("エラー", GetExtractErrorText(error, fromArchive ? shownName : std::string()) +
                                     " (" + names + ")");
      return;
    }
    default:
      AddRow(error, fromArchive, shownName);
  }
}

void ExtractSearch::AddLimitRows() {
  // Three size refusals give one row naming the first archive plus the count 3; a stop skips the
  // remaining rows, but the map is still cleared.
  for (const auto& [error, r] : limitRefusals_) {
    if (controls_.stop) break;
    std::string text = GetExtractErrorText(error, r.fromArchive ? r.firstName : std::string());
    if (r.count > 1) text += " (展開しなかった圧縮ファイル: " + std::to_string(r.count) + "件)";
    host_.AddError("エラー", text);
  }
  limitRefusals_.clear();
}

// A member refused by the file filters counts as an excluded file, as it would
// on disk.
void ExtractSearch::CountExcludedMember() { host_.CountExcludedMember(); }

bool ExtractSearch::SetExtractFileSearch(const std::string& path) {
  folderCounter_ = 0;
  memberCounter_ = 0;
  // Slot 0 of folderDepth_ and folderDamaged_ is unused because folders are numbered from 1.
  folderDepth_.assign(1, 0);
  folderDamaged_.assign(1, false);
  inDamagedFolder_ = false;
  limitRefusals_.clear();
  budget_ = ArchiveBudget{};
  topPath_ = path;
  // The work folder is deleted and recreated so that leftovers of an earlier file are never
  // searched.
  app::DeleteFolderSilently(env_.expansionWork);
  std::error_code ec;
  std::filesystem::create_directories(env_.expansionWork, ec);
  // A top-level failure still reports gathered limit refusals and removes the work folder before
  // returning false.
  if (!SetExtractFile(path, 0)) {
    AddLimitRows();
    app::DeleteFolderSilently(env_.expansionWork);
    return false;
  }
  // The per-file stop is cleared before the members are walked.
  host_.ClearFileStop();
  // folderCounter_ is re-read on each pass, so folders added by nested archives are walked too:
  // the top archive fills folder 1, a zip found in it gets folder 2, walked after folder 1.
  for (int i = 1; i <= folderCounter_; ++i) {
    if (host_.FileStop()) break;
    inDamagedFolder_ = folderDamaged_[static_cast<std::size_t>(i)];
    SetExtractFolderSearch(env_.expansionWork + "/" + std::to_string(i), folderDepth_[i]);
  }
  inDamagedFolder_ = false;
  AddLimitRows();
  ShowStatus("処理中...");
  app::DeleteFolderSilently(env_.expansionWork);
  return true;
}

bool ExtractSearch::SetExtractFile(const std::string& path, int depth) {
  const std::string textName = UpperAscii(LastComponent(GetShortPath(path)));
  const std::string shown = ShownName(GetLongPath(path));
  const std::string ext = GetExtension(GetLongPath(path));
  // A path that differs from the top file is a member, and its rows then name the member.
  const bool fromArchive = GetLongPath(path) != GetLongPath(topPath_);

  // Every call, even for an excluded file or an ordinary program, takes a new folder number first,
  // with depth + 1 recorded for the folder walk.
  ++folderCounter_;
  folderDepth_.resize(static_cast<std::size_t>(folderCounter_) + 1, 0);
  folderDamaged_.resize(static_cast<std::size_t>(folderCounter_) + 1, false);
  folderDepth_[static_cast<std::size_t>(folderCounter_)] = depth + 1;
  const std::string sub = env_.expansionWork + "/" + std::to_string(folderCounter_);
  std::error_code ec;
  std::filesystem::create_directories(sub, ec);
  // A folder that cannot be created ends this file with false.
  if (ec) return false;

  // Members were already filtered in SetExtractFolderSearch, so this check acts on the top-level
  // file; it returns true with an empty folder.
  if (host_.Filters().IsExcludedFile(path)) return true;
  const std::string shownPath = topPath_ + " [ " + shown + " ]";

  if (env_.groups.archive.count(ext)) {
    ExpandOutcome outcome;
    std::vector<std::string> refusedLinks;
    if (ext == ".EXE") {
      if (!GetZipSfxCheck(path)) return true;  // an ordinary program: not searched, no row
      ShowPath(shownPath);
      ShowStatus("圧縮ファイル展開中...展開が完了するまでしばらくお待ち下さい");
      const std::string temp = env_.makeTempFileName ? env_.makeTempFileName() : std::string();
      outcome = ExpandSelfExtractingZip(path, sub, temp, depth + 1, env_.archiveLimits, budget_,
                                        env_.sevenZip, &refusedLinks);
      // No row for these; what was written is searched.
      if (outcome == ExpandOutcome::Failed || outcome == ExpandOutcome::Damaged) outcome = ExpandOutcome::Ok;
    } else {
      ShowPath(shownPath);
      ShowStatus("圧縮ファイル展開中...展開が完了するまでしばらくお待ち下さい");
      outcome = ExpandArchive(path, sub, depth + 1, env_.archiveLimits, budget_, env_.sevenZip,
                              &refusedLinks);
    }
    ShowStatus("処理中...");
    ExtractError error;
    if (outcome == ExpandOutcome::Damaged) {
      // Searched as far as it could be read; an archive that came out of an
      // archive cut short is cut short for the same reason, already reported.
      folderDamaged_[static_cast<std::size_t>(folderCounter_)] = true;
      if (!inDamagedFolder_) AddExpandRow(ExtractError::Damaged, fromArchive, shown, {});
      return true;
    }
    // A failure inside output already reported as damaged ends quietly with false.
    if (outcome == ExpandOutcome::Failed && inDamagedFolder_) return false;
    // A refused link still lets the rest be searched (true); every other mapped error returns
    // false.
    if (GetExpandError(outcome, &error)) {
      AddExpandRow(error, fromArchive, shown, refusedLinks);
      return outcome == ExpandOutcome::LinksRefused;
    }
    // Only a stopped expansion returns false here.
    return outcome != ExpandOutcome::Stopped;
  }

  if (env_.groups.document.count(ext)) {
    ShowPath(shownPath);
    ShowStatus("テキストファイルに変換中...");
    const bool pdf = ext == ".PDF";
    if (pdf && observer_.pdfExtractorUsed) observer_.pdfExtractorUsed();
    // The text lands in the numbered folder, which the folder walk reads later.
    const std::string textFile = sub + "/" + textName + ".PI9";
    const int r = ConvertDocument(path, ext, textFile, env_);
    if (r != -1) {
      ShowStatus("処理中...");
      AddRow(pdf ? ExtractError::PdfText : ExtractError::DocumentText, fromArchive, shown);
      return false;
    }
  } else if (ext == ".RTF") {
    ShowPath(shownPath);
    ShowStatus("リッチテキストを変換中...");
    if (!SetRtfTextMake(GetShortPath(path), sub + "/" + textName + ".PI9")) return false;
  } else if (ext == ".XML") {
    // The result is not checked: an XML file that does not convert adds no row.
    SetXmlTextMake(GetShortPath(path), sub + "/" + textName + ".PI9");
  } else if (IsOfficeOpenXml(ext)) {
    ShowPath(shownPath);
    ShowStatus("Officeファイルを変換中...");
    const std::string textFile = sub + "/" + textName + ".PX9";
    const int r = SetOfficeTextMake(GetShortPath(path), textFile, env_.officeWork, env_.sevenZip);
    // Codes 0 and 9 are failures, 9 giving the too-large row; any other code counts as converted.
    if (r == 0 || r == 9) {
      ShowStatus("処理中...");
      AddRow(r == 9 ? ExtractError::OfficeTooLarge : ExtractError::DocumentText, fromArchive, shown);
      return false;
    }
  }
  ShowStatus("処理中...");
  return true;
}

// Files are handled before subfolders, and subfolders keep the same depth because nesting depth
// only grows through SetExtractFile.
void ExtractSearch::SetExtractFolderSearch(const std::string& folder, int depth) {
  if (host_.FileStop() || host_.SkipRequested()) return;
  const std::vector<Entry> entries = ListFolder(folder);
  for (const Entry& e : entries) {
    if (e.folder) continue;
    // A run stop resets the progress display and ends this folder.
    if (controls_.stop) {
      if (observer_.progressReset) observer_.progressReset();
      return;
    }
    if (controls_.pause) {
      ShowPath("検索一時停止中...(※もう一度、一時停止ボタンをクリックすると検索処理が再開します)");
      if (observer_.paused) observer_.paused(true);
      while (controls_.pause && !controls_.stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (observer_.paused) observer_.paused(false);
    }
    if (Stopping()) return;
    ShowPath(topPath_ + " [ " + ShownName(e.path) + " ]");
    if (!e.regular) {
      // A file is deleted right after it is handled, so the work folder empties as the walk goes
      // on.
      RemoveFile(e.path);  // links and special files are deleted unread
      continue;
    }
    if (host_.Filters().IsExcludedFile(e.path)) {
      CountExcludedMember();
      RemoveFile(e.path);
      continue;
    }
    const std::string ext = GetExtension(GetLongPath(e.path));
    // A member outside every extension group is read directly by the host and numbered for the
    // status line.
    if (!env_.groups.Contains(ext)) {
      ++memberCounter_;
      ShowStatus("展開ファイル[" + std::to_string(memberCounter_) + "]を検査中...");
      host_.ReadMember(GetShortPath(e.path));
      RemoveFile(e.path);
      ShowStatus("展開ファイル[" + std::to_string(memberCounter_) + "]を検査完了...");
    } else {
      // A nested archive or document goes through SetExtractFile, which adds a new numbered folder
      // for the outer loop; its result is not used here.
      SetExtractFile(e.path, depth);
      RemoveFile(e.path);
    }
  }
  // Subfolders are walked after all files of this folder.
  for (const Entry& e : entries) {
    if (e.folder) SetExtractFolderSearch(e.path, depth);
  }
}

ArchiveLimits ArchiveLimitsFromSettings(const SystemSettings& settings) {
  // A value below 1 is not a limit an operator can mean; it falls back to the default.
  ArchiveLimits limits;
  if (settings.ARCHIVEMAXDEPTH > 0) limits.maxDepth = settings.ARCHIVEMAXDEPTH;
  if (settings.ARCHIVEMAXMEMBERS > 0) limits.maxMembers = static_cast<std::uint64_t>(settings.ARCHIVEMAXMEMBERS);
  // The setting is in megabytes: 512 becomes 512 << 20 = 536870912 bytes.
  if (settings.ARCHIVEMAXSIZE > 0) limits.maxTotalBytes = static_cast<std::uint64_t>(settings.ARCHIVEMAXSIZE) << 20;
  if (settings.ARCHIVETIMEOUT > 0) limits.timeout = std::chrono::seconds(settings.ARCHIVETIMEOUT);
  return limits;
}

namespace {

// The environment of a search of documents and archives under `dataRoot`.
ExtractEnvironment MakeEnvironment(const SystemSettings& settings, const std::string& dataRoot,
                                   RunControls& controls) {
  ExtractEnvironment env;
  // The expansion and Office work folders sit under the data root, which is expected to end in
  // "/".
  env.expansionWork = dataRoot + "EXTRACT/TEMP";
  env.officeWork = dataRoot + "WORK/TEMP";
  env.groups = BuildExtensionGroups(settings);
  env.archiveLimits = ArchiveLimitsFromSettings(settings);
  // The lambda keeps its own DataRoot, so it stays valid after the settings and data root go out
  // of scope.
  env.makeTempFileName = [root = app::DataRoot(dataRoot)] { return app::MakeTempFileName(root); };
  // The stop request ends a running unpacker or document converter at once.
  env.sevenZip.stop = &controls.stop;
  env.extraction.stop = &controls.stop;
  return env;
}

}  // namespace

AheadExtraction MakeAheadExtraction(const SystemSettings& settings, const std::string& dataRoot,
                                    RunControls* controls) {
  // controls is dereferenced here, so it must not be null.
  const ExtractEnvironment env = MakeEnvironment(settings, dataRoot, *controls);
  AheadExtraction ahead;
  ahead.handles = [groups = env.groups](const std::string& ext) { return groups.Contains(ext); };
  // Each call copies the environment and moves both work folders under the caller's workFolder, so
  // separate calls do not share work folders.
  ahead.search = [env, controls](const std::string& path, ExtractHost& host, const std::string& workFolder) {
    ExtractEnvironment own = env;
    own.expansionWork = workFolder + "EXPAND";
    own.officeWork = workFolder + "OFFICE";
    ExtractObserver shown;
    // Path and status texts go to the host instead of to a window observer.
    shown.showPath = [&host](const std::string& text) { host.ShowPath(text); };
    shown.showStatus = [&host](const std::string& text) { host.ShowStatus(text); };
    ExtractSearch search(host, *controls, std::move(own), std::move(shown));
    search.SetExtractFileSearch(path);
  };
  return ahead;
}

std::function<bool(Walker&, const std::string&)> MakeExtractFileSearch(
    const SystemSettings& settings, const std::string& dataRoot, RunControls* controls,
    std::function<bool()> fileStop, std::function<void()> clearFileStop, ExtractObserver observer) {
  // Without caller controls the callable owns a RunControls, kept alive by the shared_ptr captured
  // below.
  auto ownControls = std::make_shared<RunControls>();
  RunControls* runControls = controls != nullptr ? controls : ownControls.get();
  const ExtractEnvironment env = MakeEnvironment(settings, dataRoot, *runControls);
  // The outcome entered last: the run reads its record until the file is done.
  auto entered = std::make_shared<std::unique_ptr<FileOutcome>>();
  return [env, runControls, ownControls, fileStop, clearFileStop, observer, entered](
             Walker& walker, const std::string& path) {
    // False leaves a file outside every extension group to the walker's ordinary reading.
    if (!env.groups.Contains(GetExtension(GetLongPath(path)))) return false;
    // An outcome prepared ahead is replayed instead of searching again: excluded members are
    // counted, other events become rows, then the walker applies it.
    if (std::unique_ptr<FileOutcome> outcome = walker.TakeOutcome(path, true)) {
      for (const FileOutcome::Event& e : outcome->events) {
        if (e.excludedMember) {
          CountExcludedIn(walker);
        } else {
          walker.AddError(e.kind, e.message);
        }
      }
      walker.ApplyOutcome(*outcome);
      *entered = std::move(outcome);
      return true;
    }
    ExtractSearch search(walker, *runControls, env, fileStop, clearFileStop, observer);
    search.SetExtractFileSearch(path);
    return true;
  };
}

}  // namespace kensora::scan
