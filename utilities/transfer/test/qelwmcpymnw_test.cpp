// The transfer utility's windows offscreen, over a scripted client library: the menus follow
// the worker's idle flag, Pause and Restart; the log view keeps `Log` rows that arrive from
// another thread; the worker's request opens the definition dialog on the GUI thread; the
// definition dialog hides the system folders, refuses a duplicate with 61334, lists a server
// once however often it is expanded, and its edits count bytes; the close waits for the browse
// and worker threads; a signal closes an open dialog first and asks nothing; pictures of the
// windows in English and Japanese.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "qelres.h"
#include "qeluishot.h"
#include "qeluiwait.h"
#include "qelwmcpybox.h"
#include "qelwmcpybrwfake.h"
#include "qelwmcpydlg.h"
#include "qelwmcpymdl.h"
#include "qelwmcpymnw.h"
#include "qelwmcpyopp.h"
#include "qelwmcpyreg.h"
#include "qelwmcpytxt.h"

using namespace qelwmcpy;
using namespace qelwmcpybrwtest;

namespace {

// Drives the real windows with a fake client library and scripted user answers. Rig builds
// settings, browser and main frame over a clean registry; a test changes the control flags or
// emits signals, then reads widgets, settings and registry. Modal boxes and dialogs block the call
// that opens them, so their answer is armed with whenShown before that call. Work from other
// threads reaches the windows through the event loop, which is why tests wait with waitFor, and
// the fake's hold() and release() fix the moment a browse call completes.
QMessageBox* openBox() { return qelui::topLevel<QMessageBox>(); }

// Null while no such dialog is open, which lets the polling callbacks use it as their "not yet"
// answer.
DefinitionDialog* openDefinition() {
  return dynamic_cast<DefinitionDialog*>(qelui::topLevel<QDialog>("dialog130"));
}
OptionSheet* openSheet() { return dynamic_cast<OptionSheet*>(qelui::topLevel<QDialog>("optionSheet")); }

// Answers the next message box with which; *text receives its text.
void answer(QMessageBox::StandardButton which, QString* text = nullptr) {
  // Returning false keeps the poll going until the box is there. The caller has to arm this before
  // the command that opens the box, because that command does not return until the box is closed.
  qelui::whenShown([which, text] {
    QMessageBox* b = openBox();
    if (b == nullptr) return false;
    // Read before the click, which closes the box.
    if (text != nullptr) *text = b->text();
    b->button(which)->click();
    return true;
  });
}

// Handles events between the checks, so queued calls from other threads can run here; a plain
// sleep would hold up the very result it waits for. False means that the time ran out.
bool waitFor(const std::function<bool()>& ready, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!ready()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

// Compares the whole text of the first column and returns null if no top-level item has it.
QTreeWidgetItem* topItem(QTreeWidget* w, const QString& text) {
  for (int i = 0; i < w->topLevelItemCount(); ++i)
    if (w->topLevelItem(i)->text(0) == text) return w->topLevelItem(i);
  return nullptr;
}

// The application's objects in miniature. The browser and the frame keep using calls, control and
// settings, which are declared above them and so outlive them.
struct Rig {
  FakeCalls calls;
  WorkerControl control;
  Settings settings{qelreg::Registry::machine(), nullptr};
  std::unique_ptr<Browser> browser;
  std::unique_ptr<MainFrame> frame;
  int checks = 0;
  // What the scripted document manager check returns: 0 lets Restart go ahead, another value keeps
  // the transfer off.
  int checkAnswer = 0;
  int timeOuts = 0;
  int forceCloses = 0;

  Rig() {
    // Definitions and options are written through to the machine registry, so those of the test
    // before have to go first.
    qelreg::Registry::machine().deleteTree(kDtuKey);
    settings.load(Options{}, {});
    browser = std::make_unique<Browser>(
        calls, control.threadCount, control.localHFU,
        [](std::function<void()> fn) {
          // Queues the browser's results to the application object, so they run on the GUI thread
          // and only once events are handled.
          QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
        },
        nullptr);
    // Holds the system folders 30000 to 30002 on purpose, for the check that the dialog hides
    // them, and a folder without a comment.
    browser->setDocumentManagerFolders({{5, "Inbox"}, {30000, "System"}, {30001, "Errors"},
                                        {30002, "Records"}, {8, ""}});
    FrameCalls fc;
    fc.initialize = [](int* d) {
      *d = 0;
      return 0;
    };
    // Only counted, so a test can tell whether the client library would have been called.
    fc.setTimeOut = [this](int) { ++timeOuts; };
    fc.forceClose = [this] { ++forceCloses; };
    fc.checkDocumentManager = [this] {
      ++checks;
      return checkAnswer;
    };
    frame = std::make_unique<MainFrame>(settings, control, *browser, calls, fc);
    if (!frame->create()) qFatal("create failed");
    frame->restorePlacement();
    frame->refreshTransfer();
    frame->show();
  }
  // Members would be destroyed in reverse order, the frame first. The resets end the browser first
  // instead, after stop is set.
  ~Rig() {
    control.stop.store(true);
    browser.reset();
    frame.reset();
  }
  // Recomputes the menus before it answers, so the result follows the control flags that the test
  // has just set.
  bool on(int id) {
    frame->updateMenus();
    return frame->action(id)->isEnabled();
  }
  void define(uint8_t unit, uint32_t folder, int state = 1) {
    TransferInfo t;
    t.SlmId = slm(unit);
    t.FUName = "Unit" + std::to_string(unit);
    t.FolderId = folder;
    t.destinations = {{5, "Inbox"}};
    t.State = state;
    settings.appendTransfers({t});
    frame->refreshTransfer();
  }
};

}  // namespace

// Qt Test runs each private slot as a test of its own, with cleanup() after each.
class TransferWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  // Undoes the language that pictures() sets, also when that test ends early on a failed check.
  void cleanup() { qelres::resetLanguage(); }

  void menusFollowIdlePauseAndRestart() {
    Rig r;
    r.define(1, 10);
    r.define(2, 20, 0);
    // Stands for a busy worker: no thread runs here, the two flags alone drive the menus.
    r.control.idle.store(false);
    r.control.running.store(true);
    QVERIFY(r.on(kCmdPause));
    for (int id : {kCmdRestart, kCmdAddTransfer, kCmdOptions, kCmdClearLog, kCmdSaveLog})
      QVERIFY2(!r.on(id), qPrintable(QString::number(id)));
    QVERIFY(r.on(kCmdExit));
    QVERIFY(r.frame->command(kCmdPause));
    // Pause only clears running. The other commands come back when the worker reports idle, which
    // the next step plays.
    QVERIFY(!r.control.running.load());
    r.control.idle.store(true);  // the worker has stopped
    QVERIFY(!r.on(kCmdPause));
    QVERIFY(r.on(kCmdRestart));
    QVERIFY(!r.on(kCmdTransferProperties));  // nothing selected
    r.frame->listView()->topLevelItem(0)->setSelected(true);
    r.frame->listView()->topLevelItem(1)->setSelected(true);
    // With one enabled and one disabled row selected both commands make sense, while Properties
    // needs a single row.
    QVERIFY(r.on(kCmdEnableTransfer));
    QVERIFY(r.on(kCmdDisableTransfer));
    QVERIFY(!r.on(kCmdTransferProperties));
    r.frame->listView()->topLevelItem(1)->setSelected(false);
    // Only the enabled row is still selected, so there is nothing left to enable.
    QVERIFY(!r.on(kCmdEnableTransfer));
    // Restart: the check answers, the transfer runs again.
    QVERIFY(r.frame->command(kCmdRestart));
    QCOMPARE(r.checks, 1);
    QVERIFY(r.control.running.load());
    // Restart itself clears idle, so the menus change at once without waiting for the worker.
    QVERIFY(!r.control.idle.load());
    QVERIFY(r.on(kCmdPause));
    QVERIFY(!r.on(kCmdRestart));
    QCOMPARE(r.frame->listView()->topLevelItemCount(), 2);
    // A document manager that is not started (the check tells the operator): the transfer
    // stays off.
    r.control.idle.store(true);
    r.checkAnswer = 264;
    QVERIFY(r.frame->command(kCmdRestart));
    QVERIFY(!r.control.running.load());
    // Idle has to stay set after the refused restart, or the menus would stay locked as if a
    // worker were running.
    QVERIFY(r.control.idle.load());
  }

  void deleteAsksOnceAndEnableDisableWriteThrough() {
    Rig r;
    r.define(1, 10);
    r.define(2, 20);
    r.define(3, 30);
    r.define(4, 40);
    // Rows 0, 1 and 3 leave a gap, so a delete that used shifted indexes would remove the wrong
    // definition; folder 30 has to survive.
    for (int i : {0, 1, 3}) r.frame->listView()->topLevelItem(i)->setSelected(true);
    QString text;
    // Answers one box only, although three rows are deleted.
    answer(QMessageBox::Ok, &text);
    QVERIFY(r.frame->command(kCmdDeleteTransfer));
    QCOMPARE(text, qtext(61335));
    std::vector<TransferInfo> stored;
    // Loads from the registry rather than from the settings, to see that the deletion was written
    // through.
    LoadTransfer(qelreg::Registry::machine(), {}, nullptr, &stored);
    QCOMPARE(stored.size(), size_t{1});
    QCOMPARE(stored[0].FolderId, 30u);
    r.frame->listView()->topLevelItem(0)->setSelected(true);
    QVERIFY(r.frame->command(kCmdDisableTransfer));
    stored.clear();
    LoadTransfer(qelreg::Registry::machine(), {}, nullptr, &stored);
    QCOMPARE(stored[0].State, 0);
    // A double click (or Return) on a disabled definition opens nothing.
    emit r.frame->listView()->itemDoubleClicked(r.frame->listView()->topLevelItem(0), 0);
    QVERIFY(openDefinition() == nullptr);
  }

  void aFailedClientLibraryStartIsFatal() {
    FakeCalls calls;
    WorkerControl control;
    Settings settings(qelreg::Registry::machine(), nullptr);
    Browser browser(calls, control.threadCount, control.localHFU, [](std::function<void()>) {}, nullptr);
    // Both codes make create() fail, but only 10000 shows a box, with the detail value in hex
    // behind the text.
    for (int rc : {10000, 87}) {
      FrameCalls fc;
      fc.initialize = [rc](int* d) {
        *d = 0x10000110;
        return rc;
      };
      MainFrame frame(settings, control, browser, calls, fc);
      QString text;
      bool shown = false;
      qelui::whenShown([&] {
        QMessageBox* b = openBox();
        if (b == nullptr) return false;
        shown = true;
        text = b->text();
        b->button(QMessageBox::Ok)->click();
        return true;
      }, 30);
      QVERIFY(!frame.create());
      QTest::qWait(400);  // the box, if any, has been answered
      QCOMPARE(shown, rc == 10000);  // only 10000 says so
      if (rc == 10000) QCOMPARE(text, qtext(61348) + " : 0x10000110");
    }
  }

  void headerClickSortsAndTheOrderIsStored() {
    Rig r;
    r.define(9, 1);
    r.define(3, 2);
    r.define(5, 3);
    r.control.idle.store(false);
    emit r.frame->listView()->header()->sectionClicked(0);  // not while the worker runs
    // Still the first definition added: the click was ignored because idle is false.
    QCOMPARE(r.settings.transfers()[0].FolderId, 1u);
    r.control.idle.store(true);
    emit r.frame->listView()->header()->sectionClicked(0);
    std::vector<TransferInfo> stored;
    LoadTransfer(qelreg::Registry::machine(), {}, nullptr, &stored);
    QCOMPARE(stored.size(), size_t{3});
    // The units were added as 9, 3, 5 and are stored as 3, 5, 9, so the sort changes the stored
    // order and not just the view.
    QCOMPARE(stored[0].FUName, std::string("Unit3"));
    QCOMPARE(stored[2].FUName, std::string("Unit9"));
    QCOMPARE(r.frame->listView()->topLevelItem(0)->text(0), QString("Unit3(0.0.0.3)"));
    emit r.frame->listView()->header()->sectionClicked(0);  // then descending
    QCOMPARE(r.settings.transfers()[0].FUName, std::string("Unit9"));
  }

  void addServerByHostNameIsStoredAndAKnownUnitIsSelected() {
    Rig r;
    r.calls.units = {{slm(7), 3, "Unit7", "Other"}};
    DefinitionDialog d(r.frame.get(), r.settings, *r.browser, r.calls, -1, nullptr);
    d.show();
    QVERIFY(waitFor([&] { return topItem(d.tree(), "Unit7(0.0.0.7)") != nullptr; }));
    // Arms the answer for the modal host dialog that addServer() opens; it has to be called before
    // addServer() each time.
    auto typeHost = [](const char* host) {
      qelui::whenShown([host] {
        auto* a = dynamic_cast<AddServerDialog*>(qelui::topLevel<QDialog>("dialog134"));
        if (a == nullptr) return false;
        a->hostEdit()->setText(host);
        a->accept();
        return true;
      });
    };
    // A new unit: an external server, written through at once.
    r.calls.capabilityUnit = {slm(8), 21, "Far", ""};
    typeHost("far.example");
    d.addServer();
    // An external server is listed with its host name, where a unit found by the listing shows its
    // address.
    QVERIFY(topItem(d.tree(), "Far(far.example)") != nullptr);
    std::vector<ServerInfo> stored;
    LoadExtServer(qelreg::Registry::machine(), &stored);
    QCOMPARE(stored.size(), size_t{1});
    QCOMPARE(stored[0].HostName, std::string("far.example"));
    // A unit that the tree shows already: 61364, and its item is selected.
    r.calls.capabilityUnit = {slm(7), 3, "Unit7", ""};
    typeHost("near.example");
    QString text;
    // Armed after typeHost() and before addServer(): the box comes up only once the host dialog
    // has been accepted, within the same call.
    qelui::whenShown([&text] {
      QMessageBox* b = openBox();
      if (b == nullptr) return false;
      text = b->text();
      b->button(QMessageBox::Ok)->click();
      return true;
    }, 600);
    d.addServer();
    QCOMPARE(text, qtext(61364));
    // The unit is recognised by its address although another host name was typed, so the item from
    // the listing is reused.
    QCOMPARE(d.tree()->currentItem(), topItem(d.tree(), "Unit7(0.0.0.7)"));
    // A host that does not answer: 61259, nothing added.
    r.calls.capabilityAnswers = {{10001, 0}};
    typeHost("gone.example");
    qelui::whenShown([&text] {
      QMessageBox* b = openBox();
      if (b == nullptr) return false;
      text = b->text();
      b->button(QMessageBox::Ok)->click();
      return true;
    }, 600);
    d.addServer();
    QCOMPARE(text, qtext(61259));
    QCOMPARE(r.browser->extServers().size(), size_t{1});
    // Lets the browse threads end before the dialog and the rig are destroyed.
    r.browser->wait();
  }

  void logViewKeepsLogRowsFromAnyThread() {
    Rig r;
    Options o = r.settings.options();
    o.Log = 10;
    r.settings.setOptions(o);
    std::thread worker([&] {
      for (int i = 0; i < 25; ++i) {
        LogRow row;
        row.image = i % 2 ? kLogImageSuccess : kLogImageFailure;
        row.contents = "row " + std::to_string(i);
        r.frame->logSink().AddLog(row);
      }
    });
    worker.join();
    // The 25 rows are queued by now, but no event has been handled since, so the view is still
    // empty.
    QCOMPARE(r.frame->logView()->topLevelItemCount(), 0);  // nothing touched off the GUI thread
    // Waits for both the row store and the view, because the view's last item is what shows that
    // it has caught up.
    QVERIFY(waitFor([&] { return r.frame->logRows().rows().size() == 10 &&
                                 r.frame->logView()->topLevelItem(9) != nullptr &&
                                 r.frame->logView()->topLevelItem(9)->text(2) == "row 24"; }));
    QCOMPARE(r.frame->logView()->topLevelItemCount(), 10);
    // 25 rows with a cap of 10 leave rows 15 to 24.
    QCOMPARE(r.frame->logView()->topLevelItem(0)->text(2), QString("row 15"));
  }

  void workerRequestOpensTheDialogOnTheGuiThread() {
    Rig r;
    r.calls.units = {};
    std::atomic<bool> returned{false};
    QThread* shownOn = nullptr;
    qelui::whenShown([&] {
      auto* d = openDefinition();
      if (d == nullptr) return false;
      shownOn = QThread::currentThread();
      d->reject();
      return true;
    });
    std::thread worker([&] {
      r.frame->observer().RequestDefinition();
      returned.store(true);
    });
    // Handles events while the worker waits. Joining the worker first would block the one thread
    // that can show the dialog.
    QVERIFY(waitFor([&] { return returned.load(); }));
    worker.join();
    QCOMPARE(shownOn, qApp->thread());
    r.browser->wait();
  }

  void definitionDialogHidesSystemFoldersRefusesDuplicatesListsOnce() {
    Rig r;
    r.define(7, 12);  // Unit7's folder 12 is defined already
    r.calls.units = {{slm(7), 3, "Unit7", "Other"}, {SLMID{}, 1, "Local", kDocumentManagerProduct}};
    r.calls.folders = {{30000, "System", true}, {12, "Scans", true}, {30001, "", false},
                       {30002, "", false}, {14, "", false}};
    // Holds the unit listing back, so the destinations checked next cannot have come from it.
    r.calls.hold();
    DefinitionDialog d(r.frame.get(), r.settings, *r.browser, r.calls, -1, [&] { r.frame->refreshTransfer(); });
    d.show();
    // The destinations: the manager's folders without 30000 to 30002.
    QCOMPARE(d.list()->topLevelItemCount(), 2);
    QCOMPARE(d.list()->topLevelItem(0)->text(0), QString("5"));
    QCOMPARE(d.list()->topLevelItem(1)->text(0), QString("8"));
    r.calls.release();
    QVERIFY(waitFor([&] { return topItem(d.tree(), "Unit7(0.0.0.7)") != nullptr; }));
    QVERIFY(topItem(d.tree(), "Local(Local)") == nullptr);  // ShowDM 0: the manager is not shown
    QTreeWidgetItem* server = topItem(d.tree(), "Unit7(0.0.0.7)");
    // Keeps the folder listing open while the item is collapsed and expanded again; that second
    // expansion must not start another one.
    r.calls.hold();
    server->setExpanded(true);
    server->setExpanded(false);
    server->setExpanded(true);
    r.calls.release();
    QVERIFY(waitFor([&] { return server->childCount() == 2; }));
    // Lets a surplus listing finish too, so that it would be counted below.
    r.browser->wait();
    int listings = 0;
    for (const auto& c : r.calls.calls()) listings += c.kind == 'l';
    QCOMPARE(listings, 1);
    QCOMPARE(server->child(0)->text(0), QString("12(Scans)") + qtext(61361));  // used already
    QCOMPARE(server->child(1)->text(0), QString("14"));
    // The same folder again: 61334, nothing is added.
    d.tree()->setCurrentItem(server->child(0));
    d.list()->topLevelItem(0)->setSelected(true);
    QString text;
    answer(QMessageBox::Ok, &text);
    // Returns only after the box has been answered, so text is filled in on the next line.
    d.okButton()->click();
    QCOMPARE(text, qtext(61334));
    QCOMPARE(r.settings.transfers().size(), size_t{1});
    // Another folder is taken and marked; the dialog stays open with "Done".
    d.tree()->setCurrentItem(server->child(1));
    d.list()->topLevelItem(1)->setSelected(true);
    d.okButton()->click();
    QCOMPARE(r.settings.transfers().size(), size_t{2});
    // The destination selected for the refused attempt is still selected, and the one added above
    // makes two.
    QCOMPARE(r.settings.transfers()[1].destinations.size(), size_t{2});
    QCOMPARE(server->child(1)->text(0), QString("14") + qtext(61361));
    QCOMPARE(d.cancelButton()->text(), qtext(61266));
    QCOMPARE(r.frame->listView()->topLevelItemCount(), 2);
    QVERIFY(d.isVisible());
    // Byte limits: a 1025th byte is refused, a character is never cut.
    d.ownerEdit()->setText(QString(1023, 'a'));
    QTest::keyClicks(d.ownerEdit(), "b");
    QTest::keyClicks(d.ownerEdit(), "c");
    QCOMPARE(d.ownerEdit()->text().toUtf8().size(), 1024);
    d.commentEdit()->setText(QString(1023, 'a'));
    d.commentEdit()->setCursorPosition(1023);
    // This character takes 3 bytes in UTF-8: 1023 + 3 is 1026, so it is refused as a whole rather
    // than cut to fit.
    d.commentEdit()->insert(QString::fromUtf8("文"));  // as typing it does
    QCOMPARE(d.commentEdit()->text(), QString(1023, 'a'));
    d.passwordEdit()->setText(QString::fromUtf8("文").repeated(22));
    // 22 characters would be 66 bytes; 21 whole ones are kept, 21 * 3 = 63.
    QCOMPARE(d.passwordEdit()->text().toUtf8().size(), 63);
  }

  void closeWaitsForTheThreads() {
    Rig r;
    // No worker thread exists here. The raised count alone makes the frame believe in one until it
    // is lowered again below.
    r.control.threadCount.fetch_add(1);  // the worker
    ServerInfo ext;
    ext.SlmId = slm(3);
    ext.hFU = 4;
    ext.HostName = "far";
    ext.FUName = "Far";
    r.browser->syncExtServers({ext});
    r.calls.hold();
    r.browser->startListing(r.browser->extServers()[0], [](const Browser::ListOutcome&) {});
    // Makes sure that the listing has reached the held call, so a browse thread is really busy
    // when the window is closed.
    r.calls.waitCalls(1);
    answer(QMessageBox::Cancel);
    // Cancel in the box leaves everything as it was: the window stays and no exit has begun.
    r.frame->close();
    QVERIFY(r.frame->isVisible());
    QVERIFY(!r.frame->exiting());
    answer(QMessageBox::Ok);
    r.frame->close();
    QVERIFY(r.frame->exiting());
    QVERIFY(r.control.stop.load());
    // The forced close comes once, at the start of the exit, to free calls that are still waiting
    // for a unit.
    QCOMPARE(r.forceCloses, 1);
    QCOMPARE(r.frame->statusBar()->currentMessage(), qtext(61277));
    QTest::qWait(300);
    QVERIFY(r.frame->isVisible());  // the listing and the worker still run
    // The two waits are ended one by one, so each is shown to hold the window open by itself.
    r.calls.release();
    r.browser->wait();
    QTest::qWait(300);
    QVERIFY(r.frame->isVisible());  // the worker still runs
    r.control.threadCount.fetch_sub(1);
    QVERIFY(waitFor([&] { return !r.frame->isVisible(); }));
    Options stored;
    LoadOption(qelreg::Registry::machine(), &stored);
    // -1 is what the options hold while no placement has been stored.
    QVERIFY(stored.left != -1);  // the placement was written through
  }

  void signalClosesTheDialogFirstAndAsksNothing() {
    Rig r;
    bool closedDialog = false;
    qelui::whenShown([&] {
      auto* s = openSheet();
      if (s == nullptr) return false;
      r.frame->endSession();  // as the signal's notifier does
      // Looks again 50 ms later, because the sheet can only close after this callback has returned
      // to its event loop.
      QTimer::singleShot(50, [&] { closedDialog = openSheet() == nullptr; });
      return true;
    });
    // Blocks in the modal sheet until endSession() has closed it.
    r.frame->command(kCmdOptions);
    QVERIFY(waitFor([&] { return !r.frame->isVisible(); }));
    QVERIFY(closedDialog);
    QVERIFY(openBox() == nullptr);
  }

  void optionSheetRangesAndTimeOut() {
    Rig r;
    bool folderHidden = false;
    qelui::whenShown([&] {
      auto* s = openSheet();
      if (s == nullptr) return false;
      folderHidden = !s->folderEdit()->isVisible();
      s->intervalEdit()->setText("0");
      QString text;
      // Armed from within the sheet's own callback, because accept() opens a second modal box over
      // the sheet when it refuses the interval 0.
      answer(QMessageBox::Ok, &text);
      s->accept();
      // Had the 0 been taken, the sheet would be closed here, and the comparison with 60 below
      // fails.
      if (!s->isVisible()) return true;
      s->intervalEdit()->setText("60");
      s->accept();
      return true;
    });
    r.frame->command(kCmdOptions);
    QVERIFY(folderHidden);
    QCOMPARE(r.settings.options().Interval, 60);
    QCOMPARE(r.timeOuts, 0);  // TimeOut unchanged: qelxsSetTimeOut is not called
  }

  void pictures() {
    for (auto lang : {qelres::Language::English, qelres::Language::Japanese}) {
      // Set before the Rig is built, since the frame creates its menus and texts for the current
      // language.
      qelres::setLanguage(lang);
      const std::string suffix = lang == qelres::Language::English ? "en" : "ja";
      Rig r;
      r.define(7, 12);
      r.define(8, 3, 0);
      LogRow row;
      row.image = kLogImageSuccess;
      row.contents = "Document stored.";
      row.FUName = "Unit7";
      row.SlmId = slm(7);
      row.FolderId = 12;
      row.documentNumber = "17";
      row.destinationNumber = "5";
      row.destinationComment = "Inbox";
      r.frame->logSink().AddLog(row);
      // The row was queued by the sink, so the picture has to wait until it is in the view.
      QVERIFY(waitFor([&] { return r.frame->logView()->topLevelItemCount() == 1; }));
      r.frame->statusBar()->showMessage(qtext(61244));
      QVERIFY(!qelui::shot(r.frame.get(), "main-" + suffix).empty());
      for (const char* name : {"menuFile", "menuTool", "menuHelp"}) {
        auto* m = r.frame->findChild<QMenu*>(name);
        QVERIFY(m != nullptr);
        m->popup(r.frame->mapToGlobal(QPoint(0, 20)));
        QVERIFY(waitFor([m] { return m->isVisible(); }));
        QVERIFY(!qelui::shot(m, std::string(name) + "-" + suffix).empty());
        m->hide();
      }
      // The Japanese File menu has no V1.1 import; its Help menu adds Help before the about item.
      QCOMPARE(r.frame->action(kCmdOpenV11) != nullptr, lang == qelres::Language::English);
      QCOMPARE(r.frame->action(kCmdHelp) != nullptr, lang == qelres::Language::Japanese);
      r.calls.units = {{slm(7), 3, "Unit7", "Other"}};
      r.calls.folders = {{12, "Scans", true}, {14, "Contracts", true}};
      {
        DefinitionDialog d(r.frame.get(), r.settings, *r.browser, r.calls, 0, nullptr);
        d.show();
        // The test expands nothing itself: opened on definition 0, the dialog lists that
        // definition's server on its own.
        QVERIFY(waitFor([&] { return d.tree()->topLevelItemCount() > 0 &&
                                     d.tree()->topLevelItem(0)->childCount() == 2; }));
        QVERIFY(!qelui::shot(&d, "definition-" + suffix).empty());
      }
      r.browser->wait();
      OptionSheet sheet(r.frame.get(), optionPagesFrom(r.settings.options()));
      sheet.show();
      sheet.pages()->setCurrentIndex(1);
      QVERIFY(!qelui::shot(&sheet, "options-" + suffix).empty());
    }
  }
};

// Supplies main() with a QApplication and runs the slots. The .moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TransferWindowsTest)
#include "qelwmcpymnw_test.moc"
