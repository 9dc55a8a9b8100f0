// Fuzz target: the parser of 7z's technical listing, whose member count and size
// sum decide whether an archive is expanded at all.
#include <cstdint>

#include "fuzz_common.h"
#include "scan/seven_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t members = 0, bytes = 0;
  kensora::scan::ParseArchiveListing(fuzzing::AsView(data, size), &members, &bytes);
  if (members > size) fuzzing::Broken("more members than listing lines");
  return 0;
}
