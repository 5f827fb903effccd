// qelxsdev_test.cpp - the device tool as a program: each command against the scripted unit of
// this process, its output, and its exit status and message on failure.
#include <gtest/gtest.h>

#include "qelwu.h"
#include "qelxstestenv.h"

using namespace qelxstest;

namespace {

// What one finished run of the tool left behind. The tests expect status 0 for success, 1 for an
// operation that failed and 2 for a command line the tool does not accept.
struct ToolRun {
  int status;
  std::string out, err;
};

class DeviceTool : public ::testing::Test {
 protected:
  void SetUp() override { resetUnit(); }

  // Runs qelxsdev against the unit of this process (by host and port unless local is set).
  ToolRun tool(std::vector<std::string> args, bool local = false, const std::string& input = "") {
    std::vector<std::string> argv{QELXSDEV};
    // With local set, no target is added, so the tool finds the unit by itself or the test passes
    // its own options. The target options go before the command.
    if (!local) {
      argv.insert(argv.end(), {"--host", "127.0.0.1", "--port", std::to_string(unitPort())});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    Child c = spawn(argv, {}, input);
    // The output files are read only after the process has ended, as they may be incomplete until
    // then.
    int status = waitExit(c);
    return {status, readFile(c.out), readFile(c.err)};
  }
};

TEST_F(DeviceTool, StoresListsRetrievesCopiesMovesAndDeletes) {
  std::string data = pattern(100000, 9);
  std::string in = scratch("page.tif");
  writeFile(in, data);
  ToolRun r = tool({"store", "5", in, "--owner", "scanner 1", "--comment", "invoice",
                "--block-size", "30000"});
  ASSERT_EQ(0, r.status) << r.err;
  auto docs = unit().docs(5);
  ASSERT_EQ(1u, docs.size());
  EXPECT_NE(std::string::npos, r.out.find("stored as document " + std::to_string(docs[0].id)));
  EXPECT_EQ(data, docs[0].blocks.at(0).data);
  EXPECT_EQ(1011u, docs[0].blocks[0].format);  // from the extension
  EXPECT_EQ("scanner 1", docs[0].owner);
  EXPECT_EQ("invoice", docs[0].comment);
  // The 100000 bytes go in blocks of 30000, 30000, 30000 and 10000, which are the four <102 after
  // the opening <101. The unit answers >103 until the last block, which gets >0.
  EXPECT_NE(std::string::npos, unit().exchanges().back().find(
                                   "<101 >103 <102 >103 <102 >103 <102 >103 <102 >0:"));
  std::string id = std::to_string(docs[0].id);

  r = tool({"folders"}, true);  // the local document manager, through the registry
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Folder 5"));

  r = tool({"documents", "5"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("scanner 1"));
  EXPECT_NE(std::string::npos, r.out.find("invoice"));
  EXPECT_NE(std::string::npos, r.out.find("100000"));

  std::string outFile = scratch("back.tif");
  r = tool({"retrieve", "5", id, outFile});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(data, readFile(outFile));

  r = tool({"copy", "5", id, "6"});
  ASSERT_EQ(0, r.status) << r.err;
  // The copy must leave the original in folder 5, because the move that follows takes it from
  // there.
  EXPECT_EQ(1u, unit().docs(6).size());
  r = tool({"move", "5", id, "7"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(unit().docs(5).empty());
  ASSERT_EQ(1u, unit().docs(7).size());
  // The identifier is read afresh from folder 7, since the moved document need not keep its old
  // one; the tool has to report this one.
  std::string moved = std::to_string(unit().docs(7)[0].id);
  EXPECT_NE(std::string::npos, r.out.find("as document " + moved));
  r = tool({"delete", "7", moved});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(unit().docs(7).empty());

  r = tool({"capability"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Varnok Test"));
  EXPECT_NE(std::string::npos, r.out.find("Quarrix Varnok"));
  EXPECT_NE(std::string::npos, r.out.find("handle: " + std::to_string(kHfu)));
}

TEST_F(DeviceTool, FailuresExitNonZeroWithTheCodeAndItsMeaning) {
  ToolRun r = tool({"delete", "5", "42"});
  EXPECT_EQ(1, r.status);
  // 129 is a code that depends on the command and has no row in the table of general NACK codes,
  // so the message shows the number alone.
  EXPECT_NE(std::string::npos, r.err.find("10003"));
  EXPECT_NE(std::string::npos, r.err.find("NACK code 129"));

  // local is set only to keep the helper from adding the real unit's port; the free port given
  // here has no unit behind it.
  r = tool({"--port", std::to_string(qelxsfake::freePort()), "folders"}, true);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("10001"));

  // The unit is reached but does not know this handle, so the failure carries a detail, and its
  // text is expected as well as the code.
  r = tool({"--hfu", std::to_string(kHfu + 1), "folders"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("10000"));
  EXPECT_NE(std::string::npos, r.err.find("bad unit handle"));

  // The file is never written, so the failure is a local one, with a code of its own.
  r = tool({"store", "5", scratch("missing.tif")});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("10006"));

  // "x" is no document number, so this ends with 2, as the unknown command below does, and not
  // with the 1 of a failed operation.
  r = tool({"retrieve", "5", "x", "f"});
  EXPECT_EQ(2, r.status);
  r = tool({"frobnicate"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("usage"));
}

TEST_F(DeviceTool, PasswordComesFromStandardInputAndIsNeverShown) {
  const char kPassword[] = "tool-pw-4Xk!";
  ASSERT_EQ(0, qelwuAccountAdd("bob", kPassword));
  // The account's password has no line end, so the login succeeds only if the tool strips the
  // newline from its input.
  ToolRun r = tool({"--user", "bob", "--password-stdin", "folders"}, false,
               std::string(kPassword) + "\n");
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"--user", "bob", "--password-stdin", "folders"}, false, "wrong\n");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("authentication failure"));
  EXPECT_EQ(std::string::npos, r.out.find(kPassword));
  EXPECT_EQ(std::string::npos, r.err.find(kPassword));
  const char* traceFile = std::getenv("QEL_TRACE_FILE");
  // Without the variable there is no trace to search, so the test stops here instead of reading
  // through a null pointer.
  ASSERT_NE(nullptr, traceFile);
  EXPECT_EQ(std::string::npos, readFile(traceFile).find(kPassword));
}

}  // namespace
