// qelnqxtxt.h - the strings only the version-8 repository cabinet has (English and Japanese
// with the same ids); the ones both cabinets share are qelnctxt.h's. Safe from any thread.
#pragma once

#include <string>

#include "qelres.h"

enum : int {
  QELNQX_IDS_RANGE = 225,             // %s: the attribute type's name
  QELNQX_IDS_BAD_FOLDER_ID = 208,     // the page's folder id range
  QELNQX_IDS_NO_ITEM_TYPE = 209,
  QELNQX_IDS_DELETE_FILED = 220,
  QELNQX_IDS_REQUIRED_DEFAULT = 221,
  QELNQX_IDS_DOCUMENT_FIRST = 222,
  QELNQX_IDS_NO_DOC_ITEM_TYPE = 223,
  QELNQX_IDS_EXTENSION_RANGE = 224,
  QELNQX_IDS_TYPE_DOUBLE = 230,
  QELNQX_IDS_COL_ATTR = 240,
  QELNQX_IDS_COL_TYPE = 241,
  QELNQX_IDS_COL_VALUE = 242,
  QELNQX_IDS_COL_REQUIRED = 243,
  QELNQX_IDS_COL_DEFAULT = 244,
  QELNQX_IDS_REQUIRED_MARK = 245,
  QELNQX_IDS_COL_TEXT = 250,
  QELNQX_IDS_TEXT_MARK = 251,
  QELNQX_IDS_TITLE = 300,             // the module title
  QELNQX_IDS_LOGON_TITLE = 301,
  QELNQX_IDS_COL_MIME = 302,
};

const qelres::Table& qelnqxStrings();

namespace qelnqx {

// The text of id in the current language (the cabinet's own strings first, then the shared).
std::string text(int id);

}  // namespace qelnqx
