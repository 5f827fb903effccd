// qelwkcab.h - the process-wide state of the system cabinet library (private to qelwk.so):
// the frame (the cabinet's mutex, its control-block table between qelDfInitFIO and
// qelDfTermFIO) and the registry index with the running settings, and the blocks its handles
// key.
//
// The cabinet object lives as long as the library; the index is never freed while the library
// is loaded, so a call that races with qelDfTermFIO finds the settings forgotten (101), never
// freed.
#pragma once

#include <unistd.h>

#include <cstdint>

#include "qeldf.h"
#include "qelwkdoc.h"
#include "qelwkreg.h"
#include "qelwkret.h"
#include "qelwkstr.h"
#include "qelwqfrm.h"
#include "qelwqscb.h"

// A block that goes without its abort (qelDfTermFIO drops the open ones) still closes the
// data file it holds open; its document and files stay as they are.
struct QelwkStoreBlock : QelwqSCB {
  QelwkStoreBlock() : QelwqSCB(QELDF_BLOCK_STORE) {}
  ~QelwkStoreBlock() override {
    if (store.dataFile >= 0) ::close(store.dataFile);
  }
  qelwk::QelwkSCBStoreDoc store;
};

struct QelwkRetrieveBlock : QelwqSCB {
  QelwkRetrieveBlock() : QelwqSCB(QELDF_BLOCK_RETRIEVE) {}
  ~QelwkRetrieveBlock() override {
    if (retrieve.dataFile >= 0) ::close(retrieve.dataFile);
  }
  qelwk::QelwkSCBRetrieveDoc retrieve;
};

struct QelwkListBlock : QelwqSCB {
  QelwkListBlock() : QelwqSCB(QELDF_BLOCK_DOC_LIST) {}
  qelwk::QelwkSCBListFolderDoc list;
};

struct QelwkCabinet {
  QelwkCabinet();
  QelwqFrame frame;
  qelwk::Index index;
};

QelwkCabinet& qelwkCabinet();

// Dialog 300 over the settings record, owned by the given window (a QWidget*, or 0). True when
// it ended with OK (the record then holds the accepted values). Without a QApplication in the
// process, or on a thread other than the application's, nothing is shown and the result is
// false.
bool qelwkRunConfigDialog(intptr_t owner, qelwk::QelwkOptions* options);
