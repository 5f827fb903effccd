// qelwvconctest.cpp - conversions of every format on several threads at once give the same
// files as one at a time (run under ThreadSanitizer as well).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <thread>
#include <vector>

#include "qelwv.h"
#include "qelwvtestutil.h"

using namespace qelwvtest;

// Each thread repeats the serial conversions into an output file of its own and compares the bytes
// with the serial result, so the threads share only the sources and the expected bytes, which they
// read and never write.
TEST(Concurrency, ParallelConversionsGiveTheSameFiles) {
  const std::vector<std::string> sources = {tmpPath("c.tif"), tmpPath("c.jpg"), tmpPath("c.pdf"),
                                            tmpPath("c.dcx"), tmpPath("c.bmp")};
  writeTiff(sources[0], {pattern(Kind::Bilevel, 40, 20), pattern(Kind::Rgb, 30, 20, 1)}, Kind::Rgb,
            COMPRESSION_LZW);
  writeFile(sources[1], makeJpeg(pattern(Kind::Rgb, 32, 16), false));
  writeFile(sources[2], makePdf({{36, 36}}));
  writeFile(sources[3], makeDcx({makePcx(pattern(Kind::Bilevel, 20, 10), Kind::Bilevel)}));
  writeFile(sources[4], makeBmp(pattern(Kind::Palette, 12, 12), 8));
  const int kinds[] = {QELWV_KIND_BITMAP, QELWV_KIND_TIFF, QELWV_KIND_COLOR_TIFF, QELWV_KIND_JPEG};

  // The files made one at a time.
  std::vector<std::vector<std::uint8_t>> expected;
  // Appends one entry per source and kind, 5 x 4 = 20 in all, with the kinds varying fastest; the
  // threads find their entry by counting in this same order.
  for (const std::string& src : sources) {
    for (int kind : kinds) {
      const std::string out = tmpPath("serial.out");
      ASSERT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 0, kind, nullptr), 0) << src << " " << kind;
      expected.push_back(readFile(out));
    }
  }

  constexpr int kThreads = 6;
  // Sized before any thread starts, so it never reallocates; each thread touches just its own
  // element and needs no lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      const std::string out = tmpPath("thread" + std::to_string(t) + ".out");
      for (int round = 0; round < 3; ++round) {
        std::size_t i = 0;
        for (const std::string& src : sources) {
          for (int kind : kinds) {
            int count = 0;
            if (qelwvGetPageNum(src.c_str(), &count) != 0 ||
                qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 0, kind, nullptr) != 0 ||
                readFile(out) != expected[i]) {
              ++failures[t];
            }
            // Advances after a failure too, or every later comparison would use the wrong entry.
            ++i;
          }
        }
      }
    });
  }
  // The counts may be read only after the joins.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}
