// qelwvfile.h - files of the image library: reading a source, recognising its format by its
// content, and writing an output file without following a symbolic link.
#ifndef QELWVFILE_H
#define QELWVFILE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelwv {

using Bytes = std::span<const std::uint8_t>;

enum class Format { Empty, Tiff, Bmp, Jpeg, Pcx, Dcx, Pdf, Unknown };

// The format of a file whose first bytes are head (the whole file when it is shorter).
Format detectFormat(Bytes head);

// An open source file: a regular file opened for reading.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // QELWV_OK, QELWV_RC_OPEN when it cannot be opened or is not a regular file.
  int open(const char* path);
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // Reads up to out.size() bytes from offset; returns the number read, or -1 on an I/O error.
  long readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // The whole file (refused with QELWV_RC_TOOLARGE above QELWV_MAX_IMAGE_BYTES; an I/O error
  // or a file that shrank gives QELWV_RC_FAILED).
  int readAll(std::vector<std::uint8_t>& out) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// An output file: opened for reading and writing without following a symbolic link, created
// with mode 0600 when missing, emptied. Unless commit() was called, the destructor empties it
// again, so a failed conversion leaves no half-written file.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // QELWV_OK or QELWV_RC_FAILED. truncate = false keeps the content (for an append).
  int open(const char* path, bool truncate = true);
  int fd() const { return fd_; }
  // Writes all of data at the current position; QELWV_OK or QELWV_RC_FAILED.
  int write(Bytes data);
  // Closes the file and keeps what was written; QELWV_OK or QELWV_RC_FAILED.
  int commit();

 private:
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace qelwv

#endif
