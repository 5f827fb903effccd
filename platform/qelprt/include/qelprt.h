// qelprt.h - printing as the print cabinet uses it: printers by name, their settings record
// (DevMode), print jobs of pages drawn from bitmaps, and the printers' capabilities.
//
// A job is drawn into one PDF file, page by page, each page with the paper chosen for it; the
// finished file goes to the printer as one job. A job that is aborted, or destroyed without
// end(), leaves nothing behind and sends nothing.
//
// The backend in use is process-wide: the real one speaks to the print system (CUPS); tests put
// a fake in its place with setBackend. Backends are safe from any thread; one job belongs to one
// caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelprt {

// ---- Paper ------------------------------------------------------------------------------

// Paper-size codes of the settings record, and the sizes this system knows, in millimetres.
enum PaperCode : int16_t {
  kPaperLetter = 1,
  kPaperLegal = 5,
  kPaperA3 = 8,
  kPaperA4 = 9,
  kPaperA5 = 11,
  kPaperB4 = 12,  // JIS B4, 257 x 364
  kPaperB5 = 13,  // JIS B5, 182 x 257
  kPaperUser = 256  // the paper the settings record names by its form name
};

struct Paper {
  int16_t code;
  const char* formName;  // the print system's name of the medium ("iso_a4_210x297mm")
  double widthMm;        // portrait: width <= height
  double heightMm;
  const char* label;     // the form name shown to people ("A4", "B5 (JIS)")
};

// The name people know a medium by: the label of a known paper, the print system's short name
// of another medium, else the name itself.
std::string paperLabel(const std::string& formName);

// The known paper of a code, or null.
const Paper* paperByCode(int code);
// The paper of a form name: a known one, or (through the print system's table of media names)
// a size of its own with code kPaperUser; false when the name is not a medium.
bool paperByName(const std::string& formName, Paper* out);

// ---- Settings record (DevMode) -----------------------------------------------------------

inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;
inline constexpr uint32_t kDevModeMagic = 0x4D445051;  // "QPDM" little-endian
inline constexpr uint16_t kDevModeVersion = 1;

#pragma pack(push, 1)
// A printer's settings as a folder stores them (registry value and settings file "DevMode").
// Packed, little-endian, no pointers. Texts are NUL-terminated inside their fields.
struct DevMode {
  uint32_t magic;             // kDevModeMagic
  uint16_t version;           // kDevModeVersion
  uint16_t size;              // sizeof(DevMode)
  char dmDeviceName[256];     // print-system destination name, optionally "/instance"
  char dmFormName[64];        // medium name; empty: the paper of dmPaperSize
  int16_t dmOrientation;      // kPortrait or kLandscape
  int16_t dmPaperSize;        // PaperCode
  int16_t dmPrintQuality;     // horizontal resolution, dots per inch; 0: the printer's default
  int16_t dmYResolution;      // vertical resolution; 0: as dmPrintQuality
  int16_t dmCopies;           // 1..999
  int16_t dmReserved;         // written 0
};
#pragma pack(pop)
static_assert(sizeof(DevMode) == 340, "DevMode layout");

// A zero-filled record with magic, version, size, the device name (cut to fit), portrait, A4,
// one copy.
DevMode makeDevMode(const std::string& deviceName);

// Checks bytes as a settings record of ours: exactly sizeof(DevMode) bytes, the magic, a known
// version and size, terminated texts, orientation 1 or 2, copies 1..999, resolutions 0..9600.
// True with *out set; false (out untouched) for anything else.
bool readDevMode(const void* bytes, size_t size, DevMode* out);

// The device name of a record, and its paper (the form name's, else the code's; A4 when neither
// is known), portrait.
std::string deviceName(const DevMode& dm);
Paper paperOf(const DevMode& dm);

// ---- Pages ------------------------------------------------------------------------------

// What a page offers for drawing, in printer dots: resolution, the physical
// page and the offset of the printable area from its top-left corner.
struct DeviceCaps {
  int dpiX = 300, dpiY = 300;
  int physicalWidth = 0, physicalHeight = 0;
  int offsetX = 0, offsetY = 0;
};

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// A device-independent bitmap as read from a BMP file: rows of `stride` bytes, the first row
// the bottom one unless topDown; 1, 4 or 8 bits a pixel index the palette (0x00RRGGBB), 24 and
// 32 bits are B, G, R(, x). pixels holds stride * height bytes.
struct Bitmap {
  int width = 0, height = 0;
  int bitsPerPixel = 0;
  bool topDown = false;
  size_t stride = 0;
  std::vector<uint32_t> palette;
  const uint8_t* pixels = nullptr;
};

// One open print job. Every call answers 0 or a failure (nonzero, the print system's reason
// traced).
class Job {
 public:
  virtual ~Job() = default;
  // The settings for the pages that start from now on: orientation and paper.
  virtual void reset(const DevMode& dm) = 0;
  // Capabilities of the page that starts next (or that is open).
  virtual DeviceCaps caps() = 0;
  virtual int startPage() = 0;
  // Draws the whole bitmap stretched into dest on the open page. dest is in printer dots from
  // the top-left corner of the printable area (the device's own origin). A 1-bit bitmap is
  // drawn as a 1-bit image.
  virtual int drawBitmap(const Bitmap& bitmap, const Rect& dest) = 0;
  virtual int endPage() = 0;
  // Ends the job and hands it to the printer; the job is done either way.
  virtual int end() = 0;
  // Ends the job without printing anything of it.
  virtual void abort() = 0;
};

// A destination the print system knows, with what its properties dialog offers.
struct PrinterInfo {
  std::string name;                     // destination name ("/instance" appended for one)
  std::vector<std::string> media;       // supported media names
  std::vector<int> resolutions;         // supported resolutions, dots per inch
  DevMode defaults{};                   // its default settings
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Whether the destination exists ("name" or "name/instance").
  virtual bool printerExists(const std::string& name) = 0;
  // Every destination, with its media, resolutions and defaults. Empty when there are none or
  // the print system cannot be reached.
  virtual std::vector<PrinterInfo> printers() = 0;
  // Opens a job on the printer named by the record's device name, with the record's settings.
  // fd and path: the new, empty file in the caller's temporary directory that the job is drawn
  // into; the job owns both from now on and removes the file when it is done. Null when the
  // printer does not exist or the job cannot be started (*rc: 101 for no printer, 600 else).
  virtual std::unique_ptr<Job> startJob(const DevMode& dm, const std::string& title, int fd,
                                        const std::string& path, int* rc) = 0;
};

// The backend in use: the print system's unless a test replaced it.
Backend& backend();
// Replaces it (the object must outlive its use); null restores the print system's.
void setBackend(Backend* b);

}  // namespace qelprt
