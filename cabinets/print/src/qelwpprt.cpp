// qelwpprt.cpp - the paper choice, the destination rectangle and the drawing of one page.
#include "qelwpprt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qeldf.h"
#include "qelwl.h"
#include "qelwv.h"

namespace qelwp {

namespace {

// Turns a page's bitmap file into one drawing on an open print job. The store calls selectPaper
// before it starts a page: the image's size in millimetres goes through choosePaper, and the job
// is reset to the result. With the page open, printOnePage reads the whole file, checks each
// header field against the bytes really read, and draws into the rectangle destinationRect
// computes from the job's device values. Nothing is kept between calls; what changes is the state
// of the job passed in.
constexpr const char* kModule = "qelwpprt";
constexpr const char* kPageSig = "printOnePage(Job&,char*,int)";

// The papers automatic selection may pick, smallest first, with the largest image (short side,
// long side) each takes.
struct Fit {
  uint32_t bit;
  int code;
  int shortMax, longMax;
};
// The order decides the result, since choosePaper takes the first row that fits. A3 has no row
// because it serves as the catch-all for images that fit none of these.
constexpr Fit kFits[] = {
    {kQelwpPaperA5, qelprt::kPaperA5, 148, 210},
    {kQelwpPaperB5, qelprt::kPaperB5, 182, 257},
    {kQelwpPaperA4, qelprt::kPaperA4, 210, 297},
    {kQelwpPaperB4, qelprt::kPaperB4, 257, 364},
};

// Header fields lie at offsets such as 2 and 10 that need not be aligned, so they are put together
// byte by byte, whatever the host's byte order. Each byte is widened first so that a high byte
// shifted by 24 stays unsigned.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Most failures here share the code 600, so the traced text is what tells them apart.
int failed(const char* what) {
  QELWL_TRACE(kModule, __LINE__, kPageSig, QELWL_LEVEL_FAILURE, "%s", what);
  return QELDF_RC_PRINT_FAILED;
}

// The whole file; false when it cannot be opened or read (an empty vector for an empty file).
bool readFile(const std::string& path, std::vector<uint8_t>* out, bool* opened) {
  *opened = false;
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  *opened = true;
  struct stat st {};
  // The size is tested before the buffer is allocated, so a file over the limit costs no memory.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > QELWV_MAX_IMAGE_BYTES + 65536ull) {
    ::close(fd);
    return false;
  }
  out->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // read may deliver less than was asked for, so it is repeated until the buffer is full or
  // nothing more comes.
  while (got < out->size()) {
    const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Cut to the bytes that arrived, because the header checks in printOnePage measure against this
  // size.
  out->resize(got);
  return true;
}

}  // namespace

// An image of 230 x 320 mm with margin 10 counts as 220 x 310: A4 fails on its short side (220 >
// 210) and B4 takes it. Without B4 in allowed, it goes on to A3.
int choosePaper(int w, int h, int margin, uint32_t allowed) {
  const int shortSide = std::min(w, h) - margin;
  const int longSide = std::max(w, h) - margin;
  for (const Fit& f : kFits) {
    if ((allowed & f.bit) != 0 && shortSide <= f.shortMax && longSide <= f.longMax) return f.code;
  }
  // From here on the image may be larger than the paper. The last return does not consult allowed,
  // so an empty list still gives a valid paper code.
  if ((allowed & kQelwpPaperA3) != 0) return qelprt::kPaperA3;
  if ((allowed & kQelwpPaperB4) != 0) return qelprt::kPaperB4;
  if ((allowed & kQelwpPaperA4) != 0) return qelprt::kPaperA4;
  if ((allowed & kQelwpPaperB5) != 0) return qelprt::kPaperB5;
  return qelprt::kPaperA5;
}

// The scale is printer dots per image pixel: 7874 pixels per metre is 200 dpi, so on a 600 dpi
// printer 1700 pixels become 5100 dots.
qelprt::Rect destinationRect(const qelprt::DeviceCaps& caps, const BitmapSize& size,
                             int printMode) {
  double sx = 1, sy = 1;
  // Both densities must be positive; otherwise both axes stay at one dot a pixel, which also keeps
  // zero out of the divisions.
  if (size.xPelsPerMeter > 0 && size.yPelsPerMeter > 0) {
    sx = caps.dpiX / (size.xPelsPerMeter * 0.0254);
    sy = caps.dpiY / (size.yPelsPerMeter * 0.0254);
  }
  qelprt::Rect r;
  r.width = static_cast<int>(size.width * sx);
  r.height = static_cast<int>(size.height * sy);
  if (printMode == 2 && r.width > 0 && r.height > 0) {
    // With a width of 4960 and an offset of 100, 4760 dots are usable. A rectangle 10200 wide and
    // 6900 high then gets the factor 0.467 and becomes 4760 x 3220.
    const double pw = caps.physicalWidth - 2.0 * caps.offsetX;
    const double ph = caps.physicalHeight - 2.0 * caps.offsetY;
    const double fx = r.width > pw ? pw / r.width : 1;
    const double fy = r.height > ph ? ph / r.height : 1;
    const double f = std::min(fx, fy);
    r.width = static_cast<int>(r.width * f);
    r.height = static_cast<int>(r.height * f);
  }
  return r;
}

void selectPaper(qelprt::Job& job, const std::string& bitmap, int page,
                 const QelwpFolderInfo& folder, const qelprt::DevMode& dm) {
  static const char* sig = "selectPaper(Job&,char*,int,QelwpFolderInfo*)";
  QelwvImageInfo info{};
  const int rc = qelwvGetImageInfo(bitmap.c_str(), nullptr, page, &info);
  if (rc != 0 || info.xres <= 0 || info.yres <= 0 || info.width <= 0 || info.height <= 0) {
    // Without a size in millimetres the page keeps the paper it has.
    QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE,
                "image information of page[%d] not usable (%d); paper unchanged", page, rc);
    return;
  }
  // Pixels over dots per inch, times 25.4, cut to whole millimetres: 1700 pixels at 200 dpi are
  // 215.9 mm and count as 215.
  const int w = static_cast<int>(info.width * 25.4 / info.xres);
  const int h = static_cast<int>(info.height * 25.4 / info.yres);
  // Starts from dm rather than from the job's present settings, so nothing chosen for an earlier
  // page carries over.
  qelprt::DevMode copy = dm;
  copy.dmOrientation = static_cast<int16_t>(w > h ? qelprt::kLandscape : qelprt::kPortrait);
  copy.dmPaperSize =
      static_cast<int16_t>(choosePaper(w, h, folder.PaperSizeMargin, folder.PaperSizeList));
  // The form name has to follow the paper code, or the settings would still name the folder's own
  // paper. Clearing the field and copying one byte less than its size keeps it terminated.
  if (const qelprt::Paper* p = qelprt::paperByCode(copy.dmPaperSize); p != nullptr) {
    std::memset(copy.dmFormName, 0, sizeof copy.dmFormName);
    std::strncpy(copy.dmFormName, p->formName, sizeof copy.dmFormName - 1);
  }
  QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_DETAIL, "page[%d] %d x %d mm: paper %d, %s",
              page, w, h, copy.dmPaperSize, w > h ? "landscape" : "portrait");
  job.reset(copy);
}

int printOnePage(qelprt::Job& job, const std::string& path, int printMode) {
  std::vector<uint8_t> f;
  bool opened = false;
  try {
    if (!readFile(path, &f, &opened)) return failed(opened ? "read error" : "open error");
  } catch (const std::bad_alloc&) {
    QELWL_TRACE(kModule, __LINE__, kPageSig, QELWL_LEVEL_FAILURE, "memory error");
    return QELDF_RC_PRINT_NO_MEMORY;
  }
  // 54 bytes are the 14-byte file header and the 40-byte information header, so the fixed offsets
  // read below lie inside the buffer.
  if (f.size() < 54) return failed("read error");
  const uint8_t* p = f.data();
  if (p[0] != 'B' || p[1] != 'M') return failed("not a bitmap");
  const uint32_t fileSize = le32(p + 2), offBits = le32(p + 10), headerSize = le32(p + 14);
  const int32_t width = static_cast<int32_t>(le32(p + 18));
  const int32_t height = static_cast<int32_t>(le32(p + 22));
  const uint16_t planes = le16(p + 26), bits = le16(p + 28);
  const uint32_t compression = le32(p + 30);
  const int32_t xppm = static_cast<int32_t>(le32(p + 38)), yppm = static_cast<int32_t>(le32(p + 42));
  const uint32_t used = le32(p + 46);
  if (headerSize < 40 || headerSize > f.size() - 14) return failed("read error");
  uint32_t colours = used;
  // A count of zero stands for the full table of the depth: 2 entries at 1 bit, 256 at 8 bits.
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  if (bits > 8) colours = 0;  // a table of a true-colour bitmap is not used
  // Worked out in 64 bits so that a huge colour count cannot wrap round to a small offset. A plain
  // 1-bit bitmap gives 14 + 40 + 8 = 62.
  const uint64_t tableEnd = 14ull + headerSize + 4ull * colours;
  if (tableEnd > f.size()) return failed("read error");
  // The pixel data the header announces.
  if (fileSize == offBits) {
    QELWL_TRACE(kModule, __LINE__, kPageSig, QELWL_LEVEL_DETAIL, "page not found");
    return QELDF_RC_OK;
  }
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) ||
      compression != 0 || width <= 0 || height == 0 || height == INT32_MIN ||
      (bits <= 8 && used > (1u << bits))) {
    return failed("bitmap header not usable");
  }
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -int64_t{height} : height);
  // Rows are padded to four bytes: 65 pixels at 1 bit need three 32-bit words, 12 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  // The smaller of the announced and the real size, so neither a cut-off file nor an overstated
  // header moves the limit past the buffer.
  const uint64_t available = std::min<uint64_t>(fileSize, f.size());
  // The offset tests come first so that the subtraction cannot wrap. With width and height below
  // 2^31 and at most 32 bits a pixel, the product still fits 64 bits.
  if (offBits > fileSize || offBits < tableEnd || available < offBits ||
      stride * rows > available - offBits) {
    return failed("bitmap size does not match its data");
  }
  qelprt::Bitmap b;
  b.width = width;
  b.height = static_cast<int>(rows);
  b.bitsPerPixel = bits;
  b.topDown = height < 0;
  b.stride = static_cast<size_t>(stride);
  // The pixels are borrowed from f, which therefore has to live until drawBitmap returns.
  b.pixels = p + offBits;
  // The mask drops the fourth, reserved byte of an entry and leaves 0xRRGGBB.
  for (uint32_t i = 0; i < colours; ++i) b.palette.push_back(le32(p + 14 + headerSize + 4 * i) & 0xFFFFFF);
  BitmapSize size{b.width, b.height, xppm, yppm};
  const qelprt::Rect dest = destinationRect(job.caps(), size, printMode);
  const int rc = job.drawBitmap(b, dest);
  if (rc == QELDF_RC_PRINT_NO_MEMORY) {
    QELWL_TRACE(kModule, __LINE__, kPageSig, QELWL_LEVEL_FAILURE, "memory error");
    return rc;
  }
  if (rc != 0) return failed("StretchDIBits error");
  return QELDF_RC_OK;
}

}  // namespace qelwp
