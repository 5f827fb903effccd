// qelwureg_test.cpp - accounts, peers and SLMIDs in the registry, and the qelslm tool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qelreg.h"
#include "qelwu.h"

namespace {

// Checks the account, peer and SLMID calls, then runs the qelslm tool against the same data. What
// one side writes is read back through another: straight from the registry below this key, or,
// after a tool run, through the library calls in this process. The registry contents outlast a
// single test, so entries left by one test are visible to the next, and exact counts depend on
// what is already there.
const std::string kSlm =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";

// Opens the tool for writing, so input becomes its standard input, and an empty input means end of
// file at once. pclose waits for the tool and yields a wait status, which is why the exit code has
// to be unpacked; -1 stands for a failed start or an end by signal. The arguments pass through the
// shell unquoted.
int runTool(const std::string& args, const std::string& input = "") {
  const std::string cmd = std::string(QELSLM_PATH) + " " + args + " >/dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "w");
  if (p == nullptr) return -1;
  fputs(input.c_str(), p);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Accounts, StoredAsSaltedHashesAndCheckedExactly) {
  ASSERT_EQ(qelwuAccountAdd("alice", "same-password"), 0);
  ASSERT_EQ(qelwuAccountAdd("bob", "same-password"), 0);
  EXPECT_EQ(qelwuAccountCheck("alice", "same-password"), 0);
  EXPECT_EQ(qelwuAccountCheck("ALICE", "same-password"), 0);  // registry names ignore case
  EXPECT_EQ(qelwuAccountCheck("alice", "same-passworD"), QELWU_RC_BAD_HANDLE);
  EXPECT_EQ(qelwuAccountCheck("alice", ""), QELWU_RC_BAD_HANDLE);
  // An unknown account gives the same code as a wrong password, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(qelwuAccountCheck("carol", "same-password"), QELWU_RC_BAD_HANDLE);

  auto& reg = qelreg::Registry::machine();
  std::vector<uint8_t> hashA, hashB, saltA;
  ASSERT_EQ(reg.getBinary(kSlm + "\\Accounts\\alice", "Hash", &hashA), qelreg::kOk);
  ASSERT_EQ(reg.getBinary(kSlm + "\\Accounts\\bob", "Hash", &hashB), qelreg::kOk);
  ASSERT_EQ(reg.getBinary(kSlm + "\\Accounts\\alice", "Salt", &saltA), qelreg::kOk);
  EXPECT_EQ(hashA.size(), 32u);
  EXPECT_EQ(saltA.size(), 16u);
  EXPECT_NE(hashA, hashB) << "equal passwords gave equal hashes: no salt";
  uint32_t iterations = 0;
  ASSERT_EQ(reg.getDword(kSlm + "\\Accounts\\alice", "Iterations", &iterations), qelreg::kOk);
  EXPECT_GE(iterations, 100000u);
  std::vector<qelreg::ValueInfo> values;
  ASSERT_EQ(reg.values(kSlm + "\\Accounts\\alice", &values), qelreg::kOk);
  // Searches the raw bytes of each stored value, whatever its name or type, so a password kept in
  // clear under an unexpected name is found too.
  for (const auto& v : values) {
    std::vector<uint8_t> raw(v.size);
    uint32_t size = v.size;
    reg.getValue(kSlm + "\\Accounts\\alice", v.name, nullptr, raw.data(), &size);
    EXPECT_EQ(std::string(raw.begin(), raw.end()).find("same-password"), std::string::npos);
  }

  // A tampered record is refused, not trusted.
  ASSERT_EQ(reg.setDword(kSlm + "\\Accounts\\bob", "Iterations", 1), qelreg::kOk);
  // Only the count was changed; salt and hash are bob's own and the password is right, so the
  // refusal comes from the changed record.
  EXPECT_EQ(qelwuAccountCheck("bob", "same-password"), QELWU_RC_BAD_HANDLE);

  EXPECT_EQ(qelwuAccountRemove("alice"), 0);
  EXPECT_EQ(qelwuAccountCheck("alice", "same-password"), QELWU_RC_BAD_HANDLE);
  EXPECT_EQ(qelwuAccountRemove("alice"), QELWU_RC_BAD_HANDLE);
}

TEST(Accounts, NamesThatWouldLeaveTheirKeyAreRefused) {
  // A backslash separates registry keys, so a name holding one would address a key other than a
  // direct child of Accounts.
  for (const char* name : {"", "a\\b", "..\\Peers", "tab\tname",
                           "a-name-that-is-longer-than-sixty-four-bytes-aaaaaaaaaaaaaaaaaaaaaaa"})
    EXPECT_EQ(qelwuAccountAdd(name, "pw"), QELWU_RC_INVALID_ARG) << name;
  EXPECT_EQ(qelwuAccountAdd("ok", ""), QELWU_RC_INVALID_ARG);
  EXPECT_EQ(qelwuAccountCheck("a\\b", "pw"), QELWU_RC_BAD_HANDLE);
}

TEST(Peers, AddListRemoveAndIgnoreMalformedEntries) {
  ASSERT_EQ(qelwucPeerAdd("192.0.2.7", 11010, "scanner-7"), 0);
  ASSERT_EQ(qelwucPeerAdd("192.0.2.8", 12000, nullptr), 0);
  EXPECT_EQ(qelwucPeerAdd("not-an-address", 11010, ""), QELWU_RC_INVALID_ARG);
  EXPECT_EQ(qelwucPeerAdd("192.0.2.9", 0, ""), QELWU_RC_INVALID_ARG);
  // Made directly in the registry, because qelwucPeerAdd refuses such a name. The list has to skip
  // it and still count 2.
  ASSERT_EQ(qelreg::Registry::machine().createKey(kSlm + "\\Peers\\garbage"), qelreg::kOk);
  QelwucPeer* peers = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(qelwucPeerList(&peers, &count), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(peers[0].address, "192.0.2.7");
  EXPECT_EQ(peers[0].port, 11010);
  EXPECT_STREQ(peers[0].host, "scanner-7");
  EXPECT_EQ(peers[1].port, 12000);
  qelwucFreeBuffer(peers);
  EXPECT_EQ(qelwucPeerRemove("192.0.2.7", 11010), 0);
  EXPECT_EQ(qelwucPeerRemove("192.0.2.7", 11010), QELWU_RC_BAD_HANDLE);
}

TEST(Slmid, LayoutAndMalformedIds) {
  QelwSLMID id;
  ASSERT_EQ(qelwucMakeSLMID("192.0.2.7", 0x2B02, &id), 0);
  // The initialiser leaves the remaining bytes zero, so comparing 16 bytes also checks the empty
  // tail. The port is stored high byte first: 11010 is 0x2B02, hence 0x2B, 0x02.
  const uint8_t expected[16] = {1, 192, 0, 2, 7, 0x2B, 0x02};
  EXPECT_EQ(std::memcmp(id.bytes, expected, 16), 0);
  int local = -1;
  char address[16];
  uint16_t port = 0;
  ASSERT_EQ(qelwucParseSLMID(&id, &local, address, &port), 0);
  EXPECT_EQ(local, 0);
  EXPECT_STREQ(address, "192.0.2.7");
  EXPECT_EQ(port, 0x2B02);
  ASSERT_EQ(qelwucMakeSLMID(nullptr, 0, &id), 0);
  ASSERT_EQ(qelwucParseSLMID(&id, &local, address, &port), 0);
  EXPECT_EQ(local, 1);

  QelwSLMID bad{};
  bad.bytes[0] = 2;
  EXPECT_EQ(qelwucParseSLMID(&bad, &local, address, &port), QELWUC_DETAIL_BAD_SLMID);
  bad.bytes[0] = 1;
  // A port of 1 keeps a zero port from being the reason for the refusal.
  bad.bytes[6] = 1;
  bad.bytes[15] = 1;  // a nonzero tail
  EXPECT_EQ(qelwucParseSLMID(&bad, &local, address, &port), QELWUC_DETAIL_BAD_SLMID);
  bad.bytes[15] = 0;
  bad.bytes[6] = 0;  // port 0
  EXPECT_EQ(qelwucParseSLMID(&bad, &local, address, &port), QELWUC_DETAIL_BAD_SLMID);
}

TEST(Tool, AccountsAndPeersFromTheCommandLine) {
  // Clears peers left by other tests, since the count below must be exactly 2.
  qelreg::Registry::machine().deleteTree(kSlm + "\\Peers");
  EXPECT_EQ(runTool("account add dave", "tool-pw\n"), 0);
  EXPECT_EQ(qelwuAccountCheck("dave", "tool-pw"), 0);
  EXPECT_EQ(runTool("account add erin", ""), 1);  // no password
  EXPECT_EQ(runTool("account remove dave"), 0);
  EXPECT_EQ(qelwuAccountCheck("dave", "tool-pw"), QELWU_RC_BAD_HANDLE);
  EXPECT_EQ(runTool("peer add 192.0.2.20:12001 remote-box"), 0);
  // Without a port the tool takes 11010, as the list shows below.
  EXPECT_EQ(runTool("peer add 192.0.2.21"), 0);
  QelwucPeer* peers = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(qelwucPeerList(&peers, &count), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(peers[0].port, 12001);
  EXPECT_EQ(peers[1].port, 11010);
  qelwucFreeBuffer(peers);
  EXPECT_EQ(runTool("peer list"), 0);
  EXPECT_EQ(runTool("peer remove 192.0.2.21"), 0);
  // 99999 does not fit a 16-bit port. Exit code 2 marks a bad command line, 1 a command that
  // failed.
  EXPECT_EQ(runTool("peer add 192.0.2.21:99999"), 2);
  EXPECT_EQ(runTool("frobnicate"), 2);
}
