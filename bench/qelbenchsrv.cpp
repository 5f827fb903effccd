// qelbenchsrv.cpp - the whole store road of a running document manager against the disk's limit
// and an FTP server: a large store, many small stores from 16 clients, the cost of a listing, the
// server's memory during the large store and a retrieve. Every figure is measured beside its
// reference in the same run, ours and the reference interleaved, each as many times as asked.
//
//   qelbenchsrv <install prefix> <scratch directory> <manager port> <ftp port>
//               <big MB> <small documents> <list 1> <list 2> <runs>
//
// The scratch directory holds everything: registry, home, runtime directory, the server's
// trace, the folders' target directories and the references' files. Not a test: bench/run
// starts it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qelbenchutl.h"
#include "qeldf.h"
#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwd.h"
#include "qelwdmsg.h"
#include "qelwe.h"
#include "qelwu.h"
#include "qelxslm.h"

namespace fs = std::filesystem;
using namespace qelbench;

namespace {

// Starts a document manager and vsftpd as child processes, drives them through four timed
// measurements and prints the medians against their targets. main fills S, then startServer builds
// the scratch tree, sets the environment, installs, configures and polls until gHfu is known,
// which the later client calls need. The order of the measurements matters: largeStore and
// smallStores wait for folder 30000 to be empty, while retrieve leaves its document there and
// listing fills the folder further. Each measurement adds its verdicts to gTable, and a step that
// cannot go on calls fail, which ends the program.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok";
constexpr int kBigFolder = 4096;
constexpr int kSmallFolder = 4097;
// Sets the threads in onClients and the lftp processes alike, so both sides of the small-store
// figure work with the same parallelism; the max_clients and max_per_ip of startFtp must stay at
// or above it.
constexpr int kClients = 16;
// A multiple of 8, so randomBytes fills such a document to its last byte (51200 / 8 = 6400 draws).
constexpr int kSmallBytes = 50 * 1024;

struct Setup {
  std::string prefix, scratch;
  int port = 0, ftpPort = 0, bigMb = 0, small = 0, list1 = 0, list2 = 0, runs = 0;
  std::string sys() const { return scratch + "/inst/DorAre/sys"; }
  std::string log() const { return scratch + "/children.log"; }
};

Setup S;
// Written once by startServer before any client thread exists and read-only from then on, so the
// threads of onClients share it without a lock.
int gHfu = 0;
// Both pids are -1 while there is no child. fail tests for > 0 before it signals, because kill(-1,
// ...) would reach every process this user may signal.
pid_t gServer = -1;
pid_t gFtp = -1;

// One row of the closing table, with value and target already formatted as text. Rows that are
// shown without a target carry met = true.
struct Figure {
  std::string name, value, target;
  bool met;
};
std::vector<Figure> gTable;

// Ends the program with status 1 from wherever it is called, so callers need no error path of
// their own. The scratch directory stays, which keeps the log named in the message readable.
void fail(const std::string& why) {
  std::fprintf(stderr, "qelbenchsrv: %s (see %s)\n", why.c_str(), S.log().c_str());
  if (gServer > 0) ::kill(gServer, SIGKILL);
  if (gFtp > 0) ::kill(gFtp, SIGKILL);
  std::exit(1);
}

// The same seed gives the same bytes in every run. Only whole 8-byte words are drawn: with n = 20,
// two draws fill bytes 0 to 15 and the last four stay zero.
std::string randomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 g(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = g();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

// The temporary stream closes at the end of the statement, which hands the bytes to the kernel but
// does not sync them; the measurements call sync before their clock starts.
void writePlain(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// ---- The server ---------------------------------------------------------------------------

// A file-cabinet folder as an operator writes it with the registry tool: data stored as
// delivered (DataFormat 0 keeps a format it does not convert), no description file.
void fileFolder(int n, const std::string& target) {
  auto& reg = qelreg::Registry::machine();
  const std::string key = std::string(kRoot) +
                          "\\Document Manager\\FileCabinet\\Folder List\\" + std::to_string(n);
  // Zeroed first, because the whole struct goes into the registry as raw bytes below and unset
  // fields would otherwise carry stack contents.
  QelDfFolderDescription d{};
  d.FolderID = static_cast<uint32_t>(n);
  const std::string name = "Bench " + std::to_string(n);
  qeldf::setOwner(d, target.data(), static_cast<int>(target.size()));
  qeldf::setComment(d, name.data(), static_cast<int>(name.size()));
  reg.setBinary(key, "FolderDesc", &d, sizeof d);
  for (const char* text : {"UserString", "DLLName", "DLLParam", "DLLExtension", "EXEName",
                           "EXEParam", "EXEWorkDir", "NotificationList"})
    reg.setString(key, text, "");
  // The directory is stored with a trailing slash, while the same path goes into the description's
  // owner field without one.
  reg.setString(key, "TargetDirectory", target + "/");
  const std::pair<const char*, uint32_t> numbers[] = {
      {"DataFileName", 0}, {"DataFormat", 0}, {"DocDescFile", 0}, {"NextDocId", 1},
      {"DLLFormat", 0},    {"EXEWait", 0},    {"EXECheckRC", 0},  {"EXETimeout", 300},
      {"ReceiptNotification", 0}};
  for (const auto& [value, number] : numbers) reg.setDword(key, value, number);
}

void startServer() {
  for (const char* d : {"home", "run", "inst", "tmp", "out-big", "out-small", "ref/transit",
                        "ref/dest", "ret", "src/small", "ftp/root/in"})
    fs::create_directories(S.scratch + "/" + d);
  // Set in this process because spawn passes its environment on: the set-up, the server and the
  // device tool then all get the same home, runtime directory, registry and trace file.
  setenv("HOME", (S.scratch + "/home").c_str(), 1);
  setenv("QEL_RUNTIME_DIR", (S.scratch + "/run").c_str(), 1);
  setenv("QEL_REGISTRY", (S.scratch + "/registry.db").c_str(), 1);
  setenv("QEL_TRACE_FILE", (S.scratch + "/trace.log").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // run returns only when the set-up has ended, so the registry values below are written after it
  // and stand over what it installed.
  if (run({S.prefix + "/bin/qelsetup", "--path", S.scratch + "/inst", "--cabinets",
           S.prefix + "/lib/qel/cabinets", "--defaults",
           S.prefix + "/share/quarrix-varnok/defaults.txt"},
          S.log()) != 0)
    fail("the set-up failed");
  auto& reg = qelreg::Registry::machine();
  reg.setDword(std::string(kRoot) + "\\Salutation Manager", "Port",
               static_cast<uint32_t>(S.port));
  reg.setString(std::string(kRoot) + "\\Document Manager\\FileCabinet", "TempDirectory",
                S.scratch + "/tmp");
  // BENCH_TRACE_LEVEL: the server's trace level instead of the installed default (3), to see
  // what the trace costs.
  if (const char* level = std::getenv("BENCH_TRACE_LEVEL"))
    reg.setDword(std::string(kRoot) + "\\Document Manager", "TraceLevel",
                 static_cast<uint32_t>(std::atoi(level)));
  // Both folders and the port are in the registry before the server is spawned, so it finds them
  // from its first moment.
  fileFolder(kBigFolder, S.scratch + "/out-big");
  fileFolder(kSmallFolder, S.scratch + "/out-small");
  // A pid here only means that the process was created. Whether the server works is found out by
  // the polling loop below.
  gServer = spawn({S.prefix + "/bin/qelwdocf"}, S.log());
  if (gServer < 0) fail("qelwdocf did not start");
  int detail = 0;
  qelxsInitializeD(&detail);
  qelxsSetTimeOut(120);
  const auto t = Clock::now();
  // Asks for the storage unit until it answers; a failed call counts as "not up yet" and is
  // repeated after 100 ms. The 60 seconds are checked between calls, so one slow call can overrun
  // them.
  for (;;) {
    QelxsCapability* cap = nullptr;
    if (qelxsGetFUCapabilityD(nullptr, SLMID{}, QELXS_FU_DOC_STORAGE, 0, &cap, &detail) == 0) {
      // The handle is copied out before the buffer that holds it is freed.
      gHfu = cap->hFU;
      qelxsFreeBuffer(cap);
      return;
    }
    if (since(t) > 60) fail("the unit never answered on port " + std::to_string(S.port));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void stopServer() {
  // The client side is shut down while the server still runs, and only then is the server asked to
  // end.
  int detail = 0;
  qelxsTerminateD(&detail);
  ::kill(gServer, SIGTERM);
  // waitFor kills the server after 120 seconds and returns -1, so this message covers a hang as
  // well as a bad exit code. It is only a message: the figures are already taken.
  if (waitFor(gServer, 120) != 0) std::fprintf(stderr, "qelbenchsrv: qelwdocf did not end cleanly\n");
  // The child has been reaped and its number may be given to another process, so fail must not
  // signal it any more.
  gServer = -1;
}

int storeDoc(int folder, const std::string& data) {
  // The block points into data instead of copying it, so the caller's string must stay alive and
  // unchanged until the call returns. Everything else the request needs is local, which lets many
  // threads store at once. The result is the library's code, 0 for success.
  QelxsStoreBlock block{1000, nullptr, data.data(), data.size()};
  QelxsStoreData blocks{1, &block, 0};
  QelxsDataSource source{};
  source.kind = QELXS_SOURCE_DATA;
  source.data = &blocks;
  QelxsStoreRequest req{};
  req.folderId = folder;
  req.dataSource = &source;
  int doc = 0, detail = 0;
  return qelxsStoreDoc(SLMID{}, gHfu, nullptr, nullptr, &req, &doc, &detail);
}

// Runs fn(k) for k in [0, n) on kClients threads, each taking every kClients-th; false when
// any call failed.
template <class Fn>
bool onClients(int n, Fn fn) {
  // Written from all the threads, hence atomic. A failure does not stop the others; the result is
  // known once every thread is joined.
  std::atomic<bool> ok{true};
  std::vector<std::thread> ts;
  for (int i = 0; i < kClients; ++i)
    ts.emplace_back([&, i] {
      // The stride splits the work without a shared counter: with n = 20, client 3 takes 3 and 19
      // while client 4 takes only 4.
      for (int k = i; k < n; k += kClients)
        if (!fn(k)) ok = false;
    });
  for (auto& t : ts) t.join();
  return ok;
}

// Waits until dir holds files regular files and the system folder 30000 lists sysEntries
// documents (its entries in the registry): the deliveries are done (each transit copy leaves
// the folder once its destination holds the document; its data file is removed after that).
int entriesIn30000() {
  std::vector<std::string> docs;
  qelreg::Registry::machine().subkeys(std::string(kRoot) + "\\Document Manager\\SystemFolder",
                                      &docs);
  return static_cast<int>(docs.size());
}

void waitDelivered(const std::string& dir, int files, int sysEntries, double limit) {
  const auto t = Clock::now();
  // Both conditions are needed. The file count alone could be reached while 30000 still lists a
  // transit copy, and an empty 30000 alone could be seen before anything was stored. The folder
  // must have been emptied beforehand, or old files would count as deliveries.
  while (filesIn(dir) < files || entriesIn30000() > sysEntries) {
    // limit is in seconds and running past it ends the whole benchmark, so callers may take a
    // return as success.
    if (since(t) > limit) fail("the deliveries into " + dir + " did not end");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// ---- The figures --------------------------------------------------------------------------

void report(const std::string& what, const Runs& ours, const Runs& ref, const char* unit,
            int precision) {
  std::printf("  %-34s %s %s\n", ("ours" + std::string(unit)).c_str(), show(ours, precision).c_str(), "");
  std::printf("  %-34s %s\n", (what + unit).c_str(), show(ref, precision).c_str());
}

// Judges the median of the runs, prints every run beside it and files the row for the closing
// table. atLeast picks the direction: ratios have a floor, memory and listing growth have a
// ceiling.
void figure(const std::string& name, const Runs& r, double target, bool atLeast,
            const std::string& extra = "") {
  const double m = r.median();
  // The comparison uses the unrounded median, so 0.796 against a floor of 0.80 is printed as 0.80
  // and still counts as missed.
  const bool met = atLeast ? m >= target : m <= target;
  char value[64], t[64];
  std::snprintf(value, sizeof value, "%.2f", m);
  std::snprintf(t, sizeof t, "%s %.2f", atLeast ? "at least" : "at most", target);
  std::printf("  => %-31s %s  (%s: %s)%s\n", name.c_str(), show(r, 2).c_str(), t,
              met ? "met" : "MISSED", extra.c_str());
  gTable.push_back({name, value, t, met});
}

// 1 and 4: the large store into a file-cabinet folder against dd writing the bytes twice, and
// the server's resident memory during it above its idle figure.
void largeStore(const std::string& big) {
  std::printf("\nLarge store: one %d MB document into folder %d, until delivered\n", S.bigMb,
              kBigFolder);
  // Widened before the shift: 4096 MB would be 2^32 bytes, more than an int holds.
  const size_t bytes = static_cast<size_t>(S.bigMb) << 20;
  Runs ours, limit, ratio, memory;
  for (int r = 0; r < S.runs; ++r) {
    // Emptying and syncing before each clock start keeps writes left over from earlier work from
    // being charged to this measurement. The same pair stands before every timed part below.
    emptyDir(S.scratch + "/out-big");
    ::sync();
    // The idle figure is the median of 20 readings over about 200 ms, so that a single odd reading
    // does not shift the baseline.
    std::vector<long> idle;
    for (int i = 0; i < 20; ++i) {
      idle.push_back(residentKiB(gServer));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(idle.begin(), idle.end());
    std::atomic<bool> sampling{true};
    std::atomic<long> peak{0};
    // Only this thread writes peak, so the load followed by a store loses nothing. A failed
    // reading is 0 and cannot raise the maximum. Peaks shorter than the 2 ms between readings can
    // be missed.
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak.load(), residentKiB(gServer));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto t = Clock::now();
    // The clock includes the start of this client process, just as the reference below includes
    // the start of two dd processes.
    const pid_t dev = spawn({S.prefix + "/bin/qelxsdev", "--port", std::to_string(S.port),
                             "--timeout", "120", "store", std::to_string(kBigFolder), big},
                            S.log());
    const int devRc = waitFor(dev, 600);
    // Nothing else may be in 30000 at this point, which holds as long as this runs before
    // retrieve.
    const int sysBefore = 0;
    waitDelivered(S.scratch + "/out-big", 1, sysBefore, 600);
    // A name can appear in the directory before all its bytes are there, so the clock runs on
    // until the file has its full size.
    for (const auto& e : fs::directory_iterator(S.scratch + "/out-big"))
      while (fs::file_size(e.path()) < bytes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ours.v.push_back(since(t));
    sampling = false;
    // Joined before peak is read, so that the last reading is in it.
    sampler.join();
    if (devRc != 0) fail("the device tool's store failed");
    // KiB to MB: a peak of 51200 over an idle 40960 gives 10.0.
    memory.v.push_back((peak - idle[idle.size() / 2]) / 1024.0);

    emptyDir(S.scratch + "/ref/transit");
    emptyDir(S.scratch + "/ref/dest");
    ::sync();
    t = Clock::now();
    // One after the other, for the transit copy and the delivered copy. conv=fsync makes dd sync
    // before it exits, so the disk's work falls inside the clock.
    for (const char* to : {"/ref/transit/big", "/ref/dest/big"})
      if (run({"/bin/dd", "if=" + big, "of=" + S.scratch + to, "bs=1M", "conv=fsync",
               "status=none"},
              S.log()) != 0)
        fail("dd failed");
    limit.v.push_back(since(t));
    // The limit is divided by our time so that higher is better: 2.1 s for dd against 2.5 s for
    // ours gives 0.84, above the 0.8 asked for.
    ratio.v.push_back(limit.v.back() / ours.v.back());
  }
  emptyDir(S.scratch + "/ref/transit");
  emptyDir(S.scratch + "/ref/dest");
  report("dd twice, conv=fsync", ours, limit, " (s)", 3);
  figure("large store: limit / ours", ratio, 0.8, true);
  std::printf("  server memory above idle (MB)     %s\n", show(memory, 1).c_str());
  figure("memory during it (MB)", memory, 20, false);
}

// 2: small documents from 16 clients into one folder against 16 writers syncing each file
// twice, and (for information) vsftpd receiving them from 16 lftp uploads.
void smallStores() {
  std::printf("\nMany small stores: %d documents of 50 KB from %d clients into folder %d\n",
              S.small, kClients, kSmallFolder);
  // The contents stay in memory for our stores and the reference writers, which therefore read
  // nothing from disk while timed; lftp uploads the same bytes from src/small.
  std::vector<std::string> files(S.small);
  std::vector<std::string> names(S.small);
  for (int k = 0; k < S.small; ++k) {
    // A seed of its own for each document, so no two are filled from the same sequence.
    files[k] = randomBytes(kSmallBytes, 1000 + k);
    char n[32];
    std::snprintf(n, sizeof n, "F%05d", k);
    names[k] = n;
    writePlain(S.scratch + "/src/small/" + n, files[k]);
  }
  const std::string in = S.scratch + "/ftp/root/in";
  Runs ours, writers, ftp, vsWriters, vsFtp;
  for (int r = 0; r < S.runs; ++r) {
    emptyDir(S.scratch + "/out-small");
    ::sync();
    auto t = Clock::now();
    if (!onClients(S.small, [&](int k) { return storeDoc(kSmallFolder, files[k]) == 0; }))
      fail("a small store failed");
    // The rate counts documents delivered, not merely accepted: 1000 documents whose last delivery
    // ends after 4 s make 250 docs/s.
    waitDelivered(S.scratch + "/out-small", S.small, 0, 600);
    ours.v.push_back(S.small / since(t));

    // Not just tidying: durableFile refuses a file that already exists, so without this the second
    // run would fail.
    emptyDir(S.scratch + "/ref/transit");
    emptyDir(S.scratch + "/ref/dest");
    ::sync();
    t = Clock::now();
    // Each writer syncs the transit file before it starts on the destination file, and a failed
    // first write skips the second.
    if (!onClients(S.small, [&](int k) {
          return durableFile(S.scratch + "/ref/transit/" + names[k], files[k]) &&
                 durableFile(S.scratch + "/ref/dest/" + names[k], files[k]);
        }))
      fail("a reference writer failed");
    writers.v.push_back(S.small / since(t));

    emptyDir(in);
    ::sync();
    t = Clock::now();
    std::vector<pid_t> uploads;
    for (int i = 0; i < kClients; ++i) {
      // passive-mode off matches pasv_enable=NO in the server's configuration; without it no data
      // connection would come about. fail-exit makes lftp stop at a failed command, so that the
      // exit code below shows it.
      std::string cmd = "set ftp:passive-mode off; set net:max-retries 1; set cmd:fail-exit yes; "
                        "open ftp://anonymous:@127.0.0.1:" + std::to_string(S.ftpPort) +
                        "; cd in; mput";
      // The same stride as in onClients, so each lftp process carries the share that one client
      // thread has.
      for (int k = i; k < S.small; k += kClients) cmd += " " + S.scratch + "/src/small/" + names[k];
      uploads.push_back(spawn({"/usr/bin/lftp", "-c", cmd}, S.log()));
    }
    for (pid_t p : uploads)
      if (waitFor(p, 600) != 0) fail("an lftp upload failed");
    // The exit codes speak for the senders; this count checks what arrived.
    if (filesIn(in) != S.small) fail("vsftpd did not receive every file");
    ftp.v.push_back(S.small / since(t));
    // Ratios are formed within a run, from parts measured close together, and the median is taken
    // over these ratios rather than from two separate medians.
    vsWriters.v.push_back(ours.v.back() / writers.v.back());
    vsFtp.v.push_back(ours.v.back() / ftp.v.back());
  }
  emptyDir(in);
  emptyDir(S.scratch + "/ref/transit");
  emptyDir(S.scratch + "/ref/dest");
  emptyDir(S.scratch + "/out-small");
  std::printf("  %-34s %s\n", "ours (docs/s)", show(ours, 1).c_str());
  std::printf("  %-34s %s\n", "16 fsync writers, twice (docs/s)", show(writers, 1).c_str());
  std::printf("  %-34s %s\n", "vsftpd, 16 lftp (docs/s)", show(ftp, 1).c_str());
  figure("small stores: ours / fsync writers", vsWriters, 0.5, true);
  std::printf("  ours / vsftpd                      %s  (shown only: vsftpd syncs nothing)\n",
              show(vsFtp, 2).c_str());
  char v[32];
  std::snprintf(v, sizeof v, "%.2f", vsFtp.median());
  gTable.push_back({"small stores: ours / vsftpd", v, "shown (vsftpd does not sync)", true});
}

// 5: the large document retrieved from 30000 into a file against cat and sync of that file.
void retrieve(const std::string& big) {
  std::printf("\nRetrieve: the %d MB document from 30000 into a file\n", S.bigMb);
  // The device tool's output goes to a file of its own, because the document number is read back
  // from it.
  const std::string out = S.scratch + "/store30000.out";
  if (run({S.prefix + "/bin/qelxsdev", "--port", std::to_string(S.port), "--timeout", "120",
           "store", "30000", big},
          out) != 0)
    fail("the store into 30000 failed");
  const std::string said = readFile(out);
  const size_t at = said.find("stored as document ");
  if (at == std::string::npos) fail("the store into 30000 gave no number");
  // 19 is the length of the phrase searched for, so atoi starts at the first digit and stops after
  // the last.
  const int doc = std::atoi(said.c_str() + at + 19);
  // Found by its exact size in bytes, which tells it apart from other files in the directory; the
  // reference then reads the very file the server reads.
  std::string data;  // the system folder's data file of the document: what both sides read
  for (const auto& e : fs::directory_iterator(S.sys()))
    if (e.is_regular_file() && e.file_size() == static_cast<uintmax_t>(S.bigMb) << 20)
      data = e.path().string();
  if (data.empty()) fail("the data file of the stored document is not in " + S.sys());
  Runs ours, ref, ratio;
  for (int r = 0; r < S.runs; ++r) {
    // sync writes dirty pages out but does not drop them from the cache, so either side may read
    // the document from memory. What is compared is mainly the road from there into the new file.
    emptyDir(S.scratch + "/ret");
    ::sync();
    auto t = Clock::now();
    if (run({S.prefix + "/bin/qelxsdev", "--port", std::to_string(S.port), "--timeout", "120",
             "retrieve", "30000", std::to_string(doc), S.scratch + "/ret/ours"},
            S.log()) != 0)
      fail("the retrieve failed");
    ours.v.push_back(since(t));
    // Checked after the time is recorded, so it costs the figure nothing. Only the size is
    // compared, not the contents.
    if (fs::file_size(S.scratch + "/ret/ours") != static_cast<uintmax_t>(S.bigMb) << 20)
      fail("the retrieve wrote a file of another size");
    emptyDir(S.scratch + "/ret");
    ::sync();
    t = Clock::now();
    // The sync of the written file is part of the reference's time.
    if (run({"/bin/sh", "-c",
             "cat '" + data + "' > '" + S.scratch + "/ret/ref' && sync '" + S.scratch + "/ret/ref'"},
            S.log()) != 0)
      fail("cat failed");
    ref.v.push_back(since(t));
    ratio.v.push_back(ref.v.back() / ours.v.back());
  }
  emptyDir(S.scratch + "/ret");
  report("cat + sync of the file", ours, ref, " (s)", 3);
  figure("retrieve: reference / ours", ratio, 0.7, true);
}

// One listing over a session of its own: the times from the request to the first and to the
// last piece.
struct Listed {
  // Seconds counted from just before the request is sent, so connecting is not included. count
  // adds up what the pieces announce.
  double first = 0, last = 0;
  int count = 0;
};

Listed listTimed(int folder) {
  QelwucConnection* c = nullptr;
  int detail = 0;
  if (qelwucConnect("127.0.0.1", static_cast<uint16_t>(S.port), gHfu, "", "", 60, &c, &detail) != 0)
    fail("no session for the listing");
  qelweEncoderForListFolderDoc list;
  qelweEncoderForRND next;
  qelweEncoderForACK ack;
  qelwdDecoderForDocFUCMD decoder;
  uint8_t* msg = nullptr;
  int length = 0;
  list.qelweEncodeListFolderDoc(1, folder, &msg, &length);
  Listed r;
  const auto t = Clock::now();
  if (qelwucSend(c, msg, static_cast<uint32_t>(length)) != 0) fail("the listing was not sent");
  // One piece per round: every piece but the last is answered with a request for the next, so the
  // total time contains a round trip for each of them.
  for (bool firstPiece = true;; firstPiece = false) {
    uint8_t* in = nullptr;
    uint32_t inLength = 0;
    if (qelwucReceive(c, 60000, &in, &inLength) != 0) fail("the listing stopped");
    int tag = -1, seq = 0;
    void* body = nullptr;
    const int rc = decoder.qelwdDecodeCMD(in, static_cast<int>(inLength), 0, &tag, &seq, &body);
    qelwucFreeBuffer(in);
    if (rc != 0 || tag != QELWD_TAG_TRANSFER_DATA_BLOCK) fail("the listing was answered otherwise");
    const auto* piece = static_cast<const qelwdTransferDataBlock*>(body);
    if (firstPiece) r.first = since(t);
    r.count += piece->Count;
    // Both flags are needed to finish; a piece with only one of them set is followed by another
    // request.
    if (piece->BlockEnd && piece->DocumentEnd) {
      // Taken before the acknowledgement is encoded and sent, which keeps that out of the time.
      r.last = since(t);
      ack.qelweEncodeACK(1, nullptr, nullptr, &msg, &length);
      qelwucSend(c, msg, static_cast<uint32_t>(length));
      break;
    }
    next.qelweEncodeRND(1, &msg, &length);
    if (qelwucSend(c, msg, static_cast<uint32_t>(length)) != 0) fail("the listing broke off");
  }
  qelwucClose(c);
  return r;
}

int documentsIn30000() { return listTimed(QELDF_FOLDER_SYSTEM).count; }

// Stores small documents into 30000 until it holds n.
void fillTo(int n) {
  // Only adds, never removes. With sizes 1000 and 10000 and retrieve's document already there, the
  // first call stores 999 and the second 9000. If the folder already holds more than n, nothing is
  // stored and the count check in listing ends the program, so list 2 must not be below list 1.
  const int have = documentsIn30000();
  const std::string doc = randomBytes(1024, 7);
  if (n > have &&
      !onClients(n - have, [&](int) { return storeDoc(QELDF_FOLDER_SYSTEM, doc) == 0; }))
    fail("a store into 30000 failed");
}

// 3: the listing of 30000 at two sizes, the empty folder 30001's listing subtracted.
void listing() {
  std::printf("\nListing: ListFolderDoc of 30000 at %d and %d documents (ms, the empty "
              "folder's time subtracted)\n", S.list1, S.list2);
  Runs empty1, whole1, empty2, whole2, first2;
  for (int phase = 0; phase < 2; ++phase) {
    const int n = phase == 0 ? S.list1 : S.list2;
    fillTo(n);
    for (int r = 0; r < S.runs; ++r) {
      // The empty listing is taken right before the full one, so the fixed cost that is subtracted
      // comes from the same moment.
      const Listed e = listTimed(QELDF_FOLDER_ERROR_DOCUMENT);
      const Listed w = listTimed(QELDF_FOLDER_SYSTEM);
      if (e.count != 0) fail("folder 30001 is not empty");
      // A listing of the wrong length would make the growth figure meaningless, so it ends the
      // run.
      if (w.count != n) fail("30000 lists " + std::to_string(w.count) + " documents");
      (phase == 0 ? empty1 : empty2).v.push_back(e.last * 1000);
      (phase == 0 ? whole1 : whole2).v.push_back((w.last - e.last) * 1000);
      // The time to the first piece is kept whole, without subtracting the empty folder's time.
      if (phase == 1) first2.v.push_back(w.first * 1000);
    }
  }
  std::printf("  %-34s %s\n", "empty folder (ms)", show(empty1, 2).c_str());
  std::printf("  %-34s %s\n", (std::to_string(S.list1) + " documents (ms)").c_str(),
              show(whole1, 2).c_str());
  std::printf("  %-34s %s\n", "empty folder (ms)", show(empty2, 2).c_str());
  std::printf("  %-34s %s\n", (std::to_string(S.list2) + " documents (ms)").c_str(),
              show(whole2, 2).c_str());
  std::printf("  %-34s %s\n", ("first piece at " + std::to_string(S.list2) + " (ms)").c_str(),
              show(first2, 2).c_str());
  Runs ratio, firstOverWhole;
  // The two sizes were measured in separate phases, so runs are paired by number here and not by
  // closeness in time.
  for (int r = 0; r < S.runs; ++r) {
    ratio.v.push_back(whole2.v[r] / whole1.v[r]);
    firstOverWhole.v.push_back(first2.v[r] / whole1.v[r]);
  }
  // The ceiling is linear growth plus a fifth: from 1000 to 10000 documents it is 12.0 * 10000 /
  // (10.0 * 1000) = 12, where ten times the documents alone would give 10.
  figure("listing: time(" + std::to_string(S.list2) + ") / time(" + std::to_string(S.list1) + ")",
         ratio, 12.0 * S.list2 / (10.0 * S.list1), false);
  std::printf("  first piece at %d / whole list at %d: %s\n", S.list2, S.list1,
              show(firstOverWhole, 2).c_str());
  char v[32];
  std::snprintf(v, sizeof v, "%.2f", firstOverWhole.median());
  gTable.push_back({"listing: first piece at " + std::to_string(S.list2) + " / whole at " +
                        std::to_string(S.list1),
                    v, "shown", true});
}

void startFtp() {
  const std::string root = S.scratch + "/ftp/root";
  // The root is writable for its owner only; uploads go into in, which is open to everyone.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root + "/in", fs::perms::all);
  const std::string conf = S.scratch + "/ftp/vsftpd.conf";
  // background=NO keeps vsftpd in the spawned process, so gFtp is the pid that listens and the
  // final SIGTERM reaches it. The limits of 64 leave room for all the lftp processes, which come
  // from one address.
  std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port="
                      << S.ftpPort
                      << "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\n"
                         "no_anon_password=YES\nanon_root="
                      << root
                      << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_umask=022\n"
                         "local_enable=NO\npasv_enable=NO\nport_enable=YES\n"
                         "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nmax_clients=64\n"
                         "max_per_ip=64\nxferlog_enable=NO\n";
  gFtp = spawn({"/usr/sbin/vsftpd", conf}, S.log());
  if (gFtp < 0) fail("vsftpd did not start");
  // A fixed pause for the listener to open, without a probe; the first upload comes later, in
  // smallStores.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr,
                 "usage: qelbenchsrv <prefix> <scratch> <port> <ftp port> <big MB> <small docs> "
                 "<list 1> <list 2> <runs>\n");
    return 2;
  }
  // Made absolute, since these paths end up in the registry, the environment and the children's
  // arguments, where a relative one would depend on the reader's working directory.
  S.prefix = fs::absolute(argv[1]).string();
  S.scratch = fs::absolute(argv[2]).string();
  S.port = std::atoi(argv[3]);
  S.ftpPort = std::atoi(argv[4]);
  S.bigMb = std::atoi(argv[5]);
  S.small = std::atoi(argv[6]);
  S.list1 = std::atoi(argv[7]);
  S.list2 = std::atoi(argv[8]);
  S.runs = std::atoi(argv[9]);
  // Whatever the given directory held is deleted, so it must be one that can be lost.
  fs::remove_all(S.scratch);
  fs::create_directories(S.scratch);
  std::printf("the whole store road: %d runs, ours and the reference interleaved\n", S.runs);
  const std::string big = S.scratch + "/src/big.bin";
  startServer();
  startFtp();
  // The directory src exists only after startServer, so the file cannot be written earlier.
  writePlain(big, randomBytes(static_cast<size_t>(S.bigMb) << 20, 1));
  largeStore(big);
  smallStores();
  retrieve(big);
  listing();
  stopServer();
  ::kill(gFtp, SIGTERM);
  // Reaps vsftpd and kills it after 10 seconds; how it ended does not matter here.
  waitFor(gFtp, 10);
  std::printf("\n| figure | median of %d | target | |\n|---|---|---|---|\n", S.runs);
  for (const Figure& f : gTable)
    std::printf("| %s | %s | %s | %s |\n", f.name.c_str(), f.value.c_str(), f.target.c_str(),
                f.met ? "met" : "missed");
  // BENCH_KEEP counts as soon as it is set, even to an empty value. A missed target does not
  // change the exit status: only fail gives 1.
  if (std::getenv("BENCH_KEEP") == nullptr) fs::remove_all(S.scratch);
  return 0;
}
