// qelwjmnt_test.cpp - the commands answered at once, over scripted test cabinets: every command
// of the maintenance table with its ACK or NACK and its effect on the folder list, the refused
// and unknown tags, and the attribute commands through the attribute library (set, get and
// clear of the session's stored entry, the unit's global list).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qelwffld.h"
#include "qelwjcb.h"
#include "qelwjtfix.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::message;
using qelwjtest::putU32;

// Sends the maintenance and attribute commands through a real session to scripted cabinets and
// compares the answers, and for many commands also the effect on the cabinets or the folder list.
// The helpers here build the message bodies, the fixture adjusts the system cabinet's script, and
// each test then walks a table of commands over one session. The tables are ordered: a later entry
// can depend on folders, recorded calls, scripts or stored attributes that an earlier one left
// behind.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
  std::vector<uint8_t> b;
  for (uint32_t w : ws) putU32(b, w);
  return b;
}

// The length goes first and the bytes follow without a terminator, so an empty text is just a
// length of 0.
void putText(std::vector<uint8_t>& b, const std::string& t) {
  putU32(b, static_cast<uint32_t>(t.size()));
  b.insert(b.end(), t.begin(), t.end());
}

// head is a copy that already holds the fixed words; the texts are appended owner first, then
// comment. CreateFolder passes an empty head because it has no folder id to send yet.
std::vector<uint8_t> texts(std::vector<uint8_t> head, const std::string& owner,
                           const std::string& comment) {
  putText(head, owner);
  putText(head, comment);
  return head;
}

class Maintenance : public qelwjtest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The script is read, changed in one field and stored back, so whatever else the base set-up
    // put there stays in force.
    qelwjt::Script sys = qelwjt::script(qelwjtest::kSys.name);
    sys.hasDocument = true;
    qelwjt::setScript(qelwjtest::kSys.name, sys);
  }
  // The system test cabinet hands out one document of one block of 10 bytes.
  static void oneDocument() {
    // Works on the current script and replaces only its items, so hasDocument from SetUp survives.
    // The 10 bytes of the data item are what the copy and move cases look for as "StoreData 10
    // end".
    qelwjt::Script sys = qelwjt::script(qelwjtest::kSys.name);
    sys.items = {qelwjt::Item{0, QELDF_ITEM_DBD, {0, 0, 0}, 32},
                 qelwjt::Item{0, QELDF_ITEM_DATA, {1, 1, 1}, 10}};
    qelwjt::setScript(qelwjtest::kSys.name, sys);
  }
  // Whether the folder list has the folder, with that cabinet and name.
  bool listed(uint32_t folder, uint32_t fioId, const std::string& comment) {
    // info is looked at only after findFolder succeeded. The owner is not compared, so a change of
    // owner alone would go unnoticed here.
    QelwfFolderInfo info;
    return host_.folderList().findFolder(folder, &info) && info.FioId == fioId &&
           info.comment == comment;
  }
};

TEST_F(Maintenance, EveryCommandIsAnsweredAtOnceAndTheFolderCommandsKeepTheFolderListCurrent) {
  startHost();
  struct Case {
    const char* name;
    // Called just before its own command is sent, not when the table is built, so it acts on the
    // state that the earlier cases left.
    std::function<void()> setup;  // before the command
    std::vector<uint8_t> msg;
    int tag;        // 0 ACK, 1 NACK
    int code;       // NACK code, or the ACK's result (-1: none)
    std::string text;
    std::function<bool()> effect;  // checked after the answer; null for none
  };
  // The returned closure holds its own copy of f, since the parameter is gone by the time the case
  // runs. It edits the script then in force, so changes add up: a result set for one case stays
  // until another erases it.
  auto setFile = [](const std::function<void(qelwjt::Script&)>& f) {
    return [f] {
      qelwjt::Script s = qelwjt::script(qelwjtest::kFile.name);
      f(s);
      qelwjt::setScript(qelwjtest::kFile.name, s);
    };
  };
  // Changes cabinet 2 in the host's live list, which is why the host has to be started before a
  // case calls this.
  auto folderCreation = [this](int on) {
    return [this, on] { host_.fioList().findFio(2)->folderCreation = on; };
  };
  auto nothing = [] {};
  // The expected texts come from mapCabinetError with the command's own tag, so the cases check
  // that an error is mapped for the right command and do not repeat the wording.
  std::string notEmpty;
  mapCabinetError(QELWD_TAG_DELETE_FOLDER, 911, &notEmpty, nullptr);
  std::string badFolder;
  const int badFolderCode = mapCabinetError(QELWD_TAG_CHANGE_FOLDER_DESC, 902, &badFolder, nullptr);
  std::string noDoc;
  const int noDocCode = mapCabinetError(QELWD_TAG_DELETE_DOC, 909, &noDoc, nullptr);
  // The order matters. Folder 42 is created, renamed, refused a second change, refused deletion
  // with 911 and then deleted, so the last DeleteFolder finds no cabinet for it and gets 128.
  // Inserting or moving a case can upset the later ones.
  const std::vector<Case> cases = {
      {"DeleteDoc", nothing, message(11004, 1, words({30000, 3})), 0, -1, "",
       [] { return qelwjt::countCalls("sys", "DeleteDoc 30000 3") == 1; }},
      {"DeleteDoc without cabinet", nothing, message(11004, 2, words({999, 3})), 1, 128,
       "Incorrect folder ID.", nullptr},
      {"DeleteDoc refused", setFile([](qelwjt::Script& s) { s.results["DeleteDoc"] = 909; }),
       message(11004, 3, words({5, 3})), 1, noDocCode, noDoc, nullptr},
      {"ChangeDocDesc", nothing, message(11005, 4, texts(words({30000, 3}), "me", "new")), 0, -1,
       "", nullptr},
      {"ChangeDocDesc without cabinet", nothing,
       message(11005, 5, texts(words({999, 3}), "me", "new")), 1, 128, "Incorrect folder ID.",
       nullptr},
      // From the system test cabinet into the file cabinet: block by block.
      {"CopyDoc between cabinets", oneDocument, message(11006, 6, words({30000, 3, 5, 0})), 0, 1, "",
       [] {
         // Calls are counted over the whole table. The count of 1 for document 3 is from the first
         // case, so a copy that also deleted its source would make it 2.
         return qelwjt::countCalls("file", "StoreData 10 end") == 1 &&
                qelwjt::countCalls("sys", "DeleteDoc 30000 3") == 1;  // the earlier DeleteDoc only
       }},
      {"CopyDoc from a folder without cabinet", nothing, message(11006, 7, words({999, 3, 5, 0})),
       1, 128, "Incorrect source folder ID.", nullptr},
      {"CopyDoc to a folder without cabinet", nothing, message(11006, 8, words({30000, 3, 999, 0})),
       1, 131, "Incorrect destination folder ID.", nullptr},
      {"MoveDoc between cabinets", oneDocument, message(11007, 9, words({30000, 4, 5, 0})), 0, 1, "",
       [] {
         // The second StoreData is this move's, after the one of the copy. Document 4 appears in
         // no earlier case, so its single DeleteDoc must come from the move.
         return qelwjt::countCalls("file", "StoreData 10 end") == 2 &&
                qelwjt::countCalls("sys", "DeleteDoc 30000 4") == 1;
       }},
      {"CreateFolder without a cabinet that takes folders", folderCreation(0),
       message(11008, 10, texts({}, "owner", "Made")), 1, 3, "Cabinet not found.", nullptr},
      {"CreateFolder",
       [=] {
         // Both helpers return closures, hence the extra call brackets. Creation is switched back
         // on after the case before, and the cabinet will give 42 as the new folder's id.
         folderCreation(1)();
         setFile([](qelwjt::Script& s) { s.newFolder = 42; })();
       },
       message(11008, 11, texts({}, "owner", "Made")), 0, 42, "",
       [this] { return listed(42, 2, "Made"); }},
      {"ChangeFolderDesc", nothing, message(11009, 12, texts(words({42}), "o2", "Renamed")), 0, -1,
       "", [this] { return listed(42, 2, "Renamed"); }},
      {"ChangeFolderDesc refused", setFile([](qelwjt::Script& s) { s.results["ChangeFolderDesc"] = 902; }),
       message(11009, 13, texts(words({42}), "o3", "Again")), 1, badFolderCode, badFolder, [this] { return listed(42, 2, "Renamed"); }},
      {"DeleteFolder not empty", setFile([](qelwjt::Script& s) { s.results["DeleteFolder"] = 911; }),
       message(11010, 14, words({42})), 1, 131, notEmpty, [this] { return listed(42, 2, "Renamed"); }},
      {"DeleteFolder", setFile([](qelwjt::Script& s) { s.results.erase("DeleteFolder"); }),
       message(11010, 15, words({42})), 0, -1, "", [this] { return !host_.folderList().contains(42); }},
      {"DeleteFolder without cabinet", nothing, message(11010, 16, words({42})), 1, 128,
       "Incorrect folder ID.", nullptr},
      {"400", nothing, message(400, 17), 1, 129, "", nullptr},
      {"401", nothing, message(401, 18), 1, 129, "", nullptr},
      {"403", nothing, message(403, 19), 1, 128, "", nullptr},
      {"unknown tag", nothing, message(11099, 20), 1, 5, "", nullptr},
  };
  Client c;
  ASSERT_NE(openSession(c), 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The setup runs before the send because the command is worked on as soon as it arrives.
    k.setup();
    ASSERT_TRUE(c.send(k.msg));
    Answer a;
    ASSERT_EQ(c.receive(&a), 0);
    ASSERT_EQ(a.tag, k.tag) << a.nackCode << " " << a.nackText;
    if (k.tag == QELWD_TAG_NACK) {
      EXPECT_EQ(a.nackCode, k.code);
      EXPECT_EQ(a.nackText, k.text);
    } else {
      // Code -1 demands an ACK without a result. With 42, as for CreateFolder, the result must be
      // present and equal.
      EXPECT_EQ(a.hasResult, k.code != -1);
      if (k.code > 0) EXPECT_EQ(a.result, k.code);
    }
    // The answer has been received by now, so the effect is checked once, without waiting.
    if (k.effect) EXPECT_TRUE(k.effect());
  }
}

TEST_F(Maintenance, AttributesAreStoredForTheSessionClearedAndReadThroughTheAttributeLibrary) {
  startHost();
  Client c;
  ASSERT_NE(openSession(c), 0);
  using Attrs = std::vector<std::pair<uint32_t, uint32_t>>;
  // attributes is the exact list expected in the ACK; an empty one means that the ACK must carry
  // none.
  struct Step {
    std::vector<uint8_t> msg;
    Attrs attributes;
  };
  // Tag 202 with a middle word of 0 stores the value and with 1 clears the entry: 77 is stored by
  // step 2, read by step 3 and gone by step 6. In 200 and 201 the first word counts the ids that
  // follow, and 0 asks for whatever is there.
  const std::vector<Step> steps = {
      {message(200, 1, words({0})), {}},                         // nothing stored yet
      {message(202, 2, words({QELWD_ATTR_DATA_TRANSFER_TIMEOUT, 0, 77})), {}},
      {message(200, 3, words({0})), {{QELWD_ATTR_DATA_TRANSFER_TIMEOUT, 77}}},
      {message(200, 4, words({1, QELWD_ATTR_MAX_DATA_SIZE})), {}},  // not the stored one
      {message(202, 5, words({QELWD_ATTR_DATA_TRANSFER_TIMEOUT, 1, 0})), {}},
      {message(200, 6, words({0})), {}},
      {message(201, 7, words({1, QELWD_ATTR_MAX_LIST_RECORDS})), {{QELWD_ATTR_MAX_LIST_RECORDS, 20}}},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(c.send(steps[i].msg));
    Answer a;
    ASSERT_EQ(c.receive(&a), 0);
    ASSERT_EQ(a.tag, QELWD_TAG_ACK) << a.nackText;
    EXPECT_EQ(a.attributes, steps[i].attributes);
  }
  // The global list has every attribute.
  ASSERT_TRUE(c.send(message(201, 8, words({0}))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  // Only the number of entries is compared, not their ids or values.
  EXPECT_EQ(a.attributes.size(), static_cast<size_t>(QELWD_ATTR_MAX_ID));
}

}  // namespace
