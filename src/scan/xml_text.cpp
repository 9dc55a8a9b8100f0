#include "scan/xml_text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace kensora::scan {

namespace {

// Appends the text below `node`; false when the text grows past the cap.
bool Collect(const xmlNode* node, std::string* out, std::size_t maxBytes, int depth) {
  if (depth > 256) return true;  // entity references nest no deeper than this
  for (const xmlNode* n = node; n != nullptr; n = n->next) {
    switch (n->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (n->content != nullptr) {
          out->append(reinterpret_cast<const char*>(n->content));
          if (out->size() > maxBytes) return false;
        }
        break;
      case XML_ELEMENT_NODE:
        if (!Collect(n->children, out, maxBytes, depth)) return false;
        break;
      case XML_ENTITY_REF_NODE:
        // An internal entity: its replacement text belongs to the document's text.
        if (n->children != nullptr && n->children->type == XML_ENTITY_DECL) {
          const auto* ent = reinterpret_cast<const xmlEntity*>(n->children);
          if (ent->etype == XML_INTERNAL_GENERAL_ENTITY &&
              !Collect(ent->children, out, maxBytes, depth + 1)) {
            return false;
          }
        }
        break;
      default:
        break;  // comments, processing instructions
    }
  }
  return true;
}

}  // namespace

std::string GetXmlText(const std::string& path, std::size_t maxBytes) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return {};
  std::string text;
  const bool ok = Collect(xmlDocGetRootElement(doc), &text, maxBytes, 0);
  xmlFreeDoc(doc);
  return ok ? text : std::string();
}

}  // namespace kensora::scan
