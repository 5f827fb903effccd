// qelncflw.cpp - dialog 400, the folder list of the logged-on server, which both repository
// cabinets show with their own title, texts and folder property sheet.
#include "qelncflw.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qeldfutil.h"
#include "qelncfld.h"
#include "qelnctxt.h"
#include "qelwqbox.h"

namespace qelnc {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Runs the list as a modal dialog and returns 1 once it has been closed, whatever was done in it;
// 0 means it was not shown. Every change goes straight through list to the registry, so closing
// the window has nothing left to save or undo.
int runFolderListWindow(intptr_t owner, int titleId, const TextOf& text, const FolderSheet& runFolderSheet,
                        QelncOptions* settings, QelncFolderList* list) {
  QCoreApplication* app = QCoreApplication::instance();
  // Widgets may exist only under a QApplication and in its thread. The cast of a null or
  // console-only application gives null, and that test comes first so app->thread() is not reached
  // without an application.
  if (qobject_cast<QApplication*>(app) == nullptr || QThread::currentThread() != app->thread()) {
    return 0;
  }
  QDialog dlg(reinterpret_cast<QWidget*>(owner));
  dlg.setObjectName("dialog400");
  dlg.setWindowTitle(q(text(titleId)));
  auto* tree = new QTreeWidget(&dlg);
  tree->setObjectName("list401");
  tree->setRootIsDecorated(false);
  tree->setHeaderLabels({q(text(QELNC_IDS_COL_ID)), q(text(QELNC_IDS_COL_NAME)),
                         q(text(QELNC_IDS_COL_ITEM))});
  tree->header()->resizeSection(0, 70);
  tree->header()->resizeSection(1, 150);
  tree->header()->resizeSection(2, 160);
  auto fill = [&] {
    tree->clear();
    for (const auto& [id, r] : list->folders()) {
      auto* row = new QTreeWidgetItem(tree);
      row->setText(0, QString::number(id));
      row->setText(1, q(r.folderName));
      row->setText(2, q(r.fldQxItemId));
      // The numeric id travels with the row, so the handlers find the folder again without parsing
      // the shown text.
      row->setData(0, Qt::UserRole, id);
    }
  };
  auto* add = new QPushButton(q(text(QELNC_IDS_LBL_ADD)), &dlg);
  add->setObjectName("add402");
  auto* del = new QPushButton(q(text(QELNC_IDS_DELETE)), &dlg);
  del->setObjectName("delete403");
  auto* modify = new QPushButton(q(text(QELNC_IDS_LBL_MODIFY)), &dlg);
  modify->setObjectName("modify404");
  auto* close = new QPushButton(q(text(QELNC_IDS_OK)), &dlg);
  close->setObjectName("ok");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(del);
  buttons->addWidget(modify);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(tree);
  layout->addLayout(buttons);
  // Delete and Modify need a current row. Refilling clears the tree and with it the current row,
  // so each handler calls this after fill().
  auto states = [&] {
    del->setEnabled(tree->currentItem() != nullptr);
    modify->setEnabled(tree->currentItem() != nullptr);
  };
  QObject::connect(add, &QPushButton::clicked, &dlg, [&] {
    // Id 0 asks addFolder to pick a free number and to move settings->nextFolderId past it.
    QelncFolderInfo record = newFolder(0, *settings);
    if (!runFolderSheet(&dlg, &record, *list, true, settings->libraryLimit)) return;
    // Creation time and counters are set only after the sheet was accepted, so they overwrite
    // whatever it left in those fields.
    qeldf::stampNow(record.FolderDesc.FolderCreateDateTime);
    record.FolderDesc.Reserved1 = record.FolderDesc.Reserved2 = 0;
    record.FolderDesc.FolderDocNum = 0;
    if (list->addFolder(record, &settings->nextFolderId) != 0) {
      QMessageBox::warning(&dlg, dlg.windowTitle(), q(text(QELNC_IDS_NOT_WRITTEN)));
    }
    fill();
    states();
  });
  auto modifyRow = [&] {
    QTreeWidgetItem* row = tree->currentItem();
    if (row == nullptr) return;
    QelncFolderInfo* found = list->findFolderById(row->data(0, Qt::UserRole).toUInt());
    if (found == nullptr) return;
    // The sheet edits a copy; cancelling it leaves the entry in the list as it was.
    QelncFolderInfo record = *found;
    if (!runFolderSheet(&dlg, &record, *list, false, settings->libraryLimit)) return;
    if (list->modifyFolder(record) != 0) {
      QMessageBox::warning(&dlg, dlg.windowTitle(), q(text(QELNC_IDS_NOT_WRITTEN)));
    }
    fill();
    states();
  };
  QObject::connect(modify, &QPushButton::clicked, &dlg, modifyRow);
  // The signal also passes an item and a column; Qt drops arguments the lambda does not take, so
  // both routes work on the current row.
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, &dlg, modifyRow);
  QObject::connect(tree, &QTreeWidget::currentItemChanged, &dlg, states);
  QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(del, &QPushButton::clicked, &dlg, [&] {
    QTreeWidgetItem* row = tree->currentItem();
    if (row == nullptr) return;
    const uint32_t id = row->data(0, Qt::UserRole).toUInt();
    const std::string question =
        formatText(text(QELNC_IDS_DELETE_TEXT),
                   {std::to_string(id), row->text(1).toStdString()});
    // Only the answer 1 goes on to delete; any other result leaves the folder alone.
    if (qelwq::askQuestion(text(QELNC_IDS_DELETE_TITLE), question,
                           reinterpret_cast<intptr_t>(&dlg)) != 1) {
      return;
    }
    list->deleteFolder(id);
    // The rows are rebuilt from the list, not removed by hand, so a folder whose key could not be
    // deleted shows up again.
    fill();
    states();
  });
  fill();
  states();
  tree->setFocus();
  dlg.exec();
  return 1;
}

}  // namespace qelnc
