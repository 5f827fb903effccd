// qelwmcpydlg.h - the transfer definition dialog (130) and the add-server dialog (134).
//
// The dialog shows the servers of the browse model in a tree (found servers, then the external
// ones) and the local document manager's folders in a list, fetched by the browse threads; the
// threads' results arrive as queued calls on the GUI thread and are dropped once the dialog is
// gone (its destructor clears the contexts' alive flags). Add mode (no edited definition)
// appends a definition at each OK and stays open; properties mode changes one definition and
// closes. Every change is written through the settings model at once. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "qelwmcpybrw.h"
#include "qelwmcpymdl.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qelwmcpy {

// Limits an edit to maxBytes bytes of UTF-8: a change that would pass the limit is cut back to
// it, never inside a character.
void limitEditBytes(QLineEdit* edit, size_t maxBytes);

class AddServerDialog : public QDialog {
 public:
  AddServerDialog(QWidget* parent, const QString& host);
  QString host() const;
  QLineEdit* hostEdit() const { return host_; }
  void accept() override;

 private:
  QLineEdit* host_;
};

class DefinitionDialog : public QDialog {
 public:
  // edited: the index of the definition to change (properties mode), or -1 (add mode).
  // changed is called after every change of the definitions.
  DefinitionDialog(QWidget* parent, Settings& settings, Browser& browser, BrowseCalls& calls,
                   int edited, std::function<void()> changed);
  ~DefinitionDialog() override;

  QTreeWidget* tree() const { return tree_; }
  QTreeWidget* list() const { return list_; }
  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* ownerEdit() const { return owner_; }
  QLineEdit* commentEdit() const { return comment_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Commands of the pop-up menus.
  void addServer();
  void deleteServer();
  void refreshServers();
  void refreshDestinations();

  void accept() override;  // button 1: take the definition

  // Item data roles.
  enum Role { kKind = Qt::UserRole, kStarted = Qt::UserRole + 1, kNumber = Qt::UserRole + 2 };
  enum Kind { kPlaceholder = 0, kError = 1, kServer = 2, kFolder = 3 };

 private:
  void displayTree();
  void displayList();
  void retrieveDialogInfo();
  QTreeWidgetItem* addServerItem(const ServerPtr& s, bool external);
  void addFolders(QTreeWidgetItem* item, const ServerPtr& s);
  void expanded(QTreeWidgetItem* item);
  void searchDone(const Browser::SearchOutcome& o);
  void listDone(const Browser::ListOutcome& o);
  void dmDone(const Browser::DmOutcome& o);
  void fillDestinations(const std::vector<DocumentManagerInfo>& folders,
                        const std::vector<bool>* hasComment);
  void treeMenu(const QPoint& pos);
  void listMenu(const QPoint& pos);
  QTreeWidgetItem* menuTarget() const;
  ServerPtr serverOf(QTreeWidgetItem* item) const;
  void saveServers();
  bool matchesEdited(const BrowseServer::Fields& f, bool external) const;

  Settings& settings_;
  Browser& browser_;
  BrowseCalls& calls_;
  int edited_;
  TransferInfo editedDef_;
  std::function<void()> changed_;
  QString lastHost_;
  QTreeWidget* tree_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* owner_ = nullptr;
  QLineEdit* comment_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::map<QTreeWidgetItem*, ServerPtr> servers_;
  QTreeWidgetItem* searching_ = nullptr;   // the "Searching." root of a search under way
  QTreeWidgetItem* marked_ = nullptr;      // properties mode: the definition's folder item
};

}  // namespace qelwmcpy
