// Whether PDF files can be read (KVMDIFLT), for the settings dialog.
//
// On this platform PDF text comes from the PDF filter inside the text
// extraction component; there is no separate PDF reader to ask.
#pragma once

#include <string>

namespace kensora::scan {

struct PdfFilterStatus {
  int status = 0;           // 0 no PDF filter, 1 a supported reader, 2 the PDF filter is present
  std::string versionText;  // the reader's version: always empty here
};

// Status 2 when "PullWords.TextExtractor" is registered and its library file
// exists (the library carries the PDF filter), else 0.
PdfFilterStatus GetPdfIFilterStatus();

// The version of a shared library from its file name, as four decimal numbers
// joined by "." ("libPullWords.so.1.0.0.1" -> "1.0.0.1", missing numbers are
// 0), and its first number separately. Symbolic links are resolved first.
// Empty texts when the file is missing or its name carries no version.
std::string GetFileVersionText(const std::string& path, std::string* firstNumber = nullptr);

}  // namespace kensora::scan
