// Fuzz target: rich text to plain text. The result must be valid UTF-8.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "scan/rtf_text.h"
#include "text/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool ok = false;
  const std::string text = kensora::scan::RtfToText(fuzzing::AsView(data, size), &ok);
  if (!kensora::text::IsValidUtf8(text)) fuzzing::Broken("RTF text is not UTF-8");
  if (!ok && !text.empty()) fuzzing::Broken("text from input that is not RTF");
  return 0;
}
