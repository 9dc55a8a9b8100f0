/*
 * Reads and rewrites INI-style settings files held as code page 932 lines. Every public operation
 * loads the whole file into a Profile of lines under one process-wide mutex, finds the first
 * matching section and key by trimmed, case-folded names, and changes the line list in memory.
 * Serialising joins the lines back, so lines that were not edited keep their exact bytes. Commit
 * and WriteProfileFiles write only when those bytes differ from what was read or the file did not
 * exist. ProfileSnapshot parses a file once into maps of folded names for repeated look-ups.
 */
#include "app/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "app/file_helpers.h"
#include "app/replace_file.h"
#include "text/encoding.h"
#include "text/width.h"

namespace kensora::app {
namespace {

// Reads cut values to this many code page 932 bytes, without splitting a double-byte character
// (see ValueAsRead).
constexpr std::size_t kMaxValueBytes = 1023;
constexpr std::size_t kMaxFileBytes = 64u << 20;  // larger files are not settings files

// Serialises read-modify-write cycles of this process.
std::mutex g_profileMutex;

// Joining text and end over all lines reproduces the bytes read exactly, which lets Changed see an
// untouched file as equal.
struct Line {
  std::string text;  // raw code page 932 bytes without the line end
  std::string end;   // "\r\n", "\n" or "" (last line without a line end)
};

// exists is false for a missing file, so even an empty result counts as changed and a write
// creates the file; raw keeps the bytes read for that comparison.
struct Profile {
  bool exists = false;
  std::string raw;
  std::vector<Line> lines;
};

// A missing path gives an empty profile, not nullopt; a non-regular or oversized file, or one that
// cannot be opened, gives nullopt so that callers leave it alone.
std::optional<Profile> Load(const std::string& file) {
  Profile p;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return p;  // missing: an empty profile
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  p.exists = true;
  p.raw.assign(std::istreambuf_iterator<char>(in), {});
  // The size is checked again because the bytes read can differ from the size stat reported.
  if (p.raw.size() > kMaxFileBytes) return std::nullopt;
  std::size_t pos = 0;
  // Splits on LF only, and a CR directly before it goes into end: "a\r\nb" gives {"a", "\r\n"} and
  // {"b", ""}. A CR anywhere else stays in text; an empty file gives no lines.
  while (pos < p.raw.size()) {
    const std::size_t nl = p.raw.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = p.raw.substr(pos);
      pos = p.raw.size();
    } else {
      std::size_t textEnd = nl;
      if (textEnd > pos && p.raw[textEnd - 1] == '\r') --textEnd;
      line.text = p.raw.substr(pos, textEnd - pos);
      line.end = p.raw.substr(textEnd, nl + 1 - textEnd);
      pos = nl + 1;
    }
    p.lines.push_back(std::move(line));
  }
  return p;
}

std::string Serialise(const Profile& p) {
  std::string out;
  out.reserve(p.raw.size() + 64);
  for (const auto& l : p.lines) {
    out += l.text;
    out += l.end;
  }
  return out;
}

// Options of every settings file replacement: a symbolic link is followed to the file it
// names, and the file keeps its mode.
constexpr ReplaceOptions kProfileReplace{FileAccess::KeepMode, true};

// The message of a settings file that could not be saved.
std::string CannotSave(const std::string& file, const std::string& reason) {
  return "設定ファイル「" + file + "」を保存できません（" + reason +
         "）。設定ファイルは保存前のまま残しています。";
}

// Only blank and tab count as space; a CR left inside a line's text is kept.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Case-folded form of a code page 932 name, for comparison.
std::string Fold(std::string_view cp932) { return text::ToUpperCase(text::FromCp932(cp932)); }

// The name runs to the last ']' on the line, so "[a]b]" names "a]b" and "[x] ;c" names "x"; a line
// with no ']' is not a header. On false, name is left untouched.
bool SectionName(const std::string& line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return false;
  const std::size_t close = t.rfind(']');
  if (close == std::string_view::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// Comment and header lines are not entries. A line without '=' is a key with an empty value, so
// "flag" matches key "flag"; only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
bool KeyValue(const std::string& line, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) {
    key = t;
    value = {};
  } else {
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
  }
  return true;
}

// The first section of that name: [header index, end index) of its lines.
struct Range {
  std::size_t header = 0, end = 0;
};
// A section ends at the next header of any name; a later header with the same name starts a
// section that is never found here.
std::optional<Range> FindSection(const Profile& p, const std::string& folded) {
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    std::string_view name;
    if (!SectionName(p.lines[i].text, name) || Fold(name) != folded) continue;
    Range r{i, p.lines.size()};
    for (std::size_t j = i + 1; j < p.lines.size(); ++j) {
      std::string_view other;
      if (SectionName(p.lines[j].text, other)) {
        r.end = j;
        break;
      }
    }
    return r;
  }
  return std::nullopt;
}

// Searches only the lines between the header and the section's end.
std::optional<std::size_t> FindKey(const Profile& p, const Range& r, const std::string& folded) {
  for (std::size_t i = r.header + 1; i < r.end; ++i) {
    std::string_view key, value;
    if (KeyValue(p.lines[i].text, key, value) && Fold(key) == folded) return i;
  }
  return std::nullopt;
}

// Code page 932 lead-byte ranges: the byte after a lead byte is the second byte of the same
// character.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A stored value as a read returns it.
std::string ValueAsRead(std::string_view v) {
  // Quotes go only when both ends hold the same quote character, so a lone '"' or "'a\"" stays as
  // it is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  if (const std::size_t nul = v.find('\0'); nul != std::string_view::npos) v = v.substr(0, nul);
  if (v.size() > kMaxValueBytes) {
    // Cut at the limit without splitting a double-byte character.
    std::size_t i = 0;
    // Walks from the start so that a second byte is never taken for a lead byte. With 1024 bytes
    // and a lead byte at 1022, i stops at 1022 because the pair would end at 1024 > 1023, so 1022
    // bytes are kept.
    while (i < kMaxValueBytes) {
      const std::size_t len = IsLeadByte(static_cast<unsigned char>(v[i])) ? 2 : 1;
      if (i + len > kMaxValueBytes) break;
      i += len;
    }
    v = v.substr(0, i);
  }
  return text::FromCp932(v);
}

// Request names arrive as UTF-8; they are trimmed, converted and folded like names taken from the
// file, so both sides compare alike.
std::string FoldRequest(std::string_view utf8) {
  return Fold(text::ToCp932(Trim(utf8)));
}

// A section name may start with '[' or ';' because it is written inside brackets; a key may not,
// since its line would then read as a header or a comment. ']' in a section name or '=' in a key
// would move where the name ends.
bool ValidName(std::string_view cp932, bool isSection) {
  const std::string_view t = Trim(cp932);
  if (t.empty()) return false;
  for (const char c : t) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (isSection ? c == ']' : c == '=') return false;
  }
  return isSection || (t.front() != '[' && t.front() != ';');
}

// Gives the line before index before a CR LF when it was the file's unterminated last line;
// otherwise an inserted line would join onto it.
void EnsureLineEnd(Profile& p, std::size_t before) {
  if (before > 0 && p.lines[before - 1].end.empty()) p.lines[before - 1].end = "\r\n";
}

bool Changed(const Profile& p, const std::string& content) { return !p.exists || content != p.raw; }

// An unchanged, existing file is never rewritten and counts as success.
bool Commit(const std::string& file, const Profile& p) {
  const std::string content = Serialise(p);
  if (!Changed(p, content)) return true;
  return ReplaceFileContents(file, content, kProfileReplace).ok();
}

// The changes below work on the file's lines in memory; false when a name cannot be held.
bool ApplySet(Profile& p, std::string_view section, std::string_view key, std::string_view value) {
  // Names are trimmed after conversion so the stored spelling matches what FindSection and FindKey
  // compare.
  const std::string sec = std::string(Trim(text::ToCp932(section)));
  const std::string k = std::string(Trim(text::ToCp932(key)));
  if (!ValidName(sec, true) || !ValidName(k, false)) return false;
  std::string val = text::ToCp932(value);
  // CR, LF and NUL become blanks so the value stays on its line and reads back whole: "a\nb" is
  // stored as "a b".
  for (auto& c : val) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  const auto r = FindSection(p, Fold(sec));
  // A missing section is appended at the end of the file together with the key.
  if (!r) {
    EnsureLineEnd(p, p.lines.size());
    p.lines.push_back({"[" + sec + "]", "\r\n"});
    p.lines.push_back({k + "=" + val, "\r\n"});
    return true;
  }
  // The existing line keeps the key's spelling and case as found in the file; blanks around the
  // name and '=' are dropped, so "  Size = 3" becomes "Size=" followed by the new value.
  if (const auto at = FindKey(p, *r, Fold(k))) {
    std::string_view name, old;
    KeyValue(p.lines[*at].text, name, old);
    p.lines[*at].text = std::string(name) + "=" + val;
    return true;
  }
  // The new key goes after the last non-blank line of the section (comments count), so blank lines
  // before the next header stay between the sections; a section of only blank lines gets it
  // straight under its header.
  std::size_t insert = r->header + 1;
  for (std::size_t i = r->header + 1; i < r->end; ++i) {
    if (!Trim(p.lines[i].text).empty()) insert = i + 1;
  }
  EnsureLineEnd(p, insert);
  p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(insert), {k + "=" + val, "\r\n"});
  return true;
}

// Only the first matching key line is removed; a later line with the same key then becomes the one
// found.
void ApplyDeleteKey(Profile& p, std::string_view section, std::string_view key) {
  const auto r = FindSection(p, FoldRequest(section));
  if (!r) return;
  const auto at = FindKey(p, *r, FoldRequest(key));
  if (at) p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(*at));
}

// Erases from the header up to the next header, taking the section's comments and blank lines with
// it.
void ApplyDeleteSection(Profile& p, std::string_view section) {
  const auto r = FindSection(p, FoldRequest(section));
  if (!r) return;
  p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(r->header),
                p.lines.begin() + static_cast<std::ptrdiff_t>(r->end));
}

// Only Set can fail; a delete of a name that is not there changes nothing and succeeds.
bool Apply(Profile& p, const ProfileChange& c) {
  switch (c.kind) {
    case ProfileChange::Kind::Set:
      return ApplySet(p, c.section, c.key, c.value);
    case ProfileChange::Kind::DeleteKey:
      ApplyDeleteKey(p, c.section, c.key);
      return true;
    case ProfileChange::Kind::DeleteSection:
      ApplyDeleteSection(p, c.section);
      return true;
  }
  return false;
}

}  // namespace

// A load failure or any exception reads as an empty value, like a missing key. The value is
// trimmed again after quote removal, so a stored "\" a \"" reads as "a".
std::string GetProfileString(const std::string& file, std::string_view section,
                             std::string_view key) {
  try {
    std::lock_guard lock(g_profileMutex);
    const auto p = Load(file);
    if (!p) return {};
    const auto r = FindSection(*p, FoldRequest(section));
    if (!r) return {};
    const auto k = FindKey(*p, *r, FoldRequest(key));
    if (!k) return {};
    std::string_view name, value;
    KeyValue(p->lines[*k].text, name, value);
    return std::string(Trim(ValueAsRead(value)));
  } catch (...) {
    return {};
  }
}

// A missing file is created, since Commit writes whenever exists is false; an unloadable file or a
// name ValidName rejects gives false without writing.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  try {
    std::lock_guard lock(g_profileMutex);
    auto p = Load(file);
    if (!p || !ApplySet(*p, section, key, value)) return false;
    return Commit(file, *p);
  } catch (...) {
    return false;
  }
}

bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key) {
  try {
    std::lock_guard lock(g_profileMutex);
    auto p = Load(file);
    // A missing file has nothing to delete and gives true; an unloadable one gives false;
    // p.has_value() yields both.
    if (!p || !p->exists) return p.has_value();
    ApplyDeleteKey(*p, section, key);
    return Commit(file, *p);
  } catch (...) {
    return false;
  }
}

bool DeleteProfileSection(const std::string& file, std::string_view section) {
  try {
    std::lock_guard lock(g_profileMutex);
    auto p = Load(file);
    if (!p || !p->exists) return p.has_value();
    ApplyDeleteSection(*p, section);
    return Commit(file, *p);
  } catch (...) {
    return false;
  }
}

// Unlike the deleters, a missing file is not skipped: it yields empty bytes.
std::optional<std::string> ProfileBytesWithoutSection(const std::string& file,
                                                      std::string_view section) {
  try {
    std::lock_guard lock(g_profileMutex);
    auto p = Load(file);
    if (!p) return std::nullopt;
    ApplyDeleteSection(*p, section);
    return Serialise(*p);
  } catch (...) {
    return std::nullopt;
  }
}

Status WriteProfileFiles(const std::vector<ProfileFileChanges>& files) {
  try {
    std::lock_guard lock(g_profileMutex);
    // Every new content is made and written beside its file first; only when all of them
    // are on disk are they renamed, so a failure leaves every file as it was.
    std::vector<FileReplacement> pending;
    for (const auto& f : files) {
      auto p = Load(f.file);
      if (!p) return Status::Error(CannotSave(f.file, "読み込めないファイルです"));
      // An existing file that is not plain text is refused so that a damaged or binary settings
      // file is not rewritten.
      if (p->exists && !IsPlainText(p->raw)) {
        return Status::Error(CannotSave(f.file, "テキストファイルではありません"));
      }
      for (const auto& c : f.changes) {
        // Changes apply in list order on the same in-memory copy, so a later change sees the
        // effect of an earlier one.
        if (!Apply(*p, c)) {
          return Status::Error(CannotSave(f.file, "[" + c.section + "] " + c.key +
                                                      " はこの形式で書けない名前です"));
        }
      }
      const std::string content = Serialise(*p);
      // A file whose bytes do not change gets no replacement and is not touched.
      if (!Changed(*p, content)) continue;
      FileReplacement& r = pending.emplace_back(f.file, kProfileReplace);
      if (!r.Write(content).ok() || !r.Flush().ok()) {
        return Status::Error(CannotSave(f.file, r.status().message()));
      }
    }
    // Renaming is reached only after every new content has been written and flushed.
    for (auto& r : pending) {
      if (!r.Commit().ok()) return Status::Error(CannotSave(r.target(), r.status().message()));
    }
    return Status::Ok();
  } catch (const std::exception& e) {
    return Status::Error(std::string("設定ファイルを保存できません（") + e.what() + "）。");
  }
}

// stat runs first to tell a missing file apart; only Load holds the lock, and parsing works on the
// private copy after it is released.
ProfileSnapshot::ProfileSnapshot(const std::string& file) : file_(file) {
  try {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      status_ = Status::Missing;
      return;
    }
    std::optional<Profile> p;
    {
      std::lock_guard lock(g_profileMutex);
      p = Load(file);
    }
    if (!p) {
      status_ = Status::Unreadable;
      return;
    }
    // A file that is not plain text is still parsed, with status NotText, for callers that want
    // its values anyway.
    status_ = !p->exists ? Status::Missing : IsPlainText(p->raw) ? Status::Ok : Status::NotText;
    Entries* current = nullptr;
    for (const auto& line : p->lines) {
      std::string_view name, key, value;
      if (SectionName(line.text, name)) {
        // Only the first section of each folded name gets entries: current stays null through a
        // repeated section and through lines before the first header, so their keys are skipped.
        const auto [it, added] = sections_.try_emplace(Fold(name));
        current = added ? &it->second : nullptr;  // a repeated section is not read
        continue;
      }
      if (current == nullptr || !KeyValue(line.text, key, value)) continue;
      std::string folded = Fold(key);
      // Only the first line of each folded key is stored, matching what FindKey returns.
      if (current->index.count(folded) != 0) continue;
      current->index.emplace(std::move(folded), current->ordered.size());
      current->ordered.emplace_back(text::FromCp932(key), std::string(Trim(ValueAsRead(value))));
    }
  } catch (...) {
    sections_.clear();
    status_ = Status::Unreadable;
  }
}

const ProfileSnapshot::Entries* ProfileSnapshot::Find(std::string_view section) const {
  const auto it = sections_.find(FoldRequest(section));
  return it == sections_.end() ? nullptr : &it->second;
}

std::string ProfileSnapshot::Get(std::string_view section, std::string_view key) const {
  try {
    const Entries* e = Find(section);
    if (e == nullptr) return {};
    const auto it = e->index.find(FoldRequest(key));
    // Values are stored already quote-stripped, cut and trimmed, so no further work is done here.
    return it == e->index.end() ? std::string() : e->ordered[it->second].second;
  } catch (...) {
    return {};
  }
}

bool ProfileSnapshot::Has(std::string_view section, std::string_view key) const {
  try {
    const Entries* e = Find(section);
    return e != nullptr && e->index.count(FoldRequest(key)) != 0;
  } catch (...) {
    return true;  // not known: the caller acts as if it were there
  }
}

bool ProfileSnapshot::Has(std::string_view section) const {
  try {
    return Find(section) != nullptr;
  } catch (...) {
    return true;
  }
}

std::vector<std::pair<std::string, std::string>> ProfileSnapshot::Section(
    std::string_view section) const {
  const Entries* e = Find(section);
  // Returns a copy of the entries in file order, or an empty list for an unknown section.
  return e == nullptr ? std::vector<std::pair<std::string, std::string>>{} : e->ordered;
}

// Makes Load's file checks without the mutex and without splitting lines; only the kind of file is
// judged.
ProfileSnapshot::Status ProfileFileStatus(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return ProfileSnapshot::Status::Missing;
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxFileBytes) {
    return ProfileSnapshot::Status::Unreadable;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return ProfileSnapshot::Status::Unreadable;
  const std::string raw(std::istreambuf_iterator<char>(in), {});
  return IsPlainText(raw) ? ProfileSnapshot::Status::Ok : ProfileSnapshot::Status::NotText;
}

std::vector<std::pair<std::string, std::string>> GetProfileSection(const std::string& file,
                                                                   std::string_view section) {
  std::vector<std::pair<std::string, std::string>> out;
  try {
    std::lock_guard lock(g_profileMutex);
    const auto p = Load(file);
    if (!p) return out;
    const auto r = FindSection(*p, FoldRequest(section));
    if (!r) return out;
    // Every key line of the section is returned in file order, repeated names included.
    for (std::size_t i = r->header + 1; i < r->end; ++i) {
      std::string_view key, value;
      if (KeyValue(p->lines[i].text, key, value)) {
        out.emplace_back(text::FromCp932(key), std::string(Trim(ValueAsRead(value))));
      }
    }
  } catch (...) {
    // An exception discards any entries already gathered.
    out.clear();
  }
  return out;
}

}  // namespace kensora::app
