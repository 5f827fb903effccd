// The main window offscreen: menu states follow start, pause and shutdown; exit answered "no"
// keeps the unit running; a signal closes an open dialog before the shutdown; the log list
// keeps 1023 lines; system folders are not shown; pictures in English and Japanese.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include "qelres.h"
#include "qeluishot.h"
#include "qeluiwait.h"
#include "qelwj.h"
#include "qelwjtctl.h"
#include "qelwjtfix.h"
#include "qelwmmnw.h"
#include "qelwmreg.h"

namespace {

// Runs step from the event loop once it returns true (polled every 10 ms).
void whenReady(std::function<bool()> step, int triesLeft = 300) {
  // Each try is a fresh single-shot timer, so it also fires inside the nested event loop of a
  // modal dialog. 300 further tries of 10 ms give about three seconds; after that it gives up
  // silently, so callers set a flag in the step and check it.
  QTimer::singleShot(10, [step, triesLeft] {
    if (!step() && triesLeft > 0) whenReady(step, triesLeft - 1);
  });
}

QMessageBox* openBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* b = qobject_cast<QMessageBox*>(w);
    if (b != nullptr && b->isVisible()) return b;
  }
  return nullptr;
}

// Call this before the action that opens the box, as that action blocks until the box is answered.
// If no box comes, *asked stays as it was; the pointer must stay valid until the click or the last
// try.
void answer(QMessageBox::StandardButton which, bool* asked) {
  whenReady([which, asked] {
    QMessageBox* b = openBox();
    if (b == nullptr) return false;
    *asked = true;
    b->button(which)->click();
    return true;
  });
}

}  // namespace

// Qt Test runs each private slot as a test of its own, except init and cleanup, which it runs
// before and after each of them.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // One window with all it depends on. The options hold pointers to the lists beside them and the
  // lambdas capture this, so a Rig must stay where it was built.
  struct Rig {
    QelwmOptions options;
    QelwfFioList fioList;
    QelwfFolderList folderList;
    QelwEndpoint endpoint{11010, 0, 1};
    QelwEndpointList endpoints{&endpoint, 1};
    QelwmLogModel log;
    // Scripted answers of sessionCount: each call takes the first one, and an empty list answers
    // 0.
    std::vector<int> counts;
    int stops = 0;
    std::unique_ptr<QelwmMainWindow> window;

    Rig() {
      std::memset(&options, 0, sizeof options);
      qelwmLoadOptions(&options, qelreg::Registry::machine(), nullptr);
      options.registryUsable = 1;
      options.fioList = &fioList;
      options.folderList = &folderList;
      options.endpointList = &endpoints;
      fioList.initList();
      // Set before startUp, so that lines written while the window comes up already reach this
      // log.
      qelwmSetLogTarget(&log);
      QelwmFuCalls c;  // the real state machine over the test cabinets; no session layer
      c.uInit = [](QelwSessionProc, const uint8_t*, const QelwEndpointList*,
                   QelwMessageCallback cb) {
        // The callback is called at once, within uInit; the log shows the line without its line
        // feed.
        cb("session layer line\n");
        return 0;
      };
      c.post = [] { return 0; };
      c.startFU = [](const uint8_t*, uint16_t, uint32_t*) { return 0; };
      c.stopFU = [this] { ++stops; };
      c.uTerm = [] {};
      c.sessionCount = [this] {
        const int n = counts.empty() ? 0 : counts.front();
        if (!counts.empty()) counts.erase(counts.begin());
        return n;
      };
      window = std::make_unique<QelwmMainWindow>(&options, &log, &qelreg::Registry::machine(),
                                                 std::move(c));
      window->startUp(".", 0);
    }
    ~Rig() {
      // The window goes first, while the log and options it points to still exist; then the global
      // target is cleared, before the log itself is destroyed.
      window.reset();
      qelwmSetLogTarget(nullptr);
    }
    bool on(int id) const { return window->action(id)->isEnabled(); }
    QStringList logLines() const {
      // Lets pending events run first, so the list has caught up with the log before it is read.
      QCoreApplication::processEvents();
      QStringList out;
      for (int i = 0; i < window->logList()->count(); ++i) out << window->logList()->item(i)->text();
      return out;
    }
  };

 private slots:
  void init() {
    // The scripts and the registry are shared by the whole process, so each test starts by setting
    // them anew.
    qelwjt::reset();
    qelreg::Registry::machine().deleteTree(kQelwfListKey);
    qelwjtest::registerCabinets({qelwjtest::kSys, qelwjtest::kFile, qelwjtest::kPrint});
    qelwjt::Script sys;
    // The ids from 30000 are the system folders, which the folder view has to leave out.
    sys.folders = {qelwjt::folder(30000, "System"), qelwjt::folder(30001, "Error documents"),
                   qelwjt::folder(30002, "Error messages")};
    qelwjt::setScript("sys", sys);
    qelwjt::Script file;
    file.folders = {qelwjt::folder(5, "Inbox"), qelwjt::folder(100, "Scans of the front office")};
    qelwjt::setScript("file", file);
    qelwjt::Script print;
    print.folders = {qelwjt::folder(8, "Printer A4")};
    qelwjt::setScript("print", print);
  }
  // The language is global too; pictures() changes it.
  void cleanup() { qelres::resetLanguage(); }

  void menuStatesFollowStartPauseAndShutdown() {
    Rig r;
    QVERIFY(r.on(502));
    QVERIFY(!r.on(503));
    QVERIFY(!r.on(504));
    QVERIFY(r.on(508));
    for (int id : {511, 512, 517, 528, 529}) QVERIFY(r.on(id));
    for (int id : {513, 514, 515}) QVERIFY(!r.on(id));  // nothing opens the trace dialog
    r.window->action(502)->trigger();
    QVERIFY(r.window->fu().running());
    for (int id : {508, 528, 529}) QVERIFY(!r.on(id));  // never while the unit runs
    QVERIFY(!r.on(502));
    QVERIFY(r.on(503));
    QVERIFY(r.on(504));
    QVERIFY(!r.window->action(524)->isEnabled());
    QVERIFY(r.logLines().filter("********** Process started **********").size() == 1);
    QVERIFY(r.logLines().contains("session layer line"));
    // The first check below still finds one session and the unit runs on; the second finds none
    // and the unit stops.
    r.counts = {1, 0};
    r.window->action(503)->trigger();
    QVERIFY(!r.on(503));
    QVERIFY(r.on(504));
    // Command 503 stops the unit from taking part at once, but running() stays true until
    // checkSessions finds no session left.
    QCOMPARE(r.stops, 1);
    r.window->fu().checkSessions();
    QVERIFY(r.window->fu().running());
    r.window->fu().checkSessions();
    QVERIFY(!r.window->fu().running());
    QVERIFY(r.on(502));
    QVERIFY(!r.on(504));
    QVERIFY(r.on(524));
    QCOMPARE(r.window->folderView()->topLevelItemCount(), 0);
    // In this second round 504 ends the unit directly, with no call of checkSessions in between.
    r.window->action(502)->trigger();
    r.window->action(504)->trigger();
    QVERIFY(!r.window->fu().running());
    QVERIFY(!r.on(503));
    QVERIFY(!r.on(504));
    // One line from the stop by way of 503, one from 504.
    QVERIFY(r.logLines().filter("Process stopped").size() == 2);
  }

  void exitAnsweredNoKeepsRunning() {
    // An earlier window may have saved its rectangle; without this the check for 0 below would
    // find that one.
    qelreg::Registry::machine().deleteValue(kQelwmKey, "FrameRect");
    Rig r;
    r.window->action(502)->trigger();
    bool asked = false;
    answer(QMessageBox::No, &asked);
    // close() returns false when the window refuses the close event, here because the question was
    // answered with No.
    QVERIFY(!r.window->close());
    QVERIFY(asked);
    QVERIFY(r.window->isVisible());
    QVERIFY(r.window->fu().running());
    QelwmFrameRect rect;
    // 0 means that nothing was loaded: a refused exit must not save the rectangle.
    QCOMPARE(qelwmLoadFrameRect(qelreg::Registry::machine(), &rect), 0);
    asked = false;
    answer(QMessageBox::Yes, &asked);
    r.window->action(506)->trigger();
    QVERIFY(asked);
    QVERIFY(!r.window->isVisible());
    QVERIFY(!r.window->fu().running());
    QCOMPARE(qelwmLoadFrameRect(qelreg::Registry::machine(), &rect), 1);  // written at the exit
  }

  void signalClosesTheDialogFirstAndAsksNothing() {
    Rig r;
    r.window->action(502)->trigger();
    r.log.append("kept");
    bool sawBox = false;
    // The captures by reference hold because command(520) returns only after the box is gone, with
    // this function's variables still alive.
    whenReady([&] {
      if (openBox() == nullptr) return false;
      sawBox = true;
      r.window->endBySignal();  // as the signal descriptor's notifier does
      return true;
    });
    // Blocks in the box's own event loop, where the step above runs; it comes back once
    // endBySignal has closed the box.
    r.window->command(520);  // the clear question, answered by nobody
    QVERIFY(sawBox);
    QVERIFY(openBox() == nullptr);
    QVERIFY(r.window->fu().running());  // not inside the dialog's loop
    // The shutdown comes from the outer event loop, so the macro has to keep processing events
    // until the window is hidden.
    QTRY_VERIFY(!r.window->isVisible());
    QVERIFY(!r.window->fu().running());
    QVERIFY(openBox() == nullptr);  // no exit question
    // Closing the box by signal must not count as a Yes to clearing the log.
    QVERIFY(r.logLines().contains("kept"));
  }

  void saveLogWritesTheLinesAndAFailedSaveShows343() {
    Rig r;
    r.log.append("first line");
    r.log.append("second line");
    const QString dir = qEnvironmentVariable("QEL_TEST_TMP");
    // Arms the answer to the file dialog, so it has to be called before command 519, which blocks
    // while the dialog is open.
    auto saveTo = [&](const QString& path) {
      whenReady([path] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* d = qobject_cast<QFileDialog*>(w);
          if (d == nullptr || !d->isVisible()) continue;
          d->selectFile(path);
          // accept() is protected in QFileDialog but public in QDialog; as it is virtual, the cast
          // still runs the file dialog's own version.
          static_cast<QDialog*>(d)->accept();
          return true;
        }
        return false;
      });
    };
    saveTo(dir + "/saved.log");
    r.window->command(519);
    QFile saved(dir + "/saved.log");
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("first line\r\nsecond line\r\n"));
    // A file size limit of 4 bytes: the open succeeds, the writes do not (also for root).
    QString shown;
    // One step serves two boxes: a box with a Yes button is answered and the polling goes on, and
    // the next box without one is taken as the failure message. The 1000 tries, about ten seconds,
    // leave time for the file dialog that comes first.
    whenReady([&shown] {
      QMessageBox* b = openBox();
      if (b == nullptr) return false;
      if (QAbstractButton* yes = b->button(QMessageBox::Yes)) {  // replace the existing file?
        yes->click();
        return false;
      }
      shown = b->text();
      b->button(QMessageBox::Ok)->click();
      return true;
    }, 1000);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
    // privileges.
    struct rlimit tiny = old;
    tiny.rlim_cur = 4;
    // By default SIGXFSZ would end the process at the first write past the limit; ignored, it lets
    // the write fail with an error.
    std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    // The limit holds for the whole process, so it is lifted straight after the command, before
    // other files are written.
    saveTo(dir + "/too-big.log");
    r.window->command(519);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // If no box appeared, shown is still empty and the check fails.
    QVERIFY2(shown.startsWith("Saving the log file failed"), qPrintable(shown));
  }

  void logListKeeps1023LinesAndViewsHideSystemFolders() {
    Rig r;
    for (int i = 1; i <= 1100; ++i) r.log.append("line " + std::to_string(i));
    const QStringList lines = r.logLines();
    QCOMPARE(lines.size(), 1023);
    QCOMPARE(lines.first(), QString("line 78"));
    r.window->action(502)->trigger();
    QTreeWidget* folders = r.window->folderView();
    QStringList ids;
    for (int i = 0; i < folders->topLevelItemCount(); ++i) ids << folders->topLevelItem(i)->text(0);
    // Folders of both cabinets are merged in numeric order; sorted as text, "100" would come
    // before "5".
    QCOMPARE(ids, QStringList({"5", "8", "100"}));
    // The view lists all three cabinets, the system one included; only the menu below leaves it
    // out.
    QCOMPARE(r.window->cabinetView()->topLevelItemCount(), 3);
    QCOMPARE(r.window->cabinetMenu()->actions().size(), 2);  // never the system cabinet
    for (QAction* a : r.window->cabinetMenu()->actions())
      QVERIFY(a->objectName() != QString("command551"));
    QCOMPARE(r.window->folderPopup()->actions().first()->text(), QString("Refresh"));
    // command() returns false for a key it doesn't carry out.
    QVERIFY(!r.window->command(670));  // a key outside 550..649 does nothing
    QVERIFY(!r.window->command(513));
  }

  // Option (508) ended with OK saves the options, and a first save makes Start possible where
  // the key could not be used before; the views show the registrations as they now are.
  void optionSavesAndEnablesStart() {
    Rig r;
    // The flag alone changes no menu: apply works out the new states and menusChanged carries them
    // over to the actions, so both are called to bring the window into the state with no usable
    // key.
    r.options.registryUsable = 0;
    r.window->fu().menus().apply(QelwmMoment::Built, false);
    r.window->menusChanged(r.window->fu().menus());
    QVERIFY(!r.on(502));
    // Armed first, since command(508) returns only when the sheet is closed.
    qelui::whenShown([&] {
      QDialog* sheet = qelui::topLevel<QDialog>("sheet2000");
      if (sheet == nullptr) return false;
      sheet->findChild<QLineEdit*>("edit2010")->setText("Varnok-East");
      sheet->accept();
      return true;
    });
    QVERIFY(r.window->command(508));
    QVERIFY(r.on(502));
    QCOMPARE(r.options.registryUsable, 1);
    // Read back from the registry and not from the options, to show that the name was really
    // saved.
    std::string name;
    qelreg::Registry::machine().getString(kQelwmKey, "FUName", &name);
    QCOMPARE(QString::fromStdString(name), QString("Varnok-East"));
    QCOMPARE(r.window->cabinetView()->topLevelItemCount(), 3);
  }

  // Command 517 shows the product information until OK; at program start the splash is shown
  // before the main window and closes by itself.
  void productInformationAndSplash() {
    Rig r;
    bool shown = false;
    qelui::whenShown([&] {
      QDialog* w = qelui::topLevel<QDialog>("window5000");
      if (w == nullptr) return false;
      shown = true;
      w->findChild<QPushButton*>("button5009")->click();
      return true;
    });
    QVERIFY(r.window->command(517));
    QVERIFY(shown);
    // Hidden so that the step below can tell whether the splash came up while the main window was
    // not yet visible.
    r.window->hide();
    bool splashFirst = false;
    qelui::whenShown([&] {
      if (qelui::topLevel<QDialog>("window5000") == nullptr) return false;
      splashFirst = !r.window->isVisible();
      return true;
    });
    r.window->startUp(".", 200);
    QVERIFY(splashFirst);
    QVERIFY(r.window->isVisible());
    QVERIFY(qelui::topLevel<QDialog>("window5000") == nullptr);
  }

  void pictures() {
    for (auto lang : {qelres::Language::English, qelres::Language::Japanese}) {
      // Set before the Rig is built, because the window's texts are checked in this language.
      qelres::setLanguage(lang);
      Rig r;
      r.window->resize(900, 560);
      r.window->action(502)->trigger();
      // Called only for the events it processes; the lines are not used.
      r.logLines();
      const bool ja = lang == qelres::Language::Japanese;
      QCOMPARE(r.window->windowTitle(), QString(ja ? "Quarrix Varnok" : "Pellum Document Manager"));
      QCOMPARE(r.window->action(501)->text(), QString(ja ? "実行(&R)" : "Run(&R)"));
      QVERIFY(r.window->action(528) != nullptr);  // present in both languages
      QVERIFY(r.window->action(511) != nullptr);
      QVERIFY(!qelui::shot(r.window.get(), ja ? "qelwmmnw_ja" : "qelwmmnw_en").empty());
      // popup() returns at once, unlike exec(), so the test can go on, wait for the menu to be
      // painted and take its picture.
      r.window->action(501)->menu()->popup(r.window->mapToGlobal(QPoint(10, 30)));
      QTest::qWait(50);
      qelui::shot(r.window->action(501)->menu(), ja ? "qelwmmnw_run_ja" : "qelwmmnw_run_en");
      r.window->action(501)->menu()->hide();
    }
  }
};

// Supplies main() with a QApplication; the .moc include that follows is needed because a class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(MainWindowTest)
#include "qelwmmnw_test.moc"
