// RTF-to-text conversion (the part of the rich text control the search uses).
#include "scan/rtf_text.h"

#include <unicode/ucnv.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "text/encoding.h"

namespace kensora::scan {

namespace {

// Maps a font table's \fcharset value to a code page; 0 means none is known, and CurrentCodePage
// then uses the document's page.
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;  // symbol fonts and unknown sets: the document's code page
  }
}

// Encodes one code point as UTF-8 in 1 to 4 bytes, so 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Code pages 0 and 932, any page not named here, and any ICU failure all decode through FromCp932;
// the others go to the ICU converter of that name.
std::string DecodeBytes(const std::string& bytes, int codePage) {
  if (codePage == 932 || codePage == 0) return text::FromCp932(bytes);
  std::string name;
  if (codePage >= 1250 && codePage <= 1258) {
    name = "windows-" + std::to_string(codePage);
  } else if (codePage == 936 || codePage == 949 || codePage == 950) {
    name = "windows-" + std::to_string(codePage) + "-2000";
  } else if (codePage == 874) {
    name = "windows-874-2000";
  } else {
    return text::FromCp932(bytes);
  }
  UErrorCode status = U_ZERO_ERROR;
  // Four output bytes per input byte, plus four more; the buffer is cut to the converted length
  // after the call.
  std::string out(bytes.size() * 4 + 4, '\0');
  const int32_t n = ucnv_convert("UTF-8", name.c_str(), out.data(), static_cast<int32_t>(out.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return text::FromCp932(bytes);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Destinations whose text is not part of the body.
bool IsSkippedDestination(const std::string& word) {
  static const char* const kSkip[] = {
      "fonttbl", "colortbl", "stylesheet", "info", "pict", "objdata", "themedata",
      "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable",
      "listoverridetable", "rsidtbl", "generator", "filetbl", "revtbl", "fldinst",
      "datafield", "bkmkstart", "bkmkend", "footnote", "header", "headerl", "headerr",
      "headerf", "footer", "footerl", "footerr", "footerf", "xe", "tc", "txe", "pgdsctbl",
      "listtext", "pntext", "pntxta", "pntxtb", "nonshppict", "shpinst", "sp", "blipuid",
      "mmathPr", "wgrffmtfilter", "operator", "author", "title", "company", "falt",
      "panose", "fname", "userprops", "docvar", "protusertbl", "ftnsep", "ftnsepc",
      "aftnsep", "aftnsepc", "defchp", "defpap", "passwordhash", "picprop"};
  // A plain linear compare; the caller asks only for the first control word of a group.
  for (const char* s : kSkip)
    if (word == s) return true;
  return false;
}

// Each group's state is copied from its parent on '{' and dropped on '}', so a skip or a font
// change ends with its group.
struct State {
  bool skip = false;
  int ucSkip = 1;
  int codePage = 0;  // 0: the document's
  bool inFontTable = false;
};

class Converter {
 public:
  explicit Converter(std::string_view in) : in_(in) {}

  std::string Run(bool* ok) {
    // Only input that begins exactly with "{\rtf" is converted; anything else gives empty text and
    // ok false.
    if (in_.substr(0, 5) != "{\\rtf") {
      if (ok) *ok = false;
      return {};
    }
    if (ok) *ok = true;
    // The base state is never popped, because only groups above it are dropped, so Top() stays
    // valid even when '}' is unbalanced.
    stack_.push_back(State{});
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        // Pending bytes are decoded before the group changes, in the code page of the group they
        // came from.
        FlushBytes();
        State s = stack_.back();
        stack_.push_back(s);
        // Marks the next control word as the group's first, which is how destinations are
        // recognised.
        groupStart_ = true;
      } else if (c == '}') {
        ++pos_;
        FlushBytes();
        if (stack_.size() > 1) stack_.pop_back();
        groupStart_ = false;
      } else if (c == '\\') {
        ++pos_;
        ControlSymbolOrWord();
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else {
        ++pos_;
        groupStart_ = false;
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          continue;
        }
        if (Top().skip) continue;
        // Bytes of 0x80 and above are collected and decoded together, so two-byte characters in
        // multibyte code pages are not split; an ASCII character flushes them first to keep the
        // order.
        if (static_cast<unsigned char>(c) >= 0x80) {
          bytes_.push_back(c);  // raw 8-bit text in the current code page
        } else {
          FlushBytes();
          out_.push_back(c);
        }
      }
    }
    FlushBytes();
    return std::move(out_);
  }

 private:
  State& Top() { return stack_.back(); }

  int CurrentCodePage() const {
    const int cp = stack_.back().codePage;
    return cp != 0 ? cp : docCodePage_;
  }

  void FlushBytes() {
    if (bytes_.empty()) return;
    out_ += DecodeBytes(bytes_, CurrentCodePage());
    bytes_.clear();
  }

  void Emit(const char* s) {
    FlushBytes();
    if (!Top().skip) out_ += s;
  }

  void ControlSymbolOrWord() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      // Kept so that "\*" can tell whether it directly follows '{'.
      const bool wasGroupStart = groupStart_;
      groupStart_ = false;
      switch (c) {
        case '\'': {
          if (pos_ + 2 > in_.size()) {
            pos_ = in_.size();  // a cut-off escape ends the text
            return;
          }
          const std::string hex(in_.substr(pos_, 2));
          pos_ += 2;
          char* end = nullptr;
          const long v = std::strtol(hex.c_str(), &end, 16);
          // Bad hex digits consume two characters and produce nothing, leaving the fallback count
          // unchanged.
          if (end != hex.c_str() + 2) return;
          if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
          }
          // A \'hh byte joins the raw bytes, so a pair of escapes forms one two-byte character.
          if (!Top().skip) bytes_.push_back(static_cast<char>(v));
          return;
        }
        case '*':
          // "{\*\word": the destination word still opens the group.
          if (wasGroupStart) {
            // Keeping groupStart_ set lets the word after "\*" be taken as the group's
            // destination.
            starDestination_ = true;
            groupStart_ = true;
          }
          return;
        case '\\': case '{': case '}':
          if (pendingSkip_ > 0) {
            --pendingSkip_;
            return;
          }
          if (!Top().skip) {
            FlushBytes();
            out_.push_back(c);
          }
          return;
        case '~': Emit("\xC2\xA0"); return;
        case '_': Emit("-"); return;
        case '-': return;  // optional hyphen
        case '\r': case '\n': Emit("\r\n"); return;  // "\" + line end is \par
        case '\t': Emit("\t"); return;
        default: return;
      }
    }
    std::string word;
    while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && word.size() < 32) {
      word.push_back(in_[pos_++]);
    }
    bool hasParam = false;
    long long param = 0;
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
      // Only the first 12 digits count, which keeps the value within long long; later digits are
      // read past and ignored.
      if (digits < 12) param = param * 10 + (in_[pos_] - '0');
      ++digits;
      ++pos_;
      hasParam = true;
    }
    if (negative) param = -param;
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiting blank belongs to the word

    const bool wasGroupStart = groupStart_;
    groupStart_ = false;
    // The star applies to this word only, whether or not the word opens the group.
    const bool star = starDestination_;
    starDestination_ = false;

    if (word == "bin") {
      // Binary data: skip it whole.
      const std::size_t n = hasParam && param > 0 ? static_cast<std::size_t>(param) : 0;
      pos_ = n > in_.size() - pos_ ? in_.size() : pos_ + n;
      return;
    }
    if (pendingSkip_ > 0) {  // a control word stands for one fallback character
      --pendingSkip_;
      return;
    }
    // Only the current group is marked skipped, so its closing '}' brings the text back.
    if (wasGroupStart && (star || IsSkippedDestination(word))) {
      FlushBytes();
      Top().skip = true;
      if (word == "fonttbl") {
        Top().inFontTable = true;
        Top().skip = true;
      }
      return;
    }
    // In the font table only font numbers and charsets are kept: \f sets the font that a following
    // \fcharset describes.
    if (Top().inFontTable) {
      if (word == "f" && hasParam) fontNumber_ = static_cast<int>(param);
      if (word == "fcharset" && hasParam) fontCodePage_[fontNumber_] = CodePageOfCharset(static_cast<int>(param));
      return;
    }
    // Unlike the font's code page, \ansicpg is set for the whole document, not only for the group.
    if (word == "ansicpg" && hasParam) {
      docCodePage_ = static_cast<int>(param);
    } else if (word == "f" && hasParam) {
      FlushBytes();
      // A font outside the table selects its charset's code page for this group; an unknown font
      // gives 0, meaning the document's page.
      const auto it = fontCodePage_.find(static_cast<int>(param));
      Top().codePage = it != fontCodePage_.end() ? it->second : 0;
    } else if (word == "uc" && hasParam) {
      // Clamped to 0 to 16 fallback characters.
      Top().ucSkip = param < 0 ? 0 : static_cast<int>(param > 16 ? 16 : param);
    } else if (word == "u" && hasParam) {
      FlushBytes();
      long long v = param < 0 ? param + 65536 : param;
      if (!Top().skip && v >= 0 && v <= 0xFFFF) {
        const std::uint32_t unit = static_cast<std::uint32_t>(v);
        // A high surrogate waits for the low one: 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600; a low unit without a waiting high one becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_ != 0) {
          AppendUtf8(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00), &out_);
          highSurrogate_ = 0;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
          AppendUtf8(0xFFFD, &out_);
        } else {
          AppendUtf8(unit, &out_);
        }
      }
      // The fallback count is set even when the group is skipped or the value is out of range, so
      // the fallback text never appears.
      pendingSkip_ = Top().ucSkip;
    } else if (word == "par" || word == "line" || word == "sect" || word == "page" ||
               word == "row" || word == "softline" || word == "lbr") {
      Emit("\r\n");
    } else if (word == "tab" || word == "cell" || word == "nestcell") {
      Emit("\t");
    } else if (word == "emdash") {
      Emit("\xE2\x80\x94");
    } else if (word == "endash") {
      Emit("\xE2\x80\x93");
    } else if (word == "bullet") {
      Emit("\xE2\x80\xA2");
    } else if (word == "lquote") {
      Emit("\xE2\x80\x98");
    } else if (word == "rquote") {
      Emit("\xE2\x80\x99");
    } else if (word == "ldblquote") {
      Emit("\xE2\x80\x9C");
    } else if (word == "rdblquote") {
      Emit("\xE2\x80\x9D");
    } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
      Emit(" ");
    }
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::vector<State> stack_;
  std::string out_;
  std::string bytes_;
  int docCodePage_ = 0;
  int pendingSkip_ = 0;
  bool groupStart_ = false;
  bool starDestination_ = false;
  // The font most recently numbered inside the font table.
  int fontNumber_ = 0;
  // Font number to code page; a later \fcharset for the same font replaces the earlier one.
  std::map<int, int> fontCodePage_;
  // 0 means no high surrogate is waiting.
  std::uint32_t highSurrogate_ = 0;
};

}  // namespace

// Each call uses a new converter, so no state carries over from one document to the next.
std::string RtfToText(std::string_view rtf, bool* ok) { return Converter(rtf).Run(ok); }

}  // namespace kensora::scan
