// Tests of the cabinet list: loading and the entry tables, FioId assignment, persistence of the
// registrations, the installed set of resetList, and the cursor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwfiol.h"

namespace fs = std::filesystem;

namespace {

qelreg::Registry& reg() { return qelreg::Registry::machine(); }

std::string scratch() {
  const char* dir = std::getenv("QEL_TEST_TMP");
  return dir != nullptr ? dir : fs::temp_directory_path().string();
}

// Writes a registration directly, as an earlier run (or the set-up) left it.
void writeRegistration(uint32_t id, const std::string& path) {
  const std::string key = qelreg::joinKey(kQelwfListKey, std::to_string(id));
  ASSERT_EQ(reg().setString(key, "Path", path), qelreg::kOk);
  ASSERT_EQ(reg().setString(key, "Comment", ""), qelreg::kOk);
  ASSERT_EQ(reg().setDword(key, "FolderCreation", 0), qelreg::kOk);
}

class CabinetList : public ::testing::Test {
 protected:
  void SetUp() override {
    qelreg::Registry::setFaultHook(nullptr);
    int rc = reg().deleteTree(kQelwfListKey);
    ASSERT_TRUE(rc == qelreg::kOk || rc == qelreg::kNotFound);
  }
  void TearDown() override { qelreg::Registry::setFaultHook(nullptr); }
};

TEST_F(CabinetList, SlotsAreNullExactlyWhereExportsAreMissing) {
  QelwfFioList list;
  const uint32_t full = list.addFio(TCAB_FILE, "");
  const uint32_t partial = list.addFio(TCAB_PARTIAL, "");
  ASSERT_NE(full, 0u);
  ASSERT_NE(partial, 0u);

  const QelwfFioInfo* f = list.findFio(full);
  const QelwfFioInfo* p = list.findFio(partial);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(p, nullptr);
  for (int slot = 0; slot < QELDF_ENTRY_COUNT; ++slot) {
    SCOPED_TRACE(QELDF_ENTRY_NAMES[slot]);
    EXPECT_NE(qeldf::entryAt(f->entries, slot), nullptr);
    // qelDfGetErrorMsg is defined by a library the partial cabinet depends on; it still is
    // not the cabinet's own export.
    const bool absent = slot == QELDF_SLOT_COPY_DOC || slot == QELDF_SLOT_MOVE_DOC ||
                        slot == QELDF_SLOT_GET_ERROR_MSG;
    EXPECT_EQ(qeldf::entryAt(p->entries, slot) == nullptr, absent);
  }
  EXPECT_EQ(p->skipEntry, 0);
  EXPECT_EQ(p->entries.qelDfGetModuleID(), 2);
  int handle = 7;
  EXPECT_EQ(p->entries.qelDfRetrieveDoc(1, 1, 1, 0, &handle, 0), 905);
  EXPECT_EQ(handle, 0);
  // Two libraries, two different entry points: never the same cabinet.
  EXPECT_NE(f->entries.qelDfAbortHandle, p->entries.qelDfAbortHandle);
}

TEST_F(CabinetList, UnusableLibrariesAreRefusedByAddAndSkippedByInit) {
  const std::string notElf = scratch() + "/notacabinet.so";
  std::ofstream(notElf) << "not a library";
  const std::string missing = scratch() + "/missing.so";

  QelwfFioList list;
  EXPECT_EQ(list.addFio(TCAB_NOSTORE, ""), 0u);  // lacks a mandatory export
  EXPECT_EQ(list.addFio(notElf.c_str(), ""), 0u);
  EXPECT_EQ(list.addFio(missing.c_str(), ""), 0u);
  EXPECT_EQ(list.addFio("", ""), 0u);
  EXPECT_EQ(list.addFio(nullptr, ""), 0u);
  // Each refusal says why.
  const std::pair<const char*, int> reasons[] = {
      {TCAB_NOSTORE, QELWF_ADD_NOT_CABINET},   {notElf.c_str(), QELWF_ADD_NOT_LOADABLE},
      {missing.c_str(), QELWF_ADD_NOT_LOADABLE}, {"", QELWF_ADD_INVALID}};
  for (const auto& [path, reason] : reasons) {
    int why = -1;
    EXPECT_EQ(list.addFio(path, "", &why), 0u) << path;
    EXPECT_EQ(why, reason) << path;
  }
  EXPECT_EQ(list.count(), 0u);
  std::vector<std::string> keys;
  reg().subkeys(kQelwfListKey, &keys);
  EXPECT_TRUE(keys.empty());

  // Registrations that an earlier run left: kept, but skipped, with every slot null.
  writeRegistration(2, TCAB_NOSTORE);
  writeRegistration(3, notElf);
  writeRegistration(4, missing);
  writeRegistration(5, TCAB_FILE);
  ASSERT_EQ(list.initList(), QELWF_RC_OK);
  ASSERT_EQ(list.count(), 4u);
  for (uint32_t id : {2u, 3u, 4u}) {
    const QelwfFioInfo* e = list.findFio(id);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->skipEntry, 0) << id;
    for (int slot = 0; slot < QELDF_ENTRY_COUNT; ++slot) {
      EXPECT_EQ(qeldf::entryAt(e->entries, slot), nullptr) << id << " " << slot;
    }
  }
  EXPECT_EQ(list.findFio(5)->skipEntry, 0);
  EXPECT_EQ(list.findFio(4)->dllPath, missing);
  // A skipped registration can still be removed.
  EXPECT_EQ(list.deleteFio(4), QELWF_RC_OK);
  EXPECT_EQ(list.findFio(4), nullptr);
}

TEST_F(CabinetList, SystemCabinetIsOneOthersTakeLowestFreeFromTwo) {
  QelwfFioList list;
  EXPECT_EQ(list.addFio(TCAB_FILE, ""), 2u);
  EXPECT_EQ(list.addFio(TCAB_SYS, ""), 1u);
  EXPECT_EQ(list.addFio(TCAB_PARTIAL, ""), 3u);
  EXPECT_EQ(list.addFio(TCAB_SYS, ""), 0u);  // a second system cabinet
  int why = -1;
  EXPECT_EQ(list.addFio(TCAB_SYS, "", &why), 0u);
  EXPECT_EQ(why, QELWF_ADD_SECOND_SYSTEM);
  EXPECT_EQ(list.deleteFio(2), QELWF_RC_OK);
  EXPECT_EQ(list.addFio(TCAB_PARTIAL, ""), 2u);  // the lowest free number again
  EXPECT_EQ(list.deleteFio(1), QELWF_RC_OK);
  EXPECT_EQ(list.addFio(TCAB_SYS, ""), 1u);
  EXPECT_EQ(list.deleteFio(42), QELWF_RC_NOT_FOUND);
}

TEST_F(CabinetList, NoFreeNumberUpToNinetyNineGivesZero) {
  // Numbers 2..99 taken by earlier registrations (unloadable ones occupy theirs too) but 57.
  for (uint32_t id = 2; id <= 99; ++id) {
    if (id != 57) writeRegistration(id, scratch() + "/gone.so");
  }
  QelwfFioList list;
  ASSERT_EQ(list.initList(), QELWF_RC_OK);
  EXPECT_EQ(list.addFio(TCAB_FILE, ""), 57u);
  EXPECT_EQ(list.addFio(TCAB_FILE, ""), 0u);
  EXPECT_EQ(list.count(), 98u);
  EXPECT_EQ(list.addFio(TCAB_SYS, ""), 1u);  // 1 is kept for the system cabinet
}

// Two lists over one registry (the document manager and the set-up program, say), or a list
// that was never loaded: a number that is free in one list but registered in the registry is
// taken, and no registration is written over another.
TEST_F(CabinetList, NumbersRegisteredByAnotherListAreNotOverwritten) {
  QelwfFioList first;
  QelwfFioList second;
  ASSERT_EQ(first.initList(), QELWF_RC_OK);
  ASSERT_EQ(second.initList(), QELWF_RC_OK);
  EXPECT_EQ(first.addFio(TCAB_FILE, "first"), 2u);
  EXPECT_EQ(second.addFio(TCAB_PARTIAL, "second"), 3u);
  EXPECT_EQ(first.addFio(TCAB_SYS, "system"), 1u);
  EXPECT_EQ(second.addFio(TCAB_SYS, "again"), 0u);  // a system cabinet is registered already

  QelwfFioList never;  // addFio without initList
  EXPECT_EQ(never.addFio(TCAB_FILE, "third"), 4u);

  QelwfFioList all;
  ASSERT_EQ(all.initList(), QELWF_RC_OK);
  ASSERT_EQ(all.count(), 4u);
  EXPECT_EQ(all.findFio(1)->fioDesc, "system");
  EXPECT_EQ(all.findFio(2)->fioDesc, "first");
  EXPECT_EQ(all.findFio(3)->fioDesc, "second");
  EXPECT_EQ(all.findFio(4)->fioDesc, "third");

  // A subkey left without a Path is no registration: its number is given out again.
  ASSERT_EQ(all.deleteFio(3), QELWF_RC_OK);
  ASSERT_EQ(reg().createKey(qelreg::joinKey(kQelwfListKey, "3")), qelreg::kOk);
  EXPECT_EQ(all.addFio(TCAB_FILE, "reused"), 3u);
  QelwfFioList reread;
  ASSERT_EQ(reread.initList(), QELWF_RC_OK);
  ASSERT_NE(reread.findFio(3), nullptr);
  EXPECT_EQ(reread.findFio(3)->fioDesc, "reused");
}

TEST_F(CabinetList, RegistrationsPersistAcrossInstances) {
  uint32_t sys = 0, file = 0;
  {
    QelwfFioList list;
    sys = list.addFio(TCAB_SYS, "system");
    file = list.addFio(TCAB_FILE, nullptr);
    ASSERT_EQ(list.changeFioDesc(file, "files of the office", 1), QELWF_RC_OK);
    // The comment may come from the element itself (the registration page writes it there).
    QelwfFioInfo* s = list.findFio(sys);
    s->fioDesc = "the system";
    ASSERT_EQ(list.changeFioDesc(sys, s->fioDesc.c_str(), 0), QELWF_RC_OK);
    EXPECT_EQ(s->fioDesc, "the system");
  }
  QelwfFioList again;
  ASSERT_EQ(again.initList(), QELWF_RC_OK);
  ASSERT_EQ(again.count(), 2u);
  const QelwfFioInfo* s = again.findFio(sys);
  const QelwfFioInfo* f = again.findFio(file);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(s->dllPath, TCAB_SYS);
  EXPECT_EQ(s->fioDesc, "the system");
  EXPECT_EQ(s->folderCreation, 0);
  EXPECT_EQ(f->fioDesc, "files of the office");
  EXPECT_EQ(f->folderCreation, 1);
  EXPECT_EQ(f->skipEntry, 0);
  EXPECT_NE(f->entries.qelDfInitFIO, nullptr);
  // The state machine's flags start clear in a new run.
  EXPECT_EQ(f->initFioDone.load(), 0);

  ASSERT_EQ(again.deleteFio(sys), QELWF_RC_OK);
  QelwfFioList third;
  ASSERT_EQ(third.initList(), QELWF_RC_OK);
  EXPECT_EQ(third.findFio(sys), nullptr);
  EXPECT_NE(third.findFio(file), nullptr);
}

TEST_F(CabinetList, TooLongCommentIsRefusedAndUnknownKeyIsNotFound) {
  QelwfFioList list;
  const uint32_t id = list.addFio(TCAB_FILE, "short");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(list.changeFioDesc(id, std::string(kQelwfMaxComment + 1, 'x').c_str(), 1),
            QELWF_RC_INVALID);
  EXPECT_EQ(list.findFio(id)->fioDesc, "short");
  EXPECT_EQ(list.changeFioDesc(id, std::string(kQelwfMaxComment, 'y').c_str(), 1),
            QELWF_RC_OK);
  EXPECT_EQ(list.changeFioDesc(77, "x", 0), QELWF_RC_NOT_FOUND);
  EXPECT_EQ(list.changeFioDesc(id, nullptr, 0), QELWF_RC_OK);
  EXPECT_EQ(list.findFio(id)->fioDesc, "");
}

// A comment longer than the limit, from the caller or from the registry, is cut to at most
// kQelwfMaxComment bytes, and never inside a UTF-8 character (it is shown as it is kept).
TEST_F(CabinetList, LongCommentsAreCutOnACharacterBoundary) {
  std::string twoByte;
  for (int i = 0; i < 200; ++i) twoByte += "\xC3\xA9";  // 400 bytes of e-acute
  const std::string cut3 = std::string(kQelwfMaxComment - 1, 'a') + "\xE3\x81\x82";  // 257
  struct Case {
    std::string comment;
    size_t kept;
  } cases[] = {
      {twoByte, kQelwfMaxComment - 1},
      {cut3, kQelwfMaxComment - 1},
      {std::string(kQelwfMaxComment + 9, 'z'), kQelwfMaxComment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment.size());
    QelwfFioList list;
    const uint32_t id = list.addFio(TCAB_FILE, c.comment.c_str());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(list.findFio(id)->fioDesc, c.comment.substr(0, c.kept));
    ASSERT_EQ(list.deleteFio(id), QELWF_RC_OK);

    writeRegistration(7, TCAB_FILE);
    ASSERT_EQ(reg().setString(qelreg::joinKey(kQelwfListKey, "7"), "Comment", c.comment),
              qelreg::kOk);
    ASSERT_EQ(list.initList(), QELWF_RC_OK);
    ASSERT_NE(list.findFio(7), nullptr);
    EXPECT_EQ(list.findFio(7)->fioDesc, c.comment.substr(0, c.kept));
    ASSERT_EQ(list.deleteFio(7), QELWF_RC_OK);
  }
}

TEST_F(CabinetList, RegistryFailureRegistersNothingAndKeepsElements) {
  QelwfFioList list;
  const uint32_t id = list.addFio(TCAB_FILE, "kept");
  ASSERT_EQ(id, 2u);
  qelreg::Registry::setFaultHook(
      [](qelreg::Op op, std::string_view, std::string_view) {
        return op != qelreg::Op::Open;
      });
  EXPECT_EQ(list.addFio(TCAB_PARTIAL, ""), 0u);
  EXPECT_EQ(list.count(), 1u);
  EXPECT_EQ(list.deleteFio(id), QELWF_RC_REGISTRY);
  EXPECT_NE(list.findFio(id), nullptr);
  EXPECT_EQ(list.changeFioDesc(id, "changed", 1), QELWF_RC_REGISTRY);
  EXPECT_EQ(list.findFio(id)->fioDesc, "kept");
  qelreg::Registry::setFaultHook(nullptr);

  QelwfFioList again;
  ASSERT_EQ(again.initList(), QELWF_RC_OK);
  EXPECT_EQ(again.count(), 1u);
  EXPECT_EQ(again.findFio(id)->fioDesc, "kept");
}

TEST_F(CabinetList, IsExistComparesGivenAndResolvedPaths) {
  QelwfFioList list;
  ASSERT_NE(list.addFio(TCAB_FILE, ""), 0u);
  const fs::path p(TCAB_FILE);
  const std::string other = (p.parent_path() / "." / p.filename()).string();
  EXPECT_NE(list.isExist(TCAB_FILE), 0);
  EXPECT_NE(list.isExist(other.c_str()), 0);
  EXPECT_EQ(list.isExist(TCAB_SYS), 0);
  EXPECT_EQ(list.isExist(""), 0);
  EXPECT_EQ(list.isExist(nullptr), 0);
}

class InstalledSet : public CabinetList {
 protected:
  void SetUp() override {
    CabinetList::SetUp();
    dir_ = scratch() + "/cabinets";
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The installed system and file cabinets; no print cabinet.
    fs::copy_file(TCAB_SYS, dir_ + "/qelwk.so");
    fs::copy_file(TCAB_FILE, dir_ + "/qelwq.so");
  }
  std::string dir_;
};

TEST_F(InstalledSet, ResetRegistersTheInstalledCabinetsOnly) {
  QelwfFioList list(dir_);
  ASSERT_NE(list.addFio(TCAB_PARTIAL, "mine"), 0u);
  ASSERT_NE(list.addFio(TCAB_FILE, "another"), 0u);
  ASSERT_EQ(list.resetList(), QELWF_RC_OK);
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(list.findFio(1)->dllPath, dir_ + "/qelwk.so");
  EXPECT_EQ(list.findFio(2)->dllPath, dir_ + "/qelwq.so");
  EXPECT_EQ(list.findFio(2)->fioDesc, "");
  EXPECT_EQ(list.findFio(3), nullptr);

  QelwfFioList again;
  ASSERT_EQ(again.initList(), QELWF_RC_OK);
  EXPECT_EQ(again.count(), 2u);
  EXPECT_EQ(again.findFio(1)->dllPath, dir_ + "/qelwk.so");
}

TEST_F(InstalledSet, DirectoryComesFromTheRegistryAndUnknownChangesNothing) {
  QelwfFioList list;
  ASSERT_NE(list.addFio(TCAB_PARTIAL, "mine"), 0u);
  EXPECT_EQ(list.resetList(), QELWF_RC_NO_DIRECTORY);
  EXPECT_EQ(list.count(), 1u);

  ASSERT_EQ(reg().setString(kQelwfListKey, "CabinetDirectory", dir_), qelreg::kOk);
  EXPECT_EQ(list.cabinetDirectory(), dir_);
  ASSERT_EQ(list.resetList(), QELWF_RC_OK);
  EXPECT_EQ(list.count(), 2u);
  // The directory value is not a registration and survives the reset.
  EXPECT_EQ(QelwfFioList().cabinetDirectory(), dir_);
}

TEST_F(CabinetList, CursorWalksInFioIdOrderPastDeletedElements) {
  QelwfFioList list;
  for (uint32_t id = 2; id <= 11; ++id) writeRegistration(id, TCAB_FILE);
  ASSERT_EQ(list.initList(), QELWF_RC_OK);  // "10" and "11" enumerate before "2"
  std::unique_ptr<QelwfFioCursor> cur(list.createCursor());
  ASSERT_NE(cur, nullptr);
  EXPECT_EQ(cur->current(), nullptr);
  std::vector<uint32_t> seen;
  for (QelwfFioInfo* e = cur->first(); e != nullptr; e = cur->next()) {
    seen.push_back(e->FioId);
    if (e->FioId == 4) {
      ASSERT_EQ(list.deleteFio(4), QELWF_RC_OK);  // the cursor's own element
      ASSERT_EQ(list.deleteFio(5), QELWF_RC_OK);  // the one after it
    }
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{2, 3, 4, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(cur->next(), nullptr);
  EXPECT_EQ(cur->current(), nullptr);

  QelwfFioList empty;
  std::unique_ptr<QelwfFioCursor> none(empty.createCursor());
  EXPECT_EQ(none->first(), nullptr);
  EXPECT_EQ(none->next(), nullptr);
}

TEST_F(CabinetList, MalformedRegistrationKeysArePassedOver) {
  writeRegistration(3, TCAB_FILE);
  writeRegistration(100, TCAB_FILE);
  ASSERT_EQ(reg().setString(qelreg::joinKey(kQelwfListKey, "x7"), "Path", TCAB_FILE),
            qelreg::kOk);
  ASSERT_EQ(reg().createKey(qelreg::joinKey(kQelwfListKey, "8")), qelreg::kOk);  // no Path
  QelwfFioList list;
  ASSERT_EQ(list.initList(), QELWF_RC_OK);
  EXPECT_EQ(list.count(), 1u);
  EXPECT_NE(list.findFio(3), nullptr);
}

}  // namespace
