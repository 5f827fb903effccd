// qelwpfake.h - what the print cabinet's tests share: a print backend that records every job,
// page and drawing instead of printing (and fails where a test asks), bitmap files written by
// hand, and TIFF and JPEG pages. The backend may be used from several threads; read its records
// once the stores have ended.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qeldftest.h"
#include "qelprt.h"
#include "qelwv.h"

namespace qelwptest {

struct Drawing {
  int bitsPerPixel = 0, width = 0, height = 0;
  std::vector<uint32_t> palette;
  qelprt::Rect dest;
};

struct Page {
  qelprt::DevMode settings{};
  std::vector<Drawing> drawings;
  bool ended = false;
};

struct JobRecord {
  std::string title, printer, path;
  std::vector<Page> pages;
  bool ended = false, aborted = false;
};

class FakeBackend : public qelprt::Backend {
 public:
  std::vector<std::string> known{"office"};
  std::deque<JobRecord> jobs;  // a job's record keeps its place while others are added
  std::mutex mutex;             // guards jobs
  int failStartPage = 0;  // page number (from 1) whose start fails; 0 none
  int failDraw = 0;       // page number whose drawing fails
  bool failEnd = false;
  qelprt::DeviceCaps caps{600, 600, 0, 0, 0, 0};  // sizes follow the paper when 0

  bool printerExists(const std::string& name) override {
    for (const std::string& k : known) {
      if (k == name) return true;
    }
    return false;
  }
  std::vector<qelprt::PrinterInfo> printers() override {
    std::vector<qelprt::PrinterInfo> out;
    for (const std::string& k : known) {
      qelprt::PrinterInfo p;
      p.name = k;
      p.media = {"iso_a4_210x297mm", "iso_a3_297x420mm", "jis_b5_182x257mm"};
      p.resolutions = {300, 600};
      p.defaults = qelprt::makeDevMode(k);
      p.defaults.dmPrintQuality = 300;
      out.push_back(p);
    }
    return out;
  }

  class Job : public qelprt::Job {
   public:
    Job(FakeBackend* b, size_t index, int fd, const qelprt::DevMode& dm)
        : b_(b), index_(index), fd_(fd), dm_(dm) {}
    ~Job() override { abort(); }
    JobRecord& rec() {
      std::lock_guard<std::mutex> lock(b_->mutex);
      return b_->jobs[index_];
    }
    void reset(const qelprt::DevMode& dm) override { dm_ = dm; }
    qelprt::DeviceCaps caps() override {
      qelprt::DeviceCaps c = b_->caps;
      const qelprt::Paper p = qelprt::paperOf(dm_);
      const bool land = dm_.dmOrientation == qelprt::kLandscape;
      if (c.physicalWidth == 0) {
        c.physicalWidth = static_cast<int>((land ? p.heightMm : p.widthMm) * c.dpiX / 25.4);
        c.physicalHeight = static_cast<int>((land ? p.widthMm : p.heightMm) * c.dpiY / 25.4);
      }
      return c;
    }
    int startPage() override {
      if (static_cast<int>(rec().pages.size()) + 1 == b_->failStartPage) return 600;
      Page p;
      p.settings = dm_;
      rec().pages.push_back(p);
      return 0;
    }
    int drawBitmap(const qelprt::Bitmap& bm, const qelprt::Rect& dest) override {
      if (static_cast<int>(rec().pages.size()) == b_->failDraw) return 600;
      Drawing d{bm.bitsPerPixel, bm.width, bm.height, bm.palette, dest};
      rec().pages.back().drawings.push_back(d);
      return 0;
    }
    int endPage() override {
      rec().pages.back().ended = true;
      return 0;
    }
    int end() override {
      done();
      if (b_->failEnd) return 600;
      rec().ended = true;
      return 0;
    }
    void abort() override {
      if (fd_ < 0) return;
      done();
      rec().aborted = true;
    }

   private:
    void done() {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      ::unlink(rec().path.c_str());
    }
    FakeBackend* b_;
    size_t index_;
    int fd_;
    qelprt::DevMode dm_;
  };

  std::unique_ptr<qelprt::Job> startJob(const qelprt::DevMode& dm, const std::string& title,
                                        int fd, const std::string& path, int* rc) override {
    const std::string name = qelprt::deviceName(dm);
    if (!printerExists(name)) {
      ::close(fd);
      ::unlink(path.c_str());
      *rc = 101;
      return nullptr;
    }
    size_t index = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(JobRecord{title, name, path, {}, false, false});
      index = jobs.size() - 1;
    }
    *rc = 0;
    return std::make_unique<Job>(this, index, fd, dm);
  }
};

inline void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// An uncompressed BMP: w x h at bits per pixel, the palette (for 1, 4, 8 bits), the given
// pixels-per-metre, rows filled with fillByte. Header fields a test wants wrong are changed in
// the returned bytes.
inline std::string makeBmp(int w, int h, int bits, const std::vector<uint32_t>& palette,
                           int ppm = 7874, uint8_t fillByte = 0x55) {
  const uint32_t stride = ((static_cast<uint32_t>(w) * bits + 31) / 32) * 4;
  const uint32_t table = static_cast<uint32_t>(palette.size()) * 4;
  const uint32_t off = 14 + 40 + table;
  const uint32_t size = off + stride * static_cast<uint32_t>(h < 0 ? -h : h);
  std::string s = "BM";
  put32(s, size);
  put32(s, 0);
  put32(s, off);
  put32(s, 40);
  put32(s, static_cast<uint32_t>(w));
  put32(s, static_cast<uint32_t>(h));
  put16(s, 1);
  put16(s, static_cast<uint32_t>(bits));
  put32(s, 0);
  put32(s, size - off);
  put32(s, static_cast<uint32_t>(ppm));
  put32(s, static_cast<uint32_t>(ppm));
  put32(s, static_cast<uint32_t>(palette.size()));
  put32(s, 0);
  for (uint32_t c : palette) put32(s, c);
  s.append(size - off, static_cast<char>(fillByte));
  return s;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A one-page TIFF of w x h pixels at dpi (1 bit, or grey / colour by bits).
inline std::string tiffOf(int w, int h, int dpi, int bits = 1) {
  const std::string dir = qeldftest::freshDir("tiffsrc");
  std::vector<uint32_t> pal;
  if (bits == 1) pal = {0xFFFFFF, 0};
  writeFile(dir + "p.bmp", makeBmp(w, h, bits, pal, static_cast<int>(dpi / 0.0254 + 0.5)));
  EXPECT_EQ(qelwvImageConv((dir + "p.bmp").c_str(), nullptr, 1, (dir + "p.tif").c_str(), 0, 9,
                           nullptr),
            0);
  return readFile(dir + "p.tif");
}

// A multi-page TIFF of 1-bit pages of the given widths (each 64 pixels high, 200 dpi), in order.
inline std::string tiffOfPages(const std::vector<int>& widths) {
  const std::string dir = qeldftest::freshDir("tiffpages");
  for (size_t i = 0; i < widths.size(); ++i) {
    writeFile(dir + "p.tif", tiffOf(widths[i], 64, 200));
    EXPECT_EQ(qelwvAppFileTiff((dir + "all.tif").c_str(), (dir + "p.tif").c_str()), 0);
  }
  return readFile(dir + "all.tif");
}

// A colour JPEG of w x h pixels at 200 dpi.
inline std::string jpegOf(int w, int h) {
  const std::string dir = qeldftest::freshDir("jpegsrc");
  writeFile(dir + "p.bmp", makeBmp(w, h, 24, {}, 7874, 0x80));
  EXPECT_EQ(bmp_to_jpeg((dir + "p.bmp").c_str(), (dir + "p.jpg").c_str(), 75), 0);
  return readFile(dir + "p.jpg");
}

// A PDF of pages of the given sizes in points, each with a black square in its corner.
inline std::string pdfOf(const std::vector<std::pair<int, int>>& sizes) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  std::string kids;
  for (size_t i = 0; i < sizes.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>");
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "] /Resources << >> /Contents " + std::to_string(4 + 2 * i) +
           " 0 R >>");
    const std::string content = "0 0 0 rg 0 0 50 50 re f";
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
           "\nendstream");
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace qelwptest
