// Fuzz target: reading a search history log. The header's length and checksum are
// set to match the payload first (a checksum stops random bytes at the door, and the
// decoder behind it is what needs exercising). A log that decodes must encode and
// decode again to the same bytes, and open as a file without failing.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_common.h"
#include "results/search_log.h"

using namespace kensora::results;

namespace {

constexpr std::size_t kHeaderSize = 16 + 4 + 8 + 4;

void PutLe(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(fuzzing::AsView(data, size));
  if (bytes.size() >= kHeaderSize) {
    const std::string_view payload = std::string_view(bytes).substr(kHeaderSize);
    PutLe(bytes, 20, payload.size(), 8);
    PutLe(bytes, 28, LogChecksum(payload), 4);
  }
  ResultsGrid grid;
  if (!DecodeSearchLog(bytes, grid)) return 0;
  const std::string again = EncodeSearchLog(grid);
  ResultsGrid second;
  if (!DecodeSearchLog(again, second)) fuzzing::Broken("re-encoded log refused");
  if (EncodeSearchLog(second) != again) fuzzing::Broken("log not stable through a round trip");
  // Saved through the writer's small buffer, the file holds the whole encoding's bytes.
  const std::string saved = fuzzing::ScratchFolder() + "/SAVED.PLG";
  if (SaveSearchLog(second, saved)) {
    std::ifstream in(saved, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (written != EncodeSearchLog(second)) fuzzing::Broken("saved log differs from its encoding");
  }

  const std::string path = fuzzing::ScratchFolder() + "/LOG.PLG";
  fuzzing::WriteWhole(path, bytes);
  ResultsGrid opened;
  OpenSearchLog(path, opened);
  return 0;
}
