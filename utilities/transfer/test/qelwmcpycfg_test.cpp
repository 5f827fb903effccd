// Definitions files: the written form, a round trip, ranges, the duplicate question, the older
// password forms, and a failed write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qelini.h"
#include "qelsyssec.h"
#include "qelwmcpycfg.h"
#include "qelwmcpyreg.h"
#include "qelwmcpyscr.h"

namespace {

using namespace qelwmcpy;

// The tests move definitions between a Settings object, the registry and a file through SaveMain
// and LoadMain, with Recorder in the user's place. Messages are checked by number and order, so a
// changed sequence of ids fails a test even if the loaded data is right. The registry and the file
// path are shared by the tests, so the fixture clears both before each one, and a test that needs
// an empty registry midway deletes the key itself.
qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// Questions and messages go to separate id lists, but their texts share one list in the order of
// the calls. An index into texts therefore matches told only while nothing has been asked.
struct Recorder : Prompt {
  std::vector<Answer> answers;
  std::vector<int> asked, told;
  std::vector<std::string> texts;
  Answer ask(int id, const std::string& text) override {
    asked.push_back(id);
    texts.push_back(text);
    // Without a scripted answer the reply is No, so an unexpected question does not stop the run
    // but still shows up in asked.
    Answer a = answers.empty() ? Answer::No : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
  void tell(int id, const std::string& text) override {
    told.push_back(id);
    texts.push_back(text);
  }
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Fills UserId, FolderComment and FileSystem with values other than the defaults, so the round
// trip can show that a definitions file does not carry them.
TransferInfo def(uint32_t folder, const std::string& host, std::vector<uint32_t> dests) {
  TransferInfo t;
  t.HostName = host;
  t.FUName = "unit";
  t.UserId = "user";
  t.FolderId = folder;
  t.FolderComment = "src";
  for (uint32_t d : dests) t.destinations.push_back({d, "c"});
  t.OwnerName = "owner";
  t.Comment = "a comment";
  t.FileSystem = 1;
  return t;
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reg().deleteTree(kDtuKey);
    path_ = std::string(std::getenv("QEL_TEST_TMP")) + "/config.ini";
    std::remove(path_.c_str());
  }
  // Runs even after a failed ASSERT, so a replaced write function cannot leak into the next test.
  void TearDown() override { qelini::setWriteFn(nullptr); }
  void write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string path_;
};

TEST_F(ConfigTest, RoundTripKeepsSourceDestinationsAndAPasswordScramblingToZeroCrLf) {
  // Scrambling zero bytes yields the bytes that are XORed in at each position. A password byte of
  // key[i] ^ c therefore scrambles to c, which lets the test choose the scrambled result.
  const std::string key = scramblePassword(std::string(3, '\0'));
  std::string pwd;
  pwd += key[0];         // scrambles to 0
  pwd += key[1] ^ '\r';  // to CR
  pwd += key[2] ^ '\n';  // to LF
  pwd += "tail";
  Settings s(reg(), nullptr);
  s.load(Options{}, {});
  auto a = def(5, "host-a", {1, 2});
  // The three bytes set here add up to 0xDE + 0xAD + 0x7F = 522, and 522 modulo 256 is 10, hence
  // the check byte 0A expected in the file.
  a.SlmId.bytes[0] = 0xDE;
  a.SlmId.bytes[1] = 0xAD;
  a.SlmId.bytes[3] = 0x7F;
  a.Password = pwd;
  ASSERT_EQ(s.setTransfers({a}), 0);
  Recorder r;
  ASSERT_EQ(SaveMain(path_, s, r), 0);
  EXPECT_EQ(r.told, std::vector<int>{61367});
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string file = slurp(path_);
  // The identifier as hex pairs and its check byte (the sum of the bytes modulo 256).
  EXPECT_NE(file.find("SrcSlmID=DEAD007F000000000000000000000000" "0A"), std::string::npos);
  // This entry is written empty, yet the password is read back complete after the registry key has
  // been deleted, so it does not travel under this name.
  EXPECT_NE(file.find("SrcFolderPassword=\n"), std::string::npos);
  EXPECT_EQ(file.find("tail"), std::string::npos);
  EXPECT_NE(file.find("TrgFolderID=1,2"), std::string::npos);

  // Read into an empty registry.
  reg().deleteTree(kDtuKey);
  Settings t(reg(), nullptr);
  t.load(Options{}, {});
  Recorder r2;
  // The manager's list names only folder 2. The file holds bare folder numbers, so the comment of
  // a destination has to come from this list.
  ASSERT_EQ(LoadMain(path_, t, {{2, "listed"}}, r2), 0);
  EXPECT_EQ(r2.told, std::vector<int>{61372});
  const auto out = t.transfers();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].SlmId.bytes[0], 0xDE);
  EXPECT_EQ(out[0].SlmId.bytes[3], 0x7F);
  EXPECT_EQ(out[0].HostName, "host-a");
  EXPECT_EQ(out[0].FUName, "unit");
  EXPECT_EQ(out[0].FolderId, 5u);
  EXPECT_EQ(out[0].OwnerName, "owner");
  EXPECT_EQ(out[0].Comment, "a comment");
  EXPECT_EQ(out[0].Password, pwd);
  // def() had set these three fields to "user", "src" and 1; after the load they are back at their
  // empty values.
  EXPECT_EQ(out[0].UserId, "");
  EXPECT_EQ(out[0].FolderComment, "");
  EXPECT_EQ(out[0].FileSystem, 0);
  ASSERT_EQ(out[0].destinations.size(), 2u);
  EXPECT_EQ(out[0].destinations[0].FolderId, 1u);
  EXPECT_EQ(out[0].destinations[1].FolderComment, "listed");  // from the manager's list
}

TEST_F(ConfigTest, OptionRangesAndOlderPasswordForms) {
  write(
      "[Varnok_DTU_Option]\nInterval=0\nTimeOut=86401\nMaxLog=1000\nShowDM=7\n"
      "[Varnok_DTU_Transfer3]\nSrcHostName=h1\nSrcFolderID=1\nTrgFolderID=4\n"
      "SrcFolderPassword=e" + scramblePassword("old") + "\n"
      "[Varnok_DTU_Transfer9]\nSrcHostName=h2\nSrcFolderID=2\nTrgFolderID=4,5\n"
      "SrcFolderPassword=plain\n"
      "[Varnok_DTU_Transfer10]\nSrcFolderID=3\nTrgFolderID=4\n"      // zero id, no host: fails
      "[Varnok_DTU_Transfer11]\nSrcHostName=\nSrcFolderID=3\nTrgFolderID=4\n"  // empty: taken
      "[Varnok_DTU_Transfer12]\nSrcHostName=h3\nSrcFolderID=3\nTrgFolderID=30001\n"
      "[Varnok_DTU_Transfer13]\nSrcHostName=h4\nSrcFolderID=3\n");
  Settings s(reg(), nullptr);
  Options initial;
  // Differs from the 0 in the file, so finding 20 after the load shows that the refused Interval
  // left the setting alone.
  initial.Interval = 20;
  s.load(initial, {});
  Recorder r;
  ASSERT_EQ(LoadMain(path_, s, {}, r), 0);
  // One message for each refused option, then one for each refused section (10 without an
  // identifier or host, 12 with destination 30001, 13 without destinations), then the closing
  // message. Refused parts do not make the load fail: the result is still 0.
  EXPECT_EQ(r.told, (std::vector<int>{61376, 61377, 61373, 61373, 61373, 61372}));
  const Options o = s.options();
  EXPECT_EQ(o.Interval, 20);
  EXPECT_EQ(o.TimeOut, 100);
  EXPECT_EQ(o.Log, 1000);
  // ShowDM=7 is taken as 1 without a message, unlike Interval and TimeOut, which are refused with
  // one.
  EXPECT_EQ(o.ShowDM, 1);
  const auto out = s.transfers();
  // Sections 3, 9 and 11 remain, in file order; gaps in the section numbers do not end the
  // reading.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].Password, "old");
  EXPECT_EQ(out[1].Password, "plain");
  ASSERT_EQ(out[1].destinations.size(), 2u);
  EXPECT_EQ(out[1].destinations[1].FolderId, 5u);
  EXPECT_EQ(out[2].HostName, "");
  EXPECT_NE(r.texts[2].find("Varnok_DTU_Transfer10"), std::string::npos);
}

TEST_F(ConfigTest, DuplicateAnswers) {
  const std::string file =
      "[Varnok_DTU_Transfer1]\nSrcHostName=h\nSrcFolderID=7\nTrgFolderID=9\nOwnerName=new\n";
  struct Case {
    Answer answer;
    int result;
    std::vector<std::string> owners;
  };
  const Case cases[] = {
      {Answer::Yes, 0, {"other", "new"}},   // replaced, at the end
      {Answer::No, 0, {"owner", "other"}},  // kept
      {Answer::Cancel, -1, {"owner", "other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // SetUp runs once for the whole test, so each case has to remove what the one before it
    // stored.
    reg().deleteTree(kDtuKey);
    write(file);
    Settings s(reg(), nullptr);
    s.load(Options{}, {});
    // Has source folder 8 instead of 7, so it is no duplicate of the file's definition and only
    // one question is asked. Its place in the result shows whether the new definition took the old
    // position or went to the end.
    auto other = def(8, "h", {9});
    other.OwnerName = "other";
    ASSERT_EQ(s.setTransfers({def(7, "h", {9}), other}), 0);
    Recorder r;
    r.answers = {c.answer};
    EXPECT_EQ(LoadMain(path_, s, {}, r), c.result);
    EXPECT_EQ(r.asked, std::vector<int>{61370});
    EXPECT_NE(r.texts[0].find("Varnok_DTU_Transfer1"), std::string::npos);
    std::vector<std::string> owners;
    for (const auto& t : s.transfers()) owners.push_back(t.OwnerName);
    EXPECT_EQ(owners, c.owners);
    // Reads the registry directly, past the Settings object. Two definitions must be stored in
    // each case: Yes replaces instead of adding, and No and Cancel leave both as they were.
    std::vector<TransferInfo> stored;
    LoadTransfer(reg(), {}, nullptr, &stored);
    EXPECT_EQ(stored.size(), 2u);
  }
}

TEST_F(ConfigTest, MissingFileForeignFileAndAFailedWrite) {
  Settings s(reg(), nullptr);
  s.load(Options{}, {});
  Recorder r;
  // SetUp has removed the file, so this load finds none. The next one finds a file without any
  // section of ours, which gives a different message but the same result, -1.
  EXPECT_EQ(LoadMain(path_, s, {}, r), -1);
  write("[Other]\nx=1\n");
  EXPECT_EQ(LoadMain(path_, s, {}, r), -1);
  EXPECT_EQ(r.told, (std::vector<int>{61375, 61384}));

  // A failed write leaves the old file whole and is reported.
  write("[Varnok_DTU_Option]\nInterval=5\n");
  // Imitates a full disk: every write fails with ENOSPC before a byte is stored.
  qelini::setWriteFn([](int, const void*, size_t) -> long {
    errno = ENOSPC;
    return -1;
  });
  Recorder w;
  EXPECT_NE(SaveMain(path_, s, w), 0);
  qelini::setWriteFn(nullptr);
  EXPECT_EQ(w.told, std::vector<int>{61369});
  EXPECT_EQ(slurp(path_), "[Varnok_DTU_Option]\nInterval=5\n");
}

}  // namespace
