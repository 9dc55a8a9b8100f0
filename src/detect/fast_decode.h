// Table-driven code page 932 decoding of detector windows: the same text the
// converter gives (FromSjisBytes), without a converter call per window.
#pragma once

#include <string>
#include <string_view>

namespace kensora::detect {

// The bytes decoded from code page 932 as FromSjisBytes decodes them (damaged
// bytes become "?").
std::u16string FastFromSjisBytes(std::string_view bytes);

// SjisWindow through the tables: `n` bytes from `pos`, decoded and trimmed.
std::u16string FastSjisWindow(std::string_view bytes, std::size_t pos, std::size_t n);

}  // namespace kensora::detect
