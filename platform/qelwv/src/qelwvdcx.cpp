// qelwvdcx.cpp - the DCX container: a magic number, a table of up to 1023 page offsets ended by
// 0, and the pages as PCX images.
//
// Every offset must lie after the table and inside the file; a table that runs off the end of
// the file, or holds 1024 offsets without its ending 0, is refused. A page runs from its offset
// to the next larger offset of the table, or to the end of the file.
#include "qelwv.h"
#include "qelwvcodec.h"
#include "qelwvle.h"

namespace qelwv {

namespace {
constexpr std::uint32_t kMagic = 987654321;
constexpr std::size_t kMaxPages = 1023;
}  // namespace

int dcxPages(Bytes f, std::vector<Bytes>& pages) {
  pages.clear();
  const std::size_t n = f.size();
  if (n < 8 || le32(f.data()) != kMagic) return QELWV_RC_BADDATA;
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0;; ++i) {
    const std::size_t at = 4 + 4 * i;
    if (at + 4 > n) return QELWV_RC_BADDATA;
    const std::uint32_t off = le32(f.data() + at);
    if (off == 0) break;
    if (i == kMaxPages) return QELWV_RC_BADDATA;
    offsets.push_back(off);
  }
  const std::size_t tableEnd = 4 + 4 * (offsets.size() + 1);
  for (std::uint32_t off : offsets) {
    if (off < tableEnd || off >= n) return QELWV_RC_BADDATA;
  }
  if (offsets.empty()) return QELWV_RC_NOIMAGE;
  for (std::uint32_t off : offsets) {
    std::size_t end = n;
    for (std::uint32_t other : offsets) {
      if (other > off && other < end) end = other;
    }
    pages.push_back(f.subspan(off, end - off));
  }
  return QELWV_OK;
}

}  // namespace qelwv
