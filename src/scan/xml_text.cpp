#include "scan/xml_text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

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

std::string NodeText(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  if (v == nullptr) return {};
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

class Collector {
 public:
  Collector(std::string* out, std::size_t maxBytes, const WorkbookStyles* styles)
      : out_(out), maxBytes_(maxBytes), styles_(styles) {}

  // Appends the text of `node` and its following siblings; false when the
  // text grows past the cap.
  bool Collect(const xmlNode* node, int depth) {
    if (depth > 256) return true;  // entity references nest no deeper than this
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
      if (!One(n, depth)) return false;
    }
    return true;
  }

 private:
  bool One(const xmlNode* n, int depth) {
    switch (n->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        return n->content == nullptr || Append(reinterpret_cast<const char*>(n->content));
      case XML_ELEMENT_NODE:
        if (Is(n, kCompatibility, "AlternateContent")) return Alternative(n, depth);
        if (styles_ != nullptr && IsSheet(n, "c")) return Cell(n, depth);
        return Collect(n->children, depth);
      case XML_ENTITY_REF_NODE:
        // An internal entity: its replacement text belongs to the document's text.
        if (n->children != nullptr && n->children->type == XML_ENTITY_DECL) {
          const auto* ent = reinterpret_cast<const xmlEntity*>(n->children);
          if (ent->etype == XML_INTERNAL_GENERAL_ENTITY) return Collect(ent->children, depth + 1);
        }
        return true;
      default:
        return true;  // comments, processing instructions
    }
  }

  bool Append(const char* text) {
    out_->append(text);
    return out_->size() <= maxBytes_;
  }

  // The same content in several forms (a drawing and its legacy copy): the
  // first choice is the one read, the fallback only when there is no choice.
  bool Alternative(const xmlNode* n, int depth) {
    const xmlNode* fallback = nullptr;
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
      if (Is(c, kCompatibility, "Choice")) return Collect(c->children, depth);
      if (fallback == nullptr && Is(c, kCompatibility, "Fallback")) fallback = c;
    }
    return fallback == nullptr || Collect(fallback->children, depth);
  }

  // A worksheet cell: a number under a format reads as the format shows it.
  bool Cell(const xmlNode* n, int depth) {
    const std::optional<std::string> type = Attribute(n, "t");
    const std::optional<std::string> style = Attribute(n, "s");
    const std::string* code = nullptr;
    if ((!type || *type == "n") && style) {
      char* end = nullptr;
      const unsigned long index = std::strtoul(style->c_str(), &end, 10);
      if (end != style->c_str() && *end == '\0' && index < styles_->cellFormats.size() &&
          !styles_->cellFormats[index].empty()) {
        code = &styles_->cellFormats[index];
      }
    }
    if (code == nullptr) return Collect(n->children, depth);
    for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
      if (IsSheet(c, "v")) {
        const std::string value = NodeText(c);
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        std::optional<std::string> shown;
        if (end != value.c_str() && *end == '\0') shown = pullwords::FormatNumber(v, *code);
        if (!Append(shown ? shown->c_str() : value.c_str())) return false;
      } else if (!One(c, depth)) {
        return false;
      }
    }
    return true;
  }

  std::string* out_;
  std::size_t maxBytes_;
  const WorkbookStyles* styles_;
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

std::string GetXmlText(const std::string& path, std::size_t maxBytes, const WorkbookStyles* styles) {
  xmlDocPtr doc = ReadXml(path);
  if (doc == nullptr) return {};
  std::string text;
  Collector collector(&text, maxBytes, styles);
  const bool ok = collector.Collect(xmlDocGetRootElement(doc), 0);
  xmlFreeDoc(doc);
  return ok ? text : std::string();
}

}  // namespace kensora::scan
