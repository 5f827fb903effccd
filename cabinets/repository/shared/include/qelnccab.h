// qelnccab.h - the process-wide state of a repository cabinet: its frame (mutex, life, data
// handles), its settings and its running folder list (the folders of LastServer). Each cabinet
// library that links this code has its own.
//
// options and folders are guarded by the frame's mutex, which is never held during a
// repository call: the store takes copies (folderForStore) and comes back for the document
// numbers (takeDocumentNumber).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qelnclst.h"
#include "qelncopt.h"
#include "qelsysthread.h"
#include "qelwqfrm.h"

struct QelncCabinet {
  QelwqFrame frame;
  QelncOptions options QEL_GUARDED_BY(frame.mutex());
  // The running folder list, made by open() and freed by close() (null between).
  std::unique_ptr<QelncFolderList> folders QEL_GUARDED_BY(frame.mutex());

  QelncOptions optionsCopy();
  // Starts the frame (the handle table). 0, or 105.
  int startFrame();
  // After the logon: loads the folders of LastServer into the running list. 0.
  int openFolders();
  // Frees the running list and stops the frame.
  void close();
  // The descriptions of the running folder list, in ascending id (none when closed).
  std::vector<QelDfFolderDescription> folderDescriptions();
  // Copies of the folder's record and of the settings; false when the folder is not in the
  // running list.
  bool folderForStore(uint32_t folder, QelncFolderInfo* record, QelncOptions* settings);
  // The folder's NextDocId, counted up and written back at once under LastServer; 0 when the
  // folder is no longer in the running list (the store then still gets the number it had).
  uint32_t takeDocumentNumber(uint32_t folder, uint32_t fallback);
  // The password the last logon used, wiped (at unload).
  void forgetPassword();
};

// The one state of this library.
QelncCabinet& qelncCabinet();
