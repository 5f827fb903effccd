// qelwfldr.h - loading one cabinet library and resolving its entry points (inside qelwfiol).
#pragma once

#include <string>

#include "qeldf.h"

// An opened cabinet library. Closing it unmaps its code: only the list calls close, when the
// element that holds its entry points goes away.
struct QelwfLibrary {
  void* handle = nullptr;
  QelDfEntryTable entries{};
};

// Opens the library with dlopen(RTLD_NOW | RTLD_LOCAL) and resolves the 27 names into
// lib->entries, each slot only from a definition inside that library itself (a name that only
// a dependency defines stays null). False when the library cannot be opened; *why then holds
// the loader's text.
bool qelwfOpenLibrary(const std::string& path, QelwfLibrary* lib, std::string* why);

// Closes an opened library; nothing when it is not open.
void qelwfCloseLibrary(QelwfLibrary* lib);

// The index of the first mandatory slot that is null, or -1 when the table is complete.
int qelwfMissingMandatory(const QelDfEntryTable& entries);
