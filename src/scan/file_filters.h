// The walk's filters: which folders are entered and which files are searched, by the
// exclusion and inclusion lists, the extension rules and the archive and PDF switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/system_settings.h"
#include "rules/lists.h"

namespace kensora::scan {

// Text after the last "/" (empty when the path ends with "/" or holds none).
std::string GetFileNamePart(std::string_view path);
// "." + the upper-cased extension of the last path element, or empty. A leading dot
// (a hidden file such as ".profile") does not start an extension.
std::string GetExtension(std::string_view path);
// GetExtension into `out`, keeping its buffer.
void ExtensionInto(std::string_view path, std::string& out);
// Long and short forms do not exist here: both give the path itself.
inline std::string GetLongPath(std::string_view path) { return std::string(path); }
inline std::string GetShortPath(std::string_view path) { return std::string(path); }

class FileFilters {
 public:
  // appFolder: the data root with its trailing "/".
  FileFilters(const SystemSettings& settings, const rules::ListSets& lists, std::string appFolder);

  bool IsExcludedFolder(std::string_view folder) const;
  bool IsExcludedFile(std::string_view path) const;

  // True when the extension names a file the program converts before reading
  // (documents by the switches, archives, Office Open XML, rich text and XML).
  bool IsConvertedExtension(std::string_view ext) const;

 private:
  const SystemSettings& settings_;
  const rules::ListSets& lists_;
  std::string appFolderUpper_;
  // A file pattern with, when it holds only "*" wildcards, its literal parts: such a
  // pattern is decided on the bytes of an ASCII path without decoding it.
  struct FilePattern {
    explicit FilePattern(const std::string& text);
    bool Match(std::string_view upperPath, bool ascii) const;

    rules::LikePattern like;
    bool starsOnly = false;
    std::vector<std::string> parts;  // the text between the stars ("" where two meet)
  };

  // Whether an extension (".TXT", upper case) is on an extension list: the extensions of
  // up to eight bytes as numbers in a small hash table, longer ones asked of the list.
  struct ExtKeys {
    void Build(const rules::KeySet& set);
    bool Contains(const rules::KeySet& set, std::string_view ext) const;
    std::size_t Slot(uint64_t key) const {
      return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
    }
    std::vector<uint64_t> keys;
    int shift = 60;  // 64 - log2(keys.size())
  };
  // Whether a file name (no "/") may be on the file list: most names are answered by
  // their length and first byte without hashing them.
  bool NameMayBeListed(std::string_view name) const;

  std::vector<FilePattern> filePatterns_;
  bool fileSetHasPaths_ = false;  // an entry of the file list holds a "/"
  uint64_t nameLengths_ = 0;      // bit n: an entry without "/" of n bytes (n < 64)
  bool longNames_ = false;        // an entry without "/" of 64 bytes or more
  uint64_t nameFirstBytes_[4] = {0, 0, 0, 0};  // the first bytes of those entries
  ExtKeys extInclude_;
  ExtKeys extExclude_;
  std::vector<rules::LikePattern> folderPatterns_;
  std::vector<std::string> converted_;
};

}  // namespace kensora::scan
