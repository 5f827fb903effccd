// qelwvjpg.cpp - the JPEG codec on libjpeg.
//
// libjpeg reports errors through a callback that must not return; it jumps back to the setjmp
// of a small function that holds no object with a destructor, and the outer function frees the
// codec. Before any pixel is decoded, the size is checked against the limits; a file that ends
// before its image does is refused, as are CMYK images and progressive files of absurdly many
// scans.
#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <jerror.h>

#include "qelwv.h"
#include "qelwvcodec.h"

namespace qelwv {
namespace {

constexpr int kMaxScans = 1000;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool truncated;
};

[[noreturn]] void onError(j_common_ptr c) {
  std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

void onMessage(j_common_ptr c, int level) {
  if (level == -1 && c->err->msg_code == JWRN_JPEG_EOF)
    reinterpret_cast<ErrorManager*>(c->err)->truncated = true;
}

void onOutput(j_common_ptr) {}

void onProgress(j_common_ptr c) {
  if (c->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
    onError(c);
  }
}

void initErrors(ErrorManager& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = onError;
  e.pub.emit_message = onMessage;
  e.pub.output_message = onOutput;
  e.truncated = false;
}

int densityDpi(unsigned unit, unsigned density) {
  if (density == 0) return 0;
  if (unit == 1) return static_cast<int>(density);
  if (unit == 2) return static_cast<int>(std::lround(density * 2.54));
  return 0;
}

struct Decoder {
  jpeg_decompress_struct c{};
  ErrorManager e{};
  jpeg_progress_mgr progress{};
  bool created = false;
  // The codec itself is created in decode(), under its setjmp: creating it can fail (no
  // memory), and its error exit must have somewhere to jump to. Destroying a codec that was
  // never created does nothing.
  Decoder() {
    initErrors(e);
    c.err = &e.pub;
    progress.progress_monitor = onProgress;
  }
  ~Decoder() { jpeg_destroy_decompress(&c); }
};

// Reads the header into info; with out, decodes the image as well.
int decode(Decoder* d, Bytes f, PageInfo* info, Raster* out) {
  jpeg_decompress_struct* c = &d->c;
  if (setjmp(d->e.jump)) return d->created ? QELWV_RC_BADDATA : QELWV_RC_MEMORY;
  jpeg_create_decompress(c);
  d->created = true;
  c->progress = &d->progress;
  jpeg_mem_src(c, f.data(), static_cast<unsigned long>(f.size()));
  if (jpeg_read_header(c, TRUE) != JPEG_HEADER_OK) return QELWV_RC_BADDATA;
  if (c->jpeg_color_space == JCS_GRAYSCALE) {
    info->kind = PixelKind::Gray;
    c->out_color_space = JCS_GRAYSCALE;
  } else if (c->jpeg_color_space == JCS_YCbCr || c->jpeg_color_space == JCS_RGB) {
    info->kind = PixelKind::Rgb;
    c->out_color_space = JCS_RGB;
  } else {
    return QELWV_RC_UNSUPPORTED;
  }
  if (c->image_width > QELWV_MAX_DIMENSION || c->image_height > QELWV_MAX_DIMENSION)
    return QELWV_RC_TOOLARGE;
  info->width = static_cast<int>(c->image_width);
  info->height = static_cast<int>(c->image_height);
  info->xdpi = densityDpi(c->density_unit, c->X_density);
  info->ydpi = densityDpi(c->density_unit, c->Y_density);
  if (int rc = checkSize(info->kind, info->width, info->height); rc != QELWV_OK) return rc;
  if (out == nullptr) return QELWV_OK;
  c->mem->max_memory_to_use = 3L * QELWV_MAX_IMAGE_BYTES;
  if (int rc = allocate(*out, info->kind, info->width, info->height); rc != QELWV_OK) return rc;
  out->xdpi = info->xdpi;
  out->ydpi = info->ydpi;
  jpeg_start_decompress(c);
  const int components = info->kind == PixelKind::Gray ? 1 : 3;
  if (c->output_width != c->image_width || c->output_height != c->image_height ||
      c->output_components != components) {
    return QELWV_RC_BADDATA;
  }
  while (c->output_scanline < c->output_height) {
    JSAMPROW row = out->row(static_cast<int>(c->output_scanline));
    if (jpeg_read_scanlines(c, &row, 1) != 1) return QELWV_RC_BADDATA;
    if (d->e.truncated) return QELWV_RC_BADDATA;
  }
  jpeg_finish_decompress(c);
  return d->e.truncated ? QELWV_RC_BADDATA : QELWV_OK;
}

struct Encoder {
  jpeg_compress_struct c{};
  ErrorManager e{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Created in encode(), under its setjmp, as the decoder is.
  Encoder() {
    initErrors(e);
    c.err = &e.pub;
  }
  ~Encoder() {
    jpeg_destroy_compress(&c);
    std::free(buffer);
  }
};

unsigned densityOf(int dpi) { return dpi > 0 && dpi <= 65535 ? static_cast<unsigned>(dpi) : 0; }

int encode(Encoder* en, const Raster* r, int quality, std::uint8_t* line) {
  jpeg_compress_struct* c = &en->c;
  if (setjmp(en->e.jump)) return QELWV_RC_FAILED;
  jpeg_create_compress(c);
  jpeg_mem_dest(c, &en->buffer, &en->size);
  const bool gray = r->kind != PixelKind::Rgb;
  c->image_width = static_cast<JDIMENSION>(r->width);
  c->image_height = static_cast<JDIMENSION>(r->height);
  c->input_components = gray ? 1 : 3;
  c->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  c->write_JFIF_header = TRUE;
  c->density_unit = 1;
  c->X_density = static_cast<UINT16>(densityOf(r->xdpi));
  c->Y_density = static_cast<UINT16>(densityOf(r->ydpi));
  if (c->X_density == 0 || c->Y_density == 0) {
    c->density_unit = 0;
    c->X_density = c->Y_density = 1;
  }
  jpeg_start_compress(c, TRUE);
  for (int y = 0; y < r->height; ++y) {
    JSAMPROW row;
    if (r->kind == PixelKind::Bilevel) {
      for (int x = 0; x < r->width; ++x) line[x] = isBlack(*r, x, y) ? 0 : 255;
      row = line;
    } else {
      row = const_cast<JSAMPROW>(r->row(y));
    }
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return QELWV_OK;
}

}  // namespace

int jpegProbe(Bytes file, PageInfo& info) {
  Decoder d;
  return decode(&d, file, &info, nullptr);
}

int jpegDecode(Bytes file, Raster& out) {
  Decoder d;
  PageInfo info;
  return decode(&d, file, &info, &out);
}

int jpegEncode(const Raster& r, int quality, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(r.width));
  Encoder en;
  if (int rc = encode(&en, &r, quality, line.data()); rc != QELWV_OK) return rc;
  out.assign(en.buffer, en.buffer + en.size);
  return QELWV_OK;
}

}  // namespace qelwv
