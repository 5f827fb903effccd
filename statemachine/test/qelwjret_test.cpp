// qelwjret_test.cpp - documents read and kept end to end with the real system cabinet: a
// document sent at once in segments of at most 62000 bytes and read back whole through the
// client library, a deferred retrieve redeemed in another session whose last ACK removes the
// registry key, a handle from before a restart, the lists through the client library, and the
// copy, move and delete of documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qelreg.h"
#include "qelwjcb.h"
#include "qelwjdfix.h"
#include "qelwjexh.h"
#include "qelwjtcli.h"

namespace {

using qelwjtest::Answer;
using qelwjtest::Client;
using qelwjtest::message;
using qelwjtest::pattern;
using qelwjtest::putU32;
using qelwjtest::readRest;
using qelwjtest::redeemBody;
using qelwjtest::retrieveBody;

std::string exportKey(int handle) {
  return qelreg::joinKey(kQelwjExportKey, std::to_string(handle));
}

bool keyExists(int handle) {
  return qelreg::Registry::machine().openKey(exportKey(handle)) == qelreg::kOk;
}

// ---- with the real system cabinet -----------------------------------------------------------

class Retrieve : public qelwjtest::DeliveryTest {
 protected:
  int retrieveToFile(int folder, int doc, const std::string& file) {
    QelxsDataDestination dest{};
    dest.kind = QELXS_DEST_FILE;
    dest.fileName = file.c_str();
    QelxsRetrieveRequest rq{folder, doc, &dest, 0, 0};
    int handle = -1;
    int detail = 0;
    return qelxsRetrieveDoc(slm_, static_cast<int>(host_.hFU()), nullptr, nullptr, &rq, &handle,
                            &detail);
  }
  int retrieveDeferred(int folder, int doc, int* handle) {
    QelxsDataDestination dest{};
    dest.kind = QELXS_DEST_KEEP;
    QelxsRetrieveRequest rq{folder, doc, &dest, 0, 0};
    int detail = 0;
    return qelxsRetrieveDoc(slm_, static_cast<int>(host_.hFU()), nullptr, nullptr, &rq, handle,
                            &detail);
  }
};

TEST_F(Retrieve, ABlockOfTwoFullSegmentsAndSomeGoesAsThreeSegmentsAndComesBackWhole) {
  startHost();
  const std::string big = pattern(2 * 62000 + 6000, 1);
  const std::string small = pattern(100, 2);
  int doc = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {big, small}, &doc), 0);

  Client c;
  ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
  ASSERT_TRUE(c.send(message(QELWD_TAG_RETRIEVE_DOC, 1, retrieveBody(QELDF_FOLDER_SYSTEM, doc, 0))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_EQ(a.tag, QELWD_TAG_DATA_BLOCK_DESCRIPTION);
  std::vector<int> segments;
  int descriptors = 1;
  ASSERT_TRUE(readRest(c, 1, &segments, &descriptors));
  EXPECT_EQ(segments, (std::vector<int>{62000, 62000, 6000, 100}));
  EXPECT_EQ(descriptors, 2);
  // The ACK took the session back to command wait: the next command is answered.
  ASSERT_TRUE(c.send(message(QELWD_TAG_REQUEST_NEXT_DATA, 1)));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 7);

  // Through the client library: every block, in order, into a file.
  const std::string file = std::filesystem::path(inbox_).parent_path() / "back.bin";
  ASSERT_EQ(retrieveToFile(QELDF_FOLDER_SYSTEM, doc, file), 0);
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), big + small);
}

TEST_F(Retrieve, ADeferredRetrieveIsRedeemedInAnotherSessionAndItsLastAckRemovesTheKey) {
  startHost();
  int doc = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {pattern(70000, 3)}, &doc), 0);
  int handle = 0;
  ASSERT_EQ(retrieveDeferred(QELDF_FOLDER_SYSTEM, doc, &handle), 0);
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(keyExists(handle));

  Client c;
  ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
  ASSERT_TRUE(c.send(message(QELWD_TAG_REQUEST_DATA_TRANSFER, 1, redeemBody(true, handle))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  ASSERT_EQ(a.tag, QELWD_TAG_DATA_BLOCK_DESCRIPTION);
  std::vector<int> segments;
  int descriptors = 1;
  ASSERT_TRUE(readRest(c, 1, &segments, &descriptors));
  EXPECT_EQ(segments, (std::vector<int>{62000, 8000}));
  for (int i = 0; i < 300 && keyExists(handle); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(keyExists(handle));
  // The handle is gone: a second redemption names nothing.
  ASSERT_TRUE(c.send(message(QELWD_TAG_REQUEST_DATA_TRANSFER, 2, redeemBody(true, handle))));
  ASSERT_EQ(c.receive(&a), 0);
  EXPECT_EQ(a.nackCode, 128);
  EXPECT_EQ(a.nackText, qelwjText(373));
}

TEST_F(Retrieve, AHandleFromBeforeARestartIsRefusedAsAClosedHandle) {
  startHost();
  int doc = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {pattern(10, 4)}, &doc), 0);
  int handle = 0;
  ASSERT_EQ(retrieveDeferred(QELDF_FOLDER_SYSTEM, doc, &handle), 0);
  host_.stop();
  startHost();
  Client c;
  ASSERT_TRUE(c.connect(host_.port(), static_cast<int32_t>(host_.hFU())));
  ASSERT_TRUE(c.send(message(QELWD_TAG_REQUEST_DATA_TRANSFER, 1, redeemBody(true, handle))));
  Answer a;
  ASSERT_EQ(c.receive(&a), 0);
  std::string text;
  EXPECT_EQ(a.nackCode, 128);
  EXPECT_EQ(mapCabinetError(QELWD_TAG_REQUEST_DATA_TRANSFER, 805, &text, nullptr), 128);
  EXPECT_EQ(a.nackText, text);
  EXPECT_NE(text.find(qelwjText(312)), std::string::npos);
}

TEST_F(Retrieve, ListsCopiesMovesAndDeletesThroughTheClientLibrary) {
  startHost();
  int parked = 0;
  ASSERT_EQ(store(QELDF_FOLDER_ERROR_DOCUMENT, {pattern(500, 5)}, &parked), 0);
  const int hFU = static_cast<int>(host_.hFU());
  int detail = 0;

  // The folders of every usable cabinet: the three system folders and the store cabinets'.
  QelxsFolderList* folders = nullptr;
  ASSERT_EQ(qelxsListFolder(slm_, hFU, nullptr, nullptr, &folders, &detail), 0);
  std::vector<int> ids;
  for (int i = 0; i < folders->count; ++i) ids.push_back(folders->entries[i].folderId);
  qelxsFreeBuffer(folders);
  for (int f : {30000, 30001, 30002, qelwjtest::kAcceptFolder, qelwjtest::kFailFolder})
    EXPECT_NE(std::find(ids.begin(), ids.end(), f), ids.end()) << f;
  // Folder 8's cabinet is never usable on a session thread.
  EXPECT_EQ(std::find(ids.begin(), ids.end(), qelwjtest::kClosedFolder), ids.end());

  QelxsDocList* docs = nullptr;
  ASSERT_EQ(qelxsListFolderDoc(slm_, hFU, nullptr, nullptr, QELDF_FOLDER_ERROR_DOCUMENT, &docs, &detail), 0);
  // (A start parks what an earlier run left in 30000 here too.)
  bool found = false;
  for (int i = 0; i < docs->count; ++i) {
    if (docs->entries[i].documentId != parked) continue;
    found = true;
    EXPECT_STREQ(docs->entries[i].comment, "three pages");
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(static_cast<size_t>(docs->count), indexOf(QELDF_FOLDER_ERROR_DOCUMENT).size());
  qelxsFreeBuffer(docs);

  // Inside the system cabinet a copy is its own entry's, which answers 901.
  std::string copyText;
  const int copyCode = mapCabinetError(QELWD_TAG_COPY_DOC, 901, &copyText, nullptr);
  EXPECT_EQ(copyCode, 129);
  const int32_t transit = QELDF_FOLDER_SYSTEM;
  QelxsCopyRequest copy{QELDF_FOLDER_ERROR_DOCUMENT, parked, &transit, nullptr};
  int newDoc = 0;
  EXPECT_NE(qelxsCopyDoc(slm_, hFU, nullptr, nullptr, &copy, &newDoc, &detail), 0);

  // A move to the file store cabinet goes block by block and takes the document out of 30001.
  const int32_t accept = qelwjtest::kAcceptFolder;
  QelxsMoveRequest move{QELDF_FOLDER_ERROR_DOCUMENT, parked, &accept, nullptr};
  ASSERT_EQ(qelxsMoveDoc(slm_, hFU, nullptr, nullptr, &move, &newDoc, &detail), 0);
  const std::vector<int> parkedNow = indexOf(QELDF_FOLDER_ERROR_DOCUMENT);
  EXPECT_EQ(std::find(parkedNow.begin(), parkedNow.end(), parked), parkedNow.end());
  ASSERT_EQ(arrived().size(), 1u);
  EXPECT_EQ(arrived()[0].data, pattern(500, 5));

  int kept = 0;
  ASSERT_EQ(store(QELDF_FOLDER_SYSTEM, {pattern(20, 6)}, &kept), 0);
  QelxsDeleteRequest del{QELDF_FOLDER_SYSTEM, kept};
  ASSERT_EQ(qelxsDeleteDoc(slm_, hFU, nullptr, nullptr, &del, &detail), 0);
  const std::vector<int> left = indexOf(QELDF_FOLDER_SYSTEM);
  EXPECT_EQ(std::find(left.begin(), left.end(), kept), left.end());
  EXPECT_NE(qelxsDeleteDoc(slm_, hFU, nullptr, nullptr, &del, &detail), 0);  // gone
}

}  // namespace
