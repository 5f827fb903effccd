// qelwmcpymnw.cpp - the main frame, its two list views, its commands and its ends.
#include "qelwmcpymnw.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <thread>

#include "qelres.h"
#include "qelwmcpybox.h"
#include "qelwmcpycfg.h"
#include "qelwmcpydlg.h"
#include "qelwmcpyimg.h"
#include "qelwmcpylbl.h"
#include "qelwmcpyopp.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"
#include "qelwmcpyv11.h"

namespace qelwmcpy {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Every handler writes a begin and an end line.
struct HandlerTrace {
  // Keeps the pointer, not a copy, and the destructor reads it again, so the name must outlive the
  // object; the handlers pass string literals.
  explicit HandlerTrace(const char* name) : name_(name) {
    traceLine(std::string("CMainFrame::") + name_ + " begin.");
  }
  ~HandlerTrace() { traceLine(std::string("CMainFrame::") + name_ + " end."); }
  const char* name_;
};

}  // namespace

// Leaves checkDocumentManager and loadDocumentManagerList empty. restart() copes with that: it
// takes an empty check as result 0 and, without a loader, keeps the folders the browser already
// has.
FrameCalls FrameCalls::real() {
  FrameCalls c;
  c.initialize = [](int* detail) { return qelxsInitializeD(detail); };
  c.setTimeOut = [](int seconds) { qelxsSetTimeOut(seconds); };
  c.forceClose = [] { qelxsForceClose(); };
  return c;
}

// The observer and the log sink: each call is handed to the GUI thread.
class MainFrame::Queued : public EngineObserver, public LogSink {
 public:
  // The constructor of MainFrame creates this object before its list views exist, so the pointer
  // is only stored here and the widgets are looked up when a queued call runs.
  Queued(MainFrame* frame, WorkerControl& control) : frame_(frame), control_(control) {}

  template <class F>
  void post(F fn) {
    // The frame is the context object: the functor runs in the frame's thread, and Qt drops it if
    // the frame is destroyed first. The queued type is forced even for a caller already on the GUI
    // thread, so calls from one thread keep their order.
    QMetaObject::invokeMethod(frame_, std::move(fn), Qt::QueuedConnection);
  }

  void SetStatus(const std::string& text) override {
    traceLine(text);  // the status line's texts stay readable in the trace
    MainFrame* f = frame_;
    // The text is captured by value, since the caller's string may be gone by the time the functor
    // runs.
    post([f, text] { f->statusBar()->showMessage(q(text)); });
  }
  void SelectTransfer(size_t index, const TransferInfo&) override {
    MainFrame* f = frame_;
    // The index is resolved when the functor runs, not when it is posted. If the list has become
    // shorter meanwhile, topLevelItem() gives null and nothing happens.
    post([f, index] {
      if (QTreeWidgetItem* item = f->listView_->topLevelItem(static_cast<int>(index))) {
        item->setSelected(true);
        // NoUpdate moves the current row without touching the selection. The plain call would
        // select this row alone and drop the rows selected before it.
        f->listView_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        f->listView_->scrollToItem(item);
      }
    });
  }
  void DeSelectTransfer(size_t index, const TransferInfo&) override {
    MainFrame* f = frame_;
    post([f, index] {
      if (QTreeWidgetItem* item = f->listView_->topLevelItem(static_cast<int>(index)))
        item->setSelected(false);
    });
  }
  void DeSelectAllTransfer() override {
    MainFrame* f = frame_;
    post([f] { f->listView_->clearSelection(); });
  }
  void SetTransferImage(size_t index, const TransferInfo&, int image) override {
    MainFrame* f = frame_;
    post([f, index, image] {
      if (QTreeWidgetItem* item = f->listView_->topLevelItem(static_cast<int>(index)))
        item->setIcon(0, listImage(image));
    });
  }
  void RequestDefinition() override {
    // The dialog opens on the GUI thread; the worker waits here for it to close, or for the
    // program's end (the close shuts the dialog first).
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared between the waiting thread and the functor. If stop ends the wait first,
    // the functor can still run later and store into a flag that exists.
    MainFrame* f = frame_;
    // A request that arrives after the exit began opens no dialog, but it still sets the flag so
    // the waiting thread goes on.
    post([f, done] {
      if (!f->exiting_) f->openDefinitionDialog(-1);
      done->store(true);
    });
    // Must not run on the GUI thread: the loop would block the very event loop that has to open
    // the dialog. The answer is noticed at most about 50 ms late.
    while (!done->load() && !control_.stop.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void AddLog(const LogRow& row) override {
    // The line is built on the calling thread, so its time is that of the event and not of its
    // display, and the row reference is not needed after the return.
    const LogLine line = makeLogLine(row, std::time(nullptr));
    MainFrame* f = frame_;
    post([f, line] { f->appendLog(line); });
  }

 private:
  MainFrame* frame_;
  WorkerControl& control_;
};

// Order matters here: buildMenus() ends in updateMenus(), which reads the selection of listView_,
// so the list must exist before the menus are built.
MainFrame::MainFrame(Settings& settings, WorkerControl& control, Browser& browser,
                     BrowseCalls& calls, FrameCalls frameCalls)
    : settings_(settings), control_(control), browser_(browser), calls_(calls),
      frameCalls_(std::move(frameCalls)) {
  setObjectName("mainFrame");
  setWindowTitle(frameCaption());
  queued_ = std::make_unique<Queued>(this, control_);
  const Options o = settings_.options();

  // Client: the transfer list over the log.
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName("splitter");
  listView_ = new QTreeWidget(splitter_);
  listView_->setObjectName("listView");
  listView_->setRootIsDecorated(false);
  listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  listView_->setHeaderLabels({qtext(61247), qtext(61248), qtext(61249), qtext(61382), qtext(61383)});
  listView_->header()->setSectionsClickable(true);
  listView_->setUniformRowHeights(true);
  logView_ = new QTreeWidget(splitter_);
  logView_->setObjectName("logView");
  logView_->setRootIsDecorated(false);
  logView_->setUniformRowHeights(true);
  logView_->setHeaderLabels({qtext(61250), qtext(61252), qtext(61251), qtext(61247), qtext(61248),
                             qtext(61249)});
  const int logWidths[6] = {115, 60, 220, 165, 130, 120};
  for (int i = 0; i < 6; ++i) logView_->setColumnWidth(i, logWidths[i]);
  // A first division only; restorePlacement() sets the sizes again from the loaded options.
  splitter_->setSizes({o.height, 400});
  setCentralWidget(splitter_);
  statusBar()->setObjectName("statusBar");

  connect(listView_->header(), &QHeaderView::sectionClicked, this, [this](int c) { sortColumn(c); });
  connect(listView_, &QTreeWidget::itemDoubleClicked, this, [this] { openFromList(); });
  // Qt has separate codes for the main Return key and the keypad's Enter, hence two shortcuts.
  // WidgetShortcut limits both to the moments when the list itself has the focus.
  auto* ret = new QShortcut(QKeySequence(Qt::Key_Return), listView_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(ret, &QShortcut::activated, this, [this] { openFromList(); });
  auto* enter = new QShortcut(QKeySequence(Qt::Key_Enter), listView_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(enter, &QShortcut::activated, this, [this] { openFromList(); });
  connect(listView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    updateMenus();
    popup_->popup(listView_->viewport()->mapToGlobal(pos));
  });
  connect(listView_, &QTreeWidget::itemSelectionChanged, this, [this] { updateMenus(); });

  buildMenus();
  // Only the interval is set here; beginExit() starts the timer once the threads have been told to
  // stop.
  closeTimer_.setInterval(100);
  connect(&closeTimer_, &QTimer::timeout, this, [this] { tick(); });
  // The worker's idle flag changes on its own thread: the menus follow it.
  menuTimer_.setInterval(250);
  // Shortcuts fire without any menu being opened, so refreshing on aboutToShow alone would leave
  // them enabled or disabled by an old state.
  connect(&menuTimer_, &QTimer::timeout, this, [this] { updateMenus(); });
  menuTimer_.start();
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::commitDataRequest, this, [this] { endSession(); });
  resize(900, 600);
}

// Defined here and not in the header because queued_ is a unique_ptr to Queued, and its deletion
// needs the complete type.
MainFrame::~MainFrame() = default;

// Observer and sink are the same object, so status changes, selections and log rows posted by one
// thread reach the window in the order they were posted.
EngineObserver& MainFrame::observer() { return *queued_; }
LogSink& MainFrame::logSink() { return *queued_; }

bool MainFrame::create() {
  HandlerTrace t("OnCreate()");
  int detail = 0;
  // An empty initialize counts as success, so a frame without the client library can still be
  // created.
  const int rc = frameCalls_.initialize ? frameCalls_.initialize(&detail) : 0;
  if (rc == 0) {
    traceLine("qelxsInitializeD OK.");
    return true;
  }
  traceNumber("qelxsInitializeD error=", rc);
  // Only 10000 is shown to the operator, other codes are just traced. The detail is printed as
  // unsigned hexadecimal: 255 gives 0xff and -1 gives 0xffffffff.
  if (rc == 10000)
    showBox(this, qtext(61348) + " : 0x" + QString::number(static_cast<unsigned>(detail), 16),
            QMessageBox::Ok, QMessageBox::Critical);
  return false;
}

void MainFrame::restorePlacement() {
  const Options o = settings_.options();
  // A single coordinate of -1 is enough to leave the window where it is.
  if (o.left != -1 && o.top != -1 && o.right != -1 && o.bottom != -1) {
    traceLine("Window position retrieved.");
    if (o.right > o.left && o.bottom > o.top) {
      // Right and bottom are stored as left plus width and top plus height, see beginExit(): left
      // 100 and right 1000 restore a width of 900.
      setGeometry(o.left, o.top, o.right - o.left, o.bottom - o.top);
      traceLine("SetWindowPlacement OK.");
    } else {
      traceLine("SetWindowPlacement error.");
    }
  } else {
    traceLine("Window position does not retrieved.");
  }
  traceNumber("splitter window height=", o.height);
  // The log pane gets what the list pane leaves: height 600 and a saved 200 give 200 and 400. A
  // saved 700 gives at least 1, because a size of 0 would hide the log.
  splitter_->setSizes({o.height, std::max(1, height() - o.height)});
}

// One id yields both texts: the menu text at kMenuText + id and the status tip at id itself. Add
// each id only once: a second action would replace the first in actions_, and updateMenus() would
// no longer reach the first.
QAction* MainFrame::addCommand(QMenu* menu, int id, const QKeySequence& key) {
  QAction* a = menu->addAction(qtext(kMenuText + id));
  a->setObjectName(QString("command%1").arg(id));
  a->setStatusTip(qtext(id));
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutVisibleInContextMenu(true);
  }
  // The action never calls a handler directly; command() checks the rules once more before
  // anything runs.
  connect(a, &QAction::triggered, this, [this, id] { command(id); });
  actions_[id] = a;
  return a;
}

void MainFrame::buildMenus() {
  // The language decides two entries: the V11 import is left out in Japanese, and Help is added
  // only there. action() returns null for the one left out.
  const bool ja = qelres::currentLanguage() == qelres::Language::Japanese;
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(qtext(61400));
  file->setObjectName("menuFile");
  addCommand(file, kCmdRestart, QKeySequence("Ctrl+R"));
  addCommand(file, kCmdPause, QKeySequence("Ctrl+P"));
  file->addSeparator();
  if (!ja) addCommand(file, kCmdOpenV11);
  addCommand(file, kCmdOpenDefinitions);
  addCommand(file, kCmdSaveDefinitions);
  file->addSeparator();
  addCommand(file, kCmdSaveLog);
  file->addSeparator();
  addCommand(file, kCmdExit);
  QMenu* tool = bar->addMenu(qtext(61401));
  tool->setObjectName("menuTool");
  addCommand(tool, kCmdAddTransfer, QKeySequence("Ctrl+A"));
  addCommand(tool, kCmdDeleteTransfer, QKeySequence(Qt::Key_Delete));
  addCommand(tool, kCmdDisableTransfer, QKeySequence("Ctrl+I"));
  addCommand(tool, kCmdEnableTransfer, QKeySequence("Ctrl+E"));
  addCommand(tool, kCmdTransferProperties, QKeySequence("Ctrl+W"));
  tool->addSeparator();
  addCommand(tool, kCmdOptions, QKeySequence("Ctrl+O"));
  QMenu* view = bar->addMenu(qtext(61402));
  view->setObjectName("menuView");
  addCommand(view, kCmdClearLog, QKeySequence("Ctrl+C"));
  QMenu* help = bar->addMenu(qtext(61403));
  help->setObjectName("menuHelp");
  if (ja) addCommand(help, kCmdHelp, QKeySequence(Qt::Key_F1));
  addCommand(help, kCmdAbout);

  popup_ = new QMenu(this);
  popup_->setObjectName("menu131");
  addCommand(popup_, kCmdPopupAdd);
  addCommand(popup_, kCmdPopupDelete);
  addCommand(popup_, kCmdPopupProperties);
  popup_->addSeparator();
  addCommand(popup_, kCmdPopupDisable);
  addCommand(popup_, kCmdPopupEnable);
  for (QMenu* m : {file, tool, view, help, popup_})
    connect(m, &QMenu::aboutToShow, this, [this] { updateMenus(); });
  updateMenus();
}

QAction* MainFrame::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// The rows come in ascending order. deleteTransfers() needs this to erase from the back, and
// setState() to stop at the first row past the end.
std::vector<int> MainFrame::selectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < listView_->topLevelItemCount(); ++i)
    if (listView_->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

// Counts the selection against a fresh copy of the definitions. Three selected rows with states 0,
// 1 and 2 give selected 3, firstSelectedState 0 and enabledSelected 2: Enable and Disable are both
// offered, Properties is not.
MenuInput MainFrame::menuInput() const {
  MenuInput in;
  in.idle = control_.idle.load();
  const std::vector<int> rows = selectedRows();
  const std::vector<TransferInfo> list = settings_.transfers();
  in.selected = static_cast<int>(rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    const size_t i = static_cast<size_t>(rows[k]);
    // The row number serves as index into the definitions, which holds because refreshTransfer()
    // adds the rows in list order. A row without a definition counts as disabled.
    const int state = i < list.size() ? list[i].State : 0;
    if (k == 0) in.firstSelectedState = state;
    if (state == 1 || state == 2) ++in.enabledSelected;
  }
  return in;
}

void MainFrame::updateMenus() {
  const MenuInput in = menuInput();
  for (auto& [id, a] : actions_) a->setEnabled(menuItemEnabled(id, in));
}

// The rules are evaluated anew because the greyed state of an action can be up to one menu timer
// period old. True means the command was dispatched, even if the operator then cancelled its
// dialog.
bool MainFrame::command(int id) {
  if (!menuItemEnabled(id, menuInput())) return false;
  switch (id) {
    case kCmdRestart: restart(); break;
    case kCmdPause: {
      HandlerTrace t("OnMainStop()");
      // Pause only withdraws the running flag. The idle flag is left alone here, so the menus stay
      // in their busy state until it changes.
      control_.running.store(false);
      break;
    }
    case kCmdOpenV11: openV11(); break;
    case kCmdOpenDefinitions: openDefinitions(); break;
    case kCmdSaveDefinitions: saveDefinitions(); break;
    case kCmdSaveLog: saveLog(); break;
    // close() ends in closeEvent(), so this command asks the same question as the window's close
    // button.
    case kCmdExit: close(); break;
    case kCmdAddTransfer:
    case kCmdPopupAdd: {
      HandlerTrace t("OnAddTDef()");
      openDefinitionDialog(-1);
      break;
    }
    case kCmdTransferProperties:
    case kCmdPopupProperties: {
      HandlerTrace t("OnPropTransfer()");
      const std::vector<int> rows = selectedRows();
      if (!rows.empty()) openDefinitionDialog(rows.front());
      break;
    }
    case kCmdDeleteTransfer:
    case kCmdPopupDelete: deleteTransfers(); break;
    case kCmdDisableTransfer:
    case kCmdPopupDisable: setState(0); break;
    case kCmdEnableTransfer:
    case kCmdPopupEnable: setState(1); break;
    case kCmdOptions: optionSetting(); break;
    case kCmdClearLog: clearLog(); break;
    case kCmdAbout: about(); break;
    case kCmdHelp: break;  // there are no topic pages: nothing opens
    // An id no rule names passes the check above, so an unknown id gets as far as this line.
    default: return false;
  }
  updateMenus();
  return true;
}

// Counts the nested event loops. endSession() does not begin the exit while the count is above 0,
// so a handler below exec() finishes first.
int MainFrame::runModal(QDialog* dialog) {
  ++modalDepth_;
  const int rc = dialog->exec();
  --modalDepth_;
  return rc;
}

void MainFrame::refreshTransfer(bool switchOffWhenEmpty) {
  // On the first call the view has no widths of its own worth keeping, so the defaults in
  // columnWidths_ apply. Later the current widths are read before the rebuild; a width of 0 is not
  // taken over.
  if (built_)
    for (int i = 0; i < 5; ++i)
      if (listView_->columnWidth(i) > 0) columnWidths_[i] = listView_->columnWidth(i);
  built_ = true;
  listView_->clear();
  // Done before the empty check, so an empty list keeps its widths too.
  for (int i = 0; i < 5; ++i) listView_->setColumnWidth(i, columnWidths_[i]);
  const std::vector<TransferInfo> list = settings_.transfers();
  if (list.empty()) {
    if (switchOffWhenEmpty) control_.running.store(false);
    return;
  }
  // Rows are added in the order of the settings. The row number is used elsewhere as the index of
  // the definition, so this order must not be changed for display alone.
  for (const TransferInfo& t : list) {
    auto* row = new QTreeWidgetItem(listView_);
    row->setText(0, q(serverText(t)));
    row->setText(1, q(folderLabel(t.FolderId, t.FolderComment)));
    row->setText(2, q(destinationText(t.destinations)));
    row->setText(3, q(t.OwnerName));
    row->setText(4, q(t.Comment));
    // State 0 shows the disabled image, 2 the failed one, and every other value the enabled one.
    row->setIcon(0, listImage(t.State == 0 ? kRowImageDisabled
                                           : (t.State == 2 ? kRowImageListFailed : kRowImageEnabled)));
  }
}

void MainFrame::openDefinitionDialog(int edited) {
  // The external servers are brought into line with the settings before the dialog is built on the
  // browser.
  browser_.syncExtServers(settings_.servers());
  // The dialog gets refreshTransfer() as a callback, so it can have the list behind it rebuilt
  // while it is still open.
  DefinitionDialog dialog(this, settings_, browser_, calls_, edited, [this] { refreshTransfer(); });
  const int rc = runModal(&dialog);
  if (edited < 0) traceLine(rc == QDialog::Accepted ? "CMainFrame::OnAddTDef() IDOK" : "CMainFrame::OnAddTDef() cancel");
  else traceLine(rc == QDialog::Accepted ? "CMainFrame::OnPropTransfer() ok" : "CMainFrame::OnPropTransfer() cancel");
}

// Double click and Return do not pass through command(), so the rules for Properties are repeated
// here: idle worker, exactly one row, definition not disabled.
void MainFrame::openFromList() {
  if (!control_.idle.load()) return;
  const std::vector<int> rows = selectedRows();
  if (rows.size() != 1) return;
  const std::vector<TransferInfo> list = settings_.transfers();
  const size_t i = static_cast<size_t>(rows.front());
  if (i >= list.size() || list[i].State == 0) return;  // a disabled definition: nothing
  openDefinitionDialog(rows.front());
}

void MainFrame::restart() {
  HandlerTrace t("OnMainRestart()");
  // Result 0 starts the transfer, 264 and 4388 switch it off, and any other result leaves both
  // flags as they were.
  const int rc = frameCalls_.checkDocumentManager ? frameCalls_.checkDocumentManager() : 0;
  if (rc == 0) {
    control_.running.store(true);
    // Cleared here at once, so the updateMenus() at the end of command() already greys the menus.
    control_.idle.store(false);
    std::vector<DocumentManagerInfo> folders = browser_.documentManagerFolders();
    if (frameCalls_.loadDocumentManagerList) {
      std::vector<DocumentManagerInfo> fresh;
      // A failed load does not fall back to the old folders: the list becomes empty, and both the
      // browser and the settings get it that way.
      if (frameCalls_.loadDocumentManagerList(&fresh)) folders = fresh;
      else folders.clear();
      browser_.setDocumentManagerFolders(folders);
    }
    settings_.restart(folders);
    refreshTransfer();
    // With no definitions refreshTransfer() has switched running off, and it stays off.
    if (!settings_.transfers().empty()) control_.running.store(true);
  } else if (rc == 264 || rc == 4388) {
    control_.running.store(false);
    control_.idle.store(true);  // the check has told the operator
  }
}

void MainFrame::deleteTransfers() {
  HandlerTrace t("OnDelTransfer()");
  std::vector<int> rows = selectedRows();
  if (rows.empty()) return;
  if (showBox(this, qtext(61335), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) !=
      QMessageBox::Ok)
    return;
  std::vector<TransferInfo> list = settings_.transfers();
  // From the last row to the first, so an erase does not shift rows still to come: for rows 1 and
  // 3, erasing 3 leaves row 1 in place.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const size_t i = static_cast<size_t>(*it);
    if (i >= list.size()) break;
    // A reference into the list, valid only until the erase below; the folder must therefore be
    // released first.
    const TransferInfo& d = list[i];
    // The source folder is free again: in the found servers first, then the external ones.
    bool cleared = false;
    // Servers are matched by the 16 bytes of SlmId. The cleared flag stops at the first match, so
    // at most one server is changed, and the external ones are tried only if no found server
    // matched.
    for (const ServerPtr& s : browser_.servers())
      if (!cleared && std::memcmp(s->fields().SlmId.bytes, d.SlmId.bytes, 16) == 0) {
        s->setUsed(d.FolderId, false);
        cleared = true;
      }
    if (!cleared)
      for (const ServerPtr& s : browser_.extServers())
        if (!cleared && std::memcmp(s->fields().SlmId.bytes, d.SlmId.bytes, 16) == 0) {
          s->setUsed(d.FolderId, false);
          cleared = true;
        }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  settings_.setTransfers(list);
  // Rebuilds the rows, which also drops the selection, and switches the transfer off when the last
  // definition is gone.
  refreshTransfer();
}

// Enabling writes 1 to every selected row, also to one in state 2. With states 0 and 2 selected
// Enable is offered, as 1 of 2 is enabled, and both end as 1 with the enabled image.
void MainFrame::setState(int state) {
  HandlerTrace t(state == 0 ? "OnDisableTransfer()" : "OnEnableTransfer()");
  const std::vector<int> rows = selectedRows();
  std::vector<TransferInfo> list = settings_.transfers();
  for (int r : rows) {
    const size_t i = static_cast<size_t>(r);
    // Rows are ascending, so every later row would be past the end as well.
    if (i >= list.size()) break;
    // Only the icon is changed in place; a full refreshTransfer() would lose the selection.
    listView_->topLevelItem(r)->setIcon(0, listImage(state == 0 ? kRowImageDisabled : kRowImageEnabled));
    list[i].State = state;
  }
  settings_.setTransfers(list);
}

void MainFrame::sortColumn(int column) {
  // Tested before sort_ sees the click, so a click that is ignored does not alter the remembered
  // directions.
  if (!control_.idle.load() || listView_->topLevelItemCount() == 0) return;
  bool ascending = true;
  if (!sort_.click(column, &ascending)) return;
  std::vector<TransferInfo> list = settings_.transfers();
  sortTransfers(&list, column, ascending);
  // The sorted order is stored and not just displayed; otherwise row numbers and definition
  // indexes would no longer agree.
  settings_.setTransfers(list);
  refreshTransfer();
}

void MainFrame::optionSetting() {
  HandlerTrace t("OnOptionSetting()");
  const Options current = settings_.options();
  OptionSheet sheet(this, optionPagesFrom(current));
  if (runModal(&sheet) != QDialog::Accepted) return;
  // The options read before the sheet opened are the base for the result, and the pages' values
  // are applied on top. Cancel changes nothing.
  settings_.setOptions(applyOptionPages(current, sheet.values(), frameCalls_.setTimeOut));
}

// Keeps rows_ and the view in step: add() stores the line under the Log option and tells how many
// old rows fell out, and the same number is taken from the top of the view.
void MainFrame::appendLog(const LogLine& line) {
  const int dropped = rows_.add(line, settings_.options().Log);
  logView_->setUpdatesEnabled(false);
  // takeTopLevelItem() hands over ownership, hence the delete.
  for (int i = 0; i < dropped && logView_->topLevelItemCount() > 0; ++i)
    delete logView_->takeTopLevelItem(0);
  auto* item = new QTreeWidgetItem(logView_);
  for (int c = 0; c < 6; ++c) item->setText(c, q(line.cells[static_cast<size_t>(c)]));
  item->setIcon(0, listImage(line.image));
  logView_->setUpdatesEnabled(true);
  logView_->scrollToItem(item);
}

void MainFrame::saveLog() {
  HandlerTrace t("OnLogSaveAs()");
  QFileDialog dialog(this);
  dialog.setObjectName("saveLogDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.selectFile(qtext(61269));
  if (runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // Written from rows_, not from the view. Log lines go on arriving while the dialog is open, and
  // those are saved too. A result other than 0 is itself the number of the text to show.
  const int rc = saveLogRows(dialog.selectedFiles().first().toStdString(), rows_.rows());
  if (rc != 0) showBox(this, qtext(rc), QMessageBox::Ok, QMessageBox::Warning);
}

void MainFrame::clearLog() {
  HandlerTrace t("OnClearLog()");
  if (logView_->topLevelItemCount() == 0) return;
  if (showBox(this, qtext(61336), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) !=
      QMessageBox::Ok)
    return;
  // Both must be emptied together, or the count of dropped rows in appendLog() would no longer fit
  // the view.
  rows_.clear();
  logView_->clear();
}

void MainFrame::openV11() {
  HandlerTrace t("OnConfigOpen()");
  QFileDialog dialog(this);
  dialog.setObjectName("openV11Dialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.selectFile(qtext(61272));
  if (runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int rc = importV11Definitions(dialog.selectedFiles().first().toStdString(), settings_, queued_.get());
  traceNumber("importV11Definitions=", rc);
  // The list is rebuilt whatever the import returned, so it shows what the settings now hold.
  refreshTransfer();
}

namespace {

QString definitionsFilter() {
  return QString::fromUtf8("設定情報ﾌｧｲﾙ(*.ini *.txt);;すべてのﾌｧｲﾙ(*)");
}

}  // namespace

void MainFrame::openDefinitions() {
  HandlerTrace t("OnNewConfigOpen()");
  QFileDialog dialog(this);
  dialog.setObjectName("openDefinitionsDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setDefaultSuffix("ini");
  dialog.setNameFilter(definitionsFilter());
  dialog.selectFile(qtext(61272));
  if (runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // Gives LoadMain a way to put its questions with this window as parent.
  BoxPrompt prompt(this);
  LoadMain(dialog.selectedFiles().first().toStdString(), settings_,
           browser_.documentManagerFolders(), prompt);
  refreshTransfer();
}

void MainFrame::saveDefinitions() {
  HandlerTrace t("OnConfigSaveAs()");
  QFileDialog dialog(this);
  dialog.setObjectName("saveDefinitionsDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // Applies to a name typed without a suffix: "site" is saved as "site.ini".
  dialog.setDefaultSuffix("ini");
  dialog.setNameFilter(definitionsFilter());
  dialog.selectFile(qtext(61272));
  if (runModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  BoxPrompt prompt(this);
  SaveMain(dialog.selectedFiles().first().toStdString(), settings_, prompt);
}

void MainFrame::about() {
  QMessageBox box(QMessageBox::Information, qtext(61430), qtext(61431), QMessageBox::Ok, this);
  box.setObjectName("aboutBox");
  // exec() runs an event loop of its own, so it is counted as in runModal().
  ++modalDepth_;
  box.exec();
  --modalDepth_;
}

// A close takes two passes. The first is refused, asks the question and starts the exit; while
// that is under way further closes are refused silently. When tick() finds the threads ended, it
// sets closeAllowed_ and closes again, and that event is accepted.
void MainFrame::closeEvent(QCloseEvent* event) {
  if (closeAllowed_) {
    event->accept();
    return;
  }
  event->ignore();
  if (exiting_) return;
  HandlerTrace t("OnClose()");
  if (showBox(this, qtext(61253), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) !=
      QMessageBox::Ok)
    return;
  beginExit();
}

void MainFrame::beginExit() {
  // Set before anything else, so a second close, a repeated endSession() or a queued definition
  // request finds the exit under way.
  exiting_ = true;
  // 2. and 3. The placement and the splitter's height, written through.
  Options o = settings_.options();
  // For a maximized or minimized window the normal geometry is saved, so the next start does not
  // take the maximized size for the ordinary one.
  const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
  o.left = g.x();
  o.top = g.y();
  // Not QRect::right(), which is one less: x 100 and width 900 must store 1000, as
  // restorePlacement() subtracts the left edge again.
  o.right = g.x() + g.width();
  o.bottom = g.y() + g.height();
  if (!splitter_->sizes().isEmpty()) o.height = splitter_->sizes().first();
  settings_.setOptions(o);
  // 4. Everything that runs ends its current call.
  control_.running.store(false);
  // Also releases a worker waiting in RequestDefinition(). Set before the calls are broken off, so
  // a thread whose call returns early already finds the flag.
  control_.stop.store(true);
  if (frameCalls_.forceClose) frameCalls_.forceClose();
  browser_.disconThread();
  browser_.disconThreadDM();
  // 5. and 6.
  statusBar()->showMessage(qtext(61277));
  // The exit does not block here: the event loop keeps running and delivers queued calls while
  // tick() waits for the threads.
  closeTimer_.start();
}

void MainFrame::tick() {
  // The frame must outlive every thread that may still post to it, so the close waits for the
  // count to reach 0, without a time limit.
  if (control_.threadCount.load() != 0) return;
  closeTimer_.stop();
  traceLine("call CFrameWnd::OnClose()");
  // Must come before close(), or closeEvent() would refuse this close as well.
  closeAllowed_ = true;
  close();
}

void MainFrame::endSession() {
  if (exiting_) return;
  // Both tests are needed: boxes opened directly through showBox() are not counted in modalDepth_,
  // while a dialog already closed may still have its handler on the stack.
  if (modalDepth_ > 0 || QApplication::activeModalWidget() != nullptr) {
    // No dialog's own loop runs the shutdown: close it, and come back once it has ended.
    if (QWidget* m = QApplication::activeModalWidget()) {
      if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
      else m->close();
    }
    // Each pass closes one dialog, the innermost, and returns so that its loop can end. With two
    // nested dialogs it takes at least two passes of 10 ms before the exit begins.
    QTimer::singleShot(10, this, [this] { endSession(); });
    return;
  }
  HandlerTrace t("OnEndSession()");
  beginExit();
}

void MainFrame::watchSignals(int fd) {
  if (fd < 0) return;
  signalNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
    // The descriptor is not read here, so it stays readable; left enabled, the notifier would fire
    // again and again.
    signalNotifier_->setEnabled(false);
    endSession();
  });
}

// takeRequests must read the descriptor empty, as nothing here does and the notifier fires for as
// long as data is waiting. It returns the number of requests; 0 leaves the window alone.
void MainFrame::watchForegroundRequests(int fd, std::function<int()> takeRequests) {
  if (fd < 0) return;
  foregroundNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(foregroundNotifier_, &QSocketNotifier::activated, this, [this, takeRequests] {
    if (takeRequests() > 0) {
      traceLine("A later start asked for the window: it comes forward.");
      // Only for a minimized window, because showNormal() would also undo a maximized one.
      if (isMinimized()) showNormal();
      raise();
      activateWindow();
    }
  });
}

}  // namespace qelwmcpy
