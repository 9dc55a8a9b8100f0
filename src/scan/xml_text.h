// GetXmlText (KVMDXMLT): the text content of an XML file through libxml2.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kensora::scan {

// The number formats of a workbook (its styles part): the format code of each
// cell format, by the cell's style index; empty for General and for the
// built-in formats that are not rendered.
struct WorkbookStyles {
  std::vector<std::string> cellFormats;
};

// Reads the styles part of an Office Open XML workbook; false when the file
// is not one.
bool GetWorkbookStyles(const std::string& path, WorkbookStyles* styles);

// All text of the document in document order (text and CDATA, white space
// kept), as UTF-8; the parser takes the encoding from the document's own
// declaration. Empty on any failure, including text longer than `maxBytes`.
// Nothing is fetched from the network and no external entity or DTD is read.
// Of markup-compatibility alternatives (mc:AlternateContent) only the chosen
// one is read: the first mc:Choice, else the mc:Fallback. With `styles`, the
// number cells of a worksheet part give the text their number format shows.
std::string GetXmlText(const std::string& path, std::size_t maxBytes = std::size_t{256} << 20,
                       const WorkbookStyles* styles = nullptr);
// The same into `text` (replaced), whose storage is reused; false on any failure (and
// `text` is empty then). The file is read as a stream: no tree of it is built.
bool GetXmlText(const std::string& path, std::string* text, std::size_t maxBytes = std::size_t{256} << 20,
                const WorkbookStyles* styles = nullptr);

}  // namespace kensora::scan
