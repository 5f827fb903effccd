// qelwpdlg_test.cpp - the print cabinet's dialogs offscreen with QtTest, over the fake print
// backend and the exports compiled into this test: the checks of dialog 300 as a table through
// its controls, Properties then Cancel leaving the folder as it was (and OK keeping the edited
// settings), and dialog 200 opened by qelDfConfigModule, whose added folder is printable at once,
// with pictures in both languages.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelreg.h"
#include "qeluishot.h"
#include "qeluiwait.h"
#include "qelwpdlg.h"
#include "qelwpfake.h"
#include "qelwplst.h"
#include "qelwpopt.h"
#include "qelwptxt.h"
#include "qelwqbox.h"

namespace {

qelreg::Registry& reg() { return qelreg::Registry::machine(); }
using qelui::topLevel;
using qelui::whenShown;

// The lookups go by object name and give null when there is no such control. The callers use the
// result unchecked, so renaming a control in a dialog means renaming it here too.
QLineEdit* edit(QWidget* d, const char* name) { return d->findChild<QLineEdit*>(name); }
QComboBox* combo(QWidget* d, const char* name) { return d->findChild<QComboBox*>(name); }
QCheckBox* box(QWidget* d, const char* name) { return d->findChild<QCheckBox*>(name); }
// click() runs the button's handler before it returns. When the handler opens a modal dialog, this
// call comes back only after that dialog has closed.
void click(QWidget* d, const char* name) { d->findChild<QPushButton*>(name)->click(); }

std::vector<std::string> gShown;
// Stands in for the message box: it records title and text and answers 1 at once, so no message
// waits for a user.
int capture(intptr_t, const std::string& title, const std::string& text) {
  gShown.push_back(title + "|" + text);
  return 1;
}

// Builds the same "title|text" form that capture() records. The title is fixed in English, so it
// matches only while the language is the one LC_ALL=C gives.
std::string inputError(int id) { return "Input Error|" + qelwp::text(id); }

std::unique_ptr<QelwpFolderInfo> folder(uint32_t n, const std::string& printer) {
  auto r = std::make_unique<QelwpFolderInfo>(n);
  r->PrinterName = printer;
  r->setSettings(qelprt::makeDevMode(printer));
  qeldf::setComment(r->FolderDesc, "Existing", 8);
  return r;
}

// Runs dialog 300 on record; once shown, fill sets its controls and OK is clicked; a dialog still
// open after OK is cancelled. The last message shown, or "".
std::string okWith(QelwpFolderInfo* record, const QelwpFolderList& list,
                   const std::vector<qelprt::PrinterInfo>& printers,
                   const std::function<void(QDialog*)>& fill, bool* accepted = nullptr) {
  gShown.clear();
  // Set up before the dialog runs, because the run below blocks until the dialog closes. The
  // callback returns false while the dialog is not there yet and true once it has done its work.
  // Capturing by value gives it its own copy of fill.
  whenShown([=] {
    QDialog* d = topLevel<QDialog>("qelwpDialog300");
    if (d == nullptr) return false;
    fill(d);
    click(d, "ok");
    // A refused OK leaves the dialog open, and without Cancel the run below would never return.
    if (d->isVisible()) click(d, "cancel");
    return true;
  });
  const bool ok = qelwp::runPrinterFolderDialog(nullptr, record, list, printers);
  if (accepted != nullptr) *accepted = ok;
  return gShown.empty() ? std::string() : gShown.back();
}

}  // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase() once at the
// start and init() before each test.
class PrintCabinetDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qelwq::setMessagePresenter(capture);
    qelprt::setBackend(&fake_);
    // The order matters: index 1 of the printer list is taken to be "second" below.
    fake_.known = {"office", "second"};
  }
  void init() {
    // Each test starts without the folders of the one before. The language is reset after LC_ALL
    // has changed, so that it is worked out again from the new value.
    reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
    setenv("LC_ALL", "C", 1);
    qelres::resetLanguage();
  }

  void folderChecksShowTheirMessages() {
    QelwpFolderList list;
    QVERIFY(list.addFolder(folder(5000, "office")));
    struct Case {
      const char* what;
      std::function<void(QDialog*)> fill;
      bool noPrinters;
      int message;
    };
    auto good = [](QDialog* d) { edit(d, "folderId301")->setText("12"); };
    // Fills in the valid number 12 first and then applies one change, so that each case has a
    // single reason to be refused. In the "zero" case the field gets 12 and then 0.
    auto with = [good](std::function<void(QDialog*)> change) {
      return [good, change](QDialog* d) {
        good(d);
        change(d);
      };
    };
    // 4294967296 is 2^32, one more than a 32-bit number can hold. 5000 is the folder added above.
    // The last case leaves the fields valid and takes away the printers instead.
    const std::vector<Case> cases = {
        {"no number", with([](QDialog* d) { edit(d, "folderId301")->setText(""); }), false, 101},
        {"not a number", with([](QDialog* d) { edit(d, "folderId301")->setText("1x"); }), false,
         101},
        {"zero", with([](QDialog* d) { edit(d, "folderId301")->setText("0"); }), false, 101},
        {"above 32 bits", with([](QDialog* d) { edit(d, "folderId301")->setText("4294967296"); }),
         false, 101},
        {"number in use", with([](QDialog* d) { edit(d, "folderId301")->setText("5000"); }),
         false, 106},
        {"automatic paper without a size", with([](QDialog* d) {
           box(d, "auto306")->setChecked(true);
           for (const char* s : {"a5_312", "b5_313", "a4_314", "b4_315", "a3_316"}) {
             box(d, s)->setChecked(false);
           }
         }),
         false, 133},
        {"no printer", good, true, 102},
    };
    for (const Case& c : cases) {
      QelwpFolderInfo record;
      const QelwpFolderInfo before = record;
      const auto printers = c.noPrinters ? std::vector<qelprt::PrinterInfo>{} : fake_.printers();
      // Starts as true, so the check below passes only if the dialog run really reported a
      // refusal.
      bool accepted = true;
      QCOMPARE(okWith(&record, list, printers, c.fill, &accepted), inputError(c.message));
      QVERIFY2(!accepted, c.what);
      QCOMPARE(record.folderNumber, before.folderNumber);
      // A new record has no settings, so an empty DevMode shows that the refused OK wrote none
      // into it.
      QVERIFY2(record.DevMode.empty(), c.what);
    }
    // Every check passes: an empty comment takes the printer's name.
    QelwpFolderInfo record;
    bool accepted = false;
    QCOMPARE(okWith(&record, list, fake_.printers(), [](QDialog* d) {
               edit(d, "folderId301")->setText("12");
               combo(d, "printer307")->setCurrentIndex(1);
               d->findChild<QRadioButton*>("original308")->setChecked(true);
             }, &accepted),
             std::string());
    QVERIFY(accepted);
    QCOMPARE(record.folderNumber, 12u);
    QCOMPARE(record.PrinterName, std::string("second"));
    QCOMPARE(qeldf::comment(record.FolderDesc), std::string("second"));
    QCOMPARE(record.PrintMode, 1);
    qelprt::DevMode dm{};
    QVERIFY(record.settings(&dm));
    QCOMPARE(qelprt::deviceName(dm), std::string("second"));
    // A registered folder keeps its number and is not refused as a duplicate of itself.
    QelwpFolderInfo existing = *list.find(5000);
    QCOMPARE(okWith(&existing, list, fake_.printers(), [](QDialog* d) {
               // A failed QVERIFY leaves only this lambda. The failure is recorded, and okWith()
               // still clicks OK and closes the dialog.
               QVERIFY(edit(d, "folderId301")->isReadOnly());
               QVERIFY(!edit(d, "folderId301")->isEnabled());
             }, &accepted),
             std::string());
    QVERIFY(accepted);
    QCOMPARE(existing.folderNumber, 5000u);
  }

  void propertiesThenCancelLeavesTheFolderAsItWas() {
    QelwpFolderList list;
    QVERIFY(list.addFolder(folder(5000, "office")));
    // Both passes do the same in Properties and confirm it there with OK; they differ only in how
    // dialog 300 is closed. Each works on a fresh copy of folder 5000, so the first pass cannot
    // affect the second.
    for (bool confirm : {false, true}) {
      QelwpFolderInfo record = *list.find(5000);
      const std::vector<uint8_t> before = record.DevMode;
      gShown.clear();
      whenShown([confirm] {
        QDialog* d = topLevel<QDialog>("qelwpDialog300");
        if (d == nullptr) return false;
        // The wait for Properties has to be in place before property310 is clicked, because that
        // click does not return while Properties is open.
        whenShown([d, confirm] {
          QDialog* p = topLevel<QDialog>("qelwpProperties");
          if (p == nullptr) return false;
          combo(p, "media")->setCurrentText("A3");
          combo(p, "resolution")->setCurrentText("600 dpi");
          p->findChild<QRadioButton*>("landscape")->setChecked(true);
          qelui::shot(p, "properties-en");
          click(p, "ok");
          // Dialog 300 is closed only once Properties has gone, so that the edited settings have
          // been handed back before OK or Cancel is clicked.
          whenShown([d, confirm] {
            if (topLevel<QDialog>("qelwpProperties") != nullptr) return false;
            click(d, confirm ? "ok" : "cancel");
            return true;
          });
          return true;
        });
        click(d, "property310");
        return true;
      });
      const bool ok = qelwp::runPrinterFolderDialog(nullptr, &record, list, fake_.printers());
      QCOMPARE(ok, confirm);
      qelprt::DevMode dm{};
      QVERIFY(record.settings(&dm));
      if (!confirm) {
        // Compared byte by byte, so a change to any setting would show and not just the three
        // edited above.
        QVERIFY(record.DevMode == before);
      } else {
        QCOMPARE(int{dm.dmPaperSize}, int{qelprt::kPaperA3});
        QCOMPARE(int{dm.dmPrintQuality}, 600);
        QCOMPARE(int{dm.dmOrientation}, qelprt::kLandscape);
      }
    }
  }

  // Dialog 200 through qelDfConfigModule on a started cabinet: the folder added is in the
  // running list at once and prints.
  void configurationTakesEffectAtOnce() {
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
      setenv("LC_ALL", lang, 1);
      const std::string tag = lang[0] == 'C' ? "en" : "ja";
      reg().deleteTree("HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE");
      {
        // This list is gone before the cabinet starts, so the cabinet has to find folder 5000 in
        // what addFolder stored.
        QelwpFolderList list;
        QVERIFY(list.addFolder(folder(5000, "office")));
      }
      QCOMPARE(qelDfInitFIO(), 0);
      std::string shots;
      QStringList rows;
      whenShown([&] {
        QDialog* list = topLevel<QDialog>("qelwpDialog200");
        if (list == nullptr) return false;
        // The pointer is captured by value, since it is a local of the outer callback and the
        // callbacks nested in here can run after that has returned.
        whenShown([&, list] {
          QDialog* d = topLevel<QDialog>("qelwpDialog300");
          if (d == nullptr) return false;
          edit(d, "folderId301")->setText("6000");
          edit(d, "comment303")->setText(tag == "en" ? "Front desk" : "受付");
          box(d, "auto306")->setChecked(true);
          shots += qelui::shot(d, "dialog300-" + tag);
          click(d, "ok");
          // The rows are read only after dialog 300 has closed, when the new folder should be in
          // the list.
          whenShown([&, list] {
            if (topLevel<QDialog>("qelwpDialog300") != nullptr) return false;
            auto* view = list->findChild<QTreeWidget*>("list201");
            for (int i = 0; i < view->topLevelItemCount(); ++i) {
              QStringList cols;
              for (int c = 0; c < 5; ++c) cols << view->topLevelItem(i)->text(c);
              rows << cols.join("|");
            }
            shots += qelui::shot(list, "dialog200-" + tag);
            // Closing dialog 200 is what lets qelDfConfigModule return below.
            list->close();
            return true;
          });
          return true;
        });
        click(list, "add202");
        return true;
      });
      QCOMPARE(qelDfConfigModule(0), 0);
      QVERIFY(!shots.empty());
      QCOMPARE(rows.size(), 2);
      QCOMPARE(rows[0], QString("5000|Existing|office|A4|0"));
      // Only the number is compared, because the comment differs between the two languages.
      QVERIFY(rows[1].startsWith("6000|"));
      // count goes in as the room in out, 8 entries, and comes back as the number filled, 2.
      int handle = 0, count = 8;
      QelDfFolderDescription out[8];
      QCOMPARE(qelDfGetFolderDescription(&handle, &count, out), 0);
      QCOMPARE(count, 2);
      QCOMPARE(out[1].FolderID, 6000u);
      handle = 0;
      // There is no second qelDfInitFIO after the dialog, so this succeeds only if the running
      // cabinet already knows folder 6000.
      QCOMPARE(qelDfStoreDoc(6000, &handle, nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0), 0);
      // The document is dropped before the cabinet is ended, and the next language then starts it
      // afresh on an emptied registry.
      QCOMPARE(qelDfAbortHandle(handle), 0);
      qelDfTermFIO();
    }
    setenv("LC_ALL", "C", 1);
  }

 private:
  // The print code holds a plain pointer to this backend, so it has to live as long as the tests
  // run; as a member it does.
  qelwptest::FakeBackend fake_;
};

int main(int argc, char** argv) {
  // Qt needs the application object before any widget is created. The number of failed tests
  // becomes the exit code.
  QApplication app(argc, argv);
  PrintCabinetDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "qelwpdlg_test.moc"
