#include "scan/xml_text.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "pullwords/number_format.h"

namespace kensora::scan {

namespace {

constexpr const char* kCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr const char* kSpreadsheet = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kSpreadsheetStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";

bool Is(const xmlNode* n, const char* ns, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns != nullptr && n->ns->href != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}
bool IsSheet(const xmlNode* n, const char* name) {
  return Is(n, kSpreadsheet, name) || Is(n, kSpreadsheetStrict, name);
}

std::optional<std::string> Attribute(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
  if (v == nullptr) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

// Streams the text of one XML file through the parser's callbacks: no tree is built,
// so a part of many nodes costs no allocation per node. The reader's stacks and buffers
// are kept from one file to the next.
class TextStream {
 public:
  TextStream() {
    xmlSAXVersion(&sax_, 2);  // the tree builder's document and entity handling
    sax_.startElementNs = &StartElement;
    sax_.endElementNs = &EndElement;
    sax_.characters = &Characters;
    sax_.cdataBlock = &Characters;
    sax_.ignorableWhitespace = &Characters;  // white space is text, as in the tree
    sax_.reference = nullptr;  // an entity's content is given through the callbacks
    sax_.comment = nullptr;
    sax_.processingInstruction = nullptr;
    sax_.warning = nullptr;
    sax_.error = nullptr;
    sax_.fatalError = nullptr;
    sax_.serror = nullptr;
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  bool Read(const std::string& path, std::size_t maxBytes, const WorkbookStyles* styles, std::string* out) {
    out->clear();
    out_ = out;
    maxBytes_ = maxBytes;
    styles_ = styles;
    frames_.clear();
    skipDepth_ = 0;
    captureDepth_ = 0;
    tentative_ = 0;
    failed_ = false;
    xmlParserCtxtPtr ctxt = xmlCreateURLParserCtxt(path.c_str(), 0);
    if (ctxt == nullptr) return false;
    ctxt_ = ctxt;
    if (ctxt->sax != nullptr) xmlFree(ctxt->sax);
    ctxt->sax = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
    if (ctxt->sax == nullptr) {
      xmlFreeParserCtxt(ctxt);
      return false;
    }
    *ctxt->sax = sax_;
    // The tree builder's callbacks (document, declarations, entities) take the parser
    // as their context; this reader's own find themselves through it.
    ctxt->_private = this;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(ctxt);
    const bool ok = ctxt->wellFormed && !failed_ && out->size() <= maxBytes_;
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);  // the declarations only
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    ctxt_ = nullptr;
    if (!ok) out->clear();
    return ok;
  }

 private:
  enum class Kind : unsigned char {
    Plain,        // its text and its children's belong to the document's text
    Alternative,  // mc:AlternateContent: only the chosen child is read
  };
  struct Frame {
    Kind kind = Kind::Plain;
    bool chosen = false;          // Alternative: a Choice was read
    bool fallback = false;        // Alternative: a Fallback was read (and is kept unless a Choice follows)
    std::size_t fallbackAt = 0;   // where that Fallback's text starts
    const std::string* code = nullptr;  // Plain: the number format of a worksheet cell
  };

  static bool Named(const xmlChar* uri, const xmlChar* local, const char* ns, const char* name) {
    return uri != nullptr && std::strcmp(reinterpret_cast<const char*>(uri), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(local), name) == 0;
  }
  static bool Sheet(const xmlChar* uri, const xmlChar* local, const char* name) {
    return Named(uri, local, kSpreadsheet, name) || Named(uri, local, kSpreadsheetStrict, name);
  }

  // The value of the attribute `name` without a namespace, its references resolved.
  bool AttributeValue(int count, const xmlChar** attributes, const char* name, std::string* value) {
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, end
      if (a[2] != nullptr || std::strcmp(reinterpret_cast<const char*>(a[0]), name) != 0) continue;
      const auto* begin = reinterpret_cast<const char*>(a[3]);
      const auto length = static_cast<std::size_t>(a[4] - a[3]);
      if (std::memchr(begin, '&', length) == nullptr) {
        value->assign(begin, length);
        return true;
      }
      xmlChar* decoded = xmlStringLenDecodeEntities(ctxt_, a[3], static_cast<int>(length), XML_SUBSTITUTE_REF, 0, 0, 0);
      value->assign(decoded != nullptr ? reinterpret_cast<const char*>(decoded) : "");
      xmlFree(decoded);
      return true;
    }
    return false;
  }

  // The number format a worksheet cell's number is shown with, or null.
  const std::string* CellFormat(int count, const xmlChar** attributes) {
    const bool typed = AttributeValue(count, attributes, "t", &attribute_);
    if (typed && attribute_ != "n") return nullptr;
    if (!AttributeValue(count, attributes, "s", &attribute_)) return nullptr;
    char* end = nullptr;
    const unsigned long index = std::strtoul(attribute_.c_str(), &end, 10);
    if (end == attribute_.c_str() || *end != '\0' || index >= styles_->cellFormats.size() ||
        styles_->cellFormats[index].empty()) {
      return nullptr;
    }
    return &styles_->cellFormats[index];
  }

  void Append(const char* text, std::size_t length) {
    out_->append(text, length);
    // Text kept for a while (a Fallback a later Choice may replace) is checked when kept;
    // until then only a far larger size ends the reading.
    const std::size_t cap = tentative_ == 0 ? maxBytes_ : maxBytes_ * 2;
    if (out_->size() > cap) Fail();
  }

  void Fail() {
    failed_ = true;
    xmlStopParser(ctxt_);
  }

  void Start(const xmlChar* local, const xmlChar* uri, int attributeCount, const xmlChar** attributes) {
    if (skipDepth_ > 0 || captureDepth_ > 0) {
      // Inside a left-out child, or inside a cell's value (read whole, markup and all).
      ++(skipDepth_ > 0 ? skipDepth_ : captureDepth_);
      return;
    }
    if (!frames_.empty() && frames_.back().kind == Kind::Alternative) {
      Frame& alt = frames_.back();
      if (!alt.chosen && Named(uri, local, kCompatibility, "Choice")) {
        alt.chosen = true;
        if (alt.fallback) {
          out_->resize(alt.fallbackAt);  // the Fallback read before it is not the one chosen
          alt.fallback = false;
          --tentative_;
        }
        frames_.push_back(Frame{});
        return;
      }
      if (!alt.chosen && !alt.fallback && Named(uri, local, kCompatibility, "Fallback")) {
        alt.fallback = true;
        alt.fallbackAt = out_->size();
        ++tentative_;
        frames_.push_back(Frame{});
        return;
      }
      skipDepth_ = 1;
      return;
    }
    if (!frames_.empty() && frames_.back().code != nullptr && Sheet(uri, local, "v")) {
      value_.clear();
      captureDepth_ = 1;
      return;
    }
    Frame f;
    if (Named(uri, local, kCompatibility, "AlternateContent")) {
      f.kind = Kind::Alternative;
    } else if (styles_ != nullptr && Sheet(uri, local, "c")) {
      f.code = CellFormat(attributeCount, attributes);
    }
    frames_.push_back(f);
  }

  void End() {
    if (skipDepth_ > 0) {
      --skipDepth_;
      return;
    }
    if (captureDepth_ > 0) {
      if (--captureDepth_ == 0) EndValue();
      return;
    }
    if (frames_.empty()) return;
    const Frame f = frames_.back();
    frames_.pop_back();
    if (f.kind == Kind::Alternative && f.fallback) {
      --tentative_;  // no Choice came: the Fallback is the text
      if (tentative_ == 0 && out_->size() > maxBytes_) Fail();
    }
  }

  // A formatted cell's value: shown as its format shows the number, else as stored.
  void EndValue() {
    const std::string* code = frames_.back().code;
    char* end = nullptr;
    const double v = std::strtod(value_.c_str(), &end);
    if (end != value_.c_str() && *end == '\0') {
      const std::optional<std::string> shown = pullwords::FormatNumber(v, *code);
      if (shown) {
        Append(shown->data(), shown->size());
        return;
      }
    }
    Append(value_.data(), value_.size());
  }

  void Text(const xmlChar* text, int length) {
    if (skipDepth_ > 0 || frames_.empty()) return;
    if (captureDepth_ > 0) {
      value_.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
      return;
    }
    if (frames_.back().kind == Kind::Alternative) return;  // only the chosen child's text
    Append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  }

  static TextStream* Of(void* parser) {
    return static_cast<TextStream*>(static_cast<xmlParserCtxtPtr>(parser)->_private);
  }
  static void StartElement(void* parser, const xmlChar* local, const xmlChar*, const xmlChar* uri, int,
                           const xmlChar**, int attributeCount, int, const xmlChar** attributes) {
    Of(parser)->Start(local, uri, attributeCount, attributes);
  }
  static void EndElement(void* parser, const xmlChar*, const xmlChar*, const xmlChar*) { Of(parser)->End(); }
  static void Characters(void* parser, const xmlChar* text, int length) { Of(parser)->Text(text, length); }

  xmlSAXHandler sax_{};
  xmlParserCtxtPtr ctxt_ = nullptr;
  std::string* out_ = nullptr;
  std::size_t maxBytes_ = 0;
  const WorkbookStyles* styles_ = nullptr;
  std::vector<Frame> frames_;
  int skipDepth_ = 0;     // depth inside a left-out element
  int captureDepth_ = 0;  // depth inside a cell's value
  int tentative_ = 0;     // Fallbacks read whose AlternateContent has not ended
  bool failed_ = false;
  std::string value_;
  std::string attribute_;
};

xmlDocPtr ReadXml(const std::string& path) {
  return xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

}  // namespace

bool GetWorkbookStyles(const std::string& path, WorkbookStyles* styles) {
  styles->cellFormats.clear();
  xmlDocPtr doc = ReadXml(path);
  if (doc == nullptr) return false;
  const xmlNode* root = xmlDocGetRootElement(doc);
  const bool isStyles = root != nullptr && IsSheet(root, "styleSheet");
  if (isStyles) {
    std::map<long, std::string> custom;
    for (const xmlNode* part = root->children; part != nullptr; part = part->next) {
      if (IsSheet(part, "numFmts")) {
        for (const xmlNode* f = part->children; f != nullptr; f = f->next) {
          if (!IsSheet(f, "numFmt")) continue;
          const auto id = Attribute(f, "numFmtId");
          const auto code = Attribute(f, "formatCode");
          if (id && code) custom[std::strtol(id->c_str(), nullptr, 10)] = *code;
        }
      } else if (IsSheet(part, "cellXfs")) {
        for (const xmlNode* xf = part->children; xf != nullptr; xf = xf->next) {
          if (!IsSheet(xf, "xf")) continue;
          const auto id = Attribute(xf, "numFmtId");
          const long number = id ? std::strtol(id->c_str(), nullptr, 10) : 0;
          const auto it = custom.find(number);
          styles->cellFormats.push_back(it != custom.end()
                                            ? it->second
                                            : std::string(pullwords::BuiltInNumberFormat(static_cast<int>(number))));
        }
      }
    }
  }
  xmlFreeDoc(doc);
  return isStyles;
}

bool GetXmlText(const std::string& path, std::string* text, std::size_t maxBytes, const WorkbookStyles* styles) {
  // One reader per thread: its stacks and buffers serve every part the thread reads.
  thread_local TextStream stream;
  return stream.Read(path, maxBytes, styles, text);
}

std::string GetXmlText(const std::string& path, std::size_t maxBytes, const WorkbookStyles* styles) {
  std::string text;
  GetXmlText(path, &text, maxBytes, styles);
  return text;
}

}  // namespace kensora::scan
