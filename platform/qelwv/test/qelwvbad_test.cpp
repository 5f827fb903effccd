// qelwvbadtest.cpp - malformed and unsupported inputs are refused with their result code, never
// a crash (these tests run under AddressSanitizer and UBSan), and the failures that must end a
// store are told apart from pages that merely cannot be converted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qelwv.h"
#include "qelwvtestutil.h"

using namespace qelwvtest;

namespace {

// Writes x low byte first, as BMP, PCX and DCX store their numbers: 40000 (0x9C40) becomes 40 9C.
// The caller must keep at + 1 inside the vector, as nothing checks it.
void patch16(std::vector<std::uint8_t>& v, std::size_t at, unsigned x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void patch32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  patch16(v, at, x & 0xFFFF);
  patch16(v, at + 2, x >> 16);
}
// Takes its vector by value, so the caller's copy keeps its length. An n above the size would pad
// with zeros instead of cutting.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}

std::vector<std::uint8_t> bmp24() { return makeBmp(pattern(Kind::Rgb, 8, 4), 24); }
std::vector<std::uint8_t> bmp8() { return makeBmp(pattern(Kind::Palette, 8, 4), 8); }
std::vector<std::uint8_t> pcx() { return makePcx(pattern(Kind::Rgb, 17, 6), Kind::Rgb); }
std::vector<std::uint8_t> monoPcx() { return makePcx(pattern(Kind::Bilevel, 17, 6), Kind::Bilevel); }

struct Bad {
  const char* name;
  std::vector<std::uint8_t> file;
  int rc;
};

// Each case starts from a fresh fixture and spoils one thing, so that the expected code can be put
// down to that change. Where several fields are patched, they are set to agree with each other and
// leave a single fault.
std::vector<Bad> badFiles() {
  std::vector<Bad> t;
  auto add = [&](const char* name, std::vector<std::uint8_t> f, int rc) { t.push_back({name, std::move(f), rc}); };
  std::vector<std::uint8_t> v;

  add("bmp truncated header", cut(bmp24(), 20), QELWV_RC_BADDATA);
  v = bmp24(); patch32(v, 18, 40000);
  add("bmp huge width", v, QELWV_RC_TOOLARGE);
  // These sides are expected to pass the size limit that 40000 fails. The 30000 x 30000 x 3 = 2.7
  // billion bytes they call for are not in the file, hence bad data and not too large.
  v = bmp24(); patch32(v, 18, 30000); patch32(v, 22, 30000);
  add("bmp pixels beyond the file", v, QELWV_RC_BADDATA);
  v = bmp24(); v[1] = 'X';
  add("bmp wrong magic", v, QELWV_RC_UNSUPPORTED);
  // The two headers take 14 + 40 = 54 bytes, and the 40 left hold ten palette entries of four
  // bytes, against the 256 that offset 46 claims.
  v = cut(bmp8(), 54 + 40); patch32(v, 46, 256);
  add("bmp palette larger than the file", v, QELWV_RC_BADDATA);
  v = bmp8(); patch32(v, 46, 300);
  add("bmp more colours than its depth", v, QELWV_RC_BADDATA);
  // Only the colour count shrinks; the pixels keep their indexes, and those above 1 now have no
  // entry.
  v = bmp8(); patch32(v, 46, 2);
  add("bmp pixel index beyond the palette", v, QELWV_RC_BADDATA);
  v = bmp24(); patch32(v, 10, static_cast<std::uint32_t>(v.size() + 10));
  add("bmp pixel offset beyond the file", v, QELWV_RC_BADDATA);
  v = bmp24(); patch32(v, 10, 20);
  add("bmp pixel offset inside the header", v, QELWV_RC_BADDATA);
  v = bmp24(); patch32(v, 18, 0);
  add("bmp zero width", v, QELWV_RC_BADDATA);
  v = bmp24(); patch32(v, 14, 77);
  add("bmp unknown header size", v, QELWV_RC_BADDATA);
  // Compression 1 is a valid BMP coding, so the answer is unsupported and not bad data.
  v = bmp8(); patch32(v, 30, 1);
  add("bmp run-length coded", v, QELWV_RC_UNSUPPORTED);

  add("pcx truncated header", cut(pcx(), 60), QELWV_RC_BADDATA);
  // PCX stores edges, not sizes: with a left edge of 0, a right edge of 39999 makes a width of
  // 39999 - 0 + 1 = 40000.
  v = pcx(); patch16(v, 8, 39999);
  add("pcx huge width", v, QELWV_RC_TOOLARGE);
  v = pcx(); patch16(v, 66, 1);
  add("pcx plane row shorter than the width", v, QELWV_RC_BADDATA);
  // The header takes 128 bytes, which leaves 12 bytes of run-length data for six rows of three
  // planes.
  add("pcx data end early", cut(pcx(), 140), QELWV_RC_BADDATA);
  // 3750 bytes a row is exactly 30000 / 8, so the header agrees with itself and only the missing
  // data can give the file away.
  v = monoPcx(); patch16(v, 8, 29999); patch16(v, 10, 29999); patch16(v, 66, 3750);
  add("pcx huge image from a few bytes", v, QELWV_RC_BADDATA);
  v = pcx(); v[65] = 7;
  add("pcx seven planes", v, QELWV_RC_BADDATA);
  // The width comes to 0 - 5 + 1 = -4, which must not turn into a huge unsigned number.
  v = pcx(); patch16(v, 8, 0); patch16(v, 4, 5);
  add("pcx right edge left of the left edge", v, QELWV_RC_BADDATA);

  const std::vector<std::uint8_t> dcx = makeDcx({monoPcx(), pcx()});
  // A DCX file is a four-byte magic followed by 32-bit page offsets up to a zero. Offset 8 is
  // therefore the second page's entry, and offset 4 the first's.
  v = dcx; patch32(v, 8, static_cast<std::uint32_t>(v.size() + 100));
  add("dcx page offset beyond the file", v, QELWV_RC_BADDATA);
  v = dcx; patch32(v, 4, 6);
  add("dcx page offset inside the table", v, QELWV_RC_BADDATA);
  // Keeps the magic alone and adds two nonzero entries, so the table runs into the end of the file
  // without its closing zero.
  v = makeDcx({}); v.resize(4); v.insert(v.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  add("dcx table without its end", v, QELWV_RC_BADDATA);
  add("dcx without pages", makeDcx({}), QELWV_RC_NOIMAGE);
  add("dcx page malformed", makeDcx({cut(pcx(), 100)}), QELWV_RC_BADDATA);

  // Eight bytes are just the TIFF header, whose offset to the first directory now points past the
  // end.
  add("tiff truncated", cut(tinyTiff(16, 4), 8), QELWV_RC_BADDATA);
  add("tiff huge width", tinyTiff(40000, 2), QELWV_RC_TOOLARGE);
  add("tiff strip beyond the file", cut(tinyTiff(256, 256), 200), QELWV_RC_BADDATA);

  const std::vector<std::uint8_t> jpeg = makeJpeg(pattern(Kind::Rgb, 32, 32), false);
  add("jpeg truncated", cut(jpeg, jpeg.size() / 2), QELWV_RC_BADDATA);
  add("jpeg garbage after the start marker", {0xFF, 0xD8, 0xFF, 0x01, 0x02, 0x03, 0x04}, QELWV_RC_BADDATA);

  const char* xdw = "XDW\x01 document works file";
  // The length of 24 leaves out the terminating zero. The space after \x01 in the literal matters:
  // a hex escape takes in every hex digit that follows, and the d of "document" is one.
  add("xdw", std::vector<std::uint8_t>(xdw, xdw + 24), QELWV_RC_UNSUPPORTED);
  add("empty", {}, QELWV_RC_NOIMAGE);
  return t;
}

}  // namespace

TEST(MalformedInput, EachRefusedWithItsCodeAndTheOutputLeftEmpty) {
  const std::string src = tmpPath("bad.img");
  const std::string out = tmpPath("out.bmp");
  // A well-made fixture of each family converts, so the refusals below are the patches' doing.
  for (const auto& good : {bmp24(), bmp8(), pcx(), monoPcx(), makeDcx({monoPcx(), pcx()}), tinyTiff(16, 4)}) {
    writeFile(src, good);
    EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 0, QELWV_KIND_BITMAP, nullptr), 0);
  }
  for (const Bad& b : badFiles()) {
    SCOPED_TRACE(b.name);
    writeFile(src, b.file);
    // Emptied for each case, because the good conversions above left a bitmap here; the check
    // after the four kinds would otherwise see old bytes.
    writeFile(out, {});
    for (int kind : {QELWV_KIND_BITMAP, QELWV_KIND_TIFF, QELWV_KIND_COLOR_TIFF, QELWV_KIND_JPEG}) {
      EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 0, kind, nullptr), b.rc) << kind;
    }
    EXPECT_TRUE(readFile(out).empty());
    // The other calls refuse it too, or describe only what its header holds.
    int count = 0;
    const int pages = qelwvGetPageNum(src.c_str(), &count);
    // Counting may succeed on a file whose pixels are bad, so only the code kept for output
    // failures is ruled out.
    EXPECT_NE(pages, QELWV_RC_FAILED);
    QelwvImageInfo info{};
    const int rc = qelwvGetImageInfo(src.c_str(), nullptr, 1, &info);
    EXPECT_NE(rc, QELWV_RC_FAILED);
    if (rc == 0) EXPECT_GT(info.width, 0);
  }
}

TEST(MalformedInput, BrokenPdfIsRefused) {
  const std::string src = tmpPath("bad.pdf");
  const char* text = "%PDF-1.4\nthis is not a document\n";
  // 32 is the length of the text without its terminating zero: 9 bytes for the first line and 23
  // for the second.
  writeFile(src, std::vector<std::uint8_t>(text, text + 32));
  int count = 0;
  const int rc = qelwvGetPageNum(src.c_str(), &count);
  EXPECT_TRUE(rc == QELWV_RC_BADDATA || rc == QELWV_RC_NOIMAGE) << rc;
  const std::string out = tmpPath("out.bmp");
  const int conv = qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 0, QELWV_KIND_BITMAP, nullptr);
  EXPECT_TRUE(conv == QELWV_RC_BADDATA || conv == QELWV_RC_NOIMAGE) << conv;
}

// 1200 only when the output cannot be written, so that a store ends; a page the library cannot
// read gets another code, so that the page is kept as delivered.
TEST(Results, StoreEndingFailuresApartFromUnconvertiblePages) {
  // This source stays valid throughout, so the refusals of output paths below are not caused by
  // its contents.
  const std::string src = tmpPath("page.bmp");
  writeFile(src, makeBmp(pattern(Kind::Rgb, 6, 6), 24));
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, tmpPath("no/such/dir/out.tif").c_str(), 0,
                           QELWV_KIND_COLOR_TIFF, nullptr), QELWV_RC_FAILED);
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, tmpPath("").c_str(), 0, QELWV_KIND_TIFF, nullptr),
            QELWV_RC_FAILED);  // a directory

  // An output that is a symbolic link is not followed: the file it names stays as it was.
  const std::string victim = tmpPath("victim.txt");
  writeFile(victim, {'k', 'e', 'e', 'p'});
  const std::string link = tmpPath("link.tif");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, link.c_str(), 0, QELWV_KIND_TIFF, nullptr), QELWV_RC_FAILED);
  EXPECT_EQ(bmp_to_jpeg(src.c_str(), link.c_str(), 75), QELWV_RC_FAILED);
  EXPECT_EQ(qelwvAppFileTiff(link.c_str(), src.c_str()), QELWV_RC_UNSUPPORTED);
  // Checked once after all three calls, so a write through the link by any of them would show.
  EXPECT_EQ(readFile(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));

  // The callers make their output files beforehand; what is in one is replaced.
  const std::string out = tmpPath("made.tif");
  writeFile(out, std::vector<std::uint8_t>(5000, 'x'));
  ASSERT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 0, QELWV_KIND_TIFF, nullptr), 0);
  EXPECT_EQ(readTiff(out).size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(tmpPath("no-such-output.tif").c_str(), &st), -1);
  ASSERT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, tmpPath("new.tif").c_str(), 0, QELWV_KIND_TIFF, nullptr), 0);
  ASSERT_EQ(::stat(tmpPath("new.tif").c_str(), &st), 0);
  // The mask drops the file type bits. A file the library creates itself is open to its owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Sources and arguments.
  int count = 0;
  EXPECT_EQ(qelwvImageConv(tmpPath("missing.tif").c_str(), nullptr, 1, out.c_str(), 0, 9, nullptr), QELWV_RC_OPEN);
  EXPECT_EQ(qelwvImageConv(tmpPath("").c_str(), nullptr, 1, out.c_str(), 0, 9, nullptr), QELWV_RC_OPEN);
  // Opening a FIFO normally blocks until the other end is opened, so a plain open would hang this
  // test instead of failing it. The one FIFO serves as source and then as output, with a different
  // code for each.
  const std::string fifo = tmpPath("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(qelwvGetPageNum(fifo.c_str(), &count), QELWV_RC_OPEN);  // refused, not waited on
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, fifo.c_str(), 0, 9, nullptr), QELWV_RC_FAILED);
  // From here the files are usable and one argument at a time is wrong: an unknown kind, a nonzero
  // fifth argument, then null pointers.
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 0, 7, nullptr), QELWV_RC_BADARG);
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 1, out.c_str(), 1, 9, nullptr), QELWV_RC_BADARG);
  EXPECT_EQ(qelwvImageConv(nullptr, nullptr, 1, out.c_str(), 0, 9, nullptr), QELWV_RC_BADARG);
  EXPECT_EQ(qelwvGetPageNum(src.c_str(), nullptr), QELWV_RC_BADARG);
  EXPECT_EQ(qelwvGetImageInfo(src.c_str(), nullptr, 1, nullptr), QELWV_RC_BADARG);
  EXPECT_EQ(qelwvAppFileTiff(nullptr, src.c_str()), QELWV_RC_BADARG);
  EXPECT_EQ(bmp_to_jpeg(src.c_str(), nullptr, 75), QELWV_RC_BADARG);

  // Pages beyond a multi-page file have no image; pages of a file of one image are that image.
  const std::string tif = tmpPath("two.tif");
  writeTiff(tif, {pattern(Kind::Gray, 4, 4), pattern(Kind::Gray, 5, 5)}, Kind::Gray, 5 /* LZW */);
  // Without thumbnail parameters pages count from 1, so 1 and 2 are the valid numbers here, and 0
  // and 3 lie just outside them.
  for (int page : {0, 3, -1}) {
    EXPECT_EQ(qelwvImageConv(tif.c_str(), nullptr, page, out.c_str(), 0, 1, nullptr), QELWV_RC_NOIMAGE) << page;
  }
  EXPECT_EQ(qelwvImageConv(src.c_str(), nullptr, 4, out.c_str(), 0, 1, nullptr), 0);
}
