// qelwmcpydlg.cpp - the transfer definition dialog and the add-server dialog.
#include "qelwmcpydlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "qeluifield.h"
#include "qelwmcpybox.h"
#include "qelwmcpyimg.h"
#include "qelwmcpylbl.h"
#include "qelwmcpytdf.h"
#include "qelwmcpytrc.h"
#include "qelwmcpytxt.h"

namespace qelwmcpy {

namespace {

// Compares the identifier bytes only, so two zero identifiers count as equal.
bool sameId(const SLMID& a, const SLMID& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

void setKind(QTreeWidgetItem* item, int kind) { item->setData(0, DefinitionDialog::kKind, kind); }
// A null item gives -1, so callers can pass a possibly missing item without a check of their own.
int kindOf(const QTreeWidgetItem* item) {
  return item == nullptr ? -1 : item->data(0, DefinitionDialog::kKind).toInt();
}

// Gives a server item a child, so the tree offers to expand it before its folders are known.
// kStarted is 0 until expanded() starts the listing.
QTreeWidgetItem* placeholder(QTreeWidgetItem* parent) {
  auto* c = new QTreeWidgetItem(parent);
  c->setText(0, qtext(61244));
  c->setIcon(0, listImage(0));
  setKind(c, DefinitionDialog::kPlaceholder);
  c->setData(0, DefinitionDialog::kStarted, 0);
  return c;
}

}  // namespace

// The limit counts UTF-8 bytes, not characters: three "é" are 3 characters but 6 bytes. setText
// emits textChanged again; that nested call returns at once as long as limitBytes keeps to the
// limit. setText also moves the cursor to the end, so its position is put back, bounded by the
// shorter text.
void limitEditBytes(QLineEdit* edit, size_t maxBytes) {
  QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, maxBytes](const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (static_cast<size_t>(bytes.size()) <= maxBytes) return;
    const int cursor = edit->cursorPosition();
    const std::string cut = limitBytes(bytes.toStdString(), maxBytes);
    const QString kept = QString::fromStdString(cut);
    edit->setText(kept);
    edit->setCursorPosition(std::min(cursor, static_cast<int>(kept.size())));
  });
}

AddServerDialog::AddServerDialog(QWidget* parent, const QString& host) : QDialog(parent) {
  setObjectName("dialog134");
  setWindowTitle(qtext(61418));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(qtext(61419), this));
  host_ = new QLineEdit(this);
  host_->setObjectName("edit1006");
  // Connected before the text is set, so a host name passed in is limited as well.
  limitEditBytes(host_, kHostBytes);
  host_->setText(host);
  qelui::fitWide(host_, 40);
  layout->addWidget(host_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(qtext(61416), QDialogButtonBox::AcceptRole)->setObjectName("ok");
  buttons->addButton(qtext(61417), QDialogButtonBox::RejectRole)->setObjectName("cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Both accept() and the caller read the name through this method, so a name of blanks counts as
// empty and surrounding blanks never reach the lookup.
QString AddServerDialog::host() const { return host_->text().trimmed(); }

// Overrides the virtual accept, so the button connection made in the constructor arrives here. An
// empty name leaves the dialog open.
void AddServerDialog::accept() {
  if (host().isEmpty()) {
    showBox(this, qtext(61246));
    return;
  }
  QDialog::accept();
}

// edited is an index into the transfer list; a negative value means add mode. The input fields and
// signal connections must exist before displayTree and displayList, which fill the fields and can
// expand or select items.
DefinitionDialog::DefinitionDialog(QWidget* parent, Settings& settings, Browser& browser,
                                   BrowseCalls& calls, int edited, std::function<void()> changed)
    : QDialog(parent), settings_(settings), browser_(browser), calls_(calls), edited_(edited),
      changed_(std::move(changed)) {
  setObjectName("dialog130");
  const std::vector<TransferInfo> list = settings_.transfers();
  // An index past the end turns the dialog into add mode. editedDef_ is a copy, so later changes
  // to the list do not alter what the dialog compares against.
  if (edited_ >= static_cast<int>(list.size())) edited_ = -1;
  if (edited_ >= 0) editedDef_ = list[static_cast<size_t>(edited_)];
  setWindowTitle(edited_ >= 0 ? q(propertiesCaption(editedDef_)) : qtext(61410));

  auto* grid = new QGridLayout(this);
  auto* serverBox = new QGroupBox(qtext(61247), this);
  serverBox->setObjectName("group1023");
  auto* sl = new QVBoxLayout(serverBox);
  tree_ = new QTreeWidget(serverBox);
  tree_->setObjectName("tree1002");
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  sl->addWidget(tree_);
  auto* add = new QPushButton(qtext(61414), serverBox);
  add->setObjectName("button1001");
  sl->addWidget(add, 0, Qt::AlignLeft);
  grid->addWidget(serverBox, 0, 0);

  auto* dmBox = new QGroupBox(qtext(61270), this);
  dmBox->setObjectName("group1024");
  auto* dl = new QVBoxLayout(dmBox);
  list_ = new QTreeWidget(dmBox);
  list_->setObjectName("list1003");
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  dl->addWidget(list_);
  grid->addWidget(dmBox, 0, 1);

  auto* fields = new QGridLayout();
  // Builds one labelled row. Its byte limit is connected before any text is put in, so stored
  // values pass through it too.
  auto edit = [&](int row, int label, const char* name, size_t limit) {
    fields->addWidget(new QLabel(qtext(label), this), row, 0);
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    limitEditBytes(e, limit);
    fields->addWidget(e, row, 1);
    return e;
  };
  password_ = edit(0, 61411, "edit1007", kPasswordBytes);
  password_->setEchoMode(QLineEdit::Password);
  owner_ = edit(1, 61412, "edit1009", kOwnerBytes);
  comment_ = edit(2, 61413, "edit1011", kCommentBytes);
  qelui::fitWide(owner_);
  qelui::fitWide(comment_);
  grid->addLayout(fields, 1, 0, 1, 2);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(edited_ >= 0 ? qtext(61416) : qtext(61415), QDialogButtonBox::AcceptRole);
  ok_->setObjectName("button1");
  ok_->setDefault(true);
  cancel_ = buttons->addButton(qtext(61417), QDialogButtonBox::RejectRole);
  cancel_->setObjectName("button2");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  grid->addWidget(buttons, 2, 0, 1, 2);

  connect(add, &QPushButton::clicked, this, [this] { addServer(); });
  // Must precede displayTree: expanding the edited definition's server there is what starts its
  // folder listing.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { expanded(i); });
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { treeMenu(p); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { listMenu(p); });
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem*, QTreeWidgetItem* previous) {
            // Leaving the definition's own folder (or any folder in add mode) empties the
            // password: it belongs to that source.
            if (edited_ < 0) {
              password_->clear();
              return;
            }
            // The first selection has no previous item, so when addFolders selects the edited
            // folder on opening, the stored password stays in the field.
            if (previous != nullptr && kindOf(previous) == kFolder &&
                previous->data(0, kNumber).toUInt() == editedDef_.FolderId)
              password_->clear();
          });

  displayTree();
  displayList();
  resize(760, 520);
}

// The browse callbacks capture this. Clearing the alive flags here, on the GUI thread, keeps
// results still to come from reaching a destroyed dialog. The threads are not waited for.
DefinitionDialog::~DefinitionDialog() {
  browser_.disconThread();
  browser_.disconThreadDM();
}

// Runs from both displayTree and displayList, so in edit mode a refresh of either side puts the
// stored password, owner and comment back in place of typed text. In add mode the fields are left
// alone.
void DefinitionDialog::retrieveDialogInfo() {
  if (edited_ < 0) return;
  password_->setText(q(editedDef_.Password));
  owner_->setText(q(editedDef_.OwnerName));
  comment_->setText(q(editedDef_.Comment));
}

// A server added by host name is matched by host and name, because its identifier can be renewed
// by a listing. A server found by the search has no host name and is matched by identifier and
// name.
bool DefinitionDialog::matchesEdited(const BrowseServer::Fields& f, bool external) const {
  if (edited_ < 0) return false;
  if (external) return editedDef_.HostName == f.HostName && editedDef_.FUName == f.FUName;
  return sameId(editedDef_.SlmId, f.SlmId) && editedDef_.FUName == f.FUName;
}

// Appends at the end of the tree; searchDone moves the item afterwards where needed. A record
// already listed, as when the dialog is opened again, shows its folders at once without a thread.
QTreeWidgetItem* DefinitionDialog::addServerItem(const ServerPtr& s, bool external) {
  const BrowseServer::Fields f = s->fields();
  auto* item = new QTreeWidgetItem(tree_);
  item->setText(0, q(external ? f.FUName + "(" + f.HostName + ")" : serverLabel(f.SlmId, f.FUName)));
  item->setIcon(0, listImage(external ? 2 : 6));
  setKind(item, kServer);
  servers_[item] = s;
  if (f.listed) addFolders(item, s);
  else placeholder(item);
  return item;
}

// Sorts a copy of the record's folders, so the order in the record itself does not change. Folders
// that folderShown rejects for the current staging folder get no item.
void DefinitionDialog::addFolders(QTreeWidgetItem* item, const ServerPtr& s) {
  const int staging = settings_.options().Folder;
  const std::vector<TransferInfo> transfers = settings_.transfers();
  BrowseServer::Fields f = s->fields();
  std::sort(f.folders.begin(), f.folders.end(),
            [](const FolderInfo& a, const FolderInfo& b) { return a.number < b.number; });
  const bool external = !f.HostName.empty();
  for (const FolderInfo& fo : f.folders) {
    if (!folderShown(fo.number, staging)) continue;
    // A folder is used when the record says so or a stored definition reads from it. The second
    // finding is written back to the record, because accept() takes the flag from there and not
    // from the tree.
    const bool used = fo.used || checkUsedFolder(transfers, f.SlmId, fo.number);
    if (used && !fo.used) s->setUsed(fo.number, true);
    auto* c = new QTreeWidgetItem(item);
    c->setText(0, q(folderLabel(fo.number, fo.comment) + (used ? kQelwmcpyStrings.text(61361) : "")));
    c->setIcon(0, listImage(used ? 9 : 3));
    setKind(c, kFolder);
    c->setData(0, kNumber, fo.number);
    // The edited definition's folder becomes the current item and is remembered in marked_, so
    // that accept() can free it when another folder is chosen.
    if (matchesEdited(f, external) && editedDef_.FolderId == fo.number) {
      tree_->setCurrentItem(c);
      marked_ = c;
    }
  }
}

// Servers already in the browser are shown directly; a search starts only when serverList is
// empty. If ShowDM hides all the servers in it, the list is still not empty and no search starts.
void DefinitionDialog::displayTree() {
  retrieveDialogInfo();
  const int showDM = settings_.options().ShowDM;
  QTreeWidgetItem* expand = nullptr;
  const std::vector<ServerPtr> found = browser_.servers();
  if (!found.empty()) {
    for (const ServerPtr& s : found) {
      const BrowseServer::Fields f = s->fields();
      if (!shownInTree(f, showDM)) continue;
      QTreeWidgetItem* item = addServerItem(s, false);
      if (matchesEdited(f, false)) expand = item;
    }
  } else {
    // The waiting item is not entered in servers_, so expanded(), serverOf() and the delete
    // command do not take it for a server.
    searching_ = new QTreeWidgetItem(tree_);
    searching_->setText(0, qtext(61244));
    searching_->setIcon(0, listImage(0));
    setKind(searching_, kPlaceholder);
    browser_.startSearch([this](const Browser::SearchOutcome& o) { searchDone(o); });
  }
  for (const ServerPtr& s : browser_.extServers()) {
    QTreeWidgetItem* item = addServerItem(s, true);
    if (matchesEdited(s->fields(), true)) expand = item;
  }
  // Done last, when the item has its children: expanding a server with a placeholder starts its
  // listing through expanded().
  if (expand != nullptr) expand->setExpanded(true);
}

// Runs on the GUI thread when the search ends. On failure an error item takes the top place and
// the external servers stay below it.
void DefinitionDialog::searchDone(const Browser::SearchOutcome& o) {
  const int index = tree_->indexOfTopLevelItem(searching_);
  if (index >= 0) delete tree_->takeTopLevelItem(index);
  searching_ = nullptr;
  if (o.failed) {
    auto* e = new QTreeWidgetItem();
    e->setText(0, q(o.errorText));
    e->setIcon(0, listImage(1));
    setKind(e, kError);
    tree_->insertTopLevelItem(0, e);
    return;
  }
  const int showDM = settings_.options().ShowDM;
  QTreeWidgetItem* expand = nullptr;
  int at = 0;
  for (const ServerPtr& s : o.added) {
    const BrowseServer::Fields f = s->fields();
    if (!shownInTree(f, showDM)) continue;  // kept in serverList, not shown
    // addServerItem appends below the external servers, so the item is taken out and put in at
    // position at. With two external servers present, the first two found go to 0 and 1, and the
    // external ones move to 2 and 3.
    QTreeWidgetItem* item = addServerItem(s, false);
    tree_->takeTopLevelItem(tree_->indexOfTopLevelItem(item));
    tree_->insertTopLevelItem(at++, item);  // found servers before the external ones
    if (matchesEdited(f, false)) expand = item;
  }
  // Expansion waits until the moves are over, since taking an item out of the tree loses its
  // expanded state.
  if (expand != nullptr) expand->setExpanded(true);
}

// Starts a listing only for a server whose first child is a placeholder not yet started. Folders
// and error items fail that test, so opening such a server again starts nothing.
void DefinitionDialog::expanded(QTreeWidgetItem* item) {
  auto it = servers_.find(item);
  if (it == servers_.end() || item->childCount() == 0) return;
  QTreeWidgetItem* first = item->child(0);
  if (kindOf(first) != kPlaceholder || first->data(0, kStarted).toInt() != 0) return;
  // Set before the thread starts, so collapsing and expanding the server while it is being listed
  // does not ask for a second listing.
  first->setData(0, kStarted, 1);
  browser_.startListing(it->second, [this](const Browser::ListOutcome& o) { listDone(o); });
}

// Looks the item up by its server record and not by a kept item pointer, which a refresh or
// deletion would leave dangling. Placeholders are removed from the last child to the first,
// because each removal shifts the indexes after it.
void DefinitionDialog::listDone(const Browser::ListOutcome& o) {
  QTreeWidgetItem* item = nullptr;
  for (const auto& [i, s] : servers_)
    if (s == o.server) item = i;
  if (item == nullptr) return;  // refreshed meanwhile
  // The placeholder goes; an error item or the folders take its place.
  for (int i = item->childCount() - 1; i >= 0; --i)
    if (kindOf(item->child(i)) == kPlaceholder) delete item->takeChild(i);
  // The error item stays as the first child, so expanding again does not retry; refreshing the
  // servers does.
  if (o.failed) {
    auto* e = new QTreeWidgetItem(item);
    e->setText(0, q(o.errorText));
    e->setIcon(0, listImage(1));
    setKind(e, kError);
    return;
  }
  addFolders(item, o.server);
  if (!o.server->fields().HostName.empty()) saveServers();  // a renewed identifier is kept
}

// Uses the folder list the browser already holds, passing null because that list does not say
// which folders gave a comment. Otherwise one waiting row is shown until dmDone replaces it.
void DefinitionDialog::displayList() {
  retrieveDialogInfo();
  const std::vector<DocumentManagerInfo> folders = browser_.documentManagerFolders();
  if (!folders.empty()) {
    fillDestinations(folders, nullptr);
    return;
  }
  list_->clear();
  list_->setColumnCount(1);
  list_->setHeaderLabels({" "});
  list_->setColumnWidth(0, 180);
  auto* row = new QTreeWidgetItem(list_);
  row->setText(0, qtext(61244));
  row->setIcon(0, listImage(0));
  setKind(row, kPlaceholder);
  browser_.startDocumentManager([this](const Browser::DmOutcome& o) { dmDone(o); });
}

void DefinitionDialog::dmDone(const Browser::DmOutcome& o) {
  list_->clear();
  if (o.failed) {
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, q(o.errorText));
    row->setIcon(0, listImage(1));
    setKind(row, kError);
    return;
  }
  // A successful listing without folders leaves the list empty, with no message row.
  if (o.folders.empty()) return;
  fillDestinations(o.folders, &o.hasComment);
}

// With hasComment null, an empty comment leaves its column blank. With it, a comment that was
// given but is empty shows text 61360, and one not given stays blank.
void DefinitionDialog::fillDestinations(const std::vector<DocumentManagerInfo>& folders,
                                        const std::vector<bool>* hasComment) {
  list_->clear();
  list_->setColumnCount(2);
  list_->setHeaderLabels({qtext(61255), qtext(61256)});
  list_->setColumnWidth(0, list_->fontMetrics().horizontalAdvance(qtext(61255)) + 14);
  list_->setColumnWidth(1, 155);
  const int staging = settings_.options().Folder;
  // Indexes are sorted instead of the folders, so that hasComment[i] still belongs to folders[i].
  std::vector<size_t> order;
  for (size_t i = 0; i < folders.size(); ++i)
    if (folderShown(folders[i].FolderId, staging)) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return folders[a].FolderId < folders[b].FolderId;
  });
  for (size_t i : order) {
    const DocumentManagerInfo& d = folders[i];
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, QString::number(d.FolderId));
    row->setIcon(0, listImage(3));
    setKind(row, kFolder);
    row->setData(0, kNumber, d.FolderId);
    // The bare comment is kept as data, because the shown text may be the substitute 61360.
    // accept() reads the data.
    row->setData(1, kNumber, q(d.FolderComment));
    if (hasComment == nullptr) {
      if (!d.FolderComment.empty()) row->setText(1, q(d.FolderComment));
    } else if ((*hasComment)[i]) {
      row->setText(1, d.FolderComment.empty() ? qtext(61360) : q(d.FolderComment));
    }
    if (edited_ >= 0)
      for (const DocumentManagerInfo& dest : editedDef_.destinations)
        if (dest.FolderId == d.FolderId) {
          row->setSelected(true);
          // NoUpdate leaves the selection as it is; a plain setCurrentItem would reduce several
          // selected destinations to one.
          list_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        }
  }
}

// Gives null for items that are not servers: folders, placeholders and error items are not in
// servers_.
ServerPtr DefinitionDialog::serverOf(QTreeWidgetItem* item) const {
  auto it = servers_.find(item);
  return it == servers_.end() ? nullptr : it->second;
}

QTreeWidgetItem* DefinitionDialog::menuTarget() const { return tree_->currentItem(); }

// A click on an item makes it current first, so the command applies to what was clicked. A click
// on empty space keeps the current item as the target.
void DefinitionDialog::treeMenu(const QPoint& pos) {
  if (QTreeWidgetItem* at = tree_->itemAt(pos)) tree_->setCurrentItem(at);
  QMenu menu(this);
  menu.setObjectName("menu135");
  QAction* add = menu.addAction(qtext(kMenuText + 32793));
  QAction* del = menu.addAction(qtext(kMenuText + 32782));
  QAction* refresh = menu.addAction(qtext(kMenuText + 32783));
  QTreeWidgetItem* target = menuTarget();
  // Delete is offered for top-level servers only; a folder, the waiting item or an error item
  // disables it.
  del->setEnabled(target != nullptr && target->parent() == nullptr && serverOf(target) != nullptr);
  // exec runs an event loop in which browse results can arrive and change the tree, so
  // deleteServer looks up its target anew.
  QAction* chosen = menu.exec(tree_->viewport()->mapToGlobal(pos));
  if (chosen == add) addServer();
  else if (chosen == del) deleteServer();
  else if (chosen == refresh) refreshServers();
}

void DefinitionDialog::listMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.setObjectName("menu139");
  QAction* refresh = menu.addAction(qtext(kMenuText + 32784));
  if (menu.exec(list_->viewport()->mapToGlobal(pos)) == refresh) refreshDestinations();
}

// Stores the whole list of external servers, so the browser's list must be changed before this is
// called.
void DefinitionDialog::saveServers() { settings_.setServers(browser_.storedExtServers()); }

// Unlike the listings, the capability call runs on the GUI thread and holds up the dialog until it
// returns.
void DefinitionDialog::addServer() {
  AddServerDialog ask(this, lastHost_);
  if (ask.exec() != QDialog::Accepted) return;
  // Kept before the lookup, so after a failure the next attempt starts with the same name.
  lastHost_ = ask.host();
  const std::string host = lastHost_.toStdString();
  BrowseCalls::Unit unit;
  int detail = 0;
  // A zero identifier together with a host name asks for the unit by host name.
  const int rc = calls_.capability(host.c_str(), SLMID{}, &unit, &detail);
  if (rc != 0) {
    traceNumber("OnAddServer: GetFUCapability error=", rc);
    // Result 10000 shows the detail number, 10001 has a text of its own, and other failures show
    // the result itself.
    if (rc == 10000) showBox(this, fillNumbers(qtext(61257), {detail}), QMessageBox::Ok, QMessageBox::Warning);
    else if (rc == 10001) showBox(this, qtext(61259), QMessageBox::Ok, QMessageBox::Warning);
    else showBox(this, fillNumbers(qtext(61258), {rc}), QMessageBox::Ok, QMessageBox::Warning);
    return;
  }
  // Covers found and external servers alike, so one unit is not added twice under different names.
  // If ShowDM hides the known server, the message appears but there is no item to select.
  if (browser_.findById(unit.SlmId) != nullptr) {
    showBox(this, qtext(61364));
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
      ServerPtr s = serverOf(tree_->topLevelItem(i));
      if (s && sameId(s->fields().SlmId, unit.SlmId)) {
        tree_->setCurrentItem(tree_->topLevelItem(i));
        break;
      }
    }
    return;
  }
  // listed stays false, so the new item gets a placeholder and its folders are fetched on the
  // first expansion.
  BrowseServer::Fields f;
  f.hFU = unit.hFU;
  f.SlmId = unit.SlmId;
  f.HostName = host;
  f.FUName = unit.name;
  auto s = std::make_shared<BrowseServer>(std::move(f));
  browser_.appendExtServer(s);
  saveServers();
  addServerItem(s, true);
}

// The shared pointer s keeps the record alive after its map entry and item are gone, so it can
// still be examined and removed from the browser.
void DefinitionDialog::deleteServer() {
  QTreeWidgetItem* target = menuTarget();
  ServerPtr s = target != nullptr && target->parent() == nullptr ? serverOf(target) : nullptr;
  if (!s) return;
  if (showBox(this, qtext(61254), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) !=
      QMessageBox::Ok)
    return;
  // Has to come before the delete, which destroys the child folders: marked_ would otherwise point
  // to a freed item.
  if (marked_ != nullptr && marked_->parent() == target) marked_ = nullptr;
  servers_.erase(target);
  delete target;
  const bool external = !s->fields().HostName.empty();
  browser_.removeServer(s);
  // Servers found by the search are not part of the stored list, so removing one needs no save.
  if (external) saveServers();
}

// The browser goes first: it cuts off running threads and empties serverList, which makes
// displayTree search again. The item pointers are dropped before clear() frees the items.
void DefinitionDialog::refreshServers() {
  browser_.refreshServers();
  servers_.clear();
  marked_ = nullptr;
  searching_ = nullptr;
  tree_->clear();
  displayTree();
}

void DefinitionDialog::refreshDestinations() {
  browser_.refreshDestinations();
  list_->clear();
  displayList();
}

// Gathers the input, lets takeDefinition judge it, and changes folder marks and settings only once
// that gives no message. A refusal therefore leaves the dialog open and the data as it was.
void DefinitionDialog::accept() {
  TakeInput in;
  QTreeWidgetItem* item = tree_->currentItem();
  ServerPtr server;
  if (item == nullptr) in.pick = TreePick::None;
  else if (item->parent() == nullptr) in.pick = serverOf(item) ? TreePick::ServerItem : TreePick::OtherRoot;
  else if (kindOf(item) != kFolder || !(server = serverOf(item->parent()))) in.pick = TreePick::Placeholder;
  else {
    in.pick = TreePick::Folder;
    in.server = server->fields();
    // The folder is taken from the record and not from the item's label, which may carry the used
    // suffix. The record also supplies the used flag for the check.
    const uint32_t number = item->data(0, kNumber).toUInt();
    for (const FolderInfo& f : in.server.folders)
      if (f.number == number) in.folder = f;
  }
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list_->topLevelItem(i);
    if (!row->isSelected()) continue;
    // A selected waiting or error row is not a destination; it is reported to takeDefinition
    // instead of being skipped silently.
    if (kindOf(row) != kFolder) in.destinationMissing = true;
    else in.destinations.push_back({row->data(0, kNumber).toUInt(), row->data(1, kNumber).toString().toStdString()});
  }
  in.password = password_->text().toStdString();
  in.owner = owner_->text().toStdString();
  in.comment = comment_->text().toStdString();
  // Read again because the list may have changed since the dialog opened; editing replaces the
  // entry at the old index.
  std::vector<TransferInfo> list = settings_.transfers();
  if (edited_ >= 0 && static_cast<size_t>(edited_) >= list.size()) {
    QDialog::accept();  // the definition is gone: nothing changes
    return;
  }
  in.edited = edited_;
  const TakeResult r = takeDefinition(list, in);
  if (r.message != 0) {
    showBox(this, qtext(r.message));
    return;
  }
  // Folder marks: the definition's old folder is free again, the chosen one is used.
  if (marked_ != nullptr && marked_ != item) {
    // Reached only when a different folder was chosen. The old one loses its used flag, suffix and
    // icon, so it can be picked again without a refresh.
    if (ServerPtr old = serverOf(marked_->parent())) {
      const uint32_t number = marked_->data(0, kNumber).toUInt();
      old->setUsed(number, false);
      for (const FolderInfo& f : old->fields().folders)
        if (f.number == number) marked_->setText(0, q(folderLabel(f.number, f.comment)));
      marked_->setIcon(0, listImage(3));
    }
  }
  // server is null for every pick except a folder, so this relies on takeDefinition returning a
  // message for the other picks.
  if (!in.folder.used) {
    server->setUsed(in.folder.number, true);
    item->setIcon(0, listImage(9));
    item->setText(0, q(folderLabel(in.folder.number, in.folder.comment) + kQelwmcpyStrings.text(61361)));
  }
  if (edited_ >= 0) {
    list[static_cast<size_t>(edited_)] = r.definition;
    settings_.setTransfers(list);
    traceLine("CTDefDlg::OnOK() definition changed.");
    if (changed_) changed_();
    QDialog::accept();
    return;
  }
  // In add mode the dialog stays open for further definitions. The chosen folder is already marked
  // used in its record, so the next accept() sees it. The second button changes its text, as
  // cancelling no longer undoes what was added.
  settings_.appendTransfers({r.definition});
  traceLine("CTDefDlg::OnOK() definition added.");
  if (changed_) changed_();
  cancel_->setText(qtext(61266));
}

}  // namespace qelwmcpy
