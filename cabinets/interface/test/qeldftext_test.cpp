// Counted owner and comment texts copied into and read out of the 1024-byte record fields.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "qeldfutil.h"

namespace {

constexpr unsigned char kPoison = 0xA5;

struct CopyCase {
  const char* what;
  bool nullSource;
  int len;
  int32_t stored;
};

const CopyCase kCopyCases[] = {
    {"negative", false, -1, 0},        {"empty", false, 0, 0},
    {"short", false, 5, 5},            {"one below the field", false, 1023, 1023},
    {"whole field", false, 1024, 1024}, {"one past the field", false, 1025, 1024},
    {"huge", false, INT_MAX, 1024},    {"null source", true, 5, 0},
    {"null source, huge", true, INT_MAX, 0},
};

// The source is larger than the field so that an unclamped copy would read and write past it.
std::string source() {
  std::string s(4096, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Every record setter: which field and length member it fills. The record is poisoned first;
// every byte outside the field and its length member is the guard and must keep its poison.
struct Target {
  const char* what;
  std::size_t recordSize;
  std::size_t fieldOffset;
  std::size_t lenOffset;
  int32_t (*set)(void* record, const char* src, int len);
};

template <typename R, int32_t (*Fn)(R&, const char*, int)>
int32_t apply(void* record, const char* src, int len) {
  return Fn(*static_cast<R*>(record), src, len);
}

using FD = QelDfFolderDescription;
using DD = QelDfDocDescription;
const Target kTargets[] = {
    {"folder owner", sizeof(FD), offsetof(FD, FolderOwner), offsetof(FD, FolderOwnerLen),
     &apply<FD, qeldf::setOwner>},
    {"folder comment", sizeof(FD), offsetof(FD, FolderComment), offsetof(FD, FolderCommentLen),
     &apply<FD, qeldf::setComment>},
    {"document owner", sizeof(DD), offsetof(DD, DocOwnerName), offsetof(DD, DocOwnerNameLen),
     &apply<DD, qeldf::setOwner>},
    {"document comment", sizeof(DD), offsetof(DD, DocComment), offsetof(DD, DocCommentLen),
     &apply<DD, qeldf::setComment>},
};

TEST(CabinetText, CopyClampsTheLengthAndNeverWritesPastTheField) {
  const std::string src = source();
  for (const Target& t : kTargets) {
    for (const CopyCase& c : kCopyCases) {
      SCOPED_TRACE(std::string(t.what) + ", " + c.what);
      unsigned char rec[sizeof(FD)];
      std::memset(rec, kPoison, sizeof rec);
      int32_t n = t.set(rec, c.nullSource ? nullptr : src.data(), c.len);
      EXPECT_EQ(n, c.stored);
      int32_t storedLen;
      std::memcpy(&storedLen, rec + t.lenOffset, sizeof storedLen);
      EXPECT_EQ(storedLen, c.stored);
      const unsigned char* field = rec + t.fieldOffset;
      EXPECT_EQ(std::memcmp(field, src.data(), static_cast<std::size_t>(c.stored)), 0);
      if (c.stored < QELDF_TEXT_SIZE) EXPECT_EQ(field[c.stored], 0) << "terminator in the field";
      for (std::size_t i = 0; i < t.recordSize; ++i) {
        bool written = (i >= t.fieldOffset && i <= t.fieldOffset + c.stored &&
                        i < t.fieldOffset + QELDF_TEXT_SIZE) ||
                       (i >= t.lenOffset && i < t.lenOffset + 4);
        if (!written) ASSERT_EQ(rec[i], kPoison) << "byte " << i << " overwritten";
      }
    }
  }
}

// A field of exactly 1024 bytes on the heap: the address sanitizer reports any write past it.
TEST(CabinetText, FullLengthCopyIntoExactAllocationHasNoTerminator) {
  const std::string src = source();
  auto buf = std::make_unique<char[]>(QELDF_TEXT_SIZE);
  auto& field = *reinterpret_cast<char(*)[QELDF_TEXT_SIZE]>(buf.get());
  EXPECT_EQ(qeldf::copyText(field, src.data(), QELDF_TEXT_SIZE + 1), QELDF_TEXT_SIZE);
  EXPECT_EQ(field[QELDF_TEXT_SIZE - 1], src[QELDF_TEXT_SIZE - 1]);
}

struct ReadCase {
  const char* what;
  int32_t storedLen;
  std::size_t expected;
};

// The stored length comes from a registry value: any value must stay inside the field.
TEST(CabinetText, ReadClampsTheStoredLengthToTheField) {
  const ReadCase cases[] = {
      {"negative", -1, 0},      {"most negative", INT32_MIN, 0}, {"zero", 0, 0},
      {"short", 3, 3},          {"whole field", 1024, 1024},     {"past the field", 1025, 1024},
      {"huge", INT32_MAX, 1024},
  };
  QelDfDocDescription d;
  std::memset(&d, 'x', sizeof d);
  std::memcpy(d.DocComment, "abc", 3);  // no terminator follows
  for (const ReadCase& c : cases) {
    EXPECT_EQ(qeldf::readText(d.DocComment, c.storedLen), std::string(d.DocComment, c.expected))
        << c.what;
  }
}

TEST(CabinetText, RecordReadersUseTheirOwnLengthMember) {
  QelDfFolderDescription f;
  std::memset(&f, 'x', sizeof f);
  qeldf::setOwner(f, "owner", 5);
  qeldf::setComment(f, "comment", 7);
  EXPECT_EQ(qeldf::owner(f), "owner");
  EXPECT_EQ(qeldf::comment(f), "comment");
  f.FolderCommentLen = 99999;  // a damaged registry value
  EXPECT_EQ(qeldf::comment(f).size(), static_cast<std::size_t>(QELDF_TEXT_SIZE));

  QelDfDocDescription d;
  std::memset(&d, 'x', sizeof d);
  qeldf::setOwner(d, "o", 1);
  qeldf::setComment(d, "c2", 2);
  EXPECT_EQ(qeldf::owner(d), "o");
  EXPECT_EQ(qeldf::comment(d), "c2");
  d.DocOwnerNameLen = -3;
  EXPECT_EQ(qeldf::owner(d), "");
}

TEST(CabinetText, ReadKeepsEmbeddedTerminators) {
  char field[QELDF_TEXT_SIZE] = {'a', '\0', 'b'};
  EXPECT_EQ(qeldf::readText(field, 3), std::string("a\0b", 3));
  EXPECT_EQ(qeldf::readText(nullptr, 10, 5), "");
}

}  // namespace
