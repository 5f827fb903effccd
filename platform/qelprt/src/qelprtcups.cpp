// qelprtcups.cpp - the print system's backend: destinations, their media and resolutions, and
// jobs submitted to CUPS as one PDF each. CUPS_SERVER (or the client configuration) names the
// scheduler.
#include <cups/cups.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "qelprt.h"
#include "qelprtpdf.h"
#include "qelwl.h"

namespace qelprt {

namespace {

// Finds CUPS destinations, describes their media, resolutions and defaults, and opens print jobs
// on them. startJob turns the record's device name into a destination and hands the job two
// callables: one measures a page from the settings it is given, the other sends the finished PDF
// to the queue. Both share ownership of the destination, so it lives as long as the job that holds
// them. Callers get here through backend(), which prefers the object stored in gBackend and falls
// back to one static CupsBackend.
constexpr const char* kModule = "qelprt";
constexpr int kNoPrinter = 101;
constexpr int kPrintFailed = 600;
constexpr int kDefaultDpi = 300;

// Frees an array of exactly one destination, so it fits the results of cupsGetNamedDest and of a
// cupsCopyDest into an empty list, but not a longer list from cupsGetDests2.
struct DestDeleter {
  void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

// "name" or "name/instance"; an empty name is no destination (CUPS would take the default), and
// an instance must be one the client configuration defines (CUPS would make up any other).
DestPtr namedDest(const std::string& full) {
  // "laser/draft" splits into name "laser" and instance "draft". Without a slash, or with nothing
  // after it, the instance is empty and the name alone is looked up.
  const size_t slash = full.find('/');
  const std::string name = full.substr(0, slash);
  const std::string instance = slash == std::string::npos ? std::string() : full.substr(slash + 1);
  if (name.empty()) return nullptr;
  if (instance.empty()) return DestPtr(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr));
  cups_dest_t* all = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &all);
  cups_dest_t* found = cupsGetDest(name.c_str(), instance.c_str(), n, all);
  cups_dest_t* copy = nullptr;
  // The instance is compared again here, so that a destination without one, or with another one,
  // is not accepted as the match.
  if (found != nullptr && found->instance != nullptr && instance == found->instance) {
    // found points into the list, so the destination must be copied before the list is freed.
    // Otherwise the caller would hold freed memory.
    cupsCopyDest(found, 0, &copy);
  }
  cupsFreeDests(n, all);
  return DestPtr(copy);
}

// What the destination's scheduler says of it (through the process's connection to the
// scheduler, which knows its queues by name).
struct DestInfo {
  http_t* http = CUPS_HTTP_DEFAULT;
  cups_dinfo_t* info = nullptr;
  // info stays null when CUPS gives no details. Users of this struct test it before asking for
  // media or resolutions.
  explicit DestInfo(cups_dest_t* d) { info = cupsCopyDestInfo(http, d); }
  ~DestInfo() {
    if (info != nullptr) cupsFreeDestInfo(info);
  }
  // A copy would free the same info twice, so copying is forbidden; startJob shares one object
  // through a shared_ptr instead.
  DestInfo(const DestInfo&) = delete;
  DestInfo& operator=(const DestInfo&) = delete;
};

// Gives the horizontal default in dots per inch, and kDefaultDpi when the destination has no
// details, no such attribute, one of another type, or a value that is not positive. Dots per
// centimetre are converted and cut to a whole number: 118 per cm becomes 299.
int defaultResolution(const DestInfo& di, cups_dest_t* d) {
  if (di.info == nullptr) return kDefaultDpi;
  ipp_attribute_t* a = cupsFindDestDefault(di.http, d, di.info, "printer-resolution");
  if (a == nullptr || ippGetValueTag(a) != IPP_TAG_RESOLUTION) return kDefaultDpi;
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  int x = ippGetResolution(a, 0, &y, &units);
  if (units == IPP_RES_PER_CM) x = static_cast<int>(x * 2.54);
  return x > 0 ? x : kDefaultDpi;
}

// Takes over PdfJob's constructor and adds nothing to it; what is particular to CUPS arrives as
// the two callables that startJob passes in.
class CupsJob : public PdfJob {
 public:
  using PdfJob::PdfJob;
};

class CupsBackend : public Backend {
 public:
  bool printerExists(const std::string& name) override { return namedDest(name) != nullptr; }

  // Works through one list from cupsGetDests2, which is freed only after the last entry because d
  // points into it. A destination whose details cannot be had is still listed, with empty media
  // and resolutions and the plain defaults of makeDevMode.
  std::vector<PrinterInfo> printers() override {
    std::vector<PrinterInfo> out;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i) {
      cups_dest_t* d = &dests[i];
      PrinterInfo p;
      p.name = d->instance != nullptr ? std::string(d->name) + "/" + d->instance : d->name;
      p.defaults = makeDevMode(p.name);
      DestInfo di(d);
      if (di.info != nullptr) {
        const int count = cupsGetDestMediaCount(di.http, d, di.info, CUPS_MEDIA_FLAGS_DEFAULT);
        for (int m = 0; m < count; ++m) {
          cups_size_t size{};
          if (cupsGetDestMediaByIndex(di.http, d, di.info, m, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
            p.media.push_back(size.media);
          }
        }
        // r is null when the attribute is not reported, and the loop then does not run. Entries
        // without a positive horizontal value are left out; the vertical value is read but not
        // kept.
        ipp_attribute_t* r = cupsFindDestSupported(di.http, d, di.info, "printer-resolution");
        for (int k = 0; r != nullptr && k < ippGetCount(r); ++k) {
          int y = 0;
          ipp_res_t units = IPP_RES_PER_INCH;
          const int x = ippGetResolution(r, k, &y, &units);
          if (x > 0) p.resolutions.push_back(units == IPP_RES_PER_CM ? static_cast<int>(x * 2.54) : x);
        }
        // The queue's "media-default"; cupsGetDestMediaDefault may answer another medium.
        std::string media;
        ipp_attribute_t* m = cupsFindDestDefault(di.http, d, di.info, "media");
        if (m != nullptr && ippGetString(m, 0, nullptr) != nullptr) {
          media = ippGetString(m, 0, nullptr);
        } else if (cups_size_t def{};
                   cupsGetDestMediaDefault(di.http, d, di.info, CUPS_MEDIA_FLAGS_DEFAULT, &def)) {
          media = def.media;
        }
        // The default medium is taken over only if its size can be worked out; otherwise the
        // record keeps A4 and an empty form name. A medium outside the known table gets
        // kPaperUser, which makes paperOf go by the form name, so both fields have to be set
        // together.
        Paper paper{};
        if (!media.empty() && paperByName(media, &paper)) {
          // Copying one byte less than the field keeps the text terminated, because makeDevMode
          // has filled the record with zeros.
          std::strncpy(p.defaults.dmFormName, media.c_str(), sizeof p.defaults.dmFormName - 1);
          p.defaults.dmPaperSize = paper.code;
        }
        p.defaults.dmPrintQuality = static_cast<int16_t>(defaultResolution(di, d));
      }
      out.push_back(std::move(p));
    }
    cupsFreeDests(n, dests);
    return out;
  }

  std::unique_ptr<Job> startJob(const DevMode& dm, const std::string& title, int fd,
                                const std::string& path, int* rc) override {
    static const char* sig = "CupsBackend::startJob";
    const std::string name = deviceName(dm);
    // Shared rather than unique, because both lambdas below keep the destination after this
    // function has returned.
    std::shared_ptr<cups_dest_t> dest(namedDest(name).release(), DestDeleter());
    if (!dest) {
      QELWL_TRACE(kModule, __LINE__, sig, QELWL_LEVEL_FAILURE, "no printer %s: %s", name.c_str(),
                  cupsLastErrorString());
      *rc = kNoPrinter;
      return nullptr;
    }
    auto info = std::make_shared<DestInfo>(dest.get());
    const int fallbackDpi = defaultResolution(*info, dest.get());
    // Measures one page in printer dots. PdfJob calls it at each startPage with its current
    // settings, so paper and orientation may differ between pages. A4 portrait at 300 dpi gives
    // 210 * 300 / 25.4 = 2480 by 3507 dots, fractions cut off.
    auto caps = [dest, info, fallbackDpi](const DevMode& m) {
      DeviceCaps c;
      c.dpiX = m.dmPrintQuality > 0 ? m.dmPrintQuality : fallbackDpi;
      c.dpiY = m.dmYResolution > 0 ? m.dmYResolution : c.dpiX;
      const Paper p = paperOf(m);
      const bool landscape = m.dmOrientation == kLandscape;
      const double wMm = landscape ? p.heightMm : p.widthMm;
      const double hMm = landscape ? p.widthMm : p.heightMm;
      c.physicalWidth = static_cast<int>(wMm * c.dpiX / 25.4);
      c.physicalHeight = static_cast<int>(hMm * c.dpiY / 25.4);
      cups_size_t size{};
      // The medium's margins where the printer knows it; the whole sheet otherwise.
      if (info->info != nullptr &&
          cupsGetDestMediaByName(info->http, dest.get(), info->info, p.formName,
                                 CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
        // CUPS gives margins in hundredths of a millimetre. Landscape treats the sheet as turned a
        // quarter clockwise, so its bottom margin comes to lie on the left and its left margin on
        // top. A margin of 423 is 4.23 mm, or 49 dots at 300 dpi.
        const int left = landscape ? size.bottom : size.left;
        const int top = landscape ? size.left : size.top;
        c.offsetX = static_cast<int>(left / 100.0 * c.dpiX / 25.4);
        c.offsetY = static_cast<int>(top / 100.0 * c.dpiY / 25.4);
      }
      return c;
    };
    // Works on a copy of the record the job was opened with, so copies and resolution hold for the
    // whole job, whatever settings its pages use.
    auto submit = [dest, dm, title](const std::string& pdf) -> int {
      static const char* ssig = "CupsBackend::submit";
      cups_option_t* options = nullptr;
      int n = 0;
      // The destination's own options go in first. cupsAddOption replaces an option of the same
      // name, so the record's copies and resolution added afterwards win over them.
      for (int i = 0; i < dest->num_options; ++i) {
        n = cupsAddOption(dest->options[i].name, dest->options[i].value, n, &options);
      }
      n = cupsAddOption("copies", std::to_string(dm.dmCopies > 0 ? dm.dmCopies : 1).c_str(), n,
                        &options);
      // With quality 0 no resolution is added here, which leaves the choice to the destination's
      // options or the queue. Quality 600 with vertical 0 or 600 gives "600dpi"; with vertical
      // 1200 it gives "600x1200dpi".
      if (dm.dmPrintQuality > 0) {
        const int y = dm.dmYResolution > 0 ? dm.dmYResolution : dm.dmPrintQuality;
        const std::string res = dm.dmPrintQuality == y
                                    ? std::to_string(y) + "dpi"
                                    : std::to_string(dm.dmPrintQuality) + "x" + std::to_string(y) + "dpi";
        n = cupsAddOption("printer-resolution", res.c_str(), n, &options);
      }
      const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, pdf.c_str(), title.c_str(), n,
                                     options);
      cupsFreeOptions(n, options);
      // cupsPrintFile2 answers the job's number, which is positive, or 0 on failure.
      if (job <= 0) {
        QELWL_TRACE(kModule, __LINE__, ssig, QELWL_LEVEL_FAILURE, "job not submitted to %s: %s",
                    dest->name, cupsLastErrorString());
        return kPrintFailed;
      }
      QELWL_TRACE(kModule, __LINE__, ssig, QELWL_LEVEL_DETAIL, "job %d submitted to %s", job,
                  dest->name);
      return 0;
    };
    auto job = std::make_unique<CupsJob>(dm, fd, path, caps, submit);
    if (!job->ok()) {
      *rc = kPrintFailed;
      // Returning destroys the job, and its destructor closes the descriptor and removes the file.
      return nullptr;
    }
    *rc = 0;
    return job;
  }
};

// Built on first use; the language makes this initialisation safe when several threads arrive at
// once.
CupsBackend& cupsBackend() {
  static CupsBackend b;
  return b;
}

// Borrowed, never deleted here. Null stands for the CUPS backend.
std::atomic<Backend*> gBackend{nullptr};

}  // namespace

// The pointer is loaded once, so the test and the dereference see the same object even if
// setBackend runs in between.
Backend& backend() {
  Backend* b = gBackend.load();
  return b != nullptr ? *b : cupsBackend();
}

void setBackend(Backend* b) { gBackend.store(b); }

}  // namespace qelprt
