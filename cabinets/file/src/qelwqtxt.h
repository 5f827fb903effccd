// qelwqtxt.h - the file cabinet's string table.
#pragma once

#include "qelres.h"

// String ids of the file cabinet.
enum : int {
  QELWQ_IDS_TITLE = 120,    // the module title
  QELWQ_IDS_RECEIPT = 160,  // the receipt message; %s is the folder's name
};

const qelres::Table& qelwqStrings();
