// The workbook writer library is loaded when the first workbook is written, not
// when the program starts: it brings libcrypto and minizip with it, whose loading
// and relocation cost every run of the scanner several milliseconds although
// most runs write no workbook. These definitions stand for the library's own
// functions (the declarations come from its header, so a changed signature does
// not compile) and forward to it. When the library cannot be loaded no workbook
// is made (workbook_new_opt gives NULL) and the export reports that it was not
// written; the other functions are only reached through a workbook.
#include <dlfcn.h>
#include <xlsxwriter.h>

#include <mutex>

namespace {

void* Library() {
  static void* const handle = [] {
    void* h = ::dlopen("libxlsxwriter.so.4", RTLD_NOW | RTLD_LOCAL);
    return h != nullptr ? h : ::dlopen("libxlsxwriter.so", RTLD_NOW | RTLD_LOCAL);
  }();
  return handle;
}

template <class F>
F Resolve(const char* name) {
  void* h = Library();
  return h != nullptr ? reinterpret_cast<F>(::dlsym(h, name)) : nullptr;
}

}  // namespace

// The library's function `name`, resolved on its first call.
#define KENSORA_FORWARD(name) \
  static const auto real = Resolve<decltype(&::name)>(#name)

extern "C" {

lxw_workbook* workbook_new_opt(const char* filename, lxw_workbook_options* options) {
  KENSORA_FORWARD(workbook_new_opt);
  return real != nullptr ? real(filename, options) : nullptr;
}

lxw_error workbook_close(lxw_workbook* workbook) {
  KENSORA_FORWARD(workbook_close);
  return real(workbook);
}

lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheetname) {
  KENSORA_FORWARD(workbook_add_worksheet);
  return real(workbook, sheetname);
}

lxw_format* workbook_add_format(lxw_workbook* workbook) {
  KENSORA_FORWARD(workbook_add_format);
  return real(workbook);
}

char* lxw_strerror(lxw_error error_num) {
  KENSORA_FORWARD(lxw_strerror);
  return real(error_num);
}

lxw_error worksheet_write_string(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, const char* string,
                                 lxw_format* format) {
  KENSORA_FORWARD(worksheet_write_string);
  return real(worksheet, row, col, string, format);
}

lxw_error worksheet_write_number(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, double number,
                                 lxw_format* format) {
  KENSORA_FORWARD(worksheet_write_number);
  return real(worksheet, row, col, number, format);
}

lxw_error worksheet_write_comment(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, const char* string) {
  KENSORA_FORWARD(worksheet_write_comment);
  return real(worksheet, row, col, string);
}

lxw_error worksheet_set_column(lxw_worksheet* worksheet, lxw_col_t first_col, lxw_col_t last_col, double width,
                               lxw_format* format) {
  KENSORA_FORWARD(worksheet_set_column);
  return real(worksheet, first_col, last_col, width, format);
}

void worksheet_freeze_panes(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col) {
  KENSORA_FORWARD(worksheet_freeze_panes);
  real(worksheet, row, col);
}

void format_set_font_color(lxw_format* format, lxw_color_t color) {
  KENSORA_FORWARD(format_set_font_color);
  real(format, color);
}

void format_set_bold(lxw_format* format) {
  KENSORA_FORWARD(format_set_bold);
  real(format);
}

void format_set_num_format(lxw_format* format, const char* num_format) {
  KENSORA_FORWARD(format_set_num_format);
  real(format, num_format);
}

void format_set_align(lxw_format* format, uint8_t alignment) {
  KENSORA_FORWARD(format_set_align);
  real(format, alignment);
}

void format_set_bg_color(lxw_format* format, lxw_color_t color) {
  KENSORA_FORWARD(format_set_bg_color);
  real(format, color);
}

void format_set_border(lxw_format* format, uint8_t style) {
  KENSORA_FORWARD(format_set_border);
  real(format, style);
}

}  // extern "C"
