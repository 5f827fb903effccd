// qelnccab.cpp - the process-wide state of a repository cabinet.
#include "qelnccab.h"

#include <new>

#include "qeldf.h"

// Holds the one cabinet object of the process and the methods that use its folder list and
// settings. openFolders loads the list of the last server; the lookups, the descriptions and the
// document numbers then work on it until close drops it. The list and the settings are touched
// under the frame's mutex, and the lookups hand out copies.
QelncCabinet& qelncCabinet() {
  static QelncCabinet* cabinet = new QelncCabinet;  // lives until the process ends
  return *cabinet;
}

QelncOptions QelncCabinet::optionsCopy() {
  qelsys::MutexLock lock(frame.mutex());
  return options;
}

int QelncCabinet::startFrame() { return frame.start(); }

int QelncCabinet::openFolders() {
  const QelncOptions settings = optionsCopy();
  // The registry walk fills a private list without the mutex, and just the finished list is
  // swapped in under it. A missing server key gives an empty list, not a failure.
  auto list = std::make_unique<QelncFolderList>();
  list->initList(settings.LastServer, settings);
  qelsys::MutexLock lock(frame.mutex());
  folders = std::move(list);
  return QELDF_RC_OK;
}

void QelncCabinet::close() {
  {
    // The inner block releases the mutex before frame.stop runs.
    qelsys::MutexLock lock(frame.mutex());
    folders.reset();
  }
  frame.stop();
}

std::vector<QelDfFolderDescription> QelncCabinet::folderDescriptions() {
  qelsys::MutexLock lock(frame.mutex());
  std::vector<QelDfFolderDescription> out;
  if (!folders) return out;
  out.reserve(folders->size());
  for (const auto& [id, r] : folders->folders()) out.push_back(r.FolderDesc);
  return out;
}

bool QelncCabinet::folderForStore(uint32_t folder, QelncFolderInfo* record,
                                  QelncOptions* settings) {
  qelsys::MutexLock lock(frame.mutex());
  if (!folders) return false;
  const QelncFolderInfo* r = folders->findFolderById(folder);
  if (r == nullptr) return false;
  *record = *r;
  *settings = options;
  return true;
}

uint32_t QelncCabinet::takeDocumentNumber(uint32_t folder, uint32_t fallback) {
  qelsys::MutexLock lock(frame.mutex());
  QelncFolderInfo* r = folders ? folders->findFolderById(folder) : nullptr;
  if (r == nullptr) return fallback;
  const uint32_t number = r->NextDocId;
  // After 0x7FFFFFFF the next number is 1; after 41 it is 42.
  r->NextDocId = number + 1 > 0x7FFFFFFF ? 1 : number + 1;
  qelnc::saveNextDocId(folders->server(), *r);
  return number;
}

void QelncCabinet::forgetPassword() {
  qelsys::MutexLock lock(frame.mutex());
  options.Password.wipe();
}
