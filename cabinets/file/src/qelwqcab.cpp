// qelwqcab.cpp - the file cabinet's process-wide state.
#include "qelwqcab.h"

#include <cstdint>
#include <new>

#include "qeldf.h"
#include "qelwl.h"

namespace {

// Document numbers run from 1 to INT32_MAX and then from 1 again: next lies behind current when
// it is reached from next going forward in less than half that range.
bool behind(uint32_t next, uint32_t current) {
  constexpr uint32_t kRange = INT32_MAX;
  if (next == 0 || next > kRange || current == 0 || current > kRange || next == current)
    return false;
  const uint32_t ahead = current > next ? current - next : current + (kRange - next);
  return ahead < kRange / 2;
}

}  // namespace

QelwqCabinet& qelwqCabinet() {
  static QelwqCabinet cabinet;
  return cabinet;
}

int QelwqCabinet::start() {
  const int rc = frame.start();
  if (rc != QELDF_RC_OK) return rc;
  qelsys::MutexLock lock(frame.mutex());
  const int left = temps.claim(options.TempDirectory, "T", "TMP");
  if (left > 0) {
    QELWL_TRACE("qelwqcab", __LINE__, "qelDfInitFIO()", QELWL_LEVEL_FAILURE,
                "%d temporary files of an ended store removed from [%s]", left,
                options.TempDirectory.c_str());
  }
  auto list = std::unique_ptr<QelwqFolderList>(new (std::nothrow)
                                                   QelwqFolderList(&options.nextFolderId));
  if (!list) return QELDF_RC_NO_MEMORY;
  list->initList();
  folders = std::move(list);
  return QELDF_RC_OK;
}

void QelwqCabinet::stop() {
  {
    qelsys::MutexLock lock(frame.mutex());
    folders.reset();
    temps.release();
  }
  frame.stop();
}

std::vector<QelDfFolderDescription> QelwqCabinet::folderDescriptions() {
  qelsys::MutexLock lock(frame.mutex());
  return folders ? folders->descriptions() : std::vector<QelDfFolderDescription>{};
}

bool QelwqCabinet::folderForStore(uint32_t folder, QelwqFolderInfo* record,
                                  std::string* tempDirectory) {
  qelsys::MutexLock lock(frame.mutex());
  const QelwqFolderInfo* f = folders ? folders->find(folder) : nullptr;
  if (f == nullptr) return false;
  *record = *f;
  *tempDirectory = options.TempDirectory;
  return true;
}

void QelwqCabinet::documentStored(uint32_t folder, uint32_t next) {
  {
    qelsys::MutexLock lock(frame.mutex());
    QelwqFolderInfo* f = folders ? folders->find(folder) : nullptr;
    if (f == nullptr) return;
    if (!behind(next, f->NextDocId)) f->NextDocId = next;
  }
  // Saved at once, so a restart does not probe every number used since the folder was written:
  // the running list's value as it is when this save's turn comes, so that saves finishing out of
  // order never leave an older number behind.
  qelsys::MutexLock save(saveMutex);
  uint32_t latest = 0;
  {
    qelsys::MutexLock lock(frame.mutex());
    const QelwqFolderInfo* f = folders ? folders->find(folder) : nullptr;
    if (f == nullptr) return;
    latest = f->NextDocId;
  }
  qelwq::saveNextDocId(folder, latest);
}

uint32_t QelwqCabinet::nextDocId(uint32_t folder, uint32_t fallback) {
  qelsys::MutexLock lock(frame.mutex());
  const QelwqFolderInfo* f = folders ? folders->find(folder) : nullptr;
  return f != nullptr ? f->NextDocId : fallback;
}

bool QelwqCabinet::claim(const std::vector<std::string>& keys) {
  qelsys::MutexLock lock(frame.mutex());
  for (const std::string& k : keys) {
    if (claimed.count(k) != 0) return false;
  }
  claimed.insert(keys.begin(), keys.end());
  return true;
}

void QelwqCabinet::unclaim(const std::vector<std::string>& keys) {
  qelsys::MutexLock lock(frame.mutex());
  for (const std::string& k : keys) claimed.erase(k);
}
