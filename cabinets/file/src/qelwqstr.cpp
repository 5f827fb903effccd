// qelwqstr.cpp - the file cabinet's store bodies. The cabinet has no folders yet, so every
// store is refused as a store into a folder that does not exist.
#include "qelwqstr.h"

#include <unistd.h>

void QelwqSCBStoreDoc::closeOpenFile() {
  if (openFile >= 0) {
    close(openFile);
    openFile = -1;
  }
}

int qelwqStoreDocBody(QelwqSCBStoreDoc& block, int folder, int mode, const char*, int,
                      const char*, int) {
  if (mode != QELDF_MODE_FILE_PER_PIECE && mode != QELDF_MODE_ONE_FILE) {
    return QELDF_RC_BAD_STORE_MODE;
  }
  block.folder = folder;
  block.storeMode = mode;
  return QELDF_RC_NO_FOLDER;
}

int qelwqStoreDDDBody(QelwqSCBStoreDoc&, const qelwdDBD&) { return QELDF_RC_NO_FOLDER; }

int qelwqStoreDataBody(QelwqSCBStoreDoc&, const Flags&, const char*, int, int*) {
  return QELDF_RC_NO_FOLDER;
}

void qelwqStoreAbort(QelwqSCBStoreDoc& block) {
  block.closeOpenFile();
  block.fileList.clear();
}
