// GetZipSfxCheck: whether a program file holds a ZIP archive (a
// self-extracting ZIP).
#pragma once

#include <string>

namespace kensora::scan {

// True when the file holds a ZIP local file header ("PK" 3 4) at an offset
// that is a multiple of 16 whose compression method byte (8 bytes on) is 0
// (stored) or 8 (deflated). The file is read in pieces, never whole. A read
// error gives false.
bool GetZipSfxCheck(const std::string& path);

}  // namespace kensora::scan
