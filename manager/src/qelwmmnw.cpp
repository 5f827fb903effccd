// qelwmmnw.cpp - the main window: views, menus, commands, the log list and the ways to end.
#include "qelwmmnw.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include "qelres.h"
#include "qelsysproc.h"
#include "qelwl.h"
#include "qelwmbox.h"
#include "qelwmdup.h"
#include "qelwmfio.h"
#include "qelwminf.h"
#include "qelwmlgd.h"
#include "qelwmlgw.h"
#include "qelwmset.h"
#include "qelwmshw.h"
#include "qelwmreg.h"
#include "qelwmtxt.h"

namespace {

constexpr const char* kSrc = "qelwmmnw";

QString qtext(int id) { return QString::fromStdString(kQelwmStrings.text(id)); }

std::string moduleTitle(const QelwfFioInfo& e, int size) { return qelwmModuleTitle(e, size); }

}  // namespace

QelwmMainWindow::QelwmMainWindow(QelwmOptions* options, QelwmLogModel* log, qelreg::Registry* reg,
                                 QelwmFuCalls calls)
    : options_(options), log_(log), reg_(reg) {
  setObjectName("mainWindow1000");
  setWindowTitle(qtext(1000));
  // The window is announced in both places before the controller is built on it. The destructor
  // clears both again, last of all.
  options_->mainWindow = this;
  qelwmSetMainWindow(this);
  // The controller calls back through QelwmFuView, but views and menus are still null here. Its
  // built() therefore follows only once they exist.
  fu_ = std::make_unique<QelwmFuController>(options_, this, std::move(calls));

  // Client: canvas 1004 holds canvas 1005 and the log list; 1005 holds the two views.
  split1004_ = new QSplitter(Qt::Vertical, this);
  split1005_ = new QSplitter(Qt::Horizontal, split1004_);
  // Each container under its title.
  auto titled = [this](int titleId, const char* name) {
    auto* box = new QWidget(split1005_);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* title = new QLabel(qtext(titleId), box);
    title->setObjectName(name);
    layout->addWidget(title);
    return box;
  };
  QWidget* cabinetBox = titled(420, "title1006");
  cabinetView_ = new QTreeWidget(cabinetBox);
  cabinetBox->layout()->addWidget(cabinetView_);
  cabinetView_->setObjectName("container1006");
  cabinetView_->setHeaderLabels({qtext(421), qtext(422), qtext(423)});
  cabinetView_->setColumnWidth(0, 180);
  cabinetView_->setRootIsDecorated(false);
  QWidget* folderBox = titled(424, "title1007");
  folderView_ = new QTreeWidget(folderBox);
  folderBox->layout()->addWidget(folderView_);
  folderView_->setObjectName("container1007");
  // The column order is id, comment, owner, as showFolders() fills it; the text numbers 427 and
  // 426 are swapped to match.
  folderView_->setHeaderLabels({qtext(425), qtext(427), qtext(426)});
  folderView_->setColumnHidden(2, true);  // the owner exists but is not shown
  folderView_->setRootIsDecorated(false);
  folderView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(folderView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    folderPopup()->popup(folderView_->viewport()->mapToGlobal(pos));
  });
  logList_ = new QListWidget(split1004_);
  logList_->setObjectName("listbox1002");
  // Per-item scrolling makes the scroll bar's value a line number. refreshLog() relies on this
  // when it subtracts the dropped lines from it.
  logList_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  logList_->setUniformItemSizes(true);
  QFont font(qtext(350));
  font.setPointSize(10);
  logList_->setFont(font);
  split1005_->setStretchFactor(0, 1);
  split1005_->setStretchFactor(1, 1);
  split1004_->setStretchFactor(0, 1);
  split1004_->setStretchFactor(1, 1);
  setCentralWidget(split1004_);

  // Only the interval is set here. The controller starts and stops the timer through
  // startPauseTimer() and stopPauseTimer(), and each tick checks the sessions again.
  pauseTimer_.setInterval(5000);
  connect(&pauseTimer_, &QTimer::timeout, this, [this] { fu_->checkSessions(); });

  // Menus come before built(), so that a menusChanged() call finds its actions in actions_.
  buildMenus();
  fu_->built();
  showCabinets(false);

  // Lines from any thread reach the list as queued events; the model never waits for us.
  log_->setNotifier([this] {
    QMetaObject::invokeMethod(this, [this] { refreshLog(); }, Qt::QueuedConnection);
  });
  // Fetches the lines that were logged before the notifier was in place.
  refreshLog();
  resize(900, 600);
}

QelwmMainWindow::~QelwmMainWindow() {
  log_->setNotifier(nullptr);  // no queued refresh is asked for after this
  // Covers a window that is destroyed without having been closed. After a normal close ending_ is
  // already set and the call returns at once. It has to run while fu_ and the registry can still
  // be used.
  shutdownForExit();
  qelwmSetMainWindow(nullptr);
  options_->mainWindow = nullptr;
}

// Creates one menu entry that ends in command(id), and records it under its id so that action()
// and menusChanged() can reach it. Without a key the entry gets no shortcut.
QAction* QelwmMainWindow::addCommand(QMenu* menu, int id, const QKeySequence& key) {
  QAction* a = menu->addAction(qtext(id));
  a->setObjectName(QString("command%1").arg(id));
  if (!key.isEmpty()) a->setShortcut(key);
  connect(a, &QAction::triggered, this, [this, id] { command(id); });
  actions_[id] = a;
  return a;
}

// The language decides the layout, not the commands: both branches register the same command ids,
// and only the second has the extra top menu 518. A command added to one branch has to be added to
// the other too.
void QelwmMainWindow::buildMenus() {
  const bool ja = qelres::currentLanguage() == qelres::Language::Japanese;
  QMenuBar* bar = menuBar();
  // Adds a menu to the bar when top is given, otherwise to parent. Its menuAction() goes into
  // actions_, so a whole pop-up can be looked up and disabled by id like a single command.
  auto popup = [this](QMenu* parent, QMenuBar* top, int id) {
    QMenu* m = top != nullptr ? top->addMenu(qtext(id)) : parent->addMenu(qtext(id));
    m->setObjectName(QString("menu%1").arg(id));
    m->menuAction()->setObjectName(QString("command%1").arg(id));
    actions_[id] = m->menuAction();
    return m;
  };
  auto logAndTrace = [&](QMenu* m) {
    QMenu* lg = popup(m, nullptr, 509);
    addCommand(lg, 511);
    addCommand(lg, 512);
    QMenu* tr = popup(m, nullptr, 510);
    addCommand(tr, 513);
    addCommand(tr, 514);
    addCommand(tr, 515);
  };

  QMenu* run = popup(nullptr, bar, 501);
  addCommand(run, 502, QKeySequence("Ctrl+S"));
  addCommand(run, 503, QKeySequence("Ctrl+P"));
  addCommand(run, 504, QKeySequence("Ctrl+D"));
  run->addSeparator();
  addCommand(run, 506, QKeySequence("Ctrl+X"));
  if (ja) {
    QMenu* opt = popup(nullptr, bar, 507);
    addCommand(opt, 508, QKeySequence("Ctrl+O"));
    opt->addSeparator();
    addCommand(opt, 528);
    addCommand(opt, 529);
    opt->addSeparator();
    addCommand(opt, 519);
    addCommand(opt, 520);
    opt->addSeparator();
    logAndTrace(opt);
  } else {
    QMenu* edit = popup(nullptr, bar, 518);
    addCommand(edit, 519);
    addCommand(edit, 520);
    QMenu* setup = popup(nullptr, bar, 507);
    addCommand(setup, 508, QKeySequence("Ctrl+O"));
    logAndTrace(setup);
    setup->addSeparator();
    addCommand(setup, 528);
    addCommand(setup, 529);
  }
  cabinetMenu_ = popup(nullptr, bar, 524);
  QMenu* help = popup(nullptr, bar, 516);
  addCommand(help, 531, QKeySequence(Qt::Key_F1));
  help->addSeparator();
  addCommand(help, 517, QKeySequence("Ctrl+I"));

  // Accelerators of the pop-ups open them.
  const std::pair<int, const char*> popupKeys[] = {
      {501, "Ctrl+R"}, {507, "Ctrl+C"}, {509, "Ctrl+L"}, {510, "Ctrl+T"}, {516, "Ctrl+H"}};
  for (const auto& [id, key] : popupKeys) {
    auto* s = new QShortcut(QKeySequence(key), this);
    // Both layouts have registered these five ids by now, so the lookup finds an existing action
    // and inserts no null.
    QAction* a = actions_[id];
    connect(s, &QShortcut::activated, this, [this, a] {
      // The shortcut is an object apart from the menu action and would still fire while that is
      // disabled, hence the test.
      if (!a->isEnabled()) return;
      // 501, 507 and 516 sit in the bar and open there. 509 and 510 are submenus, which the bar
      // cannot activate, so they pop up at a fixed point inside the window.
      if (menuBar()->actions().contains(a)) menuBar()->setActiveAction(a);
      else if (a->menu() != nullptr) a->menu()->popup(mapToGlobal(QPoint(40, 40)));
    });
  }
  // Needs cabinetMenu_, which was set above.
  buildFioMenu();
}

// Gives null for an id without a recorded action. That holds for the module entries from 550 on,
// which buildFioMenu() does not record, and for 523 until folderPopup() has run once.
QAction* QelwmMainWindow::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* QelwmMainWindow::folderPopup() {
  if (folderPopup_ == nullptr) {
    folderPopup_ = new QMenu(this);
    folderPopup_->setObjectName("popup1007");
    addCommand(folderPopup_, 523);
  }
  return folderPopup_;
}

// Rebuilds the module entries from the current list. It runs at construction and again after the
// option sheet, which can change the registrations.
void QelwmMainWindow::buildFioMenu() {
  for (QAction* a : cabinetMenu_->actions()) {
    for (auto it = actions_.begin(); it != actions_.end(); ++it)
      if (it->second == a) {
        // clear() below deletes the actions the menu owns, so no pointer to them may stay in the
        // map. erase() invalidates the iterator, which is why the inner loop ends here.
        actions_.erase(it);
        break;
      }
  }
  cabinetMenu_->clear();
  QelwfFioList& list = *options_->fioList;
  for (QelwfFioInfo* e = list.nextFio(0); e != nullptr; e = list.nextFio(e->FioId)) {
    // Id 1 gets no entry here, although showCabinets() lists it.
    if (e->skipEntry != 0 || e->FioId == 1) continue;
    // The command id carries the module id: FioId 7 becomes command 557, and configFio() subtracts
    // 550 again. command() forwards 550 to 649, which covers module ids 0 to 99.
    const int id = 550 + static_cast<int>(e->FioId);
    QAction* a = cabinetMenu_->addAction(QString::fromStdString(moduleTitle(*e, 256)));
    a->setObjectName(QString("command%1").arg(id));
    connect(a, &QAction::triggered, this, [this, id] { command(id); });
  }
}

void QelwmMainWindow::startUp(const std::string& programDirectory, int splashMs) {
  // The splash closes by itself; it is owned by this window and never outlives it.
  if (splashMs > 0) qelwmShowInfo(this, QelwmInfoWindow::kStartUp, splashMs);
  QelwmFrameRect r;
  // The rectangle holds edges, not sizes: 100, 50, 1000, 650 gives a window of 900 by 600 at 100,
  // 50. When none can be loaded, the size from the constructor stays.
  if (qelwmLoadFrameRect(*reg_, &r) != 0) setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  show();
  activateWindow();
  if (bySignal_) return;  // a signal came during the splash: the end is on its way
  // With registryUsable 0 neither automatic start takes place, whatever AutoStart and StartDTU
  // hold.
  if (options_->registryUsable != 0 && options_->AutoStart != 0) fu_->start();
  if (options_->registryUsable != 0 && options_->StartDTU != 0) runDTU(programDirectory);
}

void QelwmMainWindow::runDTU(const std::string& programDirectory) {
  // The transfer utility beside this program, by its absolute path, never by a search.
  const std::string path = programDirectory + "/qelwmcpy";
  // Tested beforehand so that a missing utility gets its own trace text, apart from a failed
  // start. Either way the manager just carries on.
  if (::access(path.c_str(), X_OK) != 0) {
    QELWL_TRACE(kSrc, __LINE__, "qelwmRunDTU()", QELWL_LEVEL_FAILURE,
                "%s is not installed; the transfer utility is not started", path.c_str());
    return;
  }
  // Started without a shell; it runs on its own (one instance per account) and is reaped when
  // it ends.
  pid_t pid = 0;
  const int rc = qelsys::startProcess({path, {}, ""}, &pid);
  if (rc != 0) {
    QELWL_TRACE(kSrc, __LINE__, "qelwmRunDTU()", QELWL_LEVEL_FAILURE,
                "%s could not be started: errno %d", path.c_str(), rc);
    return;
  }
  qelsys::reapLater(pid);
  QELWL_TRACE(kSrc, __LINE__, "qelwmRunDTU()", QELWL_LEVEL_DETAIL, "%s started, pid %d",
              path.c_str(), static_cast<int>(pid));
}

// Every menu action ends here. The result says only whether the id was known: 531 counts as
// handled though nothing opens, while 513 to 515 give false.
bool QelwmMainWindow::command(int id) {
  switch (id) {
    case 502: fu_->start(); return true;
    case 503: fu_->pause(); return true;
    case 504: fu_->shutdown(); return true;
    case 2:
    case 506: close(); return true;  // the close path asks
    case 519: saveLog(); return true;
    case 520: clearLog(); return true;
    case 523: showFolders(); return true;
    case 508: onOption(); return true;
    case 511: logOn(); return true;
    case 512: qelwmLogOffWith(QelwmLogCalls::real()); return true;
    case 517: qelwmShowInfo(this, QelwmInfoWindow::kOnRequest); return true;
    case 528: saveSettings(); return true;
    case 529: loadSettings(); return true;
    case 531: return true;  // there are no topic pages: nothing opens
    default: break;
  }
  if (id >= 550 && id <= 649) return configFio(id);
  return false;
}

bool QelwmMainWindow::configFio(int id) {
  // An id without a module, or a module without a configuration entry, counts as not handled.
  QelwfFioInfo* e = options_->fioList->findFio(static_cast<uint32_t>(id - 550));
  if (e == nullptr || e->entries.qelDfConfigModule == nullptr) return false;
  // Counts the module's dialog as modal, so that endBySignal() closes it and waits instead of
  // shutting down beneath it.
  QelwmModalScope scope;
  // The class has two bases, so the cast to QWidget* comes first: the number passed is then the
  // address of the QWidget part.
  e->entries.qelDfConfigModule(reinterpret_cast<intptr_t>(static_cast<QWidget*>(this)));
  return true;
}

// Dialogs opened through here raise the modal depth while exec() runs. endBySignal() reads that
// depth to know whether a dialog's event loop is still on the stack.
int QelwmMainWindow::runModal(QDialog* dialog) {
  QelwmModalScope scope;
  return dialog->exec();
}

// Only Yes ends the program; any other result keeps the window open.
bool QelwmMainWindow::confirmExit() {
  return qelwmShowMessage(this, 1000, 410, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::Question) == QMessageBox::Yes;
}

void QelwmMainWindow::shutdownForExit() {
  if (ending_) return;
  // Set before the work starts, so a second call, nested or later, returns at once. closeEvent(),
  // endBySignal() and the destructor all come through here.
  ending_ = true;
  // No further session check may start while the unit is being shut down.
  pauseTimer_.stop();
  fu_->shutdown();
  // geometry() leaves out the window frame, as setGeometry() in startUp() does, so the window does
  // not creep from one run to the next.
  const QRect g = geometry();
  qelwmSaveFrameRect(*reg_, {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()});
}

void QelwmMainWindow::closeEvent(QCloseEvent* event) {
  // The question is skipped when the shutdown has already run or a signal asked for the end. A
  // refused question ignores the event, which keeps the window open and the unit untouched.
  if (!ending_ && !bySignal_ && !confirmExit()) {
    event->ignore();
    return;
  }
  shutdownForExit();
  event->accept();
}

void QelwmMainWindow::endBySignal() {
  // Set first, because startUp() and closeEvent() both look at it, even while this method is still
  // waiting for a dialog to go.
  bySignal_ = true;
  if (QelwmModalScope::depth() > 0) {
    // Nobody may be there to answer: close the dialog, and run the shutdown once its own event
    // loop has ended.
    if (QWidget* m = QApplication::activeModalWidget()) {
      // reject() makes exec() return as if the user had cancelled, so the waiting caller takes its
      // ordinary cancel path.
      if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
      else m->close();
    }
    // exec() can return only after control is back in its event loop, so the method leaves and
    // tries again 10 ms later. Nested dialogs go one after another, until the depth is 0.
    QTimer::singleShot(10, this, [this] { endBySignal(); });
    return;
  }
  QELWL_TRACE(kSrc, __LINE__, "endBySignal()", QELWL_LEVEL_DETAIL, "signal %d: shutting down",
              qelwsSignalPending());
  // This sets ending_, so the close() below passes closeEvent() without a question.
  shutdownForExit();
  close();
}

void QelwmMainWindow::watchSignals(int fd) {
  if (fd < 0) {
    // No descriptor: look at the recorded signal instead, a few times a second.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
      if (qelwsSignalPending() == 0) return;
      // Stopped before the end begins: endBySignal() repeats itself while dialogs are open and
      // needs no second trigger.
      poll->stop();
      endBySignal();
    });
    poll->start(200);
    return;
  }
  signalNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    // The notifier would fire again and again for as long as the descriptor stays readable.
    signalNotifier_->setEnabled(false);  // one end is enough; the byte stays unread
    endBySignal();
  });
}

// takeRequests has to consume what arrived on the socket, or the notifier keeps firing, and
// returns how many requests it took. It is copied into the handler, so whatever it refers to must
// live as long as the notifier.
void QelwmMainWindow::watchForegroundRequests(int fd, std::function<int()> takeRequests) {
  if (fd < 0) return;
  foregroundNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(foregroundNotifier_, &QSocketNotifier::activated, this, [this, takeRequests] {
    if (takeRequests() > 0) {
      showNormal();
      raise();
      activateWindow();
    }
  });
}

void QelwmMainWindow::refreshLog() {
  log_->takeNotice();
  uint64_t first = 0;
  const std::vector<std::string> lines = log_->linesFrom(logShownNext_, &first);
  QScrollBar* sb = logList_->verticalScrollBar();
  // Read before the list changes, since adding lines moves the maximum and would hide that the
  // user was at the end.
  const bool atEnd = sb->value() >= sb->maximum();
  const int firstVisible = sb->value();
  int drop = 0;
  if (first > logShownFirst_) {
    const uint64_t gone = first - logShownFirst_;
    // The model may have dropped more lines than were ever shown here, so the number is limited to
    // the items present.
    drop = gone > static_cast<uint64_t>(logList_->count()) ? logList_->count()
                                                            : static_cast<int>(gone);
  }
  logList_->setUpdatesEnabled(false);
  // takeItem() hands the item over to the caller, hence the delete.
  for (int i = 0; i < drop; ++i) delete logList_->takeItem(0);
  for (const std::string& l : lines) logList_->addItem(QString::fromStdString(l));
  logList_->setUpdatesEnabled(true);
  logShownFirst_ = first;
  // If the model has dropped lines that were never shown, counting goes on from first: with 100
  // expected and first at 150, the new lines start at 150.
  logShownNext_ = (logShownNext_ > first ? logShownNext_ : first) + lines.size();
  if (atEnd) logList_->scrollToBottom();
  else sb->setValue(firstVisible - drop > 0 ? firstVisible - drop : 0);
}

void QelwmMainWindow::putMsg(const std::string& text) { qelwmPutMsg(*log_, text); }

std::string QelwmMainWindow::text(int id) { return kQelwmStrings.text(id); }

void QelwmMainWindow::menusChanged(const QelwmMenuState& state) {
  for (int id : QelwmMenuState::items()) {
    QAction* a = action(id);
    // An id whose action does not exist is passed over; 523, for one, appears only with the folder
    // pop-up.
    if (a != nullptr) a->setEnabled(state.enabled(id));
  }
  // The trace commands are present, never enabled and not handled: nothing opens the trace
  // dialog.
  for (int id : {513, 514, 515})
    if (QAction* a = action(id)) a->setEnabled(false);
}

// Only an accepted dialog gives true. When a signal closes it, the answer is therefore no.
bool QelwmMainWindow::confirmDuplicates(const std::vector<std::string>& lines) {
  QelwmDuplicateDialog dialog(this, lines);
  return runModal(&dialog) == QDialog::Accepted;
}

// Fills the view anew from the module list. With initialisedOnly set, modules whose initFioDone is
// still 0 are left out.
void QelwmMainWindow::showCabinets(bool initialisedOnly) {
  cabinetView_->clear();
  QelwfFioList& list = *options_->fioList;
  for (QelwfFioInfo* e = list.nextFio(0); e != nullptr; e = list.nextFio(e->FioId)) {
    if (e->skipEntry != 0) continue;
    if (initialisedOnly && e->initFioDone.load() == 0) continue;
    // The constructor puts the item into the view, which then owns it; clear() deletes it.
    auto* item = new QTreeWidgetItem(cabinetView_);
    item->setText(0, QString::fromStdString(moduleTitle(*e, 128)));
    item->setText(1, QString::fromStdString(e->dllPath));
    item->setText(2, QString::fromStdString(e->fioDesc));
    item->setData(0, Qt::UserRole, e->FioId);
  }
}

void QelwmMainWindow::showFolders() {
  folderView_->clear();
  for (const QelwfFolderInfo& f : options_->folderList->snapshot()) {
    if (f.folderId >= 30000 && f.folderId <= 30002) continue;  // system folders are not shown
    auto* item = new QTreeWidgetItem(folderView_);
    item->setText(0, QString::number(f.folderId));
    item->setText(1, QString::fromStdString(f.comment));
    item->setText(2, QString::fromStdString(f.owner));
  }
}

void QelwmMainWindow::clearFolders() { folderView_->clear(); }

void QelwmMainWindow::startPauseTimer() { pauseTimer_.start(); }
void QelwmMainWindow::stopPauseTimer() { pauseTimer_.stop(); }

void QelwmMainWindow::saveLog() {
  QFileDialog dialog(this);
  dialog.setObjectName("saveLogDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(qtext(451));
  // Added when the name is typed without a suffix: "run" becomes "run.log".
  dialog.setDefaultSuffix("log");
  // Qt's own dialog is an ordinary modal widget, so endBySignal() can find and reject it.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = dialog.selectedFiles().first().toStdString();
  if (!qelwmWriteLog(path, log_->lines())) qelwmShowWarning(346, 343);
}

void QelwmMainWindow::clearLog() {
  if (qelwmShowMessage(this, 432, 433, QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Warning) == QMessageBox::Ok)
    log_->clear();
}

int QelwmMainWindow::onOption() {
  // Neither the options nor the registrations change under a running unit.
  if (fu_->running()) return 0;
  const int result = qelwmShowOptionSheet(this, options_);
  // The sheet changes registrations at once, also when it was cancelled.
  showCabinets(false);
  buildFioMenu();
  // Zero or less means the sheet was not confirmed: the options are not saved, but view and menu
  // already show the registrations as they are now.
  if (result <= 0) return 0;
  qelwmSaveOptions(options_, *reg_);
  if (options_->registryUsable == 0) {
    // Taken when the registry was not usable until now: the start command becomes available, and
    // this is the one case that returns 1.
    fu_->menus().setEnabled(QELWM_ID_START, true);
    menusChanged(fu_->menus());
    options_->registryUsable = 1;
    return 1;
  }
  return 0;
}

int QelwmMainWindow::logOn() {
  if (qelwmLogDialog(this, options_) != 1) return 0;
  qelwmLogOnWith(*options_, QelwmLogCalls::real());
  return 1;
}

// Returns 1 when the unit runs or the dialog is cancelled, otherwise the result of the save. The
// user gets a message for success as well as for failure.
int QelwmMainWindow::saveSettings() {
  if (fu_->running()) return 1;
  QFileDialog dialog(this);
  dialog.setObjectName("saveSettingsDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(qtext(QELWM_TXT_SETTINGS_FILTER));
  dialog.setDefaultSuffix("ini");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 1;
  const QelwmSettingsResult r =
      qelwmSaveSettingsTo(*options_->fioList, dialog.selectedFiles().first().toStdString());
  qelwmShowText(this, r.captionId, r.text, QMessageBox::Ok,
                r.warning ? QMessageBox::Warning : QMessageBox::Information);
  return r.result;
}

int QelwmMainWindow::loadSettings() {
  // Loading works on the module list the unit uses, so it is refused while the unit runs.
  if (fu_->running()) return 1;
  QFileDialog dialog(this);
  dialog.setObjectName("loadSettingsDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(qtext(QELWM_TXT_SETTINGS_FILTER));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 1;
  const QelwmSettingsResult r =
      qelwmLoadSettingsFrom(*options_->fioList, dialog.selectedFiles().first().toStdString());
  qelwmShowText(this, r.captionId, r.text, QMessageBox::Ok,
                r.warning ? QMessageBox::Warning : QMessageBox::Information);
  return 1;
}
