// qelxsthr_conc_test.cpp - requests from several threads at once, and qelxsForceClose ending pending
// requests (waiting for an answer, or still waiting for the session to open).
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qelxstestenv.h"

using namespace qelxstest;
using qelxsfake::Fault;

namespace {

using Clock = std::chrono::steady_clock;

// Each test runs blocking library calls on std::async threads and collects their results through
// futures, so the assertions stay on the test's own thread. In the two force-close tests the
// process-wide time-out is raised to 30 s, so a request that ends within 2 s was not ended by it.
// A request must be known to be pending before qelxsForceClose is called, otherwise the close
// could come first and the test would wait for nothing. The time-out goes back to 5 s at the end.
double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The list is released whatever the result, so a caller on any thread only has to compare the
// returned code.
int listFolders(SLMID slm) {
  QelxsFolderList* list = nullptr;
  int d = 0;
  int rc = qelxsListFolder(slm, kHfu, nullptr, nullptr, &list, &d);
  qelxsFreeBuffer(list);
  return rc;
}

TEST(Concurrency, EightThreadsStoreListAndRetrieveAtOnce) {
  resetUnit();
  constexpr int kThreads = 8;
  std::vector<std::future<std::string>> results;
  for (int t = 0; t < kThreads; ++t) {
    results.push_back(std::async(std::launch::async, [t]() -> std::string {
      // Folder and length depend on t, so mixed-up threads show: thread 3 stores 73000 bytes in
      // folder 103.
      std::string data = pattern(70000 + t * 1000, (unsigned)t);
      int folder = 100 + t;
      QelxsStoreBlock block{1011, nullptr, data.data(), data.size()};
      QelxsStoreData sd{1, &block, 0};
      QelxsDataSource src{};
      src.kind = QELXS_SOURCE_DATA;
      src.data = &sd;
      std::string owner = "thread " + std::to_string(t);
      QelxsStoreRequest req{folder, &src, nullptr, nullptr, owner.c_str(), nullptr};
      int doc = 0, d = 0;
      int rc = qelxsStoreDoc(localSlm(), kHfu, nullptr, nullptr, &req, &doc, &d);
      if (rc) return "store " + std::to_string(rc);
      QelxsDocList* list = nullptr;
      rc = qelxsListFolderDoc(localSlm(), kHfu, nullptr, nullptr, folder, &list, &d);
      if (rc) return "list " + std::to_string(rc);
      // Exactly one entry is expected because resetUnit cleared the documents and no other thread
      // uses this folder.
      bool listed = list->count == 1 && list->entries[0].documentId == doc &&
                    owner == list->entries[0].owner;
      qelxsFreeBuffer(list);
      if (!listed) return "listed wrong";
      std::string file = scratch("thread" + std::to_string(t) + ".tif");
      QelxsDataDestination dest{};
      dest.kind = QELXS_DEST_FILE;
      dest.fileName = file.c_str();
      QelxsRetrieveRequest r{folder, doc, &dest, 0, 0};
      int h = 0;
      rc = qelxsRetrieveDoc(localSlm(), kHfu, nullptr, nullptr, &r, &h, &d);
      if (rc) return "retrieve " + std::to_string(rc);
      if (readFile(file) != data) return "data differ";
      return "ok";
    }));
  }
  // get() waits for its thread, and the returned text names the step that failed.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ("ok", results[t].get()) << "thread " << t;
}

TEST(Concurrency, ForceCloseEndsEveryPendingRequestAtOnce) {
  resetUnit();
  unit().setFault(Fault::SilentCommand);
  ASSERT_EQ(0, qelxsSetTimeOut(30));
  std::atomic<int> done{0};
  std::vector<std::future<int>> pending;
  for (int i = 0; i < 3; ++i)
    pending.push_back(std::async(std::launch::async, [&] {
      int rc = listFolders(localSlm());
      // Counted only after the request has returned, so a count of 0 below means that all three
      // are still pending.
      ++done;
      return rc;
    }));
  // All three have sent their command and wait for the silent unit.
  const auto waitStart = Clock::now();
  // The wait gives up after 20 s, before the 30 s time-out.
  while (unit().silenced() < 3 && since(waitStart) < 20.0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(3, unit().silenced());
  EXPECT_EQ(0, done.load());
  auto start = Clock::now();
  ASSERT_EQ(0, qelxsForceClose());
  for (auto& p : pending) EXPECT_EQ(QELXS_RC_CLOSED, p.get());
  EXPECT_LT(since(start), 2.0);
  // Later requests are not affected.
  unit().setFault(Fault::None);
  EXPECT_EQ(0, listFolders(localSlm()));
  resetUnit();
}

TEST(Concurrency, ForceCloseEndsARequestStillOpeningItsSession) {
  // A listener that accepts connections but never answers the session opening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  // The port stays 0, so the system picks a free one, which getsockname then writes back into a.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  socklen_t n = sizeof a;
  ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n));
  ASSERT_EQ(0, ::listen(fd, 8));
  ASSERT_EQ(0, qelxsSetTimeOut(30));
  // The lambda reads a by reference; a is declared earlier and so outlives the future, whose
  // destructor waits for the thread.
  auto pending = std::async(std::launch::async, [&] { return listFolders(slmOf(ntohs(a.sin_port))); });
  // The request is pending once its connection waits in the listener's queue.
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&p, 1, 20000));
  auto start = Clock::now();
  ASSERT_EQ(0, qelxsForceClose());
  EXPECT_EQ(QELXS_RC_CLOSED, pending.get());
  EXPECT_LT(since(start), 2.0);
  ::close(fd);
  // This test never calls resetUnit, so it restores the time-out itself.
  qelxsSetTimeOut(5);
}

}  // namespace
