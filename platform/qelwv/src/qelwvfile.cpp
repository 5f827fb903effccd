// qelwvfile.cpp - reading sources, recognising formats, writing outputs.
#include "qelwvfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qelwv.h"

namespace qelwv {

// Recognises a format from the leading bytes and manages the descriptors that sources are read
// from and outputs are written to. detectFormat tests the length before it indexes, so a head too
// short for a signature falls through to Unknown. Both file classes take over a descriptor only
// once open has succeeded, and their destructors close it. In OutputFile, committed_ decides
// whether the destructor empties the file; commit sets it, and so does opening for an append.
Format detectFormat(Bytes h) {
  const std::size_t n = h.size();
  if (n == 0) return Format::Empty;
  if (n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                 (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43))))
    return Format::Tiff;
  if (n >= 2 && h[0] == 'B' && h[1] == 'M') return Format::Bmp;
  if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return Format::Jpeg;
  if (n >= 5 && std::memcmp(h.data(), "%PDF-", 5) == 0) return Format::Pdf;
  if (n >= 4 && h[0] == 0xB1 && h[1] == 0x68 && h[2] == 0xDE && h[3] == 0x3A) return Format::Dcx;
  if (n >= 3 && h[0] == 0x0A && (h[1] == 0 || (h[1] >= 2 && h[1] <= 5)) && h[2] == 1)
    return Format::Pcx;
  return Format::Unknown;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

int InputFile::open(const char* path) {
  // Not blocking, so that a FIFO in place of a file is refused rather than waited on.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return QELWV_RC_OPEN;
  struct stat st {};
  // Checked on the open descriptor rather than the path, so the file tested is the one that will
  // be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return QELWV_RC_OPEN;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return QELWV_OK;
}

// pread may deliver less than asked, so the loop goes on until out is full or the file ends. A
// result below out.size() therefore means end of file.
long InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t r = ::pread(fd_, out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

int InputFile::readAll(std::vector<std::uint8_t>& out) const {
  if (size_ > QELWV_MAX_IMAGE_BYTES) return QELWV_RC_TOOLARGE;
  out.resize(static_cast<std::size_t>(size_));
  const long r = readAt(0, out);
  // size_ dates from open, so a short read means the file has shrunk since.
  if (r < 0 || static_cast<std::uint64_t>(r) != size_) return QELWV_RC_FAILED;
  return QELWV_OK;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    if (!committed_) (void)::ftruncate(fd_, 0);
    ::close(fd_);
  }
}

int OutputFile::open(const char* path, bool truncate) {
  int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (truncate) flags |= O_TRUNC;
  const int fd = ::open(path, flags, 0600);
  if (fd < 0) return QELWV_RC_FAILED;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return QELWV_RC_FAILED;
  }
  fd_ = fd;
  // An append that fails must not destroy the pages already there.
  if (!truncate) committed_ = true;
  return QELWV_OK;
}

// Continues after a partial write and retries one interrupted by a signal.
int OutputFile::write(Bytes data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t r = ::write(fd_, data.data() + done, data.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return QELWV_RC_FAILED;
    }
    done += static_cast<std::size_t>(r);
  }
  return QELWV_OK;
}

int OutputFile::commit() {
  committed_ = true;
  const int rc = ::close(fd_);
  // Reset even when close fails, so the destructor neither closes the descriptor again nor empties
  // the file.
  fd_ = -1;
  return rc == 0 ? QELWV_OK : QELWV_RC_FAILED;
}

}  // namespace qelwv
