// qelwkstrtest.cpp - the system cabinet's store: data files and their names, the registry
// values of a stored document, completion, the record store into 30002, the checks of the
// flags, and every failure with what it leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelwkdat.h"
#include "qelwkdoc.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

using qelwk::QelwkSCBStoreDoc;

constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kErrDoc = QELDF_FOLDER_ERROR_DOCUMENT;
constexpr int kErrMsg = QELDF_FOLDER_ERROR_MESSAGE;

// File I/O that can fail writes and records the flushes.
class FakeIo : public qelwk::FileIo {
 public:
  std::function<ssize_t(int, const void*, std::size_t)> onWrite;
  std::vector<std::string>* events = nullptr;
  ssize_t write(int fd, const void* data, std::size_t len) override {
    return onWrite ? onWrite(fd, data, len) : FileIo::write(fd, data, len);
  }
  int fsync(int fd) override {
    if (events) events->push_back("fsync");
    return FileIo::fsync(fd);
  }
};

class SystemCabinetStore : public CabinetTest {
 protected:
  std::string value(int folder, int doc, const std::string& name) {
    std::string s;
    EXPECT_EQ(reg_.getString(docKey(folder, doc), name, &s), qelreg::kOk) << name;
    return s;
  }
  bool hasValue(int folder, int doc, const std::string& name) {
    return reg_.getValue(docKey(folder, doc), name, nullptr, nullptr, nullptr) == qelreg::kOk;
  }
  int open(QelwkSCBStoreDoc* b, int folder = kSys, int mode = 1) {
    EXPECT_EQ(qelwk::storeDoc(index_, b, folder, mode, "o", 1, "c", 1, nullptr), 0);
    return b->document;
  }
  int piece(QelwkSCBStoreDoc* b, bool start, bool end, bool docEnd, const std::string& data,
            int* docId = nullptr) {
    return qelwk::storeData(index_, b, flagsOf(start, end, docEnd), data.data(),
                            static_cast<int>(data.size()), docId);
  }
  int descriptor(QelwkSCBStoreDoc* b, uint32_t format, unsigned char tag = 0) {
    const qelwdDBD d = dbdOf(format, tag);
    return qelwk::storeDDD(index_, b, &d);
  }
};

const std::vector<BlockData> kThreeTiffBlocks = {
    {1011, {"aa", "bbb"}}, {1011, {"c"}}, {1011, {"dddd", "e"}}};

TEST_F(SystemCabinetStore, ModesOneAndTwoWithThreeBlocks) {
  struct Case {
    int mode;
    std::vector<std::string> files;     // in the folder's directory afterwards
    std::vector<std::string> contents;  // of DataFile1, DataFile2 ...
    int blockNum;
    unsigned char lastDescriptorTag;    // DDD<blockNum>'s
  } cases[] = {
      {1, {"QEL0000.TIF", "QEL0001.TIF", "QEL0002.TIF"}, {"aabbb", "c", "dddde"}, 3, 3},
      {2, {"QEL0000.TIF"}, {"aabbbcdddde"}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(dirOf(kSys));
    fs::create_directories(dirOf(kSys));
    qelwk::forgetDataFileHints();  // the directory was emptied from outside
    const int doc = storeBlocks(kSys, c.mode, kThreeTiffBlocks);
    ASSERT_GT(doc, 0);
    EXPECT_EQ(filesIn(kSys), c.files);
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
      const std::string name = "DataFile" + std::to_string(i + 1);
      EXPECT_EQ(value(kSys, doc, name), dirOf(kSys) + "/" + c.files[i]);
      EXPECT_EQ(readFile(value(kSys, doc, name)), c.contents[i]);
    }
    EXPECT_FALSE(hasValue(kSys, doc, "DataFile" + std::to_string(c.contents.size() + 1)));
    for (int b = 1; b <= 3; ++b)
      EXPECT_EQ(hasValue(kSys, doc, "DDD" + std::to_string(b)), c.mode == 1 || b == 1) << b;
    qelwdDBD last{};
    ASSERT_EQ(index_.getDDD(doc, c.blockNum, &last, kSys), 0);
    EXPECT_EQ(last.Opaque[0], c.lastDescriptorTag);
    const QelDfDocDescription d = docDesc(kSys, doc);
    EXPECT_EQ(+d.DocBlockNum, c.blockNum);
    EXPECT_EQ(+d.DocSize, 11u);
    EXPECT_EQ(docState(kSys, doc), 0u);
  }
}

TEST_F(SystemCabinetStore, ExtensionFollowsTheBlockFormat) {
  struct Case {
    uint32_t format;
    const char* file;
  } cases[] = {{1001, "QEL0000.BLA"}, {1012, "QEL0000.BMP"}, {1013, "QEL0000.PCX"},
               {1014, "QEL0000.DCX"}, {1017, "QEL0000.XDW"}, {1018, "QEL0000.JPG"},
               {1400, "QEL0000.TXT"}, {1600, "QEL0000.PDF"}, {1000, "QEL0000.DAT"},
               {4242, "QEL0000.DAT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const int doc = storeBlocks(kErrDoc, 1, {{c.format, {"x"}}});
    EXPECT_EQ(value(kErrDoc, doc, "DataFile1"), dirOf(kErrDoc) + "/" + c.file);
    fs::remove(dirOf(kErrDoc) + "/" + c.file);
    qelwk::forgetDataFileHints();
  }
}

TEST_F(SystemCabinetStore, TakenNamesAreSkippedPerExtension) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // already in the directory
    const char* link;                // a dangling symbolic link, or null
    uint32_t format;
    const char* expected;
  } cases[] = {
      {"QEL0000.TIF exists", {"QEL0000.TIF"}, nullptr, 1011, "QEL0001.TIF"},
      {"QEL0000.JPG does not block", {"QEL0000.JPG"}, nullptr, 1011, "QEL0000.TIF"},
      {"gap after the first", {"QEL0000.TIF", "QEL0002.TIF"}, nullptr, 1011, "QEL0001.TIF"},
      {"a link holds its name", {}, "QEL0000.TIF", 1011, "QEL0001.TIF"},
  };
  const std::string dir = dirOf(kSys);
  const std::string outside = (root_ / "outside").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    qelwk::forgetDataFileHints();
    for (const std::string& f : c.files) std::ofstream(dir + "/" + f) << "old";
    if (c.link) ASSERT_EQ(::symlink(outside.c_str(), (dir + "/" + c.link).c_str()), 0);
    const int doc = storeBlocks(kSys, 1, {{c.format, {"new"}}});
    EXPECT_EQ(value(kSys, doc, "DataFile1"), dir + "/" + c.expected);
    EXPECT_EQ(readFile(dir + "/" + c.expected), "new");
    for (const std::string& f : c.files) EXPECT_EQ(readFile(dir + "/" + f), "old");
    EXPECT_FALSE(fs::exists(outside));  // the link was never followed
  }
}

// The data file is the one the exclusive create made: writes go through that descriptor, never
// through a name that could have been replaced by a link in the meantime.
TEST_F(SystemCabinetStore, DataFileIsCreatedExclusivelyAndKeptOpen) {
  const std::string dir = dirOf(kSys);
  int fd = -1;
  std::string path;
  ASSERT_EQ(qelwk::createDataFile(dir, "QEL", "TIF", &fd, &path), 0);
  EXPECT_EQ(path, dir + "/QEL0000.TIF");
  struct stat byFd, byName;
  ASSERT_EQ(::fstat(fd, &byFd), 0);
  ASSERT_EQ(::lstat(path.c_str(), &byName), 0);
  EXPECT_EQ(byFd.st_ino, byName.st_ino);
  EXPECT_TRUE(S_ISREG(byName.st_mode));
  EXPECT_EQ(byName.st_mode & 0777, 0600u);
  EXPECT_EQ(qelwk::writeAll(qelwk::FileIo::real(), fd, "abc", 3), 0);
  ::close(fd);
  EXPECT_EQ(readFile(path), "abc");
  // A relative directory is taken from the current one.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  const int rc = qelwk::createDataFile(".", "QEL", "TIF", &fd, &path);
  fs::current_path(cwd);
  ASSERT_EQ(rc, 0);
  ::close(fd);
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(fs::path(path).filename(), "QEL0001.TIF");
}

// The search for a free name starts after the last name taken, and at a name the cabinet frees.
TEST_F(SystemCabinetStore, NamesFreedByTheCabinetAreTakenAgain) {
  const int a = storeBlocks(kSys, 1, {{1011, {"a"}}});
  const int b = storeBlocks(kSys, 1, {{1011, {"b"}}});
  storeBlocks(kSys, 1, {{1011, {"c"}}});
  EXPECT_EQ(value(kSys, b, "DataFile1"), dirOf(kSys) + "/QEL0001.TIF");
  ASSERT_EQ(qelwk::deleteDoc(index_, kSys, b), 0);
  const int d = storeBlocks(kSys, 1, {{1011, {"d"}}});
  EXPECT_EQ(value(kSys, d, "DataFile1"), dirOf(kSys) + "/QEL0001.TIF");
  const int e = storeBlocks(kSys, 1, {{1011, {"e"}}});
  EXPECT_EQ(value(kSys, e, "DataFile1"), dirOf(kSys) + "/QEL0003.TIF");
  // A name another process took meanwhile is passed over by the exclusive create.
  std::ofstream(dirOf(kSys) + "/QEL0004.TIF") << "other";
  const int f = storeBlocks(kSys, 1, {{1011, {"f"}}});
  EXPECT_EQ(value(kSys, f, "DataFile1"), dirOf(kSys) + "/QEL0005.TIF");
  EXPECT_EQ(readFile(value(kSys, a, "DataFile1")), "a");
}

// A backlog of undelivered documents never runs a directory out of names: after QEL9999 the
// names go on with more digits, and the document reads back as stored.
TEST_F(SystemCabinetStore, TheTenThousandAndFirstNameGoesOnWithMoreDigits) {
  const std::string dir = dirOf(kSys);
  char name[32];
  for (int n = 0; n < 10000; ++n) {
    std::snprintf(name, sizeof name, "/QEL%04d.TIF", n);
    const int fd = ::open((dir + name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const int doc = storeBlocks(kSys, 1, {{1011, {"ten thousand"}}, {1011, {"and one"}}});
  ASSERT_GT(doc, 0);
  EXPECT_EQ(value(kSys, doc, "DataFile1"), dir + "/QEL10000.TIF");
  EXPECT_EQ(value(kSys, doc, "DataFile2"), dir + "/QEL10001.TIF");
  std::vector<std::string> data;
  retrieveAll(kSys, doc, 1, 0, 62000, &data);
  EXPECT_EQ(data, (std::vector<std::string>{"ten thousand", "and one"}));
  EXPECT_EQ(filesIn(kSys).size(), 10002u);
}

TEST_F(SystemCabinetStore, DirectoryThatCannotTakeTheFileGives230) {
  struct Case {
    const char* name;
    std::string dir;
  } cases[] = {
      {"path does not fit", "/" + std::string(4090, 'd')},
      {"directory missing", install_ + "/DorAre/none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    index_.withOptions([&](qelwk::QelwkOptions& o) { o.directory[0] = c.dir; });
    QelwkSCBStoreDoc b;
    open(&b);
    ASSERT_EQ(descriptor(&b, 1011), 0);
    EXPECT_EQ(piece(&b, true, true, true, "x"), QELDF_RC_NO_FILE_NAME);
    EXPECT_EQ(b.dataFile, -1);
    qelwk::abortStore(index_, &b);
  }
}

TEST_F(SystemCabinetStore, BadModeOrFolderCreatesNothing) {
  struct Case {
    int folder;
    int mode;
    int rc;
  } cases[] = {{kSys, 0, 133}, {kSys, 3, 133}, {kSys, -1, 133}, {kErrMsg, 0, 133},
               {1, 1, 902}, {30003, 2, 902}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.folder << " mode " << c.mode);
    QelwkSCBStoreDoc b;
    int docId = -7;
    EXPECT_EQ(qelwk::storeDoc(index_, &b, c.folder, c.mode, "o", 1, "c", 1, &docId), c.rc);
    EXPECT_EQ(docId, -7);
  }
  for (int folder : {kSys, kErrDoc, kErrMsg}) {
    int count = -1;
    ASSERT_EQ(index_.getDocNum(&count, folder), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(filesIn(folder).empty());
  }
}

TEST_F(SystemCabinetStore, WriteFailuresKeepThePartialDocumentForTheAbort) {
  struct Case {
    const char* name;
    std::function<ssize_t(int, const void*, std::size_t)> write;
    int rc;
    const char* trace;
  } cases[] = {
      {"short write, then nothing", [n = 0](int fd, const void* p, std::size_t len) mutable {
         return ++n == 1 ? ::write(fd, p, len / 2) : ssize_t{0};
       }, QELDF_RC_DISK_FULL, "disk full"},
      {"no space", [](int, const void*, std::size_t) { errno = ENOSPC; return ssize_t{-1}; },
       QELDF_RC_DISK_FULL, "disk full"},
      {"I/O error", [](int, const void*, std::size_t) { errno = EIO; return ssize_t{-1}; },
       QELDF_RC_WRITE_ERROR, "write error"},
      {"partial writes are continued", [](int fd, const void* p, std::size_t) {
         return ::write(fd, p, 1);
       }, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIo io;
    io.onWrite = c.write;
    QelwkSCBStoreDoc b;
    b.io = &io;
    const int doc = open(&b);
    ASSERT_EQ(descriptor(&b, 1011), 0);
    EXPECT_EQ(piece(&b, true, true, true, "0123456789"), c.rc);
    if (c.rc == 4) {
      EXPECT_EQ(readFile(value(kSys, doc, "DataFile1")), "0123456789");
      continue;
    }
    EXPECT_NE(traceText().find(c.trace), std::string::npos);
    EXPECT_EQ(docState(kSys, doc), 1u);
    EXPECT_EQ(filesIn(kSys).size(), 1u);
    qelwk::abortStore(index_, &b);
    EXPECT_FALSE(docExists(kSys, doc));
    EXPECT_TRUE(filesIn(kSys).empty());
  }
}

// The flags come from the wire: pieces that do not fit the open block are refused with 110
// and write nothing.
TEST_F(SystemCabinetStore, PiecesThatDoNotFitTheBlockAreRefused) {
  int writes = 0;
  FakeIo io;
  io.onWrite = [&](int fd, const void* p, std::size_t len) {
    ++writes;
    return ::write(fd, p, len);
  };
  QelwkSCBStoreDoc b;
  b.io = &io;
  const int doc = open(&b);
  ASSERT_EQ(descriptor(&b, 1011), 0);
  // Before any block.
  EXPECT_EQ(piece(&b, false, false, false, "x"), QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(piece(&b, false, true, true, "x"), QELDF_RC_WRITE_ERROR);
  EXPECT_TRUE(filesIn(kSys).empty());
  // Inside a block.
  ASSERT_EQ(piece(&b, true, false, false, "abc"), 0);
  writes = 0;
  EXPECT_EQ(piece(&b, true, false, false, "zz"), QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(qelwk::storeData(index_, &b, flagsOf(false, false, false), "zz", -1, nullptr),
            QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(qelwk::storeData(index_, &b, flagsOf(false, false, false), nullptr, 4, nullptr),
            QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(writes, 0);
  ASSERT_EQ(piece(&b, false, true, false, "de"), 0);
  writes = 0;
  // After the block ended.
  EXPECT_EQ(piece(&b, false, false, false, "zz"), QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(readFile(value(kSys, doc, "DataFile1")), "abcde");
  EXPECT_EQ(b.totalBytes, 5u);
  qelwk::abortStore(index_, &b);
}

// One file for the whole document: a block start inside an open block goes on in the same
// file, as the session sends such pieces; only data before any block start are refused.
TEST_F(SystemCabinetStore, ModeTwoTakesABlockStartInsideAnOpenBlock) {
  QelwkSCBStoreDoc b;
  const int doc = open(&b, kSys, QELDF_MODE_ONE_FILE);
  ASSERT_EQ(descriptor(&b, 1011), 0);
  EXPECT_EQ(piece(&b, false, false, false, "x"), QELDF_RC_WRITE_ERROR);
  ASSERT_EQ(piece(&b, true, false, false, "ab"), 0);
  ASSERT_EQ(piece(&b, true, false, false, "cd"), 0);
  ASSERT_EQ(piece(&b, false, true, false, "ef"), 0);
  ASSERT_EQ(piece(&b, false, false, false, "gh"), 0);  // the document's file is still open
  int docId = 0;
  ASSERT_EQ(piece(&b, true, true, true, "ij", &docId), 4);
  EXPECT_EQ(docId, doc);
  EXPECT_EQ(readFile(value(kSys, doc, "DataFile1")), "abcdefghij");
  EXPECT_EQ(filesIn(kSys).size(), 1u);
}

// DocSize holds 32 bits: a document that would outgrow it is refused, not wrapped.
TEST_F(SystemCabinetStore, DocumentLargerThanItsSizeFieldIsRefused) {
  QelwkSCBStoreDoc b;
  const int doc = open(&b);
  ASSERT_EQ(descriptor(&b, 1011), 0);
  ASSERT_EQ(piece(&b, true, false, false, "abc"), 0);
  b.totalBytes = UINT32_MAX - 2;
  EXPECT_EQ(piece(&b, false, true, true, "xyz"), QELDF_RC_DISK_FULL);
  EXPECT_EQ(docState(kSys, doc), 1u);
  qelwk::abortStore(index_, &b);
}

// A DocumentEnd without BlockEnd ends the open block too: the document is complete and whole.
TEST_F(SystemCabinetStore, DocumentEndAlsoEndsTheOpenBlock) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    QelwkSCBStoreDoc b;
    const int doc = open(&b, kErrDoc, mode);
    ASSERT_EQ(descriptor(&b, 1011), 0);
    ASSERT_EQ(piece(&b, true, true, false, "one"), 0);
    ASSERT_EQ(descriptor(&b, 1011), 0);
    ASSERT_EQ(piece(&b, true, false, false, "tw"), 0);
    int docId = 0;
    ASSERT_EQ(piece(&b, false, false, true, "o", &docId), 4);
    EXPECT_EQ(docId, doc);
    EXPECT_EQ(docState(kErrDoc, doc), 0u);
    const QelDfDocDescription d = docDesc(kErrDoc, doc);
    EXPECT_EQ(+d.DocBlockNum, mode == 1 ? 2 : 1);
    EXPECT_EQ(+d.DocSize, 6u);
    const std::string last = value(kErrDoc, doc, mode == 1 ? "DataFile2" : "DataFile1");
    EXPECT_EQ(readFile(last), mode == 1 ? "two" : "onetwo");
    EXPECT_EQ(b.dataFile, -1);
  }
}

// A value of the document that cannot be written fails the step with its code, and the
// document is never marked complete with a block unrecorded.
TEST_F(SystemCabinetStore, RegistryWriteFailuresFailTheStep) {
  struct Case {
    const char* refused;
    int failingBlock;  // the block whose last piece fails
    int further;       // a further block's piece after the failure
  } cases[] = {{"DataFile2", 2, QELDF_RC_WRITE_ERROR}, {"DocDesc", 3, 0}, {"DocState", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    QelwkSCBStoreDoc b;
    const int doc = open(&b);
    const QelDfDocDescription before = docDesc(kSys, doc);
    std::string refused = c.refused;
    qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view, std::string_view name) {
      return op == qelreg::Op::SetValue && name == refused;
    });
    int rc = 0;
    for (int blockNo = 1; blockNo <= 3 && rc == 0; ++blockNo) {
      ASSERT_EQ(descriptor(&b, 1011), 0);
      rc = piece(&b, true, true, blockNo == 3, "data");
      EXPECT_EQ(rc, blockNo == c.failingBlock ? QELDF_RC_NO_HANDLE : (blockNo == 3 ? 4 : 0));
    }
    qelreg::Registry::setFaultHook(nullptr);
    EXPECT_EQ(docState(kSys, doc), 1u);
    EXPECT_EQ(+docDesc(kSys, doc).DocBlockNum, +before.DocBlockNum);
    EXPECT_NE(traceText().find("registry : set value error"), std::string::npos);
    // The caller goes on with another block: a block whose file is not recorded takes no more
    // pieces, so the abort still finds every file.
    ASSERT_EQ(descriptor(&b, 1011), 0);
    EXPECT_EQ(piece(&b, true, true, false, "more"), c.further);
    qelwk::abortStore(index_, &b);
    EXPECT_FALSE(docExists(kSys, doc));
    EXPECT_TRUE(filesIn(kSys).empty());
  }
}

TEST_F(SystemCabinetStore, DescriptorThatCannotBeWrittenRemovesTheDocument) {
  QelwkSCBStoreDoc b;
  const int doc = open(&b);
  ASSERT_EQ(descriptor(&b, 1011), 0);
  ASSERT_EQ(piece(&b, true, true, false, "block one"), 0);
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "DDD2";
  });
  EXPECT_EQ(descriptor(&b, 1011), QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_FALSE(docExists(kSys, doc));
  EXPECT_TRUE(filesIn(kSys).empty());  // the data file of block 1 goes with it
  qelwk::abortStore(index_, &b);       // nothing is left to do
  EXPECT_TRUE(filesIn(kSys).empty());
}

// Every data file and the directory are on disk before DocState becomes 0.
TEST_F(SystemCabinetStore, DataAreFlushedBeforeTheDocumentIsComplete) {
  std::vector<std::string> events;
  FakeIo io;
  io.events = &events;
  qelreg::Registry::setFaultHook([&](qelreg::Op op, std::string_view, std::string_view name) {
    if (op == qelreg::Op::SetValue && name == "DocState") events.push_back("DocState");
    return false;
  });
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    events.clear();
    QelwkSCBStoreDoc b;
    b.io = &io;
    storeBlocks(kSys, mode, kThreeTiffBlocks, &b);
    const std::vector<std::string> files(mode == 1 ? 3 : 1, "fsync");
    std::vector<std::string> expected = {"DocState"};  // the new entry, incomplete
    expected.insert(expected.end(), files.begin(), files.end());
    expected.push_back("fsync");  // the directory
    expected.push_back("DocState");
    EXPECT_EQ(events, expected);
  }
  qelreg::Registry::setFaultHook(nullptr);
}

TEST_F(SystemCabinetStore, CompletedDescriptionKeepsSizeAfterTheTime) {
  qeldf::setClock([] { return std::time_t{1766059200}; });
  const int doc = storeBlocks(kSys, 1, {{1011, {std::string(100, 'a'), std::string(200, 'b')}}});
  qeldf::setClock(nullptr);
  std::vector<uint8_t> raw;
  ASSERT_EQ(reg_.getBinary(docKey(kSys, doc), "DocDesc", &raw), qelreg::kOk);
  ASSERT_EQ(raw.size(), 2082u);
  char expected[QELDF_TIME_SIZE];
  qeldf::formatTime(1766059200, expected);
  EXPECT_EQ(std::string(raw.begin() + 2060, raw.begin() + 2074),
            std::string(expected, QELDF_TIME_SIZE));
  const uint32_t size = raw[2074] | raw[2075] << 8 | raw[2076] << 16 | raw[2077] << 24;
  EXPECT_EQ(size, 300u);
  EXPECT_EQ(raw[2078], 1);  // DocBlockNum
  EXPECT_EQ(qeldf::owner(docDesc(kSys, doc)), "owner");
}

TEST_F(SystemCabinetStore, RecordIntoErrorMessagesIsCompleteAtOnce) {
  int errDoc = 0;
  for (int i = 0; i < 12; ++i) ASSERT_EQ(index_.saveNewDoc("o", 1, "c", 1, kErrDoc, &errDoc), 0);
  ASSERT_EQ(errDoc, 12);
  struct Case {
    const char* name;
    std::string comment;
    int rc;
    uint32_t refsAfter;  // of document 12 in 30001
  } cases[] = {
      {"names document 12", "20261218120000\t\t\t\t\t\t1\t12\tfailed", 0, 1},
      {"no eighth field", "20261218120000\t\t\t", 0, 1},
      // Kept, answered 0, and counting nothing (traced).
      {"names a missing document", "t\t\t\t\t\t\t1\t99\t", 0, 1},
  };
  int records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QelwkSCBStoreDoc b;
    int docId = -1;
    EXPECT_EQ(qelwk::storeDoc(index_, &b, kErrMsg, 1, "dev", 3, c.comment.data(),
                              static_cast<int>(c.comment.size()), &docId),
              c.rc);
    ++records;
    EXPECT_EQ(docId, records);
    EXPECT_EQ(docState(kErrMsg, docId), 0u);
    int count = 100;
    std::vector<QelDfDocDescription> list;
    ASSERT_EQ(index_.getDocList(&count, &list, kErrMsg), 0);
    EXPECT_EQ(count, records);
    uint32_t refs = 0;
    ASSERT_EQ(index_.getDocRefCount(12, kErrDoc, &refs), 0);
    EXPECT_EQ(refs, c.refsAfter);
  }
  EXPECT_NE(traceText().find("error document [99] does not exist; no reference counted"),
            std::string::npos);
  // Deleting the record that named a missing document takes nothing back.
  ASSERT_EQ(qelwk::deleteDoc(index_, kErrMsg, records), 0);
  --records;
  uint32_t kept = 0;
  ASSERT_EQ(index_.getDocRefCount(12, kErrDoc, &kept), 0);
  EXPECT_EQ(kept, 1u);
  // Releasing a complete record's handle keeps the record with the reference it counted, and
  // the handle takes no data.
  QelwkSCBStoreDoc b;
  const std::string names12 = "t\t\t\t\t\t\t1\t12\t";
  ASSERT_EQ(qelwk::storeDoc(index_, &b, kErrMsg, 1, "", 0, names12.data(),
                            static_cast<int>(names12.size()), nullptr),
            0);
  ++records;
  const int rec = b.document;
  const qelwdDBD dbd = dbdOf(1011);
  EXPECT_EQ(qelwk::storeDDD(index_, &b, &dbd), QELDF_RC_WRITE_ERROR);
  EXPECT_EQ(qelwk::storeData(index_, &b, flagsOf(true, true, true), "x", 1, nullptr),
            QELDF_RC_WRITE_ERROR);
  qelwk::abortStore(index_, &b);
  EXPECT_TRUE(docExists(kErrMsg, rec));
  EXPECT_EQ(docState(kErrMsg, rec), 0u);
  uint32_t refs = 0;
  ASSERT_EQ(index_.getDocRefCount(12, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 2u);

  // A record whose state cannot be written is deleted again.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    static int n = 0;
    return op == qelreg::Op::SetValue && name == "DocState" && ++n == 2;
  });
  QelwkSCBStoreDoc failed;
  EXPECT_EQ(qelwk::storeDoc(index_, &failed, kErrMsg, 1, "", 0, names12.data(),
                            static_cast<int>(names12.size()), nullptr),
            QELDF_RC_NO_HANDLE);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(failed.document, 0);
  int count = 0;
  ASSERT_EQ(index_.getDocNum(&count, kErrMsg), 0);
  EXPECT_EQ(count, records);
  ASSERT_EQ(index_.getDocRefCount(12, kErrDoc, &refs), 0);
  EXPECT_EQ(refs, 2u);  // the reference it had counted is taken back with it
}

TEST_F(SystemCabinetStore, AbortRemovesClosedAndOpenBlocks) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    QelwkSCBStoreDoc b;
    const int doc = open(&b, kSys, mode);
    for (int blockNo = 1; blockNo <= 3; ++blockNo) {
      ASSERT_EQ(descriptor(&b, 1011), 0);
      ASSERT_EQ(piece(&b, true, blockNo < 3, false, "data"), 0);
    }
    EXPECT_EQ(filesIn(kSys).size(), mode == 1 ? 3u : 1u);
    qelwk::abortStore(index_, &b);
    EXPECT_FALSE(docExists(kSys, doc));
    EXPECT_TRUE(filesIn(kSys).empty());
    EXPECT_EQ(b.dataFile, -1);
  }
}

}  // namespace
}  // namespace qelwktest
