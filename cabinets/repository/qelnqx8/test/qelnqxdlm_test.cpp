// The version-8 folder property sheet against a seeded repository: page 103's checks as a
// table, the digit-aware mapping sort, the Apply rebuild of the mappings, the library page's
// text flag and dialog 106's MIME order, page 102's delete questions, dialog 107's changed
// values; offscreen, page 103 keeps a required attribute without a default, and the sheet's OK
// writes the rebuilt mappings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "qeldftest.h"
#include "qelnctxt.h"
#include "qelnqxcon.h"
#include "qelnqxdlm.h"
#include "qelnqxtxt.h"
#include "qelnqxui.h"
#include "qelrepo.h"
#include "qeluishot.h"
#include "qeluiwait.h"

namespace {

using namespace qelnqx;

constexpr char kServer[] = "DLG8";
constexpr char kPassword[] = "dlg8-Secret";

// One connection serves the whole suite, unlike a fixture that connects for each test. The sheet
// model and the QX_ calls both work on it, so a test must not disconnect. The list_ member is new
// and empty for each test.
class Qx8Sheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Docs carries the three attribute cases the mapping rules depend on: Owner is required
    // without a default, DocNo is optional without one, and Title has the default "untitled".
    // Notes is the text-searchable counterpart, and Binder is the type of the folder items.
    ASSERT_TRUE(qelrepo::Repository::process()
                    .seed(std::string("qelrepo-seed 1\nserver \"") + kServer +
                          "\"\nuser \"op\" password \"" + kPassword +
                          "\" iterations 1000\n"
                          "attribute 1 \"Owner\" vstring length 40\n"
                          "attribute 2 \"DocNo\" long\n"
                          "attribute 3 \"Title\" vstring length 40\n"
                          "attribute 4 \"Name\" vstring length 40\n"
                          "mime 5 \"application/zip\" \"Archive\"\n"
                          "itemtype 100 \"Docs\" part \"KQRBASE\"\nattr \"Owner\" required\n"
                          "attr \"DocNo\"\nattr \"Title\" default \"untitled\"\n"
                          "itemtype 101 \"Binder\" part \"KQRBASE\"\nattr \"Name\"\n"
                          "itemtype 102 \"Notes\" text part \"KQRBASE\" part \"KQRBASETEXT\"\n"
                          "attr \"Title\"\n")
                    .ok());
    int32_t code = 0;
    ASSERT_EQ(QX_connect(kServer, "op", kPassword, &code), 0);
    // The folder must exist before record() is called, because the record copies its item id and
    // pid.
    ASSERT_EQ(QX_createFolder("Binder", {{"Name", "inbox"}}, &folder(), &code), 0);
  }
  static void TearDownTestSuite() {
    int32_t code = 0;
    QX_disconnect(&code);
  }
  // The local static holds the one folder reference of the suite: SetUpTestSuite fills it through
  // the returned reference and the tests read it afterwards.
  static QxItemRef& folder() {
    static QxItemRef ref;
    return ref;
  }
  // An existing folder of Docs with one mapping and one library.
  static QelncFolderInfo record() {
    QelncFolderInfo r = qelnc::newFolder(4100, QelncOptions{});
    r.fldQxClassName = "Binder";
    r.fldQxItemId = folder().itemId;
    r.fldQxItemPid = folder().pid;
    r.docQxClassName = "Docs";
    r.attrExtCount = 0;
    r.mappings = {{"owner", "Owner", "nobody"}};
    // The 5 is the id of the seeded MIME type application/zip, which the library page shows as
    // "Archive".
    r.dlls = {{"/lib/x.so", 5, 0x20000, "", 1}};
    return r;
  }
  QelncFolderList list_;
};

TEST(Qx8SheetRules, DigitAwareCompare) {
  struct Case {
    const char *a, *b;
    int sign;
  };
  // Runs of digits compare as numbers, so "a2" comes before "a10", and "a010" after "a9" although
  // plain text order would put it first. Letters before the digits decide earlier, as in "b1" and
  // "a10", and a prefix sorts first. The result is exactly -1, 0 or 1.
  for (const Case& c : {Case{"a2", "a10", -1}, Case{"comment.2", "comment.10", -1},
                        Case{"a010", "a9", 1}, Case{"b1", "a10", 1}, Case{"abc", "abd", -1},
                        Case{"x", "x", 0}, Case{"a", "a1", -1}}) {
    EXPECT_EQ(compareDigitAware(c.a, c.b), c.sign) << c.a << " " << c.b;
  }
}

TEST_F(Qx8Sheet, DocumentPageChecks) {
  // The third argument opens the model for a folder being added. Its addFlag stays 0 until the
  // document page has been left successfully.
  FolderSheetModel m(record(), list_, true, 4);
  EXPECT_EQ(m.addFlag, 0);
  m.docType.clear();
  int32_t rc = 0;
  EXPECT_EQ(m.leaveDocument(&rc), QELNQX_IDS_NO_DOC_ITEM_TYPE);
  // The record's own type: its defaults seed the table; Title takes the definition's.
  m.chooseDocType("Docs", false);
  ASSERT_EQ(m.attrs.size(), 3u);
  EXPECT_TRUE(m.attrs[0].required);
  // "nobody" comes from the record's own mapping of Owner, since the item type defines no default
  // for it.
  EXPECT_EQ(m.attrs[0].defaultValue, "nobody");
  EXPECT_EQ(m.attrs[2].defaultValue, "untitled");
  EXPECT_EQ(m.attrs[1].typeName, "LONG");
  EXPECT_EQ(m.leaveDocument(&rc), 0);
  EXPECT_EQ(m.addFlag, 1);
  // Another type empties the mappings and clears the add flag; the record's type restores them.
  m.chooseDocType("Notes", true);
  EXPECT_TRUE(m.mappings.empty());
  EXPECT_EQ(m.addFlag, 0);
  m.chooseDocType("Docs", true);
  ASSERT_EQ(m.mappings.size(), 1u);
  // A required attribute without a default keeps the page, even while it is mapped.
  std::vector<AttrRow> rows = m.attrs;
  rows[0].defaultValue.clear();
  // The missing default is reported when the rows are applied, and leaving the page is refused
  // with the same message until the second call supplies "x".
  EXPECT_EQ(m.applyDefaultRows(rows), QELNQX_IDS_REQUIRED_DEFAULT);
  EXPECT_EQ(m.leaveDocument(&rc), QELNQX_IDS_REQUIRED_DEFAULT);
  rows[0].defaultValue = "x";
  EXPECT_EQ(m.applyDefaultRows(rows), 0);
  EXPECT_EQ(m.leaveDocument(&rc), 0);
  // Dialog 109.
  struct Ext {
    const char* text;
    int message;
  };
  // The accepted range ends at 64; a negative number and a text that is no number get the same
  // message as 65. The order matters, because the last accepted text, 3, stays in force for the
  // input list below.
  for (const Ext& e : {Ext{"65", QELNQX_IDS_EXTENSION_RANGE}, Ext{"-1", QELNQX_IDS_EXTENSION_RANGE},
                       Ext{"x", QELNQX_IDS_EXTENSION_RANGE}, Ext{"64", 0}, Ext{"3", 0}}) {
    EXPECT_EQ(m.setExtensionText(e.text), e.message) << e.text;
  }
  const std::vector<std::string> inputs = m.inputAttributes();
  // With the extension count at 3 the list has nine names and ends at "comment.2"; in the same way
  // a count of 11 reaches "comment.10".
  ASSERT_EQ(inputs.size(), 9u);
  EXPECT_EQ(inputs[2], "owner");
  EXPECT_EQ(inputs[8], "comment.2");
  EXPECT_TRUE(m.textFlag == false);
}

TEST_F(Qx8Sheet, MappingSortAndTheApplyRebuild) {
  FolderSheetModel m(record(), list_, false, 4);
  m.chooseDocType("Docs", false);
  m.mappings = {{"comment.10", "DocNo"}, {"comment.2", "Title"}, {"a10", "X"}, {"a2", "Y"}};
  // The first sort by a column is ascending. Plain text order would put "a10" before "a2" and
  // "comment.10" before "comment.2".
  m.sortMappings(0);
  std::vector<std::string> order;
  for (const MappingRow& r : m.mappings) order.push_back(r.input);
  EXPECT_EQ(order, (std::vector<std::string>{"a2", "a10", "comment.2", "comment.10"}));
  m.sortMappings(0);  // the same column again: reversed
  EXPECT_EQ(m.mappings.front().input, "comment.10");
  // Apply: the rows of list 1016 in list order; X and Y are no attributes of Docs and go;
  // Owner, not mapped, keeps its default; DocNo without input nor default would not be kept.
  QelncFolderInfo out;
  ASSERT_EQ(m.apply(&out), 0);
  // The result has one row for each kept attribute, in the order Docs declares them. Title is
  // mapped and still carries its default "untitled", so an input and a default can stand in the
  // same row.
  EXPECT_EQ(out.mappings, (std::vector<QelncAttrMapping>{{"", "Owner", "nobody"},
                                                         {"comment.10", "DocNo", ""},
                                                         {"comment.2", "Title", "untitled"}}));
  EXPECT_EQ(out.fldQxItemPid, folder().pid);
  // Without mappings only the defaults are left: Owner with "nobody" and Title with "untitled"
  // make the two rows.
  m.mappings.clear();
  ASSERT_EQ(m.apply(&out), 0);
  EXPECT_EQ(out.mappings.size(), 2u);  // DocNo has neither
  FolderSheetModel added(record(), list_, true, 4);
  // The model was opened for adding and the document page has not been left yet, so apply refuses
  // instead of building a record.
  EXPECT_EQ(added.apply(&out), QELNQX_IDS_DOCUMENT_FIRST);
}

TEST_F(Qx8Sheet, LibraryPageTextFlagAndMimeOrder) {
  for (const char* type : {"Docs", "Notes"}) {
    QelncFolderInfo r = record();
    r.docQxClassName = type;
    FolderSheetModel m(r, list_, false, 4);
    EXPECT_EQ(m.openLibraries(), 0);
    const bool text = std::string(type) == "Notes";
    EXPECT_EQ(m.textFlag, text);
    // The record has the flag at 1. Opening the libraries brings it in line with the document
    // type, so it becomes 0 for Docs and stays 1 for Notes.
    EXPECT_EQ(m.libraries[0].textEnable, std::optional<uint32_t>(text ? 1 : 0)) << type;
    EXPECT_EQ(m.mimeName(5), "Archive");
    EXPECT_EQ(m.mimeName(0), "");
    const std::vector<QxMimeType> sorted = LibraryModel::sortedMimeTypes(m.mimeTypes);
    std::vector<std::string> names;
    for (const QxMimeType& t : sorted) names.push_back(t.displayName);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "Archive");
    LibraryModel d = LibraryModel::open(r.dlls[0], sorted, m.textFlag);
    EXPECT_EQ(d.textEnable, text);
    // mimeRow is a position in the sorted list and not a MIME id, so open and apply must be given
    // the same sorted list.
    EXPECT_EQ(sorted[static_cast<size_t>(d.mimeRow)].id, 5);
    d.mimeRow = 1;
    // Even with the box set to true, apply writes 0 when the document type is not text-searchable;
    // the type's flag overrules the dialog's.
    d.textEnable = true;
    QelncDllInfo e = r.dlls[0];
    d.apply(sorted, m.textFlag, &e);
    EXPECT_EQ(e.dataFormat, sorted[1].id);
    EXPECT_EQ(e.textEnable, std::optional<uint32_t>(text ? 1 : 0));
  }
  // A version-7 library (data format 0 after the read) opens without a data format.
  const std::vector<QxMimeType> none;
  // A row of -1 means that nothing is selected, here because no MIME type matches.
  EXPECT_EQ(LibraryModel::open({"/lib/x.so", 0, 0, "", 0}, none, true).mimeRow, -1);
}

TEST_F(Qx8Sheet, DeleteQuestionsAndChangedValues) {
  QelncFolderList used;
  QelncFolderInfo user = record();
  user.folderName = "Used here";
  // folders() gives only a const view, so the cast puts the record straight into the map. That
  // makes the folder item count as used by "Used here".
  const_cast<std::map<uint32_t, QelncFolderInfo>&>(used.folders()).emplace(4100, user);
  int32_t code = 0;
  QxItemRef empty, filled, doc;
  ASSERT_EQ(QX_createFolder("Binder", {{"Name", "e"}}, &empty, &code), 0);
  ASSERT_EQ(QX_createFolder("Binder", {{"Name", "f"}}, &filled, &code), 0);
  ASSERT_EQ(QX_createDocument("Docs", {{"Owner", "o"}}, &doc, &code), 0) << QX_getLastErrorText();
  ASSERT_EQ(QX_finishDocument(&code), 0);
  // This files the Docs document finished just above, which makes filled the folder with content
  // while empty stays without any.
  ASSERT_EQ(QX_addToFolder(filled, &code), 0);
  FolderSheetModel m(record(), used, false, 4);
  // deleteQuestion is given only an item id, so the model has to be told beforehand which pid
  // belongs to it.
  m.notePid(folder().itemId, folder().pid);
  m.notePid(empty.itemId, empty.pid);
  m.notePid(filled.itemId, filled.pid);
  int32_t rc = 0;
  // There are three different questions: an item used by a configured folder names that folder,
  // one with filed documents gets its own warning, and an unused empty one gets the plain
  // question.
  EXPECT_NE(m.deleteQuestion(folder().itemId, &rc).find("Used here"), std::string::npos);
  EXPECT_EQ(m.deleteQuestion(filled.itemId, &rc), text(QELNQX_IDS_DELETE_FILED));
  EXPECT_EQ(m.deleteQuestion(empty.itemId, &rc), text(QELNC_IDS_DELETE_ITEM));
  EXPECT_EQ(rc, 0);
  // The first list holds the new values and the second the old ones. A was cleared and is kept
  // with its empty text, B is unchanged and drops out, and C was empty before and is kept.
  EXPECT_EQ(collectChangedValues({{"A", ""}, {"B", "2"}, {"C", "3"}},
                                 {{"A", "1"}, {"B", "2"}, {"C", ""}}),
            (QxValueList{{"A", ""}, {"C", "3"}}));
}

TEST_F(Qx8Sheet, OffscreenRequiredDefaultKeepsThePageThenOkWritesTheRebuild) {
  QelncFolderInfo r = record();
  r.mappings = {{"comment.10", "Title", ""}, {"owner", "Owner", ""}, {"comment.2", "DocNo", ""}};
  r.attrExtCount = 11;  // the record's Title default "" stands before the definition's
  // The callbacks capture nothing, so what they record must be static to be readable after the
  // sheet has closed.
  static bool warned = false;
  static std::vector<std::string> sortedInputs;
  // runFolderSheet does not return until the sheet is closed, so the whole script is set up before
  // it. A callback returns false while its window is not there yet and true once its step is done.
  qelui::whenShown([] {
    auto* sheet = qelui::topLevel<QDialog>("folderSheet");
    if (sheet == nullptr) return false;
    auto* tabs = sheet->findChild<QTabWidget*>("pages");
    tabs->setCurrentIndex(1);
    auto* maps = sheet->findChild<QTreeWidget*>("maps1020");
    // Emitting the header's signal stands in for a click on the first column, which sorts the
    // mappings by input name.
    emit maps->header()->sectionClicked(0);
    for (int i = 0; i < maps->topLevelItemCount(); ++i) {
      sortedInputs.push_back(maps->topLevelItem(i)->text(0).toStdString());
    }
    qelui::shot(sheet, "qx8sheet103");
    // Owner is required and has no default: leaving the page warns and keeps it.
    qelui::whenShown([] {
      auto* box = qelui::topLevel<QMessageBox>();
      if (box == nullptr) return false;
      warned = box->text().toStdString() == text(QELNQX_IDS_REQUIRED_DEFAULT);
      qelui::shot(box, "qx8warning221");
      box->button(QMessageBox::Ok)->click();
      qelui::whenShown([] {
        auto* again = qelui::topLevel<QDialog>("folderSheet");
        // The next step waits until the message box is gone, so that the page index is read after
        // the refused change has been settled.
        if (again == nullptr || qelui::topLevel<QMessageBox>() != nullptr) return false;
        auto* t = again->findChild<QTabWidget*>("pages");
        if (t->currentIndex() != 1) return true;  // the test fails below
        // The default through dialog 110.
        qelui::whenShown([] {
          auto* d110 = qelui::topLevel<QDialog>("dialog110");
          if (d110 == nullptr) return false;
          // Row 0 is Owner, and column 3 holds its default value.
          d110->findChild<QTreeWidget*>("attrs1065")->topLevelItem(0)->setText(3, "nobody");
          qelui::shot(d110, "qx8dialog110");
          d110->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
          // The sheet's OK may be pressed only after dialog 110 has closed, so this step waits for
          // it to disappear.
          qelui::whenShown([] {
            auto* s = qelui::topLevel<QDialog>("folderSheet");
            if (s == nullptr || qelui::topLevel<QDialog>("dialog110") != nullptr) return false;
            s->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return true;
          });
          return true;
        });
        // The click opens dialog 110 and waits in it, so the callback that fills it in has to be
        // registered first.
        again->findChild<QPushButton*>("defaults1021")->click();
        return true;
      });
      return true;
    });
    // This page change triggers the check on page 103 and with it the warning.
    tabs->setCurrentIndex(2);
    return true;
  });
  ASSERT_TRUE(runFolderSheet(nullptr, &r, list_, false, 4));
  EXPECT_TRUE(warned);
  EXPECT_EQ(sortedInputs, (std::vector<std::string>{"comment.2", "comment.10", "owner"}));
  // The rows follow the attribute order of Docs, not the sorted order on screen: owner comes first
  // here but last in the list. Title keeps the record's empty default instead of "untitled".
  EXPECT_EQ(r.mappings, (std::vector<QelncAttrMapping>{{"owner", "Owner", "nobody"},
                                                       {"comment.2", "DocNo", ""},
                                                       {"comment.10", "Title", ""}}));
  EXPECT_EQ(r.attrExtCount, std::optional<uint32_t>(11));
}

TEST_F(Qx8Sheet, OffscreenLibraryPageWithoutTextSearchAndAVersion7Library) {
  QelncFolderInfo r = record();
  r.dlls.push_back({"/lib/v7.so", 73, 0x30000, "q", std::nullopt});  // a version-7 entry
  // The copy is taken before the sheet runs, to compare the libraries after Cancel.
  const QelncFolderInfo before = r;
  static std::vector<std::vector<std::string>> rows;
  qelui::whenShown([] {
    auto* sheet = qelui::topLevel<QDialog>("folderSheet");
    if (sheet == nullptr) return false;
    qelui::shot(sheet, "qx8sheet102");
    // The rows are read only after switching to the library page, so they show the state after the
    // page has been opened.
    sheet->findChild<QTabWidget*>("pages")->setCurrentIndex(3);
    auto* libs = sheet->findChild<QTreeWidget*>("libs1028");
    for (int i = 0; i < libs->topLevelItemCount(); ++i) {
      std::vector<std::string> row;
      for (int c = 0; c < 4; ++c) row.push_back(libs->topLevelItem(i)->text(c).toStdString());
      rows.push_back(row);
    }
    qelui::shot(sheet, "qx8sheet105");
    sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    return true;
  });
  EXPECT_FALSE(runFolderSheet(nullptr, &r, list_, false, 4));
  // Docs is not text-searchable: no library is; the version-7 one has no data format yet.
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"/lib/x.so", "Archive", "", ""},
                                                         {"/lib/v7.so", "", "q", ""}}));
  EXPECT_EQ(r.dlls, before.dlls);  // Cancel changes nothing
}

}  // namespace

// The windows need the application object, made once for every test and gone before the end.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("LC_ALL", "C", 1);
  // Qt chooses its platform when the application object is made, so the environment is set before
  // this line. The object takes argc by reference and removes Qt's own options before the test
  // framework reads the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
