// qelncdlg.cpp - logon dialog 101 and folder list dialog 400 of the version-7 repository
// cabinet: they show the models' fields, forward the buttons and show the models' messages.
// Run on the thread that owns the windows.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <optional>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qeldf.h"
#include "qeldfutil.h"
#include "qelnclgn.h"
#include "qelnctxt.h"
#include "qelncdlm.h"
#include "qelncerr.h"
#include "qelncui.h"
#include "qelncflw.h"
#include "qelwl.h"
#include "qelwqbox.h"

namespace qelnc {

namespace {

// Builds each dialog in code around a model object: widgets are filled from the model, handlers
// copy input back, and the model decides which buttons are enabled and which message id to show.
// The caller's data is written when a dialog is confirmed, whereas repository items are created,
// changed and deleted at once. Handlers refer to local variables of the function that opened the
// dialog, so each dialog has to run modally with exec() inside that function. Initial values are
// mostly set before the signals are connected, so that filling a field does not count as input.
constexpr const char* kModule = "qelncdlg";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Whether a modal window can be answered here: an application object of widgets, a platform
// with a screen somebody looks at, and the thread that owns the windows.
bool canAsk() {
  QCoreApplication* app = QCoreApplication::instance();
  // qobject_cast of a null pointer gives null, so this also covers a process with no application
  // object and has to come before app->thread().
  if (qobject_cast<QApplication*>(app) == nullptr) return false;
  if (QThread::currentThread() != app->thread()) return false;
  // On the offscreen platform a modal dialog would wait for an answer that nobody can give.
  return QGuiApplication::platformName() != QLatin1String("offscreen");
}

// The owner handle is a QWidget pointer carried as an integer; 0 gives a dialog without a parent.
QWidget* ownerWidget(intptr_t owner) { return reinterpret_cast<QWidget*>(owner); }

}  // namespace

// Opens the dialog without asking whether anyone can answer; runLogonDialog makes that check
// first. Returns QELDF_RC_OK, or QELDF_RC_LOGON_CANCELLED when the dialog is left any other way
// than through an accepted Ok.
int showLogonDialog(QelncOptions* settings, intptr_t owner) {
  LogonModel model(*settings);
  QDialog dlg(ownerWidget(owner));
  dlg.setObjectName("dialog101");
  dlg.setWindowTitle(q(text(QELNC_IDS_TITLE)));
  auto* form = new QFormLayout;
  auto* server = new QComboBox(&dlg);
  server->setObjectName("server1003");
  for (const std::string& s : model.servers()) server->addItem(q(s));
  // Overrides the first entry, which the combo box selects by itself while it is being filled.
  server->setCurrentIndex(model.selected());
  auto* user = new QLineEdit(q(model.user()), &dlg);
  user->setObjectName("user1004");
  user->setMaxLength(1024);
  auto* password = new QLineEdit(q(model.password()), &dlg);
  password->setObjectName("password1005");
  password->setEchoMode(QLineEdit::Password);
  password->setMaxLength(1024);
  form->addRow(q(text(QELNC_IDS_LOGON_SERVER)), server);
  form->addRow(q(text(QELNC_IDS_LOGON_USER)), user);
  form->addRow(q(text(QELNC_IDS_LOGON_PASSWORD)), password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addLayout(form);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // The single place where the three fields go into the model. Ok is set afterwards, since
  // okEnabled judges the values just copied.
  auto refresh = [&] {
    model.select(server->currentIndex());
    model.setUser(user->text().toStdString());
    model.setPassword(password->text().toStdString());
    ok->setEnabled(model.okEnabled());
  };
  QObject::connect(server, &QComboBox::currentIndexChanged, &dlg, refresh);
  QObject::connect(user, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(password, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  // Closing depends on the outcome of submit: Refused keeps the dialog open for another try,
  // Warning shows its message and still accepts, and otherwise it accepts silently.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    refresh();
    std::string message;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const LogonModel::Outcome outcome = model.submit(settings, &message);
    // Restored before any message box opens; otherwise the box would show the wait cursor while it
    // expects a click.
    QApplication::restoreOverrideCursor();
    if (outcome == LogonModel::Outcome::Refused) {
      QMessageBox::critical(&dlg, dlg.windowTitle(), q(message));
      return;  // the dialog stays open
    }
    if (outcome == LogonModel::Outcome::Warning) {
      QMessageBox::information(&dlg, dlg.windowTitle(), q(message));
    }
    dlg.accept();
  });
  // No signal has fired yet, so this first call gives Ok its initial state.
  refresh();
  (model.focusField() == 1 ? user : password)->setFocus();
  // Closing the window or pressing Escape rejects the dialog too and counts as a cancelled logon.
  const int result = dlg.exec() == QDialog::Accepted ? QELDF_RC_OK : QELDF_RC_LOGON_CANCELLED;
  // Takes the password out of the field as soon as the dialog has ended.
  password->clear();
  return result;
}

// The guarded way in: where no window can be answered it traces the reason and returns the same
// code as a user's Cancel, so callers need to handle only one case.
int runLogonDialog(QelncOptions* settings, intptr_t owner) {
  if (!canAsk()) {
    QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_FAILURE,
                "logon dialog: nobody can answer here, the logon is cancelled");
    return QELDF_RC_LOGON_CANCELLED;
  }
  return showLogonDialog(settings, owner);
}


namespace {

QPushButton* button(QWidget* parent, const char* name, int textId) {
  auto* b = new QPushButton(q(text(textId)), parent);
  b->setObjectName(name);
  // Inside a QDialog push buttons are auto-default, so without this Enter in a field could press
  // one of them instead of Ok.
  b->setAutoDefault(false);
  return b;
}

// A flat table: no expand marks and whole rows selected. The parent widget owns it.
QTreeWidget* listView(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTreeWidget(parent);
  t->setObjectName(name);
  t->setRootIsDecorated(false);
  t->setHeaderLabels(headers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  return t;
}

// The title comes from the top-level window because parent may be a page inside a tab widget,
// which has no title of its own.
void warn(QWidget* parent, int messageId) {
  QMessageBox::warning(parent, parent->window()->windowTitle(), q(text(messageId)));
}

// Dialog 106 on one library entry: true when confirmed.
bool runLibraryDialog(QWidget* parent, const std::map<int, klv::KlvContentClass>& classes,
                      QelncDllInfo* entry) {
  // classRow holds a key of the classes map, not a row of the combo box. It stays -1 when no class
  // has the entry's dataFormat, as for a new entry with an unknown format.
  LibraryModel model{entry->filename, -1, entry->param};
  for (const auto& [pos, c] : classes) {
    if (c.id == entry->dataFormat) model.classRow = pos;
  }
  QDialog dlg(parent);
  dlg.setObjectName("dialog106");
  dlg.setWindowTitle(q(text(QELNC_IDS_PAGE_LIBRARIES)));
  auto* file = new QLineEdit(q(model.filename), &dlg);
  file->setObjectName("file1033");
  file->setMaxLength(260);
  auto* browse = button(&dlg, "browse1034", QELNC_IDS_LBL_MODIFY);
  browse->setText("...");
  auto* format = new QComboBox(&dlg);
  format->setObjectName("format1035");
  // Stores the map key with each item, since keys and rows may differ: with keys 2 and 5, row 1
  // carries 5.
  for (const auto& [pos, c] : classes) format->addItem(q(c.description), pos);
  // Turns the key back into a row. findData gives -1 for a key that is not there, which leaves the
  // box without a selection.
  format->setCurrentIndex(format->findData(model.classRow));
  auto* param = new QLineEdit(q(model.param), &dlg);
  param->setObjectName("param1036");
  param->setMaxLength(1024);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(file);
  fileRow->addWidget(browse);
  auto* form = new QFormLayout;
  form->addRow(q(text(QELNC_IDS_COL_FILE)), fileRow);
  form->addRow(q(text(QELNC_IDS_COL_FORMAT)), format);
  form->addRow(q(text(QELNC_IDS_COL_PARAM)), param);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addLayout(form);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  auto refresh = [&] {
    model.filename = file->text().toStdString();
    model.param = param->text().toStdString();
    // Without a selected row there is no item data, and toInt would turn that into 0, a possible
    // key; hence the explicit -1.
    model.classRow = format->currentIndex() < 0 ? -1 : format->currentData().toInt();
    ok->setEnabled(model.okEnabled());
  };
  QObject::connect(file, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(param, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(format, &QComboBox::currentIndexChanged, &dlg, refresh);
  QObject::connect(browse, &QPushButton::clicked, &dlg, [&] {
    const QString path = QFileDialog::getOpenFileName(&dlg, q(text(QELNC_IDS_PAGE_LIBRARIES)),
                                                      QString(), "Data conversion library (*.so)");
    // Cut to the 260 characters the field takes. An empty path means the file dialog was
    // cancelled, and the present text stays.
    if (!path.isEmpty()) file->setText(path.left(260));
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    refresh();
    // check returns a message id, or 0 when the input is acceptable; on a message the dialog stays
    // open.
    if (const int m = model.check(); m != 0) {
      warn(&dlg, m);
      return;
    }
    dlg.accept();
  });
  refresh();
  // Cancel leaves *entry as it was. The caller relies on this, because it may pass an element of
  // its own list.
  if (dlg.exec() != QDialog::Accepted) return false;
  model.apply(classes, entry);
  return true;
}


// Dialog 107 on a repository folder item of the class (a new one when *itemId is empty):
// true when it was created (its id then in *itemId) or changed.
bool runFolderItemDialog(QWidget* parent, const std::string& cls, std::string* itemId) {
  QxAttrDefs defs;
  std::vector<std::string> values;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // An empty id becomes nullopt, meaning that there is no item whose values could be read and the
  // definitions alone are wanted.
  const int32_t rc = QX_readFolderAttrs(
      cls, itemId->empty() ? std::nullopt : std::optional<std::string>(*itemId), &defs, &values);
  QApplication::restoreOverrideCursor();
  if (rc != 0) {
    // Without the definitions there is nothing to edit, so the dialog is not opened and the caller
    // sees the same false as for a cancel.
    QMessageBox::critical(parent, parent->window()->windowTitle(), q(repositoryErrorText(rc, 0)));
    return false;
  }
  QDialog dlg(parent);
  dlg.setObjectName("dialog107");
  dlg.setWindowTitle(q(text(QELNC_IDS_FOLDER_ATTRS)));
  auto* attrs = listView(&dlg, "attrs1032", {q(text(QELNC_IDS_COL_ATTR)), q(text(QELNC_IDS_COL_TYPE)),
                                             q(text(QELNC_IDS_COL_VALUE))});
  attrs->setEditTriggers(QAbstractItemView::NoEditTriggers);  // the value column, below
  std::vector<QxPair> initial;
  size_t k = 0;
  for (const auto& [id, def] : defs) {
    // Values belong to definitions by position in the order of the map. Missing ones at the end
    // show as blank: with 3 definitions and 2 values the third row is empty.
    const std::string value = k < values.size() ? values[k] : std::string();
    ++k;
    auto* row = new QTreeWidgetItem(attrs, {q(def.info.name), q(attributeTypeName(def.info.type)),
                                            q(value)});
    // Qt flags a whole row as editable, not one column. The type and name stay fixed because
    // editing starts only through the editItem calls below, and those name column 2.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    // Keeps name and value as shown at the start, the basis for finding out on Ok what was
    // changed.
    initial.emplace_back(def.info.name, value);
  }
  // Only the value column is edited in place.
  QObject::connect(attrs, &QTreeWidget::currentItemChanged, &dlg, [attrs](QTreeWidgetItem* row) {
    // row is null when the current item is cleared, as the Ok handler does.
    if (row != nullptr) attrs->editItem(row, 2);
  });
  QObject::connect(attrs, &QTreeWidget::itemDoubleClicked, &dlg,
                   [attrs](QTreeWidgetItem* row) { attrs->editItem(row, 2); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(attrs);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    if (QTreeWidgetItem* open = attrs->currentItem()) attrs->closePersistentEditor(open, 2);
    attrs->setCurrentItem(nullptr);  // the open editor writes its text back
    std::vector<QxPair> edited;
    for (int i = 0; i < attrs->topLevelItemCount(); ++i) {
      edited.emplace_back(attrs->topLevelItem(i)->text(0).toStdString(),
                          attrs->topLevelItem(i)->text(2).toStdString());
    }
    // Only the result of comparing the edited values with the initial ones is sent to the
    // repository, not the whole table.
    const std::vector<QxPair> changed = collectChangedValues(edited, initial);
    int32_t ext = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string made;
    // The empty id chooses creation; otherwise the item named by *itemId is updated.
    const int32_t r = itemId->empty() ? QX_createFolder(cls, changed, &made, &ext)
                                      : QX_updateFolder(cls, changed, *itemId, &ext);
    QApplication::restoreOverrideCursor();
    // On failure the dialog stays open with the entered values, so the user can correct them and
    // press Ok again.
    if (r != 0) {
      QMessageBox::critical(&dlg, dlg.windowTitle(), q(repositoryErrorText(r, ext)));
      return;
    }
    // The new id is handed over only after success. After a failed creation *itemId is still
    // empty, so the next Ok tries to create again instead of updating.
    if (itemId->empty()) *itemId = made;
    dlg.accept();
  });
  dlg.resize(480, 320);
  return dlg.exec() == QDialog::Accepted;
}

}  // namespace

// Edits one folder record on four tab pages, numbered 0 to 3 in the tab widget for pages 102 to
// 105. Returns true, with *record written by the model, only when Ok passes the checks; otherwise
// the record stays untouched. Cancel does not undo repository items that were added, changed or
// deleted on the first page, because those actions take effect at once.
bool runFolderSheet(QWidget* parent, QelncFolderInfo* record, const QelncFolderList& list,
                    bool isNew, int libraryLimit) {
  FolderSheetModel model(*record, list, isNew, libraryLimit);
  QDialog dlg(parent);
  dlg.setObjectName("folderSheet");
  dlg.setWindowTitle(q(text(QELNC_IDS_SHEET_TITLE)));
  auto* tabs = new QTabWidget(&dlg);
  tabs->setObjectName("pages");

  // Page 102: destination.
  auto* p102 = new QWidget(tabs);
  p102->setObjectName("page102");
  auto* id = new QLineEdit(q(model.idText), p102);
  id->setObjectName("id1006");
  id->setEnabled(model.idEditable());
  auto* name = new QLineEdit(q(model.name), p102);
  name->setObjectName("name1007");
  name->setMaxLength(1024);
  auto* folderClass = new QComboBox(p102);
  folderClass->setObjectName("class1008");
  for (const std::string& c : model.indexClasses()) folderClass->addItem(q(c));
  auto* folders = listView(p102, "folders1009", {});
  auto* itemId = new QLineEdit(q(model.itemId), p102);
  itemId->setObjectName("item1013");
  // Not typed by hand: the field shows the id of the row selected in the list above it.
  itemId->setReadOnly(true);
  auto* f102 = new QFormLayout(p102);
  f102->addRow(q(text(QELNC_IDS_LBL_FOLDER_ID)), id);
  f102->addRow(q(text(QELNC_IDS_LBL_FOLDER_NAME)), name);
  f102->addRow(q(text(QELNC_IDS_LBL_CLASS)), folderClass);
  f102->addRow(folders);
  auto* addItem = button(p102, "add1010", QELNC_IDS_LBL_ADD);
  auto* deleteItem = button(p102, "delete1011", QELNC_IDS_LBL_REMOVE);
  auto* modifyItem = button(p102, "modify1012", QELNC_IDS_LBL_MODIFY);
  auto* itemButtons = new QHBoxLayout;
  itemButtons->addWidget(addItem);
  itemButtons->addWidget(deleteItem);
  itemButtons->addWidget(modifyItem);
  itemButtons->addStretch();
  f102->addRow(itemButtons);
  f102->addRow(q(text(QELNC_IDS_LBL_ITEM_ID)), itemId);
  // Reads the folder items of the class now chosen and rebuilds the list with them. Since columns
  // differ from class to class, the headers are replaced as well as the rows.
  auto runSearch = [&] {
    model.folderClass = folderClass->currentText().toStdString();
    std::vector<std::string> columns;
    std::vector<QxFolderRow> rows;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    model.search(&columns, &rows);
    QApplication::restoreOverrideCursor();
    folders->clear();
    QStringList headers{"ItemID"};
    for (const std::string& c : columns) headers << q(c);
    folders->setHeaderLabels(headers);
    // Column 0 carries the item id for the handlers, which read it with text(0), and is hidden
    // from the user.
    folders->setColumnHidden(0, true);
    for (const QxFolderRow& r : rows) {
      auto* row = new QTreeWidgetItem(folders);
      row->setText(0, q(r.itemId));
      // Values start one column further right because of the id: values[0] goes into column 1.
      for (size_t k = 0; k < r.values.size(); ++k) row->setText(static_cast<int>(k + 1), q(r.values[k]));
      if (r.itemId == model.itemId) folders->setCurrentItem(row);
    }
  };
  // Changing or deleting needs a selected row, adding needs only a class. Called wherever the
  // selection or the class changes.
  auto itemStates = [&] {
    deleteItem->setEnabled(folders->currentItem() != nullptr);
    modifyItem->setEnabled(folders->currentItem() != nullptr);
    addItem->setEnabled(!folderClass->currentText().isEmpty());
  };
  QObject::connect(folders, &QTreeWidget::currentItemChanged, &dlg, [&](QTreeWidgetItem* row) {
    // The selected row is the folder's destination. With no row selected the id becomes empty, in
    // the model as in the field.
    model.itemId = row != nullptr ? row->text(0).toStdString() : std::string();
    itemId->setText(q(model.itemId));
    itemStates();
  });
  QObject::connect(addItem, &QPushButton::clicked, &dlg, [&] {
    std::string made;
    // made is empty on entry, which makes the item dialog create a new item instead of changing
    // one.
    if (!runFolderItemDialog(&dlg, folderClass->currentText().toStdString(), &made)) return;
    model.itemId = made;
    runSearch();
  });
  auto modifyFolderItem = [&] {
    // Shared by the button and a double click on a row.
    QTreeWidgetItem* row = folders->currentItem();
    if (row == nullptr) return;
    // A local copy, limited to 16 characters, which hides the line edit named id. It is not empty
    // for a listed item, so the dialog updates that item.
    std::string id = row->text(0).toStdString().substr(0, 16);
    if (runFolderItemDialog(&dlg, folderClass->currentText().toStdString(), &id)) runSearch();
  };
  QObject::connect(modifyItem, &QPushButton::clicked, &dlg, modifyFolderItem);
  QObject::connect(folders, &QTreeWidget::itemDoubleClicked, &dlg, modifyFolderItem);
  QObject::connect(deleteItem, &QPushButton::clicked, &dlg, [&] {
    QTreeWidgetItem* row = folders->currentItem();
    if (row == nullptr) return;
    const std::string id = row->text(0).toStdString();
    // Any answer other than 1 leaves the item alone.
    if (qelwq::askQuestion(dlg.windowTitle().toStdString(), deleteItemQuestion(list, id),
                           reinterpret_cast<intptr_t>(&dlg)) != 1) {
      return;
    }
    int32_t ext = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int32_t r = QX_deleteItem(id, &ext);
    QApplication::restoreOverrideCursor();
    if (r != 0) {
      QMessageBox::critical(&dlg, dlg.windowTitle(), q(repositoryErrorText(r, ext)));
      return;
    }
    runSearch();
  });
  const int classAt = folderClass->findText(q(model.folderClass));
  // Set before the class handler is connected, so opening the sheet searches once, in the line
  // below, and not twice. A stored class that is no longer offered gives -1: nothing is selected
  // and nothing is searched.
  folderClass->setCurrentIndex(classAt);
  if (classAt >= 0) runSearch();
  QObject::connect(folderClass, &QComboBox::currentIndexChanged, &dlg, [&] {
    runSearch();
    itemStates();
  });
  itemStates();
  tabs->addTab(p102, q(text(QELNC_IDS_PAGE_DESTINATION)));

  // Page 103: document.
  auto* p103 = new QWidget(tabs);
  p103->setObjectName("page103");
  auto* perPage = new QCheckBox(q(text(QELNC_IDS_LBL_PER_PAGE)), p103);
  perPage->setObjectName("perPage1059");
  perPage->setChecked(model.perPage);
  auto* format = new QComboBox(p103);
  format->setObjectName("format1014");
  auto fillFormats = [&] {
    // Without the blocker, clear() and the first addItem would report rows -1 and 0 to the handler
    // that writes model.formatRow, and the row to be restored at the end would be lost.
    QSignalBlocker block(format);
    format->clear();
    for (const FormatRow& r : model.formats()) format->addItem(q(text(r.textId)));
    format->setCurrentIndex(model.formatRow);
  };
  fillFormats();
  auto* docClass = new QComboBox(p103);
  docClass->setObjectName("docClass1015");
  for (const std::string& c : model.indexClasses()) docClass->addItem(q(c));
  // Chosen before the handler below is connected, so that opening the sheet does not run
  // setDocumentClass over the mappings just loaded.
  docClass->setCurrentIndex(docClass->findText(q(model.documentClass)));
  auto* inputs = listView(p103, "inputs1017", {q(text(QELNC_IDS_COL_INPUT))});
  for (const char* a : kInputAttributes) new QTreeWidgetItem(inputs, {QString(a)});
  auto* qxAttrs = listView(p103, "attrs1016", {q(text(QELNC_IDS_COL_QX))});
  auto* maps = listView(p103, "maps1020", {q(text(QELNC_IDS_COL_INPUT)), q(text(QELNC_IDS_COL_QX))});
  auto* add = button(p103, "add1018", QELNC_IDS_LBL_ADD);
  auto* remove = button(p103, "remove1019", QELNC_IDS_LBL_REMOVE);
  auto fillAttrs = [&] {
    qxAttrs->clear();
    for (const std::string& a : model.documentAttributes()) new QTreeWidgetItem(qxAttrs, {q(a)});
  };
  auto fillMaps = [&] {
    maps->clear();
    for (const QelncAttrMapping& m : model.mappings) {
      new QTreeWidgetItem(maps, {q(m.salAttr), q(m.qxAttr)});
    }
  };
  // Add needs a selected row in both lists and the model's consent to that pair; Remove needs a
  // selected mapping.
  auto mapStates = [&] {
    const QTreeWidgetItem* in = inputs->currentItem();
    const QTreeWidgetItem* qx = qxAttrs->currentItem();
    add->setEnabled(in != nullptr && qx != nullptr &&
                    model.canAddMapping(in->text(0).toStdString(), qx->text(0).toStdString()));
    remove->setEnabled(maps->currentItem() != nullptr);
  };
  fillAttrs();
  fillMaps();
  QObject::connect(perPage, &QCheckBox::toggled, &dlg, [&](bool on) {
    bool notice = false;
    // The visible choice goes into the model first, since setPerPage works on the model.
    // fillFormats runs last because it shows the list and row the model holds after the change.
    model.formatRow = format->currentIndex();
    model.setPerPage(on, &notice);
    if (notice) QMessageBox::information(&dlg, dlg.windowTitle(), q(text(QELNC_IDS_PER_PAGE_NOTICE)));
    fillFormats();
  });
  QObject::connect(format, &QComboBox::currentIndexChanged, &dlg,
                   [&](int row) { model.formatRow = row; });
  QObject::connect(docClass, &QComboBox::currentIndexChanged, &dlg, [&] {
    // The model changes first, then both lists are filled from it. The selections are gone after
    // that, so the buttons are worked out anew.
    model.setDocumentClass(docClass->currentText().toStdString());
    fillAttrs();
    fillMaps();
    mapStates();
  });
  QObject::connect(inputs, &QTreeWidget::currentItemChanged, &dlg, mapStates);
  QObject::connect(qxAttrs, &QTreeWidget::currentItemChanged, &dlg, mapStates);
  QObject::connect(maps, &QTreeWidget::currentItemChanged, &dlg, mapStates);
  QObject::connect(add, &QPushButton::clicked, &dlg, [&] {
    if (inputs->currentItem() == nullptr || qxAttrs->currentItem() == nullptr) return;
    model.addMapping(inputs->currentItem()->text(0).toStdString(),
                     qxAttrs->currentItem()->text(0).toStdString());
    fillMaps();
    mapStates();
  });
  QObject::connect(remove, &QPushButton::clicked, &dlg, [&] {
    // fillMaps adds rows in the order of model.mappings, so the row number is also the index
    // there. Without a selected row it is -1 and nothing is removed.
    const int row = maps->indexOfTopLevelItem(maps->currentItem());
    if (row >= 0) model.removeMapping(static_cast<size_t>(row));
    fillMaps();
    mapStates();
  });
  mapStates();
  auto* g103 = new QGridLayout(p103);
  g103->addWidget(perPage, 0, 0, 1, 3);
  auto* formatLabel = new QLabel(q(text(QELNC_IDS_LBL_FORMAT)), p103);
  formatLabel->setBuddy(format);
  g103->addWidget(formatLabel, 1, 0);
  g103->addWidget(format, 1, 1, 1, 2);
  auto* classLabel = new QLabel(q(text(QELNC_IDS_LBL_DOC_CLASS)), p103);
  classLabel->setBuddy(docClass);
  g103->addWidget(classLabel, 2, 0);
  g103->addWidget(docClass, 2, 1, 1, 2);
  g103->addWidget(inputs, 3, 0);
  auto* mid = new QVBoxLayout;
  mid->addWidget(add);
  mid->addWidget(remove);
  mid->addStretch();
  g103->addLayout(mid, 3, 1);
  g103->addWidget(qxAttrs, 3, 2);
  g103->addWidget(maps, 4, 0, 1, 3);
  tabs->addTab(p103, q(text(QELNC_IDS_PAGE_DOCUMENT)));

  // Page 104: thumbnails.
  auto* p104 = new QWidget(tabs);
  p104->setObjectName("page104");
  auto* none = new QRadioButton(q(text(QELNC_IDS_LBL_THUMB_NONE)), p104);
  none->setObjectName("none1021");
  auto* yes = new QRadioButton(q(text(QELNC_IDS_LBL_THUMB_YES)), p104);
  yes->setObjectName("yes1022");
  (model.thumbCreate ? yes : none)->setChecked(true);
  auto* size = new QComboBox(p104);
  size->setObjectName("size1023");
  // Items follow the order of kThumbSizes, and sizeRow is a position in that order.
  for (const auto& [scale, textId] : kThumbSizes) size->addItem(q(text(textId)));
  size->setCurrentIndex(model.sizeRow);
  auto* all = new QRadioButton(q(text(QELNC_IDS_LBL_THUMB_ALL)), p104);
  all->setObjectName("all1024");
  auto* first = new QRadioButton(q(text(QELNC_IDS_LBL_THUMB_FIRST)), p104);
  first->setObjectName("first1025");
  (model.thumbAll ? all : first)->setChecked(true);
  auto* endPage = new QLineEdit(q(model.endPageText), p104);
  endPage->setObjectName("end1026");
  auto* createGroup = new QWidget(p104);
  auto* createRow = new QHBoxLayout(createGroup);
  createRow->addWidget(none);
  createRow->addWidget(yes);
  auto* pagesGroup = new QWidget(p104);
  auto* pagesRow = new QHBoxLayout(pagesGroup);
  pagesRow->addWidget(all);
  pagesRow->addWidget(first);
  pagesRow->addWidget(endPage);
  auto* f104 = new QFormLayout(p104);
  f104->addRow(createGroup);
  f104->addRow(q(text(QELNC_IDS_LBL_THUMB_SIZE)), size);
  f104->addRow(pagesGroup);
  tabs->addTab(p104, q(text(QELNC_IDS_PAGE_THUMBNAILS)));

  // Page 105: conversion libraries.
  auto* p105 = new QWidget(tabs);
  p105->setObjectName("page105");
  // Stays empty until page 105 is first shown, because reading the classes is left until they are
  // needed; until then the format column is blank.
  std::map<int, klv::KlvContentClass> classes;
  bool classesRead = false;
  auto* libs = listView(p105, "libs1028", {q(text(QELNC_IDS_COL_FILE)), q(text(QELNC_IDS_COL_FORMAT)),
                                           q(text(QELNC_IDS_COL_PARAM))});
  auto* modify = button(p105, "modify1029", QELNC_IDS_LBL_MODIFY);
  auto* del = button(p105, "delete1030", QELNC_IDS_LBL_REMOVE);
  auto* addLib = button(p105, "add1031", QELNC_IDS_LBL_ADD);
  // Looks the class up by its id, not by the map key, and gives an empty text for an id that is
  // not in the map.
  auto className = [&](uint32_t cls) {
    for (const auto& [pos, c] : classes) {
      if (c.id == cls) return q(c.name);
    }
    return QString();
  };
  auto libStates = [&] {
    modify->setEnabled(libs->currentItem() != nullptr);
    del->setEnabled(libs->currentItem() != nullptr);
    addLib->setEnabled(model.canAddLibrary());
  };
  // Rebuilds the table from the model and then selects the given row; -1 selects none. The button
  // states come last, when both the number of libraries and the selection are settled.
  auto fillLibs = [&](int select) {
    libs->clear();
    for (const QelncDllInfo& d : model.libraries) {
      new QTreeWidgetItem(libs, {q(d.filename), className(d.dataFormat), q(d.param)});
    }
    if (select >= 0 && select < libs->topLevelItemCount()) {
      libs->setCurrentItem(libs->topLevelItem(select));
    }
    libStates();
  };
  auto readClasses = [&] {
    if (classesRead) return;
    // Set before the read, so the classes are asked for once per sheet, even when the answer is
    // empty.
    classesRead = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    classes = contentClasses();
    QApplication::restoreOverrideCursor();
    // The rows already there were made without class names, so they are built again now that the
    // names are known.
    fillLibs(-1);
  };
  QObject::connect(libs, &QTreeWidget::currentItemChanged, &dlg, libStates);
  QObject::connect(addLib, &QPushButton::clicked, &dlg, [&] {
    if (!model.canAddLibrary()) return;
    QelncDllInfo entry;
    // The new entry joins the model only when its dialog was confirmed; a cancelled one is dropped
    // with the local variable.
    if (runLibraryDialog(&dlg, classes, &entry)) model.libraries.push_back(entry);
    fillLibs(-1);
  });
  auto modifyLib = [&] {
    const int row = libs->indexOfTopLevelItem(libs->currentItem());
    if (row < 0) return;
    // Works directly on the model's element, which a cancelled dialog leaves unchanged. That is
    // why the result need not be looked at.
    runLibraryDialog(&dlg, classes, &model.libraries[static_cast<size_t>(row)]);
    fillLibs(row);
  };
  QObject::connect(modify, &QPushButton::clicked, &dlg, modifyLib);
  QObject::connect(libs, &QTreeWidget::itemDoubleClicked, &dlg, modifyLib);
  QObject::connect(del, &QPushButton::clicked, &dlg, [&] {
    const int row = libs->indexOfTopLevelItem(libs->currentItem());
    // Rows and model.libraries have the same order, so the row serves as the index.
    if (row >= 0) model.libraries.erase(model.libraries.begin() + row);
    fillLibs(-1);
  });
  auto* libButtons = new QHBoxLayout;
  libButtons->addWidget(modify);
  libButtons->addWidget(del);
  libButtons->addWidget(addLib);
  auto* v105 = new QVBoxLayout(p105);
  v105->addWidget(libs);
  v105->addLayout(libButtons);
  fillLibs(-1);
  tabs->addTab(p105, q(text(QELNC_IDS_PAGE_LIBRARIES)));

  // Reads the fields of the pages into the model.
  auto collect = [&] {
    // Mappings, libraries, item id, document class and the per-page choice are missing here
    // because their handlers put them into the model as they change. Call this before a check, or
    // the model is judged on old text.
    model.idText = id->text().toStdString();
    model.name = name->text().toStdString();
    model.folderClass = folderClass->currentText().toStdString();
    model.formatRow = format->currentIndex();
    model.thumbCreate = yes->isChecked();
    model.sizeRow = size->currentIndex();
    model.thumbAll = all->isChecked();
    model.endPageText = endPage->text().toStdString();
  };
  // A page whose check fails stays active.
  int current = 0;
  // The signal comes after the tab has changed, so next is already visible and current still names
  // the page being left. Only pages 0 and 2 have a check; leaving page 1 or 3 is always allowed.
  QObject::connect(tabs, &QTabWidget::currentChanged, &dlg, [&](int next) {
    collect();
    const int m = current == 0 ? model.checkDestination()
                               : current == 2 ? model.checkThumbnails() : 0;
    if (m != 0) {
      // Going back would send the same signal again and run this handler a second time. current is
      // not moved, so it still matches the visible page.
      QSignalBlocker block(tabs);
      tabs->setCurrentIndex(current);
      warn(tabs->currentWidget(), m);
      return;
    }
    current = next;
    // Index 3 is page 105, the only one that needs the content classes.
    if (next == 3) readClasses();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    collect();
    // Both checks run whichever page is open, since Ok can be pressed without visiting the others.
    // If both fail, the destination is shown first.
    const int m102 = model.checkDestination();
    const int m104 = model.checkThumbnails();
    if (m102 != 0 || m104 != 0) {
      QSignalBlocker block(tabs);
      // Updated by hand because the blocked signal will not do it. Otherwise the next change of
      // tab would check the wrong page.
      current = m102 != 0 ? 0 : 2;
      tabs->setCurrentIndex(current);
      warn(tabs->currentWidget(), m102 != 0 ? m102 : m104);
      return;
    }
    dlg.accept();
  });
  dlg.resize(560, 460);
  if (dlg.exec() != QDialog::Accepted) return false;
  // Writes the record only here, after every check has passed and the dialog was accepted.
  model.apply(record);
  return true;
}

// The list window itself is shared code: it gets this cabinet's texts through the lambda and calls
// runFolderSheet to edit a single folder. Its result is returned unchanged.
int runFolderListDialog(intptr_t owner, QelncOptions* settings, QelncFolderList* list) {
  return qelnc::runFolderListWindow(
      owner, QELNC_IDS_TITLE, [](int id) { return qelnc::text(id); }, runFolderSheet, settings, list);
}

}  // namespace qelnc
