// LoadIFilter (filters chosen by extension) and the chunk-serving base of the
// filters.
#include "pullwords/filter.h"
#include "pullwords/path_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace pullwords {

namespace {

// Returns the extension with its dot, upper-cased, only when the last dot follows the last slash:
// "/x/report.pdf" gives ".PDF", "/a.b/file" gives empty.
std::string UpperExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// The output is reset first, so callers see null on every failure. An unknown extension fails with
// E_FAIL before the file is touched; the open only checks readability, with EACCES mapped to
// E_ACCESSDENIED and any other error, such as a missing file, to FILTER_E_ACCESS.
HRESULT LoadIFilter(const std::string& path, std::unique_ptr<FilterObject>* out) {
  if (out == nullptr) return E_POINTER;
  out->reset();
  if (path.empty()) return E_INVALIDARG;

  using Maker = std::unique_ptr<FilterObject> (*)(const std::string&);
  Maker maker = nullptr;
  const std::string ext = UpperExtension(path);
  if (ext == ".PDF") {
    maker = &MakePdfFilter;
  } else if (ext == ".ODT" || ext == ".ODS" || ext == ".ODP") {
    maker = &MakeOpenDocumentFilter;
  } else if (ext == ".DOC") {
    maker = &MakeWordFilter;
  } else if (ext == ".XLS") {
    maker = &MakeExcelFilter;
  } else if (ext == ".PPT") {
    maker = &MakePowerPointFilter;
  }
  // Ichitaro, DocuWorks, Visio, OneNote, Publisher and anything else: no
  // filter is registered for the kind.
  if (maker == nullptr) return E_FAIL;

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? E_ACCESSDENIED : FILTER_E_ACCESS;
  ::close(fd);

  *out = maker(path);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Each call empties the list, rewinds the cursor and extracts again, so calling Init twice
// restarts the filter. On failure the list stays empty and GetChunk answers E_UNEXPECTED.
HRESULT ChunkListFilter::Init(std::uint32_t, std::uint32_t cAttributes, const void* aAttributes,
                              std::uint32_t* pFlags) {
  if (cAttributes > 0 && aAttributes == nullptr) return E_INVALIDARG;
  if (pFlags != nullptr) *pFlags = 0;
  chunks_.clear();
  current_ = 0;
  offset_ = 0;
  const HRESULT hr = Extract(&chunks_);
  initialised_ = !Failed(hr);
  if (!initialised_) chunks_.clear();
  return hr;
}

HRESULT ChunkListFilter::GetChunk(StatChunk* pStat) {
  if (pStat == nullptr) return E_POINTER;
  if (!initialised_) return E_UNEXPECTED;
  if (current_ >= chunks_.size()) {
    // Moving past the end makes a later GetText return FILTER_E_NO_TEXT, while GetChunk keeps
    // returning FILTER_E_END_OF_CHUNKS.
    current_ = chunks_.size() + 1;
    return FILTER_E_END_OF_CHUNKS;
  }
  ++current_;
  offset_ = 0;
  *pStat = StatChunk{};
  // Chunk ids are 1-based: the first chunk has current_ 1 and id 1.
  pStat->idChunk = static_cast<std::uint32_t>(current_);
  pStat->breakType = chunks_[current_ - 1].breakType;
  pStat->flags = CHUNK_TEXT;
  pStat->locale = 0x0411;  // Japanese
  pStat->idChunkSource = pStat->idChunk;
  return S_OK;
}

HRESULT ChunkListFilter::GetText(std::uint32_t* pcwcBuffer, char16_t* awcBuffer) {
  if (pcwcBuffer == nullptr || awcBuffer == nullptr) return E_POINTER;
  if (current_ == 0 || current_ > chunks_.size()) {
    *pcwcBuffer = 0;
    return FILTER_E_NO_TEXT;
  }
  const std::u16string& text = chunks_[current_ - 1].text;
  const std::size_t remaining = text.size() - offset_;
  if (remaining == 0) {
    *pcwcBuffer = 0;
    return FILTER_E_NO_MORE_TEXT;
  }
  // A 10-unit chunk read with a 4-unit buffer yields 4 (S_OK), 4 (S_OK), 2 (FILTER_S_LAST_TEXT),
  // then FILTER_E_NO_MORE_TEXT.
  const std::size_t n = std::min<std::size_t>(*pcwcBuffer, remaining);
  std::copy_n(text.data() + offset_, n, awcBuffer);
  offset_ += n;
  *pcwcBuffer = static_cast<std::uint32_t>(n);
  return offset_ == text.size() ? FILTER_S_LAST_TEXT : S_OK;
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    // A sequence cut off by the end of input, or a byte that cannot begin one, becomes one U+FFFD
    // and the scan moves on by a single byte.
    if (len > 1) {
      if (i + len > s.size()) {
        len = 1;
      } else {
        // The lead byte keeps its low 7 - len bits: 0x0F for a three-byte sequence.
        cp = c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
          const unsigned char cc = static_cast<unsigned char>(s[i + k]);
          if ((cc & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // A bad continuation byte at position k yields U+FFFD and decoding resumes at that
            // byte.
            len = k;
            break;
          }
          cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      }
    }
    // U+1F600 becomes 0xF600 and then the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    // A high surrogate followed by a low one is combined; any other surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

void AppendParagraphs(const std::u16string& text, std::vector<DocumentChunk>* chunks) {
  std::u16string current;
  auto flush = [&] {
    if (!current.empty()) chunks->push_back({CHUNK_EOP, std::move(current)});
    current.clear();
  };
  for (char16_t c : text) {
    // CR, LF, VT and U+2029 end a paragraph and empty runs are dropped, so "a\r\n\r\nb" gives two
    // CHUNK_EOP chunks, "a" and "b".
    if (c == u'\r' || c == u'\n' || c == u'\v' || c == 0x2029) {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();
}

// True for empty text; counts as blank control characters, spaces, no-break and zero-width spaces,
// line and paragraph separators, the ideographic space and U+FEFF.
bool IsBlankText(const std::u16string& text) {
  for (char16_t c : text) {
    const bool blank = c <= 0x20 || c == 0x7F || c == 0x00A0 || (c >= 0x2000 && c <= 0x200D) ||
                       c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x3000 || c == 0xFEFF;
    if (!blank) return false;
  }
  return true;
}

}  // namespace pullwords
