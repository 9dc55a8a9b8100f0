/*
 * Answers the settings dialog's PDF question from the component registry, and derives a shared
 * library's version purely from the digits after ".so." in its resolved file name.
 */
#include "scan/pdf_filter_status.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/component_registry.h"
#include "scan/text_make.h"

namespace kensora::scan {

PdfFilterStatus GetPdfIFilterStatus() {
  PdfFilterStatus result;
  platform::ComponentClass cls;
  std::error_code ec;
  // Both the registry lookup and a regular library file are required; the error_code overload
  // turns a missing file into false rather than an exception.
  if (platform::FindComponentClass(kTextExtractorProgId, &cls) == platform::kStatusOk &&
      std::filesystem::is_regular_file(cls.library, ec)) {
    result.status = 2;
  }
  return result;
}

std::string GetFileVersionText(const std::string& path, std::string* firstNumber) {
  if (firstNumber != nullptr) firstNumber->clear();
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec || !std::filesystem::is_regular_file(real, ec)) return {};
  const std::string name = real.filename().string();
  const std::size_t so = name.find(".so.");
  if (so == std::string::npos) return {};
  std::vector<std::string> numbers;
  std::string current;
  for (std::size_t i = so + 4; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (current.empty() || current.size() > 5) return {};
      numbers.push_back(current);
      current.clear();
    } else if (std::isdigit(static_cast<unsigned char>(name[i]))) {
      current.push_back(name[i]);
    } else {
      return {};
    }
  }
  if (numbers.empty() || numbers.size() > 4) return {};
  while (numbers.size() < 4) numbers.push_back("0");
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    text += (i ? "." : "") + std::to_string(std::stoul(numbers[i]));
  }
  if (firstNumber != nullptr) *firstNumber = std::to_string(std::stoul(numbers[0]));
  return text;
}

}  // namespace kensora::scan
