// qelwqcab.h - the file cabinet's process-wide state: its frame (mutex, life, data handles),
// its settings record and its running folder list. Created when the library is loaded, gone
// when it is unloaded.
//
// options and folders are guarded by the frame's mutex: read the settings through
// optionsCopy(), and hold a qelsys::MutexLock on frame.mutex() for anything else. No lock is
// held while a store converts, places files or waits for an application.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qelwqfrm.h"
#include "qelwqlst.h"
#include "qelwqopt.h"
#include "qelwqtmp.h"

struct QelwqCabinet {
  QelwqFrame frame;
  QelwqOptions options QEL_GUARDED_BY(frame.mutex());
  // The running folder list, loaded at qelDfInitFIO and freed at qelDfTermFIO (null between).
  std::unique_ptr<QelwqFolderList> folders QEL_GUARDED_BY(frame.mutex());
  // Names and document numbers that stores in progress have chosen but not yet placed, so two
  // stores of this process never take one number or one name under different extensions.
  std::set<std::string> claimed QEL_GUARDED_BY(frame.mutex());
  // Orders the registry writes of NextDocId, which are made without the frame's mutex so that
  // the other stores' calls do not wait for the registry.
  qelsys::Mutex saveMutex;
  // The hold on the temporary directory from start to stop; a start that is the directory's
  // only user removes the temporary files a killed process left there.
  qelwq::TempDirectoryClaim temps QEL_GUARDED_BY(frame.mutex());

  QelwqOptions optionsCopy() {
    qelsys::MutexLock lock(frame.mutex());
    return options;
  }

  // qelDfInitFIO: starts the frame, claims the temporary directory (removing what a killed
  // process left there when no other runs) and loads the running folder list from the
  // registry (the load's own result is not looked at). 0, or 105.
  int start();
  // qelDfTermFIO: frees the running folder list and stops the frame.
  void stop();
  // The descriptions of the running folder list, in ascending folder number (none when the
  // cabinet is not started).
  std::vector<QelDfFolderDescription> folderDescriptions();
  // A copy of the running folder's record and the temporary directory; false when the folder is
  // not in the running list.
  bool folderForStore(uint32_t folder, QelwqFolderInfo* record, std::string* tempDirectory);
  // After a good store: the folder's NextDocId becomes next, in the running list and in its
  // registry key (when the folder is still there). Stores end out of order: a next that lies
  // behind the running value (within half the number range, so a wrap to 1 still moves it) is
  // not taken.
  void documentStored(uint32_t folder, uint32_t next);
  // The running folder's NextDocId now (the stores that ended since this one opened have moved
  // it on), or fallback when the folder is no longer in the running list.
  uint32_t nextDocId(uint32_t folder, uint32_t fallback);

  // Claims every key, or none when another store holds one of them. True when claimed.
  bool claim(const std::vector<std::string>& keys);
  void unclaim(const std::vector<std::string>& keys);
};

// The one state of this library.
QelwqCabinet& qelwqCabinet();
