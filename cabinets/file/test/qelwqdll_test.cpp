// Tests of the user data conversion library through the store: a library built in the tree
// converts every data file (its output named with DLLExtension); 550, 551 and 552 end the store
// and leave no file behind.
#include "qelwqdll.h"

#include "qelwqtest.h"

namespace {

using namespace qelwqtest;

class FileCabinetLibrary : public CabinetTest {};

TEST_F(FileCabinetLibrary, ConvertsEachFileOrEndsTheStoreWithItsCode) {
  struct Case {
    const char* what;
    std::string library;
    const char* param;
    int rc;
  };
  const Case cases[] = {
      {"success", QELWQ_TCONV_SO, "p1", 0},
      {"returned nonzero", QELWQ_TCONV_SO, "fail", 552},
      {"no such function", QELWQ_TNOCONV_SO, "p1", 551},
      {"no such library", qeldftest::scratch() + "/missing.so", "p1", 550},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target_ = qeldftest::freshDir("target");
    qelreg::Registry::machine().deleteTree(kQelwqFileCabinetKey);
    auto f = folderRecord(4096, target_);
    f->DataFormat = 2;
    f->DLLName = c.library;
    f->DLLParam = c.param;
    f->DLLExtension = "OUT";
    start({f.get()});
    const StoreResult r = store(4096, {{1600, kPdf}, {1017, "xdw"}}, 1, "ann", "memo");
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(listing(temp_), std::vector<std::string>{});
    if (c.rc != 0) {
      EXPECT_EQ(listing(target_), std::vector<std::string>{});
      continue;
    }
    // Two files: a document directory, each file converted and named with DLLExtension. The
    // pages of neither can be counted, so both carry page 1 and get distinct names.
    EXPECT_EQ(listing(target_ + "00000001"),
              (std::vector<std::string>{"00000001.OUT", "00000001_1.OUT"}));
    EXPECT_EQ(readFile(target_ + "00000001/00000001.OUT"), "CONV(p1,ann,memo,1600)" + kPdf);
    EXPECT_EQ(readFile(target_ + "00000001/00000001_1.OUT"), "CONV(p1,ann,memo,1017)xdw");
  }
  const std::string trace = traceText();
  EXPECT_NE(trace.find("StoreData(): customized data convsersion fail, rc = [5]."),
            std::string::npos);
  EXPECT_NE(trace.find("StoreData(): cannot get proc address."), std::string::npos);
  EXPECT_NE(trace.find("StoreData(): cannot load customized data conversion library"),
            std::string::npos);
  EXPECT_NE(trace.find("ext DLL call failed"), std::string::npos);
}

}  // namespace
