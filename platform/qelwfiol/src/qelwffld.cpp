// qelwffld.cpp - the folder list: a map from folder number to folder, behind a shared mutex
// (many readers, one writer at a time).
#include "qelwffld.h"

#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>

// Keeps the folders in an ordered map behind a shared mutex: lookups take the lock shared, changes
// take it exclusively. No pointer or iterator into the map leaves a method; results go out as
// copies or plain values. Changes prepare their strings before locking and let old contents be
// freed after unlocking, which keeps the exclusive sections short.
struct QelwfFolderList::Impl {
  mutable std::shared_mutex mutex;
  std::map<uint32_t, QelwfFolderInfo> folders;  // guarded by mutex
};

QelwfFolderList::QelwfFolderList() : impl_(std::make_unique<Impl>()) {}
QelwfFolderList::~QelwfFolderList() = default;

bool QelwfFolderList::addFolder(const QelwfFolderInfo& folder) {
  try {
    QelwfFolderInfo copy = folder;  // copied before the lock: nothing allocates under it
    std::unique_lock lock(impl_->mutex);
    // A number already present leaves the stored folder as it is and yields false. If the map
    // cannot allocate its node, the catch below answers false as well.
    return impl_->folders.try_emplace(copy.folderId, std::move(copy)).second;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool QelwfFolderList::deleteFolder(uint32_t folderId) {
  std::unique_lock lock(impl_->mutex);
  return impl_->folders.erase(folderId) != 0;
}

bool QelwfFolderList::updateFolder(uint32_t folderId, const std::string& owner,
                                   const std::string& comment) {
  try {
    // Both copies are made before anything changes, so running out of memory leaves the folder
    // whole. The swaps cannot fail, and the old texts are freed after the lock, which is declared
    // last and so released first.
    std::string newOwner = owner;
    std::string newComment = comment;
    std::unique_lock lock(impl_->mutex);
    auto it = impl_->folders.find(folderId);
    if (it == impl_->folders.end()) return false;
    it->second.owner.swap(newOwner);
    it->second.comment.swap(newComment);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void QelwfFolderList::clear() {
  // Declared outside the locked block, so the folders are destroyed only after the mutex is
  // released.
  std::map<uint32_t, QelwfFolderInfo> old;
  {
    std::unique_lock lock(impl_->mutex);
    old.swap(impl_->folders);
  }
}

bool QelwfFolderList::findFolder(uint32_t folderId, QelwfFolderInfo* out) const {
  if (out == nullptr) return false;
  try {
    std::shared_lock lock(impl_->mutex);
    auto it = impl_->folders.find(folderId);
    if (it == impl_->folders.end()) return false;
    // Copying may throw, so it goes into a local first and *out stays unchanged on failure.
    QelwfFolderInfo copy = it->second;
    lock.unlock();
    *out = std::move(copy);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

uint32_t QelwfFolderList::fioIdOf(uint32_t folderId) const {
  std::shared_lock lock(impl_->mutex);
  auto it = impl_->folders.find(folderId);
  // A result of 0 means not found, so no folder should be stored with FioId 0.
  return it == impl_->folders.end() ? 0 : it->second.FioId;
}

bool QelwfFolderList::contains(uint32_t folderId) const {
  std::shared_lock lock(impl_->mutex);
  return impl_->folders.count(folderId) != 0;
}

size_t QelwfFolderList::count() const {
  std::shared_lock lock(impl_->mutex);
  return impl_->folders.size();
}

std::vector<QelwfFolderInfo> QelwfFolderList::snapshot() const {
  try {
    std::shared_lock lock(impl_->mutex);
    std::vector<QelwfFolderInfo> out;
    // The size is read under the same lock as the copying loop, so it matches exactly and the
    // vector does not grow on the way.
    out.reserve(impl_->folders.size());
    for (const auto& [id, folder] : impl_->folders) out.push_back(folder);
    return out;
  } catch (const std::bad_alloc&) {
    return {};
  }
}
