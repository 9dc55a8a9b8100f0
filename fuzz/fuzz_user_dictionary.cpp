// Fuzz target: the deciphered content of a user dictionary, in both modes (the
// first byte chooses), and the word variants of every line.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "rules/user_dictionary.h"

using namespace kensora::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] & 1;
  const std::string plain(fuzzing::AsView(data + 1, size - 1));
  UserDictionary slot;
  ParseUserDictionary(plain, mode, slot);
  if (slot.words.size() > kUserDicWordLimit) fuzzing::Broken("more words than the limit");
  if (slot.minCount < 0 || slot.maxCount < 0) fuzzing::Broken("negative count");
  UserDicWordVariants(plain.substr(0, 256));
  return 0;
}
