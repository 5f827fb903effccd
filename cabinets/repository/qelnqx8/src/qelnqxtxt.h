// qelnqxtxt.h - the strings only the version-8 repository cabinet has (English and Japanese
// with the same ids); the ones both cabinets share are qelnctxt.h's. Safe from any thread.
#pragma once

#include <string>

#include "qelres.h"

// The cabinet's own ids lie apart from the shared ones, so neither table hides the other.
enum : int {
  QELNQX_IDS_RANGE = 600,             // %s: the attribute type's name
  QELNQX_IDS_NO_ITEM_TYPE = 601,
  QELNQX_IDS_DELETE_FILED = 602,
  QELNQX_IDS_REQUIRED_DEFAULT = 603,
  QELNQX_IDS_DOCUMENT_FIRST = 604,
  QELNQX_IDS_NO_DOC_ITEM_TYPE = 605,
  QELNQX_IDS_EXTENSION_RANGE = 606,
  QELNQX_IDS_TYPE_DOUBLE = 607,
  QELNQX_IDS_COL_ATTR = 608,
  QELNQX_IDS_COL_TYPE = 609,
  QELNQX_IDS_COL_VALUE = 610,
  QELNQX_IDS_COL_REQUIRED = 611,
  QELNQX_IDS_COL_DEFAULT = 612,
  QELNQX_IDS_REQUIRED_MARK = 613,
  QELNQX_IDS_COL_TEXT = 614,
  QELNQX_IDS_TEXT_MARK = 615,
  QELNQX_IDS_TITLE = 616,             // the module title
  QELNQX_IDS_LOGON_TITLE = 617,
  QELNQX_IDS_COL_MIME = 618,
  QELNQX_IDS_LBL_ITEM_TYPE = 619,
  QELNQX_IDS_LBL_DOC_ITEM_TYPE = 620,
  QELNQX_IDS_LBL_EXTEND = 621,
  QELNQX_IDS_LBL_DEFAULTS = 622,
  QELNQX_IDS_COL_QX_ATTR = 623,
  QELNQX_IDS_EXTENSION_TITLE = 624,
  QELNQX_IDS_TEXT_SEARCH = 625,
};

const qelres::Table& qelnqxStrings();

namespace qelnqx {

// The text of id in the current language, from the cabinet's own table or the shared one.
std::string text(int id);

}  // namespace qelnqx
