/*
 * Keeps one file's findings in record_ and, for each block, searches it for every selected
 * category, recording hits through SetFindDataAdd. ResetFileFindings starts a file; ResetSeen and
 * ResetFinished clear the duplicate sets, row path and completion flags, which it leaves alone.
 * SetBlockFind first fills raw_, decoded_ and present_, which the detectors read, then runs the
 * fixed categories in kKeyNumberToCategory order and the user dictionaries after them. The
 * word-list detectors search the block's code page 932 bytes and a UTF-16LE form of each word in
 * every reading present.
 */
#include "detect/detection_engine.h"

#include <algorithm>

#include "detect/checks.h"
#include "detect/detect_text.h"
#include "text/block_decode.h"
#include "text/encoding.h"

namespace kensora::detect {

// Levels 1 to 6 pick from the table, e.g. level 3 gives kCounts[2] = 500; any other level, such as
// 0 or 7, also gives 500.
int SurnameCountForLevel(int level) {
  static constexpr int kCounts[] = {20, 200, 500, 1000, 3000, 10000};
  if (level < 1 || level > 6) return 500;
  return kCounts[level - 1];
}

DetectionEngine::DetectionEngine(const SystemSettings& settings,
                                 const rules::DictionaryTables& tables,
                                 DetectionSelection selection, std::string_view freeKeywordText,
                                 std::vector<rules::UserDictionary> userDictionaries,
                                 ResultsSink* sink, const std::atomic<bool>* stop)
    : settings_(settings),
      tables_(tables),
      selection_(selection),
      udic_(std::move(userDictionaries)),
      sink_(sink),
      stop_(stop) {
  // Full names and surnames alone are never searched together: surnames win.
  if (selection_.selected[Slot(CategoryIndex::Shimei)] &&
      selection_.selected[Slot(CategoryIndex::Myouji)]) {
    selection_.selected[Slot(CategoryIndex::Shimei)] = false;
  }
  // Only as many user slots as there are both slot room and dictionaries: five requested with two
  // dictionaries gives 2.
  selection_.udicCount =
      std::clamp(selection_.udicCount, 0, std::min<int>(kUdicSlotCount, static_cast<int>(udic_.size())));
  if (selection_.selected[Slot(CategoryIndex::Free)]) SetFreeKeywordList(freeKeywordText);
}

void DetectionEngine::SetFreeKeywordList(std::string_view freeKeywordText) {
  // Rebuilt from scratch, so a second call replaces the list rather than adding to it.
  freeWords_.clear();
  for (const std::string& w : GetFreeKeywordWords(freeKeywordText)) {
    freeWords_.push_back(MakeWordPair(w));
  }
}

// Counts and lists only; seen sets, row path and finished flags outlive this and are reset by
// ClearSeen and ClearFinished.
void ClearFileFindings(FindingRecord& record) {
  for (int s = 0; s < kSlotCount; ++s) {
    record.count[s] = 0;
    record.detectedStrings[s].clear();
  }
  record.bytesDone = 0;
}

void ClearSeen(FindingRecord& record) {
  for (auto& s : record.seen) s.clear();
  record.rowPath.clear();
}

void ClearFinished(FindingRecord& record) {
  record.finished.fill(false);
  record.fileStop = false;
}

bool IsSlotSelected(const DetectionSelection& selection, int slot) {
  // A fixed slot follows its flag; user slot kFixedCategoryCount + k is selected while k is below
  // udicCount.
  if (slot < 0 || slot >= kSlotCount) return false;
  if (slot < kFixedCategoryCount) return selection.selected[slot];
  return slot - kFixedCategoryCount < selection.udicCount;
}

int32_t SlotMinCount(const SystemSettings& settings,
                     const std::vector<rules::UserDictionary>& udic, int slot) {
  if (slot < kFixedCategoryCount) return settings.MinCount[slot];
  const std::size_t k = static_cast<std::size_t>(slot - kFixedCategoryCount);
  // A user slot with no dictionary gets 0; as a maximum, 0 makes SearchBlockSlots skip that slot
  // at once.
  return k < udic.size() ? udic[k].minCount : 0;
}

int32_t SlotMaxCount(const SystemSettings& settings,
                     const std::vector<rules::UserDictionary>& udic, int slot) {
  if (slot < kFixedCategoryCount) return settings.MaxCount[slot];
  const std::size_t k = static_cast<std::size_t>(slot - kFixedCategoryCount);
  return k < udic.size() ? udic[k].maxCount : 0;
}

double FileProgress(const FindingRecord& record, int64_t size) {
  // An empty or unknown size reads as fully done rather than dividing by zero.
  if (size <= 0) return 1.0;
  return static_cast<double>(record.bytesDone) / static_cast<double>(size);
}

bool SearchBlockSlots(FindingRecord& record, std::size_t blockSize, int64_t fileSize,
                      ResultsSink* sink, const DetectionSelection& selection,
                      const SystemSettings& settings,
                      const std::vector<rules::UserDictionary>& udic,
                      const std::function<bool(int)>& run) {
  if (blockSize > 0) record.bytesDone += static_cast<int64_t>(blockSize) - 1;
  // Progress is capped at 1.0 for the sink.
  if (sink != nullptr) sink->SetProgress(std::min(1.0, FileProgress(record, fileSize)));

  // Returns true to go on with the next slot. A slot already at its maximum, or whose detector
  // returns false, is passed over; a detector returning true marks the slot finished and, when
  // MAXFINDMODE is 1, stops the whole file.
  auto search = [&](int slot) {
    if (record.count[slot] >= SlotMaxCount(settings, udic, slot)) return true;
    if (!run(slot)) return true;
    record.finished[slot] = true;
    return settings.MAXFINDMODE != 1;
  };
  for (CategoryIndex c : kKeyNumberToCategory) {
    const int slot = Slot(c);
    if (selection.selected[slot] && !search(slot)) {
      record.fileStop = true;
      return false;
    }
  }
  for (int k = 1; k <= selection.udicCount; ++k) {
    if (!search(UdicSlot(k))) {
      record.fileStop = true;
      return false;
    }
  }

  // Even with no early stop the file ends once every selected slot is finished: with three
  // selected and three finished, fileStop is set and false returned.
  int selected = 0, finished = 0;
  for (int s = 0; s < kSlotCount; ++s) {
    if (IsSlotSelected(selection, s)) ++selected;
    if (record.finished[s]) ++finished;
  }
  if (finished < selected) return true;
  record.fileStop = true;
  return false;
}

void DetectionEngine::ResetFileFindings(std::string path, int64_t size) {
  ClearFileFindings(record_);
  currentPath_ = std::move(path);
  currentSize_ = size;
}

void DetectionEngine::ResetSeen() { ClearSeen(record_); }

void DetectionEngine::ResetFinished() { ClearFinished(record_); }

bool DetectionEngine::SlotSelected(int slot) const { return IsSlotSelected(selection_, slot); }

int32_t DetectionEngine::MinCount(int slot) const { return SlotMinCount(settings_, udic_, slot); }

int32_t DetectionEngine::MaxCount(int slot) const { return SlotMaxCount(settings_, udic_, slot); }

double DetectionEngine::ProgressFraction() const { return FileProgress(record_, currentSize_); }

// ---- record step ----

bool DetectionEngine::SetFindDataAdd(int slot, const std::string& text) {
  // True means the text was already recorded; with COUNTFLG 1 a repeat is neither counted nor
  // listed, and true keeps the search going.
  const bool repetition = SetUniqueAdd(record_.seen[slot], text);
  if (repetition && settings_.COUNTFLG == 1) return true;

  std::string& list = record_.detectedStrings[slot];
  // The first text is always stored; later ones are appended only when new and while the list's
  // code page 932 length is within kDetectedStringsCap, so the list may pass the cap by one entry.
  // Repeats still count when COUNTFLG is not 1.
  if (list.empty()) {
    list = text;
  } else if (!repetition && text::GetSjisByteLength(list) <= kDetectedStringsCap) {
    list += ", ";
    list += text;
  }

  ++record_.count[slot];
  const int32_t count = record_.count[slot];
  const int32_t maxCount = MaxCount(slot);
  // With a maximum of 3 the third hit returns false and reports reachedMax, which tells the
  // detector to stop.
  const bool reachedMax = count >= maxCount;
  const bool result = count < maxCount;
  // Hits below the minimum are counted but not reported.
  if (count < MinCount(slot)) return result;

  // The first report for a new file opens a new row; ClearSeen resets rowPath, so the next report
  // after it opens a row even for the same file.
  const bool newRow = currentPath_ != record_.rowPath;
  if (newRow) record_.rowPath = currentPath_;
  if (sink_ != nullptr) sink_->SetDataAdd(newRow, ResultsColumn(slot), count, list, reachedMax);
  return result;
}

// ---- block driver ----

void DetectionEngine::BuildVariants(std::string_view block) {
  // The raw block is always searched; the three decoded readings exist only where their setting is
  // 1, and each is cleared first so no earlier block's text remains.
  raw_ = block;
  present_ = {true, false, false, false};
  static constexpr const char* kCharsets[] = {"UTF-8", "EUC-JP", "ISO-2022-JP"};
  const int16_t flags[] = {settings_.CODE_UTF8, settings_.CODE_EUC, settings_.CODE_JIS};
  for (int i = 0; i < 3; ++i) {
    decoded_[i].clear();
    if (flags[i] == 1) {
      decoded_[i] = text::GetCharsetUtf16le(block, kCharsets[i]);
      present_[i + 1] = true;
    }
  }
}

bool DetectionEngine::RunDetector(int slot) {
  // An unexpected failure inside a detector ends its search of this block silently;
  // the other categories are searched as usual.
  try {
    return RunDetectorUnguarded(slot);
  } catch (...) {
    // False means "not finished", so the slot stays open for the next block.
    return false;
  }
}

bool DetectionEngine::RunDetectorUnguarded(int slot) {
  // User slots map to dictionary numbers starting at 1.
  if (slot >= kFixedCategoryCount) return SetFindUdic(slot - kFixedCategoryCount + 1);
  switch (static_cast<CategoryIndex>(slot)) {
    case CategoryIndex::Shimei: return SetFindShimei();
    case CategoryIndex::Myouji: return SetFindMyouji();
    case CategoryIndex::Jhusho: return SetFindJhusho();
    case CategoryIndex::Tel: return SetFindTel();
    case CategoryIndex::Credit: return SetFindCredit();
    case CategoryIndex::Mail: return SetFindMail();
    case CategoryIndex::Free: return SetFindFree();
    case CategoryIndex::Kouza: return SetFindKouza();
    case CategoryIndex::Kimitsu: return SetFindKimitsu();
    case CategoryIndex::Pw: return SetFindPw();
    case CategoryIndex::Pi: return SetFindPi();
  }
  // A value outside the listed categories runs nothing and leaves the slot open.
  return false;
}

bool DetectionEngine::SetBlockFind(std::string_view block) {
  BuildVariants(block);
  return SearchBlockSlots(record_, block.size(), currentSize_, sink_, selection_, settings_, udic_,
                          [this](int slot) { return RunDetector(slot); });
}

// ---- word scan ----

bool DetectionEngine::SkipWord(const WordPair& w, Filter f) const {
  // Word length in UTF-16 units, half the UTF-16LE byte count; one-character surnames are dropped
  // only when ONENAMEFLG is 1.
  const std::size_t chars = w.utf16le.size() / 2;
  switch (f) {
    case Filter::Empty: return chars == 0;
    case Filter::OneChar: return chars <= 1;
    case Filter::Surname: return chars == 0 || (chars == 1 && settings_.ONENAMEFLG == 1);
  }
  return false;
}

bool DetectionEngine::SetFindWords(int slot, const std::vector<WordPair>& list,
                                   std::size_t limit, Filter f) {
  // Once any word has matched in the raw bytes, the readings are no longer searched for the words
  // after it in this call.
  bool latch = false;
  const std::size_t n = std::min(limit, list.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (StopRequested()) return true;
    const WordPair& w = list[i];
    if (SkipWord(w, f)) continue;
    if (!latch) {
      for (int v = 0; v < 4; ++v) {
        if (!present_[v]) continue;
        const std::string_view hay = Variant(v);
        std::size_t pos = FindBytes(hay, w.utf16le, 0);
        while (pos != std::string_view::npos) {
          if (!SetFindDataAdd(slot, w.text)) return true;
          // The search resumes after the whole match, so overlapping occurrences are not counted.
          pos = FindBytes(hay, w.utf16le, pos + w.utf16le.size());
        }
      }
    }
    std::size_t pos = FindBytes(raw_, w.sjis, 0);
    while (pos != std::string_view::npos) {
      latch = true;
      if (!SetFindDataAdd(slot, w.text)) return true;
      pos = FindBytes(raw_, w.sjis, pos + w.sjis.size());
    }
  }
  // True, meaning the slot is finished, comes only from a stop request or a reached maximum;
  // running through the list returns false.
  return false;
}

std::size_t DetectionEngine::SurnameLimit() const {
  int n = selection_.surnameCount;
  // A count below 1 uses 100, and the result never exceeds the table's size.
  if (n < 1) n = 100;
  return std::min<std::size_t>(static_cast<std::size_t>(n), tables_.surnames.size());
}

bool DetectionEngine::SetFindMyouji() {
  return SetFindWords(Slot(CategoryIndex::Myouji), tables_.surnames, SurnameLimit(),
                      Filter::Surname);
}

bool DetectionEngine::SetFindFree() {
  return SetFindWords(Slot(CategoryIndex::Free), freeWords_, freeWords_.size(), Filter::Empty);
}
bool DetectionEngine::SetFindKouza() {
  return SetFindWords(Slot(CategoryIndex::Kouza), tables_.kouza, tables_.kouza.size(),
                      Filter::OneChar);
}
bool DetectionEngine::SetFindKimitsu() {
  return SetFindWords(Slot(CategoryIndex::Kimitsu), tables_.kimitsu, tables_.kimitsu.size(),
                      Filter::OneChar);
}
bool DetectionEngine::SetFindPw() {
  return SetFindWords(Slot(CategoryIndex::Pw), tables_.pw, tables_.pw.size(), Filter::OneChar);
}
bool DetectionEngine::SetFindPi() {
  return SetFindWords(Slot(CategoryIndex::Pi), tables_.pi, tables_.pi.size(), Filter::OneChar);
}
bool DetectionEngine::SetFindUdic(int k) {
  // An unknown dictionary number searches nothing and leaves the slot open.
  if (k < 1 || k > static_cast<int>(udic_.size())) return false;
  const auto& words = udic_[static_cast<std::size_t>(k - 1)].words;
  return SetFindWords(UdicSlot(k), words, words.size(), Filter::OneChar);
}

}  // namespace kensora::detect
