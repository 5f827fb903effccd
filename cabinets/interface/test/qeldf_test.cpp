// Layout of the cabinet records and the entry-point table as the loader and the cabinets use
// them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "qeldf.h"
#include "qeldfutil.h"

// Defined in a C source file, hence the C linkage. Selectors 0 to 4 give record sizes, 5 and 6 the
// offset of a record's last field, 7 the optional flag of the last slot; any other value gives 0.
extern "C" size_t qeldfCLayout(int which);

namespace {

// One field's measured offset and size, each next to the number it must have.
struct FieldRow {
  const char* field;
  std::size_t offset;
  std::size_t expected;
  std::size_t size;
  std::size_t expectedSize;
};

// Builds a row from the type and field names: the label becomes, for example,
// "QelDfFolderDescription.FolderID", and offsetof and sizeof measure the field without needing an
// object.
#define ROW(T, f, off, sz) {#T "." #f, offsetof(T, f), off, sizeof(T::f), sz}

// Within each record a row's offset plus its size is the next row's offset, so the rows also show
// that there is no padding. The 14-byte time field at 2060 ends at 2074, and the next 4-byte field
// starts right there although 2074 is not a multiple of 4.
const FieldRow kFields[] = {
    ROW(QelDfFolderDescription, FolderID, 0, 4),
    ROW(QelDfFolderDescription, FolderOwner, 4, 1024),
    ROW(QelDfFolderDescription, FolderOwnerLen, 1028, 4),
    ROW(QelDfFolderDescription, FolderComment, 1032, 1024),
    ROW(QelDfFolderDescription, FolderCommentLen, 2056, 4),
    ROW(QelDfFolderDescription, FolderCreateDateTime, 2060, 14),
    ROW(QelDfFolderDescription, Reserved1, 2074, 4),
    ROW(QelDfFolderDescription, Reserved2, 2078, 4),
    ROW(QelDfFolderDescription, FolderDocNum, 2082, 4),
    ROW(QelDfDocDescription, DocID, 0, 4),
    ROW(QelDfDocDescription, DocOwnerName, 4, 1024),
    ROW(QelDfDocDescription, DocOwnerNameLen, 1028, 4),
    ROW(QelDfDocDescription, DocComment, 1032, 1024),
    ROW(QelDfDocDescription, DocCommentLen, 2056, 4),
    ROW(QelDfDocDescription, DocCreateDateTime, 2060, 14),
    ROW(QelDfDocDescription, DocSize, 2074, 4),
    ROW(QelDfDocDescription, DocBlockNum, 2078, 4),
    ROW(qelwdDBD, DataFormatCode, 0, 4),
    ROW(qelwdDBD, Opaque, 4, 28),
    ROW(Flags, BlockStart, 0, 4),
    ROW(Flags, BlockEnd, 4, 4),
    ROW(Flags, DocumentEnd, 8, 4),
};

#undef ROW

TEST(CabinetRecords, EveryFieldSitsAtItsOffsetWithItsSize) {
  for (const FieldRow& r : kFields) {
    EXPECT_EQ(r.offset, r.expected) << r.field;
    EXPECT_EQ(r.size, r.expectedSize) << r.field;
  }
}

TEST(CabinetRecords, RecordSizesAreTheSameInCAndCxx) {
  // The first four sizes are fixed numbers; the entry table is 27 function pointers, 216 bytes
  // where a pointer has 8. Both arrays must keep the order of selectors 0 to 4, because the loop
  // index also serves as the selector.
  const std::size_t expected[] = {2086, 2082, 32, 12, 27 * sizeof(void (*)(void))};
  const std::size_t cxx[] = {sizeof(QelDfFolderDescription), sizeof(QelDfDocDescription),
                             sizeof(qelwdDBD), sizeof(Flags), sizeof(QelDfEntryTable)};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cxx[i], expected[i]) << "record " << i;
    EXPECT_EQ(qeldfCLayout(i), expected[i]) << "record " << i << " compiled as C";
  }
  EXPECT_EQ(qeldfCLayout(5), offsetof(QelDfFolderDescription, FolderDocNum));
  EXPECT_EQ(qeldfCLayout(6), offsetof(QelDfDocDescription, DocBlockNum));
  EXPECT_EQ(qeldfCLayout(7), 1u);
}

TEST(CabinetRecords, FieldsAreLittleEndianInPlace) {
  unsigned char bytes[sizeof(QelDfFolderDescription)] = {};
  bytes[0] = 0x30;  // 30000 = 0x7530
  bytes[1] = 0x75;
  // Offset 2082 is FolderDocNum; the bytes 02 00 00 00 read as 2.
  bytes[2082] = 0x02;
  QelDfFolderDescription d;
  std::memcpy(&d, bytes, sizeof d);
  // The braces make a temporary copy of the field. EXPECT_EQ takes its arguments by reference, and
  // a field at an offset such as 2082 is not aligned for a direct one.
  EXPECT_EQ(uint32_t{d.FolderID}, 30000u);
  EXPECT_EQ(int32_t{d.FolderDocNum}, 2);
}

// The slot order, exported names and optional slots the callers rely on.
struct SlotRow {
  int slot;  // 1-based, as the table is numbered
  const char* name;
  bool optional;
};

const SlotRow kSlots[] = {
    {1, "qelDfInitFIO", false},           {2, "qelDfTermFIO", false},
    {3, "qelDfInitFIOThread", true},      {4, "qelDfTermFIOThread", true},
    {5, "qelDfGetModuleTitle", true},     {6, "qelDfAbout", false},
    {7, "qelDfGetModuleID", true},        {8, "qelDfConfigModule", true},
    {9, "qelDfSaveConfig", true},         {10, "qelDfLoadConfig", true},
    {11, "qelDfDeleteModule", true},      {12, "qelDfCreateFolder", false},
    {13, "qelDfChangeFolderDesc", false}, {14, "qelDfDeleteFolder", false},
    {15, "qelDfGetFolderDescription", false}, {16, "qelDfStoreDoc", false},
    {17, "qelDfStoreDDD", false},         {18, "qelDfStoreData", false},
    {19, "qelDfRetrieveDoc", false},      {20, "qelDfRetrieveNext", false},
    {21, "qelDfDeleteDoc", false},        {22, "qelDfCopyDoc", true},
    {23, "qelDfMoveDoc", true},           {24, "qelDfGetDocDescription", false},
    {25, "qelDfChangeDocDesc", false},    {26, "qelDfAbortHandle", false},
    {27, "qelDfGetErrorMsg", true},
};

TEST(CabinetEntryTable, NamesAndOptionalSlotsFollowTheSlotOrder) {
  // Stops the test on a count mismatch, since the loop below would not notice a slot that has no
  // row.
  ASSERT_EQ(std::size(kSlots), static_cast<std::size_t>(QELDF_ENTRY_COUNT));
  for (const SlotRow& r : kSlots) {
    EXPECT_STREQ(QELDF_ENTRY_NAMES[r.slot - 1], r.name) << "slot " << r.slot;
    EXPECT_EQ(qeldfSlotIsOptional(r.slot - 1) != 0, r.optional) << r.name;
  }
  // Indexes outside the table count as not optional, on both sides of the range.
  EXPECT_EQ(qeldfSlotIsOptional(-1), 0);
  EXPECT_EQ(qeldfSlotIsOptional(QELDF_ENTRY_COUNT), 0);
}

// Each slot index reaches the struct member in the same position: the loader fills slot i
// with the symbol named QELDF_ENTRY_NAMES[i], and the callers read the member by name.
TEST(CabinetEntryTable, SetEntryFillsTheMemberAtThatPosition) {
  // Only the addresses matter: each slot gets its own, so a symbol that lands in the wrong member
  // can be told from the right one.
  static char marks[QELDF_ENTRY_COUNT];
  for (int slot = 0; slot < QELDF_ENTRY_COUNT; ++slot) {
    QelDfEntryTable t{};
    ASSERT_TRUE(qeldf::setEntry(t, slot, &marks[slot]));
    void* raw[QELDF_ENTRY_COUNT];
    // Views the table as a plain array of pointers. This works only while the struct is exactly
    // QELDF_ENTRY_COUNT pointers without padding, which the size test above checks.
    std::memcpy(raw, &t, sizeof t);
    for (int i = 0; i < QELDF_ENTRY_COUNT; ++i) {
      // Checks all members, not just the one set, so a setEntry case that writes a neighbour fails
      // for both positions.
      EXPECT_EQ(raw[i], i == slot ? static_cast<void*>(&marks[slot]) : nullptr)
          << "set slot " << slot << ", member " << i;
    }
    EXPECT_EQ(qeldf::entryAt(t, slot), &marks[slot]);
  }
  QelDfEntryTable t{};
  EXPECT_FALSE(qeldf::setEntry(t, QELDF_ENTRY_COUNT, &marks[0]));
  EXPECT_FALSE(qeldf::setEntry(t, -1, &marks[0]));
  EXPECT_EQ(qeldf::entryAt(t, QELDF_ENTRY_COUNT), nullptr);
}

TEST(CabinetEntryTable, FirstMissingMandatoryIgnoresOptionalSlots) {
  static char mark;
  QelDfEntryTable t{};
  EXPECT_EQ(qeldf::firstMissingMandatory(t), QELDF_SLOT_INIT_FIO);
  for (int slot = 0; slot < QELDF_ENTRY_COUNT; ++slot) {
    // One shared mark is enough, as only null or not null counts. The optional slots stay empty on
    // purpose, so the -1 below shows that they are ignored.
    if (!qeldfSlotIsOptional(slot)) qeldf::setEntry(t, slot, &mark);
  }
  EXPECT_EQ(qeldf::firstMissingMandatory(t), -1);
  t.qelDfAbout = nullptr;
  EXPECT_EQ(qeldf::firstMissingMandatory(t), QELDF_SLOT_ABOUT);
}

}  // namespace
