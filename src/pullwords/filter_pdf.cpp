// PDF filter through poppler (poppler-data supplies the Japanese character
// maps, without which CID fonts of Japanese PDFs do not decode).
//
// The page text is laid out as poppler lays out a page for reading, with
// every annotation drawn except form-field widgets; the values of the form
// fields follow the pages. A widget's appearance is only a picture of its
// field's value, and one that poppler has to build itself is drawn with a
// Latin font that drops every Japanese character, so the value is read once,
// from the field. Paragraphs of white space only (a scanned page gives a
// form feed) are dropped, so an image-only document has no text at all.
#include <Annot.h>
#include <ErrorCodes.h>
#include <Form.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <goo/GooString.h>
#include <goo/gmem.h>

#include <memory>
#include <mutex>
#include <optional>

#include "pullwords/filter.h"

namespace pullwords {

namespace {

void QuietPoppler(ErrorCategory, Goffset, const char*) {}

void InitPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    globalParams->setTextEncoding("UTF-8");
    setErrorCallback(&QuietPoppler);
  });
}

bool DrawAnnotation(Annot* annot, void*) { return annot->getType() != Annot::typeWidget; }

// A PDF text string (UTF-16 with its byte order mark, or PDFDocEncoding).
std::u16string PdfText(const GooString* s) {
  if (s == nullptr || s->getLength() == 0) return {};
  Unicode* ucs4 = nullptr;
  const int n = TextStringToUCS4(s->toStr(), &ucs4);
  std::u16string out;
  for (int i = 0; i < n; ++i) {
    std::uint32_t cp = ucs4[i];
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
    }
  }
  gfree(ucs4);
  return out;
}

// The value a field shows: the text of a text field, the chosen items of a
// list or combo box (or what was typed into an editable one). Buttons and
// signatures carry no text of their own.
void AppendFieldValues(FormField* field, std::vector<DocumentChunk>* chunks, int depth) {
  if (field == nullptr || depth > 64) return;
  for (int i = 0; i < field->getNumChildren(); ++i) {
    AppendFieldValues(field->getChildren(i), chunks, depth + 1);
  }
  if (field->getNumChildren() > 0) return;
  if (field->getType() == formText) {
    AppendParagraphs(PdfText(static_cast<FormFieldText*>(field)->getContent()), chunks);
  } else if (field->getType() == formChoice) {
    auto* choice = static_cast<FormFieldChoice*>(field);
    bool any = false;
    for (int i = 0; i < choice->getNumChoices(); ++i) {
      if (choice->isSelected(i)) {
        AppendParagraphs(PdfText(choice->getChoice(i)), chunks);
        any = true;
      }
    }
    if (!any && choice->isCombo() && choice->getNumWidgets() > 0) {
      auto* widget = static_cast<FormWidgetChoice*>(choice->getWidget(0));
      AppendParagraphs(PdfText(widget->getEditChoice()), chunks);
    }
  }
}

class PdfFilter final : public ChunkListFilter {
 public:
  using ChunkListFilter::ChunkListFilter;

 protected:
  HRESULT Extract(std::vector<DocumentChunk>* chunks) override {
    InitPoppler();
    auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path()));
    if (!doc->isOk()) {
      return doc->getErrorCode() == errEncrypted ? FILTER_E_PASSWORD : FILTER_E_UNKNOWNFORMAT;
    }
    const int pages = doc->getNumPages();
    for (int i = 1; i <= pages; ++i) {
      Page* page = doc->getPage(i);
      if (page == nullptr) continue;
      TextOutputDev device(nullptr, true, 0, false, false);
      if (!device.isOk()) continue;
      doc->displayPage(&device, i, 72, 72, 0, false, true, false, nullptr, nullptr, &DrawAnnotation,
                       nullptr);
      PDFRectangle box = *page->getCropBox();
      if (page->getRotate() == 90 || page->getRotate() == 270) {
        std::swap(box.x1, box.y1);
        std::swap(box.x2, box.y2);
      }
      std::unique_ptr<GooString> text(device.getText(box.x1, box.y1, box.x2, box.y2));
      if (text) AppendParagraphs(Utf8ToUtf16(text->toStr()), chunks);
    }
    if (Form* form = doc->getCatalog()->getForm()) {
      for (int i = 0; i < form->getNumFields(); ++i) AppendFieldValues(form->getRootField(i), chunks, 0);
    }
    std::erase_if(*chunks, [](const DocumentChunk& c) { return IsBlankText(c.text); });
    return S_OK;
  }
};

}  // namespace

std::unique_ptr<FilterObject> MakePdfFilter(const std::string& path) {
  return std::make_unique<PdfFilter>(path);
}

}  // namespace pullwords
