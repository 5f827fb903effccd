// qelwmcpysrt.cpp - sorting the transfer definitions.
#include "qelwmcpysrt.h"

#include <algorithm>

#include "qelwmcpylbl.h"

namespace qelwmcpy {

namespace {

// Orders transfer definitions by a column of the list. compareTransfers reduces each comparison to
// -1, 0 or 1, and sortTransfers hands the result to a stable sort. SortDirections holds the only
// state, the direction that the next click on each column will use.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Compares instead of subtracting, because an unsigned 1 - 2 wraps to 4294967295.
int compareNumbers(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int compareTransfers(int column, const TransferInfo& a, const TransferInfo& b) {
  switch (column) {
    case 0:
      return sign(serverText(a).compare(serverText(b)));
    case 1: {
      const int s = sign(serverText(a).compare(serverText(b)));
      if (s != 0) return s;
      return compareNumbers(a.FolderId, b.FolderId);
    }
    case 2: {
      const bool aNone = a.destinations.empty(), bNone = b.destinations.empty();
      if (aNone || bNone) return aNone == bNone ? 0 : (aNone ? -1 : 1);
      return compareNumbers(a.destinations.front().FolderId, b.destinations.front().FolderId);
    }
    default:
      return 0;
  }
}

void sortTransfers(std::vector<TransferInfo>* list, int column, bool ascending) {
  std::stable_sort(list->begin(), list->end(),
                   [column, ascending](const TransferInfo& a, const TransferInfo& b) {
                     const int c = compareTransfers(column, a, b);
                     // Both directions test strictly, so equal keys are never "before" each other;
                     // negating the ascending test would break the ordering std::stable_sort
                     // requires.
                     return ascending ? c < 0 : c > 0;
                   });
}

bool SortDirections::click(int column, bool* ascending) {
  if (column < 0 || column > 2) return false;
  *ascending = ascendingNext_[column];
  ascendingNext_[column] = !ascendingNext_[column];
  return true;
}

}  // namespace qelwmcpy
