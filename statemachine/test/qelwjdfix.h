// qelwjdfix.h - what the delivery tests share: the test host over the real session layer with
// the real system cabinet and the store cabinets of the cabinet-list tests (folder 5 accepts
// documents into the test's inbox directory, folder 7 fails the last store of every document,
// folder 8 belongs to a cabinet that is never usable on a session thread); devices that store
// through the client library; and the system cabinet's index read from the registry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qeldf.h"
#include "qelwjhost.h"
#include "qelxslm.h"

namespace qelwjtest {

inline constexpr int kAcceptFolder = 5;
inline constexpr int kFailFolder = 7;
inline constexpr int kClosedFolder = 8;

// A document the accepting cabinet holds: its data and its description file.
struct Arrived {
  std::string data;
  std::string description;
};

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void startHost(uint32_t idle = 600, uint32_t transfer = 300);

  // Stores blocks as one document into folder through the client library, as a device does;
  // the client library's result, with the acknowledged number in *doc.
  int store(int folder, const std::vector<std::string>& blocks, int* doc,
            const char* owner = "scanner", const char* comment = "three pages",
            int segment = 62000);
  // The documents the accepting cabinet completed, by their data file's name.
  std::vector<Arrived> arrived();
  // The number of files in the inbox (complete or not).
  size_t inboxFiles();
  // The document numbers in a system folder's index.
  std::vector<int> indexOf(int folder);
  // A document's description from the system cabinet's index.
  bool descriptionOf(int folder, int doc, QelDfDocDescription* out);
  // Waits until the system folder holds n documents.
  bool waitCount(int folder, size_t n, int timeoutMs = 5000);
  // Whether a host line of the level containing part arrived within timeoutMs.
  bool logged(const std::string& part, int level, int timeoutMs = 3000);

  qelwjhost::Host host_;
  std::string inbox_;
  SLMID slm_{};
};

// n bytes of test data.
std::string pattern(size_t n, unsigned seed);

}  // namespace qelwjtest
