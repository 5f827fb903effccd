// qelwkrettest.cpp - the system cabinet's retrieve: the items of a document in pieces of the
// caller's buffer, block ranges, and what breaks a retrieve half-way.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "qelwktest.h"

namespace qelwktest {
namespace {

// Checks the retrieve by storing a document, opening it with retrieveDoc and stepping through it
// with retrieveNext, each block answering with its descriptor first and then its data in one or
// more pieces. The control block carries the position from call to call, so the calls must run in
// that order and end with closeRetrieve. Most tests leave this to retrieveAll and compare the list
// of items; those that disturb a retrieve half-way make the calls themselves.
constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;

constexpr int kDbd = QELDF_ITEM_DBD;
constexpr int kData = QELDF_ITEM_DATA;
// The three flags are block start, block end and document end. Descriptors and middle pieces of a
// block carry none of them.
constexpr Flags kNone{0, 0, 0};
constexpr Flags kStart{1, 0, 0};
constexpr Flags kEnd{0, 1, 0};
constexpr Flags kWhole{1, 1, 0};
constexpr Flags kLast{1, 1, 1};

// The bytes step by 31 modulo 256, so pattern(10, 2) begins 2, 33, 64. The sequence repeats only
// every 256 bytes, so a lost or swapped piece shows up in the comparison.
std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xff);
  return s;
}

class SystemCabinetRetrieve : public CabinetTest {
 protected:
  // Blocks 1..3 of "block<n>" data, in mode 1.
  int threeBlocks() {
    // Each block has its own format code and six bytes of its own text, so a test can tell from
    // either one which block it was given.
    return storeBlocks(kErrDoc, 1, {{1011, {"block1"}}, {1018, {"block2"}}, {1600, {"block3"}}});
  }
};

TEST_F(SystemCabinetRetrieve, DocumentOf100000And10BytesInBufferSizedPieces) {
  const std::string big = pattern(100000, 1), small = pattern(10, 2);
  // Stored in pieces of 30000, 30000 and 40000 bytes, so the cuts expected below can come only
  // from the caller's buffer, not from how the data arrived.
  const int doc = storeBlocks(
      kSys, 1,
      {{1011, {big.substr(0, 30000), big.substr(30000, 30000), big.substr(60000)}}, {1018, {small}}});
  // A block is cut at the buffer size and the rest comes last: 100000 bytes through 40000 give
  // 40000, 40000 and 20000. An exact fit is one whole piece with no empty one after it, and a
  // piece never runs on into the next block. The document's last piece answers 4 instead of 0.
  struct Case {
    int buffer;
    std::vector<Item> items;
  } cases[] = {
      {62000,
       {{kDbd, 32, kNone, 0}, {kData, 62000, kStart, 0}, {kData, 38000, kEnd, 0},
        {kDbd, 32, kNone, 0}, {kData, 10, kLast, 4}}},
      {40000,
       {{kDbd, 32, kNone, 0}, {kData, 40000, kStart, 0}, {kData, 40000, kNone, 0},
        {kData, 20000, kEnd, 0}, {kDbd, 32, kNone, 0}, {kData, 10, kLast, 4}}},
      {100000,
       {{kDbd, 32, kNone, 0}, {kData, 100000, kWhole, 0}, {kDbd, 32, kNone, 0},
        {kData, 10, kLast, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    std::vector<std::string> data;
    std::vector<qelwdDBD> dbds;
    EXPECT_EQ(retrieveAll(kSys, doc, 1, 0, c.buffer, &data, &dbds), c.items);
    ASSERT_EQ(data.size(), 2u);
    // Compared inside EXPECT_TRUE, so a mismatch does not print 100000 bytes.
    EXPECT_TRUE(data[0] == big);
    EXPECT_TRUE(data[1] == small);
    ASSERT_EQ(dbds.size(), 2u);
    EXPECT_EQ(+dbds[0].DataFormatCode, 1011u);
    EXPECT_EQ(dbds[0].Opaque[27], 1);
    EXPECT_EQ(+dbds[1].DataFormatCode, 1018u);
  }
}

TEST_F(SystemCabinetRetrieve, RangeOfOneBlock) {
  const int doc = threeBlocks();
  std::vector<std::string> data;
  std::vector<qelwdDBD> dbds;
  // Document end and the answer 4 belong to the range asked for: block 2 is the last piece here
  // although block 3 exists.
  EXPECT_EQ(retrieveAll(kErrDoc, doc, 2, 2, 62000, &data, &dbds),
            (std::vector<Item>{{kDbd, 32, kNone, 0}, {kData, 6, kLast, 4}}));
  EXPECT_EQ(data, std::vector<std::string>{"block2"});
  EXPECT_EQ(+dbds.at(0).DataFormatCode, 1018u);
  data.clear();
  // An end of 0 means up to the last block.
  retrieveAll(kErrDoc, doc, 2, 0, 62000, &data);
  EXPECT_EQ(data, (std::vector<std::string>{"block2", "block3"}));
}

TEST_F(SystemCabinetRetrieve, BadRangesAnswer906Over912) {
  const int doc = threeBlocks();
  // With three blocks, a bad start wins over a bad end, so 4..5 answers 906. A start past a
  // positive end is also a bad start (3..2), while a good start with an end beyond the document or
  // below zero answers 912 (1..5, 1..-1).
  struct Case {
    int start, end, rc;
  } cases[] = {{0, 0, 906},  {4, 0, 906},   {-1, 0, 906}, {1, 5, 912}, {1, -1, 912},
               {4, 5, 906},  {0, 5, 906},   {3, 2, 906},  {2, 1, 906}, {1, 3, 0},
               {3, 3, 0},    {3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
    qelwk::QelwkSCBRetrieveDoc b;
    EXPECT_EQ(qelwk::retrieveDoc(index_, &b, kErrDoc, doc, c.start, c.end, 1), c.rc);
    // A refused open leaves the control block in state 0.
    EXPECT_EQ(b.state, c.rc == 0 ? qelwk::kRetFirstDescriptor : 0);
  }
}

TEST_F(SystemCabinetRetrieve, OnlyStoredDocumentsOfTheThreeFoldersOpen) {
  const int doc = threeBlocks();
  qelwk::QelwkSCBStoreDoc open;
  // This store is never completed: its entry exists, so the retrieve finds the document but
  // refuses the start block instead of answering that there is no such document.
  ASSERT_EQ(qelwk::storeDoc(index_, &open, kErrDoc, 1, "o", 1, "c", 1, nullptr), 0);
  struct Case {
    const char* name;
    int folder, doc, rc;
  } cases[] = {
      {"folder 1", 1, doc, QELDF_RC_NO_FOLDER},
      {"folder 30003", 30003, doc, QELDF_RC_NO_FOLDER},
      {"no such document", kErrDoc, 77, QELDF_RC_NO_DOCUMENT},
      {"right number, wrong folder", kSys, doc, QELDF_RC_NO_DOCUMENT},
      {"still being stored", kErrDoc, open.document, QELDF_RC_BAD_START_BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelwk::QelwkSCBRetrieveDoc b;
    EXPECT_EQ(qelwk::retrieveDoc(index_, &b, c.folder, c.doc, 1, 0, 0), c.rc);
  }
  qelwk::abortStore(index_, &open);
}

TEST_F(SystemCabinetRetrieve, EmptyBlockGivesOneEmptyPiece) {
  const int doc = storeBlocks(kSys, 1, {{1011, {""}}});
  std::vector<std::string> data;
  // The empty piece is needed to carry the block end and document end flags and the answer 4.
  EXPECT_EQ(retrieveAll(kSys, doc, 1, 0, 62000, &data),
            (std::vector<Item>{{kDbd, 32, kNone, 0}, {kData, 0, kLast, 4}}));
  EXPECT_EQ(data, std::vector<std::string>{""});
}

TEST_F(SystemCabinetRetrieve, BrokenDataFileFailsTheCallThatOpensIt) {
  struct Case {
    const char* name;
    void (*breakIt)(const std::string& path);
    int rc;
  } cases[] = {
      {"removed", [](const std::string& p) { fs::remove(p); }, QELDF_RC_SEEK_ERROR},
      {"a directory now", [](const std::string& p) { fs::remove(p); fs::create_directory(p); },
       QELDF_RC_OPEN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new document, because the one before has lost its data file.
    const int doc = threeBlocks();
    std::string path;
    ASSERT_EQ(index_.getDataFile(doc, 2, &path, kErrDoc), 0);
    c.breakIt(path);
    // Only block 2's file is broken, and it is opened when its data are asked for. Block 1 and
    // block 2's descriptor therefore still arrive, and the fourth call fails with type and length
    // as the caller set them.
    EXPECT_EQ(retrieveAll(kErrDoc, doc, 1, 0, 62000),
              (std::vector<Item>{{kDbd, 32, kNone, 0}, {kData, 6, kWhole, 0},
                                 {kDbd, 32, kNone, 0}, {0, 62000, kNone, c.rc}}));
  }
}

// A data file cut short while it is being read ends the retrieve with a read error instead of
// handing out empty pieces for ever.
TEST_F(SystemCabinetRetrieve, DataFileThatShrinksFailsTheRead) {
  const int doc = storeBlocks(kSys, 1, {{1011, {pattern(100000, 3)}}});
  std::string path;
  ASSERT_EQ(index_.getDataFile(doc, 1, &path, kSys), 0);
  qelwk::QelwkSCBRetrieveDoc b;
  ASSERT_EQ(qelwk::retrieveDoc(index_, &b, kSys, doc, 1, 0, 0), 0);
  std::vector<char> buf(40000);
  std::vector<Item> items;
  // An undisturbed retrieve takes four calls (descriptor, 40000, 40000, 20000); the bound of five
  // stops the loop even if the error never comes.
  for (int i = 0; i < 5; ++i) {
    int type = 0, len = static_cast<int>(buf.size());
    Flags f{};
    const int rc = qelwk::retrieveNext(index_, &b, &type, &f, buf.data(), &len);
    items.push_back({type, len, f, rc});
    // Cut after the first 40000 bytes are out: the next call finds the 10000 left and sets no
    // block end, since the block was to be 100000 long, and the one after finds nothing and fails.
    if (i == 1) fs::resize_file(path, 50000);
    if (rc != 0) break;
  }
  EXPECT_EQ(items, (std::vector<Item>{{kDbd, 32, kNone, 0},
                                      {kData, 40000, kStart, 0},
                                      {kData, 10000, kNone, 0},
                                      {0, 40000, kNone, QELDF_RC_READ_ERROR}}));
  qelwk::closeRetrieve(&b);
}

TEST_F(SystemCabinetRetrieve, BlockWithoutItsOwnDescriptorCarriesTheOneBefore) {
  const int doc = threeBlocks();
  // With DDD2 gone, block 2 reports block 1's format 1011 instead of its own 1018; block 3 still
  // has its own.
  ASSERT_EQ(reg_.deleteValue(docKey(kErrDoc, doc), "DDD2"), qelreg::kOk);
  std::vector<qelwdDBD> dbds;
  retrieveAll(kErrDoc, doc, 1, 0, 62000, nullptr, &dbds);
  ASSERT_EQ(dbds.size(), 3u);
  EXPECT_EQ(+dbds[1].DataFormatCode, 1011u);
  EXPECT_EQ(+dbds[2].DataFormatCode, 1600u);
}

// A later block's descriptor that cannot be read fails that call; it never reports success
// with nothing handed out.
TEST_F(SystemCabinetRetrieve, LaterDescriptorThatCannotBeReadFails) {
  const int doc = threeBlocks();
  qelwk::QelwkSCBRetrieveDoc b;
  ASSERT_EQ(qelwk::retrieveDoc(index_, &b, kErrDoc, doc, 1, 0, 0), 0);
  char buf[64];
  int type = 0, len = sizeof buf;
  Flags f{};
  ASSERT_EQ(qelwk::retrieveNext(index_, &b, &type, &f, buf, &len), 0);
  // The length is the buffer size going in and the item size coming out, so it must be set again
  // before each call.
  len = sizeof buf;
  ASSERT_EQ(qelwk::retrieveNext(index_, &b, &type, &f, buf, &len), 0);
  ASSERT_EQ(b.state, qelwk::kRetNextDescriptor);
  // The document's entry disappears (deleted by another session).
  ASSERT_EQ(reg_.deleteTree(docKey(kErrDoc, doc)), qelreg::kOk);
  // A value no item type uses here, to show that the failed call leaves the type alone.
  type = -5;
  len = sizeof buf;
  EXPECT_EQ(qelwk::retrieveNext(index_, &b, &type, &f, buf, &len), QELDF_RC_NO_DOCUMENT);
  EXPECT_EQ(type, -5);
  qelwk::closeRetrieve(&b);
}

TEST_F(SystemCabinetRetrieve, BufferTooSmallForTheItemFails) {
  const int doc = threeBlocks();
  // A descriptor takes 32 bytes; with 16 the first call fails rather than handing out part of it.
  EXPECT_EQ(retrieveAll(kErrDoc, doc, 1, 0, 16),
            (std::vector<Item>{{0, 16, kNone, QELDF_RC_READ_ERROR}}));
  // A block's data into a buffer with no room, or one whose size is negative: nothing is read
  // into it, even from an empty block.
  const int empty = storeBlocks(kSys, 1, {{1011, {""}}});
  struct Case {
    const char* name;
    int folder, doc, len;
  } cases[] = {
      {"no room", kErrDoc, doc, 0},
      {"negative", kErrDoc, doc, -1},
      {"most negative", kErrDoc, doc, INT_MIN},
      {"negative, empty block", kSys, empty, -1},
  };
  qelwk::QelwkSCBRetrieveDoc b;
  char buf[64];
  int type = 0, len = 0;
  Flags f{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(qelwk::retrieveDoc(index_, &b, c.folder, c.doc, 1, 0, 0), 0);
    // The descriptor is fetched with the full buffer, so that the bad length meets the data step.
    len = sizeof buf;
    ASSERT_EQ(qelwk::retrieveNext(index_, &b, &type, &f, buf, &len), 0);
    // The fill makes any byte written by the failing call visible.
    std::memset(buf, 'Z', sizeof buf);
    type = 0;
    len = c.len;
    EXPECT_EQ(qelwk::retrieveNext(index_, &b, &type, &f, buf, &len), QELDF_RC_READ_ERROR);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'Z'));
    qelwk::closeRetrieve(&b);
  }
  // A state outside the retrieve's own steps is answered as inconsistent, not treated as a
  // position.
  b.state = 9;
  len = sizeof buf;
  EXPECT_EQ(qelwk::retrieveNext(index_, &b, &type, &f, buf, &len), QELDF_RC_INCONSISTENT);
}

}  // namespace
}  // namespace qelwktest
