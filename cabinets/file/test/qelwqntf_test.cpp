// Tests of the receipt notification: one notifier run per name with the name and the message
// as two arguments, empty names left out, the store not waiting for them.
#include "qelwqntf.h"

#include <chrono>
#include <thread>

#include "qelres.h"
#include "qelwqtest.h"

namespace {

using namespace qelwqtest;
using Clock = std::chrono::steady_clock;

TEST(FileCabinetNotification, NamesAndMessage) {
  EXPECT_EQ(qelwq::notificationNames("a,,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(qelwq::notificationNames(""), std::vector<std::string>{});
  // Only the comma separates names: blanks stay part of a name, and a semicolon does not split it.
  EXPECT_EQ(qelwq::notificationNames(" a ,b;c,"), (std::vector<std::string>{" a ", "b;c"}));
  QelwqFolderInfo f(4096);
  // The folder comment holds %s and %d to show that it is put into the message as plain text and
  // not read as a format. The English message leaves the comment out.
  qeldf::setComment(f.FolderDesc, "Inbox %s %d", 11);
  qelres::setLanguage(qelres::Language::Japanese);
  EXPECT_EQ(qelwq::receiptMessage(f), "新しい文書が届いています[Inbox %s %d]");
  qelres::setLanguage(qelres::Language::English);
  EXPECT_EQ(qelwq::receiptMessage(f), "New document");
  qelres::resetLanguage();
}

class FileCabinetNotify : public CabinetTest {};

TEST_F(FileCabinetNotify, EachNameGetsOneDetachedNotifierRun) {
  const std::string rec = qeldftest::scratch() + "/notify.txt";
  fs::remove(rec);
  setenv("QEL_NOTIFIER", QELSYS_ARGREC, 1);
  setenv("QEL_ARGREC_OUT", rec.c_str(), 1);
  // Each notifier run sleeps 1 s, so a store that waited for even one of them would miss the 900
  // ms bound below.
  setenv("QEL_ARGREC_SLEEP", "1", 1);
  qelres::setLanguage(qelres::Language::English);
  auto f = folderRecord(4096, target_);
  f->DataFormat = 2;
  f->ReceiptNotification = 1;
  f->NotificationList = "alice,,bob; rm -rf /";
  start({f.get()});
  const auto t0 = Clock::now();
  ASSERT_EQ(store(4096, {{1600, kPdf}}).rc, 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(900));  // not waited for
  // The two blocks are expected in list order, with nothing for the empty name between the commas.
  // The second name keeps its blanks and semicolon inside one argument.
  const std::string want = "cwd=" + fs::current_path().string() +
                           "\narg=alice\narg=New document\nfds=0\nend\n" + "cwd=" +
                           fs::current_path().string() +
                           "\narg=bob; rm -rf /\narg=New document\nfds=0\nend\n";
  // The runs outlive the store, so the record is polled for up to 5 s. The loop looks only at the
  // size; the comparison after it checks the text.
  for (int i = 0; i < 200 && readFile(rec).size() < want.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(readFile(rec), want);

  // A notifier that cannot be started is only traced.
  setenv("QEL_NOTIFIER", (qeldftest::scratch() + "/none").c_str(), 1);
  ASSERT_EQ(store(4096, {{1600, kPdf}}).rc, 0);
  // The store may return before the failed start is traced, so the trace is polled too.
  for (int i = 0; i < 200 && traceText().find("Create child process failed") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(traceText().find("Create child process failed"), std::string::npos);
  // These variables and the language hold for the whole process and would reach later tests.
  unsetenv("QEL_NOTIFIER");
  unsetenv("QEL_ARGREC_SLEEP");
  qelres::resetLanguage();
}

}  // namespace
