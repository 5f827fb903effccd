// qelsyslib.h - loading a shared library for a call and freeing it afterwards.
//
// Safe from any thread. The library is loaded with RTLD_NOW | RTLD_LOCAL, so its symbols never
// bind to another library's, and freed when the Library object goes.
#pragma once

#include <string>

namespace qelsys {

class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads the library at path (an empty path or one holding a NUL is refused). true when loaded;
  // otherwise false and *error (may be null) says why. A library already loaded is freed first.
  bool open(const std::string& path, std::string* error = nullptr);
  // The address of the exported name, or null when the library does not define it.
  void* symbol(const char* name) const;
  bool isOpen() const { return handle_ != nullptr; }
  void close();

 private:
  void* handle_ = nullptr;
};

}  // namespace qelsys
