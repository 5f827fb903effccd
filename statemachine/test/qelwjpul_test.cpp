// qelwjpul_test.cpp - a store whose data are pulled through a child session, from this unit
// itself (zero SLMID) with the real system cabinet: a two-block document pulled whole into the
// transit folder with one ACK to the client, a pull naming a store folder delivered there, a
// source that answers NACK, a source that cannot be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "qelwjcb.h"
#include "qelwjdfix.h"
#include "qelwjtcli.h"
#include "qelreg.h"
#include "qelsysproc.h"
#include "qelwu.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::message;
using qelwjtest::pattern;
using qelwjtest::putU32;

std::vector<uint8_t> pullBody(int folder, int hFU, const uint8_t slmid[16], int handle) {
  std::vector<uint8_t> b;
  putU32(b, static_cast<uint32_t>(folder));
  putU32(b, QELWD_SOURCE_PULL);
  putU32(b, static_cast<uint32_t>(hFU));
  b.insert(b.end(), slmid, slmid + 16);
  putU32(b, static_cast<uint32_t>(handle));
  putU32(b, 1);  // StoreMode
  putU32(b, 0);  // owner
  putU32(b, 0);  // comment
  return b;
}

class Pull : public qelwjtest::DeliveryTest {
 protected:
  // The unit's own account, which its child sessions log on with.
  void startHost() {
    DeliveryTest::startHost();
    std::snprintf(host_.options().Password, sizeof host_.options().Password, "%s", "pull-secret");
    ASSERT_EQ(qelwuAccountAdd(host_.options().UserID, "pull-secret"), 0);
  }
  // A deferred retrieve of the document: its export handle.
  int keepOpen(int folder, int doc) {
    QelxsDataDestination dest{};
    dest.kind = QELXS_DEST_KEEP;
    QelxsRetrieveRequest rq{folder, doc, &dest, 0, 0};
    int handle = 0;
    int detail = 0;
    EXPECT_EQ(qelxsRetrieveDoc(slm_, hFU(), nullptr, nullptr, &rq, &handle, &detail), 0);
    return handle;
  }
  // Stores into folder by pulling handle from this unit itself; the library's result.
  int pull(int folder, int handle, int* doc) {
    QelxsDataSource source{};
    source.kind = QELXS_SOURCE_PULL;
    source.hFU = hFU();
    std::memset(&source.slmId, 0, sizeof source.slmId);  // the local unit
    QelxsStoreRequest request{};
    request.folderId = folder;
    request.dataSource = &source;
    const int32_t h = handle;
    request.dataHandle = &h;
    int detail = 0;
    return qelxsStoreDoc(slm_, hFU(), nullptr, nullptr, &request, doc, &detail);
  }
  int hFU() { return static_cast<int>(host_.hFU()); }
  // Sends the pull as raw frames; the answer.
  Answer pullRaw(int folder, int handle, const uint8_t slmid[16]) {
    Client c;
    EXPECT_TRUE(c.connect(host_.port(), hFU()));
    EXPECT_TRUE(c.send(message(QELWD_TAG_STORE_DOC, 1, pullBody(folder, hFU(), slmid, handle))));
    Answer a;
    EXPECT_EQ(c.receive(&a, 10000), 0);
    return a;
  }
};

TEST_F(Pull, ATwoBlockDocumentIsPulledWholeIntoTheTransitFolderWithOneAck) {
  startHost();
  const std::string first = pattern(70000, 7);
  const std::string second = pattern(300, 8);
  int source = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {first, second}, &source), 0);
  const int handle = keepOpen(QELDF_FOLDER_SYSTEM, source);
  ASSERT_GT(handle, 0);
  int pulled = 0;
  ASSERT_EQ(pull(QELDF_FOLDER_SYSTEM, handle, &pulled), 0);
  ASSERT_GT(pulled, 0);
  EXPECT_NE(pulled, source);
  QelDfDocDescription d;
  ASSERT_TRUE(descriptionOf(QELDF_FOLDER_SYSTEM, pulled, &d));
  const int32_t blocks = d.DocBlockNum;  // read out of the packed record
  const uint32_t size = d.DocSize;
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(size, first.size() + second.size());
  // A pull into 30000 itself stays there; the export handle is redeemed and gone.
  const std::vector<int> transit = indexOf(QELDF_FOLDER_SYSTEM);
  EXPECT_NE(std::find(transit.begin(), transit.end(), pulled), transit.end());
  int again = 0;
  EXPECT_NE(pull(QELDF_FOLDER_SYSTEM, handle, &again), 0);
}

TEST_F(Pull, APullNamingAStoreFolderIsDeliveredThereAndLeavesNothingInTransit) {
  startHost();
  const std::string data = pattern(1000, 9);
  int source = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {data}, &source), 0);
  const int handle = keepOpen(QELDF_FOLDER_SYSTEM, source);
  const std::vector<int> before = indexOf(QELDF_FOLDER_SYSTEM);
  int pulled = 0;
  ASSERT_EQ(pull(qelwjtest::kAcceptFolder, handle, &pulled), 0);
  for (int i = 0; i < 1000 && arrived().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(arrived().size(), 1u);
  EXPECT_EQ(arrived()[0].data, data);
  // The transit copy goes once the destination has the document, a moment after it arrived.
  for (int i = 0; i < 1000 && indexOf(QELDF_FOLDER_SYSTEM) != before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(indexOf(QELDF_FOLDER_SYSTEM), before);
}

TEST_F(Pull, FailuresOfTheSourceReachTheClientWithTheirTexts) {
  startHost();
  const uint8_t local[16] = {};
  uint8_t unknown[16] = {1, 127, 0, 0, 1, 0, 9};  // a manager that is no peer
  struct Case {
    const char* name;
    const uint8_t* slmid;
    int handle;
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"the source refuses the handle", local, 4242, 128, "Nack received"},
      {"the source is not a known unit", unknown, 1, 131, "Open error"},
  };
  const std::vector<int> before = indexOf(QELDF_FOLDER_SYSTEM);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Answer a = pullRaw(QELDF_FOLDER_SYSTEM, k.handle, k.slmid);
    EXPECT_EQ(a.tag, QELWD_TAG_NACK);
    EXPECT_EQ(a.nackCode, k.code);
    EXPECT_EQ(a.nackText, k.text);
  }
  EXPECT_EQ(indexOf(QELDF_FOLDER_SYSTEM), before);  // no partial document
}

// ---- from a second unit, a process of its own -------------------------------------------------

constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";

class PullTwoUnits : public Pull {
 protected:
  void TearDown() override {
    if (sourcePid_ > 0) {
      ::kill(sourcePid_, SIGINT);
      int status = 0;
      if (qelsys::waitProcess(sourcePid_, 10000, &status) == qelsys::WaitResult::TimedOut)
        ::kill(sourcePid_, SIGKILL);
    }
    Pull::TearDown();
  }
  // Starts the source unit in its own registry, holding this unit's account, and makes it a
  // known peer of this one. false when it did not come up.
  bool startSource(const std::string& fakeFault = {}) {
    const std::string dir = std::filesystem::path(inbox_).parent_path() / ("source" + std::to_string(++runs_));
    std::filesystem::create_directories(dir + "/cabinets");
    std::filesystem::copy_file(QELWK_SO, dir + "/cabinets/qelwk.so");
    const std::string registry = dir + "/registry.db";
    {
      qelreg::Registry src(registry);
      // This unit's account, as the source's operator would have set it up.
      const std::string account = qelreg::joinKey(qelreg::joinKey(kSlmKey, "Accounts"), host_.options().UserID);
      std::vector<qelreg::ValueInfo> values;
      auto& mine = qelreg::Registry::machine();
      if (mine.values(account, &values) != qelreg::kOk) return false;
      for (const qelreg::ValueInfo& v : values) {
        std::vector<uint8_t> data(v.size);
        qelreg::Type type = qelreg::Type::None;
        uint32_t size = v.size;
        if (mine.getValue(account, v.name, &type, data.data(), &size) != qelreg::kOk ||
            src.setValue(account, v.name, type, data.data(), size) != qelreg::kOk)
          return false;
      }
    }
    // A port another process holds makes the source end at once, and a loaded machine can make
    // it slow to come up: each attempt takes a new port and gives up on a source that ended.
    for (int attempt = 0; attempt < 3; ++attempt) {
      sourcePort_ = static_cast<uint16_t>(20000 + (::getpid() * 7 + (runs_ * 3 + attempt) * 131) % 12000);
      {
        qelreg::Registry src(registry);
        if (src.setDword(kSlmKey, "Port", sourcePort_) != qelreg::kOk) return false;
      }
      qelsys::ProcessSpec spec;
      spec.program = "/usr/bin/env";
      spec.args = {"QEL_REGISTRY=" + registry, "QT_QPA_PLATFORM=offscreen", QELWJHOST, "--path",
                   dir + "/install", "--cabinets", dir + "/cabinets"};
      if (!fakeFault.empty())  // the client library's scripted unit with a fault
        spec.args = {"QEL_REGISTRY=" + registry, QELXS_FAKEUNIT, std::to_string(sourcePort_), "1",
                     "fake", fakeFault};
      if (qelsys::startProcess(spec, &sourcePid_) != 0) return false;
      const std::string where = "127.0.0.1:" + std::to_string(sourcePort_);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool ended = false;
      while (!ended && std::chrono::steady_clock::now() < until) {
        QelxsCapability* cap = nullptr;
        int detail = 0;
        SLMID none{};
        if (qelxsGetFUCapabilityD(where.c_str(), none, QELXS_FU_DOC_STORAGE, 0, &cap, &detail) == 0) {
          sourceSlm_ = cap->slmId;
          sourceHFU_ = cap->hFU;
          qelxsFreeBuffer(cap);
          return true;  // the query made it a peer
        }
        int status = 0;
        ended = ::waitpid(sourcePid_, &status, WNOHANG) == sourcePid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!ended) {
        ::kill(sourcePid_, SIGKILL);
        int status = 0;
        qelsys::waitProcess(sourcePid_, 10000, &status);
      }
      sourcePid_ = 0;
    }
    return false;
  }
  pid_t sourcePid_ = 0;
  uint16_t sourcePort_ = 0;
  SLMID sourceSlm_{};
  int sourceHFU_ = 0;
  static inline int runs_ = 0;  // one directory per source, for the whole program
};

TEST_F(PullTwoUnits, ATwoBlockDocumentOfAnotherUnitIsPulledWholeAndItsNackRelayed) {
  startHost();
  ASSERT_TRUE(startSource());
  // A document at the source, kept open there by a deferred retrieve.
  const std::string first = pattern(65000, 11);
  const std::string second = pattern(40, 12);
  std::vector<QelxsStoreBlock> blocks = {{QELDF_FMT_TXT, nullptr, first.data(), first.size()},
                                         {QELDF_FMT_TXT, nullptr, second.data(), second.size()}};
  QelxsStoreData data{2, blocks.data(), 0};
  QelxsDataSource src{};
  src.kind = QELXS_SOURCE_DATA;
  src.data = &data;
  QelxsStoreRequest put{};
  put.folderId = QELDF_FOLDER_SYSTEM;
  put.dataSource = &src;
  int atSource = 0;
  int detail = 0;
  ASSERT_EQ(qelxsStoreDoc(sourceSlm_, sourceHFU_, nullptr, nullptr, &put, &atSource, &detail), 0);
  QelxsDataDestination keep{};
  keep.kind = QELXS_DEST_KEEP;
  QelxsRetrieveRequest rq{QELDF_FOLDER_SYSTEM, atSource, &keep, 0, 0};
  int handle = 0;
  ASSERT_EQ(qelxsRetrieveDoc(sourceSlm_, sourceHFU_, nullptr, nullptr, &rq, &handle, &detail), 0);

  QelxsDataSource from{};
  from.kind = QELXS_SOURCE_PULL;
  from.hFU = sourceHFU_;
  from.slmId = sourceSlm_;
  QelxsStoreRequest pullRq{};
  pullRq.folderId = QELDF_FOLDER_SYSTEM;
  pullRq.dataSource = &from;
  const int32_t h = handle;
  pullRq.dataHandle = &h;
  int pulled = 0;
  ASSERT_EQ(qelxsStoreDoc(slm_, hFU(), nullptr, nullptr, &pullRq, &pulled, &detail), 0);
  QelDfDocDescription d;
  ASSERT_TRUE(descriptionOf(QELDF_FOLDER_SYSTEM, pulled, &d));
  const int32_t blockCount = d.DocBlockNum;
  const uint32_t size = d.DocSize;
  EXPECT_EQ(blockCount, 2);
  EXPECT_EQ(size, first.size() + second.size());

  // The handle is used up at the source: its NACK reaches the client as "Nack received".
  Client c;
  ASSERT_TRUE(c.connect(host_.port(), hFU()));
  ASSERT_TRUE(c.send(message(QELWD_TAG_STORE_DOC, 1,
                             pullBody(QELDF_FOLDER_SYSTEM, sourceHFU_, sourceSlm_.bytes, handle))));
  Answer a;
  ASSERT_EQ(c.receive(&a, 10000), 0);
  EXPECT_EQ(a.nackCode, 128);
  EXPECT_EQ(a.nackText, "Nack received");
}

TEST_F(PullTwoUnits, ASourceThatFailsReachesTheClientAsTheChildReportsIt) {
  struct Case {
    const char* fault;
    bool clientSpeaks;  // the client sends a command while the child waits for the source
    int code;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"silent", false, 3, "Timeout"},            // the child's data phase times out
      {"nack:130", false, 130, "Nack received"},  // relayed as the source gave it
      {"wrong", false, 7, ""},                    // a message the child does not expect
      {"silent", true, 7, ""},                    // the parent ends the pull
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.fault) + (k.clientSpeaks ? " and the client speaks" : ""));
    DeliveryTest::startHost(600, k.clientSpeaks ? 30 : 1);
    std::snprintf(host_.options().Password, sizeof host_.options().Password, "%s", "pull-secret");
    ASSERT_EQ(qelwuAccountAdd(host_.options().UserID, "pull-secret"), 0);
    ASSERT_TRUE(startSource(k.fault));
    const std::vector<int> before = indexOf(QELDF_FOLDER_SYSTEM);
    Client c;
    ASSERT_TRUE(c.connect(host_.port(), hFU()));
    ASSERT_TRUE(c.send(message(QELWD_TAG_STORE_DOC, 1,
                               pullBody(QELDF_FOLDER_SYSTEM, sourceHFU_, sourceSlm_.bytes, 1))));
    Answer a;
    if (k.clientSpeaks) {
      EXPECT_EQ(c.receive(&a, 500), QELWUC_RC_TIMEOUT);  // the child waits for the source
      ASSERT_TRUE(c.send(message(QELWD_TAG_LIST_FOLDER, 2)));
    }
    ASSERT_EQ(c.receive(&a, 10000), 0);
    EXPECT_EQ(a.tag, QELWD_TAG_NACK);
    EXPECT_EQ(a.nackCode, k.code);
    EXPECT_EQ(a.nackText, k.text);
    // The store is aborted (by the child, which owns it, once it has the parent's end).
    for (int i = 0; i < 1000 && indexOf(QELDF_FOLDER_SYSTEM) != before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(indexOf(QELDF_FOLDER_SYSTEM), before);
    c.close();
    ::kill(sourcePid_, SIGKILL);
    int status = 0;
    qelsys::waitProcess(sourcePid_, 10000, &status);
    sourcePid_ = 0;
    host_.stop();
  }
}

}  // namespace
