// qelwqtxt.h - the file cabinet's string table.
#pragma once

#include "qelres.h"

// String ids of the file cabinet.
enum : int {
  QELWQ_IDS_TITLE = 120,  // the module title
};

const qelres::Table& qelwqStrings();
