// qelwudlg.cpp - the set-up, server selection and progress dialogs.
#include "qelwudlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

#include "qelwueir.h"
#include "qelwutrc.h"
#include "qelwutxt.h"

namespace qelwu {

namespace {

// Lets the user edit the options, pick a server and cancel running work. The set-up gathers its
// controls into a SetupInput and closes with OK only when checkSetup accepts that against the old
// options. The server selection searches on its own thread, which copies what it found and queues
// it to the window thread; there showResult fills the list and rows_ in step, so a row's index
// finds its entry. That thread uses the dialog, so it is joined before the dialog closes or is
// destroyed. The progress dialog passes its Cancel on to a callback.
QString q(int id) { return QString::fromStdString(text(id)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------

SetupDialog::SetupDialog(const Options& opt, QWidget* parent) : QDialog(parent), old_(opt) {
  setObjectName("setupDialog");
  setWindowTitle(q(132));
  auto* group = new QGroupBox(q(64001), this);
  local_ = new QRadioButton(q(64002), group);
  remote_ = new QRadioButton(q(64003), group);
  local_->setObjectName("local");
  remote_->setObjectName("remote");
  host_ = new QLineEdit(group);
  host_->setObjectName("host");
  host_->setPlaceholderText(q(64004));
  searchButton_ = new QPushButton(q(64005), group);
  searchButton_->setObjectName("search");
  auto* g = new QVBoxLayout(group);
  g->addWidget(local_);
  g->addWidget(remote_);
  auto* row = new QHBoxLayout;
  row->addWidget(host_, 1);
  row->addWidget(searchButton_);
  g->addLayout(row);
  interval_ = new QSpinBox(this);
  interval_->setObjectName("interval");
  interval_->setRange(1, 99999);  // out of range is refused at OK, as typed
  // The range has to be set first: a QSpinBox clamps to the range in force, and its default
  // maximum of 99 would turn an interval of 600 into 99.
  interval_->setValue(static_cast<int>(opt.Interval));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* all = new QVBoxLayout(this);
  all->addWidget(group);
  auto* irow = new QHBoxLayout;
  irow->addWidget(new QLabel(q(64006), this));
  irow->addWidget(interval_);
  all->addLayout(irow);
  all->addWidget(buttons);
  (opt.isLocal ? local_ : remote_)->setChecked(true);
  // The host name wins; the address is shown only for an empty name with a non-zero SLMID. With
  // neither, the field stays empty and shows its placeholder.
  host_->setText(qs(!opt.HostName.empty() || isZeroSlmId(opt.SlmId) ? opt.HostName
                                                                   : slmAddressText(opt.SlmId)));
  // The two radio buttons share a parent and exclude each other, so following this one notices a
  // switch in either direction.
  connect(local_, &QRadioButton::toggled, this, [this] { syncEnabled(); });
  connect(searchButton_, &QPushButton::clicked, this, [this] { search(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &SetupDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SetupDialog::reject);
  // The toggled connection is made after the initial setChecked, so the host field and the search
  // button get their first state here.
  syncEnabled();
}

void SetupDialog::syncEnabled() {
  host_->setEnabled(remote_->isChecked());
  searchButton_->setEnabled(remote_->isChecked());
}

void SetupDialog::search() {
  // Constructing the dialog already starts the search; exec() runs the event loop in which its
  // result arrives.
  ServerDialog dlg(this);
  if (dlg.exec() != QDialog::Accepted) return;
  picked_ = true;
  pickedId_ = dlg.chosen().slmId;
  host_->setText(qs(slmAddressText(pickedId_)));
}

SetupInput SetupDialog::input() const {
  SetupInput in;
  in.local = local_->isChecked();
  // Trimming makes a host name of blanks alone count as empty, which checkSetup refuses with
  // kSetupNoHost for a remote server that was not picked.
  in.hostText = host_->text().trimmed().toStdString();
  in.picked = picked_;
  in.pickedId = pickedId_;
  in.intervalText = interval_->text().toStdString();
  return in;
}

// Both refusals return without QDialog::accept(), so the dialog stays open with its other fields
// as typed. result_ is meant to be read only after the dialog was accepted.
void SetupDialog::accept() {
  switch (checkSetup(input(), old_, &result_)) {
    case kSetupOk:
      QDialog::accept();
      return;
    case kSetupNoHost:
      QMessageBox::warning(this, windowTitle(), q(kSetupNoHost));
      return;
    default:
      // A refused interval, such as 30 where 60 is the least, is replaced by the one the dialog
      // was opened with.
      interval_->setValue(static_cast<int>(old_.Interval));
      interval_->setFocus();
      QApplication::beep();
      return;
  }
}

// ---- Server selection --------------------------------------------------------------------

ServerDialog::ServerDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("serverDialog");
  setWindowTitle(q(133));
  list_ = new QTreeWidget(this);
  list_->setObjectName("servers");
  list_->setHeaderLabels({q(61258), q(61259)});
  list_->setRootIsDecorated(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  auto* all = new QVBoxLayout(this);
  all->addWidget(list_);
  all->addWidget(buttons);
  resize(420, 260);
  list_->header()->resizeSection(0, 200);
  connect(buttons, &QDialogButtonBox::accepted, this, &ServerDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ServerDialog::reject);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

  // This row stands in the list while the search runs. List and OK stay disabled until showResult
  // has entries to offer.
  new QTreeWidgetItem(list_, {q(61244)});
  list_->setEnabled(false);
  ok_->setEnabled(false);
  search_ = std::thread([this] {
    QelxsSearchResult* result = nullptr;
    int detail = 0;
    const int rc = qelxsSearchCapability(SLMID{}, QELXS_FU_DOC_STORAGE, &result, &detail);
    std::vector<QelxsSearchEntry> found;
    if (rc == 0 && result)
      for (int i = 0; i < result->count; ++i) found.push_back(result->entries[i]);
    qelxsFreeBuffer(result);
    // Widgets may be used only on the window thread, so the result is queued to it. With the
    // dialog as context object, Qt drops a call still pending when the dialog is destroyed.
    QMetaObject::invokeMethod(
        this, [this, rc, detail, found] { showResult(rc, detail, found); }, Qt::QueuedConnection);
  });
}

ServerDialog::~ServerDialog() {
  // Destroying a joinable std::thread ends the program, so a search still running is waited for;
  // the window thread blocks that long.
  if (search_.joinable()) search_.join();
}

void ServerDialog::showResult(int rc, int detail, std::vector<QelxsSearchEntry> found) {
  list_->clear();
  rows_.clear();
  // After a failure the list holds just the error row and stays disabled like OK, and rows_ stays
  // empty, so Cancel is the way out.
  if (rc != 0) {
    QELWU_TRACE("qelxsSearchCapability() is failed rc = %d", rc);
    if (rc == QELXS_RC_SLM) QELWU_TRACE("qelxsSearchCapability() is failed, error on SLM  = %d", detail);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s [slmSearchCapability rc:0x%0x detail:0x%0x]",
                  text(63001).c_str(), static_cast<unsigned>(rc), static_cast<unsigned>(detail));
    auto* item = new QTreeWidgetItem(list_, {QString::fromUtf8(buf)});
    item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
    return;
  }
  for (const QelxsSearchEntry& e : found) {
    // Entries of another product or without an SLMID are left out of both the list and rows_.
    // Adding to one without the other would make accept() pick the wrong server.
    if (std::strcmp(e.ManufacturerProductName, "Quarrix Varnok") != 0 || isZeroSlmId(e.slmId))
      continue;
    new QTreeWidgetItem(list_, {qs(slmAddressText(e.slmId)), QString::fromUtf8(e.name)});
    rows_.push_back(e);
  }
  list_->setEnabled(true);
  ok_->setEnabled(true);
}

void ServerDialog::accept() {
  // Without a current item the index is -1. While rows_ is empty, as during the search or after an
  // error, the placeholder or error row at index 0 is refused as well.
  const int i = list_->indexOfTopLevelItem(list_->currentItem());
  if (i < 0 || i >= static_cast<int>(rows_.size())) return;  // nothing chosen: stay open
  chosen_ = rows_[static_cast<size_t>(i)];
  if (search_.joinable()) search_.join();
  QDialog::accept();
}

// Escape and the window's close button arrive here too, so they also wait for the search to end.
void ServerDialog::reject() {
  if (search_.joinable()) search_.join();  // the search thread writes into this dialog
  QDialog::reject();
}

// ---- Progress ----------------------------------------------------------------------------

ProgressDialog::ProgressDialog(int operation, std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent), onCancel_(std::move(onCancel)) {
  setObjectName("progressDialog");
  setWindowTitle(q(128));
  // Any operation other than kRetry gets the text and icon of a delete.
  auto* label = new QLabel(q(operation == kRetry ? 62007 : 62008), this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()
                      ->standardIcon(operation == kRetry ? QStyle::SP_BrowserReload
                                                         : QStyle::SP_TrashIcon)
                      .pixmap(32, 32));
  auto* cancel = new QPushButton(q(64007), this);
  cancel->setObjectName("cancel");
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(label, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(row);
  all->addWidget(cancel, 0, Qt::AlignRight);
  connect(cancel, &QPushButton::clicked, this, &ProgressDialog::reject);
}

// Closing the window or pressing Escape cancels just like the button. The dialog only hides here;
// its owner deletes it when the worker reports the end of the work.
void ProgressDialog::reject() {
  if (onCancel_) onCancel_();
  QDialog::reject();
}

}  // namespace qelwu
