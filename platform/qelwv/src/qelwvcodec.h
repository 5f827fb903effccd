// qelwvcodec.h - the decoders and encoders, one file each (qelwvbmp.cpp, qelwvpcx.cpp,
// qelwvdcx.cpp, qelwvjpg.cpp, qelwvtif.cpp, qelwvpdf.cpp).
//
// Every decoder checks the header against the bytes it was given and the limits of qelwv.h
// before it allocates, and returns a result code of qelwv.h. A resolution of 0 means the file
// gave none. Encoders return QELWV_OK or QELWV_RC_FAILED; all may throw std::bad_alloc.
#ifndef QELWVCODEC_H
#define QELWVCODEC_H

#include <cstdint>
#include <vector>

#include "qelwvfile.h"
#include "qelwvras.h"

namespace qelwv {

struct PageInfo {
  int width = 0;
  int height = 0;
  int xdpi = 0;
  int ydpi = 0;
  PixelKind kind = PixelKind::Rgb;
};

// BMP: uncompressed 1, 4, 8, 24 and 32 bits a pixel, bottom-up or top-down.
int bmpProbe(Bytes file, PageInfo& info);
int bmpDecode(Bytes file, Raster& out);
// A bitmap file of the raster: 1-bit (palette white, black), 8-bit grey or 24-bit, the pixels
// directly after the colour table, the resolution as pixels per metre.
void bmpEncode(const Raster& r, std::vector<std::uint8_t>& out);

// PCX: run-length coded, 1 bit in 1 plane (black and white), 1 bit in 4 planes (16 colours of
// the header palette), 8 bits in 1 plane (256-colour palette, or grey without one), 8 bits in 3
// planes (colour).
int pcxProbe(Bytes file, PageInfo& info);
int pcxDecode(Bytes file, Raster& out);

// DCX: the pages are PCX images; the table of page offsets follows the magic number and ends
// with 0. Each page runs from its offset to the next larger offset or the end of the file.
int dcxPages(Bytes file, std::vector<Bytes>& pages);

// JPEG (libjpeg): grey or colour.
int jpegProbe(Bytes file, PageInfo& info);
int jpegDecode(Bytes file, Raster& out);
// Black-and-white and grey rasters become grey JPEG; quality 1 to 100.
int jpegEncode(const Raster& r, int quality, std::vector<std::uint8_t>& out);

// TIFF (libtiff), read from a file descriptor that stays the caller's.
int tiffPageCount(int fd, int& count);
int tiffProbe(int fd, int page, PageInfo& info);
int tiffDecode(int fd, int page, Raster& out);
// Writes r as a new page: into the empty file fd (append = false) or after the pages of the
// TIFF in fd (append = true). fd stays the caller's.
int tiffWrite(int fd, const Raster& r, bool append);

// PDF (poppler), pages rendered at QELWV_DEFAULT_DPI.
int pdfPageCount(Bytes file, int& count);
int pdfProbe(Bytes file, int page, PageInfo& info);
int pdfDecode(Bytes file, int page, Raster& out);

}  // namespace qelwv

#endif
