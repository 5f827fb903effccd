// qelrepotool_test.cpp - the operators' tool: a description seeded with it, an item stored
// through the repository as a cabinet would, and the tool's view of it.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "qelrepo.h"
#include "qelrepotestseed.h"

namespace {

// Runs the tool with args (test-made, no outside text), giving its exit code and stdout.
int tool(const std::string& args, std::string* out) {
  // The redirection puts the tool's error messages into the same pipe, so a check on the output
  // finds a message whichever stream it was written to.
  const std::string cmd = std::string(QELREPO_TOOL) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  // Each successful start replaces the previous text, so one string can serve a whole test.
  out->clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  // pclose waits for the tool and returns a wait status, not the exit code itself, hence the
  // unpacking below. A tool ended by a signal gives -1, which no check here expects.
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RepositoryTool, SeedStoreAndShowRoundTrip) {
  const std::string tmp = std::getenv("QEL_TEST_TMP");
  const std::string dir = tmp + "/toolrepo/";
  const std::string seedFile = tmp + "/seed.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool reads it.
  std::ofstream(seedFile) << qelrepotest::seed("LIB1");
  std::string out;
  ASSERT_EQ(tool("--repository " + dir + " seed " + seedFile, &out), 0) << out;
  EXPECT_EQ(tool("--repository " + dir + " seed " + seedFile, &out), 1);  // the server exists
  EXPECT_NE(out.find("7017"), std::string::npos) << out;
  ASSERT_EQ(tool("--repository " + dir + " servers", &out), 0);
  EXPECT_EQ(out, "LIB1\n");

  // A cabinet's store: a document with values and a part, filed into a folder.
  qelrepo::Repository repo(dir);
  int64_t s = 0;
  int w = 0;
  // The session written to s is needed by each repository call below. The warning in w goes
  // unchecked, as "plain" is seeded without one.
  ASSERT_TRUE(repo.logon("LIB1", "plain", qelrepotest::kPassword, 7, &s, &w).ok());
  qelrepo::ItemInfo doc, folder;
  // Attribute 11 is Owner, which the seed marks as required. Pages and Ratio are left out on
  // purpose, to show a default and a missing value later.
  ASSERT_TRUE(repo.createItem(s, 100, qelrepo::kDocument,
                              {{11, "clerk"}, {6, "12.5"}, {7, "2026-12-19"}, {1, "a\"b\nc"}}, &doc)
                  .ok());
  ASSERT_TRUE(repo.createItem(s, 101, qelrepo::kFolder, {{1, "Box 1"}}, &folder).ok());
  const std::string page = tmp + "/page.tif";
  std::ofstream(page) << "four";
  qelrepo::PartInfo part;
  part.number = 1;
  part.contentClass = 12;
  ASSERT_TRUE(repo.storePart(s, doc.itemId, part, page).ok());
  ASSERT_TRUE(repo.addMember(s, folder.itemId, doc.itemId).ok());
  ASSERT_TRUE(repo.hold(s, doc.itemId, qelrepo::kWriteOpen).ok());

  ASSERT_EQ(tool("--repository " + dir + " items LIB1", &out), 0);
  // The whole output is compared, so the order, document before folder, counts as well.
  EXPECT_EQ(out, "LIB1 " + doc.itemId + " document Invoice\nLIB1 " + folder.itemId +
                     " folder Binder\n");
  ASSERT_EQ(tool("--repository " + dir + " show LIB1 " + doc.itemId, &out), 0);
  EXPECT_NE(out.find("item " + doc.itemId + " document Invoice version 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("value Owner \"clerk\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("value Amount \"12.50\"\n"), std::string::npos) << out;
  // Not given to createItem: the "1" is the default from the seed.
  EXPECT_NE(out.find("value Pages \"1\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("value Ratio none\n"), std::string::npos) << out;
  EXPECT_NE(out.find("value Title \"a\\\"b\\x0ac\"\n"), std::string::npos) << out;  // one line
  // The size is that of the page file, the four bytes of "four".
  EXPECT_NE(out.find("part 1 class 12 mime 0 type - size 4\n"), std::string::npos) << out;
  // Here show gets the item id without a server name; the call above gave both.
  ASSERT_EQ(tool("--repository " + dir + " show " + folder.itemId, &out), 0);
  EXPECT_NE(out.find("member " + doc.itemId + "\n"), std::string::npos) << out;
  ASSERT_EQ(tool("--repository " + dir + " holds", &out), 0);
  EXPECT_NE(out.find(doc.itemId + " open-for-write"), std::string::npos) << out;
  EXPECT_NE(out.find(" live\n"), std::string::npos) << out;
  EXPECT_EQ(tool("--repository " + dir + " show LIB1 QI999999999999", &out), 1);
  // An unknown command exits with 2, a known one that fails with 1.
  EXPECT_EQ(tool("--repository " + dir + " frobnicate", &out), 2);
}

}  // namespace
