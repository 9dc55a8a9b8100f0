// Fuzz target: the text of an XML file, with a small text limit so that long
// outputs take the limit path too. The result must be valid UTF-8 within the limit.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "scan/xml_text.h"
#include "text/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::ScratchFolder() + "/doc.xml";
  fuzzing::WriteWhole(path, fuzzing::AsView(data, size));
  constexpr std::size_t kLimit = 4096;
  const std::string text = kensora::scan::GetXmlText(path, kLimit);
  if (text.size() > kLimit) fuzzing::Broken("XML text beyond the limit");
  if (!kensora::text::IsValidUtf8(text)) fuzzing::Broken("XML text is not UTF-8");
  return 0;
}
