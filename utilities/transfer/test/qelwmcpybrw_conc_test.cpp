// The browse threads against the dialog's closing and Refresh (run under ThreadSanitizer):
// closing during a search frees nothing the thread uses, its servers still reach serverList and
// nothing reaches the dialog; a Refresh during a listing leaves the thread its own record; the
// thread count falls back to 0.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "qelwmcpybrwfake.h"

namespace {

using namespace qelwmcpy;
using namespace qelwmcpybrwtest;

// What a dialog keeps: state the callbacks touch, gone when the dialog is closed.
struct Dialog {
  Browser& browser;
  int shown = 0;
  explicit Dialog(Browser& b) : browser(b) {}
  ~Dialog() {
    browser.disconThread();
    browser.disconThreadDM();
  }
};

TEST(TransferBrowseConcurrency, ClosingTheDialogDuringASearch) {
  FakeCalls calls;
  GuiQueue gui;
  std::atomic<int> threads{0}, localHfu{1};
  Browser browser(calls, threads, localHfu, gui.post(), nullptr);
  calls.units = {{slm(1), 11, "Near", "x"}, {slm(2), 12, "Other", "x"}};
  calls.hold();
  auto dialog = std::make_unique<Dialog>(browser);
  Dialog* d = dialog.get();
  browser.startSearch([d](const Browser::SearchOutcome& o) { d->shown += static_cast<int>(o.added.size()); });
  browser.startDocumentManager([d](const Browser::DmOutcome&) { ++d->shown; });
  calls.waitCalls(2);
  EXPECT_EQ(threads.load(), 2);
  dialog.reset();  // closed while both threads wait for their answers
  calls.release();
  // The GUI thread keeps running its loop meanwhile.
  while (browser.running() > 0) {
    gui.run();
    std::this_thread::yield();
  }
  browser.wait();
  gui.run();
  EXPECT_EQ(threads.load(), 0);
  EXPECT_EQ(browser.servers().size(), 2u);  // the next opening shows them without a search
  EXPECT_EQ(browser.documentManagerFolders().size(), 0u);
}

TEST(TransferBrowseConcurrency, RefreshDuringAListing) {
  FakeCalls calls;
  GuiQueue gui;
  std::atomic<int> threads{0}, localHfu{1};
  Browser browser(calls, threads, localHfu, gui.post(), nullptr);
  ServerInfo ext;
  ext.SlmId = slm(3);
  ext.hFU = 4;
  ext.HostName = "far";
  ext.FUName = "Far";
  browser.syncExtServers({ext});
  calls.folders = {{7, "Scans", true}};
  calls.listAnswers = {{10000, 2}};  // the listing renews by host name while the test refreshes
  calls.capabilityUnit = {slm(9), 21, "Far", ""};
  int delivered = 0;
  {
    Dialog dialog(browser);
    calls.hold();
    ASSERT_TRUE(browser.startListing(browser.extServers()[0],
                                     [&](const Browser::ListOutcome&) { ++delivered; }));
    calls.waitCalls(1);
    // Refresh while the thread is in its call; readers on another thread at the same time.
    std::thread reader([&] {
      for (int i = 0; i < 200; ++i)
        for (const auto& s : browser.extServers()) (void)s->fields();
    });
    browser.refreshServers();
    calls.release();
    reader.join();
    browser.wait();
    gui.run();
  }
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(threads.load(), 0);
  const auto f = browser.extServers()[0]->fields();
  EXPECT_EQ(f.hFU, 0);  // the new record: resolved again by host name at its next expansion
  EXPECT_FALSE(f.listed);
  EXPECT_TRUE(f.folders.empty());
}

}  // namespace
