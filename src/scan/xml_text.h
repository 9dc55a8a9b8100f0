// GetXmlText (KVMDXMLT): the text content of an XML file through libxml2.
#pragma once

#include <cstddef>
#include <string>

namespace kensora::scan {

// All text of the document in document order (text and CDATA, white space
// kept), as UTF-8; the parser takes the encoding from the document's own
// declaration. Empty on any failure, including text longer than `maxBytes`.
// Nothing is fetched from the network and no external entity or DTD is read.
std::string GetXmlText(const std::string& path, std::size_t maxBytes = std::size_t{256} << 20);

}  // namespace kensora::scan
