// qelwjerr_test.cpp - the error mapping as a table of (command or message, cabinet result) to
// NACK code and text, the decoder results, and the job-completion lines in both languages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qelwffld.h"
#include "qelwfiol.h"
#include "qelwj.h"
#include "qelwjcb.h"
#include "qelwjtfix.h"
#include "qelwjtxt.h"

namespace {

using qelwjtest::kFile;
using qelwjtest::kPrint;
using qelwjtest::kRepo;
using qelwjtest::kSys;

// Table-driven checks of how cabinet results and decoder results become NACK codes and texts, and
// how job-completion lines are worded. The fixture sets up the test cabinets, the folder list and
// the state machine once for the whole suite. The tests then fill a QelwjCB by hand, with entry
// tables found through the list, and call the mapping functions directly, without a session. The
// language comes from LC_ALL at the time of the call, so the environment is state shared by the
// tests, as are the cabinets' scripts.
class ErrorMapping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "C", 1);
    qelwjt::reset();
    qelwjtest::registerCabinets({kSys, kFile, kRepo, kPrint});
    list_ = new QelwfFioList();
    ASSERT_EQ(list_->initList(), 0);
    folders_ = new QelwfFolderList();
    folders_->addFolder(QelwfFolderInfo{5, 2, "", "Inbox"});
    folders_->addFolder(QelwfFolderInfo{8, 4, "", "Printer A"});
    // 70 characters, longer than the 64 bytes of a name that a completion line shows.
    folders_->addFolder(QelwfFolderInfo{9, 2, "", std::string(70, 'x')});
    // The 64-byte limit falls inside the 22nd character, so this name shows whether the cut
    // respects character boundaries.
    std::string kanji;  // 22 characters of 3 bytes: 66 bytes
    for (int i = 0; i < 22; ++i) kanji += "字";
    folders_->addFolder(QelwfFolderInfo{10, 2, "", kanji});
    // A folder name that would do damage if it were ever used as a format text.
    folders_->addFolder(QelwfFolderInfo{11, 2, "", "%s%n%x"});
    // Options the tests don't set stay zero. The object is static, so the address given to
    // qelwjInit stays valid until qelwjTerm.
    std::memset(&options_, 0, sizeof options_);
    options_.fioList = list_;
    options_.folderList = folders_;
    ASSERT_EQ(qelwjInit(&options_), 0);
  }
  // The state machine was given pointers to both lists, so it is ended before they are deleted.
  static void TearDownTestSuite() {
    qelwjTerm();
    delete folders_;
    delete list_;
  }
  // setenv acts on the whole process. Restoring here also covers a test that ends early on an
  // ASSERT while Japanese is set.
  void TearDown() override { setenv("LC_ALL", "C", 1); }

  // Walks the list from FioId 0 to the cabinet with this description. The result points into list_
  // and is owned by it. An unknown name gives null, which the mapping takes as "no cabinet", so a
  // misspelt name in a table doesn't fail by itself.
  static const QelDfEntryTable* entries(const char* name) {
    for (QelwfFioInfo* e = list_->nextFio(0); e != nullptr; e = list_->nextFio(e->FioId))
      if (e->fioDesc == name) return &e->entries;
    return nullptr;
  }

  static QelwfFioList* list_;
  static QelwfFolderList* folders_;
  static QelwmOptions options_;
};
QelwfFioList* ErrorMapping::list_ = nullptr;
QelwfFolderList* ErrorMapping::folders_ = nullptr;
QelwmOptions ErrorMapping::options_;

// One row: the command or message being handled, the cabinet result, the cabinets involved, and
// the expected NACK code and whole text.
struct CabinetCase {
  int command;
  int code;
  const char* source;       // cabinet of sourceEntries, or null
  const char* destination;  // cabinet of destinationEntries, or null
  int nack;
  std::string text;
};

TEST_F(ErrorMapping, CabinetResultsGiveTheirNackCodesAndTexts) {
  // This is a copy; the changed texts take effect only with setScript.
  qelwjt::Script repo = qelwjt::script(kRepo.name);
  repo.errorTexts = {{2003, "Part of the page could not be stored"}, {12345, "Own text"}};
  qelwjt::setScript(kRepo.name, repo);
  const std::string t = "Cabinet error. : ";
  // The same result can give another code under another command: 904 is 3 for message 102 but 135
  // for command 11001. Results 2003 and 12345 take the text of the cabinet in use, be it source or
  // destination; without a cabinet, or for 2005, which has no text, "System error." remains.
  const std::vector<CabinetCase> cases = {
      {11001, 902, "sys", nullptr, 128, t + "The folder ID is incorrect."},
      {102, 902, "sys", nullptr, 3, t + "System error."},
      {11001, 2003, "sys", "repo", 3, t + "Part of the page could not be stored"},
      {11001, 2005, "sys", "repo", 3, t + "System error."},
      {100, 805, "sys", nullptr, 128, t + "The data handle is incorrect."},
      {11001, 805, "sys", nullptr, 132, t + "The data handle is incorrect."},
      {11000, 801, "sys", nullptr, 4, t + "Temporarily busy."},
      {102, 904, "sys", nullptr, 3, t + "The disk is full."},
      {11001, 904, "sys", nullptr, 135, t + "The disk is full."},
      {11001, 311, "sys", nullptr, 3, "Brelune error. : Failed to create database."},
      {11000, 906, "sys", nullptr, 132, t + "The start block number is incorrect."},
      {11000, 912, "sys", nullptr, 133, t + "The end block number is incorrect."},
      {11006, 907, "sys", nullptr, 128, t + "The source folder ID is incorrect."},
      {11007, 910, "sys", nullptr, 132, t + "The destination folder access is rejected."},
      {11010, 911, "sys", nullptr, 131, t + "The folder is not empty."},
      {11005, 901, "sys", nullptr, 129, t + "The document ID is incorrect."},
      {11002, 12345, "repo", nullptr, 3, t + "Own text"},
      {11002, 12345, nullptr, nullptr, 3, t + "System error."},
      {102, 552, "file", nullptr, 3, t + "An error occurred in the conversion library."},
      {11001, 1200, "file", nullptr, 3, t + "System error."},
  };
  for (const CabinetCase& c : cases) {
    // A new block for each row, so no entry table is carried over from the row before.
    QelwjCB cb;
    cb.sourceEntries = c.source != nullptr ? entries(c.source) : nullptr;
    cb.destinationEntries = c.destination != nullptr ? entries(c.destination) : nullptr;
    std::string text;
    EXPECT_EQ(mapCabinetError(c.command, c.code, &text, &cb), c.nack) << c.command << "/" << c.code;
    EXPECT_EQ(text, c.text) << c.command << "/" << c.code;
  }
}

TEST_F(ErrorMapping, ACabinetTextFullOfPercentSignsIsCopiedNeverFormatted) {
  std::string own(255, '%');
  // Replaces six characters by six, so the length stays 255.
  own.replace(0, 6, "%s%n%d");
  qelwjt::Script repo = qelwjt::script(kRepo.name);
  repo.errorTexts = {{2001, own}};
  qelwjt::setScript(kRepo.name, repo);
  QelwjCB cb;
  cb.sourceEntries = entries("repo");
  std::string text;
  EXPECT_EQ(mapCabinetError(11001, 2001, &text, &cb), 3);
  const std::string expected = "Cabinet error. : " + own;
  // The title takes 17 of the 255 characters, so the first 238 of the cabinet's own text remain.
  EXPECT_EQ(text, expected.substr(0, 255));
}

TEST_F(ErrorMapping, JapaneseTextsJoinTheTitleTheSameWay) {
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  QelwjCB cb;
  cb.sourceEntries = entries("sys");
  std::string text;
  EXPECT_EQ(mapCabinetError(11001, 902, &text, &cb), 128);
  EXPECT_EQ(text, "キャビネットエラー : 指定された格納先は存在しません");
  // The same string is passed again: the mapping must replace its content, not append to it.
  EXPECT_EQ(mapDecodeError(82013, &text), 133);
  EXPECT_EQ(text, "StoreModeが不正です");
}

TEST_F(ErrorMapping, DecoderResultsGiveTheirNackCodesAndTexts) {
  // Several decoder results share one answer, such as 82016 and 82018. The last two rows, 105 and
  // 99999, end as a system error.
  const std::vector<std::tuple<int, int, std::string>> cases = {
      {81000, 1, "Syntax error."},   {81001, 1, "Syntax error."},
      {81002, 1, "Syntax error."},   {82001, 1, "Syntax error."},
      {82002, 1, "Syntax error."},   {82003, 1, "Syntax error."},
      {82054, 1, "Syntax error."},   {82026, 128, "Data format error."},
      {82028, 128, "Data format error."}, {82029, 128, "Data format error."},
      {82030, 128, "Data format error."}, {82031, 128, "Data format error."},
      {82032, 128, "Data format error."}, {82008, 131, "DataDestination is incorrect."},
      {82009, 131, "DataSource is incorrect."}, {82013, 133, "StoreMode is incorrect."},
      {82016, 132, "The start block number is incorrect."},
      {82017, 133, "The end block number is incorrect."},
      {82018, 132, "The start block number is incorrect."},
      {82046, 128, "The start and end flags are incorrect."},
      {82052, 128, "AttributeID is incorrect."}, {82053, 129, "Attribute value is incorrect."},
      {105, 3, "System error."},     {99999, 3, "System error."},
  };
  for (const auto& [code, nack, text] : cases) {
    std::string got;
    EXPECT_EQ(mapDecodeError(code, &got), nack) << code;
    EXPECT_EQ(got, text) << code;
  }
}

// The conversions of a format text, in order ("%%" is none).
std::vector<std::string> conversions(const std::string& s) {
  std::vector<std::string> out;
  // Takes the percent sign and one character after it: "%u[%s]" gives "%u" and "%s". A width or
  // flag, as in "%5d", gives "%5" and so fails the comparison.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (s[i + 1] == '%') {
      // Steps over the second sign, so that "%%s" is not read as "%s".
      ++i;
      continue;
    }
    out.push_back(s.substr(i, 2));
    ++i;
  }
  // The loop stops before the last character, so a single percent sign at the end is added here:
  // "50%" gives "%".
  if (!s.empty() && s.back() == '%' && (s.size() < 2 || s[s.size() - 2] != '%'))
    out.push_back("%");
  return out;
}

TEST(JobCompletionTexts, EveryTextCarriesExactlyTheConversionsOfTheCall) {
  const int ids[] = {500, 501, 503, 504, 510, 511, 512, 514, 515, 516, 517, 519,
                     520, 521, 522, 524, 525, 529, 530, 531, 532, 533, 534};
  // The folder number, then its name. A text may use both in this order or neither; anything else
  // would not match the arguments.
  const std::vector<std::string> withFolder = {"%u", "%s"};
  for (int id : ids) {
    ASSERT_TRUE(qelwjStrings().has(id)) << id;
    for (qelres::Language lang : {qelres::Language::English, qelres::Language::Japanese}) {
      const std::string text = qelwjStrings().text(id, lang);
      const std::vector<std::string> conv = conversions(text);
      EXPECT_TRUE(conv.empty() || conv == withFolder) << id << ": " << text;
    }
  }
  for (int id : {526, 527, 535}) EXPECT_FALSE(qelwjStrings().has(id)) << id;
}

// As the rows show, kinds 0 and 1 report success and failure with folder and the source cabinet,
// kinds 2 and 3 with destinationFolder and the destination cabinet. If written is false, no line
// is expected. An empty japanese beside a filled english means that the Japanese line is not
// checked.
struct JobCase {
  int command;
  int kind;
  const char* source;
  const char* destination;
  int folder;
  int destinationFolder;
  bool written;
  std::string english;
  std::string japanese;
};

TEST_F(ErrorMapping, JobCompletionLinesInBothLanguages) {
  std::string cut64 = std::string(64, 'x') + ".....";
  // 21 whole characters, 63 bytes: the 22nd would end at byte 66, past the limit of 64.
  std::string kanji63;
  for (int i = 0; i < 21; ++i) kanji63 += "字";
  // The cabinet decides the wording, not the folder: folder 8 is a printer with "print" but
  // Quarrix with "repo". Folders 30001 and 99 are not in the folder list and give empty brackets.
  // Command 11004 returns true with an empty line.
  const std::vector<JobCase> cases = {
      {11001, 0, "file", nullptr, 5, 0, true, "Storing into folder 5[Inbox] finished.",
       "フォルダー 5[Inbox] への格納が終了しました"},
      {11001, 1, "file", nullptr, 5, 0, true, "Storing into folder 5[Inbox] failed.",
       "フォルダー 5[Inbox] への格納に失敗しました"},
      {11001, 0, "sys", nullptr, 30000, 0, false, "", ""},
      {11001, 1, "sys", nullptr, 30000, 0, true, "Reading the data failed.",
       "データの読み込みに失敗しました"},
      {11001, 1, nullptr, nullptr, 5, 0, true,
       "Storing the data failed. The destination does not exist.",
       "データの格納に失敗しました。指定された格納先がありません"},
      {11001, 2, "sys", "print", 30000, 8, true, "Printing on printer 8[Printer A] finished.",
       "プリンター 8[Printer A] への印刷が終了しました"},
      {11001, 3, "sys", "repo", 30000, 8, true, "Storing into Quarrix 8[Printer A] failed.",
       "Quarrix 8[Printer A] への格納に失敗しました"},
      {11006, 0, "sys", "file", 30001, 5, true, "Storing into folder 30001[] finished.", ""},
      {11000, 0, "sys", nullptr, 30000, 0, false, "", ""},
      {11000, 1, "file", nullptr, 5, 0, true, "A document stored as a file cannot be read back.",
       "ファイルに保存した文書を読み出すことはできません"},
      {11004, 1, "file", nullptr, 5, 0, true, "", ""},
      {11003, 1, "sys", nullptr, 30000, 0, false, "", ""},
      {11001, 0, "file", nullptr, 9, 0, true, "Storing into folder 9[" + cut64 + "] finished.", ""},
      {11001, 0, "file", nullptr, 10, 0, true, "Storing into folder 10[" + kanji63 + ".....] finished.", ""},
      {11001, 0, "file", nullptr, 11, 0, true, "Storing into folder 11[%s%n%x] finished.", ""},
      {11001, 0, "file", nullptr, 99, 0, true, "Storing into folder 99[] finished.", ""},
  };
  for (const JobCase& c : cases) {
    QelwjCB cb;
    cb.command = c.command;
    cb.folderId = c.folder;
    cb.destinationFolderId = c.destinationFolder;
    cb.sourceEntries = c.source != nullptr ? entries(c.source) : nullptr;
    cb.destinationEntries = c.destination != nullptr ? entries(c.destination) : nullptr;
    std::string line;
    // The previous row may have left Japanese set.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(qelwjJobCompLine(&cb, c.kind, &line), c.written) << c.command << "/" << c.kind;
    if (!c.written) continue;
    EXPECT_EQ(line, c.english) << c.command << "/" << c.kind << "/" << c.folder;
    // A row with both texts empty goes on, so its line must be empty in Japanese too.
    if (c.japanese.empty() && !c.english.empty()) continue;
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_TRUE(qelwjJobCompLine(&cb, c.kind, &line));
    EXPECT_EQ(line, c.japanese) << c.command << "/" << c.kind;
  }
}

}  // namespace
