// The product information window offscreen: the start-up mode closes by itself (a shortened
// time), OK closes it at once with no second close later, the on-request mode waits for OK,
// the window dies with its owner and its timer with it; pictures in both languages.
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QtTest>

#include "qelres.h"
#include "qeluishot.h"
#include "qeluiwait.h"
#include "qelwminf.h"

class InfoWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { qelres::resetLanguage(); }

  void startUpModeClosesByItself() {
    QElapsedTimer t;
    t.start();
    QCOMPARE(qelwmShowInfo(nullptr, QelwmInfoWindow::kStartUp, 300), 5009);
    QVERIFY(t.elapsed() >= 290);
    QVERIFY(t.elapsed() < 5000);
  }

  void okBeforeTheTimeClosesAtOnceAndOnlyOnce() {
    auto* owner = new QWidget;
    auto* window = new QelwmInfoWindow(owner, QelwmInfoWindow::kStartUp, 300);
    int finished = 0;
    connect(window, &QDialog::finished, [&finished] { ++finished; });
    window->show();
    QVERIFY(window->timerActive());
    window->findChild<QPushButton*>("button5009")->click();
    QCOMPARE(window->result(), 5009);
    QVERIFY(!window->timerActive());
    QTest::qWait(500);
    QCOMPARE(finished, 1);
    QVERIFY(!window->command(2));  // only 5009 is handled

    // A splash whose owner goes first goes with it, and its timer never fires.
    QPointer<QelwmInfoWindow> splash = new QelwmInfoWindow(owner, QelwmInfoWindow::kStartUp, 100);
    splash->show();
    delete owner;
    QVERIFY(splash.isNull());
    QTest::qWait(250);
  }

  void onRequestModeWaitsForOk() {
    bool stillThere = false;
    qelui::whenShown([&] {
      QDialog* w = qelui::topLevel<QDialog>("window5000");
      if (w == nullptr) return false;
      QTimer::singleShot(700, [&stillThere] {
        QDialog* again = qelui::topLevel<QDialog>("window5000");
        stillThere = again != nullptr;
        if (again != nullptr) again->findChild<QPushButton*>("button5009")->click();
      });
      return true;
    });
    QCOMPARE(qelwmShowInfo(nullptr, QelwmInfoWindow::kOnRequest), 5009);
    QVERIFY(stillThere);
  }

  void textsAndPictures() {
    for (auto lang : {qelres::Language::English, qelres::Language::Japanese}) {
      qelres::setLanguage(lang);
      const bool ja = lang == qelres::Language::Japanese;
      QelwmInfoWindow w(nullptr, QelwmInfoWindow::kOnRequest);
      w.show();
      QTest::qWait(50);
      QCOMPARE(w.findChild<QLabel*>("static5003")->text(),
               QString(ja ? "Quarrix Varnok  V1.0.1" : "Pellum V2.0b Document Manager"));
      // The credit is there in both languages.
      QCOMPARE(w.findChild<QLabel*>("static5007")->text(),
               QString("This software is based in part on the work of the Independent JPEG Group."));
      QVERIFY(!qelui::shot(&w, ja ? "window5000_ja" : "window5000_en").empty());
      w.command(5009);
    }
  }
};

QTEST_MAIN(InfoWindowTest)
#include "qelwminf_test.moc"
