// TextExtractor: pulls the text of one document through its filter.
#pragma once

#include <cstdint>
#include <string>

#include "pullwords/filter.h"

namespace pullwords {

// Folds typographic and decorated characters of a returned buffer to plain
// ones, in place (see the table in text_extractor.cpp).
void NormalizeChunkText(char16_t* units, std::size_t count);
char16_t NormalizeUnit(char16_t unit);

// The error-information record of the calling thread.
struct ErrorRecord {
  bool set = false;
  std::string description;  // the message
  std::string guid;         // the class identifier of TextExtractor
  std::string source;       // the programmatic identifier registered for it
};
// Sets, reads and clears the calling thread's record.
void SetErrorRecord(const std::string& description);
ErrorRecord TakeErrorRecord();
void ClearErrorRecord();

// Callback for the diagnostic trace lines ("Init() hr=...\n" ...). Null (the
// default) suppresses them.
using TraceFn = void (*)(const char* line);
void SetTraceFunction(TraceFn fn);

class TextExtractor {
 public:
  // `load` finds the filter for a file; the default is the filters of this
  // library, chosen by extension.
  explicit TextExtractor(LoadIFilterFn load = &LoadIFilter) : load_(load) {}

  // fileName: UTF-8 path (null gives E_POINTER, empty E_INVALIDARG);
  // maxLength: soft limit in UTF-16 units, 0 = none. On success `*fileText`
  // holds the text and the result is S_OK or S_FALSE (cut short); on failure
  // it is cleared, the thread's error record is set and the status returned.
  HRESULT PullWords(const char* fileName, std::int32_t maxLength, std::u16string* fileText);

 private:
  HRESULT Run(const std::string& fileName, std::int32_t maxLength, std::u16string* fileText);
  LoadIFilterFn load_;
};

}  // namespace pullwords
