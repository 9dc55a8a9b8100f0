// The stored form of a system dictionary written as UTF-8 lines, for the tests.
#pragma once

#include <string>
#include <vector>

#include "app/protected_file.h"
#include "text/encoding.h"

namespace kensora::rules::testing {

inline std::string Stored(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += text::ToCp932(l) + "\r\n";
  return app::GetInvertBytes(text);
}

}  // namespace kensora::rules::testing
