// RCtoString, the mapping of relayed pull failures, and the error records of folder 30002.
#include <gtest/gtest.h>

#include <string>

#include "qelres.h"
#include "qelwmcpyrc.h"
#include "qelwmcpyrec.h"
#include "qelwmcpytxt.h"

namespace {

using namespace qelwmcpy;

// Each row gives a return code, a detail, an operation and a target, and expects three joined
// parts: what failed, why, and an information tail with the raw numbers. After 10000 the detail is
// told as SLM, and a large one appears in hexadecimal (0x10000110 as 10000110); after 10003 it is
// told as a Nack in decimal (0x87 as 135).
TEST(RCtoString, TableOfResults) {
  qelres::setLanguage(qelres::Language::English);
  struct Case {
    int rc, detail, op, target;
    const char* text;
  };
  // The target chooses whose name precedes the reason: detail 0x87 differs between staging and
  // manager. A detail with no text, such as 0x99, leaves the reason empty, hence the two spaces.
  // In the relayed rows the thousands tell the kind and the rest is the number shown, so 2004
  // becomes DataSource Nack:4 and 1006 becomes DataSource SLM:6, while 3007 and 4003 show no
  // number.
  const Case cases[] = {
      {10000, 4, kOpListFolderDoc, kTargetServer,
       "Can not get the document list. Maximum session number was exeed on the server. "
       "(Information ListFolderDoc SLM:4)"},
      {10000, 0x10000110, kOpListFolderDoc, kTargetServer,
       "Can not get the document list. SLMID is incorrect.Please check that server is running. "
       "(Information ListFolderDoc SLM:10000110)"},
      {10000, 5, kOpListFolderDoc, kTargetServer,
       "Can not get the document list. SERVER:A session without user and password is refused. "
       "Please check AllowAnonymous of the server or the user of the definition. (Information "
       "ListFolderDoc SLM:5)"},
      {10000, 6, kOpStoreDoc, kTargetStaging,
       "Can not store the document. Quarrix Varnok:Authentication failed. (Information StoreDoc "
       "SLM:6)"},
      {10000, 3, kOpCopyDoc, kTargetManager,
       "Can not copy the document. Can not connect to the Quarrix Varnok. (Information CopyDoc "
       "SLM:3)"},
      {10001, 0, kOpQueryCapability, kTargetServer,
       "Can not connect to the server. Can not find the [Doc Storage]FU. Please check that "
       "server is running. (Information QueryCapability)"},
      {10005, 0, kOpQueryByAddress, kTargetManager,
       "Can not connect to the Quarrix Varnok. Communication time out was occured with the "
       "Quarrix Varnok. (Information GetSLMIDbyAddress/QueryCapability)"},
      {10003, 0x81, kOpDeleteDoc, kTargetServer,
       "Can not delete the document. SERVER:DocumentId is unknown. (Information DeleteDoc "
       "Nack:129)"},
      {10003, 0x83, kOpRetrieveDoc, kTargetServer,
       "Can not retrieve the document. SERVER:DataDestination is incorrect or not supported. "
       "(Information RetrieveDoc Nack:131)"},
      {10003, 0x87, kOpStoreDoc, kTargetStaging,
       "Can not store the document. System Folder of the Quarrix Varnok:Storage full. "
       "(Information StoreDoc Nack:135)"},
      {10003, 0x87, kOpStoreDoc, kTargetManager,
       "Can not store the document. Quarrix Varnok:Storage full. (Information StoreDoc "
       "Nack:135)"},
      {10003, 0x84, kOpCopyDoc, kTargetManager,
       "Can not copy the document. Quarrix Varnok:Access to the destination folder is not "
       "authorized for the user. (Information CopyDoc Nack:132)"},
      {10003, 0x99, kOpCopyDoc, kTargetManager,
       "Can not copy the document.  (Information CopyDoc Nack:153)"},
      // The manager's own fetch at the source, relayed.
      {10003, 2004, kOpStoreDoc, kTargetStaging,
       "Can not store the document. SERVER:The message cannot be executed at the moment due "
       "to a resource shortage. (Information StoreDoc DataSource Nack:4)"},
      {10003, 1006, kOpStoreDoc, kTargetStaging,
       "Can not store the document. SERVER:Authentication failure. (Information StoreDoc "
       "DataSource SLM:6)"},
      {10003, 3007, kOpStoreDoc, kTargetStaging,
       "Can not store the document. Session was closed by the server. (Information StoreDoc "
       "DataSource)"},
      {10003, 4003, kOpStoreDoc, kTargetStaging,
       "Can not store the document. Communication time out was occured with the server. "
       "(Information StoreDoc DataSource)"},
      {87, 0, kOpStoreDoc, kTargetStaging, "Can not store the document. (Information StoreDoc 87)"},
  };
  for (const Case& k : cases) {
    // The trace is decimal, so the 0x81 row appears as 10003/129. Two rows share 10003/135 and
    // differ only in target; the expected text tells them apart.
    SCOPED_TRACE(std::to_string(k.rc) + "/" + std::to_string(k.detail));
    EXPECT_EQ(k.text, RCtoString(k.rc, k.detail, k.op, k.target));
  }
  // The language set here outlasts the statement, so it must be reset at the end. The checks are
  // EXPECT, not ASSERT, so that a mismatch still reaches the reset.
  qelres::setLanguage(qelres::Language::Japanese);
  EXPECT_EQ(RCtoString(10003, 0x81, kOpDeleteDoc, kTargetServer),
            "文書を削除できません。 SERVER:DocumentIdが不明です。 (情報 DeleteDoc Nack:129)");
  qelres::resetLanguage();
}

// For rc 10003 the text selects what is added to a small detail: 2000 for a received Nack, 3000
// for a closed session, 4000 for a timeout. Thus 7 with "Session closed" gives 3007, a value the
// table above turns into the matching sentence.
TEST(RelayedPullFailures, AreToldByTheNackText) {
  EXPECT_EQ(2004, mapPullDetail(10003, 4, "Nack received"));
  EXPECT_EQ(3007, mapPullDetail(10003, 7, "Session closed"));
  EXPECT_EQ(4003, mapPullDetail(10003, 3, "Timeout"));
  // Here the detail already has its final form, a relayed 1006 or a plain Nack 131, so nothing may
  // be added to it.
  EXPECT_EQ(1006, mapPullDetail(10003, 1006, "Open error"));
  EXPECT_EQ(131, mapPullDetail(10003, 131, "Open error"));
  EXPECT_EQ(4, mapPullDetail(10003, 4, ""));       // the unit's own code
  EXPECT_EQ(4, mapPullDetail(10003, 4, "refused"));
  EXPECT_EQ(1, mapPullDetail(10000, 1, "Timeout"));  // no NACK: as it came
}

// Empty fields are kept, the last one too, so n tabs always give n + 1 parts. Nine parts therefore
// prove that the record holds exactly eight tabs.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t tab; (tab = s.find('\t', at)) != std::string::npos; at = tab + 1)
    out.push_back(s.substr(at, tab - at));
  out.push_back(s.substr(at));
  return out;
}

TEST(ErrorRecord, LongJapaneseAndTabHoldingTextsFit1024WithTheParkedNumberIntact) {
  const std::string kanji = "\xe6\x97\xa5\xe6\x9c\xac";  // 6 bytes, two characters
  struct Case {
    std::string unit, host, folder, text;
  };
  // The second row needs more than a shorter last text: unit, host and folder alone take 1200
  // bytes. In the third, unit and folder are 1200 bytes each, 200 times 6. The last is short, but
  // its three tabs would make twelve fields out of nine if they were written as they are.
  const Case cases[] = {
      {"unit", "host", "folder", std::string(2000, 'x')},
      {std::string(400, 'u'), std::string(400, 'h'), std::string(400, 'f'), std::string(400, 't')},
      {[&] { std::string s; for (int i = 0; i < 200; ++i) s += kanji; return s; }(), "host",
       [&] { std::string s; for (int i = 0; i < 200; ++i) s += kanji; return s; }(), kanji},
      {"un\tit", "ho\r\nst", "fo\tlder", "fail\ttext\n"},
  };
  for (const Case& k : cases) {
    ErrorRecord r;
    r.when = 1766000000;
    r.FUName = k.unit;
    r.SlmId.bytes[0] = 1;
    r.SlmId.bytes[1] = 10;
    r.SlmId.bytes[4] = 7;
    r.HostName = k.host;
    r.FolderComment = k.folder;
    r.destination = 11;
    r.sourceDocId = 4242;
    // The largest signed 32-bit value has ten digits, so a record shortened in the wrong place
    // would show up as a damaged number.
    r.parkedDocId = 2147483647;
    r.text = k.text;
    const std::string rec = formatErrorRecord(r);
    EXPECT_LE(rec.size(), kRecordMax);
    const auto f = split(rec);
    // The lines below index into the fields, so a wrong count has to end the test here.
    ASSERT_EQ(9u, f.size()) << rec;
    // The expected time comes from the same formatter, which keeps the test independent of the
    // machine's time zone.
    EXPECT_EQ(localTimeText(r.when), f[0]);
    EXPECT_EQ(19u, f[0].size());
    EXPECT_EQ("10.0.0.7", f[2]);
    EXPECT_EQ("11", f[5]);
    EXPECT_EQ("4242", f[6]);
    EXPECT_EQ("2147483647", f[7]);
    for (const std::string& field : f) EXPECT_EQ(std::string::npos, field.find_first_of("\r\n"));
  }
  // Kanji cut on a boundary: every field's length of kanji is a multiple of 3.
  ErrorRecord r;
  std::string many;
  for (int i = 0; i < 400; ++i) many += "\xe6\x97\xa5";
  r.text = many;
  // The text is 400 times 3, or 1200 bytes, so it has to be cut. A cut inside a character would
  // leave a remainder of 1 or 2.
  const auto f = split(formatErrorRecord(r));
  EXPECT_EQ(0u, f[8].size() % 3);
  // An empty text would also pass the check for a multiple of 3, so the cut must be shown to keep
  // most of the room.
  EXPECT_GT(f[8].size(), 900u);
}

}  // namespace

// The engine's texts and the windows' texts are two tables; an id in both would show one text
// where the other was meant.
TEST(StringTables, NoIdIsInBothTheEngineAndTheWindowTable) {
  for (int id = 0; id < 100000; ++id)
    EXPECT_FALSE(kQelwmcpyEngineStrings.has(id) && kQelwmcpyStrings.has(id)) << id;
}
