// qelwfldr.cpp - dlopen of a cabinet library and the name-by-name fill of its entry table.
#include "qelwfldr.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "qeldfutil.h"

namespace {

// The link map entry of the object that defines addr, or null.
const void* definingObject(void* addr) {
  Dl_info info;
  void* map = nullptr;
  if (dladdr1(addr, &info, &map, RTLD_DL_LINKMAP) == 0) return nullptr;
  return map;
}

}  // namespace

bool qelwfOpenLibrary(const std::string& path, QelwfLibrary* lib, std::string* why) {
  *lib = QelwfLibrary{};
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* err = dlerror();
    if (why != nullptr) *why = err != nullptr ? err : "cannot be loaded";
    return false;
  }
  void* self = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &self) != 0) self = nullptr;

  for (int i = 0; i < QELDF_ENTRY_COUNT; ++i) {
    void* sym = dlsym(handle, QELDF_ENTRY_NAMES[i]);
    // dlsym also searches the library's dependencies; only the library's own export counts.
    if (sym != nullptr && self != nullptr && definingObject(sym) != self) sym = nullptr;
    qeldf::setEntry(lib->entries, i, sym);
  }
  lib->handle = handle;
  return true;
}

void qelwfCloseLibrary(QelwfLibrary* lib) {
  if (lib->handle != nullptr) dlclose(lib->handle);
  *lib = QelwfLibrary{};
}

int qelwfMissingMandatory(const QelDfEntryTable& entries) {
  return qeldf::firstMissingMandatory(entries);
}
