// Word 97-2003 filter (.doc): the text of every piece of the piece table, in
// character-position order. Pieces are either UTF-16LE or "compressed" 8-bit
// runs (code page 1252 with the Word exceptions); field instructions are
// dropped and field results kept.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pullwords/filter.h"
#include "pullwords/gsf_stream.h"

namespace pullwords {

namespace {

std::uint16_t U16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::uint32_t U32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(U16(s, at)) | (static_cast<std::uint32_t>(U16(s, at + 2)) << 16);
}

char16_t FromCompressed(unsigned char b) {
  switch (b) {
    case 0x82: return 0x201A; case 0x83: return 0x0192; case 0x84: return 0x201E;
    case 0x85: return 0x2026; case 0x86: return 0x2020; case 0x87: return 0x2021;
    case 0x88: return 0x02C6; case 0x89: return 0x2030; case 0x8A: return 0x0160;
    case 0x8B: return 0x2039; case 0x8C: return 0x0152; case 0x91: return 0x2018;
    case 0x92: return 0x2019; case 0x93: return 0x201C; case 0x94: return 0x201D;
    case 0x95: return 0x2022; case 0x96: return 0x2013; case 0x97: return 0x2014;
    case 0x98: return 0x02DC; case 0x99: return 0x2122; case 0x9A: return 0x0161;
    case 0x9B: return 0x203A; case 0x9C: return 0x0153; case 0x9F: return 0x0178;
    default: return b;
  }
}

// Turns Word's special characters into plain text: paragraph and line marks
// become line ends, cell marks tabs; field instructions and object anchors go.
std::u16string CleanWordText(const std::u16string& raw) {
  std::u16string out;
  out.reserve(raw.size());
  // One entry per open field: true while its instruction part is being read.
  std::vector<bool> fields;
  auto inInstruction = [&] {
    for (bool f : fields)
      if (f) return true;
    return false;
  };
  for (char16_t c : raw) {
    if (c == 0x13) {
      fields.push_back(true);
      continue;
    }
    if (c == 0x14) {
      if (!fields.empty()) fields.back() = false;
      continue;
    }
    if (c == 0x15) {
      if (!fields.empty()) fields.pop_back();
      continue;
    }
    if (inInstruction()) continue;
    switch (c) {
      case 0x0D: case 0x0B: case 0x0C: out.push_back(u'\n'); break;
      case 0x07: out.push_back(u'\t'); break;
      case 0x1E: out.push_back(u'-'); break;
      case 0x01: case 0x02: case 0x05: case 0x08: case 0x1F: break;
      default: out.push_back(c);
    }
  }
  return out;
}

class WordFilter final : public ChunkListFilter {
 public:
  using ChunkListFilter::ChunkListFilter;

 protected:
  HRESULT Extract(std::vector<DocumentChunk>* chunks) override {
    GsfPtr<GsfInfile> ole = OpenOle(path());
    if (!ole) return FILTER_E_UNKNOWNFORMAT;
    std::string doc;
    if (!ReadChild(ole.get(), "WordDocument", kMaxStreamBytes, &doc) || doc.size() < 0x200) {
      return FILTER_E_UNKNOWNFORMAT;
    }
    if (U16(doc, 0) != 0xA5EC) return FILTER_E_UNKNOWNFORMAT;  // only Word 97 and later
    const std::uint16_t flags = U16(doc, 0x0A);
    if (flags & 0x0100) return FILTER_E_PASSWORD;  // fEncrypted
    const std::string tableName = (flags & 0x0200) ? "1Table" : "0Table";
    std::string table;
    if (!ReadChild(ole.get(), tableName, kMaxStreamBytes, &table)) return FILTER_E_UNKNOWNFORMAT;

    // FIB: base (32 bytes), rgW, rgLw, then the fc/lcb pairs; fcClx is pair 33.
    std::size_t pos = 32;
    const std::size_t csw = U16(doc, pos);
    pos += 2 + csw * 2;
    if (pos + 2 > doc.size()) return FILTER_E_UNKNOWNFORMAT;
    const std::size_t cslw = U16(doc, pos);
    pos += 2 + cslw * 4;
    if (pos + 2 > doc.size()) return FILTER_E_UNKNOWNFORMAT;
    const std::size_t cbRgFcLcb = U16(doc, pos);
    pos += 2;
    if (cbRgFcLcb < 34 || pos + 34 * 8 > doc.size()) return FILTER_E_UNKNOWNFORMAT;
    const std::uint32_t fcClx = U32(doc, pos + 33 * 8);
    const std::uint32_t lcbClx = U32(doc, pos + 33 * 8 + 4);
    if (lcbClx == 0 || fcClx > table.size() || lcbClx > table.size() - fcClx) {
      return FILTER_E_UNKNOWNFORMAT;
    }

    // Clx: property runs (type 1) then the piece table (type 2).
    std::size_t at = fcClx;
    const std::size_t end = static_cast<std::size_t>(fcClx) + lcbClx;
    std::size_t plcAt = 0, plcLen = 0;
    while (at < end) {
      const unsigned char type = static_cast<unsigned char>(table[at]);
      if (type == 1 && at + 3 <= end) {
        at += 3 + U16(table, at + 1);
      } else if (type == 2 && at + 5 <= end) {
        plcLen = U32(table, at + 1);
        plcAt = at + 5;
        if (plcLen > end - plcAt) return FILTER_E_UNKNOWNFORMAT;
        break;
      } else {
        return FILTER_E_UNKNOWNFORMAT;
      }
    }
    if (plcAt == 0 || plcLen < 16) return FILTER_E_UNKNOWNFORMAT;
    const std::size_t pieces = (plcLen - 4) / 12;

    // Pieces of a sound document never share bytes, so its text has at most one
    // character per byte of the WordDocument stream. Pieces that point at the same
    // bytes again and again are cut off there instead of multiplying the text.
    std::u16string raw;
    for (std::size_t i = 0; i < pieces && raw.size() < doc.size(); ++i) {
      const std::uint32_t cpStart = U32(table, plcAt + i * 4);
      const std::uint32_t cpEnd = U32(table, plcAt + (i + 1) * 4);
      if (cpEnd <= cpStart) continue;
      const std::size_t count = std::min<std::size_t>(cpEnd - cpStart, doc.size() - raw.size());
      const std::size_t pcd = plcAt + (pieces + 1) * 4 + i * 8;
      const std::uint32_t fcRaw = U32(table, pcd + 2);
      const bool compressed = (fcRaw & 0x40000000u) != 0;
      const std::size_t fc = fcRaw & 0x3FFFFFFFu;
      if (compressed) {
        const std::size_t from = fc / 2;
        if (from >= doc.size()) continue;
        const std::size_t n = std::min(count, doc.size() - from);
        for (std::size_t k = 0; k < n; ++k) raw.push_back(FromCompressed(static_cast<unsigned char>(doc[from + k])));
      } else {
        if (fc >= doc.size()) continue;
        const std::size_t n = std::min(count, (doc.size() - fc) / 2);
        for (std::size_t k = 0; k < n; ++k) raw.push_back(static_cast<char16_t>(U16(doc, fc + 2 * k)));
      }
    }
    AppendParagraphs(CleanWordText(raw), chunks);
    return S_OK;
  }
};

}  // namespace

std::unique_ptr<FilterObject> MakeWordFilter(const std::string& path) {
  return std::make_unique<WordFilter>(path);
}

}  // namespace pullwords
