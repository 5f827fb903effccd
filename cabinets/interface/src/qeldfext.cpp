// qeldfext.cpp - the data-format tables: file extensions and the names the dialogs show.
#include "qeldfutil.h"

namespace qeldf {
namespace {

struct FormatRow {
  uint32_t code;
  const char* extension;
  const char* name;      // shown by the dialogs; null where a format has none
  bool systemOnly;       // known only to the system cabinet's table
};

constexpr FormatRow kFormats[] = {
    {QELDF_FMT_BLA, "BLA", nullptr, false},
    {QELDF_FMT_TIF, "TIF", "TIFF", false},
    {QELDF_FMT_BMP, "BMP", "Bitmap", false},
    {QELDF_FMT_PCX, "PCX", "PCX", false},
    {QELDF_FMT_DCX, "DCX", "DCX", false},
    {QELDF_FMT_XDW, "XDW", "XDW image format", false},
    {QELDF_FMT_JPG, "JPG", "JPEG", false},
    {QELDF_FMT_TXT, "TXT", nullptr, true},
    {QELDF_FMT_PDF, "PDF", "PDF", false},
};

constexpr const char* kDefaultExtension = "DAT";

const FormatRow* find(uint32_t code) {
  for (const FormatRow& row : kFormats) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

const char* extensionFor(uint32_t dataFormatCode, ExtTable table) {
  const FormatRow* row = find(dataFormatCode);
  if (row == nullptr || (row->systemOnly && table != ExtTable::System)) return kDefaultExtension;
  return row->extension;
}

const char* formatName(uint32_t dataFormatCode) {
  const FormatRow* row = find(dataFormatCode);
  return row == nullptr ? nullptr : row->name;
}

}  // namespace qeldf
