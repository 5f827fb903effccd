// qelwjpar_test.cpp - the parent of a pull in state 5, over scripted cabinets: it takes a
// completion or failure only from its current child (a late event of another instance is
// ignored), and a message of its client, decodable or not, is answered with NACK 7 and ends the
// pull with its store aborted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qelwjcb.h"
#include "qelwjpul.h"
#include "qelwjtfix.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::inspect;
using qelwjtest::message;

class Parent : public qelwjtest::SessionTest {
 protected:
  // Puts the session into state 5 with an open store of the system test cabinet whose ticket
  // no child has taken.
  int waitForChild(QelwHInst inst) {
    const int handle = qelwjt::openHandle("sys");
    const QelDfEntryTable* sys = &host_.fioList().findFio(1)->entries;
    EXPECT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) {
      cb->state = 5;
      cb->dataHandle = handle;
      cb->folderId = QELDF_FOLDER_SYSTEM;
      cb->sourceEntries = sys;
      cb->pull = std::make_shared<QelwjPull>();
      cb->pull->dataHandle = handle;
    }));
    return handle;
  }
  int stateOf(QelwHInst inst) {
    int state = -1;
    EXPECT_TRUE(inspect(inst, [&](QelwInstance*, QelwjCB* cb) { state = cb ? cb->state : -2; }));
    return state;
  }
  static void post(QelwHInst inst, int event, const std::string& text, int code) {
    ASSERT_EQ(qelwiPutMSGtoSessionControl(inst, event, reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint16_t>(text.size()), code),
              0);
  }
};

TEST_F(Parent, EventsOfAnotherInstanceAreIgnoredAndAClientMessageEndsThePull) {
  startHost();
  struct Case {
    const char* name;
    std::vector<uint8_t> msg;
  };
  const std::vector<Case> cases = {
      {"a command", message(QELWD_TAG_LIST_FOLDER, 2)},
      {"a message that does not decode", message(QELWD_TAG_LIST_FOLDER, 2, {}, 1)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Client c;
    const QelwHInst inst = openSession(c);
    ASSERT_NE(inst, 0);
    const int handle = waitForChild(inst);
    // Posts that name no current child: a stale one, a malformed one, one without text.
    post(inst, QELWI_MSG_CLIENT_COMP, "99999 7", 0);
    post(inst, QELWI_MSG_CLIENT_FAIL, "99999 Timeout", 3);
    post(inst, QELWI_MSG_CLIENT_FAIL, "Timeout", 3);
    post(inst, QELWI_MSG_CLIENT_COMP, "", 0);
    EXPECT_EQ(stateOf(inst), 5);
    Answer a;
    EXPECT_EQ(c.receive(&a, 300), QELWUC_RC_TIMEOUT);  // nothing went to the client
    EXPECT_TRUE(qelwjt::isOpen("sys", handle));

    ASSERT_TRUE(c.send(k.msg));
    ASSERT_EQ(c.receive(&a), 0);
    EXPECT_EQ(a.nackCode, 7);
    EXPECT_EQ(a.nackText, "");
    EXPECT_EQ(stateOf(inst), 1);
    EXPECT_FALSE(qelwjt::isOpen("sys", handle));  // no child took it: the parent aborted it
    c.close();
  }
}

TEST(PullTicket, TheHandleAndTheDocumentHaveOneOwnerWhateverTheOrder) {
  {  // the parent leaves before the child starts: the child finds nothing, the handle is the parent's
    auto p = std::make_shared<QelwjPull>();
    qelwjPullHandOver(501, p);
    const QelwjPullEnd end = qelwjPullAbandon(501, p.get());
    EXPECT_TRUE(end.handleIsParents);
    EXPECT_EQ(qelwjPullTake(501), nullptr);
  }
  {  // the child took it and the parent leaves: the child owns the handle; its completion fails
    auto p = std::make_shared<QelwjPull>();
    qelwjPullHandOver(502, p);
    ASSERT_NE(qelwjPullTake(502), nullptr);
    EXPECT_FALSE(qelwjPullAbandon(502, p.get()).handleIsParents);
    EXPECT_FALSE(qelwjPullComplete(p.get(), 9));  // the child deletes document 9
  }
  {  // the child completed and the parent leaves before accepting: the parent deletes it
    auto p = std::make_shared<QelwjPull>();
    qelwjPullHandOver(503, p);
    ASSERT_NE(qelwjPullTake(503), nullptr);
    EXPECT_TRUE(qelwjPullComplete(p.get(), 11));
    const QelwjPullEnd end = qelwjPullAbandon(503, p.get());
    EXPECT_FALSE(end.handleIsParents);
    EXPECT_EQ(end.completedDocument, 11);
    EXPECT_EQ(qelwjPullAccept(p.get()), 0);
  }
  {  // the normal way: completed, then accepted once
    auto p = std::make_shared<QelwjPull>();
    qelwjPullHandOver(504, p);
    ASSERT_NE(qelwjPullTake(504), nullptr);
    EXPECT_TRUE(qelwjPullComplete(p.get(), 12));
    EXPECT_EQ(qelwjPullAccept(p.get()), 12);
    EXPECT_EQ(qelwjPullAccept(p.get()), 0);
  }
}

}  // namespace
