// qelprtpdf.h - a print job drawn into a PDF file with cairo: one PDF page per printer page,
// each page's box the paper of the settings in force when it started (landscape as the swapped
// box). What the finished file becomes is the submit function's business (the print system's
// backend sends it to a printer). One job belongs to one caller at a time.
#pragma once

#include <functional>
#include <string>

#include "qelprt.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace qelprt {

class PdfJob : public Job {
 public:
  // Capabilities of a page under the given settings.
  using CapsFn = std::function<DeviceCaps(const DevMode&)>;
  // Hands the finished PDF to its printer: 0, or the failure.
  using SubmitFn = std::function<int(const std::string& path)>;

  // The job owns fd and path: it writes the PDF through fd and removes path when it is done.
  PdfJob(const DevMode& dm, int fd, std::string path, CapsFn caps, SubmitFn submit);
  ~PdfJob() override;
  // False when the PDF surface could not be made (the job is then done, the file removed).
  bool ok() const { return cr_ != nullptr; }

  void reset(const DevMode& dm) override { dm_ = dm; }
  DeviceCaps caps() override { return caps_(dm_); }
  int startPage() override;
  int drawBitmap(const Bitmap& bitmap, const Rect& dest) override;
  int endPage() override;
  int end() override;
  void abort() override;

  // The size in points of a page under the settings: the paper, swapped for landscape.
  static void pageSize(const DevMode& dm, double* width, double* height);

 private:
  friend struct PdfStream;
  // Writes PDF bytes through the job's descriptor (nothing after an abort); false on a failure.
  bool writeOut(const unsigned char* data, unsigned int length);
  void close();

  DevMode dm_;
  int fd_;
  std::string path_;
  CapsFn caps_;
  SubmitFn submit_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool discard_ = false;   // an abort: nothing more reaches the file
  bool writeFailed_ = false;
  bool pageOpen_ = false;
  DeviceCaps pageCaps_;    // of the open page
};

}  // namespace qelprt
