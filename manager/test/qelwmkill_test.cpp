// qelwmkill_test.cpp - nothing acknowledged is lost when the server is killed. Devices store
// documents of one to three blocks into a file-cabinet folder and into a test cabinet that
// refuses some of them (chosen by the seed), while the server is killed with SIGKILL at random
// moments, some of them during its start (when the start-up recovery runs), and started again.
// After one more start every acknowledged document is delivered whole, or parked in 30001 with
// its record in 30002; none is left in 30000, none is delivered twice or in part, the system
// folders' directories and index agree, and no temporary file is left.
//
// The seed is printed; QEL_SOAK_SEED replays a run (the kill schedule, the sizes, the
// destinations and the test cabinet's choices).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwfiol.h"
#include "qelwftflaky.h"
#include "qelwkreg.h"
#include "qelwmtsrv.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qelwmtest::readAll;
using qelwmtest::scratch;
using qelwmtest::spawn;
using qelwmtest::waitFor;

using qelwmtest::kFileFolder;
constexpr int kFlakyFolder = 9;
constexpr int kMinKills = 20;
constexpr int kMinStores = 300;
constexpr int kDevices = 4;
// The whole schedule stays within this, however loaded the machine is.
constexpr auto kDriveLimit = 12min;

// Document n of a run: its blocks, destination and comment follow from the seed and n alone.
struct Doc {
  std::vector<std::string> blocks;
  int folder = 0;
  std::string comment;
  std::string whole() const {
    std::string all;
    for (const std::string& b : blocks) all += b;
    return all;
  }
};

Doc docOf(uint32_t seed, int n) {
  std::mt19937 r(seed ^ (static_cast<uint32_t>(n) * 2654435761u));
  Doc d;
  const int blocks = 1 + static_cast<int>(r() % 3);
  for (int b = 0; b < blocks; ++b) {
    // Small, about one segment, and several segments.
    const uint32_t kind = r() % 3;
    const size_t size = kind == 0 ? 1 + r() % 3000 : kind == 1 ? 50000 + r() % 20000 : 120000 + r() % 100000;
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(r());
    d.blocks.push_back(std::move(s));
  }
  d.folder = r() % 2 == 0 ? kFileFolder : kFlakyFolder;
  d.comment = "soak-" + std::to_string(n);
  return d;
}

int numberOf(const std::string& comment) {
  return comment.rfind("soak-", 0) == 0 ? std::atoi(comment.c_str() + 5) : -1;
}

using qelwmtest::keyValues;
using qelwmtest::split;
using qelwmtest::valueOf;

class ServerKill : public qelwmtest::ServerTest {
 protected:
  void SetUp() override {
    const char* fixed = std::getenv("QEL_SOAK_SEED");
    seed_ = fixed != nullptr ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10))
                             : std::random_device{}();
    std::printf("seed %u (QEL_SOAK_SEED=%u replays it)\n", seed_, seed_);
    std::fflush(stdout);
    ServerTest::SetUp();
    if (HasFatalFailure()) return;
    flaky_ = scratch() + "/flaky/";
    fs::create_directories(flaky_);
    fs::create_directories(scratch() + "/docs");
    {
      QelwfFioList cabinets;
      ASSERT_NE(cabinets.addFio(TCAB_FLAKY, "flaky"), 0u);
    }
    ::setenv("QELWF_TCAB_DIR", flaky_.c_str(), 1);
    ::setenv("QELWF_TCAB_SEED", std::to_string(seed_).c_str(), 1);
  }

  size_t traceSize() {
    std::error_code ec;
    const auto n = fs::file_size(std::getenv("QEL_TRACE_FILE"), ec);
    return ec ? 0 : static_cast<size_t>(n);
  }

  // Whether a trace line of the process written after offset from holds text; waits up to
  // limit for it.
  bool traceShows(pid_t pid, const std::string& text, size_t from,
                  std::chrono::milliseconds limit) {
    const std::string who = "[" + std::to_string(pid) + "] ";
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::ifstream in(std::getenv("QEL_TRACE_FILE"), std::ios::binary);
      in.seekg(static_cast<std::streamoff>(from));
      std::string line;
      while (std::getline(in, line))
        if (line.find(who) != std::string::npos && line.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  // One device's store of document n: true when it was acknowledged.
  bool store(int device, int n) {
    const Doc d = docOf(seed_, n);
    std::vector<std::string> args = {QELXSDEV, "--port", std::to_string(port_), "--timeout",
                                     "30", "store", std::to_string(d.folder)};
    std::vector<std::string> files;
    for (size_t b = 0; b < d.blocks.size(); ++b) {
      const std::string f = scratch() + "/docs/" + std::to_string(n) + "-" + std::to_string(b) + ".dat";
      std::ofstream(f, std::ios::binary) << d.blocks[b];
      files.push_back(f);
      args.push_back(f);
    }
    args.insert(args.end(), {"--comment", d.comment, "--owner", "soak"});
    const std::string out = scratch() + "/device" + std::to_string(device) + ".out";
    fs::remove(out);
    const pid_t p = spawn(args, out);
    const bool ok = p > 0 && waitFor(p, 120s) == 0 &&
                    readAll(out).find("stored as document") != std::string::npos;
    for (const std::string& f : files) fs::remove(f);
    return ok;
  }

  uint32_t seed_ = 0;
  std::string flaky_;
};

TEST_F(ServerKill, NothingAcknowledgedIsLostWhenTheServerIsKilled) {
  std::mt19937 schedule(seed_);
  std::atomic<bool> up{false};
  std::atomic<bool> finished{false};
  std::atomic<int> next{0};
  std::mutex mu;
  std::set<int> acknowledged;
  std::vector<std::thread> devices;
  for (int i = 0; i < kDevices; ++i)
    devices.emplace_back([&, i] {
      while (!finished) {
        if (!up) {
          std::this_thread::sleep_for(10ms);
          continue;
        }
        const int n = next++;
        if (store(i, n)) {
          std::lock_guard<std::mutex> lock(mu);
          acknowledged.insert(n);
        }
      }
    });

  int kills = 0;
  int killsAtStart = 0;
  int killsInRecovery = 0;
  auto startTime = 2000ms;  // how long a start took last, for the kills during a start
  const auto begin = std::chrono::steady_clock::now();
  bool broken = false;
  while ((kills < kMinKills || next < kMinStores) &&
         std::chrono::steady_clock::now() - begin < kDriveLimit) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t server = startServer();
    ASSERT_GT(server, 0);
    if (kills % 4 == 3) {
      // During the start, while the recovery of what the last kill left runs: as soon as the
      // trace shows it began, or a moment later.
      const size_t from = traceSize();
      const bool began = traceShows(server, "start-up recovery begins", from, startTime * 3 + 10s);
      std::this_thread::sleep_for(std::chrono::milliseconds(schedule() % 2 == 0 ? 0 : schedule() % 8));
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
      ++kills;
      ++killsAtStart;
      if (began && !traceShows(server, "start-up recovery ends", from, 0ms)) ++killsInRecovery;
      continue;
    }
    if (!answers(120s)) {
      broken = true;
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
      break;
    }
    startTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    up = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + schedule() % 2700));
    up = false;
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    ++kills;
  }
  finished = true;
  for (std::thread& t : devices) t.join();
  ASSERT_FALSE(broken) << "the server did not come up after kill " << kills;
  EXPECT_GE(kills, kMinKills) << "not enough kills within the time bound";
  EXPECT_GE(next.load(), kMinStores) << "not enough stores within the time bound";
  EXPECT_GE(killsInRecovery, 1) << "no kill landed while the start-up recovery ran";

  // The last start: its recovery parks what the last kill left in 30000.
  const pid_t server = startServer();
  ASSERT_TRUE(answers(120s)) << "the server did not come up for the check";
  ::kill(server, SIGTERM);
  ASSERT_EQ(waitFor(server, 120s), 0) << "the last server did not end";

  const int stores = next.load();
  std::vector<int> delivered(static_cast<size_t>(stores), 0);
  std::vector<int> parked(static_cast<size_t>(stores), 0);
  std::vector<bool> parkedAtStart(static_cast<size_t>(stores), false);
  auto known = [&](int n) { return n >= 0 && n < stores; };

  // The file cabinet's folder: each description names its files; together they are the
  // document's data.
  for (const auto& e : fs::directory_iterator(target_)) {
    if (e.path().extension() != ".DSC") continue;
    const auto kv = keyValues(readAll(e.path()));
    const int n = numberOf(valueOf(kv, "DocComment"));
    ASSERT_TRUE(known(n)) << e.path();
    EXPECT_NE(valueOf(kv, "DocSize"), "") << "a description left half: " << e.path();
    std::string data;
    for (int i = 1;; ++i) {
      const std::string f = valueOf(kv, "DATA" + std::to_string(i));
      if (f.empty()) break;
      data += readAll(f);
    }
    EXPECT_EQ(data, docOf(seed_, n).whole()) << "document " << n << " delivered in part";
    ++delivered[static_cast<size_t>(n)];
  }
  // The test cabinet's folder: a description per complete document.
  for (const auto& e : fs::directory_iterator(flaky_)) {
    if (e.path().extension() != ".desc") continue;
    const auto kv = keyValues(readAll(e.path()));
    const int n = numberOf(valueOf(kv, "comment"));
    ASSERT_TRUE(known(n)) << e.path();
    fs::path data = e.path();
    data.replace_extension(".dat");
    EXPECT_EQ(readAll(data), docOf(seed_, n).whole()) << "document " << n << " delivered in part";
    EXPECT_FALSE(qelwftest::flakyRefuses(seed_, docOf(seed_, n).comment)) << n;
    ++delivered[static_cast<size_t>(n)];
  }

  // The system folders.
  qelwk::Index index(qelreg::Registry::machine());
  ASSERT_EQ(index.load(), 0);
  int left = -1;
  ASSERT_EQ(index.getDocNum(&left, QELDF_FOLDER_SYSTEM), 0);
  EXPECT_EQ(left, 0) << "documents left in 30000 after the last start";
  std::map<int, std::vector<std::string>> recordsOf;  // 30001 number -> its records' lines
  int unnamed = 0;
  {
    int count = 0;
    ASSERT_EQ(index.getDocNum(&count, QELDF_FOLDER_ERROR_MESSAGE), 0);
    std::vector<QelDfDocDescription> records;
    ASSERT_EQ(index.getDocList(&count, &records, QELDF_FOLDER_ERROR_MESSAGE), 0);
    for (const QelDfDocDescription& r : records) {
      const std::string line = qeldf::comment(r);
      const std::vector<std::string> fields = split(line, '\t');
      // A delivery's parking stores its record without a comment and then gives it its
      // line: a kill between the two leaves an empty record that names no document (the
      // recovery then gives the document a record of its own).
      if (fields.size() < 9) {
        EXPECT_EQ(line, "") << "a record of unknown origin";
        ++unnamed;
        continue;
      }
      recordsOf[std::atoi(fields[7].c_str())].push_back(line);
    }
  }
  std::set<std::string> named;  // every data file the index names
  for (int folder : {QELDF_FOLDER_SYSTEM, QELDF_FOLDER_ERROR_DOCUMENT, QELDF_FOLDER_ERROR_MESSAGE}) {
    std::vector<int> incomplete;
    ASSERT_EQ(index.scanEntries(folder, &incomplete, &named), 0);
    EXPECT_TRUE(incomplete.empty()) << "incomplete entries in " << folder << " after the start";
  }
  {
    int count = 0;
    ASSERT_EQ(index.getDocNum(&count, QELDF_FOLDER_ERROR_DOCUMENT), 0);
    std::vector<QelDfDocDescription> docs;
    std::vector<int> numbers;
    ASSERT_EQ(index.getDocList(&count, &docs, QELDF_FOLDER_ERROR_DOCUMENT, &numbers), 0);
    for (size_t i = 0; i < docs.size(); ++i) {
      const int n = numberOf(qeldf::comment(docs[i]));
      ASSERT_TRUE(known(n)) << "30001 document " << numbers[i];
      std::string data;
      for (int b = 1; b <= static_cast<int>(docs[i].DocBlockNum); ++b) {
        std::string path;
        ASSERT_EQ(index.getDataFile(numbers[i], b, &path, QELDF_FOLDER_ERROR_DOCUMENT), 0);
        data += readAll(path);
      }
      EXPECT_EQ(data, docOf(seed_, n).whole()) << "document " << n << " parked in part";
      const auto rec = recordsOf.find(numbers[i]);
      ASSERT_NE(rec, recordsOf.end()) << "30001 document " << numbers[i] << " has no record";
      EXPECT_EQ(rec->second.size(), 1u) << "30001 document " << numbers[i];
      // The start-up recovery's record leaves the destination empty; a failed delivery's names it.
      parkedAtStart[static_cast<size_t>(n)] = split(rec->second.front(), '\t')[5].empty();
      ++parked[static_cast<size_t>(n)];
    }
  }
  // Index and directories agree: no file without its entry, no entry without its files.
  const qelwk::QelwkOptions options = index.options();
  for (int i = 0; i < qelwk::kFolderCount; ++i) {
    for (const auto& e : fs::directory_iterator(options.directory[i]))
      EXPECT_EQ(named.count(e.path().string()), 1u) << "a data file without its entry: " << e.path();
  }
  for (const std::string& f : named) EXPECT_TRUE(fs::exists(f)) << "an entry's file is gone: " << f;
  for (const auto& e : fs::directory_iterator(temp_)) {
    if (e.path().extension() == ".TMP") ADD_FAILURE() << "a temporary file is left: " << e.path();
  }

  int ackDelivered = 0, ackParked = 0, ackBoth = 0, recovered = 0;
  for (int n = 0; n < stores; ++n) {
    const size_t i = static_cast<size_t>(n);
    EXPECT_LE(delivered[i], 1) << "document " << n << " delivered twice";
    EXPECT_LE(parked[i], 1) << "document " << n << " parked twice";
    if (parked[i] != 0 && parkedAtStart[i]) ++recovered;
    if (delivered[i] != 0 && parked[i] != 0)
      EXPECT_TRUE(parkedAtStart[i]) << "document " << n
                                    << " delivered and parked by a failed delivery";
    if (acknowledged.count(n) == 0) continue;
    EXPECT_GE(delivered[i] + parked[i], 1) << "acknowledged document " << n << " is missing";
    if (delivered[i] != 0 && parked[i] != 0)
      ++ackBoth;
    else if (delivered[i] != 0)
      ++ackDelivered;
    else if (parked[i] != 0)
      ++ackParked;
  }
  std::printf(
      "seed %u: %d kills (%d during a start, %d of them while the start-up recovery ran), %d stores, %zu acknowledged: %d delivered, %d "
      "parked, %d delivered and parked; %d parked by the start-up recovery; %d records that "
      "name no document\n",
      seed_, kills, killsAtStart, killsInRecovery, stores, acknowledged.size(), ackDelivered, ackParked, ackBoth,
      recovered, unnamed);
}

}  // namespace
