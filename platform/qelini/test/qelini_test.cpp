// Tests of the INI files: names without case, other sections and comments kept, values kept to
// one line, structs with their check byte, the exclusive new file and a failing write.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "qelini.h"

namespace fs = std::filesystem;

namespace {

// Checks the INI code at two levels: profiles parsed from literal text and compared with text() or
// a getter, and real files written, replaced and read back in a scratch directory. readAll looks
// at file bytes without going through the parser, so a mistake in parse cannot hide one in
// writing. The file test swaps the process-wide write function to provoke failures and has to
// restore it at its end.
std::string scratch() {
  const char* d = std::getenv("QEL_TEST_TMP");
  return d != nullptr ? d : fs::temp_directory_path().string();
}

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(IniProfile, NamesIgnoreCaseAndOtherLinesAreKept) {
  qelini::Profile p = qelini::Profile::parse(
      "; a comment\r\n[Other]\r\nx = 1\r\n\r\n[DataFiles]\r\nDATA1=/a/b\r\n");
  EXPECT_EQ(p.getString("datafiles", "data1", "?"), "/a/b");
  EXPECT_EQ(p.getInt("OTHER", "X", -1), 1);
  p.putString("DATAFILES", "Data2", "/c");
  // The line keeps the key as the file spelled it and its place ahead of Data2.
  p.putString("datafiles", "DATA1", "/z");
  p.putString("New", "k", "line1\r\nline2");
  // The expected text has LF where the input had CR LF. "x = 1" keeps its blanks because nothing
  // changed it, and the CR LF in the last value became two blanks.
  EXPECT_EQ(p.text(),
            "; a comment\n[Other]\nx = 1\n\n[DataFiles]\nDATA1=/z\nData2=/c\n[New]\n"
            "k=line1  line2\n");
  EXPECT_EQ(p.sectionNames(), (std::vector<std::string>{"Other", "DataFiles", "New"}));
  EXPECT_FALSE(p.hasSection("missing"));
}

TEST(IniProfile, IntegersAndStructs) {
  qelini::Profile p = qelini::Profile::parse("[S]\na=12abc\nb=abc\nc=-7\nd=99999999999\n");
  // Digits are read up to the first other character; "abc" has none at its start and gives the
  // fallback.
  EXPECT_EQ(p.getInt("S", "a", 0), 12);
  EXPECT_EQ(p.getInt("S", "b", 5), 5);
  EXPECT_EQ(p.getInt("S", "c", 0), -7);
  EXPECT_EQ(p.getInt("S", "d", 0), 2147483647);
  EXPECT_EQ(p.getInt("S", "none", 3), 3);

  const unsigned char data[3] = {0x01, 0xFF, 0x10};
  p.putStruct("S", "blob", data, sizeof data);
  EXPECT_EQ(p.getString("S", "blob", ""), "01FF1010");  // check byte 0x110 & 0xFF
  unsigned char back[3] = {};
  ASSERT_TRUE(p.getStruct("S", "blob", back, sizeof back));
  EXPECT_EQ(0, memcmp(back, data, 3));
  p.putString("S", "blob", "01FF1011");  // wrong check byte
  EXPECT_FALSE(p.getStruct("S", "blob", back, sizeof back));
  // Two bytes would need 6 digits and the value has 8, so the length alone refuses it.
  EXPECT_FALSE(p.getStruct("S", "blob", back, 2));  // wrong length
}

// The hex form other programs and older files share: uppercase pairs, then the byte sum mod 256.
TEST(IniProfile, StructTestVectorAndDamagedDigits) {
  const unsigned char data[4] = {0xDE, 0xAD, 0x00, 0x7F};
  qelini::Profile p;
  p.putStruct("S", "DevMode", data, sizeof data);
  EXPECT_EQ(p.text(), "[S]\nDevMode=DEAD007F0A\n");  // 0xDE+0xAD+0x7F = 0x20A
  unsigned char back[4] = {1, 2, 3, 4};
  // In turn: a wrong check byte, a digit that is not hex, 9 digits instead of 10, a changed first
  // byte (the sum is then 0x21A, so 1A is due, not 0A), and no value.
  for (const char* bad : {"DEAD007F0B", "DEAD007G0A", "DEAD007F0", "EEAD007F0A", ""}) {
    p.putString("S", "DevMode", bad);
    EXPECT_FALSE(p.getStruct("S", "DevMode", back, sizeof back)) << bad;
    EXPECT_EQ(back[0], 1) << bad;  // left as it was
  }
  p.putString("S", "DevMode", "dead007f0a");  // lowercase as written by hand
  EXPECT_TRUE(p.getStruct("S", "DevMode", back, sizeof back));
}

TEST(IniProfile, TextsRoundTripByteForByte) {
  // "\x01" and "ctl" are separate literals because the compiler would otherwise take the c as a
  // further hex digit.
  const std::string cases[] = {
      "plain",        "C:\\apps\\conv.exe",  "  edge blanks  ", "line1\r\nline2\n",
      "\"quoted\"",   "tab\tand\x01" "ctl",      "",                "a \" in the middle",
      "\\",           "trailing backslash\\", "\xE6\x97\xA5\xE6\x9C\xAC \n"};
  qelini::Profile p;
  for (size_t i = 0; i < std::size(cases); ++i) p.putText("T", "k" + std::to_string(i), cases[i]);
  // Goes through the text and back, so that the trimming and line splitting of parse act on the
  // values too.
  const qelini::Profile back = qelini::Profile::parse(p.text());
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string v;
    ASSERT_TRUE(back.getText("T", "k" + std::to_string(i), &v)) << i;
    EXPECT_EQ(v, cases[i]) << i;
  }
  EXPECT_EQ(back.getString("T", "k0", ""), "plain");  // what needs no escape is written plain
  EXPECT_EQ(back.getString("T", "k1", ""), "C:\\apps\\conv.exe");
  // Values written by hand read as they stand, quotes and backslashes included.
  const qelini::Profile hand = qelini::Profile::parse("[T]\na=\"x\\q\"\nb=\"open\nc=\"\"\"\n");
  std::string v;
  // \q is no escape that putText writes, so the whole value comes back raw, with its quotes.
  ASSERT_TRUE(hand.getText("T", "a", &v));
  EXPECT_EQ(v, "\"x\\q\"");
  ASSERT_TRUE(hand.getText("T", "b", &v));
  EXPECT_EQ(v, "\"open");
  // Between the outer quotes stands a bare quote, which unescape refuses.
  ASSERT_TRUE(hand.getText("T", "c", &v));
  EXPECT_EQ(v, "\"\"\"");
  EXPECT_FALSE(hand.getText("T", "missing", &v));
}

TEST(IniFiles, NewFileIsExclusiveAndAFailedWriteIsReportedAndRemoved) {
  const std::string path = scratch() + "/new.ini";
  // A file left by an earlier run would make the first writeNew fail with EEXIST.
  fs::remove(path);
  qelini::Profile p;
  p.putString("DocumentDescription", "DocID", "5");
  ASSERT_EQ(qelini::writeNew(path, p), 0);
  EXPECT_EQ(readAll(path), "[DocumentDescription]\nDocID=5\n");
  EXPECT_EQ(qelini::writeNew(path, qelini::Profile::parse("[X]\n")), EEXIST);
  EXPECT_EQ(readAll(path), "[DocumentDescription]\nDocID=5\n");  // never written into

  qelini::Profile loaded;
  ASSERT_EQ(qelini::load(path, &loaded), 0);
  // The lower-case name must find the existing section, or the expected text below would show a
  // second one.
  loaded.putInt("documentdescription", "DocSize", 10);
  ASSERT_EQ(qelini::replace(path, loaded), 0);
  EXPECT_EQ(readAll(path), "[DocumentDescription]\nDocID=5\nDocSize=10\n");
  EXPECT_EQ(qelini::load(scratch() + "/missing.ini", &loaded), ENOENT);

  // The function must set errno itself, since writeAll reads the error from there. It captures
  // nothing, as a plain function pointer requires.
  qelini::setWriteFn([](int, const void*, size_t) -> long {
    errno = ENOSPC;
    return -1;
  });
  const std::string full = scratch() + "/full.ini";
  EXPECT_EQ(qelini::writeNew(full, p), ENOSPC);
  EXPECT_FALSE(fs::exists(full));
  // While a new file is written its name shows nothing yet: a kill never leaves it half written.
  static std::string watched;
  // Static, because the write function below cannot capture and still has to reach both variables.
  static bool seenPartWritten;
  watched = scratch() + "/watched.ini";
  seenPartWritten = false;
  fs::remove(watched);
  qelini::setWriteFn([](int fd, const void* data, size_t len) -> long {
    // Once true it stays true, so one sighting of the name during any write is enough to fail the
    // check.
    seenPartWritten = seenPartWritten || fs::exists(watched);
    return ::write(fd, data, len);
  });
  ASSERT_EQ(qelini::writeNew(watched, p), 0);
  EXPECT_FALSE(seenPartWritten);
  EXPECT_EQ(readAll(watched), "[DocumentDescription]\nDocID=5\n");
  // The same failure now meets replace, where the old file must keep its content.
  qelini::setWriteFn([](int, const void*, size_t) -> long {
    errno = ENOSPC;
    return -1;
  });
  EXPECT_EQ(qelini::replace(path, p), ENOSPC);
  EXPECT_EQ(readAll(path), "[DocumentDescription]\nDocID=5\nDocSize=10\n");
  qelini::setWriteFn(nullptr);
  // No side file may remain, neither after the failed writes nor after those that succeeded. Names
  // left in the directory by an earlier run would fail this check as well.
  for (const auto& e : fs::directory_iterator(scratch())) {
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
  }
}

}  // namespace
