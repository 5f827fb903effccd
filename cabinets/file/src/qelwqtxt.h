// qelwqtxt.h - the file cabinet's string table (English and Japanese with the same ids).
#pragma once

#include <string>
#include <vector>

#include "qelres.h"

// String ids of the file cabinet.
enum : int {
  QELWQ_IDS_INPUT_ERROR = 100,        // title of every validation message
  QELWQ_IDS_BAD_FOLDER_ID = 101,
  QELWQ_IDS_BAD_DIRECTORY = 102,
  QELWQ_IDS_NO_DATA_FORMAT = 103,
  QELWQ_IDS_DIRECTORY_READONLY = 104,
  QELWQ_IDS_NO_NAME_FORMAT = 105,
  QELWQ_IDS_BAD_LIBRARY = 106,
  QELWQ_IDS_NO_LIBRARY_FORMAT = 107,
  QELWQ_IDS_BAD_APPLICATION = 108,
  QELWQ_IDS_BAD_WORK_DIRECTORY = 109,
  QELWQ_IDS_WORK_DIRECTORY_READONLY = 110,
  QELWQ_IDS_DUPLICATE_TITLE = 111,    // the import's overwrite question
  QELWQ_IDS_DUPLICATE_TEXT = 112,
  QELWQ_IDS_BAD_USER_STRING = 113,
  QELWQ_IDS_DUPLICATE_NAME = 114,
  QELWQ_IDS_DUPLICATE_ID = 115,
  QELWQ_IDS_BAD_TIMEOUT = 116,
  QELWQ_IDS_TITLE = 120,              // the module title
  QELWQ_IDS_COL_ID = 121,
  QELWQ_IDS_COL_NAME = 122,
  QELWQ_IDS_COL_TARGET = 123,
  QELWQ_IDS_DELETE_TITLE = 124,
  QELWQ_IDS_DELETE_TEXT = 125,
  QELWQ_IDS_FORMAT_MULTI = 126,       // DataFormat 0..2: 126..128
  QELWQ_IDS_NAME_NUMBER = 135,        // DataFileName 0..3: 135..138
  QELWQ_IDS_LIB_TIFF = 150,           // library output formats: 150..156
  QELWQ_IDS_RECEIPT = 160,            // the receipt message; %s is the folder's name
  QELWQ_IDS_BROWSE_TARGET = 161,
  QELWQ_IDS_BROWSE_WORKDIR = 162,
  QELWQ_IDS_NOT_IMPORTED_TITLE = 170, // the import's list of refused folders
  QELWQ_IDS_NOT_IMPORTED_TEXT = 171,
  QELWQ_IDS_NOT_WRITTEN = 172,        // a folder whose key could not be written
  QELWQ_IDS_LIBRARY_FILTER = 173,
  QELWQ_IDS_APPLICATION_FILTER = 174,
  QELWQ_IDS_TOO_LONG = 175,           // an imported text longer than its field
  QELWQ_IDS_DLG_LIST = 180,           // dialog titles and control labels: 180..
};

const qelres::Table& qelwqStrings();

namespace qelwq {

// The text of id in the current language.
std::string text(int id);

// fmt with each "%s", "%u" or "%d" replaced by the next of args, in order (a placeholder past
// the last argument becomes empty; "%%" is a '%'). The arguments are data, never formats.
std::string formatText(const std::string& fmt, const std::vector<std::string>& args);

// How many placeholders fmt holds.
int placeholders(const std::string& fmt);

}  // namespace qelwq
