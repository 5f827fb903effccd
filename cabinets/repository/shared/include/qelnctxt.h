// qelnctxt.h - the strings both repository cabinets share (English and Japanese with the same
// ids), and the texts of the cabinet results 2001 to 2013. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qelres.h"

enum : int {
  QELNC_IDS_DUPLICATE_TITLE = 111,  // the import's overwrite question
  QELNC_IDS_DUPLICATE_TEXT = 112,   // %u folder id, %s its name
  QELNC_IDS_TITLE = 120,            // the module title
  QELNC_IDS_NOT_IMPORTED_TITLE = 126,
  QELNC_IDS_NOT_IMPORTED_TEXT = 127,
  QELNC_IDS_NOT_SAVED = 128,        // a section the export could not write
  QELNC_IDS_DELETE_TITLE = 124,     // dialog 400's delete question
  QELNC_IDS_DELETE_TEXT = 125,
  QELNC_IDS_COL_ID = 173,           // dialog 400's columns
  QELNC_IDS_COL_NAME = 174,
  QELNC_IDS_COL_ITEM = 175,
  QELNC_IDS_ERR_2001 = 194,         // 194 .. 204: results 2001 .. 2011
  QELNC_IDS_BAD_FOLDER_ID = 208,
  QELNC_IDS_FOLDER_ID_USED = 217,
  QELNC_IDS_LOGON_CANCELLED = 218,  // result 2012
  QELNC_IDS_BAD_THUMB_END = 216,
  QELNC_IDS_BAD_LIBRARY = 214,
  QELNC_IDS_RESERVED_FOLDER = 230,  // a system folder's number, or one of another cabinet
  QELNC_IDS_BAD_THUMB_SCALE = 231,
  QELNC_IDS_BAD_MODES = 232,
  QELNC_IDS_TOO_MANY_LIBRARIES = 233,
  QELNC_IDS_NOT_WRITTEN = 234,      // a folder whose key could not be written
  QELNC_IDS_LOGON_SERVER = 240,     // dialog 101's labels
  QELNC_IDS_LOGON_USER = 241,
  QELNC_IDS_LOGON_PASSWORD = 242,
  QELNC_IDS_OK = 243,
  QELNC_IDS_DELETE = 244,
  QELNC_IDS_FORMAT_MULTI = 180,     // page 103's data formats
  QELNC_IDS_FORMAT_SINGLE = 181,
  QELNC_IDS_SIZE_10 = 182,          // page 104's thumbnail sizes: 182 .. 184
  QELNC_IDS_SHEET_TITLE = 185,
  QELNC_IDS_COL_INPUT = 186,        // page 103's mapping columns
  QELNC_IDS_COL_QX = 187,
  QELNC_IDS_NO_CLASS = 209,
  QELNC_IDS_NO_QX_FOLDER = 210,
  QELNC_IDS_PER_PAGE_NOTICE = 213,
  QELNC_IDS_PAGE_DESTINATION = 250, // the sheet's page titles and labels
  QELNC_IDS_PAGE_DOCUMENT = 251,
  QELNC_IDS_PAGE_THUMBNAILS = 252,
  QELNC_IDS_PAGE_LIBRARIES = 253,
  QELNC_IDS_LBL_FOLDER_ID = 254,
  QELNC_IDS_LBL_FOLDER_NAME = 255,
  QELNC_IDS_LBL_CLASS = 256,
  QELNC_IDS_LBL_ITEM_ID = 257,
  QELNC_IDS_LBL_PER_PAGE = 258,
  QELNC_IDS_LBL_FORMAT = 259,
  QELNC_IDS_LBL_DOC_CLASS = 260,
  QELNC_IDS_LBL_THUMB_NONE = 261,
  QELNC_IDS_LBL_THUMB_YES = 262,
  QELNC_IDS_LBL_THUMB_SIZE = 263,
  QELNC_IDS_LBL_THUMB_ALL = 264,
  QELNC_IDS_LBL_THUMB_FIRST = 265,
  QELNC_IDS_LBL_ADD = 266,
  QELNC_IDS_LBL_REMOVE = 267,
  QELNC_IDS_LBL_MODIFY = 268,
  QELNC_IDS_LBL_CANCEL = 269,
  QELNC_IDS_COL_FILE = 176,         // page 105's columns
  QELNC_IDS_COL_FORMAT = 177,
  QELNC_IDS_COL_PARAM = 179,
  QELNC_IDS_TYPE_UNDEFINED = 163,   // dialog 107's type names: 164 .. 172 for types 1 .. 9
  QELNC_IDS_COL_ATTR = 205,         // dialog 107's columns
  QELNC_IDS_COL_TYPE = 206,
  QELNC_IDS_COL_VALUE = 207,
  QELNC_IDS_DELETE_USED = 211,      // deleting a repository folder a cabinet folder uses
  QELNC_IDS_DELETE_ITEM = 212,
  QELNC_IDS_FOLDER_ATTRS = 270,     // dialog 107's title
  QELNC_IDS_REPO_6056 = 321,        // the two texts formatted with numbers (%u %u)
  QELNC_IDS_REPO_6288 = 390,
  QELNC_IDS_OTHER_CABINET = 271,  // result 2013 (qelncone.h)
};

const qelres::Table& qelncStrings();

namespace qelnc {

// The text of id in the current language.
std::string text(int id);

// The text of a cabinet result 2001..2013 cut to size bytes with its terminator (never inside a
// UTF-8 character) into buf; buf, or null (buf untouched) for any other result.
char* cabinetErrorText(int rc, char* buf, int size);

// fmt with each "%s", "%u" or "%d" replaced by the next of args (the arguments are data, never
// formats; a placeholder past the last argument becomes empty; "%%" is '%').
std::string formatText(const std::string& fmt, const std::vector<std::string>& args);
// How many placeholders (%s, %u, %d) fmt holds.
int placeholders(const std::string& fmt);

// Copies text into buf cut to size bytes with its terminator, never inside a UTF-8 character.
void copyCut(const std::string& text, char* buf, size_t size);

}  // namespace qelnc
