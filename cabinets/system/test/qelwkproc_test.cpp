// qelwkproc_test.cpp - two processes storing into one folder at once never take the same
// document number or data file name, though each keeps its own search start for names.
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "qeldfutil.h"
#include "qelwktest.h"

namespace qelwktest {
namespace {

constexpr int kSys = QELDF_FOLDER_SYSTEM;
constexpr int kPerProcess = 40;

class SystemCabinetProcesses : public CabinetTest {};

TEST_F(SystemCabinetProcesses, TwoProcessesNeverTakeTheSameNumberOrName) {
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child loads an Index of its own instead of using the inherited index_, so the two
      // meet only in the registry and the folder's directory.
      qelwk::Index index(reg_);
      if (index.load() != 0) _exit(2);
      for (int i = 0; i < kPerProcess; ++i) {
        // A text such as "p1-7" is unique across both children and serves as comment and as data,
        // which lets the parent match each file to its entry.
        const std::string text = "p" + std::to_string(p) + "-" + std::to_string(i);
        qelwk::QelwkSCBStoreDoc b;
        int docId = -1;
        if (qelwk::storeDoc(index, &b, kSys, 1, "o", 1, text.data(),
                            static_cast<int>(text.size()), &docId) != 0)
          _exit(3);
        const qelwdDBD dbd = dbdOf(1011);
        if (qelwk::storeDDD(index, &b, &dbd) != 0) _exit(4);
        // The single block is first and last at once and ends the document, so success is 4 here,
        // not 0.
        if (qelwk::storeData(index, &b, flagsOf(true, true, true), text.data(),
                             static_cast<int>(text.size()), &docId) != 4)
          _exit(5);
      }
      // _exit keeps the child from returning into the test framework and running the parent's
      // remaining checks and teardown.
      _exit(0);
    }
    children.push_back(child);
  }
  // Both children must have ended before the parent counts, or the list could still grow.
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(c, &status, 0), c);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int n = 0;
  ASSERT_EQ(index_.getDocNum(&n, kSys), 0);
  std::vector<QelDfDocDescription> list;
  std::vector<int> numbers;
  ASSERT_EQ(index_.getDocList(&n, &list, kSys, &numbers), 0);
  ASSERT_EQ(list.size(), 2u * kPerProcess);
  std::set<std::string> files;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string path;
    ASSERT_EQ(index_.getDataFile(numbers[i], 1, &path, kSys), 0);
    files.insert(path);
    EXPECT_EQ(readFile(path), qeldf::comment(list[i]));  // each file holds its own document
  }
  // The set drops duplicates, so a path used twice would leave fewer than 80 entries.
  EXPECT_EQ(files.size(), list.size());
  EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), numbers.size());
}

}  // namespace
}  // namespace qelwktest
