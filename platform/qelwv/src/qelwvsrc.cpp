// qelwvsrc.cpp - opening a source and handing each page to the codec of its format.
#include "qelwvsrc.h"

#include "qelwv.h"

namespace qelwv {

namespace {
// Negative values count as missing too.
int orDefault(int dpi) { return dpi > 0 ? dpi : QELWV_DEFAULT_DPI; }
}  // namespace

// Must succeed before the other calls: it sets format_, by which they choose a codec, and loads
// bytes_ for all formats but TIFF.
int Source::open(const char* path) {
  if (int rc = file_.open(path); rc != QELWV_OK) return rc;
  std::uint8_t head[16];
  const long n = file_.readAt(0, head);
  if (n < 0) return QELWV_RC_FAILED;
  // Only the n bytes read are passed on; the rest of head is uninitialised when the file is
  // shorter than 16 bytes.
  format_ = detectFormat(Bytes(head, static_cast<std::size_t>(n)));
  switch (format_) {
    case Format::Empty: return QELWV_RC_NOIMAGE;
    case Format::Unknown: return QELWV_RC_UNSUPPORTED;
    // bytes_ stays empty here; the TIFF calls work on file_.fd(), so file_ has to stay open as
    // long as the Source is used.
    case Format::Tiff: return QELWV_OK;
    default: return file_.readAll(bytes_);
  }
}

// The page list is rebuilt from bytes_ on each call, and nothing is kept between calls.
int Source::dcxPage(int page, Bytes& pcx) {
  std::vector<Bytes> pages;
  if (int rc = dcxPages(bytes_, pages); rc != QELWV_OK) return rc;
  // The test for page < 1 comes first, as a negative page cast to size_t would turn into a huge
  // number.
  if (page < 1 || static_cast<std::size_t>(page) > pages.size()) return QELWV_RC_NOIMAGE;
  pcx = pages[static_cast<std::size_t>(page) - 1];
  return QELWV_OK;
}

// count is set only on success for the formats handled here directly.
int Source::pageCount(int& count) {
  switch (format_) {
    case Format::Tiff: return tiffPageCount(file_.fd(), count);
    case Format::Pdf: return pdfPageCount(bytes_, count);
    case Format::Dcx: {
      std::vector<Bytes> pages;
      if (int rc = dcxPages(bytes_, pages); rc != QELWV_OK) return rc;
      count = static_cast<int>(pages.size());
      return QELWV_OK;
    }
    case Format::Bmp:
    case Format::Jpeg:
    case Format::Pcx: {
      // One page, once its header has been found sound.
      PageInfo info;
      // Goes through probe, so a damaged header gives its error code instead of a count of 1.
      if (int rc = probe(1, info); rc != QELWV_OK) return rc;
      count = 1;
      return QELWV_OK;
    }
    case Format::Empty: return QELWV_RC_NOIMAGE;
    case Format::Unknown: break;
  }
  return QELWV_RC_UNSUPPORTED;
}

// Before open has detected a format, format_ is Unknown and the result is QELWV_RC_UNSUPPORTED.
int Source::probe(int page, PageInfo& info) {
  int rc = QELWV_RC_UNSUPPORTED;
  switch (format_) {
    case Format::Tiff: rc = tiffProbe(file_.fd(), page, info); break;
    case Format::Pdf: rc = pdfProbe(bytes_, page, info); break;
    case Format::Bmp: rc = bmpProbe(bytes_, info); break;
    case Format::Jpeg: rc = jpegProbe(bytes_, info); break;
    case Format::Pcx: rc = pcxProbe(bytes_, info); break;
    case Format::Dcx: {
      Bytes pcx;
      rc = dcxPage(page, pcx);
      if (rc == QELWV_OK) rc = pcxProbe(pcx, info);
      break;
    }
    case Format::Empty: rc = QELWV_RC_NOIMAGE; break;
    case Format::Unknown: break;
  }
  // Each axis is filled in separately, and also when rc is an error, so only rc tells whether info
  // is valid.
  info.xdpi = orDefault(info.xdpi);
  info.ydpi = orDefault(info.ydpi);
  return rc;
}

// On failure out may already be sized and partly filled: pcxDecode, for one, allocates before it
// reads the rows. Callers must not use the raster unless rc is QELWV_OK.
int Source::decode(int page, Raster& out) {
  int rc = QELWV_RC_UNSUPPORTED;
  switch (format_) {
    case Format::Tiff: rc = tiffDecode(file_.fd(), page, out); break;
    case Format::Pdf: rc = pdfDecode(bytes_, page, out); break;
    case Format::Bmp: rc = bmpDecode(bytes_, out); break;
    case Format::Jpeg: rc = jpegDecode(bytes_, out); break;
    case Format::Pcx: rc = pcxDecode(bytes_, out); break;
    case Format::Dcx: {
      Bytes pcx;
      rc = dcxPage(page, pcx);
      if (rc == QELWV_OK) rc = pcxDecode(pcx, out);
      break;
    }
    case Format::Empty: rc = QELWV_RC_NOIMAGE; break;
    case Format::Unknown: break;
  }
  // Comes after the codec, which writes the file's own resolution into out; set earlier, the
  // default would be overwritten.
  out.xdpi = orDefault(out.xdpi);
  out.ydpi = orDefault(out.ydpi);
  return rc;
}

}  // namespace qelwv
