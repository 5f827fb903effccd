// qelwmload_test.cpp - many devices at once against one server: 100 sessions (threads over the
// client library, with long time-outs) store documents into a file-cabinet folder and list the
// folders and the system folder for a bounded time (QEL_SOAK_LOAD_SECONDS, 60 by default). No
// request fails for the load alone, and every acknowledged document is delivered exactly once.
// Built without a sanitizer (whose own memory would hide the figure) the server's resident
// memory stays flat between the first and the last tenth of the run, within 10 %, and once its
// sessions are gone its open descriptors are as many as before the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qelwmtsrv.h"
#include "qelxslm.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QELWM_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qelwmtest::kFileFolder;
using qelwmtest::readAll;

constexpr int kSessions = 100;
constexpr auto kWarmUp = std::chrono::seconds(90);
// The sessions the server admits at once; each has a thread of its own.
constexpr long kSessionLimit = 256;

long threadsOf(pid_t pid) {
  const std::string status = readAll("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("Threads:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 8);
}

long residentKb(pid_t pid) {
  const std::string status = readAll("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

#ifndef QELWM_SANITIZED
int openDescriptors(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return ec ? -1 : n;
}

// What the descriptors are (the targets of their links, up to a colon), for a failure's reader.
std::map<std::string, int> descriptorKinds(pid_t pid) {
  std::map<std::string, int> kinds;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code lec;
    const std::string target = fs::read_symlink(it->path(), lec).string();
    ++kinds[target.substr(0, target.find(':'))];
  }
  return kinds;
}
#endif

// The document of session s, request i: one or two blocks of a size that follows from both.
std::vector<std::string> blocksOf(int s, int i) {
  std::vector<std::string> out;
  const int blocks = 1 + (s + i) % 2;
  for (int b = 0; b < blocks; ++b) {
    const size_t size = 1 + static_cast<size_t>((s * 7919 + i * 104729 + b * 13) % 90000);
    out.emplace_back(size, static_cast<char>('a' + (s + i + b) % 26));
  }
  return out;
}

class ServerLoad : public qelwmtest::ServerTest {};

TEST_F(ServerLoad, HundredSessionsAtOnceStoreAndListWithoutErrors) {
  const char* given = std::getenv("QEL_SOAK_LOAD_SECONDS");
  const auto runTime = std::chrono::seconds(given != nullptr ? std::atoi(given) : 60);
  const pid_t server = startServer();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(answers(120s)) << "the server never answered on port " << port_;

  int detail = 0;
  ASSERT_EQ(qelxsInitializeD(&detail), 0);
  ASSERT_EQ(qelxsSetTimeOut(300), 0);
  SLMID slm{};
  ASSERT_EQ(qelxsMakeSLMID("127.0.0.1", port_, &slm), 0);
  QelxsCapability* cap = nullptr;
  ASSERT_EQ(qelxsGetFUCapabilityD(nullptr, slm, 11000, 0, &cap, &detail), 0) << detail;
  const int hfu = cap->hFU;
  qelxsFreeBuffer(cap);
#ifndef QELWM_SANITIZED
  // The figure before the run, once the sessions of the queries above are gone.
  int descriptorsBefore = openDescriptors(server);
  for (auto settle = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < settle;) {
    std::this_thread::sleep_for(1500ms);
    const int now = openDescriptors(server);
    if (now == descriptorsBefore) break;
    descriptorsBefore = now;
  }
  const std::map<std::string, int> kindsBefore = descriptorKinds(server);
#endif

  const long threadsBefore = threadsOf(server);
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::set<std::string> acknowledged;
  std::map<std::string, int> failures;  // "request rc/detail" -> how often
  long requests = 0;
  auto fail = [&](const char* what, int rc, int d) {
    char text[128];
    std::snprintf(text, sizeof text, "%s %d/%d", what, rc, d);
    std::lock_guard<std::mutex> lock(mu);
    ++failures[text];
  };
  std::vector<std::thread> sessions;
  for (int s = 0; s < kSessions; ++s)
    sessions.emplace_back([&, s] {
      for (int i = 0; !stop; ++i) {
        int d = 0;
        if (i % 4 == 3) {
          int rc = 0;
          if (i % 8 == 3) {
            QelxsDocList* docs = nullptr;
            rc = qelxsListFolderDoc(slm, hfu, nullptr, nullptr, QELDF_FOLDER_SYSTEM, &docs, &d);
            qelxsFreeBuffer(docs);
          } else {
            QelxsFolderList* folders = nullptr;
            rc = qelxsListFolder(slm, hfu, nullptr, nullptr, &folders, &d);
            qelxsFreeBuffer(folders);
          }
          if (rc != 0) fail("list", rc, d);
          std::lock_guard<std::mutex> lock(mu);
          ++requests;
          continue;
        }
        const std::vector<std::string> data = blocksOf(s, i);
        std::vector<QelxsStoreBlock> blocks;
        for (const std::string& b : data) blocks.push_back({1000, nullptr, b.data(), b.size()});
        QelxsStoreData storeData{static_cast<int32_t>(blocks.size()), blocks.data(), 0};
        QelxsDataSource source{};
        source.kind = QELXS_SOURCE_DATA;
        source.data = &storeData;
        const std::string comment = "load-" + std::to_string(s) + "-" + std::to_string(i);
        QelxsStoreRequest request{};
        request.folderId = kFileFolder;
        request.dataSource = &source;
        request.owner = "load";
        request.comment = comment.c_str();
        int doc = 0;
        const int rc = qelxsStoreDoc(slm, hfu, nullptr, nullptr, &request, &doc, &d);
        std::lock_guard<std::mutex> lock(mu);
        ++requests;
        if (rc == 0)
          acknowledged.insert(comment);
        else
          ++failures["store " + std::to_string(rc) + "/" + std::to_string(d)];
      }
    });

  // The devices store faster than the server delivers into the file cabinet (each delivery
  // syncs its files), and the client has its ACK before the delivery: the server's sessions
  // grow until its session limit holds new devices back, each with its thread and buffers. The
  // run is measured once that steady state is reached: when the server has a thread for every
  // session it admits, and has held that for a few seconds. A server that delivers as fast as
  // the devices store never gets there; it is measured after kWarmUp.
  const long atLimit = threadsBefore + kSessionLimit - kSessionLimit / 32;
  const auto warmStart = std::chrono::steady_clock::now();
  long most = threadsOf(server);
  for (auto reached = std::chrono::steady_clock::time_point{};
       std::chrono::steady_clock::now() - warmStart < kWarmUp;) {
    std::this_thread::sleep_for(250ms);
    const long now = threadsOf(server);
    most = std::max(most, now);
    if (now < atLimit)
      reached = {};
    else if (reached == std::chrono::steady_clock::time_point{})
      reached = std::chrono::steady_clock::now();
    else if (std::chrono::steady_clock::now() - reached >= 5s)
      break;
  }
  std::printf("warm-up: %lld s, %ld threads before the run, %ld at most\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - warmStart)
                                         .count()),
              threadsBefore, most);
  // The server's resident memory, sampled through the run.
  std::vector<long> rss;
  std::vector<long> threads;
  const auto begin = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - begin < runTime) {
    std::this_thread::sleep_for(250ms);
    rss.push_back(residentKb(server));
    threads.push_back(threadsOf(server));
  }
  stop = true;
  for (std::thread& t : sessions) t.join();
  qelxsTerminateD(&detail);

  for (const auto& [what, n] : failures) ADD_FAILURE() << n << " x " << what;
  EXPECT_GT(acknowledged.size(), static_cast<size_t>(kSessions));

  // Every acknowledged document delivered once: the delivery follows its ACK, so wait for it.
  std::map<std::string, int> delivered;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  do {
    delivered.clear();
    for (const auto& e : fs::directory_iterator(target_)) {
      if (e.path().extension() != ".DSC") continue;
      ++delivered[qelwmtest::valueOf(qelwmtest::keyValues(readAll(e.path())), "DocComment")];
    }
    if (delivered.size() >= acknowledged.size()) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  for (const std::string& c : acknowledged) EXPECT_EQ(delivered[c], 1) << c;
  EXPECT_EQ(delivered.size(), acknowledged.size());

#ifndef QELWM_SANITIZED
  // Flat memory: the mean of the last tenth of the samples against the first tenth's.
  const size_t tenth = std::max<size_t>(1, rss.size() / 10);
  auto mean = [&](size_t from) {
    long sum = 0;
    for (size_t i = from; i < from + tenth; ++i) sum += rss[i];
    return static_cast<double>(sum) / static_cast<double>(tenth);
  };
  ASSERT_GE(rss.size(), 10u);
  const double first = mean(0);
  const double last = mean(rss.size() - tenth);
  std::printf("resident memory: first tenth %.0f kB (%ld threads), last tenth %.0f kB (%ld threads)\n",
              first, threads.front(), last, threads.back());
  EXPECT_LE(last, first * 1.10) << "the server's memory grew under load";
  // The descriptors come back once the sessions have ended. They may come back below the
  // figure before: the GUI library's idle worker threads, started with the window, end with
  // their event descriptors after half a minute.
  int descriptorsAfter = -1;
  const auto settle = std::chrono::steady_clock::now() + 60s;
  while ((descriptorsAfter = openDescriptors(server)) > descriptorsBefore &&
         std::chrono::steady_clock::now() < settle)
    std::this_thread::sleep_for(100ms);
  EXPECT_LE(descriptorsAfter, descriptorsBefore) << "descriptors left open after the run";
  if (descriptorsAfter > descriptorsBefore) {
    for (const auto& [what, n] : descriptorKinds(server))
      std::printf("  after: %d x %s\n", n, what.c_str());
    for (const auto& [what, n] : kindsBefore) std::printf("  before: %d x %s\n", n, what.c_str());
  }
  std::printf("open descriptors: %d before, %d after\n", descriptorsBefore, descriptorsAfter);
#endif
  std::printf("%d sessions for %lld s: %ld requests, %zu documents acknowledged and delivered\n",
              kSessions, static_cast<long long>(runTime.count()), requests, acknowledged.size());

  ::kill(server, SIGTERM);
  EXPECT_EQ(qelwmtest::waitFor(server, 120s), 0);
}

}  // namespace
