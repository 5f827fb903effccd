// Tests of the registry store: typed values, sizes, names, order, deletes, transactions, the
// fault hook and the file's mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "qelreg.h"

using namespace qelreg;

namespace {

// Registry behaviour is checked through its public calls against real database files. Most tests
// use a fixture that gives each of them its own file and takes the fault hook away afterwards,
// because the hook is shared by all registries in the process. Tests of failure install a hook
// that refuses chosen operations, then compare the state before and after, in several cases as a
// text dump of the whole tree. Others use threads, a child process or a second Registry on the
// same path to check what is really in the file.
const std::string kBase = std::string(kMachine) + "\\SOFTWARE\\Test";

// A fresh registry file per test in the test's scratch directory.
class RegistryTest : public ::testing::Test {
 protected:
  static std::string scratchPath(const std::string& file) {
    const char* dir = std::getenv("QEL_TEST_TMP");
    // Without QEL_TEST_TMP the files go to /tmp.
    return std::string(dir ? dir : "/tmp") + "/" + file;
  }
  void SetUp() override {
    // The file is named after the running test, so two tests of the same name would share one.
    path_ = scratchPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                        ".db");
    // Removes what an earlier run left, since many tests expect their keys to be missing at the
    // start.
    std::remove(path_.c_str());
    reg_ = std::make_unique<Registry>(path_);
  }
  // The hook is static and may refer to locals of the test that set it, so it must not outlive
  // that test or reach the next one.
  void TearDown() override { Registry::setFaultHook(nullptr); }

  std::vector<std::string> subkeys(const std::string& key) {
    std::vector<std::string> names;
    EXPECT_EQ(reg_->subkeys(key, &names), kOk);
    return names;
  }

  std::string path_;
  std::unique_ptr<Registry> reg_;
};

// The label serves twice, as the trace text of a failure and as the name of the value written.
struct TypedCase {
  const char* label;
  Type type;
  std::string stored;  // what was written
};

TEST_F(RegistryTest, EveryTypeRoundTripsWithTypeAndSize) {
  // The Dword cases are built from the bytes of these variables, so they have the host's byte
  // order, the same as getDword copies out.
  const uint32_t big = 0xFFFFFFFFu, zero = 0;
  const TypedCase cases[] = {
      {"dword zero", Type::Dword, std::string(reinterpret_cast<const char*>(&zero), 4)},
      {"dword max", Type::Dword, std::string(reinterpret_cast<const char*>(&big), 4)},
      {"sz empty", Type::Sz, ""},
      {"sz text", Type::Sz, "C:/Quarrix Varnok/"},
      {"sz utf8", Type::Sz, "\xe6\x96\x87\xe6\x9b\xb8"},
      {"binary empty", Type::Binary, ""},
      {"binary with zeros", Type::Binary, std::string("\x00\x01\x00\xff", 4)},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(reg_->setValue(kBase, c.label, c.type, c.stored.data(),
                             static_cast<uint32_t>(c.stored.size())),
              kOk);
    // For "sz text", 18 bytes are written and 19 expected; for "sz utf8", 6 and 7, since sizes
    // count bytes and not characters.
    const uint32_t expectSize =
        static_cast<uint32_t>(c.stored.size() + (c.type == Type::Sz ? 1 : 0));
    Type type = Type::None;
    uint32_t size = 0;
    ASSERT_EQ(reg_->getValue(kBase, c.label, &type, nullptr, &size), kOk);  // size query
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, expectSize);
    // The buffer is four bytes larger than needed, so the call must lower size from the buffer's
    // length to the value's: for "sz text", from 23 to 19.
    std::vector<char> buf(expectSize + 4, 'x');
    size = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(reg_->getValue(kBase, c.label, &type, buf.data(), &size), kOk);
    EXPECT_EQ(size, expectSize);
    EXPECT_EQ(std::string(buf.data(), c.stored.size()), c.stored);
    if (c.type == Type::Sz) EXPECT_EQ(buf[c.stored.size()], '\0');

    switch (c.type) {
      case Type::Dword: {
        // Starts at 1, which is neither of the stored numbers, so a call that returned kOk without
        // writing would be noticed.
        uint32_t v = 1;
        ASSERT_EQ(reg_->getDword(kBase, c.label, &v), kOk);
        EXPECT_EQ(std::memcmp(&v, c.stored.data(), 4), 0);
        std::string s;
        EXPECT_EQ(reg_->getString(kBase, c.label, &s), kInvalidData);
        break;
      }
      case Type::Sz: {
        // The old content must be replaced even when the stored text is empty.
        std::string s = "junk";
        ASSERT_EQ(reg_->getString(kBase, c.label, &s), kOk);
        EXPECT_EQ(s, c.stored);
        uint32_t v = 0;
        EXPECT_EQ(reg_->getDword(kBase, c.label, &v), kInvalidData);
        break;
      }
      // Only the binary cases get here. The vector starts with one byte so that reading the empty
      // value has to clear it.
      default: {
        std::vector<uint8_t> b{9};
        ASSERT_EQ(reg_->getBinary(kBase, c.label, &b), kOk);
        EXPECT_EQ(std::string(b.begin(), b.end()), c.stored);
        std::string s;
        EXPECT_EQ(reg_->getString(kBase, c.label, &s), kInvalidData);
      }
    }
  }
  // A reopened registry (a new connection) reads the same.
  Registry again(path_);
  std::string s;
  EXPECT_EQ(again.getString(kBase, "sz text", &s), kOk);
  EXPECT_EQ(s, "C:/Quarrix Varnok/");
}

TEST_F(RegistryTest, SzWrittenWithTerminatorStoresTextOnly) {
  // Size 4 includes the NUL; setValue drops that one byte and stores three.
  ASSERT_EQ(reg_->setValue(kBase, "Path", Type::Sz, "abc", 4), kOk);  // "abc" and its NUL
  std::string s;
  ASSERT_EQ(reg_->getString(kBase, "Path", &s), kOk);
  EXPECT_EQ(s, "abc");
}

TEST_F(RegistryTest, TooSmallBufferFailsWithSizeNeededAndLeavesBuffer) {
  ASSERT_EQ(reg_->setString(kBase, "Name", "hello"), kOk);
  ASSERT_EQ(reg_->setBinary(kBase, "Blob", "\x01\x02\x03", 3), kOk);
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // "hello" needs 5 bytes and a terminator, so 6 is reported.
  uint32_t size = 5;  // the text fits, its terminator does not
  Type type = Type::None;
  EXPECT_EQ(reg_->getValue(kBase, "Name", &type, buf, &size), kMoreData);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buf[0], 'x');
  size = 2;
  EXPECT_EQ(reg_->getValue(kBase, "Blob", &type, buf, &size), kMoreData);
  EXPECT_EQ(size, 3u);
  // A real buffer of size 0 is not a size query: it fails with kMoreData, where a null buffer
  // would give kOk.
  size = 0;
  EXPECT_EQ(reg_->getValue(kBase, "Blob", &type, buf, &size), kMoreData);
  EXPECT_EQ(size, 3u);
  // A buffer without a size is refused, because the call could not know how much it may write.
  EXPECT_EQ(reg_->getValue(kBase, "Name", &type, buf, nullptr), kInvalidArg);
}

TEST_F(RegistryTest, MissingAndInvalid) {
  uint32_t v = 0;
  // Comes before createKey to show that opening or reading a missing key fails and does not create
  // it. After the key is made, the same read still gives kNotFound, now for the value.
  EXPECT_EQ(reg_->openKey(kBase), kNotFound);
  EXPECT_EQ(reg_->getDword(kBase, "X", &v), kNotFound);
  ASSERT_EQ(reg_->createKey(kBase), kOk);
  EXPECT_EQ(reg_->getDword(kBase, "X", &v), kNotFound);
  EXPECT_EQ(reg_->deleteValue(kBase, "X"), kNotFound);
  EXPECT_EQ(reg_->deleteKey(kBase + "\\Nope"), kNotFound);
  EXPECT_EQ(reg_->deleteTree(kBase + "\\Nope"), kNotFound);
  // The paths are an empty one and ones with an empty part: at the start, at the end, in the
  // middle and on both sides of a lone separator.
  for (const char* bad : {"", "\\A", "A\\", "A\\\\B", "\\"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(reg_->createKey(bad), kInvalidArg);
    EXPECT_EQ(reg_->openKey(bad), kInvalidArg);
    EXPECT_EQ(reg_->setDword(bad, "V", 1), kInvalidArg);
  }
  // These three fail for different reasons: a type that cannot be stored, a Dword that is not four
  // bytes long, and a size without data.
  EXPECT_EQ(reg_->setValue(kBase, "V", Type::None, "x", 1), kInvalidArg);
  EXPECT_EQ(reg_->setValue(kBase, "V", Type::Dword, "xy", 2), kInvalidArg);
  EXPECT_EQ(reg_->setValue(kBase, "V", Type::Binary, nullptr, 3), kInvalidArg);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
  bool created = false;
  ASSERT_EQ(reg_->createKey(kBase + "\\MixedCase", &created), kOk);
  EXPECT_TRUE(created);
  // The flag is still true from the first call, so createKey has to set it to false itself when
  // the key exists.
  ASSERT_EQ(reg_->createKey(kBase + "\\MIXEDCASE", &created), kOk);
  EXPECT_FALSE(created);
  EXPECT_EQ(reg_->openKey("hkey_local_machine\\software\\test\\mixedcase"), kOk);
  // The second spelling neither added a key nor renamed the first.
  EXPECT_EQ(subkeys(kBase), std::vector<std::string>{"MixedCase"});

  ASSERT_EQ(reg_->setDword(kBase, "PortNumber", 1), kOk);
  // The upsert conflicts on the folded name, so the data become 2 while the name keeps its first
  // spelling.
  ASSERT_EQ(reg_->setDword(kBase, "PORTNUMBER", 2), kOk);  // the same value
  std::vector<ValueInfo> infos;
  ASSERT_EQ(reg_->values(kBase, &infos), kOk);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].name, "PortNumber");
  uint32_t v = 0;
  ASSERT_EQ(reg_->getDword(kBase, "portnumber", &v), kOk);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(reg_->deleteValue(kBase, "portNUMBER"), kOk);
  EXPECT_EQ(reg_->getDword(kBase, "PortNumber", &v), kNotFound);

  // Only ASCII folds: other UTF-8 letters are different names.
  ASSERT_EQ(reg_->createKey(kBase + "\\\xc3\x84"), kOk);  // A with diaeresis
  // These bytes are the lowercase form of the letter above, which a full Unicode folding would
  // have matched.
  EXPECT_EQ(reg_->openKey(kBase + "\\\xc3\xa4"), kNotFound);
}

TEST_F(RegistryTest, EnumerationIsInCaseInsensitiveOrder) {
  // Uppercase folding: '_' (after 'Z') follows the letters, digits come before them.
  const std::vector<std::string> created = {"b", "_x", "A", "C", "a1", "9"};
  // Compared in uppercase the names are 9, A, A1, B, C and _X, with '_' at 0x5F after 'Z' at 0x5A.
  // Folding to lowercase would put '_' before 'a' at 0x61 and change this order.
  const std::vector<std::string> ordered = {"9", "A", "a1", "b", "C", "_x"};
  for (const std::string& n : created) {
    ASSERT_EQ(reg_->createKey(kBase + "\\" + n), kOk);
    ASSERT_EQ(reg_->setDword(kBase, n, 1), kOk);
  }
  EXPECT_EQ(subkeys(kBase), ordered);
  // Keys and values were given the same names, so one list checks both enumerations, and index 6,
  // one past the end, must stop both.
  for (uint32_t i = 0; i < ordered.size(); ++i) {
    std::string name;
    ValueInfo info;
    ASSERT_EQ(reg_->enumKey(kBase, i, &name), kOk);
    EXPECT_EQ(name, ordered[i]);
    ASSERT_EQ(reg_->enumValue(kBase, i, &info), kOk);
    EXPECT_EQ(info.name, ordered[i]);
    EXPECT_EQ(info.type, Type::Dword);
    EXPECT_EQ(info.size, 4u);
  }
  std::string name;
  ValueInfo info;
  EXPECT_EQ(reg_->enumKey(kBase, static_cast<uint32_t>(ordered.size()), &name), kNoMoreItems);
  EXPECT_EQ(reg_->enumValue(kBase, static_cast<uint32_t>(ordered.size()), &info), kNoMoreItems);
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysDeleteTreeRemovesAllBelow) {
  // Writing the value also creates A, B and C, which gives the tree its depth.
  ASSERT_EQ(reg_->setDword(kBase + "\\A\\B\\C", "V", 1), kOk);
  ASSERT_EQ(reg_->setDword(kBase + "\\A", "V", 1), kOk);
  ASSERT_EQ(reg_->setDword(kBase + "\\Sibling", "V", 7), kOk);
  // The refusal must leave both the subkeys and the key's own values in place, as the next reads
  // check.
  EXPECT_EQ(reg_->deleteKey(kBase + "\\A"), kHasSubkeys);
  EXPECT_EQ(reg_->openKey(kBase + "\\A\\B\\C"), kOk);
  uint32_t v = 0;
  EXPECT_EQ(reg_->getDword(kBase + "\\A", "V", &v), kOk);

  EXPECT_EQ(reg_->deleteKey(kBase + "\\A\\B\\C"), kOk);  // a leaf goes, with its values
  EXPECT_EQ(reg_->openKey(kBase + "\\A\\B\\C"), kNotFound);

  ASSERT_EQ(reg_->setDword(kBase + "\\A\\B\\C", "V", 1), kOk);
  // The lowercase path must find the tree made as "A", and Sibling beside it must survive.
  EXPECT_EQ(reg_->deleteTree(kBase + "\\a"), kOk);
  EXPECT_EQ(reg_->openKey(kBase + "\\A"), kNotFound);
  EXPECT_EQ(subkeys(kBase), std::vector<std::string>{"Sibling"});
  ASSERT_EQ(reg_->getDword(kBase + "\\Sibling", "V", &v), kOk);
  EXPECT_EQ(v, 7u);
  // Re-created keys start empty: no value of the deleted tree comes back.
  ASSERT_EQ(reg_->createKey(kBase + "\\A\\B\\C"), kOk);
  // A row left in vals by the deletion could show up here if its key's id were used again.
  EXPECT_EQ(reg_->getDword(kBase + "\\A\\B\\C", "V", &v), kNotFound);
  EXPECT_EQ(reg_->getDword(kBase + "\\A", "V", &v), kNotFound);
}

// A registry's state as text, to compare before and after.
std::string dump(Registry& reg, const std::string& key) {
  std::string out = key + "\n";
  std::vector<ValueInfo> infos;
  // A missing key gets its own text, so it cannot be mistaken for one that exists with no values.
  if (reg.values(key, &infos) != kOk) return out + "(missing)\n";
  for (const ValueInfo& i : infos) {
    std::vector<char> buf(i.size);
    // An empty binary value gives an empty vector, whose data pointer may be null. getValue then
    // treats the call as a size query and still sets the type used below.
    uint32_t size = i.size;
    Type t;
    reg.getValue(key, i.name, &t, buf.data(), &size);
    out += i.name + "=" + std::to_string(static_cast<int>(t)) + ":" +
           std::string(buf.begin(), buf.end()) + "\n";
  }
  std::vector<std::string> subs;
  reg.subkeys(key, &subs);
  // Goes down depth first in enumeration order, which does not depend on the order of creation, so
  // equal states give equal text.
  for (const std::string& s : subs) out += dump(reg, joinKey(key, s));
  return out;
}

TEST_F(RegistryTest, TransactionRefusedHalfWayLeavesNothing) {
  ASSERT_EQ(reg_->setDword(kBase, "Existing", 1), kOk);
  // Dumped from the root and not from kBase, so a key left elsewhere under it would show up too.
  const std::string before = dump(*reg_, kMachine);
  int writes = 0;
  Registry::setFaultHook([&](Op op, std::string_view, std::string_view) {
    // Reads and commits are not counted because the && stops before the increment. The writes
    // below count 1, 2, 3, and the fourth is refused.
    return op != Op::Open && op != Op::Commit && ++writes == 4;
  });
  {
    Registry::Transaction txn(*reg_);
    ASSERT_EQ(txn.status(), kOk);
    EXPECT_EQ(reg_->setDword(kBase, "Existing", 2), kOk);
    EXPECT_EQ(reg_->createKey(kBase + "\\New\\Deep"), kOk);
    EXPECT_EQ(reg_->setString(kBase + "\\New", "Name", "x"), kOk);
    EXPECT_EQ(reg_->setString(kBase + "\\New", "Refused", "y"), kAccessDenied);
    // The caller gives up: the transaction goes without commit.
  }
  // The destructor has rolled back by now, so the three writes that succeeded must be gone as
  // well.
  EXPECT_EQ(dump(*reg_, kMachine), before);
  EXPECT_EQ(reg_->openKey(kBase + "\\New"), kNotFound);
}

TEST_F(RegistryTest, RefusedCommitRollsBackAndFails) {
  Registry::setFaultHook([](Op op, std::string_view, std::string_view) { return op == Op::Commit; });
  {
    Registry::Transaction txn(*reg_);
    ASSERT_EQ(reg_->setDword(kBase, "V", 1), kOk);
    // commit() marks the transaction as done before it asks the hook, so the destructor that
    // follows does not roll back a second time.
    EXPECT_EQ(txn.commit(), kIoError);
  }
  Registry::setFaultHook(nullptr);
  EXPECT_EQ(reg_->openKey(kBase), kNotFound);
}

TEST_F(RegistryTest, NestedTransactionsJoinTheOuter) {
  {
    Registry::Transaction outer(*reg_);
    {
      Registry::Transaction inner(*reg_);
      ASSERT_EQ(reg_->setDword(kBase, "A", 1), kOk);
      // The depth goes from 2 to 1 here, and kOk means only that the inner part agrees. The outer
      // destructor takes it to 0 and rolls back.
      EXPECT_EQ(inner.commit(), kOk);
    }
    // Not committed yet: the outer rolls back and takes the inner's write with it.
  }
  EXPECT_EQ(reg_->openKey(kBase), kNotFound);
  {
    Registry::Transaction outer(*reg_);
    ASSERT_EQ(reg_->setDword(kBase, "A", 1), kOk);
    { Registry::Transaction inner(*reg_); }  // rolled back: the whole cannot commit
    // The inner rollback marked the connection as doomed, so this call runs ROLLBACK in place of
    // COMMIT and reports the failure.
    EXPECT_EQ(outer.commit(), kIoError);
  }
  EXPECT_EQ(reg_->openKey(kBase), kNotFound);
  {
    Registry::Transaction outer(*reg_);
    {
      Registry::Transaction inner(*reg_);
      ASSERT_EQ(reg_->setDword(kBase, "A", 1), kOk);
      EXPECT_EQ(inner.commit(), kOk);
    }
    ASSERT_EQ(reg_->setDword(kBase, "B", 2), kOk);
    // With no inner rollback the outer commit writes both values, the one from the inner
    // transaction and its own.
    EXPECT_EQ(outer.commit(), kOk);
  }
  uint32_t v = 0;
  EXPECT_EQ(reg_->getDword(kBase, "A", &v), kOk);
  EXPECT_EQ(reg_->getDword(kBase, "B", &v), kOk);
}

// Inside a transaction a key's path is walked once and its id kept: a key deleted (alone or
// with its tree) is made anew by the next write, names keep matching without regard to case,
// and a key made counts as made once.
TEST_F(RegistryTest, KeysOfATransactionFollowItsDeletes) {
  const std::string a = kBase + "\\A", b = a + "\\B";
  {
    Registry::Transaction txn(*reg_);
    bool made = false;
    // Makes both A and B; the flag tells about the last key of the path.
    ASSERT_EQ(reg_->createKey(b, &made), kOk);
    EXPECT_TRUE(made);
    ASSERT_EQ(reg_->createKey(b, &made), kOk);
    EXPECT_FALSE(made);
    ASSERT_EQ(reg_->setDword(b, "Old", 1), kOk);
    // Deletes B through its parent, so a kept id for B has to be dropped although B was not named
    // in the call.
    ASSERT_EQ(reg_->deleteTree(a), kOk);
    EXPECT_EQ(reg_->openKey(b), kNotFound);
    ASSERT_EQ(reg_->setDword(b, "New", 2), kOk);  // makes A and B again
    uint32_t v = 0;
    EXPECT_EQ(reg_->getDword(kBase + "\\a\\b", "NEW", &v), kOk);
    EXPECT_EQ(v, 2u);
    // Deletes only B, so A stays and createKey makes just the last part again.
    ASSERT_EQ(reg_->deleteKey(b), kOk);
    ASSERT_EQ(reg_->createKey(b, &made), kOk);
    EXPECT_TRUE(made);
    ASSERT_EQ(reg_->setDword(b, "Last", 3), kOk);
    ASSERT_EQ(txn.commit(), kOk);
  }
  uint32_t v = 0;
  // Old and New belonged to keys that were deleted, so only the value written after the last
  // creation may remain.
  EXPECT_EQ(reg_->getDword(b, "Old", &v), kNotFound);
  EXPECT_EQ(reg_->getDword(b, "New", &v), kNotFound);
  EXPECT_EQ(reg_->getDword(b, "Last", &v), kOk);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(subkeys(kBase), std::vector<std::string>{"A"});
  // A transaction that rolls back takes the keys it made along; the next one makes them anew.
  {
    Registry::Transaction txn(*reg_);
    // The transaction ends here without a commit. Its key ids are forgotten with it, since an id
    // kept for Gone would point to a row that was rolled back.
    ASSERT_EQ(reg_->setDword(kBase + "\\Gone", "X", 1), kOk);
  }
  {
    Registry::Transaction txn(*reg_);
    bool made = false;
    ASSERT_EQ(reg_->createKey(kBase + "\\Gone", &made), kOk);
    // True shows that the key was really inserted again and not taken from an id of the earlier
    // transaction.
    EXPECT_TRUE(made);
    ASSERT_EQ(txn.commit(), kOk);
  }
  EXPECT_EQ(reg_->getDword(kBase + "\\Gone", "X", &v), kNotFound);
}

TEST_F(RegistryTest, FailedCallInsideTransactionLeavesTheRestIntact) {
  // A createKey that fails half-way (here: refused) must not undo earlier writes of the
  // transaction, nor leave its own parents behind.
  Registry::setFaultHook([](Op op, std::string_view, std::string_view name) {
    // Matching on the value's name lets the other SetValue calls of the same transaction through.
    return op == Op::SetValue && name == "Refused";
  });
  Registry::Transaction txn(*reg_);
  ASSERT_EQ(reg_->setDword(kBase, "Kept", 1), kOk);
  EXPECT_EQ(reg_->setDword(kBase + "\\Parent\\Child", "Refused", 1), kAccessDenied);
  // A second kind of failure, one found in the data and not caused by the hook, must not spoil the
  // transaction either.
  EXPECT_EQ(reg_->deleteKey(std::string(kMachine) + "\\SOFTWARE"), kHasSubkeys);
  // A failed call does not doom the transaction as an inner rollback does, so the caller may go on
  // and commit the rest.
  ASSERT_EQ(txn.commit(), kOk);
  uint32_t v = 0;
  EXPECT_EQ(reg_->getDword(kBase, "Kept", &v), kOk);
  EXPECT_EQ(reg_->openKey(kBase + "\\Parent"), kNotFound);
}

TEST_F(RegistryTest, FaultHookRefusesChosenOperationsAndChangesNothing) {
  ASSERT_EQ(reg_->setDword(kBase + "\\Sub", "V", 1), kOk);
  struct Refusal {
    Op op;
    int expect;
  };
  // Refused changes give kAccessDenied, while a refused open gives kIoError.
  const Refusal cases[] = {
      {Op::CreateKey, kAccessDenied}, {Op::SetValue, kAccessDenied},
      {Op::DeleteValue, kAccessDenied}, {Op::DeleteKey, kAccessDenied},
      {Op::DeleteTree, kAccessDenied}, {Op::Open, kIoError},
  };
  const std::string before = dump(*reg_, kMachine);
  for (const Refusal& c : cases) {
    // The lambda refers to the loop's current case, so the hook is taken away again before the
    // next round.
    Registry::setFaultHook([&](Op op, std::string_view, std::string_view) { return op == c.op; });
    int rc = kOk;
    switch (c.op) {
      case Op::CreateKey: rc = reg_->createKey(kBase + "\\Other"); break;
      case Op::SetValue: rc = reg_->setDword(kBase + "\\Sub", "V", 2); break;
      case Op::DeleteValue: rc = reg_->deleteValue(kBase + "\\Sub", "V"); break;
      case Op::DeleteKey: rc = reg_->deleteKey(kBase + "\\Sub"); break;
      case Op::DeleteTree: rc = reg_->deleteTree(kBase); break;
      // Handles Op::Open, which both a value read and openKey ask about, so both are tried.
      default: {
        uint32_t v;
        rc = reg_->getDword(kBase + "\\Sub", "V", &v);
        EXPECT_EQ(reg_->openKey(kBase), kIoError);
      }
    }
    EXPECT_EQ(rc, c.expect) << static_cast<int>(c.op);
    // Must come before the dump, which reads through Op::Open and would report the root as missing
    // while opens are refused.
    Registry::setFaultHook(nullptr);
    EXPECT_EQ(dump(*reg_, kMachine), before) << static_cast<int>(c.op);
  }
}

TEST_F(RegistryTest, FileIsCreatedWithMode0600WhateverTheUmask) {
  // With a umask of 0 no permission bits are masked, so a file created with a wider mode would
  // show it.
  mode_t old = ::umask(0);
  Registry reg(scratchPath("umask0.db"));
  ASSERT_EQ(reg.setDword(kBase, "V", 1), kOk);
  ::umask(old);
  // SQLite normally removes the -wal and -shm files when the last connection closes, so they are
  // checked while reg is still alive.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    struct stat st;
    std::string p = reg.path() + suffix;
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
}

TEST_F(RegistryTest, DeletedFileIsOpenedAnew) {
  // A worker thread keeps its connection to the old file while the files are deleted and a new
  // registry is written at the same path.
  std::promise<void> written, deleted, rewritten;
  // Carries the worker's result back, so the main thread makes the comparison.
  std::promise<int> oldSeen;
  std::thread worker([&] {
    EXPECT_EQ(reg_->setDword(kBase, "Old", 1), kOk);
    written.set_value();
    deleted.get_future().wait();
    // The second read must wait until the new file has data; before that it would not show whether
    // the worker sees the new registry.
    rewritten.get_future().wait();
    uint32_t v = 0;
    oldSeen.set_value(reg_->getDword(kBase, "Old", &v));
  });
  // The files go only once the worker's write is in them (however slow its start).
  written.get_future().wait();
  // All three files go, because a log left from the old database could otherwise be found beside
  // the new one.
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  deleted.set_value();
  EXPECT_EQ(reg_->openKey(kBase), kNotFound);  // a fresh registry, not the deleted one
  ASSERT_EQ(reg_->setDword(kBase, "New", 2), kOk);
  rewritten.set_value();
  // The worker must notice that its file was replaced: Old exists only in the deleted file, so kOk
  // here would mean that it still reads that one.
  EXPECT_EQ(oldSeen.get_future().get(), kNotFound);
  worker.join();
  // The worker's old connection went without deleting the new file's WAL: its data are intact.
  Registry other(path_);
  uint32_t v = 0;
  // Read on a new thread, so neither of the threads that wrote before does it. The join ends
  // before v is checked below.
  std::thread([&] { EXPECT_EQ(other.getDword(kBase, "New", &v), kOk); }).join();
  EXPECT_EQ(v, 2u);
}

TEST_F(RegistryTest, MachineRegistryIsAtQelRegistry) {
  const char* env = std::getenv("QEL_REGISTRY");
  // The variable has to be set before the first use of machine(), which fixes its path once for
  // the whole process.
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(Registry::machine().path(), env);
  ASSERT_EQ(Registry::machine().setDword(kBase, "V", 5), kOk);
  // A separate object on the same path shows that the value is in the file named by the variable.
  Registry same(env);
  uint32_t v = 0;
  EXPECT_EQ(same.getDword(kBase, "V", &v), kOk);
  EXPECT_EQ(v, 5u);
}

// Written from an exit handler of the child below, after the main thread's thread-local
// objects were destroyed (as a static object's destructor would).
Registry* gExitRegistry = nullptr;
// An exit handler is a plain function without arguments or captures, so it gets the registry from
// a global.
void writeAtExit() { gExitRegistry->setDword(kBase, "AtExit", 2); }

TEST_F(RegistryTest, CallsWhileTheProcessExitsStillWork) {
  // In this style the child runs the test binary anew up to the statement below, so it does not
  // inherit a half-copied process with other threads' locks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gExitRegistry = new Registry(path_);  // lives until the process is gone
        if (gExitRegistry->setDword(kBase, "Before", 1) != kOk) std::_Exit(3);
        std::atexit(writeAtExit);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The child's exit code covers only its first write, since the handler ignores its result.
  // Whether the write at exit worked is seen by reading the file here.
  uint32_t v = 0;
  EXPECT_EQ(reg_->getDword(kBase, "Before", &v), kOk);
  EXPECT_EQ(reg_->getDword(kBase, "AtExit", &v), kOk);
  EXPECT_EQ(v, 2u);
}

TEST(RegistryKey, JoinKey) {
  // The separator is added only between two parts that are not empty; otherwise the other part is
  // returned as it is, which avoids paths that createKey would refuse.
  EXPECT_EQ(joinKey("A\\B", "C"), "A\\B\\C");
  EXPECT_EQ(joinKey("", "C"), "C");
  EXPECT_EQ(joinKey("A", ""), "A");
}

TEST(RegistryOpen, UnopenableDatabaseGivesIoError) {
  // Constructing the object only stores the path, and missing directories are made only for the
  // default one, so the failure appears at the first call.
  Registry missingDir("/nonexistent-dir-for-qelreg/registry.db");
  EXPECT_EQ(missingDir.setDword(kBase, "V", 1), kIoError);
  EXPECT_EQ(missingDir.openKey(kBase), kIoError);
  Registry::Transaction txn(missingDir);
  EXPECT_EQ(txn.status(), kIoError);
  // A transaction that did not begin returns its status from commit(), and its destructor does
  // nothing, so no hold on the writer is released twice.
  EXPECT_EQ(txn.commit(), kIoError);
}

}  // namespace
