// qelwpcab.h - the print cabinet's process-wide state: its frame (mutex, life, data handles),
// its settings record and its running folder list, both guarded by the frame's mutex and
// present between qelDfInitFIO and qelDfTermFIO. No lock is held while a page is printed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qelwpopt.h"
#include "qelwplst.h"
#include "qelwqfrm.h"

struct QelwpCabinet {
  QelwqFrame frame;
  std::unique_ptr<QelwpOptions> options QEL_GUARDED_BY(frame.mutex());
  std::unique_ptr<QelwpFolderList> folders QEL_GUARDED_BY(frame.mutex());

  // qelDfInitFIO: the frame, the running folder list from the registry, then the settings.
  // 0, or 105 (whatever was made is freed again).
  int start();
  // qelDfTermFIO: list, settings and frame go.
  void stop();
  bool started();
  // The descriptions of the running list in ascending number (none when not started).
  std::vector<QelDfFolderDescription> folderDescriptions();
  // A copy of the running folder's record and the temporary directory; false when the folder
  // is not in the running list.
  bool folderForStore(uint32_t folder, QelwpFolderInfo* record, std::string* tempDirectory);
  // qelDfChangeFolderDesc on the running list: 0, or 902 for a folder that is not there.
  int changeFolderDesc(uint32_t folder, const char* owner, int ownerLen, const char* comment,
                       int commentLen);
  // The list a configuration dialog edited becomes the running list while the cabinet is
  // started; otherwise it is freed.
  void takeRunningList(std::unique_ptr<QelwpFolderList> list);
};

QelwpCabinet& qelwpCabinet();
