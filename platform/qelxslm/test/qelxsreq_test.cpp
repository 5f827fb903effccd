// qelxsreq_test.cpp - each request's message exchange and result against the scripted unit:
// lists in pieces of 20, retrieves kept or written to a file, the three kinds of store, copy,
// move, delete, and the buffers handed out.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "qelxstestenv.h"

// Runs the client library's requests against the scripted unit in the same process and compares
// return code, detail, the documents the unit then holds, and the text of the message exchange.
// The fixture resets documents, faults and time-out before each of its tests, while the library
// stays initialised from one test to the next. Document numbers are given out by the unit, so
// tests read them back before they build a request. The life-cycle tests end the library's last
// use on purpose and must initialise it again, because later tests and the final tear-down count
// on that use.
extern "C" void qelxsTestSetRegisterHook(void (*hook)(void));

using namespace qelxstest;
using qelxsfake::Block;
using qelxsfake::Doc;

namespace {

class Requests : public ::testing::Test {
 protected:
  void SetUp() override { resetUnit(); }

  // The id stays 0 here; tests fetch the real one through unit().docs() after addDoc. Without a
  // blocks argument the document has one block of 4 bytes.
  static Doc doc(const std::string& owner, const std::string& comment,
                 std::vector<Block> blocks = {{1011, "data"}}) {
    Doc d;
    d.owner = owner;
    d.comment = comment;
    d.blocks = std::move(blocks);
    return d;
  }

  // exchanges() first waits for open sessions to end, so call this after the request has returned.
  // An empty string means that no session was recorded.
  std::string lastExchange() {
    auto ex = unit().exchanges();
    return ex.empty() ? "" : ex.back();
  }
};

// 45 folders make pieces of 20, 20 and 5. The client asks for the next piece with 103 and answers
// the last one with an ACK (0), which ends the exchange. Folder 3 gets a second document, so
// entries[2] must count 2 without adding a 46th entry.
TEST_F(Requests, FolderListComesInPiecesOf20AndIsAcknowledged) {
  for (int f = 1; f <= 45; ++f) unit().addDoc(f, doc("o", "c"));
  unit().addDoc(3, doc("o", "c"));
  QelxsFolderList* list = nullptr;
  int detail = -1;
  ASSERT_EQ(0, qelxsListFolder(localSlm(), kHfu, nullptr, nullptr, &list, &detail));
  EXPECT_EQ(0, detail);
  ASSERT_EQ(45, list->count);
  EXPECT_EQ(1, list->entries[0].folderId);
  EXPECT_STREQ("Folder 1", list->entries[0].comment);
  EXPECT_EQ(nullptr, list->entries[0].owner);  // absent text
  EXPECT_STREQ("20261218120000", list->entries[0].createDateTime);
  // Counts are handed out as pointers that may be null, so the pointer is checked before it is
  // read.
  ASSERT_NE(nullptr, list->entries[2].docCount);
  EXPECT_EQ(2, *list->entries[2].docCount);
  EXPECT_EQ(45, list->entries[44].folderId);
  EXPECT_EQ(0, qelxsFreeBuffer(list));
  EXPECT_EQ("<11003 >102:20 <103 >102:20 <103 >102:5 <0", lastExchange());
}

// The second document has empty texts, which must arrive as null pointers and not as "". Its size
// is the sum over its blocks, 5 + 3 = 8, with a block count of 2. The tabs in the first comment
// must come through unchanged.
TEST_F(Requests, DocumentListKeepsTextsAndMarksAbsentOnes) {
  unit().addDoc(30002, doc("owner one", "a\tb\tc"));
  unit().addDoc(30002, doc("", "", {{1011, "12345"}, {1011, "678"}}));
  QelxsDocList* list = nullptr;
  int detail = 0;
  ASSERT_EQ(0, qelxsListFolderDoc(localSlm(), kHfu, "", "", 30002, &list, &detail));
  ASSERT_EQ(2, list->count);
  EXPECT_STREQ("owner one", list->entries[0].owner);
  EXPECT_STREQ("a\tb\tc", list->entries[0].comment);
  EXPECT_EQ(nullptr, list->entries[1].owner);
  EXPECT_EQ(nullptr, list->entries[1].comment);
  EXPECT_EQ(8, *list->entries[1].docSize);
  EXPECT_EQ(2, *list->entries[1].blockCount);
  EXPECT_EQ(0, qelxsFreeBuffer(list));
  EXPECT_EQ("<11002 >102:2 <0", lastExchange());
}

// Adding a document and deleting it leaves folder 9 known but empty, which is answered with a
// piece of 0 records. Folder 77 was never added, so it is refused instead.
TEST_F(Requests, EmptyFolderListsWithOnePieceAndUnknownFolderIsNacked) {
  unit().addDoc(9, doc("o", "c"));
  QelxsDeleteRequest del{9, unit().docs(9)[0].id};
  ASSERT_EQ(0, qelxsDeleteDoc(localSlm(), kHfu, nullptr, nullptr, &del, nullptr));
  QelxsDocList* list = nullptr;
  ASSERT_EQ(0, qelxsListFolderDoc(localSlm(), kHfu, nullptr, nullptr, 9, &list, nullptr));
  EXPECT_EQ(0, list->count);
  qelxsFreeBuffer(list);
  EXPECT_EQ("<11002 >102:0 <0", lastExchange());
  int detail = 0;
  EXPECT_EQ(QELXS_RC_NACK,
            qelxsListFolderDoc(localSlm(), kHfu, nullptr, nullptr, 77, &list, &detail));
  EXPECT_EQ(0x80, detail);
  // The variable still held the address of the freed list before this call, so null here shows
  // that a failed request clears the caller's pointer.
  EXPECT_EQ(nullptr, list);
}

// The unit keeps the data and returns a handle in its ACK, 7000 plus the document number: document
// 12 would give 7012. No 101 or 102 follows, as nothing is transferred.
TEST_F(Requests, RetrieveKeptAtTheSourceGivesTheDataHandle) {
  unit().addDoc(5, doc("o", "c"));
  int id = unit().docs(5)[0].id;
  QelxsDataDestination dest{};
  dest.kind = QELXS_DEST_KEEP;
  QelxsRetrieveRequest req{5, id, &dest, 0, 0};
  int handle = 0;
  ASSERT_EQ(0, qelxsRetrieveDoc(localSlm(), kHfu, nullptr, nullptr, &req, &handle, nullptr));
  EXPECT_EQ(7000 + id, handle);
  EXPECT_EQ("<11000 >0:" + std::to_string(7000 + id), lastExchange());
}

// The first block of 130000 bytes travels as 62000 + 62000 + 6000, the second as 10. Each block is
// announced by a 101, and the client asks for every further message with 103. DocumentEnd is 1
// only on the last segment of the last block, so the end of the first block must not finish the
// file.
TEST_F(Requests, RetrieveToFileTakesEveryBlockInSegmentsOf62000) {
  std::string big = pattern(2 * 62000 + 6000, 1), small = pattern(10, 2);
  unit().addDoc(5, doc("o", "c", {{1011, big}, {1011, small}}));
  int id = unit().docs(5)[0].id;
  std::string file = scratch("retrieved.tif");
  QelxsDataDestination dest{};
  dest.kind = QELXS_DEST_FILE;
  dest.fileName = file.c_str();
  QelxsRetrieveRequest req{5, id, &dest, 0, 0};
  // Starts at -1 so that the 0 expected below proves the call wrote it; a retrieve into a file
  // leaves no handle at the source.
  int handle = -1;
  ASSERT_EQ(0, qelxsRetrieveDoc(localSlm(), kHfu, nullptr, nullptr, &req, &handle, nullptr));
  EXPECT_EQ(0, handle);
  EXPECT_EQ(big + small, readFile(file));
  EXPECT_EQ(
      "<11000 >101 <103 >102:62000/0 <103 >102:62000/0 <103 >102:6000/0 <103 >101 <103 "
      ">102:10/1 <0",
      lastExchange());
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> namesIn(const std::string& dir) {
  // readdir promises no order, so the names are sorted before they are compared. A directory that
  // cannot be opened gives an empty list.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A retrieve of document `id` of folder 5 into file.
int retrieveInto(const std::string& file, int id, int* detail) {
  // detail receives the NACK code when the unit refuses and an errno value when the file fails;
  // the data handle is dropped. dest points into the caller's string, which outlives the call.
  QelxsDataDestination dest{};
  dest.kind = QELXS_DEST_FILE;
  dest.fileName = file.c_str();
  QelxsRetrieveRequest req{5, id, &dest, 0, 0};
  int handle = -1;
  return qelxsRetrieveDoc(localSlm(), kHfu, nullptr, nullptr, &req, &handle, detail);
}

// The new content must take the place of the name itself. Writing through a link would change
// other.tif or create "nowhere", and writing over the longer file without cutting it would leave a
// tail: 200000 old bytes against 62100 new ones. The directory listing also catches a working file
// left beside the target.
TEST_F(Requests, RetrieveReplacesAnExistingFileOrLinkWholeAndLeavesNoOtherFile) {
  const std::string data = pattern(62000 + 100, 3);
  unit().addDoc(5, doc("o", "c", {{1011, data}}));
  const int id = unit().docs(5)[0].id;
  const std::string dir = scratch("replace");
  ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
  const std::string target = dir + "/doc.tif", other = dir + "/other.tif";
  writeFile(other, "the link's own target");
  struct Row {
    const char* what;
    std::function<void()> prepare;
  } rows[] = {
      {"an existing file, longer than the data",
       [&] { writeFile(target, std::string(200000, 'x')); }},
      {"a symbolic link to another file",
       [&] { ASSERT_EQ(0, ::symlink(other.c_str(), target.c_str())); }},
      {"a dangling symbolic link", [&] { ASSERT_EQ(0, ::symlink("nowhere", target.c_str())); }},
  };
  // The target is removed before each row, because symlink() fails when the name already exists.
  for (const Row& r : rows) {
    ::unlink(target.c_str());
    r.prepare();
    int detail = -1;
    ASSERT_EQ(0, retrieveInto(target, id, &detail)) << r.what << ", errno " << detail;
    struct stat st {};
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link had survived.
    ASSERT_EQ(0, ::lstat(target.c_str(), &st)) << r.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << r.what << ": the link itself is replaced";
    EXPECT_EQ(data, readFile(target)) << r.what;
    EXPECT_EQ("the link's own target", readFile(other)) << r.what;
    EXPECT_EQ((std::vector<std::string>{"doc.tif", "other.tif"}), namesIn(dir)) << r.what;
  }
}

// Covers a target that exists and one that does not: after a NACK the first keeps its content and
// the second is not created, not even empty.
TEST_F(Requests, FailedRetrieveLeavesTheTargetAsItWasAndNoFileBehind) {
  const std::string dir = scratch("failed");
  ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
  const std::string kept = dir + "/exists.tif", fresh = dir + "/fresh.tif";
  writeFile(kept, "keep me");
  for (const std::string& file : {kept, fresh}) {
    int detail = 0;
    EXPECT_EQ(QELXS_RC_NACK, retrieveInto(file, 999, &detail)) << file;  // no such document
    EXPECT_EQ(0x81, detail);
  }
  EXPECT_EQ("keep me", readFile(kept));
  EXPECT_EQ(std::vector<std::string>{"exists.tif"}, namesIn(dir));
  // A directory that is not there fails before the unit is asked.
  int detail = 0;
  // Here detail is an errno value, whereas the NACKs above put the unit's code in it; the return
  // code tells which of the two it is.
  EXPECT_EQ(QELXS_RC_FILE, retrieveInto(dir + "/none/doc.tif", 1, &detail));
  EXPECT_EQ(ENOENT, detail);
}

// A pull carries only the place of the data: the source unit's SLMID, its hFU and the data handle.
// The unit acknowledges at once without a 100, so no data passes over this session, and each field
// is checked as the unit received it.
TEST_F(Requests, PullStoreNamesTheSourceUnitAndHandle) {
  SLMID source = slmOf(4321);
  QelxsDataSource src{};
  src.kind = QELXS_SOURCE_PULL;
  src.hFU = 3;
  src.slmId = source;
  int32_t handle = 7005, mode = 1;
  QelxsStoreRequest req{30000, &src, &handle, &mode, "the owner", "the comment"};
  int docNo = 0;
  ASSERT_EQ(0, qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &docNo, nullptr));
  EXPECT_GT(docNo, 0);
  auto seen = unit().lastStore();
  EXPECT_EQ(30000, seen.folder);
  EXPECT_EQ(2u, seen.dataSource);
  EXPECT_EQ(3, seen.sourceHFU);
  EXPECT_EQ(0, std::memcmp(seen.sourceSLMID, source.bytes, 16));
  EXPECT_EQ(7005, seen.dataHandle);
  EXPECT_EQ(1, seen.storeMode);
  EXPECT_EQ("the owner", seen.owner);
  EXPECT_EQ("the comment", seen.comment);
  EXPECT_EQ("<11001 >0:" + std::to_string(docNo), lastExchange());
}

// A pulled store into 30000 from the unit at 127.0.0.1:4321, handle 7005.
struct PullRequest {
  QelxsDataSource src{};
  int32_t handle = 7005, mode = 1;
  QelxsStoreRequest req{};
  // req points at this object's own src, handle and mode. A copied PullRequest would still point
  // into the first one, so use it where it was built and keep it alive during the call.
  PullRequest() {
    src.kind = QELXS_SOURCE_PULL;
    src.hFU = 3;
    src.slmId = slmOf(4321);
    req = QelxsStoreRequest{30000, &src, &handle, &mode, nullptr, nullptr};
  }
};

TEST_F(Requests, StoreExGivesTheNackTextWholeCutOrEmpty) {
  struct Case {
    const char* fault;
    int size;
    int rc;
    int detail;
    std::string text;
  };
  const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac";  // two characters of 3 bytes
  // The size includes the terminating zero. With size 5, "Nack received" keeps 4 bytes, "Nack".
  // With size 6 there is room for 5 bytes, but the second character would need bytes 4 to 6, so
  // only the first 3 bytes remain. The last row puts its fault on another command, so the store
  // succeeds and the text must be empty.
  const Case cases[] = {
      {"11001@0=nack:4:Nack received", 64, QELXS_RC_NACK, 4, "Nack received"},
      {"11001@0=nack:3:", 64, QELXS_RC_NACK, 3, ""},                // a NACK without text
      {"11001@0=nack:4:Nack received", 5, QELXS_RC_NACK, 4, "Nack"},  // cut to the size
      {"11001@0=nack:4:\xe6\x97\xa5\xe6\x9c\xac", 6, QELXS_RC_NACK, 4,
       "\xe6\x97\xa5"},  // never inside a character
      {"11003@0=nack:4:other command", 64, 0, 0, ""},  // the store is acknowledged
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    qelxsfake::CommandFault f;
    ASSERT_TRUE(qelxsfake::parseCommandFault(k.fault, &f));
    unit().setCommandFaults({f});
    PullRequest p;
    char text[64];
    // Filled with X so that an empty result can only come from a terminator the library wrote,
    // also when the store succeeds.
    std::memset(text, 'X', sizeof text);
    int docNo = -1, detail = -1;
    EXPECT_EQ(k.rc, qelxsStoreDocEx(localSlm(), kHfu, nullptr, nullptr, &p.req, 0, &docNo,
                                    &detail, text, k.size));
    EXPECT_EQ(k.detail, detail);
    EXPECT_EQ(k.text, std::string(text));
    EXPECT_LT(std::strlen(text), (size_t)k.size);
  }
  // A null text buffer is allowed, a zero size with a buffer is not.
  PullRequest p;
  int docNo = 0;
  char text[4];
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsStoreDocEx(localSlm(), kHfu, nullptr, nullptr, &p.req,
                                                  0, &docNo, nullptr, text, 0));
  // The argument after the request is the bound for a pull's answer; 0 is accepted, a negative one
  // is refused.
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsStoreDocEx(localSlm(), kHfu, nullptr, nullptr, &p.req,
                                                  -1, &docNo, nullptr, nullptr, 0));
  // The last row's fault is still set from the loop; clearing it leaves the unit answering as
  // usual.
  unit().setCommandFaults({});
  EXPECT_EQ(0, qelxsStoreDocEx(localSlm(), kHfu, nullptr, nullptr, &p.req, 0, &docNo, nullptr,
                               nullptr, 0));
  EXPECT_GT(docNo, 0);
}

TEST_F(Requests, StoreExWaitsForAPullsAnswerUpToItsOwnBoundOnly) {
  // With a time-out of 1 the client gives up before the unit's delayed answer at 2500 ms, while a
  // bound of 10 outlasts it. The short time-out stays in force until resetUnit sets 5 again for
  // the next test.
  ASSERT_EQ(0, qelxsSetTimeOut(1));
  qelxsfake::CommandFault slow;
  ASSERT_TRUE(qelxsfake::parseCommandFault("11001@0=delay:2500", &slow));
  unit().setCommandFaults({slow});
  PullRequest p;
  int docNo = 0, detail = 0;
  // The time-out alone gives up on the pull; its own bound waits for the answer.
  EXPECT_EQ(QELXS_RC_TIMEOUT,
            qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &p.req, &docNo, &detail));
  EXPECT_EQ(0, qelxsStoreDocEx(localSlm(), kHfu, nullptr, nullptr, &p.req, 10, &docNo, &detail,
                               nullptr, 0));
  EXPECT_GT(docNo, 0);
  // 0 keeps the time-out; a store that is no pull keeps it as well.
  EXPECT_EQ(QELXS_RC_TIMEOUT, qelxsStoreDocEx(localSlm(), kHfu, nullptr, nullptr, &p.req, 0,
                                              &docNo, &detail, nullptr, 0));
  // The bound of 10 is passed here too, but a source of kind 0 is not a pull, so the call must
  // still end with the time-out of 1.
  QelxsDataSource none{};
  int32_t mode = 1;
  QelxsStoreRequest record{30002, &none, nullptr, &mode, "owner", "record"};
  EXPECT_EQ(QELXS_RC_TIMEOUT, qelxsStoreDocEx(localSlm(), kHfu, nullptr, nullptr, &record, 10,
                                              &docNo, &detail, nullptr, 0));
}

// Folder 30002 accepts a store without data and makes a document from its texts alone. Folder 5
// answers the same request with a RequestDataTransfer (100), which the client can only refuse with
// a NACK (1), so this invalid argument shows up after a session has begun.
TEST_F(Requests, StoreWithoutDataMakesAnErrorRecordAndIsRefusedWhereDataAreWanted) {
  QelxsDataSource src{};  // kind 0, all zero
  int32_t mode = 1;
  QelxsStoreRequest req{30002, &src, nullptr, &mode, "owner", "rec\tord"};
  int docNo = 0;
  ASSERT_EQ(0, qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &docNo, nullptr));
  ASSERT_EQ(1u, unit().docs(30002).size());
  EXPECT_EQ(docNo, unit().docs(30002)[0].id);
  EXPECT_EQ("rec\tord", unit().docs(30002)[0].comment);
  EXPECT_EQ(0u, unit().lastStore().dataSource);

  req.folderId = 5;  // the unit asks for data the caller does not have
  EXPECT_EQ(QELXS_RC_INVALID_ARG,
            qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &docNo, nullptr));
  // docNo still held the number of the first store, so 0 shows that the failed call reset it.
  EXPECT_EQ(0, docNo);
  EXPECT_EQ("<11001 >100 <1", lastExchange());
  EXPECT_TRUE(unit().docs(5).empty());
}

// The file's 130000 bytes go out as three 102 messages and the 10 bytes from memory as one, each
// block led by its own 101. The unit asks for each next message with 103 and answers the last
// segment with an ACK that carries the document number.
TEST_F(Requests, DeviceStoreSendsEachBlockWithItsDescriptionAndSegments) {
  std::string fileData = pattern(130000, 3);
  std::string file = scratch("scan.tif");
  writeFile(file, fileData);
  // A block takes its data either from a named file or from a pointer with a length; this store
  // mixes both kinds.
  QelxsStoreBlock blocks[2] = {{1011, file.c_str(), nullptr, 0}, {1400, nullptr, "0123456789", 10}};
  QelxsStoreData data{2, blocks, 0};
  QelxsDataSource src{};
  src.kind = QELXS_SOURCE_DATA;
  src.data = &data;
  QelxsStoreRequest req{5, &src, nullptr, nullptr, "scanner", nullptr};
  int docNo = 0;
  ASSERT_EQ(0, qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &docNo, nullptr));
  auto docs = unit().docs(5);
  ASSERT_EQ(1u, docs.size());
  EXPECT_EQ(docNo, docs[0].id);
  EXPECT_EQ("scanner", docs[0].owner);
  EXPECT_EQ("", docs[0].comment);
  ASSERT_EQ(2u, docs[0].blocks.size());
  EXPECT_EQ(1011u, docs[0].blocks[0].format);
  EXPECT_EQ(fileData, docs[0].blocks[0].data);
  EXPECT_EQ(1400u, docs[0].blocks[1].format);
  EXPECT_EQ("0123456789", docs[0].blocks[1].data);
  EXPECT_EQ(
      "<11001 >100 <101 >103 <102 >103 <102 >103 <102 >103 <101 >103 <102 >0:" +
          std::to_string(docNo),
      lastExchange());
}

// A unit delivers a stored document after its ACK, before it closes the session: the device's
// store ends with the ACK and does not wait for that.
TEST_F(Requests, DeviceStoreEndsWithTheAckWhileTheUnitIsStillBusy) {
  unit().setFault(qelxsfake::Fault::BusyAfterStore);
  QelxsStoreBlock block{1011, nullptr, "page", 4};
  QelxsStoreData data{1, &block, 0};
  QelxsDataSource src{};
  src.kind = QELXS_SOURCE_DATA;
  src.data = &data;
  QelxsStoreRequest req{5, &src, nullptr, nullptr, nullptr, nullptr};
  int docNo = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &docNo, nullptr));
  // The unit stays busy for 3000 ms after its ACK, so returning within 1500 ms proves that the
  // client did not wait for the close. The later lastExchange() does wait, up to 5 s, which is
  // long enough for the session to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(qelxsfake::kBusyAfterStoreMs / 2));
  ASSERT_EQ(1u, unit().docs(5).size());
  EXPECT_EQ(docNo, unit().docs(5)[0].id);
  // The unit saw the whole exchange and then the client's close.
  EXPECT_EQ("<11001 >100 <101 >103 <102 >0:" + std::to_string(docNo), lastExchange());
}

// With a segment size of 4 the 10 bytes split into 4 + 4 + 2, hence three 102 messages. The empty
// block still sends its 101 and one 102 without data, because the unit needs a last segment to end
// the document on.
TEST_F(Requests, DeviceStoreHonoursTheSegmentSizeAndEmptyBlocks) {
  QelxsStoreBlock blocks[2] = {{1000, nullptr, "abcdefghij", 10}, {1000, nullptr, nullptr, 0}};
  QelxsStoreData data{2, blocks, 4};
  QelxsDataSource src{};
  src.kind = QELXS_SOURCE_DATA;
  src.data = &data;
  QelxsStoreRequest req{6, &src, nullptr, nullptr, nullptr, nullptr};
  int docNo = 0;
  ASSERT_EQ(0, qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &docNo, nullptr));
  auto docs = unit().docs(6);
  ASSERT_EQ(1u, docs.size());
  EXPECT_EQ("abcdefghij", docs[0].blocks[0].data);
  EXPECT_EQ("", docs[0].blocks[1].data);
  EXPECT_EQ("<11001 >100 <101 >103 <102 >103 <102 >103 <102 >103 <101 >103 <102 >0:" +
                std::to_string(docNo),
            lastExchange());
}

// The file is checked before a session is opened, so the unit records no exchange and detail holds
// the errno value.
TEST_F(Requests, StoreOfAMissingFileAsksNothingOfTheUnit) {
  QelxsStoreBlock block{1011, "/nonexistent/scan.tif", nullptr, 0};
  QelxsStoreData data{1, &block, 0};
  QelxsDataSource src{};
  src.kind = QELXS_SOURCE_DATA;
  src.data = &data;
  QelxsStoreRequest req{5, &src, nullptr, nullptr, nullptr, nullptr};
  int docNo = 0, detail = 0;
  EXPECT_EQ(QELXS_RC_FILE,
            qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &docNo, &detail));
  EXPECT_EQ(ENOENT, detail);
  EXPECT_TRUE(unit().exchanges().empty());
}

TEST_F(Requests, CopyMoveAndDeleteGiveTheirAnswers) {
  unit().addDoc(30001, doc("o", "c"));
  int id = unit().docs(30001)[0].id;
  int32_t dest = 8, flag = 1;
  QelxsCopyRequest copy{30001, id, &dest, &flag};
  int copied = 0, moved = 0, detail = 0;
  ASSERT_EQ(0, qelxsCopyDoc(localSlm(), kHfu, nullptr, nullptr, &copy, &copied, &detail));
  EXPECT_EQ(unit().docs(8).at(0).id, copied);
  EXPECT_EQ("<11006 >0:" + std::to_string(copied), lastExchange());
  // The request holds a pointer to dest, so this line alone redirects the same request to folder 9
  // for the move.
  dest = 9;
  ASSERT_EQ(0, qelxsMoveDoc(localSlm(), kHfu, nullptr, nullptr, &copy, &moved, &detail));
  EXPECT_TRUE(unit().docs(30001).empty());
  EXPECT_EQ(unit().docs(9).at(0).id, moved);
  QelxsDeleteRequest del{9, moved};
  ASSERT_EQ(0, qelxsDeleteDoc(localSlm(), kHfu, nullptr, nullptr, &del, &detail));
  EXPECT_TRUE(unit().docs(9).empty());
  EXPECT_EQ("<11004 >0", lastExchange());
  EXPECT_EQ(QELXS_RC_NACK, qelxsDeleteDoc(localSlm(), kHfu, nullptr, nullptr, &del, &detail));
  EXPECT_EQ(0x81, detail);
  // The request still names the document in folder 30001 that the move took away, so it is
  // refused, and copied loses its earlier number.
  EXPECT_EQ(QELXS_RC_NACK, qelxsCopyDoc(localSlm(), kHfu, nullptr, nullptr, &copy, &copied,
                                        &detail));
  EXPECT_EQ(0, copied);
}

// Each request has one thing wrong with it: an unknown destination kind, a missing file name, a
// pull without handle, an owner of 2000 characters, a copy without destination folder, no delete
// request at all, and a time-out of 0.
TEST_F(Requests, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  int out = 0;
  QelxsDataDestination badKind{};
  badKind.kind = 5;
  QelxsRetrieveRequest r{5, 1, &badKind, 0, 0};
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsRetrieveDoc(localSlm(), kHfu, 0, 0, &r, &out, 0));
  QelxsDataDestination noName{};
  r.destination = &noName;  // kind 0 without a file name
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsRetrieveDoc(localSlm(), kHfu, 0, 0, &r, &out, 0));
  QelxsDataSource pull{};
  pull.kind = QELXS_SOURCE_PULL;  // without a data handle
  QelxsStoreRequest s{5, &pull, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsStoreDoc(localSlm(), kHfu, 0, 0, &s, &out, 0));
  std::string longOwner(2000, 'x');
  QelxsDataSource none{};
  QelxsStoreRequest longText{30002, &none, nullptr, nullptr, longOwner.c_str(), nullptr};
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsStoreDoc(localSlm(), kHfu, 0, 0, &longText, &out, 0));
  QelxsCopyRequest c{1, 1, nullptr, nullptr};
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsCopyDoc(localSlm(), kHfu, 0, 0, &c, &out, 0));
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsDeleteDoc(localSlm(), kHfu, 0, 0, nullptr, 0));
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsSetTimeOut(0));
  EXPECT_TRUE(unit().exchanges().empty() ||
              unit().exchanges().back().find("11001") == std::string::npos);
}

TEST(Buffers, FreeBufferRefusesWhatTheLibraryDidNotHandOut) {
  int local = 0;
  EXPECT_EQ(0, qelxsFreeBuffer(nullptr));
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsFreeBuffer(&local));
  resetUnit();
  QelxsFolderList* list = nullptr;
  ASSERT_EQ(0, qelxsListFolder(localSlm(), kHfu, nullptr, nullptr, &list, nullptr));
  EXPECT_EQ(0, qelxsFreeBuffer(list));
  // list keeps its old address after the first free, so this passes a pointer the library once
  // handed out but no longer owns.
  EXPECT_EQ(QELXS_RC_INVALID_ARG, qelxsFreeBuffer(list));  // freed already
}

// Uses are counted. The environment holds one, the nested call makes two, and the first terminate
// goes back to one, so requests still work. The second reaches zero: requests and a further
// terminate then fail. The closing initialise restores the one use.
TEST(LifeCycle, RequestsNeedTheLibraryInitialised) {
  resetUnit();
  int detail = 0;
  ASSERT_EQ(0, qelxsInitializeD(&detail));  // nested: two uses now
  ASSERT_EQ(0, qelxsTerminateD(&detail));
  QelxsFolderList* list = nullptr;
  EXPECT_EQ(0, qelxsListFolder(localSlm(), kHfu, nullptr, nullptr, &list, &detail));
  qelxsFreeBuffer(list);
  ASSERT_EQ(0, qelxsTerminateD(&detail));  // the last use ends
  EXPECT_EQ(QELXS_RC_SLM, qelxsListFolder(localSlm(), kHfu, nullptr, nullptr, &list, &detail));
  EXPECT_EQ(QELXS_DETAIL_NOT_INITIALIZED, detail);
  EXPECT_EQ(QELXS_RC_SLM, qelxsTerminateD(&detail));
  ASSERT_EQ(0, qelxsInitializeD(&detail));
}

// The last use of the library ends just after a request passed its initialisation check, before
// the request registered as pending.
void terminateBeforeRegistering() {
  // Taking the hook out first makes it run once only, so later requests do not end the library
  // again.
  qelxsTestSetRegisterHook(nullptr);
  int detail = 0;
  EXPECT_EQ(0, qelxsTerminateD(&detail));
}

// The request passes its first check, then the hook ends the library under it. It must notice this
// when it registers and return at once with no list, without opening a session to the unit.
TEST(LifeCycle, RequestRegisteringAfterTheLastTerminateEndsAtOnce) {
  resetUnit();
  qelxsTestSetRegisterHook(terminateBeforeRegistering);
  QelxsFolderList* list = nullptr;
  int detail = 0;
  EXPECT_EQ(QELXS_RC_CLOSED, qelxsListFolder(localSlm(), kHfu, nullptr, nullptr, &list, &detail));
  EXPECT_EQ(nullptr, list);
  qelxsFreeBuffer(list);
  // Clears the hook also when the request failed before reaching it, so that it cannot fire in a
  // later test.
  qelxsTestSetRegisterHook(nullptr);
  EXPECT_TRUE(unit().exchanges().empty()) << "the unit was asked after the library ended";
  ASSERT_EQ(0, qelxsInitializeD(&detail));
}

}  // namespace
