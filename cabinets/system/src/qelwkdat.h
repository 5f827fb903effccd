// qelwkdat.h - the system cabinet's data files: the unique name "QEL" + four digits +
// extension in a folder's directory, created exclusively, and the writes and flushes through
// the descriptor that created it.
//
// Safe from any thread: a name is taken by an exclusive create, so two stores never get the
// same file. FileIo is the seam through which tests make a write fail or come up short.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qelwk {

// The writes and flushes of data files. The default forwards to write(2) and fsync(2).
class FileIo {
 public:
  virtual ~FileIo() = default;
  virtual ssize_t write(int fd, const void* data, std::size_t len);
  virtual int fsync(int fd);
  // Starts the disk writes of what was written so far, without waiting (a hint; the fsync
  // stays the flush).
  virtual void startWriteback(int fd);
  // The process's real file I/O; lives as long as the process.
  static FileIo& real();
};

// Data file numbers: four digits from QEL0000, then as many as needed (QEL10000 ...), so a
// backlog of undelivered documents never runs a directory out of names. Every entry records
// its own file names, so readers never rebuild a name from a number.
inline constexpr int kLastDataFileNumber = 0x7FFFFFFF;

// Creates the first free "<dir>/<prefix><nnnn>.<ext>" (four digits from 0000, more past 9999)
// with O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, and returns its open descriptor in *fd and its path
// in *path. The search starts where the last one of this process for the directory and
// extension ended (found once by listing the directory; see forgetDataFile). 230 when all
// names are taken, the directory cannot take a new file, or the path does not fit.
int createDataFile(const std::string& dir, const char* prefix, const char* ext, int* fd,
                   std::string* path);

// A data file of the cabinet was removed: its name may be taken again, and the search for a
// free name starts there again. Any other path is passed over.
void forgetDataFile(const std::string& path);

// Forgets every directory's search start, as a process that starts anew: the next create
// lists its directory again (after the directories were changed from outside).
void forgetDataFileHints();

// Writes all len bytes (partial writes are continued). 110 when a write fails, 904 when the
// disk takes no more (no space, or a write that took nothing).
int writeAll(FileIo& io, int fd, const char* data, std::size_t len);

// Flushes a directory (relative to the current one; "" is "/"), so the names of the files
// made in it are on disk too. false on failure.
bool syncDirectory(FileIo& io, const std::string& dir);

}  // namespace qelwk
