#include "detect/fast_charsets.h"

namespace kensora::detect {

bool FastEucJpUtf16le(std::string_view, std::string&) { return false; }

bool FastIso2022JpUtf16le(std::string_view, std::string&) { return false; }

}  // namespace kensora::detect
