// PowerPoint 97-2003 filter (.ppt): the text atoms of the document stream
// (slides, notes, masters), UTF-16 and 8-bit ones, in stream order.
#include <cstdint>
#include <memory>

#include "pullwords/filter.h"
#include "pullwords/gsf_stream.h"

namespace pullwords {

namespace {

// Record types read from the document stream.
constexpr std::uint16_t kTextCharsAtom = 0x0FA0;
constexpr std::uint16_t kTextBytesAtom = 0x0FA8;
constexpr std::uint16_t kCryptSession10Container = 0x2F14;

std::uint16_t U16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::uint32_t U32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(U16(s, at)) | (static_cast<std::uint32_t>(U16(s, at + 2)) << 16);
}

class PowerPointFilter final : public ChunkListFilter {
 public:
  using ChunkListFilter::ChunkListFilter;

 protected:
  HRESULT Extract(std::vector<DocumentChunk>* chunks) override {
    GsfPtr<GsfInfile> ole = OpenOle(path());
    if (!ole) return FILTER_E_UNKNOWNFORMAT;
    // The mere presence of this stream marks the file as protected. The child reference is
    // released before returning.
    if (GsfInput* enc = gsf_infile_child_by_name(ole.get(), "EncryptedSummary")) {
      g_object_unref(enc);
      return FILTER_E_PASSWORD;
    }
    std::string doc;
    if (!ReadChild(ole.get(), "PowerPoint Document", kMaxStreamBytes, &doc)) {
      return FILTER_E_UNKNOWNFORMAT;
    }
    std::size_t at = 0;
    // Each record starts with an 8-byte header: verInst, then type, then a 32-bit body length.
    while (at + 8 <= doc.size()) {
      const std::uint16_t verInst = U16(doc, at);
      const std::uint16_t type = U16(doc, at + 2);
      const std::size_t len = U32(doc, at + 4);
      // Checked before the container test, so an encrypted file is reported whatever its version
      // bits.
      if (type == kCryptSession10Container) return FILTER_E_PASSWORD;
      // Only the header is skipped, so the container's child records are read next in stream
      // order.
      if ((verInst & 0x000F) == 0x000F) {  // a container: its records follow
        at += 8;
        continue;
      }
      // Written as a subtraction so a huge length cannot overflow; the loop condition guarantees
      // at + 8 <= size.
      if (len > doc.size() - at - 8) break;  // damaged tail: keep what was read
      const std::size_t body = at + 8;
      if (type == kTextCharsAtom) {
        std::u16string text;
        // An odd trailing byte is dropped: len 5 gives two units.
        for (std::size_t k = 0; k + 1 < len; k += 2) text.push_back(static_cast<char16_t>(U16(doc, body + k)));
        AppendParagraphs(text, chunks);
      } else if (type == kTextBytesAtom) {
        std::u16string text;
        // Each byte is widened as is, so 0xE9 becomes U+00E9.
        for (std::size_t k = 0; k < len; ++k) text.push_back(static_cast<unsigned char>(doc[body + k]));
        AppendParagraphs(text, chunks);
      }
      at = body + len;
    }
    return S_OK;
  }
};

}  // namespace

std::unique_ptr<FilterObject> MakePowerPointFilter(const std::string& path) {
  return std::make_unique<PowerPointFilter>(path);
}

}  // namespace pullwords
