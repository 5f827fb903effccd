// qelwqtmp.h - unique temporary files of the local cabinets: "<dir><prefix><n>.<ext>" for the
// lowest n from 1 to 9999 that can be created new. Safe from any thread: the exclusive create
// decides between callers racing for the same name.
#pragma once

#include <string>

namespace qelwq {

// The system's temporary directory with a trailing '/': $TMPDIR when it is an absolute path,
// else "/tmp/".
std::string systemTempDirectory();

// Creates a new empty file "%s%s%d.%s" of (directory, prefix, n, extension) for the first n
// from 1 to 9999 that does not exist yet, with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, and
// writes its full path to *out. The directory is made absolute and given a trailing '/'; an
// empty directory means the system's temporary directory (never the root). When fd is given
// the file stays open for reading and writing and *fd is its descriptor (the caller closes
// it); otherwise the file is closed. False when no name is free, the directory cannot take a
// new file, or the path does not fit PATH_MAX; *out is then empty.
bool makeUniqueTempFile(const std::string& directory, const char* prefix, const char* extension,
                        std::string* out, int* fd = nullptr);

// The running cabinets' hold on their temporary directory. Every process whose cabinet runs
// holds a shared lock (flock) on the directory itself; a start that finds no other holder
// knows that every "<prefix><n>.<ext>" file there was left by a process that ended while it
// stored, and removes them. A start that shares the directory with a running process removes
// nothing. Not thread-safe: the cabinet's start and stop own it.
class TempDirectoryClaim {
 public:
  TempDirectoryClaim() = default;
  TempDirectoryClaim(const TempDirectoryClaim&) = delete;
  TempDirectoryClaim& operator=(const TempDirectoryClaim&) = delete;
  ~TempDirectoryClaim() { release(); }

  // Takes the hold on directory (empty: the system's temporary directory) and returns the
  // number of left files removed; -1 when the directory cannot be opened (nothing is
  // removed, the stores still work).
  int claim(const std::string& directory, const char* prefix, const char* extension);
  void release();

 private:
  int fd_ = -1;
};

}  // namespace qelwq
