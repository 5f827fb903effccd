// qelwjpul.h - what the parent and the child session of a pull share: one ticket per pull,
// handed from the parent to its child through a table keyed by the child's instance, so the
// child never reads the parent's control block (which the parent's thread may release at any
// time) and never writes into it.
//
// The ticket decides, under its own mutex, who owns the open store handle and who owns the
// pulled document: the parent owns the handle until the child takes the ticket at its start;
// the child owns the document it completed until the parent accepts it. Whichever side learns
// that the other has gone releases what it owns, so no handle is aborted twice and no pulled
// document stays in the transit folder unanswered.
//
// Threads: safe from any thread.
#pragma once

#include <memory>

#include "qeldf.h"
#include "qelsysthread.h"
#include "qelwu.h"

#ifndef QELWJ_TESTAPI
#define QELWJ_TESTAPI __attribute__((visibility("default")))
#endif

struct QelwjPull {
  // Set by the parent before the child starts; never changed afterwards.
  int32_t pullDataHandle = 0;  // the data handle at the other unit
  int32_t dataHandle = 0;      // the parent's open store
  int32_t folderId = -1;       // folder of the store (30000 for a staged one)
  int32_t storedDocId = 0;     // number qelDfStoreDoc gave at once, or 0
  const QelDfEntryTable* sourceEntries = nullptr;

  enum class Stage { Waiting, Taken, Completed, Accepted, Abandoned };
  qelsys::Mutex mu;
  Stage stage QEL_GUARDED_BY(mu) = Stage::Waiting;
  int32_t document QEL_GUARDED_BY(mu) = 0;  // the stored number once Completed
};

// Keeps the ticket for the child instance until the child takes it.
QELWJ_TESTAPI void qelwjPullHandOver(QelwHInst child, std::shared_ptr<QelwjPull> pull);
// The child's ticket, taken out of the table (null when the parent left it none), now Taken.
QELWJ_TESTAPI std::shared_ptr<QelwjPull> qelwjPullTake(QelwHInst child);
// The child completed the document: true when the parent still waits for it (the ticket is
// Completed with the number); false when the parent has gone, and the child then deletes it.
QELWJ_TESTAPI bool qelwjPullComplete(QelwjPull* pull, int document);

// What the parent finds when it leaves state 5 without accepting a completion.
struct QelwjPullEnd {
  bool handleIsParents = false;  // the child never took the handle: the parent aborts it
  int completedDocument = 0;     // a document the child completed that nobody will answer for
};
// Marks the ticket Abandoned and drops it from the hand-over table.
QELWJ_TESTAPI QelwjPullEnd qelwjPullAbandon(QelwHInst child, QelwjPull* pull);
// The parent accepts the completion: the stored number, or 0 when the ticket was not Completed.
QELWJ_TESTAPI int qelwjPullAccept(QelwjPull* pull);
