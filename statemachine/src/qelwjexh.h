// qelwjexh.h - the export-handle table: the numbers handed out by a deferred RetrieveDoc, each
// naming a document that a cabinet keeps open, and redeemed later by a RequestDataTransfer of
// any session. Kept in the registry under "Export Handle" (one subkey per handle, values FioId
// and OldHandle) so that the numbers are never reused across restarts.
//
// Threads: safe from any thread; one mutex guards the table and is held across the registry
// calls that change it, so two sessions never take the same number or redeem the same handle.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qelsysthread.h"

#ifndef QELWJ_TESTAPI
#define QELWJ_TESTAPI __attribute__((visibility("default")))
#endif

// One export handle.
struct QelwjExportHandle {
  uint32_t handle = 0;  // the number handed to the client, from 1
  uint32_t FioId = 0;   // the cabinet that holds the document open
  int32_t OldHandle = 0;  // that cabinet's data handle of the open retrieve
};

// HKEY_LOCAL_MACHINE\...\Document Manager\Export Handle.
inline constexpr const char* kQelwjExportKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\Export Handle";

class QELWJ_TESTAPI QelwjExportTable {
 public:
  // What redeeming a number gives.
  enum class Claim {
    Redeemed,  // *out holds the element; the caller now sends its document
    Unknown,   // no such handle
    Stale      // the cabinet handle behind it is gone: it was loaded from an earlier run (the
               // cabinets were started anew since) or it was redeemed already
  };

  // Loads the handles kept in the registry: subkeys enumerated by index until the end or a
  // name of more than 6 characters; a name that is not a number from 1 to INT32_MAX, a subkey
  // that cannot be opened or lacks a value is passed over. Every loaded handle is stale.
  void loadExportHandles();
  // Takes the lowest number that is neither in the table nor a key of the registry, writes its
  // key in one registry transaction and adds it. 0 when no key could be created.
  uint32_t addExportHandle(uint32_t FioId, int32_t OldHandle);
  // Deletes the handle's key; when that worked, the element leaves the table.
  void removeExportHandle(uint32_t handle);
  // A copy of the element; false when there is none.
  bool findExportHandle(uint32_t handle, QelwjExportHandle* out) const;
  // Redeems a handle for one session: the first redemption of a handle added in this run
  // succeeds; every later one, and any of a stale handle, is refused without a cabinet call.
  Claim redeemExportHandle(uint32_t handle, QelwjExportHandle* out);
  // The cabinet handle behind the handle was released or aborted: from now on every redemption
  // is refused (Stale), whether or not its key can still be deleted.
  void markExportHandleDead(uint32_t handle);
  // Drops every element (the registry keys stay).
  void clear();
  size_t size() const;

 private:
  struct Entry {
    QelwjExportHandle eh;
    bool stale = false;     // from an earlier run
    bool redeemed = false;  // a session has taken it, or its cabinet handle is gone
  };
  mutable qelsys::Mutex mu_;
  std::map<uint32_t, Entry> table_ QEL_GUARDED_BY(mu_);
};

// The table of this run, or null outside qelwjInit .. qelwjTerm.
QELWJ_TESTAPI QelwjExportTable* qelwjExportHandles();
