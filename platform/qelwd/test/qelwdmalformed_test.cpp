// qelwdmalformed_test.cpp - messages the decoder must refuse, each with the result it gives, and the
// values the encoders refuse to encode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qelwd.h"
#include "qelwdtestmsg.h"
#include "qelwe.h"

using qelwdtest::Bytes;
using qelwdtest::Msg;

namespace {

// Checks that decoder and encoders refuse bad input with the exact result code. Each row of a
// table pairs a message with the code and tag the decoder must report, and one parameterised test
// runs them all, also checking that no body is handed out. Separate tests cover unknown tags,
// which decode successfully to a raw body, and unusable arguments. The last test feeds the
// encoders matching bad values and expects a null buffer and zero length each time.
struct Malformed {
  // Becomes the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits or underscores. The test body also compares it to single out one row.
  const char* name;
  Bytes message;
  int rc;
  int tag;  // what *tag reports (-1: the header was unreadable)
};

// The 36 bytes of a store command up to and including the mode. Callers append the owner and
// comment, or leave something out to make the message short.
Msg storeDocUpToMode(uint32_t source, int32_t mode) {
  return std::move(Msg(11001, 1).i32(5).u32(source).i32(0).fill(16, 0).i32(0).i32(mode));
}

// A folder list piece that is well formed apart from what the arguments spoil. Since count records
// really follow, a count of 21 can fail only on the list limit, not on missing bytes.
Bytes folderPiece(int32_t ownerLen, uint32_t count = 1) {
  QelDfFolderDescription f{};
  f.FolderID = 1;
  f.FolderOwnerLen = ownerLen;
  Msg m(102, 1);
  m.u32(1).u32(1).u32(1).u32(1).u32(count);
  for (uint32_t i = 0; i < count; ++i) m.raw(&f, sizeof f);
  return m.bytes();
}

// A document list of one record in which only the comment length can be wrong.
Bytes docPiece(int32_t commentLen) {
  QelDfDocDescription d{};
  d.DocCommentLen = commentLen;
  return Msg(102, 1).u32(2).u32(1).u32(1).u32(1).u32(1).raw(&d, sizeof d).bytes();
}

// Several rows also pin the order of checks. A text length of 0xffffffff, or 65 attributes with
// none following, must report the limit and not an overrun, so limits come before the bytes left.
// A text length of 100 with 10 bytes behind it is within the limit and gives the overrun.
std::vector<Malformed> cases() {
  // The seven-byte row starts with f9 2a, which is tag 11001, yet expects -1: a tag is reported
  // only once all 8 header bytes are there.
  std::vector<Malformed> t = {
      {"Empty", {}, QELWD_RC_SHORT_HEADER, -1},
      {"SevenByteHeader", Bytes{0xf9, 0x2a, 0, 0, 1, 0, 0}, QELWD_RC_SHORT_HEADER, -1},
      {"ReservedHeaderWordSet", Msg(11003, 1, 1).bytes(), QELWD_RC_BAD_HEADER, 11003},
      {"SequenceAboveInt32", Msg(11003, 0x80000000u).bytes(), QELWD_RC_BAD_HEADER, 11003},
      {"RetrieveDocOneByteShort", Msg(11000, 1).i32(1).i32(2).u32(0).i32(1).fill(3).bytes(),
       QELWD_RC_SHORT_BODY, 11000},
      {"StoreDocWithoutCommentLength", storeDocUpToMode(0, 1).text("o").bytes(),
       QELWD_RC_SHORT_BODY, 11001},
      {"DbdOf31Bytes", Msg(101, 1).fill(31).bytes(), QELWD_RC_SHORT_BODY, 101},
      {"DbdOf33Bytes", Msg(101, 1).fill(33).bytes(), QELWD_RC_TRAILING_BYTES, 101},
      {"DeleteDocWithTrailingByte", Msg(11004, 1).i32(1).i32(2).fill(1).bytes(),
       QELWD_RC_TRAILING_BYTES, 11004},
      {"ListFolderWithBody", Msg(11003, 1).fill(1).bytes(), QELWD_RC_TRAILING_BYTES, 11003},
      {"OwnerOf1025Bytes", storeDocUpToMode(0, 1).u32(1025).fill(1025).text("").bytes(),
       QELWD_RC_TEXT_TOO_LONG, 11001},
      {"CommentOf1025Bytes", Msg(11008, 1).text("").u32(1025).fill(1025).bytes(),
       QELWD_RC_TEXT_TOO_LONG, 11008},
      {"NackTextOf1025Bytes", Msg(1, 1).i32(3).u32(1025).fill(1025).bytes(),
       QELWD_RC_TEXT_TOO_LONG, 1},
      {"TextLengthPastTheEnd", Msg(11009, 1).i32(9).u32(100).fill(10).bytes(),
       QELWD_RC_LENGTH_OVERRUN, 11009},
      {"TextLengthHuge", Msg(11005, 1).i32(1).i32(1).u32(0xffffffffu).bytes(),
       QELWD_RC_TEXT_TOO_LONG, 11005},
      {"StoreModeZero", storeDocUpToMode(0, 0).text("").text("").bytes(),
       QELWD_RC_BAD_STORE_MODE, 11001},
      {"StoreModeThree", storeDocUpToMode(0, 3).text("").text("").bytes(),
       QELWD_RC_BAD_STORE_MODE, 11001},
      {"DataSourceOne", storeDocUpToMode(1, 1).text("").text("").bytes(),
       QELWD_RC_BAD_DATA_SOURCE, 11001},
      {"DataDestinationTwo", Msg(11000, 1).i32(1).i32(2).u32(2).i32(1).i32(0).bytes(),
       QELWD_RC_BAD_DATA_DESTINATION, 11000},
      {"StartBlockNegative", Msg(11000, 1).i32(1).i32(2).u32(0).i32(-1).i32(0).bytes(),
       QELWD_RC_BAD_START_BLOCK, 11000},
      {"EndBlockNegative", Msg(11000, 1).i32(1).i32(2).u32(0).i32(1).i32(-3).bytes(),
       QELWD_RC_BAD_END_BLOCK, 11000},
      {"EndBlockBelowStart", Msg(11000, 1).i32(1).i32(2).u32(0).i32(5).i32(3).bytes(),
       QELWD_RC_BAD_BLOCK_RANGE, 11000},
      {"BlockStartTwo", Msg(102, 1).u32(0).u32(2).u32(0).u32(0).u32(0).bytes(),
       QELWD_RC_BAD_FLAGS, 102},
      {"DocumentEndTwo", Msg(102, 1).u32(0).u32(1).u32(1).u32(2).u32(0).bytes(),
       QELWD_RC_BAD_FLAGS, 102},
      {"DataTypeThree", Msg(102, 1).u32(3).u32(0).u32(0).u32(0).u32(0).bytes(),
       QELWD_RC_BAD_DATA_TYPE, 102},
      {"DataOf62001Bytes", Msg(102, 1).u32(0).u32(1).u32(1).u32(1).u32(62001).fill(62001).bytes(),
       QELWD_RC_DATA_TOO_LONG, 102},
      {"DataLengthPastTheEnd", Msg(102, 1).u32(0).u32(1).u32(1).u32(1).u32(100).fill(50).bytes(),
       QELWD_RC_LENGTH_OVERRUN, 102},
      {"FolderListOf21", folderPiece(0, 21), QELWD_RC_LIST_TOO_LONG, 102},
      {"FolderListCountPastTheEnd",
       Msg(102, 1).u32(1).u32(1).u32(1).u32(1).u32(2).fill(2086).bytes(),
       QELWD_RC_LENGTH_OVERRUN, 102},
      {"FolderOwnerLengthOver1024", folderPiece(1025), QELWD_RC_BAD_RECORD, 102},
      {"FolderOwnerLengthNegative", folderPiece(-1), QELWD_RC_BAD_RECORD, 102},
      {"DocCommentLengthOver1024", docPiece(1025), QELWD_RC_BAD_RECORD, 102},
      {"RdtPresenceTwo", Msg(100, 1).u32(2).i32(1).bytes(), QELWD_RC_BAD_BOOLEAN, 100},
      {"CopyFlagTwo", Msg(11006, 1).i32(1).i32(2).i32(3).u32(2).bytes(), QELWD_RC_BAD_BOOLEAN,
       11006},
      {"AckPresenceTwo", Msg(0, 1).u32(2).i32(0).u32(0).bytes(), QELWD_RC_BAD_BOOLEAN, 0},
      {"AckAttributesPastTheEnd", Msg(0, 1).u32(0).i32(0).u32(2).u32(1).u32(0).u32(1).bytes(),
       QELWD_RC_LENGTH_OVERRUN, 0},
      {"AckOf65Attributes", Msg(0, 1).u32(0).i32(0).u32(65).bytes(), QELWD_RC_LIST_TOO_LONG, 0},
      {"SetAttrIdZero", Msg(202, 1).u32(0).u32(0).u32(1).bytes(), QELWD_RC_BAD_ATTRIBUTE_ID, 202},
      {"SetAttrIdFive", Msg(202, 1).u32(5).u32(0).u32(1).bytes(), QELWD_RC_BAD_ATTRIBUTE_ID, 202},
      {"SetAttrClearTwo", Msg(202, 1).u32(1).u32(2).u32(1).bytes(), QELWD_RC_BAD_ATTRIBUTE_VALUE,
       202},
      {"GetAttrOf65Ids", Msg(200, 1).u32(65).bytes(), QELWD_RC_LIST_TOO_LONG, 200},
      {"GetAttrIdsPastTheEnd", Msg(200, 1).u32(3).u32(1).u32(2).bytes(), QELWD_RC_LENGTH_OVERRUN,
       200},
      {"GetGlobalAttrUnknownId", Msg(201, 1).u32(1).u32(9).bytes(), QELWD_RC_BAD_ATTRIBUTE_ID,
       201},
  };
  // Starts from a valid header, so the expected tag of -1 shows that the total length is checked
  // before the header is read. resize pads the message with zeros to one byte over the limit.
  Bytes tooLong = Msg(999, 1).bytes();
  tooLong.resize(QELWD_MAX_MESSAGE + 1);
  t.push_back({"LongerThan65535", tooLong, QELWD_RC_TOO_LONG, -1});
  return t;
}

class DecodeMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(DecodeMalformed, GivesItsResult) {
  const Malformed& c = GetParam();
  qelwdDecoderForDocFUCMD d;
  // An exact-size copy, so that ASan sees any read past the end.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[c.message.size() + 1]);
  // An empty vector may return a null data pointer, which memcpy must not be given.
  if (!c.message.empty()) std::memcpy(exact.get(), c.message.data(), c.message.size());
  // Start values no row expects, so the checks below pass only if the decoder really wrote its
  // outputs. The non-null body does the same for the reset to nullptr.
  int tag = -5, seq = -5;
  void* body = reinterpret_cast<void*>(1);
  // The empty row is passed as a null pointer with size 0.
  EXPECT_EQ(d.qelwdDecodeCMD(c.message.empty() ? nullptr : exact.get(),
                             static_cast<int>(c.message.size()), 4, &tag, &seq, &body),
            c.rc);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(tag, c.tag);
  // The sequence number is reported whenever it could be read and is in range.
  if (c.tag >= 0 && std::string(c.name) != "SequenceAboveInt32") EXPECT_EQ(seq, 1);
  // A refused message must not count as the last one decoded, even when its tag was readable and
  // reported.
  EXPECT_EQ(d.lastTag(), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeMalformed, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeUnknownTag, SucceedsWithTheRawBody) {
  qelwdDecoderForDocFUCMD d;
  // 65535 is the largest tag the 16-bit header field can carry.
  for (uint16_t tag : {uint16_t{400}, uint16_t{401}, uint16_t{65535}}) {
    Bytes m = Msg(tag, 9).fill(5, 0x7f).bytes();
    int t, seq;
    void* body;
    ASSERT_EQ(d.qelwdDecodeCMD(m.data(), static_cast<int>(m.size()), 1, &t, &seq, &body), 0);
    EXPECT_EQ(t, tag);
    EXPECT_EQ(seq, 9);
    auto* raw = static_cast<const qelwdRawBody*>(body);
    ASSERT_EQ(raw->Length, 5);
    // The last of the five bytes, which shows the raw body starts right after the header and runs
    // to the end.
    EXPECT_EQ(raw->Data[4], 0x7f);
  }
  // A header alone is enough for an unknown tag; the raw body then has length 0.
  Bytes empty = Msg(12345, 1).bytes();
  int t, seq;
  void* body;
  ASSERT_EQ(d.qelwdDecodeCMD(empty.data(), 8, 1, &t, &seq, &body), 0);
  EXPECT_EQ(static_cast<const qelwdRawBody*>(body)->Length, 0);
}

TEST(DecodeArguments, NullOutputsAreRefused) {
  qelwdDecoderForDocFUCMD d;
  Bytes m = Msg(11003, 1).bytes();
  int t, seq;
  void* body;
  EXPECT_EQ(d.qelwdDecodeCMD(m.data(), 8, 1, nullptr, &seq, &body), QELWD_RC_BAD_ARGUMENT);
  EXPECT_EQ(d.qelwdDecodeCMD(m.data(), 8, 1, &t, &seq, nullptr), QELWD_RC_BAD_ARGUMENT);
  // A negative size is treated as too few bytes for a header, not as a bad argument.
  EXPECT_EQ(d.qelwdDecodeCMD(m.data(), -1, 1, &t, &seq, &body), QELWD_RC_SHORT_HEADER);
}

// The encoders refuse what the decoder would refuse, and then hand out nothing.
TEST(EncodeRefuses, ValuesTheDecoderWouldRefuse) {
  // One byte over the text limit of 1024; the buffer really is that long.
  const std::string big(1025, 'o');
  const std::string data(QELWD_MAX_DATA + 1, 'd');
  // Zeroed records have valid text lengths, so a list of 21 can be refused only for its count.
  std::vector<QelDfFolderDescription> folders(21);
  QelDfDocDescription badDoc{};
  badDoc.DocOwnerNameLen = 2000;
  uint8_t* buf;
  int len;
  // The encode call is evaluated as the argument before this body runs. run has by then cleared
  // buf and len, which is why they can be declared without a value.
  auto refused = [&](int rc, int want) {
    EXPECT_EQ(rc, want);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0);
  };

  qelweEncoderForStoreDoc store;
  qelwdStoreDoc s{};
  s.DataSource = 0;
  s.StoreMode = 1;
  s.Owner = big.data();
  s.OwnerLength = 1025;
  refused(store.qelweEncodeStoreDoc(1, &s, &buf, &len), QELWD_RC_TEXT_TOO_LONG);
  // s is reused, so each step puts the previous bad field right before spoiling the next;
  // otherwise an earlier check would answer first.
  s.OwnerLength = 0;
  s.StoreMode = 3;
  refused(store.qelweEncodeStoreDoc(1, &s, &buf, &len), QELWD_RC_BAD_STORE_MODE);
  s.StoreMode = 1;
  s.DataSource = 1;
  refused(store.qelweEncodeStoreDoc(1, &s, &buf, &len), QELWD_RC_BAD_DATA_SOURCE);
  s.DataSource = 0;
  // A null text is refused only because its length is not 0.
  s.Comment = nullptr;
  s.CommentLength = 3;
  refused(store.qelweEncodeStoreDoc(1, &s, &buf, &len), QELWD_RC_BAD_ARGUMENT);
  // run refuses the negative sequence number before the fill step looks at s.
  refused(store.qelweEncodeStoreDoc(-1, &s, &buf, &len), QELWD_RC_BAD_ARGUMENT);

  qelweEncoderForTDB tdb;
  refused(tdb.qelweEncodeTDB(1, data.data(), QELWD_MAX_DATA + 1, 1, 1, 1, &buf, &len),
          QELWD_RC_DATA_TOO_LONG);
  // The 2 is BlockStart; flags must be 0 or 1.
  refused(tdb.qelweEncodeTDB(1, "x", 1, 2, 1, 1, &buf, &len), QELWD_RC_BAD_FLAGS);
  refused(tdb.qelweEncodeTDB(1, nullptr, 5, 1, 1, 1, &buf, &len), QELWD_RC_BAD_ARGUMENT);

  qelweEncoderForFL fl;
  refused(fl.qelweEncodeFL(1, folders.data(), 21, 1, 1, 1, &buf, &len), QELWD_RC_LIST_TOO_LONG);
  qelweEncoderForDL dl;
  refused(dl.qelweEncodeDL(1, &badDoc, 1, 1, 1, 1, &buf, &len), QELWD_RC_BAD_RECORD);

  qelweEncoderForNACK nack;
  refused(nack.qelweEncodeNACK(1, 3, big.data(), 1025, &buf, &len), QELWD_RC_TEXT_TOO_LONG);

  qelweEncoderForRetrieveDoc retrieve;
  // Destination 2 is the bad value here; the blocks, 1 to 0, are valid.
  qelwdRetrieveDoc r{1, 1, 2, 1, 0};
  refused(retrieve.qelweEncodeRetrieveDoc(1, &r, &buf, &len), QELWD_RC_BAD_DATA_DESTINATION);
  // Destination 0 is valid, so the check reaches the blocks and finds end 2 below start 4.
  r = {1, 1, 0, 4, 2};
  refused(retrieve.qelweEncodeRetrieveDoc(1, &r, &buf, &len), QELWD_RC_BAD_BLOCK_RANGE);

  qelweEncoderForSetAttr set;
  qelwdAttribute a{7, 0, 0};
  refused(set.qelweEncodeSetAttr(1, &a, &buf, &len), QELWD_RC_BAD_ATTRIBUTE_ID);

  qelweEncoderForCopyDoc copy;
  qelwdCopyDoc c{1, 2, 3, 2};
  refused(copy.qelweEncodeCopyDoc(1, &c, &buf, &len), QELWD_RC_BAD_BOOLEAN);

  qelweEncoderForRaw raw;
  // 70000 does not fit the 16-bit tag field; run refuses it where a cast would have sent 4464.
  refused(raw.qelweEncodeRaw(1, 70000, nullptr, 0, &buf, &len), QELWD_RC_BAD_ARGUMENT);
  // One byte more than fits beside the header.
  std::vector<uint8_t> huge(QELWD_MAX_MESSAGE - QELWD_HEADER_SIZE + 1);
  refused(raw.qelweEncodeRaw(1, 500, huge.data(), static_cast<int>(huge.size()), &buf, &len),
          QELWD_RC_TOO_LONG);
  // With no place for the buffer pointer, run returns before clearing anything, so only the code
  // is compared.
  EXPECT_EQ(raw.qelweEncodeRaw(1, 500, nullptr, 0, nullptr, &len), QELWD_RC_BAD_ARGUMENT);
}

}  // namespace
