// qelwgtest.cpp - the description record (round trip, cutting of long texts, refused records)
// and the attribute lookups as the state machine makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelwg.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks the record and attribute calls through the public C interface. The tests get their
// records from this helper, which sizes the buffer with the estimate and expects the encoder to
// fill it exactly, so each use also checks that the two agree. Encoding changes the process-wide
// time-out, which the attribute test uses to set the value it then reads.
Bytes encode(const char* name, const char* location, const char* contact, uint32_t timeout) {
  int size = qelwgEstimateFUDRSize(name, location, contact, timeout);
  Bytes b(static_cast<size_t>(size));
  int length = -1;
  EXPECT_EQ(qelwgEncodeFUDR(name, location, contact, timeout, size, b.data(), &length), 0);
  EXPECT_EQ(length, size);
  return b;
}

TEST(Fudr, RoundTripOfTheOptions) {
  Bytes b = encode("Varnok", "Physical Location", "Contact Person", 300);
  ASSERT_GE(b.size(), 16u);
  // The length is given because the literal contains 0 bytes. After the magic come version 1,
  // reserved 0, 0x2af8 = 11000 and 0x012c = 300, each with its low byte first.
  EXPECT_EQ(0, std::memcmp(b.data(), "QFUD\x01\x00\x00\x00\xf8\x2a\x00\x00\x2c\x01\x00\x00", 16));
  QelwgFUDR f;
  ASSERT_EQ(qelwgDecodeFUDR(b.data(), static_cast<int>(b.size()), &f), 0);
  EXPECT_EQ(f.FUType, 11000u);
  EXPECT_EQ(f.DataTransferTimeOut, 300u);
  EXPECT_STREQ(f.FUName, "Varnok");
  EXPECT_STREQ(f.PhysicalLocation, "Physical Location");
  EXPECT_STREQ(f.ContactPerson, "Contact Person");
  EXPECT_STREQ(f.ManufacturerProductName, QELWG_PRODUCT_NAME);
}

TEST(Fudr, LongTextsAreCutAtACharacterBoundary) {
  std::string name(62, 'n');
  // The name is now 65 bytes. Only the first byte of the character would fit below the limit, so
  // the whole character is dropped and 62 bytes remain.
  name += "\xe6\x9b\xb8";  // a 3-byte character across the 63-byte limit
  std::string location(300, 'l');
  // The null contact must be encoded like an empty text.
  Bytes b = encode(name.c_str(), location.c_str(), nullptr, 0);
  EXPECT_LE(b.size(), size_t{QELWG_FUDR_MAX_SIZE});
  QelwgFUDR f;
  ASSERT_EQ(qelwgDecodeFUDR(b.data(), static_cast<int>(b.size()), &f), 0);
  EXPECT_EQ(std::string(f.FUName), std::string(62, 'n'));
  EXPECT_EQ(std::string(f.PhysicalLocation), std::string(255, 'l'));
  EXPECT_STREQ(f.ContactPerson, "");

  // A name of exactly 63 bytes is kept whole: the limit is inclusive.
  std::string exact(63, 'e');
  Bytes c = encode(exact.c_str(), "", "", 1);
  ASSERT_EQ(qelwgDecodeFUDR(c.data(), static_cast<int>(c.size()), &f), 0);
  EXPECT_EQ(std::string(f.FUName), exact);
}

TEST(Fudr, TooSmallBufferWritesNothing) {
  int size = qelwgEstimateFUDRSize("a", "b", "c", 5);
  // The storage has the full 41 bytes (24 fixed and length bytes, 3 of text, 14 of product name),
  // but the call is told 40. The 0xee fill and the 77 in length would show any write.
  Bytes b(static_cast<size_t>(size), 0xee);
  int length = 77;
  EXPECT_EQ(qelwgEncodeFUDR("a", "b", "c", 5, size - 1, b.data(), &length),
            QELWG_RC_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 77);
  EXPECT_EQ(b, Bytes(static_cast<size_t>(size), 0xee));
  EXPECT_EQ(qelwgEncodeFUDR("a", "b", "c", 5, size, nullptr, &length), QELWG_RC_BAD_ARGUMENT);
}

TEST(Fudr, MalformedRecordsAreRefused) {
  const Bytes good = encode("Unit", "Here", "Me", 60);
  QelwgFUDR f;
  // Every truncation, on an exact-size copy.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + static_cast<long>(n));
    // With n = 0 the data pointer may be null; that still counts as a malformed record, not as a
    // bad argument.
    EXPECT_EQ(qelwgDecodeFUDR(prefix.data(), static_cast<int>(n), &f), QELWG_RC_BAD_FUDR) << n;
    // The longer prefixes contain the complete name, so this shows that fields already decoded are
    // cleared again.
    EXPECT_STREQ(f.FUName, "");
  }
  struct Case {
    const char* name;
    size_t offset;
    unsigned char value;
  };
  // Offsets point into the record of "Unit": byte 16 is the low byte of the name length, where
  // 0xff makes 255, over the limit of 63. The name's own bytes start at 18, so 19 is its second
  // letter.
  const Case cases[] = {
      {"magic", 0, 'X'},
      {"version", 4, 2},
      {"reserved", 6, 1},
      {"name length past the end", 16, 0xff},
      {"NUL inside the name", 19, 0},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    b[c.offset] = c.value;
    EXPECT_EQ(qelwgDecodeFUDR(b.data(), static_cast<int>(b.size()), &f), QELWG_RC_BAD_FUDR)
        << c.name;
  }
  // The record itself is complete; the one extra byte alone must cause the refusal.
  Bytes trailing = good;
  trailing.push_back(0);
  EXPECT_EQ(qelwgDecodeFUDR(trailing.data(), static_cast<int>(trailing.size()), &f),
            QELWG_RC_BAD_FUDR);
  // A name length over 63 that the bytes would cover.
  Bytes longName = {'Q', 'F', 'U', 'D', 1, 0, 0, 0, 0xf8, 0x2a, 0, 0, 0, 0, 0, 0, 64, 0};
  longName.insert(longName.end(), 64, 'n');
  // Three empty texts complete the record, so the name length of 64 is the only thing wrong with
  // it.
  for (int i = 0; i < 3; ++i) longName.insert(longName.end(), {0, 0});
  EXPECT_EQ(qelwgDecodeFUDR(longName.data(), static_cast<int>(longName.size()), &f),
            QELWG_RC_BAD_FUDR);
  EXPECT_EQ(qelwgDecodeFUDR(good.data(), static_cast<int>(good.size()), nullptr),
            QELWG_RC_BAD_ARGUMENT);
}

// Looks up by identifier so that callers do not depend on the position in the list. A missing
// identifier marks the test as failed, and the 0 returned just lets it run on.
uint32_t valueOf(const qelwdAttribList* l, uint32_t id) {
  for (int i = 0; i < l->Count; ++i)
    if (l->Entries[i].AttributeID == id) return l->Entries[i].Value;
  ADD_FAILURE() << "no attribute " << id;
  return 0;
}

TEST(Attributes, GlobalListFollowsTheEncodedRecord) {
  encode("Unit", "", "", 1234);
  const qelwdAttribList* g = qelwgGetGlobalAttr();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Count, 4);
  EXPECT_EQ(valueOf(g, QELWD_ATTR_DATA_TRANSFER_TIMEOUT), 1234u);
  EXPECT_EQ(valueOf(g, QELWD_ATTR_MAX_DATA_SIZE), 62000u);
  EXPECT_EQ(valueOf(g, QELWD_ATTR_MAX_LIST_RECORDS), 20u);
  EXPECT_EQ(valueOf(g, QELWD_ATTR_PROTOCOL_VERSION), 1u);
  encode("Unit", "", "", 300);
  // The list must be fetched again, since the new time-out enters the thread's record only during
  // that call.
  EXPECT_EQ(valueOf(qelwgGetGlobalAttr(), QELWD_ATTR_DATA_TRANSFER_TIMEOUT), 300u);
}

// GetGlobalAttr: a buffer of (count x 12 + header) bytes, filtered by the request.
TEST(Attributes, GetAttrPicksTheRequestedEntriesInListOrder) {
  const qelwdAttribList* g = qelwgGetGlobalAttr();
  std::vector<unsigned char> storage(QELWG_ATTR_BUFFER_SIZE(g->Count));
  void* buffer = storage.data();

  ASSERT_EQ(qelwgGetAttr(nullptr, g, buffer, storage.size()), 0);
  auto* out = static_cast<const qelwdAttribList*>(buffer);
  ASSERT_EQ(out->Count, 4);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(out->Entries),
            storage.data() + sizeof(qelwdAttribList));

  // The identifiers are given in the reverse of the list's order, so that the result shows which
  // of the two orders is kept.
  const uint32_t ids[] = {QELWD_ATTR_PROTOCOL_VERSION, QELWD_ATTR_MAX_DATA_SIZE};
  qelwdAttribRequest two{2, ids};
  ASSERT_EQ(qelwgGetAttr(&two, g, buffer, storage.size()), 0);
  ASSERT_EQ(out->Count, 2);
  EXPECT_EQ(out->Entries[0].AttributeID, uint32_t{QELWD_ATTR_MAX_DATA_SIZE});  // list order
  EXPECT_EQ(out->Entries[1].AttributeID, uint32_t{QELWD_ATTR_PROTOCOL_VERSION});

  // 9 lies outside the accepted range, so the call fails instead of answering with 0 entries.
  const uint32_t bad[] = {9};
  qelwdAttribRequest unknown{1, bad};
  EXPECT_EQ(qelwgGetAttr(&unknown, g, buffer, storage.size()), QELWG_RC_BAD_ARGUMENT);
  EXPECT_EQ(qelwgGetAttr(nullptr, g, buffer, QELWG_ATTR_BUFFER_SIZE(3)),
            QELWG_RC_BUFFER_TOO_SMALL);
  // Room for two entries is enough although the list has four, because only the matches count.
  EXPECT_EQ(qelwgGetAttr(&two, g, buffer, QELWG_ATTR_BUFFER_SIZE(2)), 0);
  EXPECT_EQ(qelwgGetAttr(nullptr, g, nullptr, 100), QELWG_RC_BAD_ARGUMENT);
}

// GetAttr of a session: the one entry stored by SetAttr, or nothing.
TEST(Attributes, SessionAttributeIsAnsweredFromItsOneEntryList) {
  struct OneEntry {
    qelwdAttribList list;
    qelwdAttribute entry;
  } stored{{nullptr, 1}, {QELWD_ATTR_DATA_TRANSFER_TIMEOUT, 0, 45}};
  // The pointer can refer to the entry only once the struct exists, so the list starts with a null
  // Entries and is completed here.
  stored.list.Entries = &stored.entry;
  std::vector<unsigned char> storage(QELWG_ATTR_BUFFER_SIZE(1));
  auto* out = reinterpret_cast<const qelwdAttribList*>(storage.data());

  // A count of 0 asks for everything, and the null identifier array is then allowed.
  qelwdAttribRequest all{0, nullptr};
  ASSERT_EQ(qelwgGetAttr(&all, &stored.list, storage.data(), storage.size()), 0);
  ASSERT_EQ(out->Count, 1);
  EXPECT_EQ(out->Entries[0].Value, 45u);

  const uint32_t other[] = {QELWD_ATTR_MAX_DATA_SIZE};
  qelwdAttribRequest notStored{1, other};
  // The identifier is valid but not in the list: the call succeeds and writes a header with 0
  // entries over the previous result, which out still points to.
  ASSERT_EQ(qelwgGetAttr(&notStored, &stored.list, storage.data(), storage.size()), 0);
  EXPECT_EQ(out->Count, 0);

  // An empty list may have a null Entries; the header alone is written.
  qelwdAttribList none{nullptr, 0};
  ASSERT_EQ(qelwgGetAttr(&all, &none, storage.data(), storage.size()), 0);
  EXPECT_EQ(out->Count, 0);
}

}  // namespace
