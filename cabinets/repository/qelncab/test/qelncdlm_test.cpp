// The folder property sheet of the version-7 cabinet: the checks of page 102 and 104 as tables,
// page 103's mapping rules and format choices, the library page's limit and dialog 106's check,
// dialog 107's changed values; offscreen, Cancel changes nothing and OK writes the pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <fstream>

#include "qeldftest.h"
#include "qelncdlm.h"
#include "qelnctxt.h"
#include "qelncui.h"
#include "qelrepo.h"
#include "qeluishot.h"
#include "qeluiwait.h"

namespace {

// Tests the folder property sheet on two levels. Most tests work on the models behind the pages
// without a window: they set the fields as an operator would, run the checks and apply the result
// to a record. The last two open the real sheet offscreen and operate its widgets from callbacks
// set up beforehand. The repository session opened for the suite stays open throughout, because
// the models read classes and attributes through it.
constexpr char kServer[] = "DLG1";
constexpr char kPassword[] = "dlg-Secret2";

// The folders already configured, with 4096 as the one whose id is taken. The list is built on the
// first call and shared by all tests; folders() gives read access, so the entry is put in through
// a cast and needs no registry.
QelncFolderList& configured() {
  static QelncFolderList list;
  static bool made = false;
  if (!made) {
    made = true;
    QelncFolderInfo f = qelnc::newFolder(4096, QelncOptions{});
    const_cast<std::map<uint32_t, QelncFolderInfo>&>(list.folders()).emplace(4096, f);
  }
  return list;
}

class FolderSheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(qelrepo::Repository::process()
                    .seed(std::string("qelrepo-seed 1\nserver \"") + kServer +
                          "\"\nuser \"op\" password \"" + kPassword +
                          "\" iterations 1000\n"
                          "attribute 1 \"Owner\" vstring length 40\n"
                          "attribute 2 \"DocNo\" long\n"
                          "attribute 3 \"Name\" vstring length 40\n"
                          "itemtype 100 \"Docs\"\nattr \"Owner\"\nattr \"DocNo\"\n"
                          "itemtype 101 \"Binder\"\nattr \"Name\"\n")
                    .ok());
    int32_t ext = 0;
    // This session lasts until TearDownTestSuite, so no test here logs on for itself.
    ASSERT_EQ(qelnc::QX_logon(kServer, "op", kPassword, &ext), 0);
    ASSERT_EQ(qelnc::QX_createFolder("Binder", {{"Name", "inbox"}}, &folderItem(), &ext), 0);
  }
  static void TearDownTestSuite() {
    int32_t ext = 0;
    qelnc::QX_logoff(&ext);
  }
  // A function-local static, because the suite's set-up is static and fills it before any test
  // object exists.
  static std::string& folderItem() {
    static std::string id;
    return id;
  }
};

TEST_F(FolderSheet, DestinationChecks) {
  struct Case {
    bool isNew;
    uint32_t recordId;
    const char* id;
    const char* cls;
    const char* item;
    int message;
  };
  // Each row has one thing wrong at most, so the message shows which check spoke. Ids run from 1
  // to 2147483647, the largest signed 32-bit value: that row passes and 2147483648 fails. 30000
  // and 30002 are within the range but reserved.
  const Case cases[] = {
      {true, 0, "", "Binder", "QI1", 0},  // an empty id takes a free one when added
      {true, 0, "abc", "Binder", "QI1", QELNC_IDS_BAD_FOLDER_ID},
      {true, 0, "0", "Binder", "QI1", QELNC_IDS_BAD_FOLDER_ID},
      {true, 0, "-5", "Binder", "QI1", QELNC_IDS_BAD_FOLDER_ID},
      {true, 0, "2147483648", "Binder", "QI1", QELNC_IDS_BAD_FOLDER_ID},
      {true, 0, "4294967295", "Binder", "QI1", QELNC_IDS_BAD_FOLDER_ID},
      {true, 0, "30000", "Binder", "QI1", QELNC_IDS_RESERVED_FOLDER},
      {true, 0, "30002", "Binder", "QI1", QELNC_IDS_RESERVED_FOLDER},
      {true, 0, "4096", "Binder", "QI1", QELNC_IDS_FOLDER_ID_USED},
      {true, 0, "2147483647", "Binder", "QI1", 0},
      {true, 0, "5000", "", "QI1", QELNC_IDS_NO_CLASS},
      {true, 0, "5000", "Binder", "", QELNC_IDS_NO_QX_FOLDER},
      {false, 4096, "4096", "Binder", "QI1", 0},  // its own id is not "in use"
  };
  for (const Case& c : cases) {
    QelncFolderInfo r = qelnc::newFolder(c.recordId, QelncOptions{});
    qelnc::FolderSheetModel m(r, configured(), c.isNew, 4);
    m.idText = c.id;
    m.folderClass = c.cls;
    m.itemId = c.item;
    EXPECT_EQ(m.checkDestination(), c.message) << c.id << " " << c.cls << " " << c.item;
    // The id can be typed for a new folder and is fixed for an existing one.
    EXPECT_EQ(m.idEditable(), c.isNew);
  }
}

TEST_F(FolderSheet, ThumbnailEndPageChecks) {
  // The end page runs from 1 to 65535; an empty text and a number with letters after it, such as
  // "1x", are refused like a value out of range.
  for (auto [text, message] : {std::pair{"1", 0}, std::pair{"65535", 0},
                               std::pair{"0", int(QELNC_IDS_BAD_THUMB_END)},
                               std::pair{"70000", int(QELNC_IDS_BAD_THUMB_END)},
                               std::pair{"", int(QELNC_IDS_BAD_THUMB_END)},
                               std::pair{"1x", int(QELNC_IDS_BAD_THUMB_END)}}) {
    qelnc::FolderSheetModel m(qelnc::newFolder(0, QelncOptions{}), configured(), true, 4);
    m.endPageText = text;
    EXPECT_EQ(m.checkThumbnails(), message) << text;
  }
}

TEST_F(FolderSheet, DocumentPageMappingsAndFormats) {
  QelncFolderInfo r = qelnc::newFolder(0, QelncOptions{});
  r.docQxClassName = "Docs";
  r.mappings = {{"owner", "Owner", std::nullopt}};
  qelnc::FolderSheetModel m(r, configured(), true, 4);
  // The class's attributes are read from the repository and come in ascending attribute id.
  EXPECT_EQ(m.documentAttributes(), (std::vector<std::string>{"Owner", "DocNo"}));
  struct Case {
    const char* input;
    const char* qx;
    bool can;
  };
  // A mapping needs a free input and a free attribute. With owner mapped to Owner, the first row
  // fails because its input is taken, the second because its attribute is; the third has both
  // free, and the last has no input.
  for (const Case& c : {Case{"owner", "DocNo", false}, Case{"comment", "Owner", false},
                        Case{"documentID", "DocNo", true}, Case{"", "DocNo", false}}) {
    EXPECT_EQ(m.canAddMapping(c.input, c.qx), c.can) << c.input << " " << c.qx;
  }
  // Ticking "per page" while the multi-page row is shown: the notice, the single-page row.
  ASSERT_EQ(m.formats().size(), 2u);
  // Row 0 is the multi-page format, which is not offered once "per page" is ticked; that is why
  // the operator gets a notice.
  m.formatRow = 0;
  bool notice = false;
  m.setPerPage(true, &notice);
  EXPECT_TRUE(notice);
  ASSERT_EQ(m.formats().size(), 1u);
  EXPECT_EQ(m.formats()[0].b, 1u);
  m.setPerPage(false, &notice);
  EXPECT_FALSE(notice);
  // Unticking brings the second format back, which shifts the rows. The selection has to follow
  // the format and not the row number, or it would fall back to the multi-page row.
  EXPECT_EQ(m.formats()[static_cast<size_t>(m.formatRow)].b, 1u);  // the shown row stays
  // Another class empties the mappings; the record's own brings them back.
  m.setDocumentClass("Binder");
  // Mappings name attributes of the old class, so they cannot stay when the class changes.
  EXPECT_TRUE(m.mappings.empty());
  m.setDocumentClass("Docs");
  EXPECT_EQ(m.mappings, r.mappings);
  m.setPerPage(true, &notice);
  QelncFolderInfo out = r;
  m.apply(&out);
  // Per page becomes one page per document, together with the single-page pair 1 and 10.
  EXPECT_EQ(out.pagesPerQxdoc, 1u);
  EXPECT_EQ(out.targetDataFormatB, 1u);
  EXPECT_EQ(out.targetDataFormatC, 10u);
}

TEST_F(FolderSheet, LibrariesLimitAndDialogCheck) {
  QelncFolderInfo r = qelnc::newFolder(0, QelncOptions{});
  r.dlls.assign(3, {"/x.so", 0, 0, "", std::nullopt});
  qelnc::FolderSheetModel m(r, configured(), true, 4);
  EXPECT_TRUE(m.canAddLibrary());
  m.libraries.push_back({"/y.so", 0, 0, "", std::nullopt});
  EXPECT_FALSE(m.canAddLibrary());  // a fifth cannot be added
  QelncFolderInfo out = r;
  m.apply(&out);
  ASSERT_EQ(out.dlls.size(), 4u);
  // Applying the model numbers the library parts in steps of 65536 from 131072, so the second
  // library gets 196608.
  EXPECT_EQ(out.dlls[1].partID, 196608u);

  const std::string so = qeldftest::scratch() + "/lib.so";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // check looks for it.
  std::ofstream(so) << "x";
  // A name must lead to an existing regular file: a missing path and a directory both give message
  // 214.
  for (auto [name, message] : {std::pair{so, 0}, std::pair{std::string("/no/such.so"), 214},
                               std::pair{qeldftest::scratch(), 214}}) {
    qelnc::LibraryModel lib{name, -1, ""};
    EXPECT_EQ(lib.check(), message) << name;
  }
  const auto classes = qelnc::contentClasses();
  ASSERT_FALSE(classes.empty());
  // The cabinet's own entry comes after those of the repository, so it has the highest key.
  EXPECT_EQ(classes.rbegin()->second.name, "UNKNOWN");
  // The second member is a position in the content class list, not an id; apply looks up position
  // 0 and stores the id found there.
  qelnc::LibraryModel lib{so, 0, "p"};
  QelncDllInfo entry;
  lib.apply(classes, &entry);
  EXPECT_EQ(entry.dataFormat, classes.at(0).id);
}

TEST_F(FolderSheet, ChangedValuesOfDialog107) {
  const std::vector<qelnc::QxPair> initial = {{"Name", ""}, {"Code", "A"}};
  // A pair is kept when its value differs from the initial one: Name went from "" to "x". Code is
  // unchanged, and Other has no initial value to compare with, so both are left out.
  EXPECT_EQ(qelnc::collectChangedValues({{"Name", "x"}, {"Code", "A"}, {"Other", "y"}}, initial),
            (std::vector<qelnc::QxPair>{{"Name", "x"}}));
  EXPECT_TRUE(qelnc::collectChangedValues({{"Name", ""}}, initial).empty());
}

TEST_F(FolderSheet, TypeNamesAndDeleteQuestions) {
  EXPECT_EQ(qelnc::attributeTypeName(1), "VSTRING");
  EXPECT_EQ(qelnc::attributeTypeName(9), "TIMESTAMP");
  // A type number without a name gives "UNDEFINED" and not an empty text.
  EXPECT_EQ(qelnc::attributeTypeName(18), "UNDEFINED");
  QelncFolderList list;
  QelncFolderInfo used = qelnc::newFolder(4500, QelncOptions{});
  used.folderName = "Invoices";
  used.fldQxItemId = "QI000000000042";
  const_cast<std::map<uint32_t, QelncFolderInfo>&>(list.folders()).emplace(4500, used);
  // An item that a configured folder uses gets a question naming that folder's id and name; any
  // other item gets the plain question.
  const std::string q = qelnc::deleteItemQuestion(list, "QI000000000042");
  EXPECT_NE(q.find("4500"), std::string::npos) << q;
  EXPECT_NE(q.find("Invoices"), std::string::npos) << q;
  EXPECT_EQ(qelnc::deleteItemQuestion(list, "QI000000000043"), qelnc::text(QELNC_IDS_DELETE_ITEM));
}

TEST_F(FolderSheet, OffscreenNewRepositoryFolderThroughDialog107) {
  QelncFolderInfo record = qelnc::newFolder(0, QelncOptions{});
  record.fldQxClassName = "Binder";
  // Set up before runFolderSheet, which returns only when the sheet is closed. Each callback
  // returns false while its window is not there yet and true once it has done its work.
  qelui::whenShown([] {
    auto* sheet = qelui::topLevel<QDialog>("folderSheet");
    if (sheet == nullptr) return false;
    // The step for dialog 107 has to be waiting before add1010 is clicked at the end of this
    // callback, since that click opens the dialog.
    qelui::whenShown([] {
      auto* d107 = qelui::topLevel<QDialog>("dialog107");
      if (d107 == nullptr) return false;
      auto* attrs = d107->findChild<QTreeWidget*>("attrs1032");
      // Column 2 of the attribute list holds the value; this sets the Name of the new folder item.
      attrs->topLevelItem(0)->setText(2, "outbox");
      qelui::shot(d107, "dialog107");
      d107->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      qelui::whenShown([] {
        auto* again = qelui::topLevel<QDialog>("folderSheet");
        // The sheet exists behind dialog 107 all the time, so finding it is not enough: OK may be
        // clicked only after the dialog has gone.
        if (again == nullptr || qelui::topLevel<QDialog>("dialog107") != nullptr) return false;
        again->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return true;
      });
      return true;
    });
    sheet->findChild<QPushButton*>("add1010")->click();
    return true;
  });
  ASSERT_TRUE(qelnc::runFolderSheet(nullptr, &record, configured(), true, 4));
  ASSERT_FALSE(record.fldQxItemId.empty());
  // The id must be that of a new item, not the suite's own folder; its value is then read back
  // from the repository to prove the item was really created there.
  EXPECT_NE(record.fldQxItemId, folderItem());
  qelnc::QxAttrDefs defs;
  std::vector<std::string> values;
  ASSERT_EQ(qelnc::QX_readFolderAttrs("Binder", record.fldQxItemId, &defs, &values), 0);
  EXPECT_EQ(values, std::vector<std::string>{"outbox"});
}

TEST_F(FolderSheet, OffscreenCancelChangesNothingAndOkWritesThePages) {
  QelncFolderInfo record = qelnc::newFolder(0, QelncOptions{});
  record.fldQxClassName = "Binder";
  // Class and item are filled in beforehand, so the destination check lets OK through once an id
  // is typed.
  record.fldQxItemId = folderItem();
  record.docQxClassName = "Docs";
  const QelncFolderInfo before = record;
  // Cancel comes first: the same record then enters the OK round unchanged, and both rounds make
  // the same edits.
  for (bool ok : {false, true}) {
    qelui::whenShown([ok] {
      auto* sheet = qelui::topLevel<QDialog>("folderSheet");
      if (sheet == nullptr) return false;
      sheet->findChild<QLineEdit*>("name1007")->setText("Edited");
      sheet->findChild<QLineEdit*>("id1006")->setText("5001");
      if (ok) qelui::shot(sheet, "folderSheet102");
      auto* tabs = sheet->findChild<QTabWidget*>("pages");
      // Moving to the second page before the button is pressed shows that OK also takes over the
      // edits of a page no longer in view.
      tabs->setCurrentIndex(1);
      if (ok) qelui::shot(sheet, "folderSheet103");
      auto* box = sheet->findChild<QDialogButtonBox*>();
      box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
      return true;
    });
    const bool confirmed = qelnc::runFolderSheet(nullptr, &record, configured(), true, 4);
    EXPECT_EQ(confirmed, ok);
    if (!ok) {
      EXPECT_EQ(record.folderName, before.folderName);
      EXPECT_EQ(record.id, before.id);
    } else {
      EXPECT_EQ(record.folderName, "Edited");
      EXPECT_EQ(record.id, 5001u);
      EXPECT_EQ(record.fldQxItemId, folderItem());
    }
  }
}

}  // namespace

// The windows need the application object, made once for every test and gone before the end.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("LC_ALL", "C", 1);
  // Built after the environment is set, because Qt chooses its platform when the application
  // object is constructed, and before any test can create a widget.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
