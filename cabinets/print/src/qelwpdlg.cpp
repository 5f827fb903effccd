// qelwpdlg.cpp - dialogs 200 and 300 of the print cabinet and its printer properties dialog:
// they show the models' fields (qelwpdlm.h), forward the buttons and show the models' messages.
// Run on the thread that owns the windows.
#include "qelwpdlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qelres.h"
#include "qeluifield.h"
#include "qelwl.h"
#include "qelwptxt.h"
#include "qelwqbox.h"

namespace qelwp {

namespace {

// Shows three nested modal dialogs: the folder list, one folder's record and the printer
// properties. Each constructor copies its model's fields into widgets, and the values travel back
// only when the operator confirms. The two inner dialogs work on copies or new records, so their
// Cancel changes nothing, whereas the list dialog applies each add, change or delete at once.
// Entry is through runConfigDialogs, which first checks for the window thread. The kStr ids count
// up from 140, so an id inserted in the middle shifts all later ones against the string table.
enum : int {
  kStrListTitle = 140, kStrAdd, kStrDelete, kStrModify, kStrOk, kStrCancel, kStrFolderTitle,
  kStrOwner, kStrPrinter, kStrProperty, kStrFit, kStrOriginal, kStrAutoPaper, kStrSizes,
  kStrPropertiesTitle, kStrPaper, kStrOrientation, kStrPortrait, kStrLandscape, kStrCopies,
  kStrDefault, kStrStyle,
};
// One index serves this table, kSizeObjects, sizes_ and the sizes field of the model: 2 is A4 in
// each. Reorder them together.
const char* const kSizeNames[5] = {"A5", "B5", "A4", "B4", "A3"};
const char* const kSizeObjects[5] = {"a5_312", "b5_313", "a4_314", "b4_315", "a3_316"};

QString qtext(int id) { return QString::fromStdString(text(id)); }

QPushButton* button(QWidget* parent, const char* name, int textId) {
  auto* b = new QPushButton(qtext(textId), parent);
  b->setObjectName(name);
  // In a QDialog a push button is auto-default and would take the Enter key once focused; turned
  // off, Enter stays with OK.
  b->setAutoDefault(false);
  return b;
}

// Cancel is connected here but OK is not, because each dialog has to do its own work before it
// closes.
QDialogButtonBox* okCancel(QDialog* d, bool withCancel) {
  auto* box = new QDialogButtonBox;
  QPushButton* ok = box->addButton(qtext(kStrOk), QDialogButtonBox::AcceptRole);
  // The dialogs look the button up by this name to connect it; with another name findChild gives
  // null and OK does nothing.
  ok->setObjectName("ok");
  ok->setDefault(true);
  if (withCancel) {
    QPushButton* cancel = box->addButton(qtext(kStrCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName("cancel");
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
  }
  return box;
}

// ---- Properties -------------------------------------------------------------------------

class PropertiesDialog : public QDialog {
 public:
  // *settings supplies the starting values and is written again only on OK, so it must outlive the
  // dialog.
  PropertiesDialog(QWidget* parent, const qelprt::PrinterInfo& printer, qelprt::DevMode* settings)
      : QDialog(parent), model_(printer, *settings), settings_(settings) {
    setObjectName("qelwpProperties");
    setWindowTitle(qtext(kStrPropertiesTitle) + " - " + QString::fromStdString(printer.name));
    setModal(true);
    const PropertiesFields f = model_.fields();
    media_ = new QComboBox(this);
    media_->setObjectName("media");
    // Entry 0 is the paper the settings name now; the printer's own media follow from entry 1.
    media_->addItem(QString::fromUtf8(qelprt::paperOf(*settings).label));
    for (const std::string& m : printer.media) {
      media_->addItem(QString::fromStdString(qelprt::paperLabel(m)));
    }
    // The model counts from the printer's first medium, with -1 for the extra entry on top: -1
    // selects entry 0, and 2 selects entry 3. The resolution box is shifted in the same way, with
    // the default as its entry 0.
    media_->setCurrentIndex(f.media + 1);
    portrait_ = new QRadioButton(qtext(kStrPortrait), this);
    portrait_->setObjectName("portrait");
    landscape_ = new QRadioButton(qtext(kStrLandscape), this);
    landscape_->setObjectName("landscape");
    (f.landscape ? landscape_ : portrait_)->setChecked(true);
    resolution_ = new QComboBox(this);
    resolution_->setObjectName("resolution");
    resolution_->addItem(qtext(kStrDefault));
    for (int r : printer.resolutions) resolution_->addItem(QString::number(r) + " dpi");
    resolution_->setCurrentIndex(f.resolution + 1);
    copies_ = new QSpinBox(this);
    copies_->setObjectName("copies");
    // Set before the value, because a spin box limits values to its current range, which ends at
    // 99 by default: 150 copies would become 99. A stored 0 is shown as 1.
    copies_->setRange(1, 999);
    copies_->setValue(f.copies);
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(qtext(kStrPaper)), 0, 0);
    form->addWidget(media_, 0, 1);
    form->addWidget(new QLabel(qtext(kStrOrientation)), 1, 0);
    auto* orient = new QHBoxLayout;
    orient->addWidget(portrait_);
    orient->addWidget(landscape_);
    form->addLayout(orient, 1, 1);
    form->addWidget(new QLabel(qtext(QELWP_IDS_COL_QUALITY)), 2, 0);
    form->addWidget(resolution_, 2, 1);
    form->addWidget(new QLabel(qtext(kStrCopies)), 3, 0);
    form->addWidget(copies_, 3, 1);
    QDialogButtonBox* buttons = okCancel(this, true);
    connect(buttons->findChild<QPushButton*>("ok"), &QPushButton::clicked, this, [this] {
      PropertiesFields g;
      // Undoes the shift made when the box was filled, so entry 0 goes back to the model as -1.
      g.media = media_->currentIndex() - 1;
      g.landscape = landscape_->isChecked();
      g.resolution = resolution_->currentIndex() - 1;
      g.copies = copies_->value();
      *settings_ = model_.apply(g);
      accept();
    });
    // Installing the layout on the dialog makes it the parent of the labels and the button box,
    // which were created without one, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
  }

 private:
  PropertiesModel model_;
  qelprt::DevMode* settings_;
  QComboBox *media_, *resolution_;
  QRadioButton *portrait_, *landscape_;
  QSpinBox* copies_;
};

// ---- Dialog 300 -------------------------------------------------------------------------

class PrinterFolderDialog : public QDialog {
 public:
  // The record goes to the model as a pointer, and the widgets' values reach the model only
  // through onOk. The list is passed along for the model's use and is not changed by this dialog
  // itself.
  PrinterFolderDialog(QWidget* parent, QelwpFolderInfo* record, const QelwpFolderList& list,
                      const std::vector<qelprt::PrinterInfo>& printers)
      : QDialog(parent), model_(record, &list, printers) {
    setObjectName("qelwpDialog300");
    setWindowTitle(qtext(kStrFolderTitle));
    setModal(true);
    const PrinterFolderFields f = model_.fields();
    const bool japanese = qelres::currentLanguage() == qelres::Language::Japanese;
    folderId_ = new QLineEdit(QString::fromStdString(f.folderId), this);
    folderId_->setObjectName("folderId301");
    folderId_->setMaxLength(kFolderIdMaxChars);
    folderId_->setEnabled(f.folderIdEnabled);
    folderId_->setReadOnly(f.folderIdReadOnly);
    if (japanese) {
      // The pattern restricts characters only and also matches an empty text; whether the id will
      // do is decided by model_.accept.
      folderId_->setValidator(
          new QRegularExpressionValidator(QRegularExpression("[0-9]*"), folderId_));
    }
    owner_ = new QLineEdit(QString::fromStdString(f.owner), this);
    owner_->setObjectName("owner302");
    owner_->setMaxLength(kTextMaxChars);
    comment_ = new QLineEdit(QString::fromStdString(f.comment), this);
    comment_->setObjectName("comment303");
    comment_->setMaxLength(kTextMaxChars);
    qelui::fitWide(owner_, 40);
    qelui::fitWide(comment_, 40);
    printers_ = new QComboBox(this);
    printers_->setObjectName("printer307");
    for (const qelprt::PrinterInfo& p : model_.printers()) {
      printers_->addItem(QString::fromStdString(p.name));
    }
    // An index of -1 leaves the box without a selection, a case onProperty and the model have to
    // expect.
    printers_->setCurrentIndex(f.printer);
    QPushButton* property = button(this, "property310", kStrProperty);
    fit_ = new QRadioButton(qtext(kStrFit), this);
    fit_->setObjectName("fit309");
    original_ = new QRadioButton(qtext(kStrOriginal), this);
    original_->setObjectName("original308");
    (f.fitToPaper ? fit_ : original_)->setChecked(true);
    auto_ = new QCheckBox(qtext(kStrAutoPaper), this);
    auto_->setObjectName("auto306");
    auto_->setChecked(f.autoPaper);
    sizesGroup_ = new QGroupBox(qtext(kStrSizes), this);
    sizesGroup_->setObjectName("sizes311");
    auto* sizesRow = new QHBoxLayout(sizesGroup_);
    for (int i = 0; i < 5; ++i) {
      sizes_[i] = new QCheckBox(QString::fromLatin1(kSizeNames[i]), sizesGroup_);
      sizes_[i]->setObjectName(kSizeObjects[i]);
      sizes_[i]->setChecked(f.sizes[i]);
      sizesRow->addWidget(sizes_[i]);
    }
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(qtext(QELWP_IDS_COL_ID)), 0, 0);
    form->addWidget(folderId_, 0, 1);
    auto* ownerLabel = new QLabel(qtext(kStrOwner));
    form->addWidget(ownerLabel, 1, 0);
    form->addWidget(owner_, 1, 1);
    // The owner field is hidden, not left out: it still holds the record's owner and onOk reads it
    // back, so editing a folder in Japanese keeps that text.
    if (japanese) {
      ownerLabel->hide();
      owner_->hide();
    }
    form->addWidget(new QLabel(qtext(QELWP_IDS_COL_NAME)), 2, 0);
    form->addWidget(comment_, 2, 1);
    form->addWidget(new QLabel(qtext(kStrPrinter)), 3, 0);
    auto* printerRow = new QHBoxLayout;
    printerRow->addWidget(printers_, 1);
    printerRow->addWidget(property);
    form->addLayout(printerRow, 3, 1);
    // Placing the two radio buttons in this box's layout makes the box their parent, and radio
    // buttons with a common parent exclude each other.
    auto* style = new QGroupBox(qtext(kStrStyle), this);
    auto* styleRow = new QHBoxLayout(style);
    styleRow->addWidget(fit_);
    styleRow->addWidget(original_);
    form->addWidget(style, 4, 1);
    form->addWidget(auto_, 5, 1);
    form->addWidget(sizesGroup_, 6, 1);
    QDialogButtonBox* buttons = okCancel(this, true);
    connect(buttons->findChild<QPushButton*>("ok"), &QPushButton::clicked, this,
            [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(auto_, &QCheckBox::toggled, this, [this] { enableSizes(); });
    connect(property, &QPushButton::clicked, this, [this] { onProperty(); });
    // The check box got its state before toggled was connected, so the first update has to be made
    // by hand.
    enableSizes();
  }

 private:
  // Disabled size boxes keep their ticks, and onOk reads them whether automatic paper is on or
  // not.
  void enableSizes() {
    const bool on = auto_->isChecked();
    sizesGroup_->setEnabled(on);
    for (QCheckBox* c : sizes_) c->setEnabled(on);
  }
  // The box was filled from model_.printers() in order, so its index also names the printer in the
  // model. The dialog edits a copy that goes back under that index only on OK.
  void onProperty() {
    const int i = printers_->currentIndex();
    // Nothing is selected when, for example, there are no printers; -1 must not reach the index
    // below.
    if (i < 0) return;
    qelprt::DevMode dm = model_.settings(i);
    if (runPropertiesDialog(this, model_.printers()[static_cast<size_t>(i)], &dm)) {
      model_.setSettings(i, dm);
    }
  }
  void onOk() {
    PrinterFolderFields f;
    f.folderId = folderId_->text().toStdString();
    f.folderIdReadOnly = folderId_->isReadOnly();
    f.owner = owner_->text().toStdString();
    f.comment = comment_->text().toStdString();
    f.printer = printers_->currentIndex();
    // Read from the other button of the pair: whatever is not original size counts as fit to
    // paper.
    f.fitToPaper = !original_->isChecked();
    f.autoPaper = auto_->isChecked();
    for (int i = 0; i < 5; ++i) f.sizes[i] = sizes_[i]->isChecked();
    // Answers 0 or the id of a message. On a message the dialog stays open with the entries as
    // typed, so the operator can correct them.
    const int message = model_.accept(f);
    if (message != 0) {
      qelwq::showMessage(qelwpStrings(), QELWP_IDS_INPUT_ERROR, message,
                  reinterpret_cast<intptr_t>(this));
      return;
    }
    accept();
  }

  PrinterFolderModel model_;
  QLineEdit *folderId_, *owner_, *comment_;
  QComboBox* printers_;
  QRadioButton *fit_, *original_;
  QCheckBox* auto_;
  QGroupBox* sizesGroup_;
  QCheckBox* sizes_[5];
};

// ---- Dialog 200 -------------------------------------------------------------------------

class FolderListDialog : public QDialog {
 public:
  // The model works directly on the caller's list, so there is no Cancel button: by the time the
  // window closes there is nothing left to confirm.
  FolderListDialog(QWidget* parent, QelwpFolderList* list) : QDialog(parent), model_(list) {
    setObjectName("qelwpDialog200");
    setWindowTitle(qtext(kStrListTitle));
    setModal(true);
    view_ = new QTreeWidget(this);
    view_->setObjectName("list201");
    view_->setRootIsDecorated(false);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setHeaderLabels({qtext(QELWP_IDS_COL_ID), qtext(QELWP_IDS_COL_NAME),
                            qtext(QELWP_IDS_COL_PRINTER), qtext(QELWP_IDS_COL_PAPER),
                            qtext(QELWP_IDS_COL_QUALITY)});
    const int widths[5] = {90, 140, 140, 80, 80};
    for (int i = 0; i < 5; ++i) view_->setColumnWidth(i, widths[i]);
    view_->setMinimumWidth(540);
    add_ = button(this, "add202", kStrAdd);
    delete_ = button(this, "delete203", kStrDelete);
    modify_ = button(this, "modify204", kStrModify);
    QDialogButtonBox* buttons = okCancel(this, false);
    // 1 is also what reject() ends with, so exec() gives the same result for OK, Escape and
    // closing the window.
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
    connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(delete_, &QPushButton::clicked, this, [this] { onDelete(); });
    connect(modify_, &QPushButton::clicked, this, [this] { onModify(); });
    connect(view_, &QTreeWidget::itemDoubleClicked, this, [this] { onModify(); });
    connect(view_, &QTreeWidget::itemSelectionChanged, this, [this] { enableButtons(); });
    fill();
  }
  // Closing the window ends it like OK: every change is already in the registry.
  void reject() override { done(1); }

 private:
  // Rebuilds the view from the model after each change. clear() deletes the items, so no item
  // pointer may be used after this call, and with the selection gone the delete and modify buttons
  // go grey.
  void fill() {
    view_->clear();
    for (const FolderRow& r : model_.rows()) {
      auto* item = new QTreeWidgetItem(
          view_, {QString::fromStdString(r.id), QString::fromStdString(r.name),
                  QString::fromStdString(r.printer), QString::fromStdString(r.paper),
                  QString::fromStdString(r.quality)});
      // Keeps the number itself beside the displayed text, so folderOf need not parse the id
      // column.
      item->setData(0, Qt::UserRole, static_cast<qulonglong>(r.folder));
    }
    enableButtons();
  }
  void enableButtons() {
    const bool any = !view_->selectedItems().isEmpty();
    delete_->setEnabled(any);
    modify_->setEnabled(any);
  }
  // Several rows can be selected, but delete and modify act on one: the topmost in the view,
  // whatever the order of selection. With rows 1 and 3 selected, row 1 is taken.
  QTreeWidgetItem* firstSelected() const {
    for (int i = 0; i < view_->topLevelItemCount(); ++i) {
      if (view_->topLevelItem(i)->isSelected()) return view_->topLevelItem(i);
    }
    return nullptr;
  }
  static uint32_t folderOf(const QTreeWidgetItem* item) {
    return static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
  }
  void onAdd() {
    QelwpFolderInfo record;
    // The printers are asked for anew each time the dialog opens, so one added meanwhile can show
    // up. On Cancel the new record is simply dropped.
    if (!runPrinterFolderDialog(this, &record, model_.list(), qelprt::backend().printers())) {
      return;
    }
    model_.add(record);
    fill();
  }
  void onDelete() {
    QTreeWidgetItem* item = firstSelected();
    if (item == nullptr) return;
    // Copies what the row displays, so the question names the folder as the operator sees it; only
    // the number is needed for the removal.
    FolderRow row;
    row.folder = folderOf(item);
    row.id = item->text(0).toStdString();
    row.name = item->text(1).toStdString();
    if (qelwq::askQuestion(text(QELWP_IDS_DELETE_TITLE), FolderListModel::deleteQuestion(row),
                    reinterpret_cast<intptr_t>(this)) != 1) {
      return;
    }
    model_.remove(row.folder);
    // Refilling also clears the selection, so deleting several folders takes a new selection and a
    // new question for each.
    fill();
  }
  void onModify() {
    QTreeWidgetItem* item = firstSelected();
    if (item == nullptr) return;
    const QelwpFolderInfo* current = model_.record(folderOf(item));
    if (current == nullptr) return;
    // The dialog gets a copy because current points at the record the model holds; editing that
    // directly would make Cancel keep the changes. Only modify() below passes the edited copy on.
    QelwpFolderInfo copy = *current;
    if (!runPrinterFolderDialog(this, &copy, model_.list(), qelprt::backend().printers())) {
      return;
    }
    model_.modify(copy);
    fill();
  }

  FolderListModel model_;
  QTreeWidget* view_;
  QPushButton *add_, *delete_, *modify_;
};

}  // namespace

int showFolderListDialog(QWidget* owner, QelwpFolderList* list) {
  FolderListDialog d(owner, list);
  return d.exec();
}

// True only for OK; Cancel, Escape and closing the window give false, and callers then discard the
// record.
bool runPrinterFolderDialog(QWidget* owner, QelwpFolderInfo* record, const QelwpFolderList& list,
                            const std::vector<qelprt::PrinterInfo>& printers) {
  PrinterFolderDialog d(owner, record, list, printers);
  return d.exec() == QDialog::Accepted;
}

bool runPropertiesDialog(QWidget* owner, const qelprt::PrinterInfo& printer,
                         qelprt::DevMode* settings) {
  PropertiesDialog d(owner, printer, settings);
  return d.exec() == QDialog::Accepted;
}

bool runConfigDialogs(intptr_t owner, QelwpFolderList* list) {
  QCoreApplication* app = QCoreApplication::instance();
  // The cast gives null without an application object and also for one without widget support, and
  // the test order keeps app->thread() from being called on null. Widgets may only be used on the
  // application's thread, so a call from another is refused.
  if (qobject_cast<QApplication*>(app) == nullptr || QThread::currentThread() != app->thread()) {
    QELWL_TRACE("qelwp", __LINE__, "qelDfConfigModule(int)", QELWL_LEVEL_FAILURE,
                "no window thread: dialog 200 not shown");
    return false;
  }
  // owner must be 0 or the address of a QWidget in this process, since it is cast back unchecked.
  // With 0 the dialog has no parent.
  showFolderListDialog(reinterpret_cast<QWidget*>(owner), list);
  // True says that the dialog ran, not that anything changed; the caller then takes over the list
  // either way.
  return true;
}

}  // namespace qelwp
