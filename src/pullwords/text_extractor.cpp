// TextExtractor (CTextExtractor): the chunk loop, the soft length limit, the
// character folding and the error-information record of the component.
#include "pullwords/text_extractor.h"

#include <array>
#include <cstdio>
#include <exception>

namespace pullwords {

namespace {

constexpr char16_t kBlank = u' ';

// With `run` false, every unit from first to last maps to `to`. With `run` set, each unit keeps
// its offset. Example: {0x2074, 0x2079, '4', true} maps 0x2076 to '4'+2, which is '6'.
struct Range {
  char16_t first;
  char16_t last;
  char16_t to;        // replacement, or the first of a run when `run` is set
  bool run = false;   // map first..last onto to, to+1, ...
};

// The folding table: units not listed stay as they are.
constexpr Range kRanges[] = {
    {0x0000, 0x0008, kBlank}, {0x000B, 0x000C, kBlank}, {0x000E, 0x001F, kBlank},
    {0x00A1, 0x00A1, u'!'}, {0x00AC, 0x00AC, u'!'}, {0x00A6, 0x00A6, u'|'},
    {0x00A7, 0x00A7, u':'}, {0x00A9, 0x00A9, u'c'}, {0x00AB, 0x00AB, u'"'},
    {0x00BB, 0x00BB, u'"'}, {0x00AD, 0x00AD, u'-'}, {0x00B7, 0x00B7, u'-'},
    {0x00AE, 0x00AE, u'r'}, {0x00B0, 0x00B0, u'\''}, {0x00B2, 0x00B2, u'2'},
    {0x00B3, 0x00B3, u'3'}, {0x00B9, 0x00B9, u'1'}, {0x00B5, 0x00B5, u'u'},
    {0x00B6, 0x00B6, u'\n'}, {0x00BF, 0x00BF, u'?'},
    {0x2000, 0x200D, kBlank}, {0x202F, 0x202F, kBlank},
    {0x2010, 0x2015, u'-'}, {0x2027, 0x2027, u'-'}, {0x2043, 0x2043, u'-'},
    {0x2016, 0x2016, u'|'}, {0x2017, 0x2017, u'_'}, {0x203E, 0x2040, u'_'},
    {0x2018, 0x201B, u'\''}, {0x2032, 0x2032, u'\''}, {0x2035, 0x2035, u'\''},
    {0x2039, 0x203A, u'\''},
    {0x201C, 0x201F, u'"'}, {0x2033, 0x2034, u'"'}, {0x2036, 0x2037, u'"'},
    {0x2020, 0x2023, u':'}, {0x203B, 0x203B, u':'}, {0x2024, 0x2026, u'.'},
    {0x2028, 0x2029, u'\n'}, {0x2030, 0x2031, u'%'}, {0x2038, 0x2038, u'^'},
    {0x2041, 0x2041, u'^'}, {0x203C, 0x203D, u'!'}, {0x2042, 0x2042, u'*'},
    {0x2044, 0x2044, u'/'}, {0x2045, 0x2045, u'['}, {0x2046, 0x2046, u']'},
    {0x2070, 0x2070, u'0'}, {0x2074, 0x2079, u'4', true}, {0x2080, 0x2089, u'0', true},
    {0x207A, 0x207A, u'+'}, {0x208A, 0x208A, u'+'}, {0x208B, 0x208B, u'-'},
    {0x208C, 0x208C, u'='}, {0x208D, 0x208D, u'('}, {0x208E, 0x208E, u')'},
    {0x2460, 0x2468, u'1', true}, {0x2474, 0x247C, u'1', true}, {0x2488, 0x2490, u'1', true},
    {0x249C, 0x24B5, u'a', true}, {0x24D0, 0x24E9, u'a', true}, {0x24B6, 0x24CF, u'A', true},
    {0x24EA, 0x24EA, u'0'},
    {0x2500, 0x257F, u'|'}, {0x2580, 0x259F, u'#'}, {0x25A0, 0x25FF, u'*'},
    {0x2600, 0x267F, u'.'},
    {0x3000, 0x3000, kBlank}, {0x3001, 0x3001, u','}, {0x3002, 0x3002, u'.'},
    {0x3003, 0x3003, u'"'}, {0x301D, 0x301F, u'"'}, {0x3007, 0x3007, u'0'},
    {0x3008, 0x3008, u'<'}, {0x300A, 0x300A, u'<'}, {0x3009, 0x3009, u'>'},
    {0x300B, 0x300B, u'>'}, {0x3010, 0x3010, u'['}, {0x3016, 0x3016, u'['},
    {0x301A, 0x301A, u'['}, {0x3011, 0x3011, u']'}, {0x3017, 0x3017, u']'},
    {0x301B, 0x301B, u']'}, {0x3014, 0x3014, u'('}, {0x3018, 0x3018, u'('},
    {0x3015, 0x3015, u')'}, {0x3019, 0x3019, u')'}, {0x301C, 0x301C, u'~'},
    {0x3030, 0x3030, u'~'}, {0x3021, 0x3029, u'1', true},
    {0x3220, 0x3228, u'1', true}, {0x3280, 0x3288, u'1', true},
    {0xD800, 0xF8FE, kBlank},
    {0xFE30, 0xFE30, u'.'}, {0xFE52, 0xFE52, u'.'},
    {0xFE31, 0xFE32, u'-'}, {0xFE58, 0xFE58, u'-'}, {0xFE63, 0xFE63, u'-'},
    {0xFE33, 0xFE33, u'_'}, {0xFE49, 0xFE4A, u'_'}, {0xFE4D, 0xFE4E, u'_'},
    {0xFE34, 0xFE34, u'~'}, {0xFE4B, 0xFE4C, u'~'}, {0xFE4F, 0xFE4F, u'~'},
    {0xFE35, 0xFE35, u'('}, {0xFE39, 0xFE39, u'('}, {0xFE59, 0xFE59, u'('},
    {0xFE5D, 0xFE5D, u'('}, {0xFE36, 0xFE36, u')'}, {0xFE3A, 0xFE3A, u')'},
    {0xFE5A, 0xFE5A, u')'}, {0xFE5E, 0xFE5E, u')'},
    {0xFE37, 0xFE37, u'{'}, {0xFE5B, 0xFE5B, u'{'}, {0xFE38, 0xFE38, u'}'},
    {0xFE5C, 0xFE5C, u'}'},
    {0xFE3B, 0xFE3B, u'['}, {0xFE41, 0xFE41, u'['}, {0xFE43, 0xFE43, u'['},
    {0xFE3C, 0xFE3C, u']'}, {0xFE42, 0xFE42, u']'}, {0xFE44, 0xFE44, u']'},
    {0xFE3D, 0xFE3D, u'<'}, {0xFE3F, 0xFE3F, u'<'}, {0xFE64, 0xFE64, u'<'},
    {0xFE3E, 0xFE3E, u'>'}, {0xFE40, 0xFE40, u'>'}, {0xFE65, 0xFE65, u'>'},
    {0xFE50, 0xFE51, u','}, {0xFE54, 0xFE54, u';'}, {0xFE55, 0xFE55, u':'},
    {0xFE56, 0xFE56, u'?'}, {0xFE57, 0xFE57, u'!'}, {0xFE5F, 0xFE5F, u'#'},
    {0xFE60, 0xFE60, u'&'}, {0xFE61, 0xFE61, u'*'}, {0xFE62, 0xFE62, u'+'},
    {0xFE66, 0xFE66, u'='}, {0xFE68, 0xFE68, u'\\'}, {0xFE69, 0xFE69, u'$'},
    {0xFE6A, 0xFE6A, u'%'}, {0xFE6B, 0xFE6B, u'@'},
    {0xFF01, 0xFF5E, u'!', true},
    {0xFFFE, 0xFFFF, kBlank},
};

// Builds the 65536-entry table once, on first use; the initialization of a function-local static
// is thread-safe. It starts as the identity and then applies kRanges in order, so where entries
// overlap the later one wins. Example: 0xFF21 lies in the run from 0xFF01 to '!' (0x21), so it
// becomes 0x21+0x20 = 'A'. The range 0xD800..0xF8FE turns each surrogate unit into a blank, so one
// character outside the basic plane becomes two blanks.
const std::array<char16_t, 65536>& FoldTable() {
  static const std::array<char16_t, 65536> table = [] {
    std::array<char16_t, 65536> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char16_t>(i);
    for (const Range& r : kRanges) {
      for (std::uint32_t u = r.first; u <= r.last; ++u) {
        t[u] = r.run ? static_cast<char16_t>(r.to + (u - r.first)) : r.to;
      }
    }
    return t;
  }();
  return table;
}

// The record is per thread, so calls on different threads keep separate records. The trace
// callback is a single global shared by all threads.
thread_local ErrorRecord t_error;
TraceFn g_trace = nullptr;

// Formats into a 128-byte buffer, so snprintf cuts longer lines. Nothing is formatted when no
// callback is set.
template <typename... Args>
void Trace(const char* format, Args... args) {
  if (g_trace == nullptr) return;
  char line[128];
  std::snprintf(line, sizeof line, format, args...);
  g_trace(line);
}

// Maps statuses from the filter loader to fixed texts; any status not listed gets the generic
// "Unexpected error" text.
const char* LoadMessage(HRESULT hr) {
  switch (hr) {
    case E_ACCESSDENIED: return "LoadIFilter: Access denied to the filter file.";
    case E_HANDLE: return "LoadIFilter: Invalid handle, probably due to a low-memory situation.";
    case E_INVALIDARG: return "LoadIFilter: Invalid parameter.";
    case E_OUTOFMEMORY:
      return "LoadIFilter: Insufficient memory or other resources to complete the operation.";
    case E_FAIL: return "LoadIFilter: Unknown error.";
    case FILTER_E_ACCESS: return "LoadIFilter: Unable to access file.";
    case FILTER_E_PASSWORD:
      return "LoadIFilter: Access has been denied because of password protection or similar "
             "security measures.";
    default: return "LoadIFilter: Unexpected error.";
  }
}

const char* InitMessage(HRESULT hr) {
  switch (hr) {
    case FILTER_E_PASSWORD:
      return "Init: Access has been denied because of password protection or similar security "
             "measures.";
    case E_FAIL: return "Init: File filter for this file type not found.";
    case FILTER_E_ACCESS: return "Init: Unable to access file.";
    case E_INVALIDARG: return "Init: Count and contents of attributes do not agree.";
    default: return "Init: Unexpected error.";
  }
}

const char* ChunkMessage(HRESULT hr) {
  switch (hr) {
    case FILTER_E_ACCESS: return "GetChunk: Access failure.";
    case FILTER_E_PASSWORD: return "GetChunk: Password or other security-related access failure.";
    default: return "GetChunk: Unexpected error.";
  }
}

const char* TextMessage(HRESULT hr) {
  return hr == FILTER_E_NO_TEXT ? "GetText: The current chunk does not contain text."
                                : "GetText: Unexpected error.";
}

// Sets the record and gives the status to return (a zero status cannot be a
// failure, so it becomes DISP_E_EXCEPTION).
HRESULT Report(const char* message, HRESULT hr) {
  SetErrorRecord(message);
  return hr == S_OK ? DISP_E_EXCEPTION : hr;
}

// Zero means no limit. Only a size strictly above the limit counts, so text exactly maxLength long
// is not too long. Widening the size to 64 bits keeps the comparison with a signed limit exact. A
// negative limit makes any text, even an empty one, too long.
bool TooLong(const std::u16string& text, std::int32_t maxLength) {
  return maxLength != 0 && static_cast<std::int64_t>(text.size()) > maxLength;
}

}  // namespace

char16_t NormalizeUnit(char16_t unit) { return FoldTable()[unit]; }

void NormalizeChunkText(char16_t* units, std::size_t count) {
  const auto& table = FoldTable();
  for (std::size_t i = 0; i < count; ++i) units[i] = table[units[i]];
}

// Each call overwrites the previous record. The guid and source are always the class identifier
// and the versioned programmatic identifier.
void SetErrorRecord(const std::string& description) {
  t_error.set = true;
  t_error.description = description;
  t_error.guid = kClsid;
  t_error.source = kProgId;
}

// Moves the record out and resets it, so a second call returns a record with `set` false.
ErrorRecord TakeErrorRecord() {
  ErrorRecord r = std::move(t_error);
  t_error = ErrorRecord{};
  return r;
}

void ClearErrorRecord() { t_error = ErrorRecord{}; }

void SetTraceFunction(TraceFn fn) { g_trace = fn; }

// The output is cleared before the run. Any exception thrown by the loader or the filter is caught
// here, so none crosses the interface; in that case the text's storage is released as well and the
// record reads "Unexpected exception".
HRESULT TextExtractor::PullWords(const char* fileName, std::int32_t maxLength,
                                 std::u16string* fileText) {
  if (fileName == nullptr || fileText == nullptr) return E_POINTER;
  if (*fileName == '\0') return E_INVALIDARG;
  fileText->clear();
  try {
    HRESULT hr = Run(fileName, maxLength, fileText);
    if (Failed(hr)) fileText->clear();  // partial text is discarded
    return hr;
  } catch (...) {
    fileText->clear();
    fileText->shrink_to_fit();
    return Report("Unexpected exception", E_FAIL);
  }
}

HRESULT TextExtractor::Run(const std::string& fileName, std::int32_t maxLength,
                           std::u16string* fileText) {
  std::unique_ptr<FilterObject> object;
  HRESULT hr = load_(fileName, &object);
  // A loader that reports success but gives no object is treated as failing with E_FAIL.
  if (Failed(hr) || object == nullptr) return Report(LoadMessage(hr), Failed(hr) ? hr : E_FAIL);

  IFilter* filter = object->QueryFilter();
  if (filter == nullptr) return Report("Unable to query for IFilter interface.", E_FAIL);

  std::uint32_t filterFlags = 0;
  // Asks for canonical paragraphs, hyphens and spaces plus index attributes, passing no attribute
  // list. The flags the filter returns only reach the trace.
  hr = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_CANON_HYPHENS |
                        IFILTER_INIT_CANON_SPACES | IFILTER_INIT_APPLY_INDEX_ATTRIBUTES |
                        IFILTER_INIT_INDEXING_ONLY,
                    0, nullptr, &filterFlags);
  Trace("Init() hr=%x, dwFlags=%x\n", static_cast<unsigned>(hr), static_cast<unsigned>(filterFlags));
  if (Failed(hr)) return Report(InitMessage(hr), hr);

  std::u16string& text = *fileText;
  StatChunk chunk{};
  std::array<char16_t, 4097> buffer{};
  HRESULT result = S_OK;
  // The limit is checked before each chunk and after each buffer, so it is soft. Example: with
  // maxLength 100 and text at exactly 100, a paragraph break adds 2 units and a full buffer adds
  // 4096, so 4198 units come back with S_FALSE. Nothing trims the excess.
  for (;;) {
    if (TooLong(text, maxLength)) {
      result = S_FALSE;
      break;
    }
    hr = filter->GetChunk(&chunk);
    Trace("GetChunk() hr=%x, breakType=%d, flags=%x\n", static_cast<unsigned>(hr),
          static_cast<int>(chunk.breakType), static_cast<unsigned>(chunk.flags));
    if (Failed(hr)) {
      if (hr == FILTER_E_END_OF_CHUNKS) {
        result = S_OK;
        break;
      }
      // Chunks whose embedding or link is unavailable are skipped, and the loop asks for the next
      // chunk.
      if (hr == FILTER_E_EMBEDDING_UNAVAILABLE || hr == FILTER_E_LINK_UNAVAILABLE) continue;
      return Report(ChunkMessage(hr), hr);
    }
    // For value chunks, no break separator is written either.
    if ((chunk.flags & CHUNK_TEXT) == 0) continue;  // value chunks are never read

    // The separator goes before the chunk's text, so text whose first chunk has a paragraph break
    // starts with "\r\n".
    switch (chunk.breakType) {
      case CHUNK_EOW: text.push_back(u' '); break;
      case CHUNK_EOS:
      case CHUNK_EOP:
      case CHUNK_EOC: text.append(u"\r\n"); break;
      default: break;
    }

    for (;;) {
      // The buffer holds 4097 units, so after clamping `count` to 4096 the terminator still fits
      // at the last index.
      buffer.fill(0);
      std::uint32_t count = 4096;
      hr = filter->GetText(&count, buffer.data());
      Trace("GetText() hr=%x, chBuf=%d\n", static_cast<unsigned>(hr), static_cast<int>(count));
      if (!Failed(hr)) {
        if (count > 4096) count = 4096;  // a filter may not claim more than it was given
        buffer[count] = 0;
        NormalizeChunkText(buffer.data(), count);
        text.append(buffer.data(), count);
        if (TooLong(text, maxLength)) {
          result = S_FALSE;
          break;
        }
        // FILTER_S_LAST_TEXT is a success status, so the text of that last call is appended before
        // the chunk ends.
        if (hr == FILTER_S_LAST_TEXT) {
          result = S_OK;
          break;
        }
        continue;
      }
      if (hr == FILTER_E_NO_MORE_TEXT) {
        result = S_OK;
        break;
      }
      // Any other failure, FILTER_E_NO_TEXT included, ends the whole pull, and PullWords then
      // discards the text gathered so far.
      return Report(TextMessage(hr), hr);
    }
  }
  return result;
}

}  // namespace pullwords
