// qelsyslib.cpp - shared libraries loaded with dlopen.
#include "qelsyslib.h"

#include <dlfcn.h>

namespace qelsys {

// Holds at most one dlopen handle: open drops the earlier one first, so after a failed open none
// is held. Pointers got from symbol must not be used after close.
Library::~Library() { close(); }

bool Library::open(const std::string& path, std::string* error) {
  close();
  if (path.empty() || path.find('\0') != std::string::npos) {
    if (error != nullptr) *error = "invalid library path";
    return false;
  }
  // Clears an older error, so the text read below belongs to this dlopen.
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    if (error != nullptr) *error = why != nullptr ? why : "cannot load";
    return false;
  }
  return true;
}

void* Library::symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

void Library::close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace qelsys
