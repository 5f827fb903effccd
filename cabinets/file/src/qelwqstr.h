// qelwqstr.h - the file cabinet's store: its control block and the three bodies behind
// qelDfStoreDoc, qelDfStoreDDD and qelDfStoreData. Each body runs with the block's step mutex
// held (one call on a store at a time).
#pragma once

#include <string>
#include <vector>

#include "qeldf.h"
#include "qelwqfld.h"
#include "qelwqscb.h"

struct QelwqSCBStoreDoc : QelwqSCB {
  QelwqSCBStoreDoc() : QelwqSCB(kQelwqKindStore) {}
  ~QelwqSCBStoreDoc() override { closeOpenFile(); }

  int folder = 0;
  int storeMode = 0;
  int openFile = -1;                  // the page file while data are written, -1 otherwise
  std::vector<std::string> fileList;  // the data files made so far (they stay on disk)

  void closeOpenFile();
};

// 0, 133 (store mode), 902 (no such folder).
int qelwqStoreDocBody(QelwqSCBStoreDoc& block, int folder, int mode, const char* owner,
                      int ownerLen, const char* comment, int commentLen);
// 0, or a failure code.
int qelwqStoreDDDBody(QelwqSCBStoreDoc& block, const qelwdDBD& dbd);
// 0 more data wanted, 4 document complete, or a failure code.
int qelwqStoreDataBody(QelwqSCBStoreDoc& block, const Flags& flags, const char* data, int len,
                       int* docId);
// What qelDfAbortHandle frees of a store: the open file and the file list.
void qelwqStoreAbort(QelwqSCBStoreDoc& block);
