// qelwqdlg_test.cpp - the file cabinet's dialogs offscreen with QtTest: the checks of dialogs
// 300 and 500 through their controls (each message id), Cancel leaving the record as it was,
// and dialog 400 of the loaded qelwq.so as the document manager opens it: a folder registered
// through 300 gets its key, a deletion asks and stays, pictures in both languages.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QtTest>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qeluishot.h"
#include "qeluiwait.h"
#include "qelwfiol.h"
#include "qelwqbox.h"
#include "qelwqdlg.h"
#include "qelwqlst.h"
#include "qelwqtxt.h"

namespace fs = std::filesystem;

namespace {

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

using qelui::topLevel;
using qelui::whenShown;

// findChild() searches the whole tree below the dialog by object name and gives null when the name
// or the type does not match. edit() and combo() pass that null on, so a control renamed in a
// dialog must be renamed in these tests too.
QLineEdit* edit(QWidget* d, const char* name) { return d->findChild<QLineEdit*>(name); }
QComboBox* combo(QWidget* d, const char* name) { return d->findChild<QComboBox*>(name); }
// click() runs the button's slots before it returns, so a button that opens a modal dialog holds
// the test here until that dialog ends. A disabled button ignores the click.
void click(QWidget* d, const char* name) { d->findChild<QPushButton*>(name)->click(); }

// The in-process presenter: the texts of the messages the dialogs showed.
std::vector<std::string> gShown;
// Title and text are joined with "|" so that one comparison covers both; inputError() builds its
// expectation in the same form. The 1 returned is the OK answer, and no window opens.
int capture(intptr_t, const std::string& title, const std::string& text) {
  gShown.push_back(title + "|" + text);
  return 1;
}

// The path comes back without a trailing slash, so file names are added as "/conv". An existing
// directory is no error and keeps its contents.
std::string dir(const std::string& name) {
  const char* tmp = std::getenv("QEL_TEST_TMP");
  const std::string d = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
  fs::create_directories(d);
  return d;
}

// The title is fixed English while the text follows the current language, so this matches only
// while the messages are English, as init() arranges.
std::string inputError(int id) { return "Input Error|" + qelwq::text(id); }

// Runs a dialog; once it shows, fill sets its controls and OK is clicked; a dialog still open
// after OK (a check failed) is cancelled. Returns the message shown, or "" for none.
std::string okWith(const char* dialogName, const std::function<bool()>& run,
                   const std::function<void(QDialog*)>& fill, bool* accepted = nullptr) {
  // Cleared first, so that the result can only come from this run.
  gShown.clear();
  // Must be set up before run(), which blocks in the modal dialog until something closes it. The
  // callback returns false as long as the dialog is not there yet. Copies are captured, so it does
  // not depend on the references passed in.
  whenShown([=] {
    QDialog* d = topLevel<QDialog>(dialogName);
    if (d == nullptr) return false;
    fill(d);
    click(d, "ok");
    // A refused OK leaves the dialog open; without this Cancel run() would not return. After an
    // accepted OK the dialog is hidden and Cancel is skipped.
    if (d->isVisible()) click(d, "cancel");
    return true;
  });
  const bool ok = run();
  if (accepted != nullptr) *accepted = ok;
  return gShown.empty() ? std::string() : gShown.back();
}

}  // namespace

// QtTest runs the private slots in the order of their declaration: initTestCase() once at the
// start, init() before each test, cleanupTestCase() once at the end. The paths are shared by all
// tests, while the settings in the registry start empty for each one.
class FileCabinetDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Must come before the first check: a real message box would be modal inside the click on OK
    // and would stop okWith() there.
    qelwq::setMessagePresenter(capture);
    target_ = dir("target");
    other_ = dir("other");
    readOnly_ = dir("readonly");
    ::chmod(readOnly_.c_str(), 0555);
    // Library and application are one-byte text files. Dialog 500 accepts them, so its checks look
    // at the path and do not load or run anything.
    lib_ = dir("files") + "/conv.so";
    app_ = dir("files") + "/conv";
    std::ofstream(lib_) << "x";
    std::ofstream(app_) << "x";
  }
  // The mode stays on disk after the process ends, so the directory is made writable again.
  void cleanupTestCase() { ::chmod(readOnly_.c_str(), 0755); }

  void init() {
    // Removes folders left by an earlier test or run; a leftover number or name would count as a
    // duplicate.
    reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
    setenv("LC_ALL", "C", 1);
    qelres::resetLanguage();
  }

  // Each check of dialog 300, in its order, through the controls of a new folder.
  void registrationChecksShowTheirMessages() {
    // Folder 4096 "Inbox" supplies the number and the name that the duplicate cases run into. It
    // also uses target_, and new folders with the same directory are still accepted below: a
    // directory may be shared, a name or number may not.
    QelwqFolderList list;
    auto existing = std::make_unique<QelwqFolderInfo>(4096);
    existing->TargetDirectory = target_;
    qeldf::setComment(existing->FolderDesc, "Inbox", 5);
    QVERIFY(list.addFolder(std::move(existing)));

    struct Case {
      const char* what;
      std::function<void(QDialog*)> fill;
      int message;
    };
    // Values that pass every check. Each case then spoils one of them, so the message shown
    // belongs to that check and not to an earlier one.
    auto good = [this](QDialog* d) {
      edit(d, "folderId312")->setText("12");
      edit(d, "target311")->setText(QString::fromStdString(target_));
      combo(d, "dataFormat305")->setCurrentIndex(0);
      combo(d, "nameFormat304")->setCurrentIndex(0);
    };
    // The good values go in first, because the change has to overwrite them. Both functions are
    // captured by value, since the result is stored in the table and called later.
    auto with = [good](std::function<void(QDialog*)> change) {
      return [good, change](QDialog* d) {
        good(d);
        change(d);
      };
    };
    // The number is taken whole or not at all: "12a" is refused and not read as 12. The upper
    // limit is 2147483647, so 2147483648 is the first number above it.
    const std::vector<Case> cases = {
        {"no number", with([](QDialog* d) { edit(d, "folderId312")->setText(""); }), 101},
        {"not a number", with([](QDialog* d) { edit(d, "folderId312")->setText("12a"); }), 101},
        {"number 0", with([](QDialog* d) { edit(d, "folderId312")->setText("0"); }), 101},
        {"above int", with([](QDialog* d) { edit(d, "folderId312")->setText("2147483648"); }),
         101},
        {"number in use", with([](QDialog* d) { edit(d, "folderId312")->setText("4096"); }), 115},
        {"no directory", with([this](QDialog* d) {
           edit(d, "target311")->setText(QString::fromStdString(target_ + "/missing"));
         }),
         102},
        {"a file", with([this](QDialog* d) {
           edit(d, "target311")->setText(QString::fromStdString(lib_));
         }),
         102},
        {"read-only", with([this](QDialog* d) {
           edit(d, "target311")->setText(QString::fromStdString(readOnly_));
         }),
         104},
        {"name in use", with([](QDialog* d) { edit(d, "name308")->setText("Inbox"); }), 114},
        {"no data format", with([](QDialog* d) { combo(d, "dataFormat305")->setCurrentIndex(-1); }),
         103},
        {"no name format", with([](QDialog* d) { combo(d, "nameFormat304")->setCurrentIndex(-1); }),
         105},
        {"user string", with([](QDialog* d) {
           // Entry 2 is needed for this case: with entry 0 the same "A:B" is accepted and ignored,
           // as the test shows further down.
           combo(d, "nameFormat304")->setCurrentIndex(2);
           edit(d, "userString303")->setText("A:B");
         }),
         113},
    };
    for (const Case& c : cases) {
      // A fresh record for each case, with a marker in UserString, shows whether a refused dialog
      // wrote anything back. ok starts as true, so the false expected below must come from the
      // dialog.
      QelwqFolderInfo record;
      record.UserString = "keep";
      bool ok = true;
      const std::string shown = okWith(
          "qelwqDialog300", [&] { return qelwq::runFolderRegDialog(nullptr, &record, list); },
          c.fill, &ok);
      QVERIFY2(shown == inputError(c.message), c.what);
      QVERIFY2(!ok, c.what);
      QVERIFY2(record.folderNumber == 0 && record.UserString == "keep" &&
                   record.TargetDirectory.empty(),
               c.what);  // Cancel after a refused OK: the record as it was
    }

    // An empty name takes the target directory (also the owner); format 0 keeps the user
    // string it was not asked for.
    QelwqFolderInfo record;
    record.UserString = "keep";
    QCOMPARE(okWith("qelwqDialog300",
                    [&] { return qelwq::runFolderRegDialog(nullptr, &record, list); },
                    with([](QDialog* d) { edit(d, "userString303")->setText("A:B"); })),
             std::string());
    QCOMPARE(record.folderNumber, 12u);
    QCOMPARE(qeldf::comment(record.FolderDesc), target_);
    QCOMPARE(qeldf::owner(record.FolderDesc), target_);
    QCOMPARE(record.UserString, std::string("keep"));

    // Modifying 4096: its number is fixed and its own name and number are no duplicates.
    QelwqFolderInfo copy = *list.find(4096);
    // Starts as true, so the test also fails if the fill function never runs.
    bool idEnabled = true;
    QCOMPARE(okWith("qelwqDialog300",
                    [&] { return qelwq::runFolderRegDialog(nullptr, &copy, list); },
                    [&](QDialog* d) {
                      idEnabled = edit(d, "folderId312")->isEnabled();
                      // setText() works on a disabled field too. The 99 therefore does reach the
                      // control, and the dialog must still return 4096.
                      edit(d, "folderId312")->setText("99");
                      combo(d, "nameFormat304")->setCurrentIndex(2);
                      edit(d, "userString303")->setText("AB");
                    }),
             std::string());
    QVERIFY(!idEnabled);
    QCOMPARE(copy.folderNumber, 4096u);
    QCOMPARE(copy.UserString, std::string("AB"));
  }

  // A box asked for on another thread than the application's is traced, never made there.
  void boxesOffTheWindowThreadAreNotShown() {
    // Neither value can stay at -1 if the calls return; 0 is the answer of a box that was not
    // shown, where OK gives 1.
    int warning = -1, question = -1;
    std::thread other([&] {
      warning = qelwq::showQtWarning(0, "title", "text");
      question = qelwq::askQtQuestion(0, "title", "text");
    });
    // join() stops this thread's event loop. A call that passed its box to this thread and waited
    // for it would hang here instead of returning 0.
    other.join();
    QCOMPARE(warning, 0);
    QCOMPARE(question, 0);
  }

  // Each check of dialog 500 and the time-out's edges.
  void detailChecksShowTheirMessages() {
    struct Case {
      const char* what;
      std::function<void(QDialog*)> fill;
      int message;  // 0: accepted
      // Compared only for accepted cases; a refused one must leave the 300 set before the dialog
      // opened.
      uint32_t timeout;
    };
    auto app = [this](QDialog* d) {
      edit(d, "application512")->setText(QString::fromStdString(app_));
    };
    // The application is entered first and the field under test after it. When that field is the
    // application itself, the second text simply replaces the first.
    auto appWith = [app](const char* field, std::string value) {
      return [app, field, value](QDialog* d) {
        app(d);
        edit(d, field)->setText(QString::fromStdString(value));
      };
    };
    // 3600 is the highest time-out accepted and 3601 the first refused. Text that is no number is
    // not an error: "soon" is stored as 0.
    const std::vector<Case> cases = {
        {"library missing",
         [this](QDialog* d) { edit(d, "library502")->setText(QString::fromStdString(lib_ + "x")); },
         106, 0},
        {"library a directory",
         [this](QDialog* d) { edit(d, "library502")->setText(QString::fromStdString(target_)); },
         106, 0},
        {"no output format",
         [this](QDialog* d) {
           edit(d, "library502")->setText(QString::fromStdString(lib_));
           combo(d, "libraryFormat505")->setCurrentIndex(-1);
         },
         107, 0},
        {"application missing", appWith("application512", app_ + "x"), 108, 0},
        {"work directory missing", appWith("workDir517", target_ + "/missing"), 109, 0},
        {"work directory read-only", appWith("workDir517", readOnly_), 110, 0},
        {"time-out 3601", appWith("timeout521", "3601"), 116, 0},
        {"time-out 3600", appWith("timeout521", "3600"), 0, 3600},
        {"time-out 0", appWith("timeout521", "0"), 0, 0},
        {"time-out not a number", appWith("timeout521", "soon"), 0, 0},
    };
    for (const Case& c : cases) {
      QelwqFolderInfo record;
      // 300 differs from each accepted result (3600 and 0), so an unchanged record cannot pass for
      // a written one.
      record.EXETimeout = 300;
      bool ok = false;
      const std::string shown = okWith(
          "qelwqDialog500", [&] { return qelwq::runFolderDetailDialog(nullptr, &record); },
          c.fill, &ok);
      QVERIFY2(shown == (c.message != 0 ? inputError(c.message) : std::string()), c.what);
      QVERIFY2(ok == (c.message == 0), c.what);
      QVERIFY2(record.EXETimeout == (c.message != 0 ? 300u : c.timeout), c.what);
      if (c.message == 0) {
        // The accepted cases leave the work directory empty, and the dialog then stores the
        // application's own: ".../files/conv" gives ".../files".
        QVERIFY2(record.EXEWorkDir == fs::path(app_).parent_path().string(), c.what);
      }
    }

    // PDF stores 1600 and its extension; the groups follow the names and the box.
    QelwqFolderInfo record;
    // Each flag starts with the opposite of what is expected, so a fill function that never ran
    // would be noticed.
    bool paramEnabled = true, listEnabled = true, listAfterTick = false;
    okWith("qelwqDialog500", [&] { return qelwq::runFolderDetailDialog(nullptr, &record); },
           [&](QDialog* d) {
             paramEnabled = edit(d, "applicationParam515")->isEnabled();
             listEnabled = edit(d, "notifyList534")->isEnabled();
             d->findChild<QCheckBox*>("notify532")->setChecked(true);
             listAfterTick = edit(d, "notifyList534")->isEnabled();
             edit(d, "notifyList534")->setText("alice,bob");
             edit(d, "library502")->setText(QString::fromStdString(lib_));
             // The record receives the format's own number, 1600, and not the list position 6. No
             // application is entered here, and OK is still accepted.
             combo(d, "libraryFormat505")->setCurrentIndex(6);
           });
    QVERIFY(!paramEnabled);
    QVERIFY(!listEnabled);
    QVERIFY(listAfterTick);
    QCOMPARE(record.DLLFormat, 1600u);
    QCOMPARE(record.DLLExtension, std::string("PDF"));
    QCOMPARE(record.ReceiptNotification, 1u);
    QCOMPARE(record.NotificationList, std::string("alice,bob"));
  }

  // Dialog 500 edits the registration's copy: its OK followed by Cancel in 300 changes nothing.
  void cancelInRegistrationDropsTheAcceptedDetail() {
    QelwqFolderList list;
    QelwqFolderInfo record(4100);
    record.TargetDirectory = target_;
    record.EXETimeout = 300;
    bool detailOk = false;
    // Each step is set up before the click that opens its dialog, because that click blocks: 300
    // opens, Detail opens 500, OK closes 500, and then Cancel ends 300.
    whenShown([&] {
      QDialog* reg300 = topLevel<QDialog>("qelwqDialog300");
      if (reg300 == nullptr) return false;
      // reg300 is a local of the outer callback and is copied; the other captures belong to the
      // test function, which waits in runFolderRegDialog() until all is done.
      whenShown([&, reg300] {
        QDialog* d = topLevel<QDialog>("qelwqDialog500");
        if (d == nullptr) return false;
        edit(d, "application512")->setText(QString::fromStdString(app_));
        edit(d, "timeout521")->setText("10");
        click(d, "ok");
        // OK hides the dialog only when its checks pass. This proves that the detail was accepted,
        // so the unchanged record below is due to the Cancel in 300.
        detailOk = !d->isVisible();
        whenShown([reg300] {
          click(reg300, "cancel");
          return true;
        });
        return true;
      });
      click(reg300, "detail307");
      return true;
    });
    QVERIFY(!qelwq::runFolderRegDialog(nullptr, &record, list));
    QVERIFY(detailOk);
    QCOMPARE(record.EXEName, std::string());
    QCOMPARE(record.EXETimeout, 300u);
  }

  // As the document manager opens it: dialog 400 of the loaded cabinet, a folder registered
  // through 300 (its key is written at once), pictures of 400, 300 and 500 in both languages,
  // a delete that asks, Cancel of a Modify leaving the key as it was.
  void folderListOfTheLoadedCabinet() {
    auto fio = std::make_unique<QelwfFioList>();
    const uint32_t id = fio->addFio(QELWQ_SO, "");
    QVERIFY(id != 0);
    // The pointer leads into the entry held by fio, so fio must live until the last call through
    // e.
    const QelDfEntryTable* e = &fio->findFio(id)->entries;
    const std::string key =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\FileCabinet\\"
        "Folder List\\4500";
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
      setenv("LC_ALL", lang, 1);
      const std::string tag = lang[0] == 'C' ? "en" : "ja";
      // Without this the second language would find folder 4500 already registered and its number
      // would be refused.
      reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
      QStringList rows;
      QString title;
      std::string shots;
      // Declared outside the callbacks because the later steps use them after the callback that
      // found the dialog has returned.
      QDialog* list = nullptr;
      QDialog* d = nullptr;
      whenShown([&] {
        list = topLevel<QDialog>("qelwqDialog400");
        if (list == nullptr) return false;
        title = list->windowTitle();
        whenShown([&] {
          d = topLevel<QDialog>("qelwqDialog300");
          if (d == nullptr) return false;
          edit(d, "folderId312")->setText("4500");
          edit(d, "name308")->setText(tag == "en" ? "Scanned invoices" : "請求書");
          edit(d, "target311")->setText(QString::fromStdString(target_));
          combo(d, "dataFormat305")->setCurrentIndex(1);
          combo(d, "nameFormat304")->setCurrentIndex(2);
          edit(d, "userString303")->setText("INV");
          shots += qelui::shot(d, "dialog300-" + tag);
          whenShown([&] {
            QDialog* detail = topLevel<QDialog>("qelwqDialog500");
            if (detail == nullptr) return false;
            edit(detail, "application512")->setText(QString::fromStdString(app_));
            shots += qelui::shot(detail, "dialog500-" + tag);
            click(detail, "ok");
            whenShown([&] {
              click(d, "ok");
              whenShown([&] {
                // The new row is read only after 300 has closed; until then the list may not show
                // it yet.
                if (topLevel<QDialog>("qelwqDialog300") != nullptr) return false;
                auto* view = list->findChild<QTreeWidget*>("list401");
                for (int i = 0; i < view->topLevelItemCount(); ++i) {
                  rows << view->topLevelItem(i)->text(0) + "|" + view->topLevelItem(i)->text(1);
                }
                shots += qelui::shot(list, "dialog400-" + tag);
                list->close();  // the close box ends the dialog like OK
                return true;
              });
              return true;
            });
            return true;
          });
          click(d, "detail307");
          return true;
        });
        click(list, "add402");
        return true;
      });
      // Blocks until dialog 400 is closed, so the whole chain above runs inside this call.
      QCOMPARE(e->qelDfConfigModule(0), 0);
      QVERIFY(!shots.empty());
      QCOMPARE(rows.size(), 1);
      QVERIFY(rows[0].startsWith("4500|"));
      QCOMPARE(title, QString::fromStdString(
                          tag == "en" ? "Folder List" : "格納先一覧"));
      std::string targetValue, exeName;
      QCOMPARE(reg().getString(key, "TargetDirectory", &targetValue), 0);
      QCOMPARE(targetValue, target_);
      // The application was entered in 500 and reaches the key through the OK of 300, the
      // counterpart of the cancelled registration above.
      QCOMPARE(reg().getString(key, "EXEName", &exeName), 0);
      QCOMPARE(exeName, app_);
    }
    // The question is compared in English below. Folder 4500 of the last pass is left in the
    // registry on purpose: it is the row that is modified and then deleted.
    setenv("LC_ALL", "C", 1);

    // Modify, change the directory, Cancel: the key keeps its value. Then Delete with the
    // question answered OK: the key is gone.
    QString question;
    QDialog* list = nullptr;
    whenShown([&] {
      list = topLevel<QDialog>("qelwqDialog400");
      if (list == nullptr) return false;
      auto* view = list->findChild<QTreeWidget*>("list401");
      // Modify and Delete work on the selected row; after the loop 4500 is the only one.
      view->topLevelItem(0)->setSelected(true);
      whenShown([&] {
        QDialog* d = topLevel<QDialog>("qelwqDialog300");
        if (d == nullptr) return false;
        edit(d, "target311")->setText(QString::fromStdString(other_));
        click(d, "cancel");
        whenShown([&] {
          if (topLevel<QDialog>("qelwqDialog300") != nullptr) return false;
          // The question is a modal box opened by the click on delete403, so its answer has to be
          // prepared first. It is a real QMessageBox and does not go through capture().
          whenShown([&] {
            auto* box = topLevel<QMessageBox>();
            if (box == nullptr) return false;
            // Read before the click, which ends the box.
            question = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
          });
          click(list, "delete403");
          whenShown([&] {
            if (topLevel<QMessageBox>() != nullptr) return false;
            click(list, "ok");
            return true;
          });
          return true;
        });
        return true;
      });
      click(list, "modify404");
      return true;
    });
    QCOMPARE(e->qelDfConfigModule(0), 0);
    QCOMPARE(question, QString("Delete folder 4500 \n OK?"));
    // A result other than 0 means that the key could not be opened, which is expected once the
    // folder is deleted.
    QVERIFY(reg().openKey(key) != 0);
    fio.reset();
  }

 private:
  std::string target_, other_, readOnly_, lib_, app_;
};

int main(int argc, char** argv) {
  // Qt chooses its platform when QApplication is constructed, so this must be set before it; the
  // tests then need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("LC_ALL", "C", 1);
  QApplication app(argc, argv);
  FileCabinetDialogTest test;
  // Returns 0 only when every test passed, which makes it usable as the exit code.
  return QTest::qExec(&test, argc, argv);
}

#include "qelwqdlg_test.moc"
