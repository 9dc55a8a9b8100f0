// The text a spreadsheet shows for a number through the cell's number format,
// shared by the .xls filter and the Office Open XML workbook reader. A cell
// that holds 312345678 under the format 00-0000-0000 shows 03-1234-5678, and
// that is the text people read, so it is the text to search.
//
// Rendered: digit placeholders (0 # ?), the decimal point, thousands
// separators and scaling commas, percent, quoted and escaped literals and any
// other literal character, padding (_x) and fills (*x), colours and locale
// brackets, and up to four sections (positive; negative; zero; text).
// Not rendered (the caller keeps the number's plain text): dates and times,
// scientific notation, fractions, conditions, other numeral systems.
// Self-contained: both the component and the program compile it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pullwords {

// The number the way a cell without a format ("General") shows it.
std::string GeneralNumberText(double value);

// The text of `value` under the format code `code` (UTF-8); nullopt when the
// code is General, empty or a kind not rendered here.
std::optional<std::string> FormatNumber(double value, std::string_view code);

// The code of a built-in format by its number; empty for General and for the
// built-in formats not rendered here (dates, times, fractions).
std::string_view BuiltInNumberFormat(int id);

}  // namespace pullwords
