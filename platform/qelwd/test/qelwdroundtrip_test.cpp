// qelwdroundtrip_test.cpp - every message kind encoded and decoded again: each field arrives as it
// was given, the byte layout of the header and of two bodies is pinned, every truncation of a
// valid message is refused, and a decoded body outlives the caller's buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "qelwd.h"
#include "qelwdtestmsg.h"
#include "qelwe.h"

using qelwdtest::Bytes;
using qelwdtest::Msg;

namespace {

// The sequence number given to the encoder for every table message. EveryFieldArrives starts its
// own seq at -5 and expects 7 back, so a decoder that leaves seq unset is noticed.
constexpr int kSeq = 7;

// Runs one encode call on a fresh encoder and hands back a copy of the message. The callable gets
// the encoder and the addresses of buf and len, fills them and returns the encoder's code. On a
// code other than 0, out stays as it was, so callers must look at the result before they use the
// bytes.
template <class Enc, class Call>
int encodeWith(Bytes& out, Call call) {
  Enc e;
  uint8_t* buf = nullptr;
  int len = 0;
  int rc = call(e, &buf, &len);
  // The copy has to be made here: buf points into a buffer that belongs to e, and e is destroyed
  // when this function returns.
  if (rc == 0) out.assign(buf, buf + len);
  return rc;
}

// Makes n bytes that repeat every 23 characters from first on, so data shifted by anything but a
// multiple of 23 compares unequal. With 'A' the run is A to W and then A again; in the 1024-byte
// owner the last byte has i = 1023, 1023 % 23 = 11, which is 'L'. Code that measures such a text
// with strlen gets 1, because of the zero at index 1.
std::string text(size_t n, char first) {
  std::string s(n, first);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
  if (n > 2) s[1] = '\0';  // counted texts may hold any byte
  return s;
}

// Builds one folder record whose content depends only on the arguments, so a check can build it
// again and compare. The struct starts zeroed and the copies add no terminator, so the bytes
// behind each text stay 0. Nothing here limits the copies: owner and comment must fit the arrays
// of the record.
QelDfFolderDescription folder(uint32_t id, const std::string& owner, const std::string& comment) {
  QelDfFolderDescription d{};
  d.FolderID = id;
  std::memcpy(d.FolderOwner, owner.data(), owner.size());
  d.FolderOwnerLen = static_cast<int32_t>(owner.size());
  std::memcpy(d.FolderComment, comment.data(), comment.size());
  d.FolderCommentLen = static_cast<int32_t>(comment.size());
  // Exactly 14 digits are copied, without the zero that ends the literal.
  std::memcpy(d.FolderCreateDateTime, "20261218194500", 14);
  // Varies from record to record: id 100 gives 0 and id 119 gives 19.
  d.FolderDocNum = static_cast<int32_t>(id % 50);
  return d;
}

// The counterpart of folder() for document records. Owner text and size both contain the id, so
// two records that change places, or one that is sent twice, do not compare equal.
QelDfDocDescription document(int32_t id) {
  QelDfDocDescription d{};
  d.DocID = id;
  std::string owner = "owner " + std::to_string(id);
  std::memcpy(d.DocOwnerName, owner.data(), owner.size());
  d.DocOwnerNameLen = static_cast<int32_t>(owner.size());
  // A comment at the full 1024 bytes with no terminator in it; its end is known from DocCommentLen
  // alone.
  std::memset(d.DocComment, 'c', 1024);
  d.DocCommentLen = 1024;
  std::memcpy(d.DocCreateDateTime, "20261218194501", 14);
  // 186000 plus the id, for example 186005 for document 5.
  d.DocSize = 62000u * 3u + static_cast<uint32_t>(id);
  d.DocBlockNum = 3;
  return d;
}

// Turns a counted text into a std::string with its zero bytes kept, which building it from the
// pointer alone would cut at the first zero. n must not be negative, since the cast would turn it
// into a huge size.
std::string str(const char* p, int32_t n) { return std::string(p, static_cast<size_t>(n)); }

// One row of the table that drives the three CodingRoundTrip tests. encode produces the message
// and check looks at the body decoded from it; the two share nothing but the constants and
// builders above, so a value changed in one must be changed in the other.
struct RoundTrip {
  // Serves as the gtest name suffix and as the file name of the seed, so it must be unique and
  // made of letters and digits. A renamed row needs its seed file renamed or written again.
  const char* name;
  // The tag the decoder must report. It also settles which struct check may cast the body to.
  int tag;
  std::function<int(Bytes&)> encode;
  // Gets the decoded body as an untyped pointer, which is valid while the test's decoder lives and
  // has not decoded again. An ASSERT in it leaves just the lambda; the test that called it goes
  // on.
  std::function<void(const void*)> check;
};

const std::string kOwner = text(1024, 'A');  // the longest text, no terminator in it
// 23 bytes but 19 characters: 17 of ASCII and two of three UTF-8 bytes each. A length counted in
// characters would cut the text short.
const std::string kComment = "Quarterly report \xe6\x9b\xb8\xe9\xa1\x9e";
const std::string kData = text(QELWD_MAX_DATA, 'a');
// Seven bytes are listed and the other nine are zero; all 16 are compared, so the zero tail has to
// arrive too.
const uint8_t kSlmid[16] = {1, 192, 168, 7, 9, 0x2b, 0x02};

// Builds the table. The bodies are locals of the encode lambdas and point to texts and arrays
// owned elsewhere, which is enough because encodeWith has copied the finished message before the
// lambda returns. The checks cast without any test at run time, so the struct in a check must be
// the one that belongs to the row's tag.
std::vector<RoundTrip> roundTrips() {
  std::vector<RoundTrip> t;
  t.push_back({"StoreDocPull", QELWD_TAG_STORE_DOC,
               [](Bytes& out) {
                 qelwdStoreDoc b{};
                 b.FolderId = 5;
                 // A pull is the case in which the three source fields below travel, so each gets
                 // a value other than zero.
                 b.DataSource = QELWD_SOURCE_PULL;
                 b.SourceFUHandle = 3;
                 std::memcpy(b.SourceSLMID, kSlmid, 16);
                 b.DataHandle = 41;
                 b.StoreMode = 2;
                 b.Owner = kOwner.data();
                 b.OwnerLength = 1024;
                 b.Comment = kComment.data();
                 b.CommentLength = static_cast<int32_t>(kComment.size());
                 return encodeWith<qelweEncoderForStoreDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeStoreDoc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdStoreDoc*>(p);
                 EXPECT_EQ(b->FolderId, 5);
                 // The encode side uses the named constant and the check a plain number, so a
                 // changed constant value fails here instead of changing the wire format
                 // unnoticed. Other rows do the same.
                 EXPECT_EQ(b->DataSource, 2u);
                 EXPECT_EQ(b->SourceFUHandle, 3);
                 EXPECT_EQ(0, std::memcmp(b->SourceSLMID, kSlmid, 16));
                 EXPECT_EQ(b->DataHandle, 41);
                 EXPECT_EQ(b->StoreMode, 2);
                 EXPECT_EQ(str(b->Owner, b->OwnerLength), kOwner);
                 // Index 1024 is one past the counted text: the decoder puts a terminator behind
                 // the bytes, and OwnerLength does not include it.
                 EXPECT_EQ(b->Owner[1024], '\0');
                 EXPECT_EQ(str(b->Comment, b->CommentLength), kComment);
               }});
  t.push_back({"StoreDocInSessionDropsPullFields", QELWD_TAG_STORE_DOC,
               [](Bytes& out) {
                 qelwdStoreDoc b{};
                 b.FolderId = 30002;
                 b.DataSource = QELWD_SOURCE_IN_SESSION;
                 b.SourceFUHandle = 9;  // not sent without a pull
                 b.DataHandle = 9;
                 // Owner and Comment are left null with length 0 by the b{} above. They come back
                 // as empty strings, not as null, which the check below relies on when it reads
                 // Owner with EXPECT_STREQ.
                 b.StoreMode = 1;
                 return encodeWith<qelweEncoderForStoreDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeStoreDoc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdStoreDoc*>(p);
                 EXPECT_EQ(b->FolderId, 30002);
                 EXPECT_EQ(b->DataSource, 0u);
                 EXPECT_EQ(b->SourceFUHandle, 0);
                 EXPECT_EQ(b->DataHandle, 0);
                 EXPECT_EQ(b->StoreMode, 1);
                 EXPECT_EQ(b->OwnerLength, 0);
                 EXPECT_STREQ(b->Owner, "");
                 EXPECT_EQ(b->CommentLength, 0);
               }});
  t.push_back({"RetrieveDocDeferred", QELWD_TAG_RETRIEVE_DOC,
               [](Bytes& out) {
                 // Filled by position: folder, document, destination, start block, end block. The
                 // two block numbers differ, so a swap would be seen.
                 qelwdRetrieveDoc b{30000, 12, QELWD_DEST_DEFERRED, 2, 3};
                 return encodeWith<qelweEncoderForRetrieveDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeRetrieveDoc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdRetrieveDoc*>(p);
                 EXPECT_EQ(b->FolderId, 30000);
                 EXPECT_EQ(b->DocumentId, 12);
                 EXPECT_EQ(b->DataDestination, 1u);
                 EXPECT_EQ(b->StartBlock, 2);
                 EXPECT_EQ(b->EndBlock, 3);
               }});
  t.push_back({"RetrieveDocStartZeroMeansFirstBlock", QELWD_TAG_RETRIEVE_DOC,
               [](Bytes& out) {
                 // Start block 0 is read by the decoder as 1, while end block 0 stays 0. The
                 // decoded body therefore encodes to other bytes than the original, and
                 // EveryFieldArrives excuses this row by its name; a new name has to be changed
                 // there as well.
                 qelwdRetrieveDoc b{30001, 4, QELWD_DEST_SEND_NOW, 0, 0};
                 return encodeWith<qelweEncoderForRetrieveDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeRetrieveDoc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdRetrieveDoc*>(p);
                 EXPECT_EQ(b->DataDestination, 0u);
                 EXPECT_EQ(b->StartBlock, 1);
                 EXPECT_EQ(b->EndBlock, 0);
               }});
  t.push_back({"ListFolderDoc", QELWD_TAG_LIST_FOLDER_DOC,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForListFolderDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeListFolderDoc(kSeq, 30001, p, n);
                 });
               },
               [](const void* p) {
                 EXPECT_EQ(static_cast<const qelwdListFolderDoc*>(p)->FolderId, 30001);
               }});
  t.push_back({"ListFolder", QELWD_TAG_LIST_FOLDER,
               [](Bytes& out) {
                 // There is no field to compare for this kind; the check asks just for a body that
                 // is not null, so callers need no special case for it.
                 return encodeWith<qelweEncoderForListFolder>(
                     out, [&](auto& e, auto p, auto n) { return e.qelweEncodeListFolder(kSeq, p, n); });
               },
               [](const void* p) { EXPECT_NE(p, nullptr); }});
  t.push_back({"DeleteDoc", QELWD_TAG_DELETE_DOC,
               [](Bytes& out) {
                 // A negative document number shows that the field keeps its sign on the way.
                 qelwdDeleteDoc b{30001, -1};
                 return encodeWith<qelweEncoderForDeleteDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeDeleteDoc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdDeleteDoc*>(p);
                 EXPECT_EQ(b->FolderId, 30001);
                 EXPECT_EQ(b->DocumentId, -1);
               }});
  t.push_back({"ChangeDocDesc", QELWD_TAG_CHANGE_DOC_DESC,
               [](Bytes& out) {
                 qelwdChangeDocDesc b{30000, 8, "me", 2, kComment.data(),
                                      static_cast<int32_t>(kComment.size())};
                 return encodeWith<qelweEncoderForChangeDocDesc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeChangeDocDesc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdChangeDocDesc*>(p);
                 EXPECT_EQ(b->FolderId, 30000);
                 EXPECT_EQ(b->DocumentId, 8);
                 EXPECT_EQ(str(b->Owner, b->OwnerLength), "me");
                 EXPECT_EQ(str(b->Comment, b->CommentLength), kComment);
               }});
  t.push_back({"CopyDoc", QELWD_TAG_COPY_DOC,
               [](Bytes& out) {
                 // The source folder is 30001 and the destination 30000, so exchanging the two
                 // fields on one side fails the check.
                 qelwdCopyDoc b{30001, 3, 30000, 0};
                 return encodeWith<qelweEncoderForCopyDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeCopyDoc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdCopyDoc*>(p);
                 EXPECT_EQ(b->SourceFolderId, 30001);
                 EXPECT_EQ(b->DocumentId, 3);
                 EXPECT_EQ(b->DestinationFolderId, 30000);
                 EXPECT_EQ(b->Flag, 0);
               }});
  t.push_back({"MoveDoc", QELWD_TAG_MOVE_DOC,
               [](Bytes& out) {
                 // The check looks at the destination and the flag. A wrongly decoded source
                 // folder or document number would show in the bytes that EveryFieldArrives
                 // encodes again.
                 qelwdMoveDoc b{30001, 4, 17, 1};
                 return encodeWith<qelweEncoderForMoveDoc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeMoveDoc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdMoveDoc*>(p);
                 EXPECT_EQ(b->DestinationFolderId, 17);
                 EXPECT_EQ(b->Flag, 1);
               }});
  t.push_back({"CreateFolder", QELWD_TAG_CREATE_FOLDER,
               [](Bytes& out) {
                 qelwdCreateFolder b{"ops", 3, "Scans", 5};
                 return encodeWith<qelweEncoderForCreateFolder>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeCreateFolder(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdCreateFolder*>(p);
                 EXPECT_EQ(str(b->Owner, b->OwnerLength), "ops");
                 EXPECT_EQ(str(b->Comment, b->CommentLength), "Scans");
               }});
  t.push_back({"ChangeFolderDesc", QELWD_TAG_CHANGE_FOLDER_DESC,
               [](Bytes& out) {
                 // A null owner with length 0 next to a comment of 1024 bytes: the empty text must
                 // not shift the one that follows it.
                 qelwdChangeFolderDesc b{30002, nullptr, 0, kOwner.data(), 1024};
                 return encodeWith<qelweEncoderForChangeFolderDesc>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeChangeFolderDesc(kSeq, &b, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdChangeFolderDesc*>(p);
                 EXPECT_EQ(b->FolderId, 30002);
                 EXPECT_EQ(b->OwnerLength, 0);
                 EXPECT_EQ(str(b->Comment, b->CommentLength), kOwner);
               }});
  t.push_back({"DeleteFolder", QELWD_TAG_DELETE_FOLDER,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForDeleteFolder>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeDeleteFolder(kSeq, 100, p, n);
                 });
               },
               [](const void* p) {
                 EXPECT_EQ(static_cast<const qelwdDeleteFolder*>(p)->FolderId, 100);
               }});
  t.push_back({"GetAttrTwoIds", QELWD_TAG_GET_ATTR,
               [](Bytes& out) {
                 // The identifiers are given in falling order, 3 and then 1, so a coder that
                 // sorted them would fail the check.
                 static const uint32_t ids[] = {QELWD_ATTR_MAX_LIST_RECORDS,
                                                QELWD_ATTR_DATA_TRANSFER_TIMEOUT};
                 qelwdAttribRequest r{2, ids};
                 return encodeWith<qelweEncoderForGetAttr>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeGetAttr(kSeq, &r, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdAttribRequest*>(p);
                 // Fatal on purpose: with a smaller count the two index reads below could run past
                 // the array.
                 ASSERT_EQ(b->Count, 2);
                 EXPECT_EQ(b->AttributeIDs[0], 3u);
                 EXPECT_EQ(b->AttributeIDs[1], 1u);
               }});
  t.push_back({"GetGlobalAttrAll", QELWD_TAG_GET_GLOBAL_ATTR,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForGetGlobalAttr>(out, [&](auto& e, auto p, auto n) {
                   // A null request is allowed and arrives as a count of 0.
                   return e.qelweEncodeGetGlobalAttr(kSeq, nullptr, p, n);
                 });
               },
               [](const void* p) {
                 EXPECT_EQ(static_cast<const qelwdAttribRequest*>(p)->Count, 0);
               }});
  t.push_back({"SetAttr", QELWD_TAG_SET_ATTR,
               [](Bytes& out) {
                 qelwdAttribute a{QELWD_ATTR_DATA_TRANSFER_TIMEOUT, 1, 600};
                 return encodeWith<qelweEncoderForSetAttr>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeSetAttr(kSeq, &a, p, n);
                 });
               },
               [](const void* p) {
                 auto* a = static_cast<const qelwdAttribute*>(p);
                 EXPECT_EQ(a->AttributeID, 1u);
                 EXPECT_EQ(a->Clear, 1u);
                 EXPECT_EQ(a->Value, 600u);
               }});
  t.push_back({"RequestDataTransferWithHandle", QELWD_TAG_REQUEST_DATA_TRANSFER,
               [](Bytes& out) {
                 // The largest 32-bit signed value, to show that no bit of the handle is lost.
                 int h = 2147483647;
                 return encodeWith<qelweEncoderForRDT>(
                     out, [&](auto& e, auto p, auto n) { return e.qelweEncodeRDT(kSeq, &h, p, n); });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdRequestDataTransfer*>(p);
                 // The handle is an optional value held by pointer: null means that none was sent,
                 // which differs from a handle of 0. The next row covers the null case.
                 ASSERT_NE(b->DataHandle, nullptr);
                 EXPECT_EQ(*b->DataHandle, 2147483647);
               }});
  t.push_back({"RequestDataTransferWithoutHandle", QELWD_TAG_REQUEST_DATA_TRANSFER,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForRDT>(
                     out, [&](auto& e, auto p, auto n) { return e.qelweEncodeRDT(kSeq, nullptr, p, n); });
               },
               [](const void* p) {
                 EXPECT_EQ(static_cast<const qelwdRequestDataTransfer*>(p)->DataHandle, nullptr);
               }});
  t.push_back({"RequestNextData", QELWD_TAG_REQUEST_NEXT_DATA,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForRND>(
                     out, [&](auto& e, auto p, auto n) { return e.qelweEncodeRND(kSeq, p, n); });
               },
               [](const void* p) { EXPECT_NE(p, nullptr); }});
  t.push_back({"DataBlockDescriptionKeptWhole", QELWD_TAG_DATA_BLOCK_DESCRIPTION,
               [](Bytes& out) {
                 qelwdDBD d{};
                 d.DataFormatCode = QELDF_FMT_TIF;
                 // Fills the 28 bytes with 0xc0 up to 0xdb. They are all different and all have
                 // the top bit set, so a byte that moved or went through a signed type fails the
                 // comparison.
                 for (int i = 0; i < 28; ++i) d.Opaque[i] = static_cast<unsigned char>(0xc0 + i);
                 return encodeWith<qelweEncoderForDBD>(
                     out, [&](auto& e, auto p, auto n) { return e.qelweEncodeDBD(kSeq, &d, p, n); });
               },
               [](const void* p) {
                 auto* d = static_cast<const qelwdDBD*>(p);
                 EXPECT_EQ(d->DataFormatCode, 1011u);
                 for (int i = 0; i < 28; ++i) EXPECT_EQ(d->Opaque[i], 0xc0 + i);
               }});
  t.push_back({"TransferDataBlockFullSize", QELWD_TAG_TRANSFER_DATA_BLOCK,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForTDB>(out, [&](auto& e, auto p, auto n) {
                   // After the data and its length come the block start, block end and document
                   // end flags, here 0, 1 and 1.
                   return e.qelweEncodeTDB(kSeq, kData.data(), QELWD_MAX_DATA, 0, 1, 1, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdTransferDataBlock*>(p);
                 EXPECT_EQ(b->DataType, 0u);
                 EXPECT_EQ(b->BlockStart, 0u);
                 EXPECT_EQ(b->BlockEnd, 1u);
                 EXPECT_EQ(b->DocumentEnd, 1u);
                 EXPECT_EQ(str(b->Data, b->DataLength), kData);
                 // Plain data leaves both record pointers null; a list block fills the one for its
                 // own type, as the folder rows below show.
                 EXPECT_EQ(b->Folders, nullptr);
                 EXPECT_EQ(b->Documents, nullptr);
               }});
  t.push_back({"TransferDataBlockEmpty", QELWD_TAG_TRANSFER_DATA_BLOCK,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForTDB>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeTDB(kSeq, nullptr, 0, 1, 1, 0, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdTransferDataBlock*>(p);
                 EXPECT_EQ(b->DataLength, 0);
                 // Even without data the pointer can be used, so a reader may pass it on together
                 // with length 0.
                 EXPECT_NE(b->Data, nullptr);
                 EXPECT_EQ(b->BlockStart, 1u);
               }});
  t.push_back({"FolderListPieceOfTwenty", QELWD_TAG_TRANSFER_DATA_BLOCK,
               [](Bytes& out) {
                 std::vector<QelDfFolderDescription> f;
                 // Identifiers 100 to 119. The vector must live until encodeWith returns, because
                 // the encoder gets a pointer to its records.
                 for (uint32_t i = 0; i < 20; ++i) f.push_back(folder(100 + i, kOwner, kComment));
                 return encodeWith<qelweEncoderForFL>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeFL(kSeq, f.data(), 20, 1, 0, 0, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdTransferDataBlock*>(p);
                 EXPECT_EQ(b->DataType, 1u);
                 EXPECT_EQ(b->BlockStart, 1u);
                 EXPECT_EQ(b->BlockEnd, 0u);
                 ASSERT_EQ(b->Count, 20);
                 // Checked before the loop, which would otherwise read through a null pointer.
                 ASSERT_NE(b->Folders, nullptr);
                 for (int i = 0; i < 20; ++i) {
                   QelDfFolderDescription want = folder(100 + i, kOwner, kComment);
                   // Compares the whole struct, so the zero bytes behind each text must be
                   // restored as well as the counted part. This is why folder() starts from a
                   // zeroed record.
                   EXPECT_EQ(0, std::memcmp(&b->Folders[i], &want, sizeof want)) << i;
                 }
                 // For a list, DataLength counts bytes and Count counts records: 20 records of
                 // 2086 bytes make 41720, though each comment here uses 23 bytes.
                 EXPECT_EQ(b->DataLength, 20 * 2086);
               }});
  t.push_back({"FolderListLastPieceEmpty", QELWD_TAG_TRANSFER_DATA_BLOCK,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForFL>(out, [&](auto& e, auto p, auto n) {
                   // The last piece may carry no records: null with count 0 is accepted, and the
                   // document end flag still arrives.
                   return e.qelweEncodeFL(kSeq, nullptr, 0, 0, 1, 1, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdTransferDataBlock*>(p);
                 EXPECT_EQ(b->DataType, 1u);
                 EXPECT_EQ(b->Count, 0);
                 EXPECT_EQ(b->DocumentEnd, 1u);
               }});
  t.push_back({"DocumentListPiece", QELWD_TAG_TRANSFER_DATA_BLOCK,
               [](Bytes& out) {
                 std::vector<QelDfDocDescription> d;
                 for (int i = 1; i <= 5; ++i) d.push_back(document(i));
                 return encodeWith<qelweEncoderForDL>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeDL(kSeq, d.data(), 5, 1, 1, 1, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdTransferDataBlock*>(p);
                 EXPECT_EQ(b->DataType, 2u);
                 ASSERT_EQ(b->Count, 5);
                 for (int i = 0; i < 5; ++i) {
                   // The list was built from 1 to 5, so index i holds document i + 1.
                   QelDfDocDescription want = document(i + 1);
                   EXPECT_EQ(0, std::memcmp(&b->Documents[i], &want, sizeof want)) << i;
                 }
               }});
  t.push_back({"AckWithResult", QELWD_TAG_ACK,
               [](Bytes& out) {
                 // The result is passed by pointer so that an ack without one can be told from a
                 // result of 0; the next row passes null.
                 int r = 30001;
                 return encodeWith<qelweEncoderForACK>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeACK(kSeq, &r, nullptr, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdACK*>(p);
                 ASSERT_NE(b->Result, nullptr);
                 EXPECT_EQ(*b->Result, 30001);
                 EXPECT_EQ(b->AttributeCount, 0);
               }});
  t.push_back({"AckWithoutResult", QELWD_TAG_ACK,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForACK>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeACK(kSeq, nullptr, nullptr, p, n);
                 });
               },
               [](const void* p) {
                 EXPECT_EQ(static_cast<const qelwdACK*>(p)->Result, nullptr);
               }});
  t.push_back({"AckWithAttributes", QELWD_TAG_ACK,
               [](Bytes& out) {
                 // Three entries of identifier, clear flag and value. The check reads the middle
                 // and the last one, which are found only if the size of an entry is right.
                 qelwdAttribute a[] = {{1, 0, 300}, {2, 0, 62000}, {4, 0, 1}};
                 qelwdAttribList l{a, 3};
                 return encodeWith<qelweEncoderForACK>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeACK(kSeq, nullptr, &l, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdACK*>(p);
                 ASSERT_EQ(b->AttributeCount, 3);
                 EXPECT_EQ(b->Attributes[1].AttributeID, 2u);
                 EXPECT_EQ(b->Attributes[1].Value, 62000u);
                 EXPECT_EQ(b->Attributes[2].Value, 1u);
               }});
  t.push_back({"NackWithText", QELWD_TAG_NACK,
               [](Bytes& out) {
                 std::string s = "Cabinet error. : The folder ID is incorrect.";
                 return encodeWith<qelweEncoderForNACK>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeNACK(kSeq, 128, s.data(), static_cast<int>(s.size()), p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdNACK*>(p);
                 EXPECT_EQ(b->Code, 128);
                 EXPECT_EQ(str(b->Text, b->TextLength),
                           "Cabinet error. : The folder ID is incorrect.");
               }});
  t.push_back({"NackNullTextEncodesEmpty", QELWD_TAG_NACK,
               [](Bytes& out) {
                 return encodeWith<qelweEncoderForNACK>(out, [&](auto& e, auto p, auto n) {
                   // With a null text the length 99 is ignored: nothing is read, and the receiver
                   // gets an empty, terminated string.
                   return e.qelweEncodeNACK(kSeq, 5, nullptr, 99, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdNACK*>(p);
                 EXPECT_EQ(b->Code, 5);
                 EXPECT_EQ(b->TextLength, 0);
                 EXPECT_STREQ(b->Text, "");
               }});
  t.push_back({"UnknownTagKeptRaw", 403,
               [](Bytes& out) {
                 // The array has five bytes with the literal's own terminator, and 4 is passed so
                 // that this one is not sent. The zero in the middle must be kept.
                 const char body[] = "\x01\x02\x00\x03";
                 return encodeWith<qelweEncoderForRaw>(out, [&](auto& e, auto p, auto n) {
                   return e.qelweEncodeRaw(kSeq, 403, body, 4, p, n);
                 });
               },
               [](const void* p) {
                 auto* b = static_cast<const qelwdRawBody*>(p);
                 ASSERT_EQ(b->Length, 4);
                 EXPECT_EQ(0, std::memcmp(b->Data, "\x01\x02\x00\x03", 4));
               }});
  return t;
}

class CodingRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Takes a row through encode, decode, check and a second encode. The last step catches what a
// check leaves out: a field that is lost or altered in decoding gives other bytes the second time.
TEST_P(CodingRoundTrip, EveryFieldArrives) {
  const RoundTrip& c = GetParam();
  Bytes msg;
  ASSERT_EQ(c.encode(msg), 0);
  ASSERT_LE(msg.size(), size_t{QELWD_MAX_MESSAGE});
  qelwdDecoderForDocFUCMD d;
  // Values that no row uses, so outputs the decoder failed to set cannot pass by chance.
  int tag = -5, seq = -5;
  void* body = nullptr;
  ASSERT_EQ(d.qelwdDecodeCMD(msg.data(), static_cast<int>(msg.size()), 1, &tag, &seq, &body), 0);
  EXPECT_EQ(tag, c.tag);
  EXPECT_EQ(seq, kSeq);
  ASSERT_NE(body, nullptr);
  // body belongs to d, so the check and the second encode both come before d is used again or goes
  // away.
  c.check(body);

  // Re-encoding the decoded body gives the same bytes (the layout has one form per value),
  // except where the decoder reads a 0 start block as 1.
  Bytes again;
  ASSERT_EQ(qelwdtest::reencode(tag, seq, body, again), 0);
  // Built as a std::string so that the characters are compared and not the two pointers.
  if (std::string(c.name) != "RetrieveDocStartZeroMeansFirstBlock") EXPECT_EQ(again, msg);

  // Written out as the fuzz target's seed corpus when asked.
  if (const char* dir = std::getenv("QELWD_CORPUS_DIR")) {
    // The directory must exist already, as ofstream does not create it, and a file that cannot be
    // opened gives no message here. Binary mode keeps bytes that look like line ends unchanged.
    std::ofstream(std::string(dir) + "/" + c.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(msg.data()), static_cast<std::streamsize>(msg.size()));
  }
}

// The fuzz target starts from every message of this table, the largest ones (a piece of 20
// folders, data of 62000 bytes) included, so that it reaches lists of several records and data
// far beyond 4 KB.
TEST_P(CodingRoundTrip, IsAmongTheFuzzTargetsSeeds) {
  const RoundTrip& c = GetParam();
  Bytes msg;
  ASSERT_EQ(c.encode(msg), 0);
  // The seed has to be byte for byte what the encoder gives today. After a wanted change of the
  // layout or of a row, the seeds must be written again before this passes.
  std::ifstream f(std::string(QELWD_SEED_DIR) + "/" + c.name, std::ios::binary);
  ASSERT_TRUE(f) << "no seed " << c.name << " (written by this test with QELWD_CORPUS_DIR)";
  // The extra parentheses round the first argument are needed: without them the line declares a
  // function. The streambuf iterators take every byte, white space included.
  const Bytes seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seed, msg) << c.name;
}

// The decoder never reads past the length it is given: every strict prefix of a valid message
// of a known tag is refused (ASan sees any read beyond the exact-size copy).
TEST_P(CodingRoundTrip, EveryTruncationIsRefused) {
  const RoundTrip& c = GetParam();
  // Any shorter raw body is itself a valid message, so there is nothing to refuse.
  if (c.tag == 403) GTEST_SKIP() << "a raw body has no fixed length";
  Bytes msg;
  ASSERT_EQ(c.encode(msg), 0);
  qelwdDecoderForDocFUCMD d;
  // Big messages: every prefix near the ends and a stride through the middle.
  for (size_t n = 0; n < msg.size(); n += (n > 64 && n + 64 < msg.size()) ? 997 : 1) {
    // The prefix gets a heap block of its own, because a read past n inside msg would still hit
    // valid memory and go unseen. For n = 0 one byte is allocated and none is copied.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[n ? n : 1]);
    std::memcpy(exact.get(), msg.data(), n);
    int tag, seq;
    // Starts as something other than null, so the last check proves that a refused decode sets
    // body to null and does not merely leave it alone.
    void* body = reinterpret_cast<void*>(1);
    int rc = d.qelwdDecodeCMD(exact.get(), static_cast<int>(n), 1, &tag, &seq, &body);
    // Any of the three length errors will do; the test does not fix which cut gives which code.
    EXPECT_TRUE(rc == QELWD_RC_SHORT_HEADER || rc == QELWD_RC_SHORT_BODY ||
                rc == QELWD_RC_LENGTH_OVERRUN)
        << c.name << " prefix " << n << " gave " << rc;
    EXPECT_EQ(body, nullptr);
  }
}

// Names each case after its row, as in AllKinds/CodingRoundTrip.EveryFieldArrives/StoreDocPull, so
// one message kind can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(AllKinds, CodingRoundTrip, testing::ValuesIn(roundTrips()),
                         [](const auto& info) { return std::string(info.param.name); });

// The wire layout is a contract with other implementations: pin the exact bytes of a header
// and of two bodies.
TEST(CodingLayout, StoreDocBytesAreAsDocumented) {
  qelwdStoreDoc b{};
  // Four different bytes, so a wrong byte order cannot give the same result.
  b.FolderId = 0x01020304;
  b.DataSource = 2;
  b.SourceFUHandle = -2;
  std::memcpy(b.SourceSLMID, kSlmid, 16);
  b.DataHandle = 0x11;
  b.StoreMode = 1;
  b.Owner = "ab";
  b.OwnerLength = 2;
  b.Comment = "c";
  b.CommentLength = 1;
  Bytes got;
  ASSERT_EQ(encodeWith<qelweEncoderForStoreDoc>(got, [&](auto& e, auto p, auto n) {
              return e.qelweEncodeStoreDoc(0x0a0b0c0d, &b, p, n);
            }),
            0);
  // The order on the wire: tag, sequence number, folder, source, source handle, the 16 raw bytes,
  // data handle, store mode, then owner and comment as counted texts.
  Bytes want = Msg(11001, 0x0a0b0c0d)
                   .i32(0x01020304).u32(2).i32(-2).raw(kSlmid, 16).i32(0x11).i32(1)
                   .text("ab").text("c").bytes();
  EXPECT_EQ(got, want);
  // Guards the index reads below. Those compare single bytes with literals, so the byte order is
  // pinned even if the encoder and Msg both had it wrong.
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(got[0], 0xf9);  // 11001 = 0x2af9, little-endian
  EXPECT_EQ(got[1], 0x2a);
  // The sequence number starts at offset 4, right after the 32-bit tag, with its lowest byte
  // first.
  EXPECT_EQ(got[4], 0x0d);
}

TEST(CodingLayout, TransferDataBlockBytesAreAsDocumented) {
  Bytes got;
  ASSERT_EQ(encodeWith<qelweEncoderForTDB>(got, [&](auto& e, auto p, auto n) {
              return e.qelweEncodeTDB(3, "xyz", 3, 1, 0, 0, p, n);
            }),
            0);
  // After the 8-byte header come five 32-bit words, namely type 0, block start 1, block end 0,
  // document end 0 and length 3, and then the data: 8 + 20 + 3 = 31 bytes.
  EXPECT_EQ(got, Msg(102, 3).u32(0).u32(1).u32(0).u32(0).u32(3).raw("xyz", 3).bytes());
}

// The body belongs to the decoder: it survives the caller's buffer, and the next decode
// replaces it.
TEST(CodingOwnership, BodyOutlivesTheCallersBufferUntilTheNextDecode) {
  qelwdDecoderForDocFUCMD d;
  Bytes msg = Msg(11008, 2).text("owner").text("Folder name").bytes();
  int tag, seq;
  void* body;
  ASSERT_EQ(d.qelwdDecodeCMD(msg.data(), static_cast<int>(msg.size()), 1, &tag, &seq, &body), 0);
  // Overwritten first and released on the next line, so a body that still pointed into the message
  // would show 0xaa bytes or be reported by ASan.
  std::memset(msg.data(), 0xaa, msg.size());
  msg = Bytes();
  auto* b = static_cast<const qelwdCreateFolder*>(body);
  EXPECT_STREQ(b->Owner, "owner");
  EXPECT_STREQ(b->Comment, "Folder name");
  EXPECT_EQ(d.lastTag(), 11008);

  Bytes other = Msg(11008, 3).text("x").text("").bytes();
  // From here on b must not be used, as its body has been replaced; the last check reads through
  // the new pointer in body.
  ASSERT_EQ(d.qelwdDecodeCMD(other.data(), static_cast<int>(other.size()), 1, &tag, &seq, &body),
            0);
  EXPECT_STREQ(static_cast<const qelwdCreateFolder*>(body)->Owner, "x");
}

// The encoder's buffer is reused: it stays valid until the next encode, which may move it.
TEST(CodingOwnership, EncoderBufferHoldsTheLastMessage) {
  qelweEncoderForTDB e;
  uint8_t* small = nullptr;
  int smallLen = 0;
  ASSERT_EQ(e.qelweEncodeTDB(1, "a", 1, 1, 1, 1, &small, &smallLen), 0);
  // Copied before the second encode, which may move the buffer and leave small pointing at
  // released memory.
  Bytes first(small, small + smallLen);
  uint8_t* big = nullptr;
  int bigLen = 0;
  // Goes from a 29-byte message to the largest data block on the same encoder, so its buffer has
  // to hold far more than before.
  ASSERT_EQ(e.qelweEncodeTDB(2, kData.data(), QELWD_MAX_DATA, 0, 0, 0, &big, &bigLen), 0);
  // 8 bytes of header, five 32-bit words and the data, so nothing of the earlier message is left
  // in the length.
  EXPECT_EQ(bigLen, 8 + 20 + QELWD_MAX_DATA);
  EXPECT_EQ(first, Msg(102, 1).u32(0).u32(1).u32(1).u32(1).u32(1).raw("a", 1).bytes());
}

}  // namespace
