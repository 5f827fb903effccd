// qelsysfile.h - files the system's modules create: the system's temporary directory, a
// directory made absolute, and a new file under the first free number of a numbered name.
// Moving a file to a name without replacing one, syncing a path, and write-behind.
// Safe from any thread: an exclusive create decides between callers racing for one name.
#pragma once

#include <cstddef>
#include <string>

namespace qelsys {

// The system's temporary directory with a trailing '/': $TMPDIR when it is an absolute path,
// else "/tmp/".
std::string tempDirectory();

// dir as an absolute path with a trailing '/': a relative dir is taken from the current
// directory. False (and *out untouched) when dir is empty, holds a NUL byte, or the current
// directory cannot be read.
bool absoluteDirectory(const std::string& dir, std::string* out);

// How the numbers of a numbered name are written and which are tried.
struct NumberedName {
  const char* prefix;     // before the number ("QEL", "T")
  int width;              // at least this many digits, zero-filled (0: as many as needed)
  const char* extension;  // after the number and a '.'
  int first;              // the numbers tried, in order, first..last
  int last;
};

enum class CreateResult {
  Created,   // *fd is open for reading and writing, *path and *number name the file
  AllTaken,  // every number from first to last names an existing entry
  TooLong,   // the path does not fit PATH_MAX
  Refused,   // the directory refused a new file (errno tells why): no other number would do
};

// Creates "<dir><prefix><number>.<extension>" for the first number that does not exist yet,
// with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and mode 0600 (an interrupted open is tried again;
// a dangling link holds its name). dir is absolute and ends with '/' (absoluteDirectory).
// The caller owns *fd. number may be null.
CreateResult createNumberedFile(const std::string& dir, const NumberedName& name, int* fd,
                                std::string* path, int* number = nullptr);

// How placeNoReplace ended.
enum class PlaceResult {
  Placed,  // the file is at `to` and gone from `from`
  Exists,  // `to` names an existing entry; nothing changed
  Failed,  // another failure (errno tells why); nothing changed
};

// Moves the file from to the new name to, never replacing an existing entry: renameat2 with
// RENAME_NOREPLACE, or a hard link and the removal of from where the file system has no such
// rename. Across file systems the file is copied into a file created exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW, with the source's permission bits), synced, and only then is from
// removed; a failed copy removes what it wrote.
PlaceResult placeNoReplace(const std::string& from, const std::string& to);

// fsync of the file or directory at path (opened without following a last symbolic link).
bool syncPath(const std::string& path);

// Write-behind for a long write that ends with an fsync: once step bytes more were written
// through fd, their writing to the disk is started (sync_file_range, not waited for), so the
// disk works while the data still come and the final fsync finds little left. A hint only: it
// never stands in for the fsync, and a failure of it is left to the fsync to report.
class Writeback {
 public:
  static constexpr size_t kStep = size_t{4} << 20;
  explicit Writeback(size_t step = kStep) : step_(step) {}
  void wrote(int fd, size_t bytes);

 private:
  size_t step_;
  size_t pending_ = 0;
};

// The lowest number from name.first to name.last that no entry of dir takes as
// "<prefix><number>.<extension>" (the number in decimal, at least name.width digits), found by
// one listing of the directory; name.last + 1 when every one is taken, -1 when the directory
// cannot be read. A hint only: the exclusive create of createNumberedFile still decides.
long long firstFreeNumber(const std::string& dir, const NumberedName& name);

}  // namespace qelsys
