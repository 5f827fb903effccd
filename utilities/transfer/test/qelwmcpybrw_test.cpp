// The browse threads without a window: the search fills serverList (an external server's unit
// is left out), a listing renews hFU or SLMID as the failure says, error texts name the
// operation, one listing per server at a time, the document manager's handle is renewed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "qelwmcpybrwfake.h"

namespace {

using namespace qelwmcpy;
using namespace qelwmcpybrwtest;

// Each test scripts the client's answers in FakeCalls, starts an operation on the Browser, waits
// for its thread and only then drains the GuiQueue, because outcome callbacks run inside
// gui.run(). The Rig declares browser last, since its initializer uses the other members; it is
// therefore also destroyed before them. Its error formatter prints the raw numbers, so an expected
// text shows which code, operation and target reached it.
struct Rig {
  FakeCalls calls;
  GuiQueue gui;
  std::atomic<int> threads{0};
  std::atomic<int> localHfu{1};
  Browser browser{calls, threads, localHfu, gui.post(),
                  [](int rc, int detail, int op, int target) {
                    return std::to_string(rc) + "/" + std::to_string(detail) + " op " +
                           std::to_string(op) + " target " + std::to_string(target);
                  }};
};

TEST(TransferBrowse, SearchFillsServerListAndSkipsExternalUnits) {
  Rig r;
  // Registered before the search so that the answer's second unit, which has the same identifier
  // slm(2), is already known as external. Only slm(1) is then counted as added.
  r.browser.syncExtServers({[] {
    ServerInfo s;
    s.SlmId = slm(2);
    s.HostName = "far";
    s.FUName = "Far";
    return s;
  }()});
  r.calls.units = {{slm(1), 11, "Near", kDocumentManagerProduct}, {slm(2), 12, "Far", "x"}};
  // Starts at -1 so that a callback that never ran differs from a search that added nothing.
  int seen = -1;
  r.browser.startSearch([&](const Browser::SearchOutcome& o) { seen = static_cast<int>(o.added.size()); });
  r.browser.wait();
  EXPECT_EQ(r.threads.load(), 0);
  EXPECT_EQ(seen, -1);  // nothing reaches the dialog but through the GUI thread
  EXPECT_EQ(r.gui.run(), 1);
  EXPECT_EQ(seen, 1);
  ASSERT_EQ(r.browser.servers().size(), 1u);
  const auto f = r.browser.servers()[0]->fields();
  EXPECT_EQ(f.FUName, "Near");
  EXPECT_EQ(f.hFU, 11);
  EXPECT_FALSE(shownInTree(f, 0));  // ShowDM 0 leaves the document manager out
  EXPECT_TRUE(shownInTree(f, 1));

  r.calls.searchAnswers = {{10001, 0}};
  std::string error;
  r.browser.startSearch([&](const Browser::SearchOutcome& o) { error = o.errorText; });
  r.browser.wait();
  r.gui.run();
  EXPECT_EQ(error, "Communication error. (slmSearchCapability:0)");
}

TEST(TransferBrowse, ListingRenewsHandleOrIdentifier) {
  struct Case {
    const char* name;
    int hFU;
    std::string host;
    // One answer is taken per call and an exhausted queue means success. With list {{10000, 1}}
    // the first listing fails, the capability query succeeds and the second listing succeeds,
    // which gives "l c() l".
    std::deque<Answer> list, capability;
    std::string calls;  // kinds in order, with the host of each capability query
    bool failed;
    std::string error;
    // The expected handle and byte 4 of the identifier, the byte slm() sets. Every row starts with
    // identifier 2, so 2 means it was kept and 9 that it came from the capability answer.
    int hFUAfter;
    uint8_t idAfter;
  } cases[] = {
      {"a server added by host name is resolved first", 0, "far", {}, {}, "c(far) l", false, "",
       21, 9},
      {"a bad handle is renewed by the identifier", 5, "", {{10000, 1}}, {}, "l c() l", false, "",
       21, 2},
      {"another manager failure of a host server renews both by host name", 5, "far",
       {{10000, 0x10000110}}, {}, "l c(far) l", false, "", 21, 9},
      {"a second failure is reported", 5, "far", {{10000, 1}, {10005, 0}}, {}, "l c() l", true,
       "10005/0 op 61231 target 61209", 21, 2},
      {"a failed renewal by identifier", 5, "", {{10000, 1}}, {{10001, 0}}, "l c()", true,
       "10001/0 op 61238 target 61209", 5, 2},
      {"a failed renewal by host name", 5, "far", {{10000, 3}}, {{10000, 4}}, "l c(far)", true,
       "10000/4 op 61237 target 61209", 5, 2},
      {"the unit is off when resolving by host name", 0, "far", {}, {{10001, 0}}, "c(far)", true,
       "10001/0 op 61231 target 61209", 0, 2},
      {"a local manager failure without a host name", 5, "", {{10000, 3}}, {}, "l", true,
       "10000/3 op 61231 target 61209", 5, 2},
  };
  for (const Case& c : cases) {
    Rig r;
    r.calls.listAnswers = c.list;
    r.calls.capabilityAnswers = c.capability;
    // Differs from the starting record in both identifier and handle, so each row shows what was
    // taken over: a renewal by identifier changes only hFU to 21, one by host name also changes
    // the identifier to 9.
    r.calls.capabilityUnit = {slm(9), 21, "Far", ""};
    r.calls.folders = {{7, "Scans", true}, {30000, "", false}};
    BrowseServer::Fields f;
    f.hFU = c.hFU;
    f.SlmId = slm(2);
    f.HostName = c.host;
    f.FUName = "Far";
    // The test keeps its own reference because the listing thread updates this record in place,
    // and the renewed fields are read from it afterwards.
    auto s = std::make_shared<BrowseServer>(f);
    Browser::ListOutcome got;
    ASSERT_TRUE(r.browser.startListing(s, [&](const Browser::ListOutcome& o) { got = o; }));
    r.browser.wait();
    r.gui.run();
    std::string kinds;
    for (const auto& call : r.calls.calls()) {
      if (!kinds.empty()) kinds += " ";
      kinds += call.kind;
      // FakeCalls turns a null host into an empty string, so "c()" is a query by identifier and
      // "c(far)" one by host name.
      if (call.kind == 'c') kinds += "(" + call.host + ")";
    }
    EXPECT_EQ(kinds, c.calls) << c.name;
    EXPECT_EQ(got.failed, c.failed) << c.name;
    EXPECT_EQ(got.errorText, c.error) << c.name;
    const auto after = s->fields();
    EXPECT_EQ(after.hFU, c.hFUAfter) << c.name;
    EXPECT_EQ(after.SlmId.bytes[4], c.idAfter) << c.name;
    EXPECT_EQ(after.listed, !c.failed) << c.name;
    if (!c.failed) EXPECT_EQ(after.folders.size(), 2u) << c.name;  // the dialog hides 30000
  }
}

TEST(TransferBrowse, ExpandingTwiceStartsOneListing) {
  Rig r;
  // The closed gate keeps the first listing unfinished, so the second start is certain to meet one
  // in progress.
  r.calls.hold();
  BrowseServer::Fields f;
  f.hFU = 3;
  f.SlmId = slm(1);
  auto s = std::make_shared<BrowseServer>(f);
  int done = 0;
  EXPECT_TRUE(r.browser.startListing(s, [&](const Browser::ListOutcome&) { ++done; }));
  EXPECT_FALSE(r.browser.startListing(s, [&](const Browser::ListOutcome&) { ++done; }));
  // A call is recorded before it blocks at the gate, so the thread is now inside its listing and
  // the count of 1 cannot drop until release().
  r.calls.waitCalls(1);
  EXPECT_EQ(r.threads.load(), 1);
  r.calls.release();
  r.browser.wait();
  r.gui.run();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(r.calls.calls().size(), 1u);
  // A listing whose dialog is gone does not stop a new dialog from listing.
  r.calls.hold();
  EXPECT_TRUE(r.browser.startListing(s, [&](const Browser::ListOutcome&) { ++done; }));
  // Drops the callback of the listing still held at the gate. The next start is accepted although
  // that thread has not ended, and done rises by one only, from 1 to 2.
  r.browser.disconThread();
  EXPECT_TRUE(r.browser.startListing(s, [&](const Browser::ListOutcome&) { ++done; }));
  r.calls.release();
  r.browser.wait();
  r.gui.run();
  EXPECT_EQ(done, 2);
}

TEST(TransferBrowse, DocumentManagerFoldersAndHandleRenewal) {
  Rig r;
  // The first listing uses the handle 1 from localHfu and fails, the capability query returns 44,
  // and the third call lists again with 44. The new handle is also written back to the shared
  // localHfu.
  r.calls.listAnswers = {{10000, 1}};
  r.calls.capabilityUnit = {SLMID{}, 44, "Quarrix Varnok", kDocumentManagerProduct};
  r.calls.folders = {{30000, "System", true}, {5, "", false}, {8, "", true}};
  Browser::DmOutcome got;
  r.browser.startDocumentManager([&](const Browser::DmOutcome& o) { got = o; });
  r.browser.wait();
  r.gui.run();
  EXPECT_EQ(r.localHfu.load(), 44);
  ASSERT_FALSE(got.failed);
  ASSERT_EQ(got.folders.size(), 3u);  // every listed folder; the dialog hides the system ones
  // Runs parallel to folders. Folder 8 has a comment that is empty and folder 5 has none, and the
  // two must stay distinct.
  EXPECT_EQ(got.hasComment, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(r.browser.documentManagerFolders().size(), 3u);
  const auto calls = r.calls.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].hFU, 1);
  EXPECT_EQ(calls[2].hFU, 44);

  r.calls.listAnswers = {{10004, 0}};
  r.browser.refreshDestinations();
  r.browser.startDocumentManager([&](const Browser::DmOutcome& o) { got = o; });
  r.browser.wait();
  r.gui.run();
  EXPECT_TRUE(got.failed);
  // The target is 61210 here, where the server listings above give 61209, so the text tells a
  // document manager failure from a server's.
  EXPECT_EQ(got.errorText, "10004/0 op 61231 target 61210");
  // The three folders of the first run must not survive the failed listing.
  EXPECT_TRUE(r.browser.documentManagerFolders().empty());
}

}  // namespace
