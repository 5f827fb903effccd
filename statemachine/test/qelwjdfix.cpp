// qelwjdfix.cpp - the delivery tests' fixture.
#include "qelwjdfix.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qelreg.h"
#include "qelwfiol.h"

namespace qelwjtest {
namespace {

// Runs a test host and a storing client in one process and observes the outcome from outside,
// through inbox files, registry keys and host lines. SetUp prepares the registry, a new inbox and
// the client library; a test must then call startHost before store, because startHost fills slm_
// with the address that store connects to. The inbox and index readers take a snapshot, while
// waitCount and logged poll until a deadline, since results can appear after store has returned.
constexpr const char* kSlmKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";
constexpr const char* kManagerKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager";

// A folder number other than the first two falls through to ErrorMessageFolder, so a wrong number
// reads that index instead of failing.
std::string folderKey(int folder) {
  const char* name = folder == QELDF_FOLDER_SYSTEM           ? "SystemFolder"
                     : folder == QELDF_FOLDER_ERROR_DOCUMENT ? "ErrorDocumentFolder"
                                                             : "ErrorMessageFolder";
  return std::string(kManagerKey) + "\\" + name;
}

std::string scratchDir() {
  const char* t = std::getenv("QEL_TEST_TMP");
  return t != nullptr && t[0] != '\0' ? t : std::filesystem::temp_directory_path().string();
}

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the bytes
// exact for comparison with what was stored.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The same n and seed give the same bytes, so a test can rebuild what it stored. Bits 16 to 23 of
// each step are used because the low bits of such a generator repeat quickly. With seed 0, x
// starts at 1, becomes 0x41C67EA6 and yields the byte 0xC6. Zero bytes can occur, so the result is
// not text.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

void DeliveryTest::SetUp() {
  // The tests register cabinets and store documents: never in a registry that is not theirs.
  ASSERT_NE(std::getenv("QEL_REGISTRY"), nullptr) << "run through ctest (QEL_REGISTRY unset)";
  auto& reg = qelreg::Registry::machine();
  // The port the host really uses is read back from host_.port() in startHost.
  ASSERT_EQ(reg.setDword(kSlmKey, "Port", 0), qelreg::kOk);
  // Counts up over the tests of one process (inbox1, inbox2 and so on), so tests do not share an
  // inbox.
  static int run = 0;
  inbox_ = scratchDir() + "/inbox" + std::to_string(++run);
  std::filesystem::create_directories(inbox_);
  ::setenv("QELWF_TCAB_DIR", inbox_.c_str(), 1);
  static bool registered = false;  // the registry of a test program lives as long as it
  if (!registered) {
    QelwfFioList list;
    ASSERT_EQ(list.initList(), 0);
    for (const char* path : {QELWK_SO, TCAB_ACCEPT, TCAB_FAILLAST, TCAB_CLOSED})
      ASSERT_NE(list.addFio(path, nullptr), 0u) << path;
    // Reached only when all four cabinets were added; a failed assertion returns earlier, and the
    // next test tries again.
    registered = true;
  }
  int detail = 0;
  ASSERT_EQ(qelxsInitializeD(&detail), 0);
}

// Also runs after a failed SetUp, so the host may never have been started. The host stops before
// the client library is shut down.
void DeliveryTest::TearDown() {
  host_.stop();
  int detail = 0;
  qelxsTerminateD(&detail);
}

void DeliveryTest::startHost(uint32_t idle, uint32_t transfer) {
  qelwjhost::Config config;
  config.dataPath = scratchDir() + "/data";
  config.idleTimeMax = idle;
  config.dataTransferTimeOut = transfer;
  std::string why;
  // A failure here leaves only startHost; the test body goes on with slm_ not filled in.
  ASSERT_EQ(host_.start(config, &why), 0) << why;
  std::memset(&slm_, 0, sizeof slm_);
  slm_.bytes[0] = 1;
  slm_.bytes[1] = 127;
  slm_.bytes[4] = 1;
  slm_.bytes[5] = static_cast<uint8_t>(host_.port() >> 8);
  slm_.bytes[6] = static_cast<uint8_t>(host_.port() & 0xff);
}

int DeliveryTest::store(int folder, const std::vector<std::string>& blocks, int* doc,
                        const char* owner, const char* comment, int segment) {
  std::vector<QelxsStoreBlock> b;
  // Block i gets the format QELDF_FMT_TXT + i, so blocks of one document differ in format. The
  // entries point into blocks without copying, and b must be complete before data takes its
  // address and count.
  for (size_t i = 0; i < blocks.size(); ++i)
    b.push_back({static_cast<uint32_t>(QELDF_FMT_TXT + i), nullptr, blocks[i].data(),
                 blocks[i].size()});
  QelxsStoreData data{static_cast<int32_t>(b.size()), b.data(), segment};
  QelxsDataSource source{};
  source.kind = QELXS_SOURCE_DATA;
  source.data = &data;
  QelxsStoreRequest request{};
  request.folderId = folder;
  request.dataSource = &source;
  request.owner = owner;
  request.comment = comment;
  int detail = 0;
  return qelxsStoreDoc(slm_, static_cast<int>(host_.hFU()), nullptr, nullptr, &request, doc,
                       &detail);
}

std::vector<Arrived> DeliveryTest::arrived() {
  std::vector<Arrived> out;
  std::vector<std::filesystem::path> descs;
  for (const auto& e : std::filesystem::directory_iterator(inbox_))
    if (e.path().extension() == ".desc") descs.push_back(e.path());
  // Directory order is unspecified; sorting the paths as strings makes the result repeatable.
  std::sort(descs.begin(), descs.end());
  for (const auto& d : descs) {
    std::filesystem::path data = d;
    data.replace_extension(".dat");
    out.push_back({readFile(data), readFile(d)});
  }
  return out;
}

size_t DeliveryTest::inboxFiles() {
  size_t n = 0;
  // Also counts data files that have no description yet, which arrived leaves out.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(inbox_)) ++n;
  return n;
}

std::vector<int> DeliveryTest::indexOf(int folder) {
  std::vector<std::string> names;
  qelreg::Registry::machine().subkeys(folderKey(folder), &names);
  std::vector<int> out;
  for (const std::string& n : names) out.push_back(std::atoi(n.c_str()));
  // Sorted as numbers, so 9 comes before 10 and two snapshots can be compared directly.
  std::sort(out.begin(), out.end());
  return out;
}

bool DeliveryTest::descriptionOf(int folder, int doc, QelDfDocDescription* out) {
  std::vector<uint8_t> v;
  // The stored value must have exactly the size of the structure before it is copied; on false,
  // out is left untouched.
  if (qelreg::Registry::machine().getBinary(folderKey(folder) + "\\" + std::to_string(doc),
                                            "DocDesc", &v) != qelreg::kOk ||
      v.size() != sizeof *out)
    return false;
  std::memcpy(out, v.data(), sizeof *out);
  return true;
}

bool DeliveryTest::waitCount(int folder, size_t n, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Waits for exactly n, so a count above n keeps waiting too. The index is read before the clock,
  // so even a timeout of 0 checks once.
  while (indexOf(folder).size() != n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool DeliveryTest::logged(const std::string& part, int level, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    // Searches all the lines the host returns, so one from an earlier step can match as well; the
    // level must be equal, not merely as high.
    for (const qelwjhost::Line& l : host_.lines())
      if (l.level == level && l.text.find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace qelwjtest
