// qelbenchstr.cpp - the system cabinet's store and retrieve against the disk's limit: the
// built qelwk.so through its entry points, in 62000-byte pieces as sessions send them, each
// figure side by side with its reference measured in the same run.
//
//   qelbenchstr <qelwk.so> <scratch directory> [documents (1000)] [big MB (200)]
//
// Prints one line per figure: ours, the reference, the ratio. Not a test: run by bench/run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qeldf.h"
#include "qelreg.h"
#include "qelwfiol.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPiece = 62000;
const QelDfEntryTable* e = nullptr;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// One document of size bytes into 30000 in pieces of 62000 bytes, one block.
bool store(const std::string& data) {
  int h = 0, id = -1;
  if (e->qelDfStoreDoc(QELDF_FOLDER_SYSTEM, &h, &id, 1, nullptr, 0, "bench", 5, "doc", 3) != 0)
    return false;
  qelwdDBD dbd{};
  dbd.DataFormatCode = QELDF_FMT_TIF;
  if (e->qelDfStoreDDD(h, nullptr, 0, &dbd) != 0) return false;
  size_t done = 0;
  do {
    const size_t n = std::min<size_t>(kPiece, data.size() - done);
    const bool last = done + n == data.size();
    const Flags f{done == 0 ? 1u : 0u, last ? 1u : 0u, last ? 1u : 0u};
    if (e->qelDfStoreData(h, f, data.data() + done, static_cast<int>(n), &id) != 0) {
      e->qelDfAbortHandle(h);
      return false;
    }
    done += n;
  } while (done < data.size());
  return true;
}

size_t retrieve(int doc) {
  int h = 0;
  if (e->qelDfRetrieveDoc(QELDF_FOLDER_SYSTEM, doc, 1, 0, &h, 0) != 0) return 0;
  std::vector<char> buf(kPiece);
  size_t total = 0;
  for (;;) {
    int type = 0, len = kPiece;
    Flags f{};
    if (e->qelDfRetrieveNext(h, &type, &f, buf.data(), &len) != 0) return 0;
    if (type == QELDF_ITEM_DATA) total += static_cast<size_t>(len);
    if (f.DocumentEnd) return total;
  }
}

// The reference: what a plain program does to make each file durable.
bool plainFile(const std::string& dir, int n, const std::string& data) {
  const std::string path = dir + "/F" + std::to_string(n);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                  ::fsync(fd) == 0;
  ::close(fd);
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(d);
  ::close(d);
  return ok;
}

template <class Fn>
double onThreads(int threads, int perThread, Fn fn) {
  std::atomic<bool> failed{false};
  const auto t = Clock::now();
  std::vector<std::thread> ts;
  for (int i = 0; i < threads; ++i)
    ts.emplace_back([&, i] {
      for (int k = 0; k < perThread; ++k)
        if (!fn(i, k)) failed = true;
    });
  for (auto& th : ts) th.join();
  if (failed) std::fprintf(stderr, "qelbenchstr: a store failed\n");
  return since(t);
}

int shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// A rate: the ratio is ours over the reference (higher is better).
void row(const char* what, double ours, double ref, const char* unit) {
  std::printf("%-44s %10.1f %10.1f %s  ratio %.2f\n", what, ours, ref, unit, ours / ref);
  std::fflush(stdout);
}

// A time: the ratio is the reference over ours, so that it too is higher the better.
void timeRow(const char* what, double ours, double ref) {
  std::printf("%-44s %10.3f %10.3f s  ratio %.2f\n", what, ours, ref, ref / ours);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qelbenchstr <qelwk.so> <scratch> [documents] [big MB]\n");
    return 2;
  }
  const std::string so = argv[1];
  const std::string scratch = fs::absolute(argv[2]).string();
  const int docs = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int bigMb = argc > 4 ? std::atoi(argv[4]) : 200;
  fs::remove_all(scratch);
  fs::create_directories(scratch + "/inst/DorAre/sys");
  fs::create_directories(scratch + "/inst/DorAre/errdoc");
  fs::create_directories(scratch + "/inst/DorAre/errmsg");
  fs::create_directories(scratch + "/plain");
  setenv("QEL_REGISTRY", (scratch + "/registry.db").c_str(), 1);
  setenv("QEL_TRACE_FILE", (scratch + "/trace.log").c_str(), 1);
  qelreg::Registry::machine().setString("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok",
                                        "Path", scratch + "/inst");
  QelwfFioList list;
  const uint32_t id = list.addFio(so.c_str(), "");
  if (id == 0 || list.findFio(id) == nullptr) {
    std::fprintf(stderr, "qelbenchstr: %s cannot be loaded\n", so.c_str());
    return 1;
  }
  e = &list.findFio(id)->entries;
  if (e->qelDfInitFIO() != 0) return 1;

  std::printf("%-44s %10s %10s\n", "work", "ours", "limit");
  const std::string small(50 * 1024, 's');
  double ours = docs / onThreads(1, docs, [&](int, int) { return store(small); });
  double ref = docs / onThreads(1, docs, [&](int, int k) {
                 return plainFile(scratch + "/plain", k, small);
               });
  row("50 KB documents, one thread", ours, ref, "docs/s");
  const double one = ours;

  const int per = docs / 16;
  ours = 16.0 * per / onThreads(16, per, [&](int, int) { return store(small); });
  ref = 16.0 * per / onThreads(16, per, [&](int i, int k) {
          return plainFile(scratch + "/plain", 100000 + i * per + k, small);
        });
  row("50 KB documents, 16 threads", ours, ref, "docs/s");
  std::printf("%-44s %10.2f (target at least 2.5)\n", "16 threads over one thread", ours / one);

  const std::string big(static_cast<size_t>(bigMb) << 20, 'b');
  auto t = Clock::now();
  const bool bigOk = store(big);
  const double bigOurs = since(t);
  t = Clock::now();
  shell("dd if=/dev/zero of='" + scratch + "/plain/big' bs=1M count=" + std::to_string(bigMb) +
        " conv=fsync status=none");
  const double bigRef = since(t);
  timeRow("one big document", bigOurs, bigRef);
  if (!bigOk) std::fprintf(stderr, "qelbenchstr: the big store failed\n");

  // The big document is the last one stored: the highest number in 30000.
  int h = 0, count = 0;
  std::vector<QelDfDocDescription> descs(20);
  int last = 0;
  do {
    count = 20;
    if (e->qelDfGetDocDescription(QELDF_FOLDER_SYSTEM, &h, &count, descs.data(), -1) != 0) break;
    for (int i = 0; i < count; ++i)
      if (descs[i].DocSize == big.size()) last = descs[i].DocID;
  } while (h > 0);
  retrieve(last);  // warm the cache
  t = Clock::now();
  const size_t got = retrieve(last);
  const double retOurs = since(t);
  t = Clock::now();
  shell("cat '" + scratch + "/plain/big' > /dev/null");
  const double retRef = since(t);
  timeRow("its retrieve, warm cache", retOurs, retRef);
  if (got != big.size()) std::fprintf(stderr, "qelbenchstr: the retrieve read %zu bytes\n", got);

  // The rate as the folder fills: the first and the last thousand of ten thousand.
  const int fill = 10 * docs;
  double firstRate = 0, lastRate = 0;
  for (int k = 0; k < fill; k += docs) {
    const double rate = docs / onThreads(1, docs, [&](int, int) { return store(small); });
    if (k == 0) firstRate = rate;
    lastRate = rate;
  }
  std::printf("%-44s %10.1f %10.1f docs/s  ratio %.2f (target at least 0.8)\n",
              "last thousand of ten over the first", lastRate, firstRate, lastRate / firstRate);
  e->qelDfTermFIO();
  fs::remove_all(scratch);
  return 0;
}
