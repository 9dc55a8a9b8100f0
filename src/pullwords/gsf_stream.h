// Small helpers over libgsf for the filters: open a file as an OLE2 compound
// document or a ZIP package, and read one stream whole with a size cap.
#pragma once

#include <gsf/gsf.h>

#include <cstddef>
#include <memory>
#include <string>

namespace pullwords {

struct GObjectUnref {
  void operator()(void* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <typename T>
using GsfPtr = std::unique_ptr<T, GObjectUnref>;

// Opens the file as an OLE2 compound document / a ZIP package; null on failure.
GsfPtr<GsfInfile> OpenOle(const std::string& path);
GsfPtr<GsfInfile> OpenZip(const std::string& path);

// Reads the child stream `name` (a path with "/" between levels) whole into
// `out`. False when it is missing, unreadable or longer than `maxBytes`.
bool ReadChild(GsfInfile* infile, const std::string& name, std::size_t maxBytes, std::string* out);

// Largest stream a filter reads into memory.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{512} << 20;

}  // namespace pullwords
