// qelwjlst_test.cpp - the folder list over every usable cabinet and the document list of one
// folder, over the real session layer with scripted test cabinets: pieces of at most 20 with
// their flags, a folder listed only under the cabinet the folder list names, nothing taken from
// a cabinet on trust, the mapping of a failed first and later page, and the walk released on
// every way out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qelwjcb.h"
#include "qelwjtfix.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::inspect;
using qelwjtest::message;
using qelwjtest::putU32;

struct Piece {
  std::vector<int> ids;
  std::vector<uint32_t> flags;
};

std::vector<uint8_t> folderBody(int folder) {
  std::vector<uint8_t> b;
  putU32(b, static_cast<uint32_t>(folder));
  return b;
}

std::vector<int> range(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

std::vector<QelDfFolderDescription> folders(int from, int count) {
  std::vector<QelDfFolderDescription> v;
  for (int id : range(from, count)) v.push_back(qelwjt::folder(static_cast<uint32_t>(id), "f"));
  return v;
}

class Lists : public qelwjtest::SessionTest {
 protected:
  // Sends the command, then RequestNextData after each piece until the last one, and the ACK.
  // The pieces as they came; stops at the first answer that is not a list piece.
  std::vector<Piece> walk(Client& c, uint32_t seq, const std::vector<uint8_t>& command,
                          Answer* last) {
    std::vector<Piece> pieces;
    EXPECT_TRUE(c.send(command));
    for (int i = 0; i < 50; ++i) {
      Answer a;
      if (c.receive(&a) != 0) break;
      *last = a;
      if (a.tag != QELWD_TAG_TRANSFER_DATA_BLOCK) break;
      pieces.push_back({a.ids, {a.flags[0], a.flags[1], a.flags[2]}});
      const bool end = a.flags[1] == 1 && a.flags[2] == 1;
      EXPECT_TRUE(c.send(end ? message(QELWD_TAG_ACK, seq, qelwjtest::ackBody())
                             : message(QELWD_TAG_REQUEST_NEXT_DATA, seq)));
      if (end) break;
    }
    return pieces;
  }
  int stateOf(QelwHInst inst) {
    int state = -1;
    EXPECT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) { state = cb ? cb->state : -2; }));
    return state;
  }
  bool walkReleased(QelwHInst inst) {
    bool released = false;
    EXPECT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) {
      released = cb == nullptr || (cb->fioCursor == nullptr && cb->dataHandle == 0);
    }));
    return released;
  }
  static bool calledSoon(const std::string& cabinet, const std::string& call) {
    for (int i = 0; i < 300 && qelwjt::countCalls(cabinet, call) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return qelwjt::countCalls(cabinet, call) > 0;
  }
};

TEST_F(Lists, FolderListGoesOverEveryUsableCabinetInPiecesWithTheirFlags) {
  struct Case {
    const char* name;
    bool onlySystem;  // the other cabinets fail their start
    std::vector<Piece> pieces;
  };
  const std::vector<int> sys = {30000, 30001, 30002};
  const std::vector<Case> cases = {
      {"one cabinet", true, {{sys, {1, 1, 1}}}},
      // The file cabinet has 25 folders: two pages; the last records of a cabinet followed by
      // another usable one are not the last piece.
      {"several",
       false,
       {{sys, {1, 0, 0}}, {range(100, 20), {0, 0, 0}}, {range(120, 5), {0, 0, 0}}, {{6}, {0, 1, 1}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qelwjt::Script file = qelwjt::script(qelwjtest::kFile.name);
    file.folders = folders(100, 25);
    file.initFio = k.onlySystem ? 1 : 0;
    qelwjt::setScript(qelwjtest::kFile.name, file);
    qelwjt::Script nothread = qelwjt::script(qelwjtest::kNoThread.name);
    nothread.initFio = k.onlySystem ? 1 : 0;
    qelwjt::setScript(qelwjtest::kNoThread.name, nothread);
    startHost();
    Client c;
    const QelwHInst inst = openSession(c);
    ASSERT_NE(inst, 0);
    Answer last;
    const std::vector<Piece> got = walk(c, 1, message(QELWD_TAG_LIST_FOLDER, 1), &last);
    ASSERT_EQ(got.size(), k.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ids, k.pieces[i].ids) << "piece " << i;
      EXPECT_EQ(got[i].flags, k.pieces[i].flags) << "piece " << i;
    }
    // The ACK ends the list: command wait again, nothing of the walk left.
    for (int i = 0; i < 100 && stateOf(inst) != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stateOf(inst), 1);
    EXPECT_TRUE(walkReleased(inst));
    c.close();
    host_.stop();
  }
}

TEST_F(Lists, AFolderIsListedOnlyUnderTheCabinetTheFolderListNames) {
  startHost();
  // After the start the file cabinet also hands out a system folder and one the list lacks.
  qelwjt::Script file = qelwjt::script(qelwjtest::kFile.name);
  file.folders = {qelwjt::folder(30001, "not mine"), qelwjt::folder(5, "Inbox"),
                  qelwjt::folder(99, "unknown")};
  qelwjt::setScript(qelwjtest::kFile.name, file);
  qelwjt::Script nothread = qelwjt::script(qelwjtest::kNoThread.name);
  nothread.folders = {qelwjt::folder(5, "not mine either")};
  qelwjt::setScript(qelwjtest::kNoThread.name, nothread);
  Client c;
  ASSERT_NE(openSession(c), 0);
  Answer last;
  const std::vector<Piece> got = walk(c, 1, message(QELWD_TAG_LIST_FOLDER, 1), &last);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].ids, std::vector<int>{5});
  EXPECT_TRUE(got[2].ids.empty());  // a cabinet whose folders are all someone else's
  EXPECT_EQ(got[2].flags, (std::vector<uint32_t>{0, 1, 1}));
}

TEST_F(Lists, CountsAndTextLengthsOfACabinetAreClampedBeforeTheyAreSent) {
  startHost();
  struct Case {
    int reported;
    size_t folderIds;  // records of the file cabinet's piece
    size_t docIds;     // records of the document piece
  };
  for (const Case& k : {Case{25, 1, 20}, Case{-3, 0, 0}}) {
    SCOPED_TRACE(k.reported);
    qelwjt::Script file = qelwjt::script(qelwjtest::kFile.name);
    QelDfFolderDescription inbox = qelwjt::folder(5, "Inbox");
    inbox.FolderOwnerLen = 5000;
    inbox.FolderCommentLen = -7;
    file.folders = {inbox};
    file.documents = 3;
    file.overrideCount = true;
    file.reportedCount = k.reported;
    qelwjt::setScript(qelwjtest::kFile.name, file);
    Client c;
    ASSERT_NE(openSession(c), 0);
    Answer last;
    std::vector<Piece> got = walk(c, 1, message(QELWD_TAG_LIST_FOLDER, 1), &last);
    ASSERT_EQ(got.size(), 3u);  // every piece encoded and sent
    EXPECT_EQ(got[1].ids.size(), k.folderIds);
    got = walk(c, 2, message(QELWD_TAG_LIST_FOLDER_DOC, 2, folderBody(5)), &last);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ids.size(), k.docIds);
  }
}

TEST_F(Lists, DocumentListComesInPiecesOfTwentyAndAnEmptyFolderInOne) {
  startHost();
  struct Case {
    int documents;
    std::vector<Piece> pieces;
  };
  const std::vector<Case> cases = {
      {45, {{range(1, 20), {1, 0, 0}}, {range(21, 20), {0, 0, 0}}, {range(41, 5), {0, 1, 1}}}},
      {20, {{range(1, 20), {1, 1, 1}}}},
      {0, {{{}, {1, 1, 1}}}},
  };
  Client c;
  ASSERT_NE(openSession(c), 0);
  uint32_t seq = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.documents);
    qelwjt::Script file = qelwjt::script(qelwjtest::kFile.name);
    file.documents = k.documents;
    qelwjt::setScript(qelwjtest::kFile.name, file);
    Answer last;
    const std::vector<Piece> got =
        walk(c, seq, message(QELWD_TAG_LIST_FOLDER_DOC, seq, folderBody(5)), &last);
    ++seq;
    ASSERT_EQ(got.size(), k.pieces.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ids, k.pieces[i].ids) << "piece " << i;
      EXPECT_EQ(got[i].flags, k.pieces[i].flags) << "piece " << i;
    }
  }
  EXPECT_FALSE(qelwjt::isOpen(qelwjtest::kFile.name, 1));
}

TEST_F(Lists, FailuresOfADocumentListAreAnsweredAsTheirPageMaps) {
  startHost();
  Client c;
  ASSERT_NE(openSession(c), 0);
  // A folder without a cabinet.
  ASSERT_TRUE(c.send(message(QELWD_TAG_LIST_FOLDER_DOC, 1, folderBody(999))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 128);
  EXPECT_EQ(a.nackText, "Incorrect folder ID.");

  // The first page is mapped as the document list's own, a later one as RequestNextData's.
  std::string firstText;
  EXPECT_EQ(mapCabinetError(QELWD_TAG_LIST_FOLDER_DOC, 902, &firstText, nullptr), 128);
  std::string laterText;
  const int laterCode = mapCabinetError(QELWD_TAG_REQUEST_NEXT_DATA, 902, &laterText, nullptr);
  qelwjt::Script file = qelwjt::script(qelwjtest::kFile.name);
  file.documents = 30;
  file.results["GetDocDescription"] = 902;
  qelwjt::setScript(qelwjtest::kFile.name, file);
  ASSERT_TRUE(c.send(message(QELWD_TAG_LIST_FOLDER_DOC, 2, folderBody(5))));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 128);
  EXPECT_EQ(a.nackText, firstText);

  file.results.clear();
  qelwjt::setScript(qelwjtest::kFile.name, file);
  ASSERT_TRUE(c.send(message(QELWD_TAG_LIST_FOLDER_DOC, 3, folderBody(5))));
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_EQ(a.ids.size(), 20u);
  file.results["GetDocDescription"] = 902;
  qelwjt::setScript(qelwjtest::kFile.name, file);
  ASSERT_TRUE(c.send(message(QELWD_TAG_REQUEST_NEXT_DATA, 3)));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, laterCode);
  EXPECT_EQ(a.nackText, laterText);
}

TEST_F(Lists, EveryWayOutOfAWalkReleasesIt) {
  // Folder walks: the file cabinet's paging handle is one of its table and is aborted; the
  // system cabinet's is a folder number and never is. Document walks abort their handle.
  struct Case {
    const char* name;
    bool documents;      // a document list of the file cabinet, else a folder list
    int piecesBefore;    // pieces received before the way out
    const char* cabinet; // whose paging handle is open then
    const char* abort;   // the abort that cabinet must see, or null for none
    int way;             // 0 ACK too early, 1 a NACK of the client, 2 the session closed,
                         // 3 a time-out
  };
  const std::vector<Case> cases = {
      {"ACK in the file cabinet's walk", false, 4, "file", "AbortHandle 20", 0},
      {"ACK in the system cabinet's walk", false, 1, "sys", nullptr, 0},
      {"NACK in the file cabinet's walk", false, 4, "file", "AbortHandle 20", 1},
      {"close in the file cabinet's walk", false, 4, "file", "AbortHandle 20", 2},
      {"time-out in the file cabinet's walk", false, 4, "file", "AbortHandle 20", 3},
      {"ACK in a document walk", true, 1, "file", "AbortHandle 1", 0},
      {"close in a document walk", true, 1, "file", "AbortHandle 1", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qelwjt::reset();
    qelwjt::Script sys;  // one folder per call, as the system cabinet gives them
    sys.folders = folders(30000, 3);
    sys.folderPage = 1;
    qelwjt::Script file;
    file.folders = folders(100, 45);
    file.documents = 45;
    qelwjt::setScript(qelwjtest::kSys.name, sys);
    qelwjt::setScript(qelwjtest::kFile.name, file);
    qelwjt::setScript(qelwjtest::kNoThread.name, qelwjt::Script{});
    startHost(600, k.way == 3 ? 1 : 300);
    Client c;
    const QelwHInst inst = openSession(c);
    ASSERT_NE(inst, 0);
    ASSERT_TRUE(c.send(k.documents ? message(QELWD_TAG_LIST_FOLDER_DOC, 1, folderBody(100))
                                   : message(QELWD_TAG_LIST_FOLDER, 1)));
    Answer a;
    for (int i = 0; i < k.piecesBefore; ++i) {
      ASSERT_EQ(c.receive(&a), 0);
      ASSERT_EQ(a.tag, QELWD_TAG_TRANSFER_DATA_BLOCK);
      if (i + 1 < k.piecesBefore) ASSERT_TRUE(c.send(message(QELWD_TAG_REQUEST_NEXT_DATA, 1)));
    }
    if (k.way == 0) {
      ASSERT_TRUE(c.send(message(QELWD_TAG_ACK, 1, qelwjtest::ackBody())));
      ASSERT_EQ(c.receive(&a), 0);
      EXPECT_EQ(a.nackCode, 7);
    } else if (k.way == 1) {
      ASSERT_TRUE(c.send(message(QELWD_TAG_NACK, 1, qelwjtest::nackBody(3, "stop"))));
    } else if (k.way == 2) {
      c.close();
    } else {
      EXPECT_TRUE(c.waitClosed(5000));
    }
    if (k.abort != nullptr) {
      EXPECT_TRUE(calledSoon(k.cabinet, k.abort));
    } else {
      EXPECT_TRUE(walkReleased(inst));
      EXPECT_EQ(qelwjt::countCalls(k.cabinet, "AbortHandle 1"), 0);  // its walk handle is no handle of its table
    }
    if (k.way <= 1) EXPECT_TRUE(walkReleased(inst));
    c.close();
    host_.stop();
  }
}

}  // namespace
