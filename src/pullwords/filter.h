// The four filter operations the extraction loop works through, and the
// filters behind them.
//
// A filter object is found by the document's extension (LoadIFilter). Each
// filter offers Init, GetChunk and GetText with the statuses of the Windows
// filter interface, so the loop in text_extractor.cpp behaves exactly as it
// would against the filters installed on a Windows machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pullwords/pullwords_abi.h"

namespace pullwords {

// Break types and chunk kinds.
enum ChunkBreak : std::int32_t {
  CHUNK_NO_BREAK = 0,
  CHUNK_EOW = 1,
  CHUNK_EOS = 2,
  CHUNK_EOP = 3,
  CHUNK_EOC = 4,
};
inline constexpr std::uint32_t CHUNK_TEXT = 1;
inline constexpr std::uint32_t CHUNK_VALUE = 2;

// Init flags.
inline constexpr std::uint32_t IFILTER_INIT_CANON_PARAGRAPHS = 0x01;
inline constexpr std::uint32_t IFILTER_INIT_CANON_HYPHENS = 0x04;
inline constexpr std::uint32_t IFILTER_INIT_CANON_SPACES = 0x08;
inline constexpr std::uint32_t IFILTER_INIT_APPLY_INDEX_ATTRIBUTES = 0x10;
inline constexpr std::uint32_t IFILTER_INIT_INDEXING_ONLY = 0x40;

struct StatChunk {
  std::uint32_t idChunk = 0;
  std::int32_t breakType = CHUNK_NO_BREAK;
  std::uint32_t flags = 0;
  std::uint32_t locale = 0;
  std::uint32_t idChunkSource = 0;
  std::uint32_t cwcStartSource = 0;
  std::uint32_t cwcLenSource = 0;
};

class IFilter {
 public:
  virtual ~IFilter() = default;
  virtual HRESULT Init(std::uint32_t grfFlags, std::uint32_t cAttributes, const void* aAttributes,
                       std::uint32_t* pFlags) = 0;
  virtual HRESULT GetChunk(StatChunk* pStat) = 0;
  // In: *pcwcBuffer units available; out: units copied.
  virtual HRESULT GetText(std::uint32_t* pcwcBuffer, char16_t* awcBuffer) = 0;
};

// What LoadIFilter hands back: an object that may or may not offer IFilter.
class FilterObject {
 public:
  virtual ~FilterObject() = default;
  virtual IFilter* QueryFilter() = 0;  // null: no IFilter interface
};

// Finds and loads the filter for the file (by its extension). Statuses:
// E_FAIL when no filter exists for the kind of file, FILTER_E_ACCESS when the
// file cannot be opened, E_INVALIDARG for an empty or null name.
using LoadIFilterFn = HRESULT (*)(const std::string& path, std::unique_ptr<FilterObject>* out);
HRESULT LoadIFilter(const std::string& path, std::unique_ptr<FilterObject>* out);

// One chunk of a document as a filter produced it.
struct DocumentChunk {
  std::int32_t breakType = CHUNK_EOP;
  std::u16string text;
};

// Base of the filters here: Init reads the whole document into chunks, then
// GetChunk and GetText serve them. Derived classes implement Extract().
class ChunkListFilter : public IFilter, public FilterObject {
 public:
  explicit ChunkListFilter(std::string path) : path_(std::move(path)) {}
  IFilter* QueryFilter() override { return this; }
  HRESULT Init(std::uint32_t grfFlags, std::uint32_t cAttributes, const void* aAttributes,
               std::uint32_t* pFlags) override;
  HRESULT GetChunk(StatChunk* pStat) override;
  HRESULT GetText(std::uint32_t* pcwcBuffer, char16_t* awcBuffer) override;

 protected:
  // Reads the document into `chunks`; returns S_OK or a filter status
  // (FILTER_E_PASSWORD for a protected document, FILTER_E_ACCESS when it
  // cannot be read, FILTER_E_UNKNOWNFORMAT when it is damaged).
  virtual HRESULT Extract(std::vector<DocumentChunk>* chunks) = 0;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<DocumentChunk> chunks_;
  bool initialised_ = false;
  std::size_t current_ = 0;  // 1-based index of the current chunk; 0 before the first
  std::size_t offset_ = 0;   // units of the current chunk already handed out
};

// The filters, by document kind.
std::unique_ptr<FilterObject> MakePdfFilter(const std::string& path);
std::unique_ptr<FilterObject> MakeOpenDocumentFilter(const std::string& path);
std::unique_ptr<FilterObject> MakeWordFilter(const std::string& path);
std::unique_ptr<FilterObject> MakeExcelFilter(const std::string& path);
std::unique_ptr<FilterObject> MakePowerPointFilter(const std::string& path);

// Helpers shared by the filters.
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);
// Splits text at line ends (CR, LF, CR LF, VT, U+2029) into paragraph chunks,
// dropping empty ones.
void AppendParagraphs(const std::u16string& text, std::vector<DocumentChunk>* chunks);
// True when the text holds nothing but white space and control characters
// (blanks, tabs, line and page ends, the no-break and ideographic spaces).
bool IsBlankText(const std::u16string& text);

}  // namespace pullwords
