// qelwvfuzz.cpp - libFuzzer target of the BMP, PCX and DCX decoders: every input goes through
// all three (each refuses what is not its format), and a decoded bitmap must survive being
// written and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qelwv.h"
#include "qelwvcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qelwv;
  const Bytes in(data, size);
  PageInfo info;
  Raster r;
  if (bmpProbe(in, info) == QELWV_OK && bmpDecode(in, r) == QELWV_OK) {
    if (r.width != info.width || r.height != info.height) std::abort();
    std::vector<std::uint8_t> file;
    bmpEncode(r, file);
    Raster again;
    if (bmpDecode(file, again) != QELWV_OK || again.kind != r.kind || again.data != r.data) std::abort();
  }
  Raster p;
  if (pcxProbe(in, info) == QELWV_OK) (void)pcxDecode(in, p);
  std::vector<Bytes> pages;
  if (dcxPages(in, pages) == QELWV_OK) {
    for (std::size_t i = 0; i < pages.size() && i < 8; ++i) {
      Raster page;
      (void)pcxDecode(pages[i], page);
    }
  }
  return 0;
}
