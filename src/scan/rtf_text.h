// Rich text to plain text: the program's own converter, standing in for the
// rich text control's "save as plain text".
#pragma once

#include <string>
#include <string_view>

namespace kensora::scan {

// Converts RTF bytes to UTF-8 plain text: \uN escapes (with their \ucN
// fallbacks skipped), \'hh bytes and raw 8-bit bytes decoded in the code
// page of the document (\ansicpg) or of the current font's charset, paragraph
// and line marks as CR LF, cells as tabs; destinations that carry no body
// text (font, colour and style tables, document information, pictures,
// objects' data, field instructions, "\*" destinations) are skipped.
// `ok` (optional) is false when the input is not RTF.
std::string RtfToText(std::string_view rtf, bool* ok = nullptr);

}  // namespace kensora::scan
