// qelnqxsht.cpp - the version-8 folder property sheet: page 102 (the folder item by item type,
// dialog 107), 103 (document, dialogs 109 and 110), 104 (thumbnails), 105 (conversion
// libraries, dialog 106). Thin views over FolderSheetModel; run on the thread that owns the
// windows.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qelnctxt.h"
#include "qelnqxdlm.h"
#include "qelnqxerr.h"
#include "qelnqxtxt.h"
#include "qelnqxui.h"
#include "qelwl.h"
#include "qelwqbox.h"

namespace qelnqx {

namespace {

// Shows a folder record in a modal sheet of four tabs and writes it back when the operator
// confirms. The widgets are views: lists are filled from FolderSheetModel, edits go back into it
// through signal handlers, and plain fields are read by collect() before a tab is left. Tab
// changes and OK both pass through leave(), which keeps a tab active while its check fails. Small
// modal dialogs edit one library, folder item, extension count or set of defaults. The caller's
// record is replaced as a whole at the end, whereas folder items are created, changed and deleted
// in the repository at once.
constexpr const char* kModule = "qelnqxsht";

QString q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* button(QWidget* parent, const char* name, int textId) {
  auto* b = new QPushButton(q(text(textId)), parent);
  b->setObjectName(name);
  // Buttons in a QDialog are auto-default by default, so Enter in a text field could press one of
  // them instead of OK.
  b->setAutoDefault(false);
  return b;
}

QTreeWidget* listView(QWidget* parent, const char* name, const QStringList& headers) {
  auto* t = new QTreeWidget(parent);
  t->setObjectName(name);
  t->setRootIsDecorated(false);
  t->setHeaderLabels(headers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  return t;
}

void warn(QWidget* parent, int messageId) {
  // window() climbs from a tab page to its dialog, so the box carries the dialog's title also when
  // the parent is a page, which has no title of its own.
  QMessageBox::warning(parent, parent->window()->windowTitle(), q(text(messageId)));
}

// The text is fetched from the connector's last error here, so this has to run before another
// repository call can replace that text.
void repositoryError(QWidget* parent, int32_t rc, int32_t code) {
  QMessageBox::critical(parent, parent->window()->windowTitle(), q(repositoryErrorText(rc, code)));
}

// The column order is relied on elsewhere: the mapping buttons read the attribute's name from
// column 0, and the defaults dialog edits and reads column 3.
QStringList attrHeaders() {
  return {q(text(QELNQX_IDS_COL_ATTR)), q(text(QELNQX_IDS_COL_REQUIRED)),
          q(text(QELNQX_IDS_COL_TYPE)), q(text(QELNQX_IDS_COL_DEFAULT))};
}

// Rows keep the order of the vector, which lets the defaults dialog match list row i with element
// i. The list owns the items created on it, and clear() deletes them.
void fillAttrRows(QTreeWidget* list, const std::vector<AttrRow>& rows) {
  list->clear();
  for (const AttrRow& r : rows) {
    new QTreeWidgetItem(list, {q(r.name), r.required ? q(text(QELNQX_IDS_REQUIRED_MARK)) : QString(),
                               q(r.typeName), q(r.defaultValue)});
  }
}

// One column of a list edited in place: the row that becomes current opens its editor there.
void editInPlace(QDialog* dlg, QTreeWidget* list, int column) {
  // Qt's own edit triggers are off, so editing starts through the handler below and stays in the
  // one column; a double click on the name opens nothing.
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list->topLevelItem(i);
    // editItem opens an editor only on an item flagged editable. The flag is set on the rows
    // present now, so the list must be filled before this function is called.
    row->setFlags(row->flags() | Qt::ItemIsEditable);
  }
  QObject::connect(list, &QTreeWidget::currentItemChanged, dlg,
                   [list, column](QTreeWidgetItem* row) {
                     // The row is null when the selection is cleared, which finishEdit does on
                     // purpose.
                     if (row != nullptr) list->editItem(row, column);
                   });
}

// Ends the edit in place: the open editor writes its text back.
void finishEdit(QTreeWidget* list) {
  if (QTreeWidgetItem* open = list->currentItem()) list->closePersistentEditor(open, 0);
  // Losing the current row makes the view commit the open editor's text into the item and close
  // it. Without this, the text still being typed when OK is pressed would be missing from the row
  // that is read next.
  list->setCurrentItem(nullptr);
}

// Dialog 106 on one library entry: true when confirmed.
bool runLibraryDialog(QWidget* parent, const std::vector<QxMimeType>& mimeTypes, bool textFlag,
                      QelncDllInfo* entry) {
  // One sorted list serves the combo box, model.mimeRow and apply(). A row number means something
  // only against this order, so the unsorted list must not be mixed in.
  const std::vector<QxMimeType> sorted = LibraryModel::sortedMimeTypes(mimeTypes);
  LibraryModel model = LibraryModel::open(*entry, sorted, textFlag);
  QDialog dlg(parent);
  dlg.setObjectName("dialog106");
  dlg.setWindowTitle(q(text(QELNC_IDS_PAGE_LIBRARIES)));
  auto* file = new QLineEdit(q(model.filename), &dlg);
  file->setObjectName("file1033");
  file->setMaxLength(259);
  auto* browse = button(&dlg, "browse1034", QELNC_IDS_LBL_MODIFY);
  browse->setText("...");
  auto* format = new QComboBox(&dlg);
  format->setObjectName("format1035");
  for (const QxMimeType& m : sorted) format->addItem(q(m.displayName));
  format->setCurrentIndex(model.mimeRow);
  auto* param = new QLineEdit(q(model.param), &dlg);
  param->setObjectName("param1036");
  param->setMaxLength(1024);
  auto* textBox = new QCheckBox(q(text(QELNQX_IDS_TEXT_SEARCH)), &dlg);
  textBox->setObjectName("text1061");
  textBox->setEnabled(textFlag);
  textBox->setChecked(model.textEnable);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(file);
  fileRow->addWidget(browse);
  auto* form = new QFormLayout;
  form->addRow(q(text(QELNC_IDS_COL_FILE)), fileRow);
  form->addRow(q(text(QELNQX_IDS_COL_MIME)), format);
  form->addRow(q(text(QELNC_IDS_COL_PARAM)), param);
  form->addRow(textBox);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addLayout(form);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // Copies the fields into the model and lets the model decide whether OK is available. It
  // captures locals by reference, which holds because exec() returns before they go out of scope.
  auto refresh = [&] {
    model.filename = file->text().toStdString();
    model.param = param->text().toStdString();
    model.mimeRow = format->currentIndex();
    model.textEnable = textBox->isChecked();
    ok->setEnabled(model.okEnabled());
  };
  QObject::connect(file, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(param, &QLineEdit::textChanged, &dlg, refresh);
  QObject::connect(format, &QComboBox::currentIndexChanged, &dlg, refresh);
  QObject::connect(textBox, &QCheckBox::toggled, &dlg, refresh);
  QObject::connect(browse, &QPushButton::clicked, &dlg, [&] {
    const QString path = QFileDialog::getOpenFileName(&dlg, q(text(QELNC_IDS_PAGE_LIBRARIES)),
                                                      QString(), "Data conversion library (*.so)");
    // Setting the text fires textChanged, which runs refresh; a cancelled file dialog gives an
    // empty path and leaves the field alone.
    if (!path.isEmpty()) file->setText(path.left(260));
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    refresh();
    // okEnabled() governs the button while typing, and check() has the last word: a result other
    // than 0 is the string id of the message, and the dialog stays open with the entries kept.
    if (const int m = model.check(); m != 0) {
      warn(&dlg, m);
      return;
    }
    dlg.accept();
  });
  // The fields were filled before the signals were connected, so the first state of OK has to be
  // set by hand.
  refresh();
  if (dlg.exec() != QDialog::Accepted) return false;
  // The entry is written only here, after confirmation, so Cancel leaves the caller's library
  // untouched.
  model.apply(sorted, textFlag, entry);
  return true;
}

// Dialog 107 on a folder item of the type (a new one when *itemId is empty): true when it was
// created (its id then in *itemId, its PID noted in the model) or changed.
bool runFolderItemDialog(QWidget* parent, FolderSheetModel& model, const std::string& type,
                         std::string* itemId) {
  QxAttrDefs defs;
  QxValueList values;
  int32_t code = 0;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The id and PID are fixed before the dialog opens, so the update addresses the same item that
  // was read. For a new item the id is empty and the read is skipped.
  const QxItemRef ref{*itemId, model.pidOf(*itemId)};
  // A failed read is not fatal: the attributes are then shown with blank values. A failure to get
  // the definitions ends the dialog, since there would be no rows to show.
  if (!itemId->empty() && QX_readFolderAttrs(&values, type, ref, &code) != 0) values.clear();
  const int32_t rc = QX_getAttrDefs(&defs, type, &code);
  // Qt stacks override cursors, so each set needs its restore; it comes before the error box,
  // which would otherwise appear under a wait cursor.
  QApplication::restoreOverrideCursor();
  if (rc != 0) {
    repositoryError(parent, rc, code);
    return false;
  }
  QDialog dlg(parent);
  dlg.setObjectName("dialog107");
  dlg.setWindowTitle(q(text(QELNC_IDS_FOLDER_ATTRS)));
  auto* attrs = listView(&dlg, "attrs1032", {q(text(QELNQX_IDS_COL_ATTR)),
                                             q(text(QELNQX_IDS_COL_TYPE)),
                                             q(text(QELNQX_IDS_COL_VALUE))});
  // The values as first shown, in row order. They are what the edited rows are compared with on
  // OK.
  QxValueList initial;
  for (const auto& [id, def] : defs) {
    std::string value;
    for (const auto& [n, v] : values) {
      // Names are matched without regard to case, so a value delivered as "TITLE" lands in the row
      // of "Title". An attribute without a value gets an empty cell.
      if (QString::compare(q(n), q(def.name), Qt::CaseInsensitive) == 0) value = v;
    }
    new QTreeWidgetItem(attrs, {q(def.name), q(attributeTypeName(def.type)), q(value)});
    initial.emplace_back(def.name, value);
  }
  editInPlace(&dlg, attrs, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(attrs);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    // Must precede the reading of the rows, as the cell being edited has not yet handed its text
    // to the item.
    finishEdit(attrs);
    QxValueList edited;
    for (int i = 0; i < attrs->topLevelItemCount(); ++i) {
      edited.emplace_back(attrs->topLevelItem(i)->text(0).toStdString(),
                          attrs->topLevelItem(i)->text(2).toStdString());
    }
    // The repository call gets what collectChangedValues makes of the edited rows and the values
    // first shown, not the raw list.
    const QxValueList changed = collectChangedValues(edited, initial);
    int32_t c = 0;
    QxItemRef made;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty id selects creation, which fills made; otherwise the existing item is updated
    // through ref.
    const int32_t r = itemId->empty() ? QX_createFolder(type, changed, &made, &c)
                                      : QX_updateFolder(changed, ref, &c);
    QApplication::restoreOverrideCursor();
    // After a failed call the dialog stays open with the typed values, so the operator can correct
    // them and press OK again.
    if (r != 0) {
      repositoryError(&dlg, r, c);
      return;
    }
    if (itemId->empty()) {
      *itemId = made.itemId.substr(0, 27);
      // Noted under the id just stored, so that a later change or deletion in this sheet can get
      // the new item's PID through pidOf.
      model.notePid(*itemId, made.pid);
    }
    dlg.accept();
  });
  dlg.resize(480, 320);
  return dlg.exec() == QDialog::Accepted;
}

// Dialog 109: the number of extension attributes.
void runExtensionDialog(QWidget* parent, FolderSheetModel& model) {
  QDialog dlg(parent);
  dlg.setObjectName("dialog109");
  dlg.setWindowTitle(q(text(QELNQX_IDS_EXTENSION_TITLE)));
  auto* count = new QLineEdit(QString::number(model.extensionCount), &dlg);
  count->setObjectName("count1064");
  count->setMaxLength(4);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(count);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    // Blanks around the number are dropped first. The model parses the text and returns 0 or the
    // string id of the message; on a message the dialog stays open.
    if (const int m = model.setExtensionText(count->text().trimmed().toStdString()); m != 0) {
      warn(&dlg, m);
      return;
    }
    dlg.accept();
  });
  dlg.exec();
}

// Dialog 110: the default values of the item type's attributes.
void runDefaultsDialog(QWidget* parent, FolderSheetModel& model) {
  QDialog dlg(parent);
  dlg.setObjectName("dialog110");
  dlg.setWindowTitle(q(text(QELNQX_IDS_COL_DEFAULT)));
  auto* list = listView(&dlg, "attrs1065", attrHeaders());
  fillAttrRows(list, model.attrs);
  editInPlace(&dlg, list, 3);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(list);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    finishEdit(list);
    // The edited texts go into a copy, so they reach the model through applyDefaultRows and a
    // cancelled dialog changes nothing.
    std::vector<AttrRow> rows = model.attrs;
    // List row i belongs to rows[i] because the list was filled from the same vector and is not
    // sorted; the second bound keeps the index within the vector.
    for (int i = 0; i < list->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
      rows[static_cast<size_t>(i)].defaultValue = list->topLevelItem(i)->text(3).toStdString();
    }
    if (const int m = model.applyDefaultRows(rows); m != 0) {
      warn(&dlg, m);
      return;
    }
    dlg.accept();
  });
  dlg.resize(520, 320);
  dlg.exec();
}

}  // namespace

// Builds the tabs, runs the sheet and returns true when it was confirmed. The handlers capture the
// model, the widgets and the small state variables by reference; all of these are locals that
// outlive exec(). On Cancel the record keeps its values, but folder items already created, changed
// or deleted in the repository stay so.
bool runFolderSheet(QWidget* parent, QelncFolderInfo* record, const QelncFolderList& list,
                    bool isNew, int libraryLimit) {
  FolderSheetModel model(*record, list, isNew, libraryLimit);
  // Both type combo boxes, on the destination and the document tab, are filled from this one list.
  const std::vector<std::string> itemTypes = model.itemTypes();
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
  auto* folderType = new QComboBox(p102);
  folderType->setObjectName("type1008");
  for (const std::string& t : itemTypes) folderType->addItem(q(t));
  auto* folders = listView(p102, "folders1009", {});
  // Automatic sorting stays off; the header handler below sorts on a click, and a new search shows
  // the hits in the order they came.
  folders->setSortingEnabled(false);
  auto* itemId = new QLineEdit(q(model.itemId), p102);
  itemId->setObjectName("item1013");
  itemId->setReadOnly(true);
  auto* f102 = new QFormLayout(p102);
  f102->addRow(q(text(QELNC_IDS_LBL_FOLDER_ID)), id);
  f102->addRow(q(text(QELNC_IDS_LBL_FOLDER_NAME)), name);
  f102->addRow(q(text(QELNQX_IDS_LBL_ITEM_TYPE)), folderType);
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
  // -1 stands for no column clicked yet. Clicking column 2 three times gives ascending,
  // descending, ascending; a click on column 3 then starts with ascending again.
  int sortColumn = -1;
  Qt::SortOrder sortOrder = Qt::AscendingOrder;
  // Searches the folder items of the chosen type and rebuilds the list, selecting the row whose id
  // is model.itemId. A caller that wants a certain item selected sets model.itemId first, and
  // calls itemStates() afterwards because the list's signals are held back here.
  auto runSearch = [&] {
    model.folderType = folderType->currentText().toStdString();
    std::vector<std::string> columns;
    std::vector<QxFolderHit> rows;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int32_t code = 0;
    const int32_t rc = model.search(&columns, &rows);
    QApplication::restoreOverrideCursor();
    if (rc != 0) {
      QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_FAILURE, "QX_searchFolder %u %u",
                  static_cast<unsigned>(rc), static_cast<unsigned>(code));
    } else {
      QELWL_TRACE(kModule, __LINE__, "", QELWL_LEVEL_DETAIL, "Search %u Hit",
                  static_cast<unsigned>(rows.size()));
    }
    // clear() would otherwise report a null current row, and the handler would empty model.itemId
    // before the loop below can look for it among the new hits.
    QSignalBlocker block(folders);
    folders->clear();
    QStringList headers{"ItemID"};
    for (const std::string& c : columns) headers << q(c);
    folders->setHeaderLabels(headers);
    // Column 0 carries the item id, out of sight, for the handlers to read. The attributes
    // therefore start at column 1: attrs[0] goes into column 1, attrs[1] into column 2.
    folders->setColumnHidden(0, true);
    for (const QxFolderHit& h : rows) {
      auto* row = new QTreeWidgetItem(folders);
      row->setText(0, q(h.itemId));
      for (size_t k = 0; k < h.attrs.size(); ++k) {
        row->setText(static_cast<int>(k + 1), q(h.attrs[k].second));
      }
      if (h.itemId == model.itemId) {
        folders->setCurrentItem(row);
        folders->scrollToItem(row);
      }
    }
    // No row was selected, so the former item is not among the hits, for example after a change of
    // type or a deletion. The id is dropped so that the record does not point to an item the list
    // does not show.
    if (folders->currentItem() == nullptr) model.itemId.clear();
    itemId->setText(q(model.itemId));
  };
  auto itemStates = [&] {
    deleteItem->setEnabled(folders->currentItem() != nullptr);
    modifyItem->setEnabled(folders->currentItem() != nullptr);
    addItem->setEnabled(!folderType->currentText().isEmpty());
  };
  // Follows the operator's selection into the model and the read-only id field; a null row means
  // nothing is selected and empties both.
  QObject::connect(folders, &QTreeWidget::currentItemChanged, &dlg, [&](QTreeWidgetItem* row) {
    model.itemId = row != nullptr ? row->text(0).toStdString() : std::string();
    itemId->setText(q(model.itemId));
    itemStates();
  });
  QObject::connect(folders->header(), &QHeaderView::sectionClicked, &dlg, [&](int column) {
    sortOrder = column == sortColumn && sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                        : Qt::AscendingOrder;
    sortColumn = column;
    folders->sortItems(column, sortOrder);
    if (folders->currentItem() != nullptr) folders->scrollToItem(folders->currentItem());
  });
  QObject::connect(addItem, &QPushButton::clicked, &dlg, [&] {
    std::string made;
    if (!runFolderItemDialog(&dlg, model, folderType->currentText().toStdString(), &made)) return;
    // Set before the search, so the search finds the new item among its hits and selects it.
    model.itemId = made;
    runSearch();
    itemStates();
  });
  auto modifyFolderItem = [&] {
    // A double click arrives here without passing the button's enabled state, so the conditions
    // are tested again.
    if (model.itemId.empty() || folderType->currentText().isEmpty()) return;
    // The dialog takes the id by pointer and would write a created id there; with a copy that is
    // not empty it takes the update path and model.itemId keeps its value.
    std::string current = model.itemId;
    if (runFolderItemDialog(&dlg, model, folderType->currentText().toStdString(), &current)) {
      runSearch();
      itemStates();
    }
  };
  QObject::connect(modifyItem, &QPushButton::clicked, &dlg, modifyFolderItem);
  QObject::connect(folders, &QTreeWidget::itemDoubleClicked, &dlg, modifyFolderItem);
  QObject::connect(deleteItem, &QPushButton::clicked, &dlg, [&] {
    QTreeWidgetItem* row = folders->currentItem();
    if (row == nullptr) return;
    const std::string rowId = row->text(0).toStdString();
    int32_t rc = 0;
    // The model words the question and may fail while doing so; rc then holds the result, and
    // nothing is deleted.
    const std::string question = model.deleteQuestion(rowId, &rc);
    if (rc != 0) {
      repositoryError(&dlg, rc, 0);
      return;
    }
    // Any answer but 1 ends the handler before the repository is touched.
    if (qelwq::askQuestion(text(QELNC_IDS_PAGE_DESTINATION), question,
                           reinterpret_cast<intptr_t>(&dlg)) != 1) {
      return;
    }
    int32_t code = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int32_t r = QX_deleteItem({rowId, model.pidOf(rowId)}, &code);
    QApplication::restoreOverrideCursor();
    if (r != 0) {
      repositoryError(&dlg, r, code);
      return;
    }
    // The deleted id no longer matches a hit, so the search also clears the item id and its field.
    runSearch();
    itemStates();
  });
  // findText gives -1 for a type that is not listed. The box then shows no choice and the first
  // search is left out.
  const int typeAt = folderType->findText(q(model.folderType));
  folderType->setCurrentIndex(typeAt);
  if (typeAt >= 0) runSearch();
  // Connected after the first choice was made, so opening the sheet runs one search and not two.
  QObject::connect(folderType, &QComboBox::currentIndexChanged, &dlg, [&] {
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
    // Clearing and refilling the box changes its current index. Unblocked, the handler connected
    // below would write those passing values, -1 among them, into model.formatRow, which is needed
    // for the last line.
    QSignalBlocker block(format);
    format->clear();
    for (const FormatRow& r : model.formats()) format->addItem(q(text(r.textId)));
    format->setCurrentIndex(model.formatRow);
  };
  fillFormats();
  auto* docType = new QComboBox(p103);
  docType->setObjectName("docType1015");
  for (const std::string& t : itemTypes) docType->addItem(q(t));
  auto* inputs = listView(p103, "inputs1017", {q(text(QELNQX_IDS_COL_ATTR))});
  auto* qxAttrs = listView(p103, "attrs1016", attrHeaders());
  auto* maps = listView(p103, "maps1020", {q(text(QELNC_IDS_COL_INPUT)), q(text(QELNQX_IDS_COL_QX_ATTR))});
  auto* add = button(p103, "add1018", QELNC_IDS_LBL_ADD);
  auto* remove = button(p103, "remove1019", QELNC_IDS_LBL_REMOVE);
  auto* extend = new QPushButton(q(text(QELNQX_IDS_LBL_EXTEND)), p103);
  extend->setObjectName("extend1022");
  extend->setAutoDefault(false);
  auto* editDefaults = new QPushButton(q(text(QELNQX_IDS_LBL_DEFAULTS)), p103);
  editDefaults->setObjectName("defaults1021");
  editDefaults->setAutoDefault(false);
  auto fillInputs = [&] {
    inputs->clear();
    for (const std::string& a : model.inputAttributes()) new QTreeWidgetItem(inputs, {q(a)});
  };
  auto fillMaps = [&] {
    maps->clear();
    for (const MappingRow& m : model.mappings) new QTreeWidgetItem(maps, {q(m.input), q(m.qx)});
  };
  // Add needs a selected input, a selected attribute and the model's consent to that pair; Remove
  // needs a selected mapping. Run after each refill, since clearing a list loses its selection.
  auto mapStates = [&] {
    const QTreeWidgetItem* in = inputs->currentItem();
    const QTreeWidgetItem* qx = qxAttrs->currentItem();
    add->setEnabled(in != nullptr && qx != nullptr &&
                    model.canAddMapping(in->text(0).toStdString(), qx->text(0).toStdString()));
    remove->setEnabled(maps->currentItem() != nullptr);
  };
  const int docAt = docType->findText(q(model.docType));
  docType->setCurrentIndex(docAt);
  // The type is chosen before the lists are filled, because fillAttrRows and fillMaps read the
  // model's attributes and mappings right afterwards.
  if (docAt >= 0) model.chooseDocType(model.docType, false);
  fillInputs();
  fillAttrRows(qxAttrs, model.attrs);
  fillMaps();
  QObject::connect(perPage, &QCheckBox::toggled, &dlg, [&](bool on) {
    bool notice = false;
    // The current row is handed over before setPerPage, which may have to move it; the box is then
    // rebuilt from the model's formats and its formatRow.
    model.formatRow = format->currentIndex();
    model.setPerPage(on, &notice);
    if (notice) {
      QMessageBox::information(&dlg, dlg.windowTitle(), q(text(QELNC_IDS_PER_PAGE_NOTICE)));
    }
    fillFormats();
  });
  QObject::connect(format, &QComboBox::currentIndexChanged, &dlg,
                   [&](int row) { model.formatRow = row; });
  QObject::connect(docType, &QComboBox::currentIndexChanged, &dlg, [&] {
    model.chooseDocType(docType->currentText().toStdString(), true);
    fillAttrRows(qxAttrs, model.attrs);
    fillMaps();
    mapStates();
  });
  QObject::connect(inputs, &QTreeWidget::currentItemChanged, &dlg, mapStates);
  QObject::connect(qxAttrs, &QTreeWidget::currentItemChanged, &dlg, mapStates);
  QObject::connect(maps, &QTreeWidget::currentItemChanged, &dlg, mapStates);
  QObject::connect(maps->header(), &QHeaderView::sectionClicked, &dlg, [&](int column) {
    // The model is sorted, not the view, so row n of the list stays element n of model.mappings.
    // Removal depends on that.
    model.sortMappings(column);
    fillMaps();
    mapStates();
  });
  QObject::connect(add, &QPushButton::clicked, &dlg, [&] {
    if (inputs->currentItem() == nullptr || qxAttrs->currentItem() == nullptr) return;
    model.addMapping(inputs->currentItem()->text(0).toStdString(),
                     qxAttrs->currentItem()->text(0).toStdString());
    fillMaps();
    mapStates();
  });
  QObject::connect(remove, &QPushButton::clicked, &dlg, [&] {
    // Without a selected row the index is -1 and nothing is removed.
    const int row = maps->indexOfTopLevelItem(maps->currentItem());
    if (row >= 0) model.removeMapping(static_cast<size_t>(row));
    fillMaps();
    mapStates();
  });
  QObject::connect(extend, &QPushButton::clicked, &dlg, [&] {
    // The input list is rebuilt whether or not the dialog was confirmed. That drops its selection,
    // so the buttons are set anew.
    runExtensionDialog(&dlg, model);
    fillInputs();
    mapStates();
  });
  QObject::connect(editDefaults, &QPushButton::clicked, &dlg, [&] {
    runDefaultsDialog(&dlg, model);
    fillAttrRows(qxAttrs, model.attrs);
    mapStates();
  });
  mapStates();
  auto* g103 = new QGridLayout(p103);
  g103->addWidget(perPage, 0, 0, 1, 3);
  auto* formatLabel = new QLabel(q(text(QELNC_IDS_LBL_FORMAT)), p103);
  formatLabel->setBuddy(format);
  g103->addWidget(formatLabel, 1, 0);
  g103->addWidget(format, 1, 1, 1, 2);
  auto* typeLabel = new QLabel(q(text(QELNQX_IDS_LBL_DOC_ITEM_TYPE)), p103);
  typeLabel->setBuddy(docType);
  g103->addWidget(typeLabel, 2, 0);
  g103->addWidget(docType, 2, 1, 1, 2);
  g103->addWidget(inputs, 3, 0);
  auto* mid = new QVBoxLayout;
  mid->addWidget(add);
  mid->addWidget(remove);
  mid->addWidget(extend);
  mid->addWidget(editDefaults);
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
  // Combo rows follow the order of kThumbSizes, so model.sizeRow is an index into that table;
  // reordering the table moves the meaning of a row.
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
  // Makes openLibraries() run once per sheet, on the first visit to the libraries tab, so a sheet
  // that never shows it does not pay for the call.
  bool librariesOpened = false;
  auto* libs = listView(p105, "libs1028", {q(text(QELNC_IDS_COL_FILE)), q(text(QELNQX_IDS_COL_MIME)),
                                           q(text(QELNC_IDS_COL_PARAM)), q(text(QELNQX_IDS_COL_TEXT))});
  auto* modify = button(p105, "modify1029", QELNC_IDS_LBL_MODIFY);
  auto* del = button(p105, "delete1030", QELNC_IDS_LBL_REMOVE);
  auto* addLib = button(p105, "add1031", QELNC_IDS_LBL_ADD);
  auto libStates = [&] {
    modify->setEnabled(libs->currentItem() != nullptr);
    del->setEnabled(libs->currentItem() != nullptr);
    addLib->setEnabled(model.canAddLibrary());
  };
  // Rebuilds the list from model.libraries in the same order, so a row number is also an index
  // into the vector. select is the row to make current again; -1 leaves none, as after adding or
  // deleting.
  auto fillLibs = [&](int select) {
    libs->clear();
    for (const QelncDllInfo& d : model.libraries) {
      new QTreeWidgetItem(libs, {q(d.filename), q(model.mimeName(d.dataFormat)), q(d.param),
                                 d.textEnable.value_or(0) != 0 ? q(text(QELNQX_IDS_TEXT_MARK))
                                                               : QString()});
    }
    if (select >= 0 && select < libs->topLevelItemCount()) {
      libs->setCurrentItem(libs->topLevelItem(select));
    }
    libStates();
  };
  auto activateLibraries = [&] {
    if (!librariesOpened) {
      // Set before the call, so a failure is reported once and not at each return to the tab.
      librariesOpened = true;
      QApplication::setOverrideCursor(Qt::WaitCursor);
      const int32_t rc = model.openLibraries();
      QApplication::restoreOverrideCursor();
      if (rc != 0) repositoryError(&dlg, rc, 0);
    }
    // Unlike the opening, this runs on every visit, after which the list shows the model's
    // libraries as they then stand.
    model.activateLibraries();
    fillLibs(-1);
  };
  QObject::connect(libs, &QTreeWidget::currentItemChanged, &dlg, libStates);
  QObject::connect(addLib, &QPushButton::clicked, &dlg, [&] {
    if (!model.canAddLibrary()) return;
    QelncDllInfo entry;
    // An unset textEnable marks an entry written by the version-7 cabinet, and adoptRecord would
    // reset its dataFormat to 0. A new entry therefore starts with an explicit 0.
    entry.textEnable = 0;
    if (runLibraryDialog(&dlg, model.mimeTypes, model.textFlag, &entry)) {
      model.libraries.push_back(entry);
    }
    fillLibs(-1);
  });
  auto modifyLib = [&] {
    const int row = libs->indexOfTopLevelItem(libs->currentItem());
    if (row < 0) return;
    // The dialog writes straight into the vector's element. The pointer stays valid because the
    // dialog is modal and nothing adds or removes libraries while it is open.
    runLibraryDialog(&dlg, model.mimeTypes, model.textFlag,
                     &model.libraries[static_cast<size_t>(row)]);
    fillLibs(row);
  };
  QObject::connect(modify, &QPushButton::clicked, &dlg, modifyLib);
  QObject::connect(libs, &QTreeWidget::itemDoubleClicked, &dlg, modifyLib);
  QObject::connect(del, &QPushButton::clicked, &dlg, [&] {
    const int row = libs->indexOfTopLevelItem(libs->currentItem());
    // The row is a valid index here because fillLibs keeps list and vector in step; the list is
    // refilled at once to restore that.
    if (row >= 0) model.libraries.erase(model.libraries.begin() + row);
    fillLibs(-1);
  });
  auto* libButtons = new QHBoxLayout;
  libButtons->addWidget(addLib);
  libButtons->addWidget(del);
  libButtons->addWidget(modify);
  auto* v105 = new QVBoxLayout(p105);
  v105->addWidget(libs);
  v105->addLayout(libButtons);
  fillLibs(-1);
  tabs->addTab(p105, q(text(QELNC_IDS_PAGE_LIBRARIES)));

  // Reads the fields of the pages into the model.
  auto collect = [&] {
    model.idText = id->text().toStdString();
    model.name = name->text().toStdString();
    model.folderType = folderType->currentText().toStdString();
    model.formatRow = format->currentIndex();
    model.docType = docType->currentText().toStdString();
    model.thumbCreate = yes->isChecked();
    model.sizeRow = size->currentIndex();
    model.thumbAll = all->isChecked();
    model.endPageText = endPage->text().toStdString();
  };
  // The check of the page being left: 0 or the message shown (-1: an error box was shown).
  auto leave = [&](int page) {
    collect();
    // Pages are numbered by their tab position: 0 destination, 1 document, 2 thumbnails, 3
    // libraries. Inserting a tab means changing these numbers here, in the tab handler and in the
    // OK handler. Page 3 has no check.
    if (page == 0) return model.checkDestination();
    if (page == 2) return model.checkThumbnails();
    if (page != 1) return 0;
    int32_t rc = 0;
    const int m = model.leaveDocument(&rc);
    // -1 is no string id: the failure is shown here, and callers put up a message of their own
    // only for values above 0.
    if (m == -1) repositoryError(&dlg, rc, 0);
    return m;
  };
  // A page whose check fails stays active.
  int current = 0;
  // Qt emits this signal after the switch has happened, so a failed check has to switch back;
  // current still names the page being left.
  QObject::connect(tabs, &QTabWidget::currentChanged, &dlg, [&](int next) {
    const int m = leave(current);
    if (m != 0) {
      // Switching back would emit the signal again and check the page a second time.
      QSignalBlocker block(tabs);
      tabs->setCurrentIndex(current);
      // The former page is active again at this point, so the message appears over the page it is
      // about.
      if (m > 0) warn(tabs->currentWidget(), m);
      return;
    }
    current = next;
    if (next == 3) activateLibraries();
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    // OK counts as leaving the active page, so its check runs as on a tab change.
    if (const int m = leave(current); m != 0) {
      if (m > 0) warn(tabs->currentWidget(), m);
      return;
    }
    collect();
    // A page is checked when it is left, so one that was not opened has not been checked. With OK
    // pressed on the first tab, this loop is what tests the thumbnail settings.
    for (int page : {0, 2}) {
      if (const int m = page == 0 ? model.checkDestination() : model.checkThumbnails(); m != 0) {
        QSignalBlocker block(tabs);
        // The blocked signal cannot update current, so it is set by hand; otherwise the next tab
        // change would check the wrong page.
        current = page;
        tabs->setCurrentIndex(page);
        warn(tabs->currentWidget(), m);
        return;
      }
    }
    // The model writes into a copy. When it refuses, its message is shown, the sheet stays open
    // and the caller's record is unchanged.
    QelncFolderInfo applied = *record;
    if (const int m = model.apply(&applied); m != 0) {
      warn(tabs->currentWidget(), m);
      return;
    }
    *record = std::move(applied);
    dlg.accept();
  });
  dlg.resize(620, 500);
  return dlg.exec() == QDialog::Accepted;
}

}  // namespace qelnqx
