// The Option sheet offscreen: the range message keeps the sheet open on its page, the byte
// limit of a typed text, the hidden controls and the masked password; Cancel keeps every
// option while a deletion on the registration page stays; Delete and Modify reach the cabinet
// and are offered by the selection; pictures of the pages and of dialog 2003 in both languages.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QtTest>

#include <cstring>
#include <functional>

#include "qelres.h"
#include "qeluishot.h"
#include "qeluiwait.h"
#include "qelwfiol.h"
#include "qelwmreg.h"
#include "qelwmshw.h"

namespace {

// Drives the modal Option sheet as a user would, finding widgets by object name and clicking or
// typing into them. Each test builds a Rig with a fresh cabinet list and hands runSheet a step;
// checks on the options, the list and the registry follow once the sheet has closed. A modal call
// blocks, so the handler for a window has to be queued with whenShown before the click that opens
// it. The test cabinet reports its calls as counters under kTestKey, which init clears before each
// test.
constexpr const char* kTestKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Test Cabinet";

uint32_t dword(const char* name) {
  uint32_t v = 0;
  qelreg::Registry::machine().getDword(kTestKey, name, &v);
  return v;
}

template <class T>
T* child(QWidget* w, const char* name) {
  return w->findChild<T*>(name);
}

// Clicks the button of the message box that opens next; *text receives its text.
void answer(QMessageBox::StandardButton which, QString* text) {
  // Call this before the click that opens the box, because that click does not return until the
  // box is closed. The lambda runs after answer has returned, so it copies both parameters, and
  // *text has to outlive the box.
  qelui::whenShown([which, text] {
    auto* box = qelui::topLevel<QMessageBox>("qelwmMessage");
    if (box == nullptr) return false;
    *text = box->text();
    box->button(which)->click();
    return true;
  });
}

// Selects the list line whose cabinet has this FioId.
void selectLine(QListWidget* list, uint32_t fioId) {
  // There is no break, so the last match would win; without a match the current row stays as it
  // was.
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toUInt() == fioId) list->setCurrentRow(i);
}

}  // namespace

class OptionSheetTest : public QObject {
  Q_OBJECT

 private:
  struct Rig {
    QelwmOptions options;
    QelwfFioList list;
    uint32_t test = 0;
    Rig() {
      // Zeroing comes before loading, so a field the load leaves alone is 0 and not random; the
      // Cancel test compares the whole struct byte by byte.
      std::memset(&options, 0, sizeof options);
      qelreg::Registry::machine().deleteTree(kQelwfListKey);
      qelwmLoadOptions(&options, qelreg::Registry::machine(), nullptr);
      // The options only point to the list, so both live in the Rig. A copied Rig would still
      // point to the first one's list.
      options.fioList = &list;
      // Added first to the emptied list, this cabinet gets id 1, which the tests use as a literal.
      list.addFio(QELWK_SO, "");
      test = list.addFio(QELWM_TCAB, "");
    }
  };

  // Runs the sheet modally; step drives it from the event loop once it is shown.
  static int runSheet(Rig& r, std::function<void(QelwmOptionSheetWindow*)> step) {
    // Queued before the modal call below, which returns only when the sheet closes, so each step
    // has to end by closing it. The lambda returns false while the sheet is not there yet.
    qelui::whenShown([step] {
      auto* sheet = qelui::topLevel<QDialog>("sheet2000");
      if (sheet == nullptr) return false;
      step(static_cast<QelwmOptionSheetWindow*>(sheet));
      return true;
    });
    return qelwmShowOptionSheet(nullptr, &r.options);
  }

 private slots:
  void init() {
    qelreg::Registry::machine().deleteTree(kQelwfListKey);
    qelreg::Registry::machine().deleteTree(kTestKey);
  }
  // Runs after a failed test too, so the Japanese set by pictures does not carry over into another
  // test.
  void cleanup() { qelres::resetLanguage(); }

  void rangeMessageKeepsTheSheetOpenOnItsPage() {
    Rig r;
    QString message;
    bool stayedOpen = false;
    const int result = runSheet(r, [&](QelwmOptionSheetWindow* sheet) {
      // Hidden controls stay hidden; the password shows only dots.
      QVERIFY(!child<QLineEdit>(sheet, "edit2013")->isVisibleTo(sheet));
      QVERIFY(!child<QWidget>(sheet, "group2015")->isVisibleTo(sheet));
      QVERIFY(!child<QLineEdit>(sheet, "edit2020")->isVisibleTo(sheet));
      QCOMPARE(child<QLineEdit>(sheet, "edit2017")->echoMode(), QLineEdit::Password);
      // A typed name stops at 63 bytes.
      QLineEdit* name = child<QLineEdit>(sheet, "edit2010");
      name->clear();
      QTest::keyClicks(name, QString(70, 'x'));
      QCOMPARE(name->text().size(), 63);
      QLineEdit* data = child<QLineEdit>(sheet, "edit2019");
      data->setText("3601");
      // 3601 is one above the limit. Leaving the first page gives the later check for index 0 its
      // meaning: the sheet itself has to go back to the page with the bad value.
      sheet->tabs()->setCurrentIndex(1);
      answer(QMessageBox::Ok, &message);
      child<QPushButton>(sheet, "button1")->click();
      // Gives a pending close time to take effect before the visibility is sampled.
      QTest::qWait(100);
      stayedOpen = sheet->isVisible() && sheet->tabs()->currentIndex() == 0;
      data->setText("3600");
      child<QPushButton>(sheet, "button1")->click();
    });
    QCOMPARE(result, 1);
    QVERIFY(stayedOpen);
    QCOMPARE(message, QString("Give the data transfer time-out as 0 to 3600 seconds."));
    QCOMPARE(r.options.DataTransferTimeOut, 3600u);
    QCOMPARE(QString(r.options.FUName), QString(63, 'x'));
  }

  void cancelKeepsTheOptionsButNotADeletedRegistration() {
    Rig r;
    const QelwmOptions before = r.options;
    QString question;
    bool systemProtected = false;
    const int result = runSheet(r, [&](QelwmOptionSheetWindow* sheet) {
      child<QLineEdit>(sheet, "edit2010")->setText("changed");
      child<QCheckBox>(sheet, "check2030")->setChecked(true);
      sheet->tabs()->setCurrentIndex(2);
      QListWidget* list = child<QListWidget>(sheet, "listbox2040");
      QPushButton* del = child<QPushButton>(sheet, "button2042");
      QPushButton* modify = child<QPushButton>(sheet, "button2043");
      QVERIFY(!del->isEnabled() && !modify->isEnabled());
      selectLine(list, 1);
      systemProtected = !del->isEnabled() && modify->isEnabled();
      selectLine(list, r.test);
      QVERIFY(del->isEnabled());
      QCOMPARE(child<QLineEdit>(sheet, "edit2046")->text(), QString(QELWM_TCAB));
      // The test cabinet's configuration call opens no message box, so the answer is queued only
      // after it, for the question that Delete asks.
      modify->click();
      answer(QMessageBox::Ok, &question);
      del->click();
      QCOMPARE(list->count(), 1);
      child<QPushButton>(sheet, "button2")->click();
    });
    QCOMPARE(result, 0);
    QVERIFY(systemProtected);
    QCOMPARE(question, QString("Delete \"Test Cabinet\"\nOK?"));
    QCOMPARE(dword("ConfigCalls"), 1u);
    QCOMPARE(dword("DeleteCalls"), 1u);
    QVERIFY(r.list.findFio(r.test) == nullptr);
    // The options hold just a pointer to the list, so the deleted cabinet does not show in this
    // comparison, while an edit taken over from the sheet would.
    QVERIFY(std::memcmp(&before, &r.options, sizeof before) == 0);
  }

  // Add: the chosen library, dialog 2003 with its comment and flag, and the new line.
  void addRegistersDescribesAndListsTheCabinet() {
    Rig r;
    // Takes the cabinet out again, so that Add starts from one line and ends with two.
    r.list.deleteFio(r.test);
    bool described = false;
    runSheet(r, [&](QelwmOptionSheetWindow* sheet) {
      sheet->tabs()->setCurrentIndex(2);
      // The handlers nest in the order the windows open: the one for dialog 2003 is queued from
      // inside the file dialog's handler, before that dialog is accepted.
      qelui::whenShown([&] {
        auto* files = qelui::topLevel<QFileDialog>("addCabinetDialog");
        if (files == nullptr) return false;
        qelui::whenShown([&] {
          QDialog* d = qelui::topLevel<QDialog>("dialog2003");
          if (d == nullptr) return false;
          described = child<QPushButton>(d, "button2084")->isEnabled();
          child<QLineEdit>(d, "edit2083")->setText("Scans");
          child<QCheckBox>(d, "check2085")->setChecked(true);
          d->accept();
          return true;
        });
        files->selectFile(QELWM_TCAB);
        // QFileDialog makes accept protected; through the QDialog base it is public and still
        // dispatches to the override.
        static_cast<QDialog*>(files)->accept();
        return true;
      });
      child<QPushButton>(sheet, "button2041")->click();
      QListWidget* list = child<QListWidget>(sheet, "listbox2040");
      QCOMPARE(list->count(), 2);
      QCOMPARE(list->item(1)->text(), QString("Test Cabinet"));
      sheet->reject();
    });
    QVERIFY(described);
    // A second list, filled from the registry, shows that the registration was stored although the
    // sheet was rejected.
    QelwfFioList reloaded;
    reloaded.initList();
    const QelwfFioInfo* e = reloaded.nextFio(1);
    QVERIFY(e != nullptr);
    QCOMPARE(QString::fromStdString(e->dllPath), QString(QELWM_TCAB));
    QCOMPARE(QString::fromStdString(e->fioDesc), QString("Scans"));
    QCOMPARE(e->folderCreation, 1);
  }

  void pictures() {
    for (auto lang : {qelres::Language::English, qelres::Language::Japanese}) {
      qelres::setLanguage(lang);
      const std::string suffix = lang == qelres::Language::Japanese ? "_ja" : "_en";
      Rig r;
      runSheet(r, [&](QelwmOptionSheetWindow* sheet) {
        QTest::qWait(50);
        qelui::shot(sheet, "sheet2000_params" + suffix);
        sheet->tabs()->setCurrentIndex(1);
        QTest::qWait(50);
        qelui::shot(sheet, "sheet2000_start" + suffix);
        sheet->tabs()->setCurrentIndex(2);
        selectLine(child<QListWidget>(sheet, "listbox2040"), r.test);
        QTest::qWait(50);
        qelui::shot(sheet, "sheet2000_registration" + suffix);
        sheet->reject();
      });
      // Here the dialog is shown without the sheet, on a page of its own. Dialog, page and Rig are
      // destroyed in that order, so the pointers between them stay valid.
      QelwmFioPage page(&r.list);
      page.describe(r.test, "Scans of the front office", true);
      QelwmFioDescDialog dialog(nullptr, &page, r.test);
      dialog.show();
      QTest::qWait(50);
      QVERIFY(child<QPushButton>(&dialog, "button2084")->isEnabled());
      QVERIFY(!qelui::shot(&dialog, "dialog2003" + suffix).empty());
    }
  }
};

// The generated main creates the application object that widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(OptionSheetTest)
#include "qelwmshw_test.moc"
