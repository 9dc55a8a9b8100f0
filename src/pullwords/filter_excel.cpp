// Excel 97-2003 filter (.xls, BIFF8): sheet names, the shared string table
// (with its CONTINUE records), string, number and formula-result cells, the
// text of cell notes and text boxes, and page headers and footers, sheet by
// sheet in record order. Numbers are written as their cells show them through
// the cells' number formats.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "pullwords/filter.h"
#include "pullwords/gsf_stream.h"
#include "pullwords/number_format.h"

namespace pullwords {

namespace {

std::uint16_t U16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
std::uint32_t U32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(U16(s, at)) | (static_cast<std::uint32_t>(U16(s, at + 2)) << 16);
}

// Reads across a record and its CONTINUE records. Character data that crosses
// into a CONTINUE record restarts with an option byte giving its width.
class SegmentReader {
 public:
  explicit SegmentReader(std::vector<std::string_view> segments) : segs_(std::move(segments)) {}

  bool Byte(unsigned char* b) {
    if (!Settle()) return false;
    *b = static_cast<unsigned char>(segs_[seg_][off_++]);
    return true;
  }
  bool U16v(std::uint16_t* v) {
    unsigned char a, b;
    if (!Byte(&a) || !Byte(&b)) return false;
    *v = static_cast<std::uint16_t>(a | (b << 8));
    return true;
  }
  bool U32v(std::uint32_t* v) {
    std::uint16_t a, b;
    if (!U16v(&a) || !U16v(&b)) return false;
    *v = a | (static_cast<std::uint32_t>(b) << 16);
    return true;
  }
  bool Skip(std::size_t n) {
    while (n > 0) {
      if (!Settle()) return false;
      const std::size_t take = std::min(n, segs_[seg_].size() - off_);
      off_ += take;
      n -= take;
    }
    return true;
  }
  bool Chars(std::size_t cch, bool highByte, std::u16string* out) {
    while (cch > 0) {
      if (seg_ >= segs_.size()) return false;
      if (off_ >= segs_[seg_].size()) {
        // The characters go on in the next record, after a fresh option byte.
        ++seg_;
        off_ = 0;
        unsigned char opt;
        if (!Byte(&opt)) return false;
        highByte = (opt & 0x01) != 0;
        continue;
      }
      const std::string_view s = segs_[seg_];
      if (highByte) {
        while (cch > 0 && off_ + 2 <= s.size()) {
          out->push_back(static_cast<char16_t>(U16(s, off_)));
          off_ += 2;
          --cch;
        }
        if (cch > 0 && off_ + 1 == s.size()) return false;  // a split unit: damaged
      } else {
        while (cch > 0 && off_ < s.size()) {
          out->push_back(static_cast<unsigned char>(s[off_++]));
          --cch;
        }
      }
    }
    return true;
  }

 private:
  bool Settle() {
    while (seg_ < segs_.size() && off_ >= segs_[seg_].size()) {
      ++seg_;
      off_ = 0;
    }
    return seg_ < segs_.size();
  }
  std::vector<std::string_view> segs_;
  std::size_t seg_ = 0;
  std::size_t off_ = 0;
};

// XLUnicodeRichExtendedString.
bool ReadRichString(SegmentReader* r, std::u16string* out) {
  std::uint16_t cch;
  unsigned char flags;
  if (!r->U16v(&cch) || !r->Byte(&flags)) return false;
  std::uint16_t runs = 0;
  std::uint32_t ext = 0;
  if ((flags & 0x08) && !r->U16v(&runs)) return false;
  if ((flags & 0x04) && !r->U32v(&ext)) return false;
  if (!r->Chars(cch, (flags & 0x01) != 0, out)) return false;
  return r->Skip(static_cast<std::size_t>(runs) * 4) && r->Skip(ext);
}

// XLUnicodeString inside one record, at `at`: 16-bit count (8-bit when `shortCount`).
std::u16string ReadPlainString(std::string_view d, std::size_t at, bool shortCount) {
  std::u16string out;
  if (at + (shortCount ? 2 : 3) > d.size()) return out;
  const std::size_t cch = shortCount ? static_cast<unsigned char>(d[at]) : U16(d, at);
  at += shortCount ? 1 : 2;
  const bool high = (static_cast<unsigned char>(d[at]) & 0x01) != 0;
  ++at;
  for (std::size_t i = 0; i < cch; ++i) {
    if (high) {
      if (at + 2 > d.size()) break;
      out.push_back(static_cast<char16_t>(U16(d, at)));
      at += 2;
    } else {
      if (at >= d.size()) break;
      out.push_back(static_cast<unsigned char>(d[at++]));
    }
  }
  return out;
}

// A page header or footer without its formatting codes: "&L", "&C", "&R",
// "&P" and the like, font sizes "&12" and font names "&\"Arial,Bold\""; "&&"
// is a literal ampersand.
std::u16string HeaderText(const std::u16string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'&' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char16_t c = s[++i];
    if (c == u'&') {
      out.push_back(u'&');
    } else if (c == u'"') {
      while (i + 1 < s.size() && s[i + 1] != u'"') ++i;
      ++i;  // the closing quote
    } else if (c >= u'0' && c <= u'9') {
      while (i + 1 < s.size() && s[i + 1] >= u'0' && s[i + 1] <= u'9') ++i;
    } else if (c == u'L' || c == u'C' || c == u'R') {
      if (!out.empty() && out.back() != u' ') out.push_back(u' ');
    }
    // every other code (page number, date, sheet name, styles) carries no text
  }
  return out;
}

std::u16string NumberText(double v) { return Utf8ToUtf16(GeneralNumberText(v)); }

double RkValue(std::uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100.0 : v;
}

double ReadDouble(std::string_view d, std::size_t at) {
  std::uint64_t bits = U32(d, at) | (static_cast<std::uint64_t>(U32(d, at + 4)) << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

class ExcelFilter final : public ChunkListFilter {
 public:
  using ChunkListFilter::ChunkListFilter;

 protected:
  HRESULT Extract(std::vector<DocumentChunk>* chunks) override {
    GsfPtr<GsfInfile> ole = OpenOle(path());
    if (!ole) return FILTER_E_UNKNOWNFORMAT;
    std::string book;
    if (!ReadChild(ole.get(), "Workbook", kMaxStreamBytes, &book)) return FILTER_E_UNKNOWNFORMAT;

    struct Record {
      std::uint16_t type;
      std::string_view data;
    };
    std::vector<Record> records;
    for (std::size_t at = 0; at + 4 <= book.size();) {
      const std::uint16_t type = U16(book, at);
      const std::size_t len = U16(book, at + 2);
      if (at + 4 + len > book.size()) break;
      records.push_back({type, std::string_view(book).substr(at + 4, len)});
      at += 4 + len;
    }
    if (records.empty() || records[0].type != 0x0809) return FILTER_E_UNKNOWNFORMAT;
    if (records[0].data.size() >= 2 && U16(records[0].data, 0) != 0x0600) {
      return FILTER_E_UNKNOWNFORMAT;  // BIFF5 and older are not read
    }

    std::vector<std::u16string> sst;
    std::vector<std::pair<std::uint16_t, std::string>> formats;  // FORMAT: number, code
    std::vector<std::uint16_t> xfFormats;                        // XF: format number, by XF index
    // A number as its cell shows it: through the format of the cell's XF.
    auto shown = [&](std::uint16_t xf, double v) {
      if (xf < xfFormats.size()) {
        const std::uint16_t id = xfFormats[xf];
        std::string_view code = BuiltInNumberFormat(id);
        for (const auto& [number, text] : formats) {
          if (number == id) code = text;
        }
        if (std::optional<std::string> text = FormatNumber(v, code)) return Utf8ToUtf16(*text);
      }
      return NumberText(v);
    };
    long lastRow = -1;
    auto cell = [&](std::uint16_t row, std::u16string text) {
      if (text.empty()) return;
      chunks->push_back({row == lastRow ? CHUNK_EOW : CHUNK_EOP, std::move(text)});
      lastRow = row;
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::string_view d = records[i].data;
      switch (records[i].type) {
        case 0x002F:  // FILEPASS
          return FILTER_E_PASSWORD;
        case 0x0809:  // BOF: a new sheet starts
          lastRow = -1;
          break;
        case 0x0085:  // BOUNDSHEET: the sheet name
          if (d.size() > 6) chunks->push_back({CHUNK_EOP, ReadPlainString(d, 6, true)});
          break;
        case 0x00FC: {  // SST and its CONTINUE records
          std::vector<std::string_view> segs{d};
          while (i + 1 < records.size() && records[i + 1].type == 0x003C) segs.push_back(records[++i].data);
          SegmentReader r(std::move(segs));
          std::uint32_t total, unique;
          if (!r.U32v(&total) || !r.U32v(&unique)) break;
          for (std::uint32_t k = 0; k < unique; ++k) {
            std::u16string s;
            if (!ReadRichString(&r, &s)) break;
            sst.push_back(std::move(s));
          }
          break;
        }
        case 0x00FD:  // LABELSST
          if (d.size() >= 10) {
            const std::uint32_t isst = U32(d, 6);
            if (isst < sst.size()) cell(U16(d, 0), sst[isst]);
          }
          break;
        case 0x0204:  // LABEL
        case 0x00D6:  // RSTRING
          if (d.size() >= 9) cell(U16(d, 0), ReadPlainString(d, 6, false));
          break;
        case 0x041E:  // FORMAT: a number format of the workbook
          if (d.size() >= 5) formats.emplace_back(U16(d, 0), Utf16ToUtf8(ReadPlainString(d, 2, false)));
          break;
        case 0x00E0:  // XF: the cell formats, in index order
          if (d.size() >= 4) xfFormats.push_back(U16(d, 2));
          break;
        case 0x0203:  // NUMBER
          if (d.size() >= 14) cell(U16(d, 0), shown(U16(d, 4), ReadDouble(d, 6)));
          break;
        case 0x027E:  // RK
          if (d.size() >= 10) cell(U16(d, 0), shown(U16(d, 4), RkValue(U32(d, 6))));
          break;
        case 0x00BD:  // MULRK
          if (d.size() >= 12) {
            const std::uint16_t row = U16(d, 0);
            for (std::size_t at = 4; at + 6 + 2 <= d.size(); at += 6) {
              cell(row, shown(U16(d, at), RkValue(U32(d, at + 2))));
            }
          }
          break;
        case 0x01B6: {  // TXO: a note or text box; its text follows in CONTINUE records
          std::vector<std::string_view> segs;
          while (i + 1 < records.size() && records[i + 1].type == 0x003C) segs.push_back(records[++i].data);
          if (d.size() < 14 || segs.empty()) break;
          const std::uint16_t cch = U16(d, 10);
          SegmentReader r(std::move(segs));
          unsigned char opt;
          std::u16string text;
          if (cch > 0 && r.Byte(&opt)) r.Chars(cch, (opt & 0x01) != 0, &text);
          AppendParagraphs(text, chunks);
          lastRow = -1;
          break;
        }
        case 0x0207:  // STRING: the text result of the formula before it
          if (d.size() >= 3) cell(static_cast<std::uint16_t>(lastRow < 0 ? 0 : lastRow), ReadPlainString(d, 0, false));
          break;
        case 0x0014:  // HEADER
        case 0x0015:  // FOOTER
          if (d.size() >= 3) chunks->push_back({CHUNK_EOP, HeaderText(ReadPlainString(d, 0, false))});
          break;
        default:
          break;
      }
    }
    // Drop empty chunks (empty names, headers of codes only).
    std::erase_if(*chunks, [](const DocumentChunk& c) {
      return c.text.find_first_not_of(u' ') == std::u16string::npos;
    });
    return S_OK;
  }
};

}  // namespace

std::unique_ptr<FilterObject> MakeExcelFilter(const std::string& path) {
  return std::make_unique<ExcelFilter>(path);
}

}  // namespace pullwords
