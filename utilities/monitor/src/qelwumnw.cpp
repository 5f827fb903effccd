// qelwumnw.cpp - the main window of the monitoring utility.
#include "qelwumnw.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

#include "qelwudlg.h"
#include "qelwueir.h"
#include "qelwutrc.h"
#include "qelwutxt.h"

namespace qelwu {

namespace {

// Runs the main window: it lists error records, asks for them on a timer while monitoring, and
// starts retries, deletions and changes of destination. Commands on the window thread hand
// requests to the worker, whose answers come in through reply() and result() and are queued back
// to the window thread. rows_ holds the records by number; a list item carries only that number,
// so an action looks its record up there. applyState() derives the usable controls from the server
// state, while the running timer and working_ tell whether monitoring or a retry or delete is
// under way.
QString q(int id) { return QString::fromStdString(text(id)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr int kColumnWidth = 150;
constexpr int kRecordRole = Qt::UserRole;

}  // namespace

// ---- Lamp button -------------------------------------------------------------------------

LampButton::LampButton(QWidget* parent) : QPushButton(parent) {}

void LampButton::setLamp(bool on) {
  on_ = on;
  update();
}

void LampButton::setExtraText(const QString& t) {
  extra_ = t;
  update();
}

// The height is the style's small icon plus 13 pixels, so 29 for an icon of 16. layOut() takes the
// height of both buttons from here.
QSize LampButton::sizeHint() const {
  const QSize s = QPushButton::sizeHint();
  return {std::max(300, s.width()), style()->pixelMetric(QStyle::PM_SmallIconSize) + 5 + 8};
}

// The button paints its own contents because the lamp, the caption and the extra text stand side
// by side. At a height of 29 the lamp is a square of 19 at (5, 5) and the caption starts at 31.
void LampButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();
  if (on_) opt.state |= QStyle::State_Sunken;
  style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
  const int side = height() - 10;
  QRect lampRect(5, 5, side, side);
  // The lamp is red while on and green while off; a disabled button shows none.
  if (isEnabled()) p.fillRect(lampRect, on_ ? QColor(255, 0, 0) : QColor(0, 255, 64));
  p.setPen(palette().color(isEnabled() ? QPalette::ButtonText : QPalette::Mid));
  QRect textRect = rect().adjusted(side + 12, 0, -5, 0);
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
  const int used = fontMetrics().horizontalAdvance(text());
  p.drawText(textRect.adjusted(used + 5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, extra_);
  if (hasFocus()) {
    QStyleOptionFocusRect f;
    f.initFrom(this);
    f.rect = rect().adjusted(3, 3, -3, -3);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, &p, this);
  }
}

// ---- Frame -------------------------------------------------------------------------------

Frame::Frame(App& app, Worker& worker) : app_(app), worker_(worker) {
  setObjectName("monitorFrame");
  setWindowTitle(q(128));
  // The window puts its yes/no questions through ask and its warnings through tell. Closing the
  // question without an answer counts as No, which the callers take as leaving things as they are.
  ask = [this](const QString& t) {
    return QMessageBox::question(this, windowTitle(), t) == QMessageBox::Yes;
  };
  tell = [this](const QString& t) { QMessageBox::warning(this, windowTitle(), t); };

  auto* central = new QWidget(this);
  setCentralWidget(central);
  monitorButton_ = new LampButton(central);
  monitorButton_->setObjectName("monitorButton");
  retryButton_ = new LampButton(central);
  retryButton_->setObjectName("retryButton");
  errors_ = new QTreeWidget(central);
  errors_->setObjectName("errorList");
  errors_->setRootIsDecorated(false);
  errors_->setSelectionMode(QAbstractItemView::SingleSelection);
  errors_->setSelectionBehavior(QAbstractItemView::SelectRows);
  errors_->setHeaderLabels({q(61250), q(61249), q(61251), q(61252), q(61247), q(61248)});
  errors_->setContextMenuPolicy(Qt::CustomContextMenu);
  results_ = new QTreeWidget(central);
  results_->setObjectName("resultList");
  results_->setRootIsDecorated(false);
  // The document number and the destination have changed places against the error list: here the
  // number is in column 1 and the destination in column 3. showResult() relies on this being the
  // order of a ResultRow.
  results_->setHeaderLabels({q(61250), q(61252), q(61251), q(61249), q(61247), q(61248)});
  for (QTreeWidget* t : {errors_, results_})
    for (int c = 0; c < 6; ++c) t->header()->resizeSection(c, kColumnWidth);
  errors_->header()->setSectionsClickable(true);
  statusBar();

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (worker_.busy()) return;  // a slow request: this round is skipped, none queue up
    worker_.errorList(this);
  });
  connect(monitorButton_, &QPushButton::clicked, this, [this] { onMonitor(); });
  connect(retryButton_, &QPushButton::clicked, this, [this] { onRetry(); });
  // Filling the list and setting texts also raise itemChanged. filling_ keeps those changes from
  // recounting the checks over a half-filled list.
  connect(errors_, &QTreeWidget::itemChanged, this, [this] {
    if (!filling_) updateRetryButton();
  });
  connect(errors_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (column != 0) return;
    oldestFirst_ = !oldestFirst_;
    sortRows();
  });
  connect(errors_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { showPopup(at); });
  buildMenus();
  resize(960, 600);
  // This comes after buildMenus() because it sets the actions and the retry menu created there.
  applyState();
}

Frame::~Frame() { shutdown(); }

void Frame::buildMenus() {
  QMenu* file = menuBar()->addMenu(q(64010));
  file->addAction(q(64011), this, [this] { close(); });
  QMenu* monitor = menuBar()->addMenu(q(64012));
  monitorAction_ = monitor->addAction(q(64013), this, [this] { onMonitor(); });
  monitorAction_->setShortcut(QKeySequence("Ctrl+M"));
  retryMenu_ = menuBar()->addMenu(q(64014));
  retryAction_ = retryMenu_->addAction(q(64013), this, [this] { onRetry(); });
  retryAction_->setShortcut(QKeySequence("Ctrl+R"));
  retryMenu_->addSeparator();
  changeAction_ = retryMenu_->addAction(q(64015), this, [this] { onChangeDestination(); });
  deleteAction_ = retryMenu_->addAction(q(64016), this, [this] { onDelete(); });
  QMenu* options = menuBar()->addMenu(q(64017));
  setupAction_ = options->addAction(q(64018), this, [this] { onSetup(); });
  setupAction_->setShortcut(QKeySequence("Ctrl+O"));
  saveLogAction_ = options->addAction(q(64019), this, [this] { onSaveLog(); });
  clearLogAction_ = options->addAction(q(64020), this, [this] { onClearLog(); });
  clearLogAction_->setShortcut(QKeySequence("Ctrl+C"));
  QMenu* help = menuBar()->addMenu(q(64021));
  help->addAction(q(64022));
  help->addSeparator();
  help->addAction(q(64023), this, [this] { QMessageBox::about(this, q(128), q(128)); });
  // Change destination, delete and set-up wait while monitoring or a retry runs.
  connect(retryMenu_, &QMenu::aboutToShow, this, [this] {
    // These conditions depend on the selection and on running work, so they are worked out each
    // time the menu opens. The handlers test again before they act.
    const bool idle = !monitoring() && !working_;
    const bool row = errors_->currentItem() != nullptr;
    changeAction_->setEnabled(idle && row);
    // Delete can work on checked rows without a current one; a change of destination needs the
    // current row because the folder box opens in it.
    deleteAction_->setEnabled(idle && (row || checkedCount() > 0));
  });
  connect(options, &QMenu::aboutToShow, this,
          [this] { setupAction_->setEnabled(!monitoring() && !working_); });
}

// The timer itself is the monitoring flag, so the two cannot disagree.
bool Frame::monitoring() const { return timer_->isActive(); }

void Frame::applyState() {
  app_.getServerState(kLocal);  // bit 0x100 follows the worker's last query
  controls_ = stateControls(app_.state(), worker_.server());
  monitorButton_->setEnabled(controls_.monitorEnabled);
  // While monitoring runs the button keeps its own caption; the caption from the state table
  // returns once monitoring stops.
  monitorButton_->setText(monitoring() ? q(61254) : qs(controls_.monitorCaption));
  monitorButton_->setExtraText(qs(controls_.captionText));
  monitorAction_->setText(monitorButton_->text());
  monitorAction_->setEnabled(controls_.monitorEnabled);
  retryButton_->setVisible(controls_.resultsShown);
  results_->setVisible(controls_.resultsShown);
  retryMenu_->menuAction()->setVisible(controls_.retryMenu);
  saveLogAction_->setVisible(controls_.logItems);
  clearLogAction_->setVisible(controls_.logItems);
  // Both calls use what was just set: the retry button depends on controls_.checkBoxes, and the
  // layout on whether that button is visible.
  updateRetryButton();
  layOut();
}

void Frame::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  layOut();
}

void Frame::layOut() {
  QWidget* c = centralWidget();
  const QRect area = c->rect().adjusted(10, 10, -10, -10);
  const int h = monitorButton_->sizeHint().height();
  monitorButton_->setGeometry(area.left(), area.top(), 300, h);
  const int top = area.top() + h + 5;
  if (retryButton_->isVisible()) {
    // The height is shared almost evenly between the lists. With h 29, top 44 and bottom 544 the
    // error list gets (500 - 68 - 22) / 2 + 29 = 234; the retry button follows at 283, and the
    // result list at 317 with a height of 227.
    const int half = (area.bottom() - top - 2 * (h + 5) - 22) / 2 + h;
    errors_->setGeometry(area.left(), top, area.width(), half);
    retryButton_->setGeometry(area.left(), top + half + 5, 300, h);
    const int rtop = top + half + 5 + h + 5;
    results_->setGeometry(area.left(), rtop, area.width(), area.bottom() - rtop);
  } else {
    errors_->setGeometry(area.left(), top, area.width(), area.bottom() - top);
  }
}

// ---- Worker answers ----------------------------------------------------------------------

void Frame::reply(int request, int rc, int detail) {
  // The worker calls this from its own thread. It only queues the answer and returns, so the
  // worker does not wait for a message box that onReply() may open.
  QMetaObject::invokeMethod(
      this, [this, request, rc, detail] { onReply(request, rc, detail); }, Qt::QueuedConnection);
}

// Called on the worker's thread; it returns once the window has shown the row or is closing. A
// call from the window thread would wait for itself, since the queued row could not run.
void Frame::result(const WorkResult& r) {
  std::unique_lock<std::mutex> lock(handMu_);
  if (closing_) return;
  // Tickets are numbered under handMu_. The queued call takes the same mutex only after showing
  // the row, so holding it while posting does not deadlock.
  const uint64_t ticket = ++posted_;
  QMetaObject::invokeMethod(
      this,
      [this, r, ticket] {
        showResult(r);
        std::lock_guard<std::mutex> done(handMu_);
        shown_ = std::max(shown_, ticket);
        handCv_.notify_all();
      },
      Qt::QueuedConnection);
  // wait() gives up the mutex while it sleeps. Testing the ticket rather than trusting the wake-up
  // covers a row that was shown early; closing_ ends the wait for a row that may no longer be
  // shown.
  handCv_.wait(lock, [&] { return closing_ || shown_ >= ticket; });
}

// Releases a worker waiting in result() and makes later results return at once. main calls this
// before worker.stop(), because after the event loop has ended no queued row would wake that
// worker. Repeated calls do no harm, and the close event and the destructor make them too.
void Frame::shutdown() {
  std::lock_guard<std::mutex> lock(handMu_);
  closing_ = true;
  handCv_.notify_all();
}

void Frame::onReply(int request, int rc, int detail) {
  switch (request) {
    case kErrorList:
      onErrorListReply(rc, detail);
      break;
    case kRetryRequest:
    case kDeleteRequest:
      onWorkFinished(request, rc, detail);
      break;
    case kRenewServer: {
      std::string msg;
      // The code -99 has no message, so such a failure is shown by the state of the controls
      // alone.
      if (rc != 0 && errorMessageOf(rc, detail, &msg)) tell(qs(msg));
      // The rows belong to the server used before, so they are dropped whether or not the new one
      // answered.
      rows_.clear();
      fillErrorList();
      applyState();
      break;
    }
    // The folder list was asked for by a change of destination that is still waiting. The flag is
    // cleared on success and on failure, so a later answer does not open the box unasked.
    case kFolderList:
      if (rc != 0) {
        pendingChange_ = false;
        showError(rc, detail);
      } else if (pendingChange_) {
        pendingChange_ = false;
        openFolderBox();
      }
      break;
  }
}

void Frame::showError(int rc, int detail) {
  std::string msg;
  if (errorMessageOf(rc, detail, &msg)) tell(qs(msg));
}

void Frame::onErrorListReply(int rc, int detail) {
  if (rc != 0) {
    // Monitoring stops before the message, otherwise the timer would repeat the same failure at
    // each interval.
    stopMonitoring();
    showError(rc, detail);
    return;
  }
  rows_.clear();
  // Records are keyed by number, so a second one with the same number would replace the first.
  for (DocInfo& d : worker_.errorRecords()) rows_[d.recordId] = std::move(d);
  // A new list starts with the newest record on top again, whatever order a click on the header
  // had chosen.
  oldestFirst_ = false;
  fillErrorList();
}

void Frame::fillErrorList() {
  std::vector<DocInfo> sorted;
  for (const auto& [id, d] : rows_) sorted.push_back(d);
  sortByDate(&sorted, oldestFirst_);
  filling_ = true;
  errors_->clear();
  for (const DocInfo& d : sorted) {
    auto* item = new QTreeWidgetItem(errors_);
    item->setText(0, qs(displayDate(d.dateTime)));
    item->setText(1, QString::number(d.destinationFolderId));
    item->setText(2, qs(d.message));
    item->setText(3, QString::number(d.documentNumber));
    item->setText(4, qs(d.sourceFuName));
    item->setText(5, qs(d.sourceFolderComment));
    item->setData(0, kRecordRole, d.recordId);
    // An item shows a check box only once it has been given a check state, so without this call
    // the row has none.
    if (controls_.checkBoxes) item->setCheckState(0, Qt::Unchecked);
  }
  filling_ = false;
  updateRetryButton();
}

void Frame::sortRows() {
  // Keeps the checks across the new order.
  std::vector<uint32_t> checked;
  for (int i = 0; i < errors_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = errors_->topLevelItem(i);
    if (controls_.checkBoxes && it->checkState(0) == Qt::Checked)
      checked.push_back(it->data(0, kRecordRole).toUInt());
  }
  fillErrorList();
  for (int i = 0; i < errors_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = errors_->topLevelItem(i);
    // filling_ is off by now, so restoring a check raises itemChanged and enables the retry button
    // that fillErrorList() had just disabled.
    if (std::count(checked.begin(), checked.end(), it->data(0, kRecordRole).toUInt()))
      it->setCheckState(0, Qt::Checked);
  }
}

int Frame::checkedCount() const {
  if (!controls_.checkBoxes) return 0;
  int n = 0;
  for (int i = 0; i < errors_->topLevelItemCount(); ++i)
    if (errors_->topLevelItem(i)->checkState(0) == Qt::Checked) ++n;
  return n;
}

void Frame::updateRetryButton() {
  // While work runs the button stays enabled without any checks, because pressing it then asks the
  // worker to cancel.
  if (working_) {
    retryButton_->setText(q(64024));
    retryButton_->setEnabled(true);
  } else if (checkedCount() > 0) {
    retryButton_->setText(q(64024));
    retryButton_->setEnabled(true);
  } else {
    retryButton_->setText(q(61355));
    retryButton_->setEnabled(false);
  }
  // The menu entry follows the button, so Ctrl+R is available exactly when the button is.
  retryAction_->setEnabled(retryButton_->isEnabled());
}

void Frame::showResult(const WorkResult& r) {
  const ResultRow row = resultRow(r);
  // The row is kept beside the list item because the log is saved from resultRows_, not from the
  // list.
  resultRows_.push_back(row);
  auto* item = new QTreeWidgetItem(results_);
  for (int c = 0; c < 6; ++c) item->setText(c, qs(row[static_cast<size_t>(c)]));
  // Success takes both: a return code of 0 and the result kDone. Anything else gets the warning
  // icon.
  const bool ok = r.rc == 0 && r.result == kDone;
  item->setIcon(0, style()->standardIcon(ok ? QStyle::SP_DialogApplyButton
                                            : QStyle::SP_MessageBoxWarning));
  results_->scrollToItem(item);
}

void Frame::onWorkFinished(int request, int rc, int detail) {
  // Cleared first, since updateRetryButton() below would otherwise still offer to cancel.
  working_ = false;
  if (progress_) {
    // The dialog is hidden rather than rejected: reject() would call onCancel and ask the worker
    // to cancel work that has already ended.
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
  if (request == kRetryRequest) retryButton_->setLamp(false);
  if (rc != 0) {
    showError(rc, detail);
  } else {
    // Asking for the list again brings the window in line with what the finished work left behind.
    worker_.errorList(this);  // the list as it is now
  }
  updateRetryButton();
}

// ---- Commands ----------------------------------------------------------------------------

void Frame::stopMonitoring() {
  timer_->stop();
  monitorButton_->setLamp(false);
  monitorButton_->setText(qs(controls_.monitorCaption));
  monitorAction_->setText(monitorButton_->text());
}

void Frame::onMonitor() {
  // This uses the remembered state bit without asking the server. If the server was not answering,
  // the button reconnects, and monitoring takes another press after the reply.
  if (!(app_.state() & kAnswering)) {
    worker_.renewServer(worker_.server(), this);  // a reconnect
    return;
  }
  if (monitoring()) {
    stopMonitoring();
    return;
  }
  if (working_) {
    if (!ask(q(61357))) return;
    // This only asks for the cancel and does not wait for it. Until the worker is free, the timer
    // skips its rounds.
    worker_.requestCancel();
  }
  // Here the server is really asked, since the remembered bit may be out of date.
  if (app_.getServerState(kAnswering) == 0) {
    tell(q(63000));
    applyState();
    return;
  }
  // The first list is requested at once because the timer fires only after a whole interval: 600
  // seconds become 600000 milliseconds.
  worker_.errorList(this);
  timer_->start(static_cast<int>(app_.options().Interval) * 1000);
  monitorButton_->setLamp(true);
  monitorButton_->setText(q(61254));
  monitorAction_->setText(monitorButton_->text());
}

// Returns copies of the checked records and clears their checks, so the same choice is not started
// twice. A row whose record is no longer in rows_ is unchecked but not returned.
std::vector<DocInfo> Frame::takeChecked() {
  std::vector<DocInfo> out;
  if (!controls_.checkBoxes) return out;
  filling_ = true;
  for (int i = 0; i < errors_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = errors_->topLevelItem(i);
    if (it->checkState(0) != Qt::Checked) continue;
    it->setCheckState(0, Qt::Unchecked);
    auto found = rows_.find(it->data(0, kRecordRole).toUInt());
    if (found != rows_.end()) out.push_back(found->second);
  }
  filling_ = false;
  return out;
}

void Frame::onRetry() {
  if (!controls_.resultsShown) return;  // a remote server is monitored only
  // Disabled first, so that after a cancel the button stays off until onWorkFinished() sets it
  // again; the other early returns restore it themselves.
  retryButton_->setEnabled(false);
  if (working_) {
    worker_.requestCancel();
    return;
  }
  if (monitoring()) {
    if (!ask(q(61356))) {
      updateRetryButton();
      return;
    }
    stopMonitoring();
  }
  if (app_.getServerState(kAnswering) == 0) {
    tell(q(63000));
    updateRetryButton();
    return;
  }
  // The checks are taken only after the question and the server test, so a No or a server that is
  // not answering leaves the user's choice in place.
  std::vector<DocInfo> records = takeChecked();
  QELWU_TRACE("\tretry document count is %d", static_cast<int>(records.size()));
  if (records.empty()) {
    updateRetryButton();
    return;
  }
  working_ = true;
  retryButton_->setLamp(true);
  // The count has to be read before the vector is moved to the worker.
  const size_t n = records.size();
  worker_.retry(std::move(records), this);
  updateRetryButton();
  if (n >= 2) {
    // The dialog is opened with show(), not exec(), so the results and the final reply keep coming
    // in through the main event loop.
    progress_ = new ProgressDialog(kRetry, [this] { worker_.requestCancel(); }, this);
    progress_->show();
  }
}

void Frame::onDelete() {
  if (!controls_.resultsShown || monitoring() || working_) return;
  if (!ask(q(61273))) return;
  std::vector<DocInfo> records = takeChecked();
  // Without any checked row the current one is deleted, and nothing happens when there is no
  // current row either.
  if (records.empty()) {
    QTreeWidgetItem* it = errors_->currentItem();
    if (!it) return;
    auto found = rows_.find(it->data(0, kRecordRole).toUInt());
    if (found == rows_.end()) return;
    records.push_back(found->second);
  }
  working_ = true;
  const size_t n = records.size();
  worker_.remove(std::move(records), this);
  updateRetryButton();
  if (n >= 2) {
    progress_ = new ProgressDialog(kDelete, [this] { worker_.requestCancel(); }, this);
    progress_->show();
  }
}

void Frame::onChangeDestination() {
  // The menu bar disables its entry without a current row, but the popup's entry tests only for
  // running work, so the row has to be tested here.
  if (!controls_.resultsShown || monitoring() || working_ || !errors_->currentItem()) return;
  if (!worker_.folderListLoaded()) {
    // The box opens when the folder list has come; nothing waits on this thread.
    pendingChange_ = true;
    worker_.folderList(this);
    return;
  }
  openFolderBox();
}

void Frame::openFolderBox() {
  // The current row is read again because the box may open later, with the folder list's reply,
  // when the row can be gone.
  QTreeWidgetItem* row = errors_->currentItem();
  if (!row) return;
  const std::vector<FolderInfo> folders = worker_.folders();
  if (folders.empty()) {
    tell(q(63008));
    return;
  }
  // At most one box exists; one left open by an earlier command is removed first, and deleting a
  // null pointer does nothing.
  delete folderBox_;
  folderBox_ = new QComboBox(errors_->viewport());
  folderBox_->setObjectName("folderBox");
  const auto current = rows_.find(row->data(0, kRecordRole).toUInt());
  int preselect = 0;
  for (size_t i = 0; i < folders.size(); ++i) {
    char buf[64];
    // The number is padded to ten places so that the names line up in a fixed-width font: folder
    // 12 gives "12", nine blanks and then the bracket.
    std::snprintf(buf, sizeof buf, "%-10u [", folders[i].folderId);
    folderBox_->addItem(QString::fromUtf8(buf) + qs(folders[i].name) + "]",
                        QVariant::fromValue(folders[i].folderId));
    if (current != rows_.end() && current->second.destinationFolderId == folders[i].folderId)
      preselect = static_cast<int>(i);
  }
  folderBox_->setCurrentIndex(preselect);
  const QRect cell = errors_->visualItemRect(row);
  // Section 1 is the destination column, so the box lies over the number it replaces.
  const int x = errors_->header()->sectionPosition(1);
  folderBox_->setGeometry(x, cell.top(), std::max(kColumnWidth, folderBox_->sizeHint().width()),
                          folderBox_->sizeHint().height());
  folderBox_->setMaxVisibleItems(static_cast<int>(folders.size()) + 1);
  folderBox_->show();
  folderBox_->setFocus();
  // activated is raised by a choice of the user and not by setCurrentIndex(), so preselecting
  // changes nothing. The lambda keeps its own copy of the folders, which holds its indexes to the
  // box's entries.
  connect(folderBox_, QOverload<int>::of(&QComboBox::activated), this,
          [this, folders](int i) {
            if (i >= 0 && i < static_cast<int>(folders.size()))
              chooseFolder(static_cast<int>(folders[static_cast<size_t>(i)].folderId));
          });
}

void Frame::chooseFolder(int folderId) {
  const std::vector<FolderInfo> folders = worker_.folders();
  auto f = std::find_if(folders.begin(), folders.end(), [&](const FolderInfo& x) {
    return x.folderId == static_cast<uint32_t>(folderId);
  });
  // The folder is looked up in the worker's present list; one that has disappeared since the box
  // opened changes no record.
  if (f == folders.end()) return;
  std::vector<QTreeWidgetItem*> targets;
  for (int i = 0; controls_.checkBoxes && i < errors_->topLevelItemCount(); ++i)
    if (errors_->topLevelItem(i)->checkState(0) == Qt::Checked)
      targets.push_back(errors_->topLevelItem(i));
  // The checked rows are changed together; the current row counts only when none is checked.
  if (targets.empty() && errors_->currentItem()) targets.push_back(errors_->currentItem());
  std::vector<uint32_t> ids;
  filling_ = true;
  for (QTreeWidgetItem* it : targets) {
    auto found = rows_.find(it->data(0, kRecordRole).toUInt());
    // Records already bound for this folder are passed over, so ids names only those that really
    // change.
    if (found == rows_.end() || found->second.destinationFolderId == f->folderId) continue;
    found->second.destinationFolderId = f->folderId;
    found->second.sourceFolderComment = f->name;
    it->setText(1, QString::number(f->folderId));
    it->setText(5, qs(f->name));
    ids.push_back(found->first);
  }
  filling_ = false;
  worker_.changeDestination(ids, *f);
  if (folderBox_) {
    folderBox_->hide();
    // This runs inside the box's own activated signal, so the box must outlive the call;
    // deleteLater() removes it once control is back in the event loop.
    folderBox_->deleteLater();
    folderBox_ = nullptr;
  }
}

void Frame::onSetup() {
  if (monitoring() || working_) return;
  SetupDialog dlg(app_.options(), this);
  if (dlg.exec() != QDialog::Accepted) {
    QELWU_TRACE("setup was canceled in setup dialog");
    return;
  }
  // The return value tells only about saving the options. Whether the new server answers is
  // reported later through reply().
  if (!app_.applySetup(dlg.result(), this)) tell(q(64025));
}

void Frame::onSaveLog(const QString& given) {
  QString path = given;
  // A path passed in is used as it is; without one the user is asked, and cancelling that dialog
  // saves nothing.
  if (path.isEmpty()) {
    path = QFileDialog::getSaveFileName(this, windowTitle(), QString(), q(61442));
    if (path.isEmpty()) return;
  }
  if (!saveCsv(path.toStdString(), resultRows_)) tell(q(64026));
}

void Frame::onClearLog() {
  if (!ask(q(61274))) return;
  results_->clear();
  // Emptied together with the list, so a log saved afterwards holds only the rows shown from then
  // on.
  resultRows_.clear();
}

void Frame::showPopup(const QPoint& at) {
  if (!controls_.checkBoxes) return;  // configured, answering and local only
  QMenu menu(this);
  menu.addAction(q(64024), this, [this] { onRetry(); })->setEnabled(retryButton_->isEnabled());
  menu.addSeparator();
  menu.addAction(q(64015), this, [this] { onChangeDestination(); })
      ->setEnabled(!monitoring() && !working_);
  menu.addAction(q(64016), this, [this] { onDelete(); })->setEnabled(!monitoring() && !working_);
  // A scroll area reports the position of its context menu in viewport coordinates, so the
  // viewport has to translate it.
  menu.exec(errors_->viewport()->mapToGlobal(at));
}

void Frame::closeEvent(QCloseEvent* e) {
  if (!ask(q(61271))) {
    e->ignore();
    return;
  }
  // Only an agreed close gets here. Stopping the timer prevents new requests, and shutdown() frees
  // a worker waiting for a row to be shown.
  timer_->stop();
  shutdown();
  e->accept();
}

}  // namespace qelwu
