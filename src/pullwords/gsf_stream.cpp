/*
 * Opens a file with libgsf as an OLE2 compound document or a ZIP archive, and reads one named
 * stream whole into a string under a byte cap. OpenOle and OpenZip share OpenInput, and each hands
 * back an owning pointer that is null on any failure. ReadChild takes that infile, walks a
 * slash-separated name down through nested storages, then reads the final stream in fixed-size
 * pieces.
 */
#include "pullwords/gsf_stream.h"

#include <vector>

namespace pullwords {

namespace {

GsfPtr<GsfInput> OpenInput(const std::string& path) {
  // A function-local static runs gsf_init exactly once per process, on the first open, and C++
  // makes that initialisation thread-safe.
  static const bool initialised = [] {
    gsf_init();
    return true;
  }();
  (void)initialised;
  GError* err = nullptr;
  GsfInput* input = gsf_input_stdio_new(path.c_str(), &err);
  // The error detail is dropped, so callers see failure only as a null pointer.
  if (err != nullptr) g_error_free(err);
  return GsfPtr<GsfInput>(input);
}

}  // namespace

GsfPtr<GsfInfile> OpenOle(const std::string& path) {
  GsfPtr<GsfInput> input = OpenInput(path);
  if (!input) return nullptr;
  GError* err = nullptr;
  GsfInfile* infile = gsf_infile_msole_new(input.get(), &err);
  if (err != nullptr) g_error_free(err);
  return GsfPtr<GsfInfile>(infile);
}

GsfPtr<GsfInfile> OpenZip(const std::string& path) {
  GsfPtr<GsfInput> input = OpenInput(path);
  if (!input) return nullptr;
  GError* err = nullptr;
  GsfInfile* infile = gsf_infile_zip_new(input.get(), &err);
  if (err != nullptr) g_error_free(err);
  return GsfPtr<GsfInfile>(infile);
}

bool ReadChild(GsfInfile* infile, const std::string& name, std::size_t maxBytes, std::string* out) {
  out->clear();
  if (infile == nullptr) return false;
  // For "a/b/c", "a" is looked up in infile and "b" in "a", and "c" must be the stream; holder
  // owns the current intermediate storage and dir points into it.
  GsfPtr<GsfInput> child;
  GsfInfile* dir = infile;
  GsfPtr<GsfInput> holder;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos
                                                                           : slash - start);
    GsfInput* next = gsf_infile_child_by_name(dir, part.c_str());
    if (next == nullptr) return false;
    if (slash == std::string::npos) {
      child.reset(next);
      break;
    }
    if (!GSF_IS_INFILE(next)) {
      g_object_unref(next);
      return false;
    }
    holder.reset(next);
    dir = GSF_INFILE(next);
    start = slash + 1;
  }
  // Read to the end in pieces: the declared size of a packed stream may lie.
  std::vector<guint8> piece(65536);
  for (;;) {
    const gsf_off_t remaining = gsf_input_remaining(child.get());
    if (remaining <= 0) break;
    const std::size_t n = static_cast<std::size_t>(
        remaining < static_cast<gsf_off_t>(piece.size()) ? remaining : piece.size());
    if (gsf_input_read(child.get(), n, piece.data()) == nullptr) return false;
    // The cap is checked before appending, so a stream of exactly maxBytes passes; on failure out
    // keeps the prefix read so far.
    if (out->size() + n > maxBytes) return false;
    out->append(reinterpret_cast<const char*>(piece.data()), n);
  }
  return true;
}

}  // namespace pullwords
