// Fuzz target: the Word, Excel and PowerPoint 97-2003 readers of PullWords through
// their filter objects (Init, then every chunk and its text).
//
// The first byte chooses the reader and whether the rest is a whole compound file
// or the content of the streams the reader looks for, which the target packs into
// a compound file itself (random bytes rarely make a valid container, and the
// record parsers behind it are what needs exercising). For Word the first two
// bytes of the content give the length of the WordDocument stream; the rest is the
// table stream, stored under both table names.
#include <gsf/gsf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_common.h"
#include "pullwords/filter.h"

using namespace pullwords;

namespace {

void AddStream(GsfOutfile* ole, const char* name, std::string_view bytes) {
  GsfOutput* child = gsf_outfile_new_child(ole, name, FALSE);
  if (child == nullptr) std::abort();
  gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
  gsf_output_close(child);
  g_object_unref(child);
}

void WriteCompound(const std::string& path,
                   const std::vector<std::pair<const char*, std::string_view>>& streams) {
  GError* err = nullptr;
  GsfOutput* out = gsf_output_stdio_new(path.c_str(), &err);
  if (err != nullptr) g_error_free(err);
  if (out == nullptr) std::abort();
  GsfOutfile* ole = gsf_outfile_msole_new(out);
  for (const auto& [name, bytes] : streams) AddStream(ole, name, bytes);
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(out);
}

void Drain(IFilter* filter) {
  std::uint32_t flags = 0;
  if (filter->Init(IFILTER_INIT_CANON_PARAGRAPHS, 0, nullptr, &flags) != S_OK) return;
  for (int chunks = 0; chunks < 100000; ++chunks) {
    StatChunk stat;
    if (filter->GetChunk(&stat) != S_OK) return;
    char16_t buffer[257];
    for (;;) {
      std::uint32_t units = 256;
      const HRESULT hr = filter->GetText(&units, buffer);
      if (units > 256) fuzzing::Broken("GetText copied more than the buffer holds");
      if (hr != S_OK) break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = [] {
    gsf_init();
    return true;
  }();
  (void)initialised;
  if (size < 1) return 0;
  const int kind = data[0] % 3;
  const bool wholeFile = (data[0] & 0x80) != 0;
  const std::string_view body = fuzzing::AsView(data + 1, size - 1);
  const std::string path = fuzzing::ScratchFolder() + "/doc";

  if (wholeFile) {
    fuzzing::WriteWhole(path, body);
  } else if (kind == 0) {
    std::size_t docLength = 0;
    std::string_view rest = body;
    if (rest.size() >= 2) {
      docLength = static_cast<unsigned char>(rest[0]) | (static_cast<unsigned char>(rest[1]) << 8);
      rest.remove_prefix(2);
    }
    const std::string_view doc = rest.substr(0, docLength);
    const std::string_view table = rest.substr(doc.size());
    WriteCompound(path, {{"WordDocument", doc}, {"0Table", table}, {"1Table", table}});
  } else if (kind == 1) {
    WriteCompound(path, {{"Workbook", body}});
  } else {
    WriteCompound(path, {{"PowerPoint Document", body}});
  }

  std::unique_ptr<FilterObject> object = kind == 0   ? MakeWordFilter(path)
                                         : kind == 1 ? MakeExcelFilter(path)
                                                     : MakePowerPointFilter(path);
  if (IFilter* filter = object->QueryFilter()) Drain(filter);
  return 0;
}
