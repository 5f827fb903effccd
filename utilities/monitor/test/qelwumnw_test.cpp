// The main window offscreen, its worker against the client library's scripted unit: the state
// controls (check boxes, result list and retry menu only for a local server), Retry with nothing
// checked posts nothing, a retry of checked rows fills the result list before the next record,
// change destination waits for the folder list instead of claiming there is none, the log saved
// as CSV with a comma in a row, and the set-up dialog's checks. Pictures in the test's shots.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qelres.h"
#include "qeluishot.h"
#include "qelwdmsg.h"
#include "qelwudlg.h"
#include "qelwumnw.h"
#include "qelxsfake.h"

using namespace qelwu;
using qelxsfake::Unit;

namespace {

bool waitFor(const std::function<bool()>& cond, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

class FrameTest : public QObject {
  Q_OBJECT

  qelreg::Registry& reg() { return qelreg::Registry::machine(); }
  void park(int errorDoc, int record, uint32_t dest, const std::string& date,
            const std::string& folder) {
    Unit::instance().addDoc(kErrorDocumentFolder, qelxsfake::Doc{errorDoc, "", "", {{1011, "d"}}});
    Unit::instance().addDoc(
        kErrorMessageFolder,
        qelxsfake::Doc{record, "",
                       date + "\tScanner\t\thost\t" + folder + "\t" + std::to_string(dest) + "\t" +
                           std::to_string(record) + "\t" + std::to_string(errorDoc) + "\tfailed",
                       {}});
  }
  // A window over a local server that answers, with its error list taken.
  struct Setup {
    Worker worker;
    App app;
    Frame frame;
    Setup(qelreg::Registry& reg) : worker(reg), app(reg, worker), frame(app, worker) {}
    ~Setup() {
      frame.shutdown();
      worker.stop();
    }
  };
  std::unique_ptr<Setup> localWindow() {
    auto s = std::make_unique<Setup>(reg());
    s->worker.start();
    Options o;
    s->app.applySetup(o, &s->frame);
    s->frame.ask = [](const QString&) { return true; };
    s->frame.tell = [this](const QString& t) { told_.push_back(t.toStdString()); };
    s->frame.show();
    waitFor([&] { return s->worker.server().running == 1 && s->worker.folderListLoaded(); });
    QTest::qWait(50);
    s->frame.applyState();
    return s;
  }
  std::vector<std::string> told_;

 private slots:
  void initTestCase() {
    qelres::setLanguage(qelres::Language::English);
    const uint16_t port = qelxsfake::freePort();
    QCOMPARE(Unit::instance().start(port, 31, "Varnok Test"), 0);
    int detail = 0;
    QCOMPARE(qelxsInitializeD(&detail), 0);
    qelxsSetTimeOut(5);
  }
  void cleanupTestCase() {
    int detail = 0;
    qelxsTerminateD(&detail);
    Unit::instance().stop();
  }
  void init() {
    Unit::instance().setFault(qelxsfake::Fault::None);
    Unit::instance().setCommandFaults({});
    Unit::instance().clearDocs();
    told_.clear();
  }

  void localServerGetsCheckBoxesAndTheRetryControls() {
    park(501, 601, 10, "20261219041500", "Inbox");
    park(502, 602, 11, "2026/12/19 05:00:00", "North");
    auto s = localWindow();
    s->worker.errorList(&s->frame);
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 2; }));
    QTreeWidget* list = s->frame.errorList();
    // Newest first, by time though the texts differ in form.
    QCOMPARE(list->topLevelItem(0)->text(0), QString("2026/12/19 05:00:00"));
    QCOMPARE(list->topLevelItem(1)->text(0), QString("2026/12/19 04:15:00"));
    QCOMPARE(list->topLevelItem(0)->data(0, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(s->frame.resultList()->isVisible());
    QVERIFY(s->frame.retryButton()->isVisible());
    QVERIFY(!s->frame.retryButton()->isEnabled());
    QVERIFY(s->frame.monitorButton()->extraText().startsWith("Local ["));
    qelui::shot(&s->frame, "local");

    // Retry with nothing checked: nothing is posted, the button is as before.
    s->worker.stop();
    s->frame.onRetry();
    QCOMPARE(s->worker.pending(), size_t(0));
    QVERIFY(!s->frame.retryButton()->isEnabled());
    QVERIFY(!s->frame.retryRunning());
  }

  void aSecondRetryPressCancelsTheRestAndTheProgressCloses() {
    for (int i = 0; i < 3; ++i)
      park(501 + i, 601 + i, 10, "2026121904150" + std::to_string(i), "Inbox");
    auto s = localWindow();
    s->worker.errorList(&s->frame);
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 3; }));
    Unit::instance().setCommandFaults(
        {qelxsfake::CommandFault{QELWD_TAG_COPY_DOC, 1, qelxsfake::Fault::Delay, 0, "", 500}});
    for (int i = 0; i < 3; ++i)
      s->frame.errorList()->topLevelItem(i)->setCheckState(0, Qt::Checked);
    s->frame.onRetry();
    auto* progress = s->frame.findChild<ProgressDialog*>();
    QVERIFY(progress != nullptr && progress->isVisible());
    QVERIFY(waitFor([&] { return Unit::instance().commandCount(QELWD_TAG_COPY_DOC) == 1; }));
    s->frame.onRetry();  // the second press: cancel
    QVERIFY(waitFor([&] { return !s->frame.retryRunning(); }));
    QCOMPARE(s->frame.resultList()->topLevelItemCount(), 3);
    QVERIFY(s->frame.resultList()->topLevelItem(0)->text(2).endsWith("[Done]"));
    QVERIFY(s->frame.resultList()->topLevelItem(1)->text(2).endsWith("[Cancelled]"));
    QVERIFY(s->frame.resultList()->topLevelItem(2)->text(2).endsWith("[Cancelled]"));
    QVERIFY(s->frame.findChild<ProgressDialog*>() == nullptr ||
            !s->frame.findChild<ProgressDialog*>()->isVisible());
    QVERIFY(!s->frame.retryButton()->lamp());
  }

  void deleteWithoutChecksTakesTheSelectedRow() {
    park(501, 601, 10, "20261219041500", "Inbox");
    park(502, 602, 11, "20261219041600", "South");
    auto s = localWindow();
    s->worker.errorList(&s->frame);
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 2; }));
    QTreeWidgetItem* row = s->frame.errorList()->topLevelItem(1);  // the older: 601
    s->frame.errorList()->setCurrentItem(row);
    s->frame.onDelete();
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 1; }));
    QCOMPARE(s->frame.resultList()->topLevelItemCount(), 1);
    QVERIFY(s->frame.resultList()->topLevelItem(0)->text(2).startsWith("Delete [Done]"));
    QCOMPARE(Unit::instance().docs(kErrorMessageFolder).size(), size_t(1));
    QCOMPARE(Unit::instance().docs(kErrorMessageFolder)[0].id, 602);
    QVERIFY(s->frame.findChild<ProgressDialog*>() == nullptr);  // one record: no progress
  }

  void remoteServerIsMonitoredOnly() {
    park(501, 601, 10, "20261219041500", "Inbox");
    auto s = std::make_unique<Setup>(reg());
    s->worker.start();
    s->frame.tell = [this](const QString& t) { told_.push_back(t.toStdString()); };
    Options o;
    o.isLocal = 0;
    // Chosen by the search: addressed by its SLMID (the unit of this process on loopback).
    uint32_t port = 0;
    reg().getDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager",
                   "Port", &port);
    o.SlmId.bytes[0] = 1;
    o.SlmId.bytes[1] = 127;
    o.SlmId.bytes[4] = 1;
    o.SlmId.bytes[5] = static_cast<uint8_t>(port >> 8);
    o.SlmId.bytes[6] = static_cast<uint8_t>(port);
    s->app.applySetup(o, &s->frame);
    s->frame.show();
    QVERIFY(waitFor([&] { return s->worker.server().running == 1; }));
    QTest::qWait(100);
    s->frame.applyState();
    s->worker.errorList(&s->frame);
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 1; }));
    QVERIFY(!s->frame.errorList()->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());
    QVERIFY(!s->frame.resultList()->isVisible());
    QVERIFY(!s->frame.retryButton()->isVisible());
    QCOMPARE(s->frame.monitorButton()->extraText(), QString("? [127.0.0.1]"));
    qelui::shot(&s->frame, "remote");
    // Retry, change destination and delete do nothing for a remote server.
    s->frame.errorList()->setCurrentItem(s->frame.errorList()->topLevelItem(0));
    s->frame.onDelete();
    s->frame.onRetry();
    QTest::qWait(200);
    QCOMPARE(Unit::instance().docs(kErrorMessageFolder).size(), size_t(1));
    QCOMPARE(s->frame.resultList()->topLevelItemCount(), 0);
  }

  void retryOfCheckedRowsShowsEveryResultAndSavesTheLog() {
    park(501, 601, 10, "20261219041500", "Inbox, north");
    park(502, 602, 11, "20261219041600", "South");
    auto s = localWindow();
    s->worker.errorList(&s->frame);
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 2; }));
    int seenAtSecond = -1;
    // Results come one by one: when the second is asked for, the first is already shown.
    Unit::instance().setCommandFaults(
        {qelxsfake::CommandFault{QELWD_TAG_COPY_DOC, 2, qelxsfake::Fault::Delay, 0, "", 300}});
    for (int i = 0; i < 2; ++i)
      s->frame.errorList()->topLevelItem(i)->setCheckState(0, Qt::Checked);
    QVERIFY(s->frame.retryButton()->isEnabled());
    s->frame.onRetry();
    QVERIFY(s->frame.retryRunning());
    QVERIFY(waitFor([&] {
      if (Unit::instance().commandCount(QELWD_TAG_COPY_DOC) == 2 && seenAtSecond < 0)
        seenAtSecond = s->frame.resultList()->topLevelItemCount();
      return !s->frame.retryRunning();
    }));
    QCOMPARE(seenAtSecond, 1);
    QCOMPARE(s->frame.resultList()->topLevelItemCount(), 2);
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 0; }));
    qelui::shot(&s->frame, "after-retry");
    const std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/log.csv";
    s->frame.onSaveLog(QString::fromStdString(path));
    const std::string csv = readAll(path);
    QVERIFY2(csv.find(",Retry [Done],10,Scanner,\"Inbox, north\"\r\n") != std::string::npos,
             csv.c_str());
    QVERIFY(csv.find(",Retry [Done],11,Scanner,South\r\n") != std::string::npos);
  }

  void changeDestinationWaitsForTheFolderList() {
    park(501, 601, 10, "20261219041500", "Inbox");
    Unit::instance().addDoc(4096, qelxsfake::Doc{900, "", "x", {{1011, "d"}}});
    auto s = localWindow();
    s->worker.errorList(&s->frame);
    QVERIFY(waitFor([&] { return s->frame.errorList()->topLevelItemCount() == 1; }));
    // A fresh renewal leaves the worker without a folder list for a while; the folder list
    // is slow: the box opens when it has come, and no "no destination" is told.
    Unit::instance().setCommandFaults(
        {qelxsfake::CommandFault{QELWD_TAG_LIST_FOLDER, 0, qelxsfake::Fault::Delay, 0, "", 300}});
    s->worker.renewServer(s->worker.server(), nullptr);
    QVERIFY(waitFor([&] { return !s->worker.folderListLoaded(); }, 2000));
    QTest::qWait(50);
    s->frame.errorList()->setCurrentItem(s->frame.errorList()->topLevelItem(0));
    // The renewal empties nothing in the window (no reply asked); the row is there.
    s->frame.onChangeDestination();
    QVERIFY(waitFor([&] { return s->frame.folderBox() != nullptr; }));
    QVERIFY(told_.empty());
    QComboBox* box = s->frame.folderBox();
    int pick = -1;
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i).startsWith("4096")) pick = i;
    QVERIFY(pick >= 0);
    qelui::shot(&s->frame, "change-destination");
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, pick));
    QCOMPARE(s->frame.errorList()->topLevelItem(0)->text(1), QString("4096"));
    QCOMPARE(s->frame.errorList()->topLevelItem(0)->text(5), QString("Folder 4096"));
    bool changed = false;
    for (const DocInfo& d : s->worker.errorRecords())
      if (d.recordId == 601) changed = d.destinationFolderId == 4096;
    QVERIFY(changed);
  }

  void serverSearchListsOnlyUnitsOfTheProductWithAnAddress() {
    // The unit of this process answers as the local manager, with a zero SLMID: not a row.
    ServerDialog dlg(nullptr);
    dlg.show();
    QTreeWidget* list = dlg.findChild<QTreeWidget*>("servers");
    QVERIFY(waitFor([&] { return list->isEnabled(); }));
    QCOMPARE(list->topLevelItemCount(), 0);
    dlg.accept();  // nothing to choose: the dialog stays open
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), 0);
    qelui::shot(&dlg, "server-search");
    dlg.reject();
  }

  void setupChecksHostAndInterval() {
    Options old;
    old.Interval = 120;
    SetupDialog dlg(old, nullptr);
    dlg.findChild<QRadioButton*>("remote")->setChecked(true);
    dlg.findChild<QLineEdit*>("host")->setText("");
    SetupInput in = dlg.input();
    Options out;
    QCOMPARE(checkSetup(in, old, &out), int(kSetupNoHost));
    in.hostText = "server-b";
    in.intervalText = "59";
    QCOMPARE(checkSetup(in, old, &out), int(kSetupBadInterval));
    in.intervalText = "3600";
    QCOMPARE(checkSetup(in, old, &out), int(kSetupOk));
    QCOMPARE(out.HostName, std::string("server-b"));
    QCOMPARE(out.isLocal, 0);
    in.local = true;
    QCOMPARE(checkSetup(in, old, &out), int(kSetupOk));
    QVERIFY(out.HostName.empty());
    dlg.show();
    qelui::shot(&dlg, "setup");
  }
};

QTEST_MAIN(FrameTest)
#include "qelwumnw_test.moc"
