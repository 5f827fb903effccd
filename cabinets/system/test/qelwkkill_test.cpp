// qelwkkill_test.cpp - nothing acknowledged is lost when the storing process is killed: a child
// process stores documents of mixed sizes and reports each completed one; it is killed at a
// random moment (the seed is printed), and every document it reported is then whole, and the
// start-up recovery leaves no entry behind that nobody can complete.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qelwkrec.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

constexpr int kSys = QELDF_FOLDER_SYSTEM;

// The content of document n: its size and bytes follow from n alone.
std::string contentOf(int n) {
  const std::size_t size = 1 + (static_cast<std::size_t>(n) * 7919) % 300000;
  return std::string(size, static_cast<char>('a' + n % 26));
}

class SystemCabinetKill : public CabinetTest {
 protected:
  // Runs in the child: stores documents 1, 2, ... and writes each completed number to fd.
  [[noreturn]] void storeForever(int fd) {
    qelwk::Index index(reg_);
    if (index.load() != 0) _exit(2);
    for (int n = 1;; ++n) {
      const std::string data = contentOf(n);
      qelwk::QelwkSCBStoreDoc b;
      int docId = -1;
      const std::string comment = std::to_string(n);
      if (qelwk::storeDoc(index, &b, kSys, n % 2 + 1, "kill", 4, comment.data(),
                          static_cast<int>(comment.size()), &docId) != 0)
        _exit(3);
      const qelwdDBD dbd = dbdOf(1011);
      if (qelwk::storeDDD(index, &b, &dbd) != 0) _exit(4);
      std::size_t done = 0;
      int rc = 0;
      do {
        const std::size_t len = std::min<std::size_t>(62000, data.size() - done);
        const bool last = done + len == data.size();
        rc = qelwk::storeData(index, &b, flagsOf(done == 0, last, last), data.data() + done,
                              static_cast<int>(len), &docId);
        done += len;
      } while (rc == 0);
      if (rc != 4) _exit(5);
      // Acknowledged: from here on the document must survive.
      const int id = docId;
      if (::write(fd, &id, sizeof id) != sizeof id) _exit(6);
    }
  }
};

TEST_F(SystemCabinetKill, NothingAcknowledgedIsLostWhenTheStoreIsKilled) {
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 random(seed);
  std::vector<std::pair<int, int>> acknowledged;  // document number, content number
  for (int round = 0; round < 4; ++round) {
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFd[0]);
      storeForever(pipeFd[1]);
    }
    ::close(pipeFd[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    int id = 0;
    int content = 0;
    while (::read(pipeFd[0], &id, sizeof id) == sizeof id)
      acknowledged.emplace_back(id, ++content);
    ::close(pipeFd[0]);
    // Each round's child counts its documents from 1 again.
    SCOPED_TRACE(round);
    // This round's documents, checked before the next round adds its own.
    for (std::size_t i = acknowledged.size() - content; i < acknowledged.size(); ++i) {
      const int doc = acknowledged[i].first;
      const int n = acknowledged[i].second;
      ASSERT_TRUE(docExists(kSys, doc)) << "document " << doc;
      EXPECT_EQ(docState(kSys, doc), 0u) << doc;
      std::vector<std::string> data;
      retrieveAll(kSys, doc, 1, 0, 62000, &data);
      std::string whole;
      for (const std::string& block : data) whole += block;
      EXPECT_EQ(whole, contentOf(n)) << "document " << doc;
    }
  }
  EXPECT_FALSE(acknowledged.empty());
  std::printf("%zu documents acknowledged over four kills\n", acknowledged.size());
  // The start after the kills parks every complete document and removes the incomplete ones.
  ASSERT_EQ(qelwk::moveLeftDoc(index_), 0);
  int left = 0;
  ASSERT_EQ(index_.getDocNum(&left, kSys), 0);
  EXPECT_EQ(left, 0);
  int parked = 0;
  ASSERT_EQ(index_.getDocNum(&parked, QELDF_FOLDER_ERROR_DOCUMENT), 0);
  // A document completed just before a kill, whose acknowledgement never left, is parked too:
  // at most one per kill.
  EXPECT_GE(static_cast<std::size_t>(parked), acknowledged.size());
  EXPECT_LE(static_cast<std::size_t>(parked), acknowledged.size() + 4);
}

}  // namespace
}  // namespace qelwktest
