// The four exclusion and inclusion lists: list files, shipped defaults and the
// lookup sets (held by the application context) the walk tests files and folders against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rules/key_set.h"

namespace kensora::rules {

enum class ListKind { ExtInclude = 0, ExtExclude = 1, FileExclude = 2, FolderExclude = 3 };

struct ListSets {
  KeySet ExtIncludeSet;          // ".DOC" ...
  KeySet ExtExcludeSet;          // ".EXE" ...
  KeySet FileExcludeSet;         // names or full paths, upper case
  KeySet FileExcludePatterns;    // the entries of FileExcludeSet holding "*"
  KeySet FolderExcludeSet;
  KeySet FolderExcludePatterns;
};

// "EXT_INC.PID", "EXT_EXC.PID", "FILE_EXC.PID", "FLDR_EXC.PID".
const char* ListFileName(ListKind kind);
bool IsExtensionList(ListKind kind);

// Upper case for comparison: ASCII letters only, every other byte unchanged.
std::string UpperKey(std::string_view s);

// The shipped default list in its enciphered (list file) form.
std::string_view DefaultListBytes(ListKind kind);

// Parses the plain text of a list file (code page 932 or UTF-8 lines) into the list's
// set(s) of `sets`, emptying them first, and builds the pattern set.
void ParseListText(ListKind kind, std::string_view plain, ListSets& sets);
// Plain text for a list file from entries (upper case, CR LF, no "." in extension lists).
std::string MakeListText(ListKind kind, const std::vector<std::string>& entries);
// The set of a list (the extension, file or folder set).
KeySet& ListSet(ListKind kind, ListSets& sets);
const KeySet& ListSet(ListKind kind, const ListSets& sets);
// Rebuilds FileExcludePatterns or FolderExcludePatterns from its set.
void RebuildPatterns(ListKind kind, ListSets& sets);

// Damaged: the file did not decipher to text; it was set aside under a ".damaged-"
// name and the default list was loaded in its place (and written when possible).
enum class ListLoadResult { Loaded, NoFile, ReadFailed, Damaged };
inline constexpr const char* kListReadFailedMessage = "ファイルの読込に失敗しました。";
inline constexpr const char* kListSaveFailedMessage = "ファイルの保存に失敗しました。";

// appFolder below is the data root: the list files lie in it and the temporary files of
// their cipher in its WORK/ folder.

// Loads one list from appFolder's list file, writing the default first when missing.
// ReadFailed: the caller shows kListReadFailedMessage; the list stays empty.
// Damaged: a warning naming the file and where it was kept goes to `warning` when
// given (the application context keeps it for every search's event log).
ListLoadResult LoadListFile(const std::string& appFolder, ListKind kind, ListSets& sets,
                            std::string* warning = nullptr);
// Loads the four lists in start-up order; returns the lists that failed to decipher.
// Warnings about damaged lists replaced by their defaults are added to `warnings`.
std::vector<ListKind> LoadAllLists(const std::string& appFolder, ListSets& sets,
                                   std::vector<std::string>* warnings = nullptr);
// Writes the list file from an editor's working set. On failure `message` gets the text
// to show and the file on disk is left as it was.
bool SaveListFile(const std::string& appFolder, ListKind kind,
                  const std::vector<std::string>& entries, std::string* message = nullptr);
// Writes the default over the list file and loads it.
bool RestoreDefaultList(const std::string& appFolder, ListKind kind, ListSets& sets);

// Whole-text wildcard match as the exclusion patterns use it: "*" any run (also "/"),
// "?" one character, "#" one digit, "[..]" / "[!..]" one character of / not of a list
// with ranges. Both sides are compared as given (callers pass upper case).
bool LikeMatch(std::string_view text, std::string_view pattern);

// A pattern prepared once for many matches.
class LikePattern {
 public:
  explicit LikePattern(std::string_view pattern);
  bool Match(std::string_view text) const;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::u32string units_;
};

}  // namespace kensora::rules
