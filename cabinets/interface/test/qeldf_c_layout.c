/* qeldf_c_layout.c - the interface header compiled as C: reports the layout a C compiler
 * gives the records, so the test can hold it against the C++ layout. */
#include "qeldf.h"

size_t qeldfCLayout(int which);

size_t qeldfCLayout(int which) {
  switch (which) {
    case 0: return sizeof(QelDfFolderDescription);
    case 1: return sizeof(QelDfDocDescription);
    case 2: return sizeof(qelwdDBD);
    case 3: return sizeof(Flags);
    case 4: return sizeof(QelDfEntryTable);
    case 5: return offsetof(QelDfFolderDescription, FolderDocNum);
    case 6: return offsetof(QelDfDocDescription, DocBlockNum);
    case 7: return (size_t)qeldfSlotIsOptional(QELDF_SLOT_GET_ERROR_MSG);
    default: return 0;
  }
}
