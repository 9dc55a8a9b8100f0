// Fuzz target: the exclusion and inclusion lists. The input is the deciphered text
// of a list file (or, with the first byte's high bit set, the enciphered file as it
// lies in the data root). Every entry then serves as a wildcard pattern; the
// prepared pattern must answer as the one-off match does.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "rules/lists.h"

using namespace kensora::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const ListKind kind = static_cast<ListKind>(data[0] & 3);
  const bool enciphered = (data[0] & 0x80) != 0;
  const std::string_view body = fuzzing::AsView(data + 1, size - 1);

  ListSets sets;
  if (enciphered) {
    const std::string& folder = fuzzing::ScratchFolder();
    fuzzing::WriteWhole(folder + "/" + ListFileName(kind), body);
    LoadListFile(folder, kind, sets);
  } else {
    ParseListText(kind, body, sets);
  }

  const KeySet& set = ListSet(kind, sets);
  MakeListText(kind, set.Keys());
  // Bound the pairwise matching so one input stays quick.
  std::size_t matched = 0;
  for (const std::string& pattern : set) {
    const LikePattern prepared(pattern);
    for (const std::string& text : set) {
      if (++matched > 64) return 0;
      if (prepared.Match(text) != LikeMatch(text, pattern)) fuzzing::Broken("prepared pattern differs");
    }
  }
  return 0;
}
