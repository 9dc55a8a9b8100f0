// File and folder filters of the walk (the IsExcludedFolder / IsExcludedFile half of
// KVMDFDMD).
#include "scan/file_filters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kensora::scan {
namespace {

// An extension of up to eight bytes as one number, to compare it with the extensions
// the rules name without a string compare each (0 for a longer one, which none is).
// Distinct extensions get distinct numbers: each starts with ".", never a zero byte.
constexpr uint64_t ExtKey(std::string_view ext) {
  if (ext.size() > 8) return 0;
  uint64_t k = 0;
  for (char c : ext) k = (k << 8) | static_cast<unsigned char>(c);
  return k;
}

// The number of an extension the rules name, made while compiling.
consteval uint64_t Ext(std::string_view ext) { return ExtKey(ext); }

bool IsOneOf(uint64_t key, std::initializer_list<uint64_t> list) {
  for (uint64_t e : list) {
    if (key == e) return true;
  }
  return false;
}

void AddItems(std::vector<std::string>& out, std::string_view csv) {
  size_t start = 0;
  while (start <= csv.size()) {
    size_t end = csv.find(',', start);
    if (end == std::string_view::npos) end = csv.size();
    std::string item(csv.substr(start, end - start));
    item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
    if (!item.empty()) out.push_back("." + rules::UpperKey(item));
    start = end + 1;
  }
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

FileFilters::FilePattern::FilePattern(const std::string& text) : like(text) {
  starsOnly = text.find_first_of("?#[") == std::string::npos;
  if (!starsOnly) return;
  size_t start = 0;
  while (true) {
    const size_t star = text.find('*', start);
    parts.push_back(text.substr(start, star == std::string::npos ? std::string::npos
                                                                 : star - start));
    if (star == std::string::npos) break;
    start = star + 1;
  }
}

bool FileFilters::FilePattern::Match(std::string_view upperPath, bool ascii) const {
  // A non-ASCII path is decoded into characters by the general match; an ASCII path's
  // bytes are its characters, so "*" patterns are plain prefix, infix and suffix tests.
  if (!starsOnly || !ascii) return like.Match(upperPath);
  if (parts.size() == 1) return upperPath == parts.front();
  const std::string& first = parts.front();
  const std::string& last = parts.back();
  if (upperPath.size() < first.size() + last.size()) return false;
  if (!StartsWith(upperPath, first) || !EndsWith(upperPath, last)) return false;
  std::string_view middle =
      upperPath.substr(first.size(), upperPath.size() - first.size() - last.size());
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const size_t at = middle.find(parts[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + parts[i].size());
  }
  return true;
}

std::string GetFileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  return std::string(path.substr(slash + 1));
}

void ExtensionInto(std::string_view path, std::string& out) {
  out.clear();
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return;
  out.push_back('.');
  for (char c : name.substr(dot + 1)) {
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
}

std::string GetExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "";
  return "." + rules::UpperKey(name.substr(dot + 1));
}

FileFilters::FileFilters(const SystemSettings& settings, const rules::ListSets& lists,
                         std::string appFolder)
    : settings_(settings), lists_(lists) {
  appFolderUpper_ = rules::UpperKey(appFolder);
  if (!appFolderUpper_.empty() && appFolderUpper_.back() != '/') appFolderUpper_.push_back('/');
  for (const auto& p : lists.FileExcludePatterns) filePatterns_.emplace_back(p);
  for (const auto& key : lists.FileExcludeSet) {
    if (key.find('/') != std::string::npos) {
      fileSetHasPaths_ = true;
    } else if (!key.empty()) {
      if (key.size() < 64) {
        nameLengths_ |= uint64_t{1} << key.size();
      } else {
        longNames_ = true;
      }
      const auto first = static_cast<unsigned char>(key.front());
      nameFirstBytes_[first >> 6] |= uint64_t{1} << (first & 63);
    }
  }
  extInclude_.Build(lists.ExtIncludeSet);
  extExclude_.Build(lists.ExtExcludeSet);
  for (const auto& p : lists.FolderExcludePatterns) folderPatterns_.emplace_back(p);
  if (settings.PDFMODE == 1) converted_.push_back(".PDF");
  if (settings.OFFICEMODE == 1) AddItems(converted_, "XLS,DOC,PPT,VSD,ONE,PUB,ODP,ODS,ODT");
  if (settings.ICHITAROMODE == 1) AddItems(converted_, "JBW,JFW,JTD,JTDC,JTT,JTTC,JUW,JVW ");
  if (settings.DOCUWORKSMODE == 1) AddItems(converted_, "XDW,XBD");
  AddItems(converted_, "ZIP,LZH,TAR,Z,TAZ,TZ,BZ2,TBZ,GZ,TGZ,EXE");
  AddItems(converted_, "XLSX,DOCX,PPTX,VSDX");
  AddItems(converted_, "RTF,XML");
}

bool FileFilters::IsConvertedExtension(std::string_view ext) const {
  return std::find(converted_.begin(), converted_.end(), ext) != converted_.end();
}

bool FileFilters::IsExcludedFolder(std::string_view folder) const {
  std::string full = rules::UpperKey(folder);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const std::string name = GetFileNamePart(full);
  if (name.empty() || full.empty() || full == "/") return false;  // a mount root
  // The program's own data root and everything below it are never searched.
  if (!appFolderUpper_.empty() && (full + "/").compare(0, appFolderUpper_.size(),
                                                        appFolderUpper_) == 0) {
    return true;
  }
  if (settings_.IgnoreExclusions != 0) return false;
  if (lists_.FolderExcludeSet.Contains(name) || lists_.FolderExcludeSet.Contains(full)) {
    return true;
  }
  for (const auto& p : folderPatterns_) {
    if (p.Match(full)) return true;
  }
  return false;
}

void FileFilters::ExtKeys::Build(const rules::KeySet& set) {
  // Open addressing at most half full; 0 marks an empty slot (no key is 0).
  std::size_t size = 16;
  while (size < 2 * set.Size()) size *= 2;
  keys.assign(size, 0);
  shift = 64;
  for (std::size_t n = size; n > 1; n /= 2) --shift;
  for (const auto& e : set) {
    if (e.empty() || e.size() > 8) continue;
    const uint64_t key = ExtKey(e);
    std::size_t i = Slot(key);
    while (keys[i] != 0 && keys[i] != key) i = (i + 1) & (keys.size() - 1);
    keys[i] = key;
  }
}

bool FileFilters::ExtKeys::Contains(const rules::KeySet& set, std::string_view ext) const {
  if (ext.size() > 8) return set.Contains(ext);
  if (ext.empty()) return false;
  const uint64_t key = ExtKey(ext);
  for (std::size_t i = Slot(key);; i = (i + 1) & (keys.size() - 1)) {
    if (keys[i] == key) return true;
    if (keys[i] == 0) return false;
  }
}

bool FileFilters::NameMayBeListed(std::string_view name) const {
  if (name.empty()) return false;
  if (name.size() < 64 ? (nameLengths_ >> name.size() & 1) == 0 : !longNames_) return false;
  const auto first = static_cast<unsigned char>(name.front());
  return (nameFirstBytes_[first >> 6] >> (first & 63) & 1) != 0;
}

bool FileFilters::IsExcludedFile(std::string_view path) const {
  // Called for every file of the walk, whose files come folder by folder: the upper-cased
  // folder part is kept by the thread while the folder stays the same, and only the
  // name is upper-cased for each file.
  struct Upper {
    std::string raw;    // the folder part as given, with its "/"
    std::string full;   // its upper case, then the upper-cased name of the file
    bool ascii = true;  // the folder part holds only ASCII
  };
  thread_local Upper upper;
  // The last "/" by the library's vector search (names are short, paths are not).
  const void* last = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
  const size_t slash = last == nullptr ? std::string_view::npos
                                       : static_cast<size_t>(static_cast<const char*>(last) - path.data());
  const size_t nameAt = slash == std::string_view::npos ? 0 : slash + 1;
  std::string& full = upper.full;
  if (path.substr(0, nameAt) != upper.raw) {
    upper.raw.assign(path.substr(0, nameAt));
    full.assign(upper.raw);
    upper.ascii = true;
    for (char& c : full) {
      upper.ascii &= static_cast<unsigned char>(c) < 0x80;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  full.resize(nameAt);
  full.append(path.substr(nameAt));
  bool ascii = upper.ascii;
  for (size_t i = nameAt; i < full.size(); ++i) {
    char& c = full[i];
    ascii &= static_cast<unsigned char>(c) < 0x80;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The last path element (the whole path when it holds no "/").
  const std::string_view base = std::string_view(full).substr(nameAt);
  if (settings_.IgnoreExclusions == 0) {
    const std::string_view name = slash == std::string_view::npos ? std::string_view() : base;
    // A path holding "/" can equal only an entry holding one.
    const bool fullMayMatch = fileSetHasPaths_ || slash == std::string_view::npos;
    if ((NameMayBeListed(name) && lists_.FileExcludeSet.Contains(name)) ||
        (fullMayMatch && lists_.FileExcludeSet.Contains(full))) {
      return true;
    }
    for (const auto& p : filePatterns_) {
      if (p.Match(full, ascii)) return true;
    }
  }
  // The extension, as ExtensionInto gives it, cut from the upper-cased last element.
  std::string_view ext;
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && dot + 1 != base.size()) ext = base.substr(dot);
  const uint64_t key = ExtKey(ext);
  if (key == Ext(".PI9") || key == Ext(".PX9")) return false;
  if (key == Ext(".LNK")) return true;
  if (ext.empty() && settings_.NOEXTEXC == 1) return true;
  if (settings_.EXTEXCLEN >= 4 && !ext.empty()) {
    long chars = 0;  // characters, not bytes
    for (size_t i = 1; i < ext.size(); ++i) {
      if ((static_cast<unsigned char>(ext[i]) & 0xC0) != 0x80) ++chars;
    }
    if (chars >= settings_.EXTEXCLEN) return true;
  }
  if (key == Ext(".ZIP")) return settings_.ZIPMODE != 1;
  if (key == Ext(".LZH")) return settings_.LZHMODE != 1;
  if (IsOneOf(key, {Ext(".TAR"), Ext(".Z"), Ext(".TAZ"), Ext(".TZ"), Ext(".BZ2"),
                    Ext(".TBZ"), Ext(".GZ"), Ext(".TGZ")})) {
    return settings_.TARMODE != 1;
  }
  if (key == Ext(".EXE")) return settings_.EXEMODE != 1;
  if (key == Ext(".PDF")) return settings_.PDFMODE != 1;
  if (settings_.FINDMODE == 1) {
    if (ext.empty()) return false;
    return !extInclude_.Contains(lists_.ExtIncludeSet, ext);
  }
  if (settings_.FINDMODE == 2) return extExclude_.Contains(lists_.ExtExcludeSet, ext);
  return false;
}

}  // namespace kensora::scan
