// OpenDocument filter (.odt, .ods, .odp): the paragraphs and headings of
// content.xml and of the page headers and footers in styles.xml.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "pullwords/filter.h"
#include "pullwords/gsf_stream.h"

namespace pullwords {

namespace {

// Elements are matched by this namespace URI, not by prefix, so a document that binds the text
// namespace to another prefix still matches.
constexpr const char* kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// True only for element nodes in the text namespace with the given local name; elements with no
// namespace never match.
bool IsText(const xmlNode* n, const char* local) {
  return n->type == XML_ELEMENT_NODE && n->ns != nullptr &&
         std::strcmp(reinterpret_cast<const char*>(n->ns->href), kTextNs) == 0 &&
         std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

// Declared ahead because Walk and CollectInline call each other.
void CollectInline(const xmlNode* node, std::string* out, std::vector<DocumentChunk>* chunks);

// Works at block level: each text:p or text:h sibling becomes one CHUNK_EOP chunk built from its
// inline content, and any other element is descended into, so paragraphs inside tables, lists and
// frames are still found.
void Walk(const xmlNode* node, std::vector<DocumentChunk>* chunks) {
  for (const xmlNode* n = node; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (IsText(n, "p") || IsText(n, "h")) {
      std::string para;
      CollectInline(n->children, &para, chunks);
      const std::u16string units = Utf8ToUtf16(para);
      // A paragraph with no text gives no chunk. Chunks pushed by CollectInline for notes come
      // before this chunk, because this one is pushed only after its content is collected.
      if (!units.empty()) chunks->push_back({CHUNK_EOP, units});
    } else {
      Walk(n->children, chunks);
    }
  }
}

void CollectInline(const xmlNode* node, std::string* out, std::vector<DocumentChunk>* chunks) {
  for (const xmlNode* n = node; n != nullptr; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content != nullptr) out->append(reinterpret_cast<const char*>(n->content));
    } else if (n->type != XML_ELEMENT_NODE) {
      continue;
    } else if (IsText(n, "s")) {
      // A text:s element stands for c spaces. atoi gives 0 for a missing or non-numeric value, so
      // the count is clamped to 1..1024: c="3" gives three spaces, and c="5000" gives 1024.
      int count = 1;
      if (xmlChar* c = xmlGetNsProp(n, reinterpret_cast<const xmlChar*>("c"),
                                    reinterpret_cast<const xmlChar*>(kTextNs))) {
        count = std::atoi(reinterpret_cast<const char*>(c));
        xmlFree(c);
      }
      if (count < 1) count = 1;
      if (count > 1024) count = 1024;
      out->append(static_cast<std::size_t>(count), ' ');
    } else if (IsText(n, "tab")) {
      out->push_back('\t');
    } else if (IsText(n, "line-break")) {
      out->push_back('\n');
    } else if (IsText(n, "note") || IsText(n, "p") || IsText(n, "h")) {
      Walk(n, chunks);  // notes and nested paragraphs become paragraphs of their own
    } else {
      CollectInline(n->children, out, chunks);
    }
  }
}

// Returns false only when libxml2 cannot parse the part; a part with no paragraphs still returns
// true.
bool ParseParagraphs(const std::string& xml, std::vector<DocumentChunk>* chunks) {
  // No network, no external entities or DTDs: only the part's own text.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  Walk(xmlDocGetRootElement(doc), chunks);
  xmlFreeDoc(doc);
  return true;
}

class OpenDocumentFilter final : public ChunkListFilter {
 public:
  using ChunkListFilter::ChunkListFilter;

 protected:
  // content.xml is required and styles.xml is optional; the manifest is checked first so a
  // protected file is reported before any parse.
  HRESULT Extract(std::vector<DocumentChunk>* chunks) override {
    GsfPtr<GsfInfile> zip = OpenZip(path());
    if (!zip) return FILTER_E_UNKNOWNFORMAT;
    std::string manifest;
    if (ReadChild(zip.get(), "META-INF/manifest.xml", kMaxStreamBytes, &manifest) &&
        manifest.find("encryption-data") != std::string::npos) {
      return FILTER_E_PASSWORD;
    }
    std::string content;
    // xmlReadMemory takes an int length, so larger parts are refused here.
    if (!ReadChild(zip.get(), "content.xml", kMaxStreamBytes, &content) ||
        content.size() > static_cast<std::size_t>(INT32_MAX) ||
        !ParseParagraphs(content, chunks)) {
      return FILTER_E_UNKNOWNFORMAT;
    }
    std::string styles;
    if (ReadChild(zip.get(), "styles.xml", kMaxStreamBytes, &styles) &&
        styles.size() <= static_cast<std::size_t>(INT32_MAX)) {
      // Chunks already taken from content.xml are kept whatever this parse returns.
      ParseParagraphs(styles, chunks);  // headers and footers; a bad styles part is ignored
    }
    return S_OK;
  }
};

}  // namespace

std::unique_ptr<FilterObject> MakeOpenDocumentFilter(const std::string& path) {
  return std::make_unique<OpenDocumentFilter>(path);
}

}  // namespace pullwords
