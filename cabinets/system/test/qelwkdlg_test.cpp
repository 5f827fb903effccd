// qelwkdlgtest.cpp - dialog 300 as the document manager opens it: qelDfConfigModule of the
// loaded qelwk.so, driven offscreen with QtTest.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QtTest>

#include <cstdlib>
#include <cstring>
#include <filesystem>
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

namespace fs = std::filesystem;

namespace {

// Operates the configuration dialog from outside, through qelDfConfigModule of the loaded library.
// That call does not return until the dialog is closed, so a test first registers a function with
// whenShown, which returns false as long as its window is missing and true once it has filled in
// fields and clicked. What it sees is copied into local variables and checked after the call,
// together with the registry. Each test begins with an emptied registry tree and a newly loaded
// list.
constexpr const char* kProduct = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok";
constexpr const char* kSystemFolderKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\SystemFolder";

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

using qelui::topLevel;
using qelui::whenShown;

// Found by object name; null while the dialog is not on screen, which the callers use to ask for
// another try.
QDialog* dialog300() { return topLevel<QDialog>("qelwkDialog300"); }

QLineEdit* edit(QDialog* d, const char* name) { return d->findChild<QLineEdit*>(name); }

// The result of findChild is used unchecked, so the name must be that of an existing button.
void click(QDialog* d, const char* name) { d->findChild<QPushButton*>(name)->click(); }

}  // namespace

// QtTest runs each private slot as a test, except init and cleanup, which it calls before and
// after each one. This needs Q_OBJECT, and with the class in a .cpp file also the .moc include at
// the end.
class SystemFolderDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The tests that expect nothing to be saved rely on this: without it a FolderDesc from an
    // earlier test would still be there.
    reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
    const char* tmp = std::getenv("QEL_TEST_TMP");
    install_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/inst";
    for (const char* d : {"sys", "errdoc", "errmsg"}) fs::create_directories(install_ + "/DorAre/" + d);
    QCOMPARE(reg().setString(kProduct, "Path", install_), 0);
    list_ = std::make_unique<QelwfFioList>();
    QCOMPARE(list_->addFio(QELWK_SO, ""), 1u);
    e_ = &list_->findFio(1)->entries;
  }

  // Destroys the list between tests. e_ points into it and must not be used again until init has
  // set it anew.
  void cleanup() { list_.reset(); }

  void okSavesTheChangedComment() {
    QString title, shownDir, shownId, shownOwner;
    bool idReadOnly = false;
    // Captures by reference are valid here because the test stays in qelDfConfigModule, with its
    // variables alive, while the function runs.
    whenShown([&] {
      QDialog* d = dialog300();
      if (d == nullptr) return false;
      title = d->windowTitle();
      shownId = edit(d, "folderId")->text();
      idReadOnly = edit(d, "folderId")->isReadOnly();
      shownDir = edit(d, "directory")->text();
      shownOwner = edit(d, "owner")->text();
      edit(d, "comment")->setText("Transit documents");
      click(d, "ok");
      return true;
    });
    // The cabinet has not been started: the dialog reads its settings without qelDfInitFIO. The
    // result is 0 after a cancel too, so only the registry tells whether anything was saved.
    QCOMPARE(e_->qelDfConfigModule(0), 0);
    QCOMPARE(title, QString("System Folder Configuration"));
    QCOMPARE(shownId, QString("30000"));
    QVERIFY(idReadOnly);
    QCOMPARE(shownDir.toStdString(), install_ + "/DorAre/sys");
    QCOMPARE(shownOwner, QString("Pellum"));

    std::vector<uint8_t> bytes;
    QCOMPARE(reg().getBinary(kSystemFolderKey, "FolderDesc", &bytes), 0);
    // Checked before the copy, which reads the full size of the description from the vector.
    QCOMPARE(bytes.size(), sizeof(QelDfFolderDescription));
    QelDfFolderDescription d;
    std::memcpy(&d, bytes.data(), sizeof d);
    QCOMPARE(qeldf::comment(d), std::string("Transit documents"));
    QCOMPARE(qeldf::owner(d), std::string("Pellum"));
    QCOMPARE(static_cast<uint32_t>(d.FolderID), 30000u);
    std::string dir;
    QCOMPARE(reg().getString(kSystemFolderKey, "Directory", &dir), 0);
    QCOMPARE(dir, install_ + "/DorAre/sys");
  }

  void missingDirectoryWarnsAndKeepsTheDialogOpen() {
    QString boxTitle, boxText;
    bool stillOpen = false;
    whenShown([&] {
      QDialog* d = dialog300();
      if (d == nullptr) return false;
      edit(d, "directory")->setText(QString::fromStdString(install_ + "/nonexistent"));
      edit(d, "comment")->setText("not saved");
      // Registered before OK is clicked, because the click brings up the message box and the box
      // waits for an answer.
      whenShown([&] {
        auto* box = topLevel<QMessageBox>();
        if (box == nullptr) return false;
        boxTitle = box->windowTitle();
        boxText = box->text();
        box->button(QMessageBox::Ok)->click();
        // A third step, run after the box is answered: the dialog must still be there. It is then
        // cancelled, without which qelDfConfigModule would not return.
        whenShown([&] {
          QDialog* again = dialog300();
          stillOpen = again != nullptr;
          if (again != nullptr) click(again, "cancel");
          // True even without a dialog, so the wait ends and the check of stillOpen reports the
          // failure.
          return true;
        });
        return true;
      });
      click(d, "ok");
      return true;
    });
    QCOMPARE(e_->qelDfConfigModule(0), 0);
    QCOMPARE(boxTitle, QString("Input Error"));
    QCOMPARE(boxText, QString("Directory name is invalid"));
    QVERIFY(stillOpen);
    // Nothing was saved: the folder key holds no description.
    std::vector<uint8_t> bytes;
    QVERIFY(reg().getBinary(kSystemFolderKey, "FolderDesc", &bytes) != 0);
  }

  // A relative directory stops the cabinet's start; the dialog still opens with it, so the
  // operator can repair it, and refuses it until it is absolute.
  void relativeDirectoryCanBeRepairedInTheDialog() {
    QCOMPARE(reg().setString(kSystemFolderKey, "Directory", "DorAre/sys"), 0);
    QString shown, boxText;
    whenShown([&] {
      QDialog* d = dialog300();
      if (d == nullptr) return false;
      shown = edit(d, "directory")->text();
      whenShown([&] {
        auto* box = topLevel<QMessageBox>();
        if (box == nullptr) return false;
        boxText = box->text();
        box->button(QMessageBox::Ok)->click();
        whenShown([&] {
          QDialog* again = dialog300();
          if (again == nullptr) return false;
          edit(again, "directory")->setText(QString::fromStdString(install_ + "/DorAre/sys"));
          click(again, "ok");
          return true;
        });
        return true;
      });
      // Clicks OK with the relative path untouched, which must bring up the box; the corrected
      // path is entered only after that.
      click(d, "ok");
      return true;
    });
    QCOMPARE(e_->qelDfConfigModule(0), 0);
    QCOMPARE(shown, QString("DorAre/sys"));
    QCOMPARE(boxText, QString("Directory name is invalid"));
    std::string dir;
    QCOMPARE(reg().getString(kSystemFolderKey, "Directory", &dir), 0);
    QCOMPARE(dir, install_ + "/DorAre/sys");
    // The repaired directory is proved by a real start, which refuses a relative one.
    QCOMPARE(e_->qelDfInitFIO(), 0);
    e_->qelDfTermFIO();
  }

  // An operator sees the whole directory: a 60-character path fits the field at the dialog's
  // default size, in either language. The pictures are left in the test's scratch directory.
  void fieldsShowTheirValuesWholeInBothLanguages() {
    const QString path =
        QStringLiteral("/srv/quarrix-varnok/documents/incoming/floor-2/scanner-04/ab");
    // Guards the test itself: a shorter path would make the width check weaker.
    QCOMPARE(path.size(), 60);
    QStringList titles;
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
      setenv("LC_ALL", lang, 1);
      int fieldWidth = 0;
      int needed = 0;
      std::string shot;
      whenShown([&] {
        QDialog* d = dialog300();
        if (d == nullptr) return false;
        QLineEdit* dir = edit(d, "directory");
        dir->setText(path);
        fieldWidth = dir->width();
        const QMargins m = dir->textMargins();
        // Width of the text in the field's own font, plus the margins and 4 pixels to spare.
        needed = dir->fontMetrics().horizontalAdvance(path) + m.left() + m.right() + 4;
        titles << d->windowTitle();
        shot = qelui::shot(d, std::string("dialog300-") + (lang[0] == 'C' ? "en" : "ja"));
        // Cancelled, so the path, which is only there to be measured, is not saved and the second
        // language opens with the same settings.
        click(d, "cancel");
        return true;
      });
      QCOMPARE(e_->qelDfConfigModule(0), 0);
      QVERIFY2(fieldWidth >= needed, qPrintable(QString("%1 < %2").arg(fieldWidth).arg(needed)));
      QVERIFY(!shot.empty());
    }
    // Back to English, which the tests that follow expect.
    setenv("LC_ALL", "C", 1);
    // Also protects the indexing in the next line.
    QCOMPARE(titles.size(), 2);
    QVERIFY(titles[0] != titles[1]);  // the Japanese dialog has its own title
  }

  // A session thread may reach the configuration entry too: widgets belong to the
  // application's thread, so from any other thread nothing is shown and nothing is saved.
  // (A dialog made there would wait for a user who cannot reach it: the call would not return.)
  void otherThreadShowsNoDialog() {
    // Starts at -1, so a 0 afterwards shows that the call ran and returned. join() makes the
    // thread's write visible before rc is read.
    int rc = -1;
    std::thread session([&] { rc = e_->qelDfConfigModule(0); });
    session.join();
    QCOMPARE(rc, 0);
    std::vector<uint8_t> bytes;
    QVERIFY(reg().getBinary(kSystemFolderKey, "FolderDesc", &bytes) != 0);
  }

 private:
  std::string install_;
  std::unique_ptr<QelwfFioList> list_;
  const QelDfEntryTable* e_ = nullptr;
};

int main(int argc, char** argv) {
  // Qt picks its platform when the application object is created, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("LC_ALL", "C", 1);
  QApplication app(argc, argv);
  SystemFolderDialogTest test;
  // The result is the number of failed tests, so the process exits with 0 only if none failed.
  return QTest::qExec(&test, argc, argv);
}

#include "qelwkdlg_test.moc"
