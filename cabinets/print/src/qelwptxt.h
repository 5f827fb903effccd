// qelwptxt.h - the print cabinet's string table (English and Japanese with the same ids).
#pragma once

#include <string>

#include "qelres.h"

enum : int {
  QELWP_IDS_INPUT_ERROR = 100,      // title of every validation message
  QELWP_IDS_BAD_FOLDER_ID = 101,
  QELWP_IDS_NO_PRINTER = 102,
  QELWP_IDS_TITLE = 103,            // the module title
  QELWP_IDS_DUPLICATE_TITLE = 104,  // the import's overwrite question
  QELWP_IDS_DUPLICATE_TEXT = 105,
  QELWP_IDS_DUPLICATE_ID = 106,
  QELWP_IDS_COL_ID = 110,
  QELWP_IDS_COL_NAME = 111,
  QELWP_IDS_COL_PRINTER = 112,
  QELWP_IDS_COL_PAPER = 113,
  QELWP_IDS_COL_QUALITY = 114,
  QELWP_IDS_DELETE_TITLE = 120,
  QELWP_IDS_DELETE_TEXT = 121,
  QELWP_IDS_NO_PAPER_SIZE = 133,    // automatic paper selection without an allowed size
  QELWP_IDS_DLG = 140,              // dialog titles and control labels: 140..
};

const qelres::Table& qelwpStrings();

namespace qelwp {
// The text of id in the current language.
std::string text(int id);
}  // namespace qelwp
