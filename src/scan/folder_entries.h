// The entries of an open folder, read with getdents64 straight into one buffer per
// thread: no directory stream, whose opening costs a duplicate descriptor (the walk's),
// an fstat and two fcntl calls per folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace kensora::scan {

// Calls `each(name, d_type)` for every entry of the folder open as `fd` but "." and "..",
// in the order the file system lists them (readdir's order). The folder's read position
// moves to its end. False when a read failed (the entries before it were given, as a
// directory stream's reads end at the error). `each` must not read a folder itself.
bool ForEachFolderEntry(int fd, const std::function<void(const char* name, unsigned char type)>& each);

}  // namespace kensora::scan
