// qelwmshw.cpp - the Option sheet's window and the registration comment dialog 2003.
#include "qelwmshw.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

#include "qeluifield.h"
#include "qelwmbox.h"
#include "qelwmtxt.h"

namespace {

QString qtext(int id) { return QString::fromStdString(kQelwmStrings.text(id)); }
// Gives the UTF-8 bytes of the text, the form in which the record's limits count and in which the
// page models take their strings.
std::string str(const QString& s) { return s.toUtf8().toStdString(); }

// Refuses any input longer than max bytes of UTF-8.
class ByteLimit : public QValidator {
 public:
  ByteLimit(int max, QObject* parent) : QValidator(parent), max_(max) {}
  State validate(QString& input, int&) const override {
    // There is no Intermediate state: a keystroke or paste that would pass the limit is refused as
    // a whole rather than shortened. With a max of 63, 63 ASCII letters fit but only 31 letters of
    // two bytes each.
    return input.toUtf8().size() > max_ ? Invalid : Acceptable;
  }

 private:
  int max_;
};

QPushButton* button(int id, QWidget* parent) {
  auto* b = new QPushButton(qtext(id), parent);
  b->setObjectName(QString("button%1").arg(id));
  return b;
}

QLineEdit* edit(int id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString("edit%1").arg(id));
  return e;
}

// An up-down control beside a number field: each arrow steps the field's number by one within
// min to max.
QWidget* upDown(QLineEdit* field, int min, int max, int id, QWidget* parent) {
  // The arrows sit in a small widget of their own, so a caller can place or hide the pair as one.
  // The field is changed through setText, and nothing reaches the options record until the sheet
  // ends with OK.
  auto* box = new QWidget(parent);
  box->setObjectName(QString("updown%1").arg(id));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int step : {1, -1}) {
    auto* arrow = new QToolButton(box);
    arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    arrow->setFixedSize(18, 11);
    arrow->setAutoRepeat(true);
    // The field is the connection's context object, so the connection ends with the field and the
    // captured pointer is not used after that.
    QObject::connect(arrow, &QToolButton::clicked, field, [field, step, min, max] {
      // toInt gives 0 for an empty text or a number too large for an int, so stepping up from an
      // empty field gives 1. The clamp also pulls a typed number back into range: with a max of
      // 3600, stepping down from 5000 gives 3600, not 4999.
      const int v = std::clamp(field->text().toInt() + step, min, max);
      field->setText(QString::number(v));
    });
    layout->addWidget(arrow);
  }
  return box;
}

QDialogButtonBox* okCancel(QDialog* dialog) {
  auto* box = new QDialogButtonBox(dialog);
  QPushButton* ok = box->addButton(qtext(2090), QDialogButtonBox::AcceptRole);
  ok->setObjectName("button1");
  ok->setDefault(true);
  box->addButton(qtext(2091), QDialogButtonBox::RejectRole)->setObjectName("button2");
  // accept is virtual, so OK runs the override of the dialog passed in. That is where the values
  // are stored, and an override that does not call QDialog::accept keeps the dialog open.
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

}  // namespace

// The field is the validator's parent and deletes it along with itself.
void qelwmLimitBytes(QLineEdit* field, int max) { field->setValidator(new ByteLimit(max, field)); }

// ---- Dialog 2003 ------------------------------------------------------------------------------

QelwmFioDescDialog::QelwmFioDescDialog(QWidget* owner, QelwmFioPage* page, uint32_t fioId)
    : QDialog(owner), page_(page), fioId_(fioId) {
  setObjectName("dialog2003");
  setWindowTitle(qtext(2103));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(qtext(2083), this);
  layout->addWidget(label);
  comment_ = edit(2083, this);
  qelwmLimitBytes(comment_, static_cast<int>(kQelwfMaxComment));
  qelui::fitWide(comment_);
  // Comment and tick start from what the registration holds now, so an OK without changes hands
  // the same values back.
  comment_->setText(QString::fromStdString(page->comment(fioId)));
  layout->addWidget(comment_);
  auto* row = new QHBoxLayout;
  creation_ = new QCheckBox(qtext(2085), this);
  creation_->setObjectName("check2085");
  creation_->setChecked(page->folderCreation(fioId));
  row->addWidget(creation_);
  row->addStretch();
  QPushButton* folders = button(2084, this);
  // A push button in a dialog is auto-default unless told otherwise and would take the Enter key
  // while it has the focus; this keeps Enter with OK.
  folders->setAutoDefault(false);
  folders->setEnabled(page->offersRegisterFolders(fioId));
  connect(folders, &QPushButton::clicked, this, [this] {
    QelwmModalScope scope;
    // The owner window travels as an integer. The cast to QWidget* comes first so that the number
    // is the address of the QWidget, whatever class the dialog has; a receiver has to turn it back
    // into that same type.
    page_->configure(fioId_, reinterpret_cast<intptr_t>(static_cast<QWidget*>(this)));
  });
  row->addWidget(folders);
  layout->addLayout(row);
  layout->addWidget(okCancel(this));
}

// The only place where the dialog stores its comment and tick: Cancel goes through reject and
// leaves both as they were. The configuration opened by the folders button does not wait for OK.
void QelwmFioDescDialog::accept() {
  page_->describe(fioId_, str(comment_->text()), creation_->isChecked());
  QDialog::accept();
}

// ---- The sheet --------------------------------------------------------------------------------

QelwmOptionSheetWindow::QelwmOptionSheetWindow(QWidget* owner, QelwmOptions* options)
    : QDialog(owner), sheet_(options), page_(options->fioList) {
  setObjectName("sheet2000");
  // The zeroed buffer leaves the title empty should the load write nothing into it.
  char caption[32] = {};
  kQelwmStrings.load(2000, caption, 32);
  setWindowTitle(QString::fromUtf8(caption));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");
  // The tabs must be added in the order of QelwmOptionSheet::Page, because the tab index is cast
  // to a Page below and accept() uses a Page as the tab index.
  tabs_->addTab(buildParamPage(), qtext(2100));
  tabs_->addTab(buildStartPage(), qtext(2101));
  tabs_->addTab(buildRegistrationPage(), qtext(2102));
  // Connected after the tabs are added, so the change to the first tab while the sheet is being
  // built is not seen here. The model counts that page as opened from the start.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    sheet_.opened(static_cast<QelwmOptionSheet::Page>(index));
  });
  layout->addWidget(tabs_);
  layout->addWidget(okCancel(this));
}

QWidget* QelwmOptionSheetWindow::buildParamPage() {
  auto* page = new QWidget;
  page->setObjectName("page2000");
  auto* form = new QFormLayout(page);
  const QelwmParamPage& p = sheet_.param;
  struct Field {
    int id;
    const std::string* text;
    int bytes;
  };
  // The order of this table fixes the index of each edit in edits_. accept() copies the texts back
  // by the same index, so both lists have to change together.
  const Field fields[8] = {
      {2010, &p.FUName, static_cast<int>(kQelwmFUNameBytes)},
      {2011, &p.PhysicalLocation, static_cast<int>(kQelwmTextBytes)},
      {2012, &p.ContactPerson, static_cast<int>(kQelwmTextBytes)},
      {2013, &p.PreferedFUHandle, 10},
      {2016, &p.UserID, static_cast<int>(kQelwmTextBytes)},
      {2017, &p.Password, static_cast<int>(kQelwmTextBytes)},
      {2019, &p.DataTransferTimeOut, 10},
      {2020, &p.IdleTimeMax, 10}};
  for (int i = 0; i < 8; ++i) {
    edits_[i] = edit(fields[i].id, page);
    edits_[i]->setText(QString::fromStdString(*fields[i].text));
    // A limit of 10 doubles as the mark of a number field, which takes up to ten digits and
    // nothing else. The range is not checked while typing: "9999" can be entered as a time-out and
    // is refused only on OK.
    if (fields[i].bytes == 10)
      edits_[i]->setValidator(
          new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), edits_[i]));
    else
      qelwmLimitBytes(edits_[i], fields[i].bytes);
  }
  edits_[5]->setEchoMode(QLineEdit::Password);  // shown only as dots
  for (int i : {0, 1, 2}) qelui::fitWide(edits_[i]);
  form->addRow(qtext(2010), edits_[0]);
  form->addRow(qtext(2011), edits_[1]);
  form->addRow(qtext(2012), edits_[2]);

  // Kept on the page but never shown: FU handle, the access to another server, the client
  // time-out. Their values go back unchanged.
  QWidget* handleUpDown = upDown(edits_[3], 0, 16, 2014, page);
  auto* access = new QGroupBox(qtext(2015), page);
  access->setObjectName("group2015");
  auto* accessForm = new QFormLayout(access);
  accessForm->addRow(qtext(2016), edits_[4]);
  accessForm->addRow(qtext(2017), edits_[5]);
  // A child hidden explicitly stays hidden when its page is shown. The edits still exist and keep
  // their texts, which accept() reads like those of the visible ones.
  for (QWidget* w : {static_cast<QWidget*>(edits_[3]), static_cast<QWidget*>(handleUpDown),
                     static_cast<QWidget*>(access)})
    w->setVisible(false);

  auto* timeout = new QGroupBox(qtext(2018), page);
  timeout->setObjectName("group2018");
  auto* grid = new QGridLayout(timeout);
  QWidget* dataUpDown = upDown(edits_[6], 0, static_cast<int>(kQelwmMaxTimeOut), 2021, timeout);
  grid->addWidget(new QLabel(qtext(2019), timeout), 0, 0);
  grid->addWidget(edits_[6], 0, 1);
  grid->addWidget(dataUpDown, 0, 2);
  auto* idleLabel = new QLabel(qtext(2020), timeout);
  QWidget* idleUpDown = upDown(edits_[7], 0, static_cast<int>(kQelwmMaxTimeOut), 2022, timeout);
  grid->addWidget(idleLabel, 1, 0);
  grid->addWidget(edits_[7], 1, 1);
  grid->addWidget(idleUpDown, 1, 2);
  // The label and the arrows are hidden along with the edit, so the row leaves no stray parts in
  // the group.
  for (QWidget* w : {static_cast<QWidget*>(idleLabel), static_cast<QWidget*>(edits_[7]),
                     static_cast<QWidget*>(idleUpDown)})
    w->setVisible(false);
  form->addRow(timeout);
  return page;
}

// The ticks are only read back in accept(), and they reach the record only if this tab was shown
// at least once.
QWidget* QelwmOptionSheetWindow::buildStartPage() {
  auto* page = new QWidget;
  page->setObjectName("page2001");
  auto* layout = new QVBoxLayout(page);
  autoStart_ = new QCheckBox(qtext(2030), page);
  autoStart_->setObjectName("check2030");
  autoStart_->setChecked(sheet_.start.AutoStart);
  startDTU_ = new QCheckBox(qtext(2031), page);
  startDTU_->setObjectName("check2031");
  startDTU_->setChecked(sheet_.start.StartDTU);
  layout->addWidget(autoStart_);
  layout->addWidget(startDTU_);
  layout->addStretch();
  return page;
}

QWidget* QelwmOptionSheetWindow::buildRegistrationPage() {
  auto* page = new QWidget;
  page->setObjectName("page2002");
  auto* grid = new QGridLayout(page);
  grid->addWidget(new QLabel(qtext(2040), page), 0, 0);
  list_ = new QListWidget(page);
  list_->setObjectName("listbox2040");
  // The list spans four grid rows so that the four buttons stand beside it, one to a row.
  grid->addWidget(list_, 1, 0, 4, 1);
  add_ = button(2041, page);
  delete_ = button(2042, page);
  modify_ = button(2043, page);
  QPushButton* reset = button(2044, page);
  grid->addWidget(add_, 1, 1);
  grid->addWidget(delete_, 2, 1);
  grid->addWidget(modify_, 3, 1);
  grid->addWidget(reset, 4, 1);
  auto* form = new QFormLayout;
  title_ = edit(2045, page);
  file_ = edit(2046, page);
  comment_ = edit(2047, page);
  title_->setReadOnly(true);
  file_->setReadOnly(true);
  qelwmLimitBytes(comment_, static_cast<int>(kQelwfMaxComment));
  qelui::fitWide(file_);
  qelui::fitWide(comment_);
  form->addRow(qtext(2045), title_);
  form->addRow(qtext(2046), file_);
  auto* commentRow = new QHBoxLayout;
  save_ = button(2048, page);
  commentRow->addWidget(comment_);
  commentRow->addWidget(save_);
  form->addRow(qtext(2047), commentRow);
  grid->addLayout(form, 5, 0, 1, 2);
  // Without this, Enter pressed while one of these buttons has the focus would trigger it instead
  // of OK.
  for (QPushButton* b : {add_, delete_, modify_, reset, save_}) b->setAutoDefault(false);

  // The list is filled before the signals are connected, so selectionChanged() does not run during
  // the build; the three buttons that need a selection are therefore disabled by hand.
  fillList();
  delete_->setEnabled(false);
  modify_->setEnabled(false);
  save_->setEnabled(false);
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
  connect(add_, &QPushButton::clicked, this, [this] { addCabinet(); });
  connect(delete_, &QPushButton::clicked, this, [this] { deleteCabinet(); });
  connect(modify_, &QPushButton::clicked, this, [this] { modifyCabinet(); });
  connect(reset, &QPushButton::clicked, this, [this] { resetCabinets(); });
  connect(save_, &QPushButton::clicked, this, [this] { saveComment(); });
  // textEdited fires for the operator's typing but not for setText, so showing another cabinet's
  // comment does not enable the save button.
  connect(comment_, &QLineEdit::textEdited, this, [this] { save_->setEnabled(true); });
  return page;
}

void QelwmOptionSheetWindow::fillList() {
  list_->clear();
  for (const QelwmFioLine& l : page_.lines()) {
    auto* item = new QListWidgetItem(QString::fromStdString(l.title), list_);
    // Each row carries its registration's key. The handlers find the cabinet through it and not by
    // title or row number, so equal titles cannot be confused.
    item->setData(Qt::UserRole, l.fioId);
  }
}

uint32_t QelwmOptionSheetWindow::selectedKey() const {
  const QList<QListWidgetItem*> items = list_->selectedItems();
  // 0 stands for no selection; the handlers that act on a cabinet test for it before they do
  // anything.
  return items.isEmpty() ? 0 : items.first()->data(Qt::UserRole).toUInt();
}

void QelwmOptionSheetWindow::selectionChanged() {
  const QelwmFioSelection s = page_.select(selectedKey());
  title_->setText(QString::fromStdString(s.title));
  file_->setText(QString::fromStdString(s.path));
  comment_->setText(QString::fromStdString(s.comment));
  delete_->setEnabled(s.canDelete);
  modify_->setEnabled(s.canModify);
  // The comment just shown is the stored one, so there is nothing to save until the operator
  // types. Text typed for the previous cabinet and not saved is replaced by the setText above.
  save_->setEnabled(false);
}

void QelwmOptionSheetWindow::addCabinet() {
  QFileDialog dialog(this);
  dialog.setObjectName("addCabinetDialog");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(qtext(2049));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  {
    // The scope covers only the file dialog: the block ends it before a refusal is shown or the
    // comment dialog opens.
    QelwmModalScope scope;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  }
  uint32_t key = 0;
  // The cabinet is registered before its comment is asked for, because the comment dialog works on
  // an existing key.
  const int refused = page_.add(str(dialog.selectedFiles().first()), &key);
  if (refused != 0) {
    qelwmShowMessage(this, QELWM_TXT_INPUT_ERROR, refused, QMessageBox::Ok,
                     QMessageBox::Warning);
    return;
  }
  // Cancel keeps the registration with an empty comment and no folder-creation flag.
  QelwmFioDescDialog describe(this, &page_, key);
  {
    QelwmModalScope scope;
    describe.exec();
  }
  // Only the new row is appended, with its title read back from the page. The list is not
  // refilled, so the current selection stays as it is.
  auto* item = new QListWidgetItem(QString::fromStdString(page_.select(key).title), list_);
  item->setData(Qt::UserRole, key);
}

void QelwmOptionSheetWindow::deleteCabinet() {
  const uint32_t key = selectedKey();
  if (key == 0) return;
  if (qelwmShowText(this, QELWM_TXT_DELETE_CAPTION, page_.deleteQuestion(key),
                    QMessageBox::Ok | QMessageBox::Cancel,
                    QMessageBox::Warning) != QMessageBox::Ok)
    return;
  // The registration goes first and the row only after it succeeded, so a refused removal leaves
  // the list matching the registrations.
  const int rc = page_.remove(key);
  if (rc != 0) {
    qelwmShowMessage(this, QELWM_TXT_INPUT_ERROR,
                     rc == QELWM_TXT_SYSTEM_KEPT ? rc : QELWM_TXT_REGISTRY_WRITE, QMessageBox::Ok,
                     QMessageBox::Warning);
    return;
  }
  // Deleting an item takes it out of its list widget. The list may then select another row, so the
  // selection is cleared as well and the details below are emptied.
  delete list_->selectedItems().first();
  list_->clearSelection();
  title_->clear();
  file_->clear();
  comment_->clear();
  delete_->setEnabled(false);
  modify_->setEnabled(false);
  add_->setFocus();
}

// Hands the sheet's own window to the cabinet as the owner, in the same integer form as the
// comment dialog does.
void QelwmOptionSheetWindow::modifyCabinet() {
  const uint32_t key = selectedKey();
  if (key == 0) return;
  QelwmModalScope scope;
  page_.configure(key, reinterpret_cast<intptr_t>(static_cast<QWidget*>(this)));
}

void QelwmOptionSheetWindow::resetCabinets() {
  if (qelwmShowMessage(this, QELWM_TXT_RESET_CAPTION, QELWM_TXT_RESET_QUESTION,
                       QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Warning) != QMessageBox::Ok)
    return;
  const int refused = page_.reset();
  if (refused != 0)
    qelwmShowMessage(this, QELWM_TXT_INPUT_ERROR, refused, QMessageBox::Ok, QMessageBox::Warning);
  // Refilled after a refusal too, so the list shows what the page holds now. The rows are new and
  // none is selected, hence the explicit selectionChanged() to bring the details and buttons in
  // line.
  fillList();
  selectionChanged();
}

void QelwmOptionSheetWindow::saveComment() {
  const uint32_t key = selectedKey();
  // Takes effect at once, like adding, deleting and resetting: Cancel on the sheet does not undo
  // it. Without a selection nothing is stored.
  if (key != 0 && page_.saveComment(key, str(comment_->text())) != 0)
    qelwmShowMessage(this, QELWM_TXT_INPUT_ERROR, QELWM_TXT_REGISTRY_WRITE, QMessageBox::Ok,
                     QMessageBox::Warning);
  save_->setEnabled(false);
}

void QelwmOptionSheetWindow::accept() {
  QelwmParamPage& p = sheet_.param;
  std::string* fields[8] = {&p.FUName, &p.PhysicalLocation, &p.ContactPerson,
                            &p.PreferedFUHandle, &p.UserID, &p.Password,
                            &p.DataTransferTimeOut, &p.IdleTimeMax};
  // All eight texts and both ticks are copied into the model, opened or not; apply() decides which
  // pages go on into the record. The order must match the table in buildParamPage().
  for (int i = 0; i < 8; ++i) *fields[i] = str(edits_[i]->text());
  sheet_.start.AutoStart = autoStart_->isChecked();
  sheet_.start.StartDTU = startDTU_->isChecked();
  QelwmOptionSheet::Page page = QelwmOptionSheet::kParam;
  const int refused = sheet_.apply(&page);
  if (refused != 0) {
    // The tab with the refused value is brought forward before the message appears. The return
    // skips QDialog::accept, so the sheet stays open with everything the operator typed.
    tabs_->setCurrentIndex(page);
    qelwmShowMessage(this, QELWM_TXT_INPUT_ERROR, refused, QMessageBox::Ok,
                     QMessageBox::NoIcon);
    return;
  }
  QDialog::accept();
}

int qelwmShowOptionSheet(QWidget* owner, QelwmOptions* options) {
  QelwmOptionSheetWindow sheet(owner, options);
  // Declared after the sheet, so the scope ends before the window is destroyed.
  QelwmModalScope scope;
  // Closing the window or pressing Escape counts as Cancel and gives 0. That speaks for the
  // options record only; registrations may have changed all the same.
  return sheet.exec() == QDialog::Accepted ? 1 : 0;
}
