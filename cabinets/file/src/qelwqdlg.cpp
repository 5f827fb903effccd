// qelwqdlg.cpp - dialogs 400, 300 and 500 of the file cabinet: they show the models' fields
// (qelwqdlm.h), forward the buttons and show the models' messages. Run on the thread that owns
// the windows.
#include "qelwqdlg.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qelwl.h"
#include "qelwqbox.h"
#include "qelwqchk.h"
#include "qelwqdlm.h"
#include "qelwqtxt.h"
#include "qeluifield.h"

namespace qelwq {

namespace {

// Values run on from 180 without gaps, so kStrAdd is 181, kStrOk 184, kStrFind 189 and
// kStrNotifyList 205. Each must match its entry in the string table; a name put in the middle
// shifts every id after it.
enum : int {
  kStrListTitle = 180, kStrAdd, kStrDelete, kStrModify, kStrOk, kStrCancel, kStrRegTitle,
  kStrRegName, kStrTarget, kStrFind, kStrDataFormat, kStrFileName, kStrUserString, kStrDocDesc,
  kStrDetail, kStrDetailTitle, kStrLibrary, kStrLibraryFormat, kStrParam, kStrApplication,
  kStrWorkDir, kStrWait, kStrCheckRc, kStrTimeout, kStrNotify, kStrNotifyList,
};

QString qtext(int id) { return QString::fromStdString(text(id)); }
// toStdString() gives UTF-8, the form in which the models and the checks count bytes.
std::string str(const QLineEdit* e) { return e->text().toStdString(); }

// Makes a field owned by parent. The limit counts UTF-16 units while the checks count bytes, so a
// text that fits the field can still be refused at OK: eight umlauts take 16 bytes, and a user
// string may have 8.
QLineEdit* lineEdit(QWidget* parent, const char* name, const std::string& value, int maxChars) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  // Set before the text, so that a longer stored value is cut to the limit when it is shown.
  e->setMaxLength(maxChars);
  e->setText(QString::fromStdString(value));
  return e;
}

QPushButton* button(QWidget* parent, const char* name, int textId) {
  auto* b = new QPushButton(qtext(textId), parent);
  b->setObjectName(name);
  // Push buttons in a QDialog are auto-default, and one with the focus would take the Enter key.
  // Switched off, Enter stays with OK.
  b->setAutoDefault(false);
  return b;
}

// Cancel is wired here to reject(), but OK is left unconnected: each dialog looks it up by its
// object name "ok" and connects its own handler. Renaming the button would make that lookup return
// null. The box has no parent until the dialog's layout takes it.
QDialogButtonBox* okCancel(QDialog* d, bool withCancel) {
  auto* box = new QDialogButtonBox;
  QPushButton* ok = box->addButton(qtext(kStrOk), QDialogButtonBox::AcceptRole);
  ok->setObjectName("ok");
  ok->setDefault(true);
  if (withCancel) {
    QPushButton* cancel = box->addButton(qtext(kStrCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
  }
  return box;
}

// The message box takes its owner as an integer, so the widget pointer is passed as one.
void inputError(QWidget* owner, int message) {
  showMessage(qelwqStrings(), QELWQ_IDS_INPUT_ERROR, message, reinterpret_cast<intptr_t>(owner));
}

// ---- Dialog 500 ---------------------------------------------------------------------------

class FolderDetailDialog : public QDialog {
 public:
  // The model's fields fill the widgets once; from then on the widgets hold the state, until
  // onOk() reads them all and offers them to the model. The record must outlive the dialog,
  // because the model writes to it on OK.
  FolderDetailDialog(QWidget* parent, QelwqFolderInfo* record) : QDialog(parent), model_(record) {
    setObjectName("qelwqDialog500");
    setWindowTitle(qtext(kStrDetailTitle));
    setModal(true);
    const DetailFields f = model_.fields();

    library_ = lineEdit(this, "library502", f.library, kFileMaxChars);
    libraryFormat_ = new QComboBox(this);
    libraryFormat_->setObjectName("libraryFormat505");
    // The row index is what the model uses as index into kQelwqLibraryFormats, so the rows must
    // keep that array's order and count, and the seven string ids must be consecutive. Row 2, for
    // example, stands for format 1013.
    for (int i = 0; i < 7; ++i) libraryFormat_->addItem(qtext(QELWQ_IDS_LIB_TIFF + i));
    libraryFormat_->setCurrentIndex(f.libraryFormat);
    libraryParam_ = lineEdit(this, "libraryParam507", f.libraryParam, kParamMaxChars);
    application_ = lineEdit(this, "application512", f.application, kFileMaxChars);
    applicationParam_ = lineEdit(this, "applicationParam515", f.applicationParam, kParamMaxChars);
    workDir_ = lineEdit(this, "workDir517", f.workDirectory, kDirectoryMaxChars);
    wait_ = new QCheckBox(qtext(kStrWait), this);
    wait_->setObjectName("wait519");
    wait_->setChecked(f.wait);
    checkRc_ = new QCheckBox(qtext(kStrCheckRc), this);
    checkRc_->setObjectName("checkRc523");
    checkRc_->setChecked(f.checkExitCode);
    // Ten characters let a number far above 3600 be typed. It is not stopped here: for a named
    // application the model refuses it at OK.
    timeout_ = lineEdit(this, "timeout521", f.timeout, 10);
    timeout_->setMaximumWidth(timeout_->fontMetrics().horizontalAdvance(QStringLiteral("000000000")));
    timeoutUp_ = new QToolButton(this);
    timeoutUp_->setObjectName("timeoutUp522");
    timeoutUp_->setArrowType(Qt::UpArrow);
    timeoutDown_ = new QToolButton(this);
    timeoutDown_->setObjectName("timeoutDown522");
    timeoutDown_->setArrowType(Qt::DownArrow);
    notify_ = new QCheckBox(qtext(kStrNotify), this);
    notify_->setObjectName("notify532");
    notify_->setChecked(f.notify);
    notifyList_ = lineEdit(this, "notifyList534", f.notificationList, kNotifyMaxChars);
    for (QLineEdit* e : {library_, libraryParam_, application_, applicationParam_, workDir_,
                         notifyList_}) {
      qelui::fitWide(e);
    }
    QPushButton* findLibrary = button(this, "findLibrary503", kStrFind);
    findApplication_ = button(this, "findApplication513", kStrFind);
    findWorkDir_ = button(this, "findWorkDir518", kStrFind);

    // The layout is set on the group box at once, so labels created without a parent become
    // children of the box when they are added, and are deleted with it.
    auto* lib = new QGroupBox(this);
    auto* libForm = new QGridLayout(lib);
    libForm->addWidget(new QLabel(qtext(kStrLibrary)), 0, 0);
    libForm->addWidget(library_, 0, 1);
    libForm->addWidget(findLibrary, 0, 2);
    libForm->addWidget(new QLabel(qtext(kStrLibraryFormat)), 1, 0);
    libForm->addWidget(libraryFormat_, 1, 1);
    libForm->addWidget(new QLabel(qtext(kStrParam)), 2, 0);
    libForm->addWidget(libraryParam_, 2, 1);

    auto* app = new QGroupBox(this);
    auto* appForm = new QGridLayout(app);
    appForm->addWidget(new QLabel(qtext(kStrApplication)), 0, 0);
    appForm->addWidget(application_, 0, 1);
    appForm->addWidget(findApplication_, 0, 2);
    appForm->addWidget(new QLabel(qtext(kStrParam)), 1, 0);
    appForm->addWidget(applicationParam_, 1, 1);
    appForm->addWidget(new QLabel(qtext(kStrWorkDir)), 2, 0);
    appForm->addWidget(workDir_, 2, 1);
    appForm->addWidget(findWorkDir_, 2, 2);
    // Created without a parent; addLayout() below hands it to the grid, which then owns it.
    auto* row = new QHBoxLayout;
    row->addWidget(wait_);
    row->addWidget(checkRc_);
    row->addWidget(new QLabel(qtext(kStrTimeout)));
    row->addWidget(timeout_);
    row->addWidget(timeoutUp_);
    row->addWidget(timeoutDown_);
    row->addStretch();
    appForm->addLayout(row, 3, 1);

    auto* ntf = new QGroupBox(this);
    auto* ntfForm = new QGridLayout(ntf);
    ntfForm->addWidget(notify_, 0, 0);
    ntfForm->addWidget(new QLabel(qtext(kStrNotifyList)), 1, 0);
    ntfForm->addWidget(notifyList_, 1, 1);

    QDialogButtonBox* buttons = okCancel(this, true);
    // Connected to the button itself and not to an accepting slot of the dialog, so that the
    // dialog closes only after the model has taken the input.
    connect(buttons->findChild<QPushButton*>("ok"), &QPushButton::clicked, this,
            [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lib);
    layout->addWidget(app);
    layout->addWidget(ntf);
    layout->addWidget(buttons);

    // These three inputs are the ones that decide which groups are usable, so each change of them
    // works the state out again.
    connect(library_, &QLineEdit::textChanged, this, [this] { enableDetailGroup(); });
    connect(application_, &QLineEdit::textChanged, this, [this] { enableDetailGroup(); });
    connect(notify_, &QCheckBox::toggled, this, [this] { enableDetailGroup(); });
    connect(timeoutUp_, &QToolButton::clicked, this, [this] { stepTimeout(1); });
    connect(timeoutDown_, &QToolButton::clicked, this, [this] { stepTimeout(-1); });
    connect(findLibrary, &QPushButton::clicked, this, [this] {
      pickFile(library_, qtext(QELWQ_IDS_LIBRARY_FILTER));
    });
    connect(findApplication_, &QPushButton::clicked, this, [this] {
      pickFile(application_, qtext(QELWQ_IDS_APPLICATION_FILTER));
    });
    connect(findWorkDir_, &QPushButton::clicked, this, [this] {
      const QString d = QFileDialog::getExistingDirectory(this, qtext(QELWQ_IDS_BROWSE_WORKDIR),
                                                          workDir_->text());
      // An empty result means that the selection was cancelled; the directory already entered then
      // stays.
      if (!d.isEmpty()) workDir_->setText(d);
    });
    // The fields were filled before the signals were connected, so the first state has to be set
    // by hand.
    enableDetailGroup();
  }

 private:
  // Lets the model decide, from what the widgets hold now, which groups are open, then applies it.
  // The fields for the library and application names and their find buttons are left enabled,
  // since they are the way to open a closed group again. Greyed fields keep their text.
  void enableDetailGroup() {
    const DetailGroups g = FolderDetail::groups(read());
    libraryFormat_->setEnabled(g.library);
    libraryParam_->setEnabled(g.library);
    // The list type is spelled out because the members point to different widget classes, from
    // which no common element type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{applicationParam_, workDir_, findWorkDir_,
                                                      wait_, checkRc_, timeout_, timeoutUp_,
                                                      timeoutDown_}) {
      w->setEnabled(g.application);
    }
    notifyList_->setEnabled(g.notification);
  }
  // Moves the time-out by one second from the text in the field. With 3600 shown the up arrow
  // leaves 3600, and with 0 shown the down arrow leaves 0.
  void stepTimeout(int by) {
    bool ok = false;
    int v = timeout_->text().toInt(&ok);
    // Text that is no number counts as 0, as it does in the model, so the up arrow turns "abc"
    // into 1.
    if (!ok) v = 0;
    v = std::clamp(v + by, 0, static_cast<int>(kQelwqTimeoutMax));
    timeout_->setText(QString::number(v));
  }
  // Opens at the path already entered and leaves it alone when the selection is cancelled. Setting
  // the text fires textChanged, so choosing a library or an application also opens its group.
  void pickFile(QLineEdit* into, const QString& filter) {
    const QString f = QFileDialog::getOpenFileName(this, QString(), into->text(), filter);
    if (!f.isEmpty()) into->setText(f);
  }
  // Takes disabled fields as well; which of them count is left to FolderDetail::accept(). It reads
  // every widget, so it must not run before the constructor has made them all.
  DetailFields read() const {
    DetailFields f;
    f.library = str(library_);
    f.libraryFormat = libraryFormat_->currentIndex();
    f.libraryParam = str(libraryParam_);
    f.application = str(application_);
    f.applicationParam = str(applicationParam_);
    f.workDirectory = str(workDir_);
    f.wait = wait_->isChecked();
    f.checkExitCode = checkRc_->isChecked();
    f.timeout = str(timeout_);
    f.notify = notify_->isChecked();
    f.notificationList = str(notifyList_);
    return f;
  }
  // A refused input leaves the dialog open with everything as typed, so the user can correct it.
  // By the time accept() ends the dialog, the model has already written the record.
  void onOk() {
    const int message = model_.accept(read());
    if (message != 0) {
      inputError(this, message);
      return;
    }
    accept();
  }

  // Declared first, and so built before the constructor body asks it for the fields.
  FolderDetail model_;
  // None of these pointers has an initial value: the constructor must set them all before it
  // connects a signal whose handler uses them. The widgets belong to the dialog through Qt's
  // parent chain and are not deleted here.
  QLineEdit *library_, *libraryParam_, *application_, *applicationParam_, *workDir_, *timeout_,
      *notifyList_;
  QComboBox* libraryFormat_;
  QCheckBox *wait_, *checkRc_, *notify_;
  QToolButton *timeoutUp_, *timeoutDown_;
  QPushButton *findApplication_, *findWorkDir_;
};

// ---- Dialog 300 ---------------------------------------------------------------------------

class FolderRegDialog : public QDialog {
 public:
  // The model works on a copy of the record, which the detail dialog also edits. Only OK here
  // moves the result into the caller's record, so Cancel also drops detail changes that were
  // confirmed with OK in dialog 500.
  FolderRegDialog(QWidget* parent, QelwqFolderInfo* record, const QelwqFolderList& list)
      : QDialog(parent), model_(record, &list) {
    setObjectName("qelwqDialog300");
    setWindowTitle(qtext(kStrRegTitle));
    setModal(true);
    const RegistrationFields f = model_.fields();

    folderId_ = lineEdit(this, "folderId312", f.folderId, kFolderIdMaxChars);
    // A registered folder keeps its number, so the field only shows it.
    if (f.folderIdReadOnly) {
      folderId_->setReadOnly(true);
      folderId_->setEnabled(false);
    } else {
      // Lets only digits be typed. The pattern also matches an empty field, so a missing number is
      // found by the model at OK and not here. The field owns the validator.
      folderId_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"),
                                                              folderId_));
    }
    name_ = lineEdit(this, "name308", f.name, kNameMaxChars);
    target_ = lineEdit(this, "target311", f.target, kDirectoryMaxChars);
    qelui::fitWide(name_);
    qelui::fitWide(target_);
    QPushButton* find = button(this, "find309", kStrFind);
    dataFormat_ = new QComboBox(this);
    dataFormat_->setObjectName("dataFormat305");
    // The row index is the DataFormat value itself, 0 to 2, so the order of the strings must not
    // change.
    for (int i = 0; i < 3; ++i) dataFormat_->addItem(qtext(QELWQ_IDS_FORMAT_MULTI + i));
    // The model gives -1 for a stored value outside the list. The box then shows no choice, and OK
    // is refused until the user makes one.
    dataFormat_->setCurrentIndex(f.dataFormat);
    nameFormat_ = new QComboBox(this);
    nameFormat_->setObjectName("nameFormat304");
    // The row index is the DataFileName value, 0 to 3; row 2 is the one for which the model takes
    // the user string.
    for (int i = 0; i < 4; ++i) nameFormat_->addItem(qtext(QELWQ_IDS_NAME_NUMBER + i));
    nameFormat_->setCurrentIndex(f.nameFormat);
    userString_ = lineEdit(this, "userString303", f.userString, kUserStringMaxChars);
    // Kept as a member, unlike the other labels, because it is greyed together with its field.
    userLabel_ = new QLabel(qtext(kStrUserString), this);
    userLabel_->setObjectName("userLabel302");
    docDesc_ = new QCheckBox(qtext(kStrDocDesc), this);
    docDesc_->setObjectName("docDesc306");
    docDesc_->setChecked(f.docDescFile);
    QPushButton* detail = button(this, "detail307", kStrDetail);

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(qtext(QELWQ_IDS_COL_ID)), 0, 0);
    form->addWidget(folderId_, 0, 1);
    form->addWidget(new QLabel(qtext(kStrRegName)), 1, 0);
    form->addWidget(name_, 1, 1);
    form->addWidget(new QLabel(qtext(kStrTarget)), 2, 0);
    form->addWidget(target_, 2, 1);
    form->addWidget(find, 2, 2);
    form->addWidget(new QLabel(qtext(kStrDataFormat)), 3, 0);
    form->addWidget(dataFormat_, 3, 1);
    form->addWidget(new QLabel(qtext(kStrFileName)), 4, 0);
    form->addWidget(nameFormat_, 4, 1);
    form->addWidget(userLabel_, 5, 0);
    form->addWidget(userString_, 5, 1);
    form->addWidget(docDesc_, 6, 1);
    form->addWidget(detail, 7, 1, Qt::AlignLeft);

    QDialogButtonBox* buttons = okCancel(this, true);
    connect(buttons->findChild<QPushButton*>("ok"), &QPushButton::clicked, this,
            [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(nameFormat_, &QComboBox::currentIndexChanged, this, [this] { enableUserString(); });
    connect(find, &QPushButton::clicked, this, [this] {
      const QString d = QFileDialog::getExistingDirectory(this, qtext(QELWQ_IDS_BROWSE_TARGET),
                                                          target_->text());
      if (!d.isEmpty()) target_->setText(d);
    });
    // Edits the model's working record, not the caller's. The result needs no test: Cancel in
    // dialog 500 leaves the working record as it was.
    connect(detail, &QPushButton::clicked, this,
            [this] { runFolderDetailDialog(this, model_.working()); });
    // The index was set before the signal was connected, so the first state is set here.
    enableUserString();
  }

 private:
  // The greyed field keeps its text, so switching to another name format and back loses nothing.
  // It is still read on OK, but the model stores it only for name format 2.
  void enableUserString() {
    const bool on = FolderRegistration::userStringEnabled(nameFormat_->currentIndex());
    userString_->setEnabled(on);
    userLabel_->setEnabled(on);
  }
  // Collects the fields and leaves all checking to the model. Any message keeps the dialog open,
  // and the caller's record is still unchanged then, so the user may correct the input or cancel.
  void onOk() {
    RegistrationFields f;
    f.folderId = str(folderId_);
    f.folderIdReadOnly = folderId_->isReadOnly();
    f.name = str(name_);
    f.target = str(target_);
    f.dataFormat = dataFormat_->currentIndex();
    f.nameFormat = nameFormat_->currentIndex();
    f.userString = str(userString_);
    f.docDescFile = docDesc_->isChecked();
    const int message = model_.accept(f);
    if (message != 0) {
      inputError(this, message);
      return;
    }
    accept();
  }

  FolderRegistration model_;
  QLineEdit *folderId_, *name_, *target_, *userString_;
  QComboBox *dataFormat_, *nameFormat_;
  QLabel* userLabel_;
  QCheckBox* docDesc_;
};

// ---- Dialog 400 ---------------------------------------------------------------------------

class FolderListDialog : public QDialog {
 public:
  // Shows the list and passes each add, delete and change straight to the model, filling the view
  // again after each. The list is not copied, so it must outlive the dialog.
  FolderListDialog(QWidget* parent, QelwqFolderList* list) : QDialog(parent), model_(list) {
    setObjectName("qelwqDialog400");
    setWindowTitle(qtext(kStrListTitle));
    setModal(true);
    view_ = new QTreeWidget(this);
    view_->setObjectName("list401");
    view_->setRootIsDecorated(false);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be marked, yet Delete and Modify act on the first of them only.
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setHeaderLabels({qtext(QELWQ_IDS_COL_ID), qtext(QELWQ_IDS_COL_NAME),
                            qtext(QELWQ_IDS_COL_TARGET)});
    view_->setColumnWidth(0, 90);
    view_->setColumnWidth(1, 150);
    view_->setColumnWidth(2, 150);
    view_->setMinimumWidth(420);
    add_ = button(this, "add402", kStrAdd);
    delete_ = button(this, "delete403", kStrDelete);
    modify_ = button(this, "modify404", kStrModify);
    QDialogButtonBox* buttons = okCancel(this, false);
    // 1 is the end code callers get; reject() gives the same, so they cannot tell OK from closing
    // the window.
    connect(buttons->findChild<QPushButton*>("ok"), &QPushButton::clicked, this,
            [this] { done(1); });

    auto* side = new QVBoxLayout;
    side->addWidget(add_);
    side->addWidget(delete_);
    side->addWidget(modify_);
    side->addStretch();
    side->addWidget(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(view_);
    layout->addLayout(side);

    connect(add_, &QPushButton::clicked, this, [this] { onAddFolder(); });
    connect(delete_, &QPushButton::clicked, this, [this] { onDeleteFolder(); });
    connect(modify_, &QPushButton::clicked, this, [this] { onModifyFolder(); });
    // The clicked item is ignored: like the button, this acts on the first selected row.
    connect(view_, &QTreeWidget::itemDoubleClicked, this, [this] { onModifyFolder(); });
    connect(view_, &QTreeWidget::itemSelectionChanged, this, [this] { enableButtons(); });
    fillFolderList();
  }

  // Closing the window ends it like OK: nothing done here is undone.
  void reject() override { done(1); }

 private:
  // Rebuilds the view from the model, so it shows what the list really holds after an operation,
  // whether that worked or not. clear() deletes the items, so no item pointer may be used after
  // this call, and the selection is lost.
  void fillFolderList() {
    view_->clear();
    for (const FolderRow& r : model_.rows()) {
      auto* item = new QTreeWidgetItem(view_, {QString::fromStdString(r.id),
                                               QString::fromStdString(r.name),
                                               QString::fromStdString(r.target)});
      // Keeps the folder number as a value beside the visible text; folderOf() reads it back from
      // the same column and role, so both must change together.
      item->setData(0, Qt::UserRole, static_cast<qulonglong>(r.folder));
    }
    // With the selection gone, this greys Delete and Modify until a row is chosen.
    enableButtons();
  }
  void enableButtons() {
    const bool any = !view_->selectedItems().isEmpty();
    delete_->setEnabled(any);
    modify_->setEnabled(any);
  }
  // The first selected row, in the list's order.
  QTreeWidgetItem* firstSelected() const {
    // Walks the rows because selectedItems() promises no order. With rows 2 and 5 marked, row 2 is
    // returned.
    for (int i = 0; i < view_->topLevelItemCount(); ++i) {
      if (view_->topLevelItem(i)->isSelected()) return view_->topLevelItem(i);
    }
    return nullptr;
  }
  static uint32_t folderOf(const QTreeWidgetItem* item) {
    return static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
  }
  // The new record has number 0, which makes dialog 300 offer the number field for input. The view
  // is refilled whatever add() returns, so a folder that was turned away does not appear.
  void onAddFolder() {
    QelwqFolderInfo record = FolderListModel::newRecord();
    if (!runFolderRegDialog(this, &record, model_.list())) return;
    model_.add(record);
    fillFolderList();
  }
  void onDeleteFolder() {
    QTreeWidgetItem* item = firstSelected();
    if (item == nullptr) return;
    // Copies what is needed out of the item before the refill deletes it. The target stays empty
    // because the question names only the number and the name.
    FolderRow row{folderOf(item), item->text(0).toStdString(), item->text(1).toStdString(), {}};
    // Only the answer 1 goes on; any other leaves the folder alone.
    if (askQuestion(text(QELWQ_IDS_DELETE_TITLE), FolderListModel::deleteQuestion(row),
                    reinterpret_cast<intptr_t>(this)) != 1) {
      return;
    }
    model_.remove(row.folder);
    fillFolderList();  // a folder whose key could not be deleted stays listed
  }
  // Edits a copy and gives it back through the model, so Cancel leaves the list untouched.
  void onModifyFolder() {
    QTreeWidgetItem* item = firstSelected();
    if (item == nullptr) return;
    const QelwqFolderInfo* current = model_.record(folderOf(item));
    // The row may name a folder that the list no longer has.
    if (current == nullptr) return;
    // current points to the list's own object, which modify() replaces with a new one, so only the
    // copy is used from here on.
    QelwqFolderInfo copy = *current;
    if (!runFolderRegDialog(this, &copy, model_.list())) return;
    model_.modify(copy);
    fillFolderList();
  }

  FolderListModel model_;
  QTreeWidget* view_;
  QPushButton *add_, *delete_, *modify_;
};

}  // namespace

// exec() runs its own event loop and returns when the window is closed, with 1 for OK and for
// closing alike.
int showFolderListDialog(QWidget* owner, QelwqFolderList* list) {
  FolderListDialog d(owner, list);
  return d.exec();
}

// The record changes only through the model's accept(), so after false the caller still has its
// old values.
bool runFolderRegDialog(QWidget* owner, QelwqFolderInfo* record, const QelwqFolderList& list) {
  FolderRegDialog d(owner, record, list);
  return d.exec() == QDialog::Accepted;
}

bool runFolderDetailDialog(QWidget* owner, QelwqFolderInfo* record) {
  FolderDetailDialog d(owner, record);
  return d.exec() == QDialog::Accepted;
}

bool runConfigDialogs(intptr_t owner) {
  QCoreApplication* app = QCoreApplication::instance();
  // qobject_cast gives null for a null pointer too, so this catches both a process without an
  // application object and one with a plain QCoreApplication. It has to come before the thread
  // test, which uses app.
  if (qobject_cast<QApplication*>(app) == nullptr) {
    QELWL_TRACE("qelwq", __LINE__, "qelDfConfigModule(int)", QELWL_LEVEL_FAILURE,
                "no window system: dialog 400 not shown");
    return false;
  }
  // Widgets belong to the application's thread; a session thread must not make or show them.
  if (QThread::currentThread() != app->thread()) {
    QELWL_TRACE("qelwq", __LINE__, "qelDfConfigModule(int)", QELWL_LEVEL_FAILURE,
                "not the window thread: dialog 400 not shown");
    return false;
  }
  // Local to this call and declared before the dialog runs on it. It can be dropped at the end
  // because each change has already gone to the registry.
  QelwqFolderList list;
  list.initList();
  // The owner arrives as an integer holding a QWidget pointer; 0 gives a dialog without a parent.
  showFolderListDialog(reinterpret_cast<QWidget*>(owner), &list);
  // Says that the dialog was shown, not that anything was changed.
  return true;
}

}  // namespace qelwq
