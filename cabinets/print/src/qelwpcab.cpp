// qelwpcab.cpp - the print cabinet's process-wide state.
#include "qelwpcab.h"

#include <new>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelresutf8.h"

// Keeps the one cabinet of the process, built on first use, and guards its folder list and
// settings with the frame's mutex. start() prepares both before publishing them, and stop() drops
// them before the frame. In between, callers get copies rather than pointers, so nothing they hold
// depends on a list that may be replaced.
QelwpCabinet& qelwpCabinet() {
  static QelwpCabinet cabinet;
  return cabinet;
}

int QelwpCabinet::start() {
  const int rc = frame.start();
  if (rc != QELDF_RC_OK) return rc;
  auto list = std::unique_ptr<QelwpFolderList>(new (std::nothrow) QelwpFolderList);
  auto opts = std::unique_ptr<QelwpOptions>(new (std::nothrow) QelwpOptions);
  // The frame is already running here, so it is stopped again; otherwise started() would stay true
  // after a failed start.
  if (!list || !opts) {
    frame.stop();
    return QELDF_RC_NO_MEMORY;
  }
  list->initList();
  qelwp::loadOptions(opts.get());
  // Registry reading is done by now; the lock covers only the handover of the finished objects.
  qelsys::MutexLock lock(frame.mutex());
  folders = std::move(list);
  options = std::move(opts);
  return QELDF_RC_OK;
}

void QelwpCabinet::stop() {
  {
    // The inner block ends the lock first, so the frame is not stopped with its own mutex held.
    qelsys::MutexLock lock(frame.mutex());
    folders.reset();
    options.reset();
  }
  frame.stop();
}

bool QelwpCabinet::started() { return frame.started(); }

std::vector<QelDfFolderDescription> QelwpCabinet::folderDescriptions() {
  qelsys::MutexLock lock(frame.mutex());
  return folders ? folders->descriptions() : std::vector<QelDfFolderDescription>{};
}

// The job prints from its own copy, whatever later happens to the running list. On false neither
// output is written.
bool QelwpCabinet::folderForStore(uint32_t folder, QelwpFolderInfo* record,
                                  std::string* tempDirectory) {
  qelsys::MutexLock lock(frame.mutex());
  const QelwpFolderInfo* f = folders ? folders->find(folder) : nullptr;
  if (f == nullptr || !options) return false;
  *record = *f;
  *tempDirectory = options->TempDirectory;
  return true;
}

int QelwpCabinet::changeFolderDesc(uint32_t folder, const char* owner, int ownerLen,
                                   const char* comment, int commentLen) {
  // Texts longer than the 1024-byte fields are cut, never inside a character.
  auto cut = [](const char* text, int len) {
    return text == nullptr || len <= 0
               ? std::string_view()
               : qelres::cutUtf8(std::string_view(text, static_cast<size_t>(len)),
                                 QELDF_TEXT_SIZE);
  };
  qelsys::MutexLock lock(frame.mutex());
  QelwpFolderInfo* f = folders ? folders->find(folder) : nullptr;
  if (f == nullptr) return QELDF_RC_NO_FOLDER;
  // A null text leaves its field as it is, while a text of length 0 or less replaces it with an
  // empty one.
  if (owner != nullptr) {
    const std::string_view o = cut(owner, ownerLen);
    qeldf::setOwner(f->FolderDesc, o.data(), static_cast<int>(o.size()));
  }
  if (comment != nullptr) {
    const std::string_view c = cut(comment, commentLen);
    qeldf::setComment(f->FolderDesc, c.data(), static_cast<int>(c.size()));
  }
  folders->modifyFolder(folder);  // a failed write leaves the change in memory only
  return QELDF_RC_OK;
}

void QelwpCabinet::takeRunningList(std::unique_ptr<QelwpFolderList> list) {
  qelsys::MutexLock lock(frame.mutex());
  // The assignment frees the previous list, so a pointer from find() must not be kept past the
  // lock.
  if (folders) folders = std::move(list);  // null while the cabinet is not started
}
