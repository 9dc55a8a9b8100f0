/*
 * Gathers the file-name elements of a search into LogInfo, either from the settings and start time
 * of a new search or from fixed cells of a reopened log's report sheet. It then builds the report
 * file-name suffix from them. Both GetLogInfo forms end with CleanNames, so computer name, user
 * name and search date lose the characters CleanFileNameText removes. The other elements lose only
 * "/" and NUL in GetMakeLogFileName.
 */
#include "results/log_info.h"

#include "results/search_id.h"

namespace kensora::results {

std::string TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string CleanFileNameText(std::string_view text) {
  // Multi-byte sequences are matched before single bytes, so their bytes are never tested one by
  // one. Example: "a b.c" gives "abc".
  static constexpr std::string_view kWide[] = {"　", "･"};
  static constexpr std::string_view kNarrow = " \\/:;*\"<>|.?";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool removed = false;
    for (std::string_view w : kWide) {
      if (text.substr(i, w.size()) == w) {
        i += w.size();
        removed = true;
        break;
      }
    }
    if (removed) continue;
    // A byte found in kNarrow is dropped; any other byte is kept.
    if (kNarrow.find(text[i]) == std::string_view::npos) out += text[i];
    ++i;
  }
  return out;
}

namespace {

void CleanNames(LogInfo& info) {
  info.computerName = CleanFileNameText(info.computerName);
  info.userName = CleanFileNameText(info.userName);
  info.searchDate = CleanFileNameText(info.searchDate);
}

}  // namespace

LogInfo GetLogInfo(const SystemSettings& st, std::string_view computerName, const DateTime& start,
                   std::string_view conditionCode) {
  LogInfo info;
  // The computer name is not trimmed here, but CleanNames removes its spaces anyway.
  info.computerName = std::string(computerName);
  info.userName = TrimSpaces(st.USERNAME);
  info.staffId = TrimSpaces(st.STAFFID);
  info.postName = TrimSpaces(st.POSTNAME);
  info.pcCaption = TrimSpaces(st.PCCAPTION);
  info.pcNumber = TrimSpaces(st.PCNUMBER);
  info.searchDate = FormatFileDate(start);
  info.conditionCode = TrimSpaces(conditionCode);
  CleanNames(info);
  return info;
}

LogInfo GetLogInfo(const ResultsGrid& grid) {
  const Sheet& s = grid.GetSheet(kReportSheet);
  LogInfo info;
  // Each element is read from a fixed row and column of the report sheet.
  info.conditionCode = std::string(s.TextAt(2, kRepColValue));
  info.computerName = std::string(s.TextAt(3, kRepColValue));
  info.userName = std::string(s.TextAt(4, kRepColValue));
  info.staffId = std::string(s.TextAt(4, kRepColContent));
  info.postName = std::string(s.TextAt(5, kRepColContent));
  info.pcCaption = std::string(s.TextAt(6, kRepColContent));
  info.pcNumber = std::string(s.TextAt(6, kRepColValue));
  // The search ID row is searched within the first 1000 rows; without one, start and searchDate
  // stay empty.
  for (int r = 1; r <= 1000 && r <= s.RowCount(); ++r) {
    if (s.TextAt(r, kRepColItem) == "検索処理ID") {
      info.searchId = std::string(s.TextAt(r, kRepColValue));
      info.start = DecodeSearchId(info.searchId);
      break;
    }
  }
  if (info.start) info.searchDate = FormatFileDate(*info.start);
  CleanNames(info);
  return info;
}

std::string GetMakeLogFileName(const LogInfo& info, const SystemSettings& st) {
  std::string out;
  // The elements other than computer name, user name and date are not cleaned of file-name
  // characters, but a "/" would turn the suffix into a path into another folder: drop it.
  auto add = [&out](int16_t on, const std::string& text) {
    if (on != 1 || TrimSpaces(text).empty()) return;
    out += '_';
    for (char c : text) {
      if (c != '/' && c != '\0') out += c;
    }
  };
  add(st.FILEELEMENT_PCNAME, info.computerName);
  add(st.FILEELEMENT_USERNAME, info.userName);
  add(st.FILEELEMENT_STAFFID, info.staffId);
  add(st.FILEELEMENT_POSTNAME, info.postName);
  add(st.FILEELEMENT_PCCAPTION, info.pcCaption);
  add(st.FILEELEMENT_PCNUMBER, info.pcNumber);
  if (!info.searchDate.empty()) out += "_" + info.searchDate;
  return out;
}

}  // namespace kensora::results
