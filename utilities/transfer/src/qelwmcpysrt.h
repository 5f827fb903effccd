// qelwmcpysrt.h - sorting the transfer definitions by a column of the transfer list. The sorted
// order becomes the order in which the worker takes the definitions.
//
// Each comparison is a strict weak ordering and the sort is stable, so definitions with equal
// keys keep their order: column 0 by the server text (bytes); column 1 by the server text, then
// the folder number (unsigned); column 2 by the first destination's folder number, definitions
// without a destination first. Pure functions, safe from any thread.
#pragma once

#include <vector>

#include "qelwmcpydef.h"

namespace qelwmcpy {

// -1, 0 or 1 as a sorts before, with or after b in column (0 to 2) ascending.
int compareTransfers(int column, const TransferInfo& a, const TransferInfo& b);

// Stable sort by column, ascending or descending.
void sortTransfers(std::vector<TransferInfo>* list, int column, bool ascending);

// The direction of the next click on each sortable column: ascending first, then alternating.
class SortDirections {
 public:
  // Whether a click on column sorts ascending now; flips the column's direction. Columns
  // outside 0 to 2 do not sort (false, nothing flips).
  bool click(int column, bool* ascending);

 private:
  bool ascendingNext_[3] = {true, true, true};
};

}  // namespace qelwmcpy
