// PDF filter through poppler (poppler-data supplies the Japanese character
// maps, without which CID fonts of Japanese PDFs do not decode).
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>

#include "pullwords/filter.h"

namespace pullwords {

namespace {

void QuietPoppler(const std::string&, void*) {}

class PdfFilter final : public ChunkListFilter {
 public:
  using ChunkListFilter::ChunkListFilter;

 protected:
  HRESULT Extract(std::vector<DocumentChunk>* chunks) override {
    poppler::set_debug_error_function(&QuietPoppler, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path()));
    if (!doc) return FILTER_E_UNKNOWNFORMAT;  // damaged or not a PDF
    if (doc->is_locked()) return FILTER_E_PASSWORD;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      const poppler::ustring text = page->text();
      std::u16string units(text.begin(), text.end());
      AppendParagraphs(units, chunks);
    }
    return S_OK;
  }
};

}  // namespace

std::unique_ptr<FilterObject> MakePdfFilter(const std::string& path) {
  return std::make_unique<PdfFilter>(path);
}

}  // namespace pullwords
