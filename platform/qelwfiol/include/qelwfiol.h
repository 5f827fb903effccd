// qelwfiol.h - the cabinet list: the registered cabinet libraries, each loaded with its 27 entry
// points resolved by name into a QelDfEntryTable.
//
// The registrations (key FioId, library path, comment, folder-creation flag) persist in the
// registry under the document manager's key "Cabinet List" (see README.md), one subkey per
// FioId; each registration is written in one registry transaction. The system cabinet (the
// library whose qelDfGetModuleID answers 1) always has FioId 1; every other library gets the
// lowest free FioId from 2 to 99.
//
// Elements are owned by the list. A QelwfFioInfo* stays valid until its element is deleted
// (deleteFio), the list is reloaded (initList, resetList) or the list is destroyed; the
// library's code (the entry points) stays mapped exactly as long.
//
// Threads: every method may be called from any thread; the list's own bookkeeping is guarded by
// its mutex. The registrations change (addFio, deleteFio, changeFioDesc, resetList, initList)
// only while the functional unit is stopped, so session threads that hold element pointers and
// call entry points never race with a change. The two flags the state machine writes
// (initFioDone, initThreadDone) are atomic, so they may be written and read from any thread.
//
// No method throws; failures are result codes (QELWF_RC_*) or the documented 0 / null.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qeldf.h"

// Result codes of the cabinet list.
enum : int {
  QELWF_RC_OK = 0,
  QELWF_RC_NOT_FOUND = 2,     // no element with that key
  QELWF_RC_INVALID = 87,      // empty path, path too long, comment too long
  QELWF_RC_REGISTRY = 101,    // the registry could not be read or written
  QELWF_RC_NO_MEMORY = 105,
  QELWF_RC_NO_DIRECTORY = 106 // resetList: the installed cabinet directory is not known
};

// Why addFio registered nothing (its optional report).
enum : int {
  QELWF_ADD_OK = 0,
  QELWF_ADD_INVALID = 1,        // empty path or a path too long
  QELWF_ADD_NOT_LOADABLE = 2,   // the library cannot be loaded
  QELWF_ADD_NOT_CABINET = 3,    // the library lacks an entry point every cabinet exports
  QELWF_ADD_SECOND_SYSTEM = 4,  // a system cabinet is registered already
  QELWF_ADD_NO_NUMBER = 5,      // no FioId from 2 to 99 is free
  QELWF_ADD_REGISTRY = 6,       // the registry write failed
  QELWF_ADD_NO_MEMORY = 7
};

// FioId of the system cabinet and the range of every other cabinet. The document manager's
// cabinet menu uses the command 550 + FioId, so FioIds never exceed 99.
inline constexpr uint32_t kQelwfSystemFioId = 1;
inline constexpr uint32_t kQelwfFirstFioId = 2;
inline constexpr uint32_t kQelwfLastFioId = 99;

// Longest comment kept (the registration page edits at most 255 characters).
inline constexpr size_t kQelwfMaxComment = 255;

// The library files of the installed set, in the order resetList registers them.
inline constexpr const char* kQelwfSystemCabinetFile = "qelwk.so";
inline constexpr const char* kQelwfFileCabinetFile = "qelwq.so";
inline constexpr const char* kQelwfPrintCabinetFile = "qelwp.so";

// One registered cabinet. In memory only (it holds pointers); the fields keep the order of the
// cabinet-list element and their natural 64-bit layout.
struct QelwfFioInfo {
  uint32_t listWord = 0;             // kept by the list (1 while the library is loaded)
  QelDfEntryTable entries{};         // slot order; a slot is null when the library lacks it
  std::atomic<int32_t> initFioDone{0};    // written by the state machine
  std::atomic<int32_t> initThreadDone{0}; // written by the state machine
  int32_t skipEntry = 0;             // nonzero: not loadable or not a complete cabinet
  uint32_t FioId = 0;                // key in the list
  std::string dllPath;               // the library file
  std::string fioDesc;               // registration comment
  int32_t folderCreation = 0;        // CreateFolder goes to the first usable entry with it
};

class QelwfFioCursor;

class QelwfFioList {
 public:
  // An empty list; initList() loads the registrations. cabinetDirectory, when not empty, is
  // the directory of the installed cabinets that resetList() registers; when empty, resetList()
  // reads the registry value CabinetDirectory of the list's key (written by the set-up).
  explicit QelwfFioList(std::string cabinetDirectory = {});
  ~QelwfFioList();
  QelwfFioList(const QelwfFioList&) = delete;
  QelwfFioList& operator=(const QelwfFioList&) = delete;

  // Drops every element and loads every registration from the registry, in FioId order. A
  // library that cannot be loaded, or that lacks an entry point every cabinet must export,
  // is kept in the list with skipEntry set (and traced), so its registration stays visible and
  // deletable. QELWF_RC_OK (also when nothing is registered), or QELWF_RC_REGISTRY.
  int initList();

  // Registers and loads a library; the comment may be null. Returns the new FioId, or 0 when
  // nothing was registered: the library cannot be loaded, lacks a mandatory entry point, is a
  // second system cabinet, no FioId from 2 to 99 is free, or the registry write failed.
  uint32_t addFio(const char* path, const char* comment);
  // The same; *why (may be null) receives QELWF_ADD_OK with a FioId, or the reason of the 0.
  uint32_t addFio(const char* path, const char* comment, int* why);

  // Removes the registration and unloads the library. QELWF_RC_OK, NOT_FOUND or REGISTRY (the
  // element then stays).
  int deleteFio(uint32_t fioId);

  // Stores the comment (null = empty, at most kQelwfMaxComment bytes) and the folder-creation
  // flag (nonzero = 1) in the registration and in the element. The comment may point into the
  // element's own fioDesc.
  int changeFioDesc(uint32_t fioId, const char* comment, int folderCreation);

  // Nonzero when a registration has this library path (compared as given and as resolved).
  int isExist(const char* path) const;

  // Puts the registrations back into the installed set: drops every registration, then
  // registers, from the installed cabinet directory, the system, file and print cabinets
  // (qelwk.so, qelwq.so, qelwp.so) that are there, with empty comments. When the directory is
  // not known nothing is changed (QELWF_RC_NO_DIRECTORY).
  int resetList();

  // The element with this key, or null.
  QelwfFioInfo* findFio(uint32_t fioId) const;
  // The element with the lowest key above afterFioId (0: the first element), or null. This is
  // the list's stable order: ascending FioId, the system cabinet first.
  QelwfFioInfo* nextFio(uint32_t afterFioId) const;
  // Number of elements.
  size_t count() const;

  // The installed cabinet directory resetList() would use ("" when unknown).
  std::string cabinetDirectory() const;

  // A new cursor over this list (null when out of memory); delete it when done.
  QelwfFioCursor* createCursor() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A cursor over the cabinet list in its stable order. It remembers the key of its element, so
// an element deleted behind it does not disturb the walk.
class QelwfFioCursor {
 public:
  explicit QelwfFioCursor(const QelwfFioList& list) : list_(list) {}
  // Moves to the first element; null when the list is empty.
  QelwfFioInfo* first();
  // Moves to the element after the current one; null at the end.
  QelwfFioInfo* next();
  // The current element, or null before first() and at the end.
  QelwfFioInfo* current() const;

 private:
  const QelwfFioList& list_;
  uint32_t key_ = 0;
  bool atEnd_ = false;
};

// The registry key of the cabinet list, below HKEY_LOCAL_MACHINE.
inline constexpr const char* kQelwfListKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\Cabinet List";
