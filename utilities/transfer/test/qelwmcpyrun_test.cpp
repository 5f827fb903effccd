// The definition dialog offscreen against a running document manager (the real qelwdocf with its
// own registry, runtime directory and port, a file-cabinet folder 4096) and the real client
// library: the destination list and the server tree hide 30000 to 30002; a server expanded twice
// is listed once; its folder already defined is marked and refused with 61334; an edit refuses a
// 1025th byte and never cuts a character; pictures in both languages.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "qelres.h"
#include "qelsetup.h"
#include "qeluishot.h"
#include "qeluiwait.h"
#include "qelwfiol.h"
#include "qelwmcpybox.h"
#include "qelwmcpybrw.h"
#include "qelwmcpydlg.h"
#include "qelwmcpymdl.h"
#include "qelwmcpyreg.h"
#include "qelwqfixture.h"

// Spawns one document manager process for the whole suite, then drives the definition dialog
// against it once in English and once in Japanese. The setup prepares the runtime directory,
// registry, cabinet folder and port before the spawn, because the child inherits this environment,
// and polls until the manager answers. Each language pass then builds its own settings, call
// counter and browser around one dialog. Browse results come back as queued events, so the test
// has to keep the event loop turning while it waits. The library is shut down before the process
// is ended.
extern char** environ;

using namespace qelwmcpy;

namespace {

constexpr const char* kSlmKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Salutation Manager";

// QEL_TEST_TMP must be set, since a std::string cannot be built from a null pointer.
std::string scratch() { return std::getenv("QEL_TEST_TMP"); }

// Binding to port 0 lets the kernel pick an unused port, and getsockname reads back which one. The
// socket is closed before returning so that the manager can bind the same number.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// The real calls, counted.
struct Counting : BrowseCalls {
  // Atomic, so the counts hold when the browser makes these calls away from the window's thread.
  std::atomic<int> searches{0}, capabilities{0}, listings{0};
  int search(std::vector<Unit>* u, int* d) override {
    ++searches;
    return real().search(u, d);
  }
  int capability(const char* h, const SLMID& id, Unit* u, int* d) override {
    ++capabilities;
    return real().capability(h, id, u, d);
  }
  int listFolder(const SLMID& id, int hFU, std::vector<Folder>* f, int* d) override {
    ++listings;
    return real().listFolder(id, hFU, f, d);
  }
};

// Polls the condition while running the event loop, because queued results are delivered only
// there; a plain sleep would wait for them in vain. Returns false once more than ms milliseconds
// have passed with the condition still unmet.
bool waitFor(const std::function<bool()>& ready, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!ready()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace

class TransferRunTest : public QObject {
  Q_OBJECT

  pid_t manager_ = -1;

 private slots:
  void initTestCase() {
    ::setenv("QEL_RUNTIME_DIR", (scratch() + "/run").c_str(), 1);
    qelsetup::Options opt{scratch() + "/inst", QEL_CABINET_DIR, QEL_DEFAULTS};
    qelsetup::Report report;
    std::string why;
    QCOMPARE(qelsetup::run(qelreg::Registry::machine(), opt, &report, &why), 0);
    {
      // The inner block destroys the cabinet list before the manager is started.
      QelwfFioList cabinets;
      QVERIFY(cabinets.addFio(QELWQ_SO, "file") != 0u);
    }
    qelwqtest::writeFolderKey(4096, qeldftest::freshDir("inbox"), 0);
    // The port has to be in the registry before the spawn below.
    QCOMPARE(qelreg::Registry::machine().setDword(kSlmKey, "Port", static_cast<uint32_t>(freePort())),
             qelreg::kOk);
    const std::string out = scratch() + "/qelwdocf.out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the open of descriptor 1: stderr is made a copy of stdout, which by then is the
    // output file.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    char* argv[] = {const_cast<char*>(QELWDOCF), nullptr};
    // posix_spawn returns the error number itself, so 0 is success.
    QCOMPARE(posix_spawn(&manager_, QELWDOCF, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    int detail = 0;
    QCOMPARE(qelxsInitializeD(&detail), 0);
    // The unit answers once AutoStart has started it.
    const bool up = waitFor([] {
      QelxsCapability* c = nullptr;
      int d = 0;
      if (qelxsGetFUCapabilityD(nullptr, SLMID{}, QELXS_FU_DOC_STORAGE, 0, &c, &d) != 0) return false;
      // A successful query hands over a buffer that the caller must release; failed polls have
      // returned before this.
      qelxsFreeBuffer(c);
      return true;
    }, 60000);
    QVERIFY2(up, "the document manager never answered");
  }

  void cleanupTestCase() {
    int detail = 0;
    qelxsTerminateD(&detail);
    // The check matters: with manager_ still at -1, kill would signal every process the user may
    // signal.
    if (manager_ > 0) {
      ::kill(manager_, SIGTERM);
      ::waitpid(manager_, nullptr, 0);
    }
  }

  void dialogAgainstTheRunningManager() {
    for (auto lang : {qelres::Language::English, qelres::Language::Japanese}) {
      qelres::setLanguage(lang);
      // Both passes start without definitions. One left from the English pass could make the first
      // OK of the Japanese pass a duplicate.
      qelreg::Registry::machine().deleteTree(kDtuKey);
      Settings settings(qelreg::Registry::machine(), nullptr);
      settings.load(Options{}, {});
      Options o = settings.options();
      o.ShowDM = 1;  // every unit here is a document manager: show it
      settings.setOptions(o);
      Counting calls;
      // Declared before the browser and therefore destroyed after it, as is calls.
      std::atomic<int> threads{0}, localHfu{1};
      Browser browser(
          calls, threads, localHfu,
          [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); },
          nullptr);
      {
        DefinitionDialog d(nullptr, settings, browser, calls, -1, nullptr);
        d.show();
        // The destinations: folder 4096 only, never 30000 to 30002.
        QVERIFY(waitFor([&] { return d.list()->topLevelItemCount() > 0 &&
                                     d.list()->topLevelItem(0)->text(0) != qtext(61244); }));
        // The wait above passed over the row with text 61244, so this counts real destinations.
        QCOMPARE(d.list()->topLevelItemCount(), 1);
        QCOMPARE(d.list()->topLevelItem(0)->text(0), QString("4096"));
        QCOMPARE(d.list()->topLevelItem(0)->text(1), QString("Folder 4096"));
        // The search finds the local document manager.
        QVERIFY(waitFor([&] { return d.tree()->topLevelItemCount() > 0 &&
                                     d.tree()->topLevelItem(0)->text(0).endsWith("(" + qtext(61349) + ")"); }));
        QTreeWidgetItem* server = d.tree()->topLevelItem(0);
        // No events run between these three calls, so the second expansion comes before any
        // listing has been delivered.
        server->setExpanded(true);
        server->setExpanded(false);
        server->setExpanded(true);
        QVERIFY(waitFor([&] { return server->childCount() > 0 && server->child(0)->text(0) != qtext(61244); }));
        // Lets every browse finish first, so that a surplus listing would show up in the count.
        browser.wait();
        QCOMPARE(calls.listings.load(), 2);  // one for the destinations, one for the server
        QCOMPARE(server->childCount(), 1);   // 4096; the system folders are hidden
        QCOMPARE(server->child(0)->text(0), QString("4096(Folder 4096)"));
        // Taken once, refused the second time with 61334.
        d.tree()->setCurrentItem(server->child(0));
        d.list()->topLevelItem(0)->setSelected(true);
        d.okButton()->click();
        QCOMPARE(settings.transfers().size(), size_t{1});
        QCOMPARE(server->child(0)->text(0), "4096(Folder 4096)" + qtext(61361));
        QString text;
        // Set up before the click, because the message box keeps click() from returning until it
        // is closed. The callback reports false until the box exists, then stores its text and
        // presses OK.
        qelui::whenShown([&text] {
          QMessageBox* b = qelui::topLevel<QMessageBox>();
          if (b == nullptr) return false;
          text = b->text();
          b->button(QMessageBox::Ok)->click();
          return true;
        });
        d.okButton()->click();
        QCOMPARE(text, qtext(61334));
        QCOMPARE(settings.transfers().size(), size_t{1});
        // 1024 bytes of owner name at most, never half a character.
        d.ownerEdit()->setText(QString(1022, 'a'));
        d.ownerEdit()->setCursorPosition(1022);
        // This character takes three bytes in UTF-8: 1022 + 3 = 1025, so it is refused whole and
        // the text stays at 1022.
        d.ownerEdit()->insert(QString::fromUtf8("文"));
        QCOMPARE(d.ownerEdit()->text(), QString(1022, 'a'));
        // 1022 + 2 = 1024 just fits; the "d" after it would be byte 1025 and is refused.
        d.ownerEdit()->insert("bc");
        d.ownerEdit()->insert("d");
        QCOMPARE(d.ownerEdit()->text().toUtf8().size(), 1024);
        d.ownerEdit()->clear();
        QVERIFY(!qelui::shot(&d, std::string("definition-running-") +
                                     (lang == qelres::Language::English ? "en" : "ja"))
                     .empty());
      }
      // The dialog is gone by now; once the browser has finished, no thread may remain counted.
      browser.wait();
      QCOMPARE(threads.load(), 0);
    }
    qelres::resetLanguage();
  }
};

// Creates the QApplication and runs the private slots, initTestCase first and cleanupTestCase
// last.
QTEST_MAIN(TransferRunTest)
#include "qelwmcpyrun_test.moc"
