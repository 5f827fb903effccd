// Tests of the file cabinet's settings sections: a round trip of every key (texts with line
// breaks and edge blanks), the defaults of missing keys, the duplicate question, the checks
// every imported folder passes, and the failures a caller must see (an unwritable file through
// the write seam, a registry write refused during an overwrite).
#include <sys/stat.h>

#include <cerrno>

#include "qelini.h"
#include "qelwqbox.h"
#include "qelwqcfg.h"
#include "qelwqchk.h"
#include "qelwqtest.h"
#include "qelwqtxt.h"

namespace {

using namespace qelwqtest;

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

// The injected answer of the duplicate question and what it was asked.
int gAnswer = 0;
std::vector<std::string> gQuestions;
int answer(intptr_t, const std::string& title, const std::string& text) {
  gQuestions.push_back(title + "|" + text);
  return gAnswer;
}

class FileCabinetSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    reg().deleteTree(kQelwqFileCabinetKey);
    qelreg::Registry::setFaultHook(nullptr);
    qelwq::setQuestionPresenter(answer);
    qelres::setLanguage(qelres::Language::English);
    gQuestions.clear();
    gAnswer = 0;
    dir_ = qeldftest::freshDir("settings");
    target_ = qeldftest::freshDir("settings-target");
    target2_ = qeldftest::freshDir("settings-target2");
    file_ = dir_ + "settings.ini";
    lib_ = dir_ + "conv.so";
    app_ = qeldftest::freshDir("settings-apps") + "conv";
    writeFile(lib_, "x");
    writeFile(app_, "x");
  }
  void TearDown() override {
    qelreg::Registry::setFaultHook(nullptr);
    qelwq::setQuestionPresenter(nullptr);
    qelini::setWriteFn(nullptr);
    qelres::resetLanguage();
  }
  QelwqFolderList loaded() {
    QelwqFolderList l;
    l.initList();
    return l;
  }
  // Imports the text as a settings file into the registry's folders.
  qelwq::ImportResult import(const std::string& text) {
    writeFile(file_, text);
    QelwqFolderList l = loaded();
    qelwq::ImportResult r;
    EXPECT_EQ(qelwq::importFolders(file_, l, &r), 0);
    return r;
  }
  std::string dir_, target_, target2_, file_, lib_, app_;
};

void expectSame(const QelwqFolderInfo& a, const QelwqFolderInfo& b) {
  EXPECT_EQ(a.folderNumber, b.folderNumber);
  EXPECT_EQ(qeldf::owner(a.FolderDesc), qeldf::owner(b.FolderDesc));
  EXPECT_EQ(qeldf::comment(a.FolderDesc), qeldf::comment(b.FolderDesc));
  EXPECT_EQ(a.TargetDirectory, b.TargetDirectory);
  EXPECT_EQ(a.DataFormat, b.DataFormat);
  EXPECT_EQ(a.DataFileName, b.DataFileName);
  EXPECT_EQ(a.UserString, b.UserString);
  EXPECT_EQ(a.DocDescFile, b.DocDescFile);
  EXPECT_EQ(a.DLLName, b.DLLName);
  EXPECT_EQ(a.DLLExtension, b.DLLExtension);
  EXPECT_EQ(a.DLLFormat, b.DLLFormat);
  EXPECT_EQ(a.DLLParam, b.DLLParam);
  EXPECT_EQ(a.EXEName, b.EXEName);
  EXPECT_EQ(a.EXEParam, b.EXEParam);
  EXPECT_EQ(a.EXEWorkDir, b.EXEWorkDir);
  EXPECT_EQ(a.EXEWait, b.EXEWait);
  EXPECT_EQ(a.EXECheckRC, b.EXECheckRC);
  EXPECT_EQ(a.EXETimeout, b.EXETimeout);
  EXPECT_EQ(a.ReceiptNotification, b.ReceiptNotification);
  EXPECT_EQ(a.NotificationList, b.NotificationList);
}

TEST_F(FileCabinetSettings, EveryKeyRoundTripsAndTheSectionsOfOthersStay) {
  auto plain = folderRecord(4096, target_);
  auto full = folderRecord(77, target2_);
  const std::string owner = "  owner\r\nline 2 ", comment = "\tname \"q\"\n";
  qeldf::setOwner(full->FolderDesc, owner.data(), static_cast<int>(owner.size()));
  qeldf::setComment(full->FolderDesc, comment.data(), static_cast<int>(comment.size()));
  full->DataFormat = 1;
  full->DataFileName = 2;
  full->UserString = "U_";
  full->DocDescFile = 1;
  full->DLLName = lib_;
  full->DLLExtension = "PDF";
  full->DLLFormat = 1600;
  full->DLLParam = "-q \"a b\"";
  full->EXEName = app_;
  full->EXEParam = "%F %C %%";
  full->EXEWorkDir = target_;
  full->EXEWait = 1;
  full->EXECheckRC = 1;
  full->EXETimeout = 3600;
  full->ReceiptNotification = 1;
  full->NotificationList = "alice,bob";
  full->NextDocId = 55;
  writeFolder(*plain);
  writeFolder(*full);
  writeFile(file_, "[Printer1]\nPrinterName=lp\n");

  int count = -1;
  ASSERT_EQ(qelwq::exportFolders(file_, loaded(), &count), 0);
  EXPECT_EQ(count, 2);
  qelini::Profile p;
  ASSERT_EQ(qelini::load(file_, &p), 0);
  EXPECT_EQ(p.getString("Printer1", "PrinterName", ""), "lp");
  // A folder without library, application and notification: eight keys, in this order.
  const std::string text = p.text();
  const size_t at = text.find("[Folder4096]\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at), "[Folder4096]\nFolderID=4096\nPathName=" + target_ +
                                 "\nFolderOwner=" + target_ +
                                 "\nFolderComment=Inbox 4096\nDataFormat=0\nDataFileName=0\n"
                                 "UserString=\nDocDescFile=0\n");

  reg().deleteTree(kQelwqFileCabinetKey);
  qelwq::ImportResult r = import(qelwqtest::readFile(file_));
  EXPECT_EQ(r.count, 2);
  EXPECT_TRUE(r.refused.empty());
  EXPECT_TRUE(gQuestions.empty());
  QelwqFolderList back = loaded();
  ASSERT_EQ(back.size(), 2u);
  full->NextDocId = 1;  // not exported: a new folder starts at 1
  expectSame(*back.find(77), *full);
  plain->EXETimeout = 0;  // the application's keys are written only with an application
  expectSame(*back.find(4096), *plain);
  EXPECT_EQ(back.find(77)->NextDocId, 1u);
  EXPECT_EQ(std::string(back.find(77)->FolderDesc.FolderCreateDateTime, 14).find_first_not_of(
                "0123456789"),
            std::string::npos);
}

TEST_F(FileCabinetSettings, MissingKeysTakeTheirDefaults) {
  // Eight keys only: no library, application or notification keys.
  qelwq::ImportResult r = import(
      "[Folder7]\nFolderID=12\nPathName=" + target_ +
      "\nFolderOwner=o\nFolderComment=c\nDataFormat=1\nDataFileName=3\nUserString=\n"
      "DocDescFile=1\n"
      "[FolderX]\nFolderID=0\nPathName=" + target_ + "\n"
      "[Folder9]\nFolderID=9\n"
      "[Other]\nFolderID=10\nPathName=" + target_ + "\n"
      "[Folder20]\nFolderID=20\nPathName=" + target2_ + "\nEXEName=" + app_ + "\n"
      "[Folder21]\nFolderID=21\nPathName=" + target2_ + "\nEXEName=" + app_ +
      "\nEXEWait=0\nEXETimeout=0\nEXEWorkDir=" + target_ + "\nReceiptNotification=0\n"
      "NotificationList=ignored\n");
  EXPECT_EQ(r.count, 3);  // FolderX (number 0), Folder9 (no path) and Other are no folders
  EXPECT_TRUE(r.refused.empty());
  QelwqFolderList l = loaded();
  ASSERT_EQ(l.numbers(), (std::vector<uint32_t>{12, 20, 21}));
  const QelwqFolderInfo& a = *l.find(12);  // the key, not the section's name, gives the number
  EXPECT_EQ(qeldf::owner(a.FolderDesc), "o");
  EXPECT_EQ(a.DataFormat, 1u);
  EXPECT_EQ(a.DataFileName, 3u);
  EXPECT_EQ(a.DocDescFile, 1u);
  EXPECT_EQ(a.DLLName, "");
  EXPECT_EQ(a.DLLFormat, 0u);
  EXPECT_EQ(a.EXEWait, 0u);  // without an application its keys stay 0
  EXPECT_EQ(a.EXECheckRC, 0u);
  EXPECT_EQ(a.EXETimeout, 0u);
  EXPECT_EQ(a.ReceiptNotification, 0u);
  EXPECT_EQ(a.NextDocId, 1u);
  const QelwqFolderInfo& b = *l.find(20);  // with one: wait 1, 300 s, the application's folder
  EXPECT_EQ(b.EXEWait, 1u);
  EXPECT_EQ(b.EXECheckRC, 0u);
  EXPECT_EQ(b.EXETimeout, 300u);
  EXPECT_EQ(b.EXEWorkDir, qelwq::directoryOf(app_));
  EXPECT_EQ(qeldf::comment(b.FolderDesc), "");
  // An owner longer than its field is cut before the character that does not fit.
  r = import("[Folder30]\nFolderID=30\nPathName=" + target_ + "\nFolderOwner=" +
             std::string(1022, 'a') + "\xE6\x97\xA5\n");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(qeldf::owner(loaded().find(30)->FolderDesc), std::string(1022, 'a'));
  const QelwqFolderInfo& c = *l.find(21);
  EXPECT_EQ(c.EXEWait, 0u);
  EXPECT_EQ(c.EXETimeout, 0u);
  EXPECT_EQ(c.EXEWorkDir, target_);
  EXPECT_EQ(c.NotificationList, "");  // read only with ReceiptNotification
}

TEST_F(FileCabinetSettings, DuplicateQuestionCancelKeepsAndOkReplacesInPlace) {
  auto old = folderRecord(4100, target_);
  old->NextDocId = 40;
  old->UserString = "old";
  writeFolder(*old);
  const std::string file = "[Folder4100]\nFolderID=4100\nPathName=" + target2_ +
                           "\nFolderComment=New name\nUserString=new\n";

  gAnswer = 0;
  qelwq::ImportResult r = import(file);
  EXPECT_EQ(r.count, 0);
  ASSERT_EQ(gQuestions.size(), 1u);
  // The English text takes the name alone.
  EXPECT_EQ(gQuestions[0], "Folder duplicate|Folder \"New name\" is already registered. "
                           "Overwrite ?");
  expectSame(*loaded().find(4100), *old);

  // OK, but the registry refuses the write: the old folder stays whole, and is named.
  gAnswer = 1;
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "EXETimeout";
  });
  r = import(file);
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(r.count, 0);
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(r.refused[0].messageId, QELWQ_IDS_NOT_WRITTEN);
  QelwqFolderList l = loaded();
  ASSERT_NE(l.find(4100), nullptr);
  expectSame(*l.find(4100), *old);
  EXPECT_EQ(l.find(4100)->NextDocId, 40u);

  r = import(file);
  EXPECT_EQ(r.count, 1);
  l = loaded();
  EXPECT_EQ(l.find(4100)->TargetDirectory, target2_);
  EXPECT_EQ(l.find(4100)->UserString, "new");
  EXPECT_EQ(l.find(4100)->NextDocId, 40u);  // the folder's documents keep their numbers

  qelres::setLanguage(qelres::Language::Japanese);
  gQuestions.clear();
  import(file);
  ASSERT_EQ(gQuestions.size(), 1u);
  EXPECT_EQ(gQuestions[0], "格納先登録重複|格納先 4100[New name] は既に登録されています。\n"
                           "上書きしますか？");
}

TEST_F(FileCabinetSettings, EveryImportedFolderPassesTheChecks) {
  const std::string ro = qeldftest::freshDir("settings-readonly");
  ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
  writeFolder(*folderRecord(5000, target_));  // its name "Inbox 5000" is taken
  struct Case {
    std::string keys;
    int message;
  };
  const std::string lib = "\nDLLName=" + lib_, app = "\nEXEName=" + app_;
  const Case cases[] = {
      {"FolderID=2147483648\nPathName=" + target_, QELWQ_IDS_BAD_FOLDER_ID},
      {"FolderID=-1\nPathName=" + target_, QELWQ_IDS_BAD_FOLDER_ID},
      {"FolderID=1\nPathName=" + dir_ + "missing", QELWQ_IDS_BAD_DIRECTORY},
      {"FolderID=2\nPathName=" + lib_, QELWQ_IDS_BAD_DIRECTORY},
      {"FolderID=3\nPathName=" + ro, QELWQ_IDS_DIRECTORY_READONLY},
      {"FolderID=4\nPathName=" + target_ + "\nFolderComment=Inbox 5000", QELWQ_IDS_DUPLICATE_NAME},
      {"FolderID=5\nPathName=" + target_ + "\nDataFormat=3", QELWQ_IDS_NO_DATA_FORMAT},
      {"FolderID=6\nPathName=" + target_ + "\nDataFileName=4", QELWQ_IDS_NO_NAME_FORMAT},
      {"FolderID=7\nPathName=" + target_ + "\nDataFileName=2\nUserString=A:B",
       QELWQ_IDS_BAD_USER_STRING},
      {"FolderID=8\nPathName=" + target_ + "\nDLLName=" + dir_, QELWQ_IDS_BAD_LIBRARY},
      {"FolderID=9\nPathName=" + target_ + lib + "\nDLLFormat=1001", QELWQ_IDS_NO_LIBRARY_FORMAT},
      {"FolderID=10\nPathName=" + target_ + "\nEXEName=" + dir_ + "nothing",
       QELWQ_IDS_BAD_APPLICATION},
      {"FolderID=11\nPathName=" + target_ + app + "\nEXEWorkDir=" + lib_,
       QELWQ_IDS_BAD_WORK_DIRECTORY},
      {"FolderID=12\nPathName=" + target_ + app + "\nEXEWorkDir=" + ro,
       QELWQ_IDS_WORK_DIRECTORY_READONLY},
      {"FolderID=13\nPathName=" + target_ + app + "\nEXETimeout=3601", QELWQ_IDS_BAD_TIMEOUT},
      {"FolderID=14\nPathName=" + target_ + lib + "\nDLLFormat=1600\nDLLExtension=LONG",
       QELWQ_IDS_TOO_LONG},
  };
  std::string text;
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += "[Folder" + std::to_string(i + 100) + "]\n" + cases[i].keys + "\n";
  }
  // Good folders around the bad ones are imported; format 0 ignores a bad user string.
  text += "[Folder200]\nFolderID=200\nPathName=" + target_ + "\nUserString=A:B\n" +
          "[Folder201]\nFolderID=2147483647\nPathName=" + target_ + app + "\nEXETimeout=3600" +
          lib + "\nDLLFormat=1600\nDLLExtension=PDF\n";
  const qelwq::ImportResult r = import(text);
  EXPECT_EQ(r.count, 2);
  ASSERT_EQ(r.refused.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.refused[i].section, "Folder" + std::to_string(i + 100));
    EXPECT_EQ(r.refused[i].messageId, cases[i].message) << cases[i].keys;
  }
  EXPECT_EQ(loaded().numbers(), (std::vector<uint32_t>{200, 5000, 2147483647u}));
  // The summary names each refused folder with its reason.
  const std::string summary = qelwq::refusalText(r);
  EXPECT_NE(summary.find("Folder100 (2147483648): Folder ID is invalid"), std::string::npos);
  EXPECT_NE(summary.find("Folder114 (13): Time-out is invalid"), std::string::npos);
  ::chmod(ro.c_str(), 0755);
}

TEST_F(FileCabinetSettings, FailuresAreReportedAndChangeNothing) {
  writeFolder(*folderRecord(4096, target_));
  writeFile(file_, "[Printer1]\nPrinterName=lp\n");
  qelini::setWriteFn([](int, const void*, size_t) -> long {
    errno = ENOSPC;
    return -1;
  });
  int count = -1;
  EXPECT_EQ(qelwq::exportFolders(file_, loaded(), &count), QELDF_RC_DISK_FULL);
  qelini::setWriteFn(nullptr);
  EXPECT_EQ(count, 0);  // nothing was written
  EXPECT_EQ(qelwqtest::readFile(file_), "[Printer1]\nPrinterName=lp\n");

  // A file that cannot be read at all: 102, nothing imported.
  QelwqFolderList l = loaded();
  qelwq::ImportResult r;
  EXPECT_EQ(qelwq::importFolders(dir_ + "missing.ini", l, &r), QELDF_RC_OPEN_FAILED);
  EXPECT_EQ(qelwq::importFolders(dir_, l, &r), QELDF_RC_OPEN_FAILED);
  EXPECT_EQ(r.count, 0);

  // A new folder whose key cannot be written is named and not counted.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view) {
    return op == qelreg::Op::Commit;
  });
  r = import("[Folder5]\nFolderID=5\nPathName=" + target_ + "\n");
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_EQ(r.count, 0);
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_EQ(r.refused[0].messageId, QELWQ_IDS_NOT_WRITTEN);
  EXPECT_EQ(loaded().numbers(), (std::vector<uint32_t>{4096}));
}

}  // namespace
