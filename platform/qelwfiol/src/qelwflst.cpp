// qelwflst.cpp - the cabinet list: elements keyed by FioId, each with its loaded library.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "qelwfiol.h"
#include "qelwfldr.h"
#include "qelwfreg.h"
#include "qelwl.h"
#include "qelwlguard.h"

namespace {

// Holds each registered cabinet as an element that owns its loaded library, and keeps the registry
// and the map in step. A change first takes changeMutex, then does its loading and registry work,
// and takes mapMutex only around access to the map. Adding loads the library, asks it whether it
// is the system cabinet, writes the registration under a free number and only then inserts the
// element. Lookups hand out pointers into the elements, and the cursor walks by key through those
// lookups.
constexpr const char* kModule = "qelwfiol";
// The list's answers when memory runs out and for any other failure inside a change.
constexpr qelwl::GuardCodes kGuardCodes{QELWF_RC_NO_MEMORY, QELWF_RC_REGISTRY};

// Owns the library whose code the entry points in info refer to, so both must go together. The map
// holds elements by unique_ptr, which keeps the address of info steady while the map changes.
struct Element {
  QelwfFioInfo info;
  QelwfLibrary lib;
  ~Element() { qelwfCloseLibrary(&lib); }
};

// The path as the file system resolves it, "" when it does not resolve.
std::string resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

// Loads the library of a registration into a new element. The element is returned also when
// the library is unusable: then with skipEntry set and every slot null. *usable tells which.
std::unique_ptr<Element> loadElement(const QelwfRegistration& r, bool* usable,
                                     int* whyAdd = nullptr) {
  static const char* sig = "loadElement(const QelwfRegistration&,bool*)";
  auto e = std::make_unique<Element>();
  e->info.FioId = r.fioId;
  e->info.dllPath = r.path;
  e->info.fioDesc = r.comment;
  // Any nonzero flag is stored as 1; a registered 5, for example, becomes 1.
  e->info.folderCreation = r.folderCreation != 0 ? 1 : 0;
  *usable = false;
  std::string whyText;
  if (!qelwfOpenLibrary(r.path, &e->lib, &whyText)) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s cannot be loaded: %s",
                r.path.c_str(), whyText.c_str());
    e->info.skipEntry = 1;
    if (whyAdd != nullptr) *whyAdd = QELWF_ADD_NOT_LOADABLE;
    return e;
  }
  // The result is a slot index or -1, so 0 is a real finding: the first entry point is missing.
  int missing = qelwfMissingMandatory(e->lib.entries);
  if (missing >= 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                "%s does not export %s", r.path.c_str(),
                QELDF_ENTRY_NAMES[missing]);
    // Unmaps the unusable library at once instead of with the element. Closing also clears the
    // handle, so the second close in the destructor does nothing.
    qelwfCloseLibrary(&e->lib);
    e->info.skipEntry = 1;
    if (whyAdd != nullptr) *whyAdd = QELWF_ADD_NOT_CABINET;
    return e;
  }
  // The entry points are published only after both checks. An element with skipEntry set therefore
  // keeps null slots and listWord 0.
  e->info.entries = e->lib.entries;
  e->info.listWord = 1;
  *usable = true;
  return e;
}

}  // namespace

struct QelwfFioList::Impl {
  std::string cabinetDir;                              // set once at construction
  // Taken before mapMutex, never after it. Neither mutex is recursive, so code that holds mapMutex
  // must not call isFree, findFio or nextFio, which lock it themselves.
  std::mutex changeMutex;                              // serialises every change of the list
  mutable std::mutex mapMutex;                         // guards elements
  std::map<uint32_t, std::unique_ptr<Element>> elements;  // guarded by mapMutex

  // Replaces the elements; the old ones (and their libraries) go after the lock is left.
  void replaceAll(std::map<uint32_t, std::unique_ptr<Element>> fresh) {
    // Declared outside the block so that the old elements, and with them dlclose, are finished off
    // after mapMutex is released. Unloading can run code of the library, which must not happen
    // under the lock.
    std::map<uint32_t, std::unique_ptr<Element>> old;
    {
      std::lock_guard lock(mapMutex);
      old.swap(elements);
      elements.swap(fresh);
    }
  }

  // The answer outlasts the lock only because the callers hold changeMutex, which keeps other
  // changes of this list out.
  bool isFree(uint32_t id) const {
    std::lock_guard lock(mapMutex);
    return elements.count(id) == 0;
  }

  // Caller holds changeMutex.
  uint32_t add(const char* path, const char* comment, int* why);
};

QelwfFioList::QelwfFioList(std::string cabinetDirectory) : impl_(std::make_unique<Impl>()) {
  impl_->cabinetDir = std::move(cabinetDirectory);
}

QelwfFioList::~QelwfFioList() = default;

int QelwfFioList::initList() {
  static const char* sig = "QelwfFioList::initList()";
  return qelwl::guard(kModule, __LINE__, sig, kGuardCodes, [&]() -> int {
    std::lock_guard change(impl_->changeMutex);
    std::vector<QelwfRegistration> regs;
    int rc = qelwfReadRegistrations(&regs);
    // A failed read returns before anything is dropped, so the current elements stay usable.
    if (rc != QELWF_RC_OK) return rc;
    std::map<uint32_t, std::unique_ptr<Element>> fresh;
    // From here until the second replaceAll readers see an empty list, and all earlier element
    // pointers are invalid.
    impl_->replaceAll({});  // unload before loading again, so a library starts afresh
    for (const QelwfRegistration& r : regs) {
      bool usable = false;
      fresh.emplace(r.fioId, loadElement(r, &usable));
    }
    impl_->replaceAll(std::move(fresh));
    return QELWF_RC_OK;
  });
}

uint32_t QelwfFioList::Impl::add(const char* path, const char* comment, int* why) {
  static const char* sig = "QelwfFioList::addFio(const char*,const char*)";
  *why = QELWF_ADD_INVALID;
  // PATH_MAX counts the terminating null, so the longest path accepted is PATH_MAX - 1 bytes.
  if (path == nullptr || *path == '\0' || strlen(path) >= PATH_MAX) return 0;
  QelwfRegistration r;
  r.path = path;
  r.comment = comment != nullptr ? comment : "";
  qelwfCutComment(&r.comment);

  bool usable = false;
  // Loading comes before the choice of a number because only the library can tell whether it is
  // the system cabinet. The element's FioId is filled in later, once a number has been won.
  std::unique_ptr<Element> e = loadElement(r, &usable, why);
  if (!usable) return 0;

  const QelDfGetModuleID_t moduleId = e->info.entries.qelDfGetModuleID;
  const bool system = moduleId != nullptr && moduleId() == QELDF_MODULE_SYSTEM;
  // The lowest number free in the list; one that another list has registered meanwhile (the
  // write finds its Path) is passed over.
  const uint32_t first = system ? kQelwfSystemFioId : kQelwfFirstFioId;
  const uint32_t last = system ? kQelwfSystemFioId : kQelwfLastFioId;
  uint32_t id = 0;
  // Stops at the first number that gets written. With 2 and 3 in this list and 4 taken in the
  // registry by another, the write for 4 reports taken and the loop goes on to 5. For a system
  // cabinet both bounds are 1, so there is a single try. Any write error other than a taken number
  // ends the search.
  for (uint32_t c = first; c <= last && id == 0; ++c) {
    if (!isFree(c)) continue;
    r.fioId = c;
    bool taken = false;
    if (qelwfWriteRegistration(r, &taken) == QELWF_RC_OK) {
      id = c;
    } else if (!taken) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "registry : write error %s",
                  path);
      *why = QELWF_ADD_REGISTRY;
      return 0;
    }
  }
  if (id == 0) {
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                system ? "a system cabinet is registered already: %s"
                       : "no free cabinet number for %s",
                path);
    *why = system ? QELWF_ADD_SECOND_SYSTEM : QELWF_ADD_NO_NUMBER;
    return 0;
  }
  e->info.FioId = id;
  *why = QELWF_ADD_OK;
  std::lock_guard lock(mapMutex);
  elements.emplace(id, std::move(e));
  return id;
}

uint32_t QelwfFioList::addFio(const char* path, const char* comment) {
  return addFio(path, comment, nullptr);
}

uint32_t QelwfFioList::addFio(const char* path, const char* comment, int* why) {
  // Preset for the case that taking the lock throws; add overwrites it as soon as it starts.
  int reason = QELWF_ADD_NO_MEMORY;
  uint32_t id = 0;
  try {
    std::lock_guard change(impl_->changeMutex);
    id = impl_->add(path, comment, &reason);
  } catch (...) {
    id = 0;
    // Set again because add may already have stored another reason before it threw.
    reason = QELWF_ADD_NO_MEMORY;
  }
  if (why != nullptr) *why = reason;
  return id;
}

int QelwfFioList::deleteFio(uint32_t fioId) {
  static const char* sig = "QelwfFioList::deleteFio(uint32_t)";
  return qelwl::guard(kModule, __LINE__, sig, kGuardCodes, [&]() -> int {
    std::lock_guard change(impl_->changeMutex);
    if (impl_->isFree(fioId)) return QELWF_RC_NOT_FOUND;
    // The registration goes first: if that fails, the element stays and the list still agrees with
    // the registry.
    int rc = qelwfDeleteRegistration(fioId);
    if (rc != QELWF_RC_OK) return rc;
    // Outlives the locked block, so the library is unloaded after mapMutex is released. The find
    // below needs no end check, since changeMutex has been held since isFree saw the element.
    std::unique_ptr<Element> old;
    {
      std::lock_guard lock(impl_->mapMutex);
      auto it = impl_->elements.find(fioId);
      old = std::move(it->second);
      impl_->elements.erase(it);
    }
    return QELWF_RC_OK;
  });
}

int QelwfFioList::changeFioDesc(uint32_t fioId, const char* comment, int folderCreation) {
  static const char* sig = "QelwfFioList::changeFioDesc(uint32_t,const char*,int)";
  return qelwl::guard(kModule, __LINE__, sig, kGuardCodes, [&]() -> int {
    std::string text = comment != nullptr ? comment : "";  // may alias the element's fioDesc
    // Too long a text is refused, not cut: 255 bytes pass, 256 do not.
    if (text.size() > kQelwfMaxComment) return QELWF_RC_INVALID;
    const int32_t flag = folderCreation != 0 ? 1 : 0;
    std::lock_guard change(impl_->changeMutex);
    QelwfFioInfo* info = findFio(fioId);
    if (info == nullptr) return QELWF_RC_NOT_FOUND;
    // The registry is written before the element. After it succeeds only a swap and an assignment
    // remain, neither of which can fail, so the two cannot drift apart here.
    int rc = qelwfWriteDescription(fioId, text, flag);
    if (rc != QELWF_RC_OK) return rc;
    info->fioDesc.swap(text);
    info->folderCreation = flag;
    return QELWF_RC_OK;
  });
}

int QelwfFioList::isExist(const char* path) const {
  if (path == nullptr || *path == '\0') return 0;
  try {
    const std::string given = path;
    const std::string real = resolved(given);
    std::lock_guard lock(impl_->mapMutex);
    for (const auto& [id, e] : impl_->elements) {
      if (e->info.dllPath == given) return 1;
      // Catches the same file under another spelling, such as through a symbolic link. The check
      // for an empty result matters: two paths that do not resolve both give "" and would
      // otherwise count as equal.
      if (!real.empty() && resolved(e->info.dllPath) == real) return 1;
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

int QelwfFioList::resetList() {
  static const char* sig = "QelwfFioList::resetList()";
  return qelwl::guard(kModule, __LINE__, sig, kGuardCodes, [&]() -> int {
    std::lock_guard change(impl_->changeMutex);
    // Settled before anything is deleted, so an unknown directory leaves registrations and
    // elements as they were.
    std::string dir = cabinetDirectory();
    if (dir.empty()) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                  "the installed cabinet directory is not known");
      return QELWF_RC_NO_DIRECTORY;
    }
    if (dir.back() != '/') dir += '/';
    int rc = qelwfDeleteAllRegistrations();
    if (rc != QELWF_RC_OK) return rc;
    // The elements must go before the adds, because add looks for free numbers in this map. If the
    // first file is the system cabinet and all three load, they get 1, 2 and 3.
    impl_->replaceAll({});
    for (const char* file : {kQelwfSystemCabinetFile, kQelwfFileCabinetFile,
                             kQelwfPrintCabinetFile}) {
      const std::string path = dir + file;
      if (access(path.c_str(), F_OK) != 0) continue;
      int why = QELWF_ADD_OK;
      // Calls Impl::add, not addFio, because changeMutex is already held here. A cabinet that
      // fails is traced and the loop goes on, so the result is still QELWF_RC_OK.
      if (impl_->add(path.c_str(), "", &why) == 0) {
        QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "%s not registered",
                    path.c_str());
      }
    }
    return QELWF_RC_OK;
  });
}

QelwfFioInfo* QelwfFioList::findFio(uint32_t fioId) const {
  std::lock_guard lock(impl_->mapMutex);
  auto it = impl_->elements.find(fioId);
  return it == impl_->elements.end() ? nullptr : &it->second->info;
}

QelwfFioInfo* QelwfFioList::nextFio(uint32_t afterFioId) const {
  std::lock_guard lock(impl_->mapMutex);
  // Finds the first key strictly above the given one, which need not exist itself. With keys 1, 2
  // and 5, both 2 and 3 lead to 5, and 5 leads to null.
  auto it = impl_->elements.upper_bound(afterFioId);
  return it == impl_->elements.end() ? nullptr : &it->second->info;
}

size_t QelwfFioList::count() const {
  std::lock_guard lock(impl_->mapMutex);
  return impl_->elements.size();
}

std::string QelwfFioList::cabinetDirectory() const {
  try {
    // A directory given at construction wins over the registry. A failure while reading ends as
    // "", which resetList treats as not known.
    return impl_->cabinetDir.empty() ? qelwfReadCabinetDirectory() : impl_->cabinetDir;
  } catch (...) {
    return {};
  }
}

QelwfFioCursor* QelwfFioList::createCursor() const {
  return new (std::nothrow) QelwfFioCursor(*this);
}

QelwfFioInfo* QelwfFioCursor::first() {
  QelwfFioInfo* e = list_.nextFio(0);
  key_ = e != nullptr ? e->FioId : 0;
  atEnd_ = e == nullptr;
  return e;
}

QelwfFioInfo* QelwfFioCursor::next() {
  // The end is sticky: elements added later are not seen until first() is called again. Before any
  // first(), key_ is 0, so next() starts at the first element.
  if (atEnd_) return nullptr;
  QelwfFioInfo* e = list_.nextFio(key_);
  if (e == nullptr) {
    atEnd_ = true;
    return nullptr;
  }
  key_ = e->FioId;
  return e;
}

QelwfFioInfo* QelwfFioCursor::current() const {
  if (atEnd_ || key_ == 0) return nullptr;
  // Looked up afresh by key each time, so a deleted element gives null instead of a stale pointer.
  // next() can still go on from its key.
  return list_.findFio(key_);
}
