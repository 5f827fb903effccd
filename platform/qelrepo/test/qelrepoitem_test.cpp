// qelrepoitem_test.cpp - the repository itself: seeding, values as their types read them, required
// attributes and defaults, parts, folder members, holds across sessions and processes, the fault
// hook, and that no password is kept in clear.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "qelrepo.h"
#include "qelrepotestseed.h"

// Exercises one seeded repository, shared by all tests of the fixture, through its public calls.
// Most tests log on, create items of their own and then check status codes and what can be read
// back, so they do not depend on each other's items. The killed-process test spawns a helper
// program and hands it this environment. The fault settings are global to the process, which is
// why they are reset before each test.
extern char** environ;

namespace {

using namespace qelrepo;

// A file that cannot be opened gives an empty string, not a failure.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

PartInfo part(uint32_t number) {
  PartInfo p;
  p.number = number;
  return p;
}

// QEL_TEST_TMP must be set, since a string cannot be built from a null pointer. The file is closed
// before the path is returned.
std::string writeFile(const std::string& name, const std::string& content) {
  std::string path = std::string(std::getenv("QEL_TEST_TMP")) + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The seed runs once for the suite, so sessions and items made by one test are still there for the
// next.
class Repo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(Repository::process().seed(qelrepotest::seed("TEST")).ok());
  }
  // A test that stops at a failed ASSERT may leave a fault set; this clears it before the next
  // one.
  void SetUp() override { setFault(std::nullopt); setShortPartCount(false); }
  Repository& repo() { return Repository::process(); }
  int64_t logon(const char* user = "plain") {
    int64_t s = 0;
    int w = 0;
    Status st = repo().logon("TEST", user, qelrepotest::kPassword, 8, &s, &w);
    EXPECT_TRUE(st.ok()) << st.code << " " << st.detail;
    return s;
  }
  // Attribute 11 is required by item type 100, so the default values hold just what creation
  // needs.
  ItemInfo invoice(int64_t s, std::vector<Assignment> values = {{11, "me"}}) {
    ItemInfo info;
    Status st = repo().createItem(s, 100, kDocument, values, &info);
    EXPECT_TRUE(st.ok()) << st.code << " " << st.detail;
    return info;
  }
  // Returns "?" and leaves *present alone when the item does not list the attribute. An attribute
  // without a value is still listed, with present false.
  std::string value(int64_t s, const std::string& item, uint16_t attr, bool* present = nullptr) {
    std::vector<Value> vals;
    EXPECT_TRUE(repo().values(s, item, &vals).ok());
    for (const auto& v : vals)
      if (v.attrId == attr) {
        if (present) *present = v.present;
        return v.text;
      }
    return "?";
  }
};

TEST_F(Repo, DatabaseAndBlobDirectoryAreOwnerOnly) {
  struct stat st;
  ASSERT_EQ(::stat((repo().dir() + "repository.db").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((repo().dir() + "blobs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each case is a whole seed text with one thing wrong. Those that break after the line for server
// S1 also show that nothing before the error is kept, because the server list at the end must hold
// TEST alone.
TEST_F(Repo, SeedIsAllOrNothingAndRefusesWhatItCannotTake) {
  struct Case {
    const char* text;
    int code;
  };
  // The codes differ by cause: a text that is malformed or breaks a limit gives kBadArgument,
  // while one that clashes with stored data, such as MIME id 1 or the server TEST, gives
  // kSeedConflict.
  const Case cases[] = {
      {"server \"X\"\n", kBadArgument},                         // no header line
      {"qelrepo-seed 1\nuser \"u\" password \"p\"\n", kBadArgument},  // user before server
      {"qelrepo-seed 1\nserver \"12345678901234567890123456789012345678901234567890123\"\n",
       kBadArgument},                                           // 53 bytes
      {"qelrepo-seed 1\nserver \"S1\"\nattribute 1 \"A\" money\n", kBadArgument},
      {"qelrepo-seed 1\nserver \"S1\"\nattribute 1 \"A234567890123456\" short\n", kBadArgument},
      {"qelrepo-seed 1\nserver \"S1\"\nitemtype 100 \"T\"\nattr \"Missing\"\n", kBadArgument},
      {"qelrepo-seed 1\nserver \"S1\"\nattribute 1 \"A\" short\nitemtype 100 \"T\"\n"
       "attr \"A\" default \"x\"\n", kBadArgument},              // a default its type refuses
      {"qelrepo-seed 1\nserver \"S1\"\nuser \"u\" password \"p\" warning 3358\n", kBadArgument},
      {"qelrepo-seed 1\nserver \"S1\"\nmime 1 \"image/x\" \"taken id\"\n", kSeedConflict},
      {"qelrepo-seed 1\nserver \"S1\"\nserver \"TEST\"\n", kSeedConflict},
  };
  for (const auto& c : cases) {
    Status st = repo().seed(c.text);
    EXPECT_EQ(st.code, c.code) << c.text << " -> " << st.detail;
  }
  std::vector<std::string> servers;
  ASSERT_TRUE(repo().servers(&servers).ok());
  EXPECT_EQ(servers, std::vector<std::string>{"TEST"});  // S1 of the last case was not kept
}

TEST_F(Repo, SeedOffersTheStandardClassesTypesAndMimeTypes) {
  int64_t s = logon();
  std::vector<ContentClass> classes;
  ASSERT_TRUE(repo().contentClasses(s, &classes).ok());
  std::vector<int> ids;
  for (const auto& c : classes) ids.push_back(c.id);
  // The comparison is of whole vectors, so the order of the ids matters as well as the set.
  EXPECT_EQ(ids, (std::vector<int>{12, 13, 73, 207}));
  std::vector<MimeType> mimes;
  ASSERT_TRUE(repo().mimeTypes(s, &mimes).ok());
  ASSERT_EQ(mimes.size(), 4u);
  EXPECT_EQ(mimes[0].id, 1);
  EXPECT_EQ(mimes[0].name, "image/tiff");
  EXPECT_EQ(mimes[3].name, "text/plain");
  std::vector<ItemTypeDef> types;
  ASSERT_TRUE(repo().itemTypes(s, &types).ok());
  std::vector<std::string> names;
  for (const auto& t : types) names.push_back(t.name);
  // Looks for each name separately, so further item types in the seed do not break the test.
  for (const char* n : {"KQRBASE", "KQRBASETEXT", "*NOINDEX", "NOINDEX", "*KLV$SYSTEM", "Invoice"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

TEST_F(Repo, ValuesAreKeptOnlyAsTheirTypeReadsThem) {
  int64_t s = logon();
  for (const auto& c : qelrepotest::kValueCases) {
    ItemInfo info;
    // The required attribute 11 is given along with the tested one, so a refusal can come from the
    // tested value alone.
    Status st = repo().createItem(s, 100, kDocument, {{11, "me"}, {c.attr, c.text}}, &info);
    // A case without a stored text is one that must be refused.
    if (!c.stored) {
      EXPECT_EQ(st.code, kBadValue) << c.attr << " " << c.text;
      continue;
    }
    ASSERT_TRUE(st.ok()) << c.attr << " " << c.text << " " << st.detail;
    EXPECT_EQ(value(s, info.itemId, c.attr), c.stored) << c.attr << " " << c.text;
  }
}

// Separates three situations: an attribute left out takes its default if it has one, "" means no
// value even where a default exists, and a required attribute accepts neither omission nor "".
TEST_F(Repo, RequiredAttributesAndDefaults) {
  int64_t s = logon();
  ItemInfo info;
  EXPECT_EQ(repo().createItem(s, 100, kDocument, {}, &info).code, kValueRequired);
  EXPECT_EQ(repo().createItem(s, 100, kDocument, {{11, ""}}, &info).code, kValueRequired);
  info = invoice(s);
  bool present = true;
  EXPECT_EQ(value(s, info.itemId, 3), "1");  // Pages takes its default
  value(s, info.itemId, 1, &present);
  EXPECT_FALSE(present);                   // Title stays without a value
  ItemInfo none;
  ASSERT_TRUE(repo().createItem(s, 100, kDocument, {{11, "me"}, {3, ""}}, &none).ok());
  // Called for its present flag; the returned text is not looked at.
  value(s, none.itemId, 3, &present);
  EXPECT_FALSE(present);                   // "" given: no value, not the default
  EXPECT_EQ(repo().createItem(s, 100, kDocument, {{11, "me"}, {99, "x"}}, &info).code, kNoAttribute);
  // A change needs the hold; clearing a required value is refused.
  ItemInfo doc = invoice(s);
  EXPECT_EQ(repo().setValues(s, doc.itemId, {{1, "t"}}).code, kNotHeld);
  ASSERT_TRUE(repo().hold(s, doc.itemId, kCheckOut).ok());
  // The hold is in place now, so these two refusals come from the values themselves and not from
  // kNotHeld.
  EXPECT_EQ(repo().setValues(s, doc.itemId, {{11, ""}}).code, kValueRequired);
  EXPECT_EQ(repo().setValues(s, doc.itemId, {{3, "x"}}).code, kBadValue);
  ASSERT_TRUE(repo().setValues(s, doc.itemId, {{1, "t"}, {3, ""}}).ok());
  EXPECT_EQ(value(s, doc.itemId, 1), "t");
  value(s, doc.itemId, 3, &present);
  EXPECT_FALSE(present);
}

// Shows that the repository owns its copy of a part: the source file is removed after the store,
// yet the content can still be read through blobPath, until the item is deleted.
TEST_F(Repo, PartsAreCopiedAndTheirNumbersUnique) {
  int64_t s = logon();
  ItemInfo doc = invoice(s);
  std::string path = writeFile("page.tif", "page one");
  PartInfo p;
  p.number = 1;
  p.contentClass = 12;
  ASSERT_TRUE(repo().storePart(s, doc.itemId, p, path).ok());
  ::unlink(path.c_str());  // the caller deletes its file after the store
  std::string again = writeFile("page2.tif", "other");
  // Number 1 is taken, and a different file does not change that. The next call uses a free number
  // but the removed file, so the file is what fails.
  EXPECT_EQ(repo().storePart(s, doc.itemId, p, again).code, kDuplicatePart);
  EXPECT_EQ(repo().storePart(s, doc.itemId, part(2), path).code, kFileUnreadable);
  std::vector<PartInfo> parts;
  ASSERT_TRUE(repo().parts(s, doc.itemId, &parts).ok());
  // Neither failed store left a part behind.
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].contentClass, 12);
  EXPECT_EQ(slurp(parts[0].blobPath), "page one");
  // The path is copied now because it is needed after the item is gone.
  const std::string blob = parts[0].blobPath;
  ASSERT_TRUE(repo().deleteItem(s, doc.itemId).ok());
  EXPECT_NE(::access(blob.c_str(), F_OK), 0);  // the copy goes with the item
}

// Membership is a link and not ownership: a deleted document disappears from its folders, while a
// deleted folder leaves its documents and the other folder's links alone.
TEST_F(Repo, DeletingADocumentLeavesEveryFolderAndAFolderKeepsItsDocuments) {
  int64_t s = logon();
  ItemInfo f1, f2, doc = invoice(s), kept = invoice(s);
  ASSERT_TRUE(repo().createItem(s, 101, kFolder, {}, &f1).ok());
  ASSERT_TRUE(repo().createItem(s, 101, kFolder, {}, &f2).ok());
  for (const auto* f : {&f1, &f2}) {
    ASSERT_TRUE(repo().addMember(s, f->itemId, doc.itemId).ok());
    ASSERT_TRUE(repo().addMember(s, f->itemId, kept.itemId).ok());
  }
  // The invoice stands in the folder's place here, and a document takes no members.
  EXPECT_EQ(repo().addMember(s, doc.itemId, kept.itemId).code, kWrongKind);
  ASSERT_TRUE(repo().deleteItem(s, doc.pid).ok());  // by its PID text
  std::vector<std::string> members;
  ASSERT_TRUE(repo().members(s, f1.itemId, &members).ok());
  EXPECT_EQ(members, std::vector<std::string>{kept.itemId});
  // kept was in both folders; with f2 gone it must still exist and still be a member of f1.
  ASSERT_TRUE(repo().deleteItem(s, f2.itemId).ok());
  ItemInfo still;
  EXPECT_TRUE(repo().item(s, kept.itemId, &still).ok());
  ASSERT_TRUE(repo().members(s, f1.itemId, &members).ok());
  EXPECT_EQ(members, std::vector<std::string>{kept.itemId});
}

// Two sessions of the same user in the same process show that a hold belongs to the session and
// not to the user or the process.
TEST_F(Repo, HoldsBelongToTheirSessionUntilLogoff) {
  int64_t a = logon(), b = logon();
  ItemInfo doc = invoice(a);
  ASSERT_TRUE(repo().hold(a, doc.itemId, kCheckOut).ok());
  ASSERT_TRUE(repo().hold(a, doc.itemId, kCheckOut).ok());  // its own hold again
  int state = 0;
  ASSERT_TRUE(repo().heldBy(b, doc.itemId, &state).ok());
  EXPECT_EQ(state, 2);
  // The same foreign hold gives a different code for each call: kHeldElsewhere for hold and
  // setValues, kDeleteRefused for deleteItem, and kNotHeld for release, which looks at the
  // caller's own hold only.
  EXPECT_EQ(repo().hold(b, doc.itemId, kCheckOut).code, kHeldElsewhere);
  EXPECT_EQ(repo().setValues(b, doc.itemId, {{1, "b"}}).code, kHeldElsewhere);
  EXPECT_EQ(repo().deleteItem(b, doc.itemId).code, kDeleteRefused);
  EXPECT_EQ(repo().release(b, doc.itemId).code, kNotHeld);
  EXPECT_TRUE(repo().setValues(a, doc.itemId, {{1, "a"}}).ok());
  ASSERT_TRUE(repo().logoff(a).ok());
  // After logoff the id is refused as a session before holds are looked at.
  EXPECT_EQ(repo().setValues(a, doc.itemId, {{1, "a"}}).code, kNoSession);
  ASSERT_TRUE(repo().heldBy(b, doc.itemId, &state).ok());
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(repo().hold(b, doc.itemId, kCheckOut).ok());
  EXPECT_TRUE(repo().deleteItem(b, doc.itemId).ok());
}

// The helper holds the item from another process and reports through a pipe, so the test knows
// that the hold is in place before it goes on. The item must be refused while the helper lives and
// free once it has been killed, with no logoff in between.
TEST_F(Repo, AHoldOfAKilledProcessLocksNothing) {
  int64_t s = logon();
  ItemInfo doc = invoice(s);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The pipe's write end becomes the child's standard output, where the helper prints "held".
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string pw = qelrepotest::kPassword;
  std::string item = doc.itemId;
  char* argv[] = {const_cast<char*>(QELREPO_HOLDER), const_cast<char*>("TEST"),
                  const_cast<char*>("plain"), pw.data(), item.data(), nullptr};
  pid_t pid = 0;
  // The environment is passed on, so that the helper finds the same repository settings as this
  // process.
  ASSERT_EQ(posix_spawn(&pid, QELREPO_HOLDER, &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  char buf[32] = {0};
  // Blocks until the helper has written. This process has closed its own write end by now, so a
  // helper that ends without output gives 0 here and not an endless wait.
  ssize_t n = ::read(out[0], buf, sizeof buf - 1);
  ::close(out[0]);
  ASSERT_GT(n, 0);
  ASSERT_EQ(std::string(buf, 5), "held\n");
  // The helper is still waiting, so its process counts as live.
  EXPECT_EQ(repo().hold(s, doc.itemId, kCheckOut).code, kHeldElsewhere);
  std::vector<HoldInfo> holds;
  ASSERT_TRUE(repo().holds(&holds).ok());
  ASSERT_FALSE(holds.empty());
  ::kill(pid, SIGKILL);
  // kill returns before the process has ended; waitpid makes sure that it has, and removes the
  // zombie.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The helper never logged off, so its rows are still stored; this hold replaces the dead one.
  EXPECT_TRUE(repo().hold(s, doc.itemId, kCheckOut).ok());
  EXPECT_TRUE(repo().setValues(s, doc.itemId, {{1, "mine"}}).ok());
}

TEST_F(Repo, LogonRefusesWithoutTellingWhichPartWasWrong) {
  // Both start with values other than 0, so the check on s after the first refusal shows that
  // logon cleared it.
  int64_t s = 7;
  int w = 1;
  EXPECT_EQ(repo().logon("TEST", "plain", "wrong", 7, &s, &w).code, kLogonRefused);
  EXPECT_EQ(s, 0);
  // A wrong password, an unknown user and an unknown server must give the same code.
  EXPECT_EQ(repo().logon("TEST", "nobody", qelrepotest::kPassword, 7, &s, &w).code, kLogonRefused);
  EXPECT_EQ(repo().logon("NOSERVER", "plain", qelrepotest::kPassword, 7, &s, &w).code, kLogonRefused);
  struct Case {
    const char* user;
    int version, warning;
  };
  // The warning is chosen by client version: the same user gets 3355 with version 7 and 2 with
  // version 8. A logon with a warning still succeeds.
  for (const Case& c : {Case{"plain", 7, 0}, Case{"warned3355", 7, 3355}, Case{"warned3355", 8, 2},
                        Case{"warned3356", 8, 6}, Case{"warned3357", 8, 0}}) {
    ASSERT_TRUE(repo().logon("TEST", c.user, qelrepotest::kPassword, c.version, &s, &w).ok());
    EXPECT_EQ(w, c.warning) << c.user << " " << c.version;
    EXPECT_NE(s, 0);
  }
}

TEST_F(Repo, NoPasswordIsKeptOrTracedInClear) {
  int64_t s = 0;
  int w = 0;
  repo().logon("TEST", "plain", "a-wrong-Passw0rd", 7, &s, &w);
  logon();
  // The write-ahead log is searched too, because recent writes may not have reached the main
  // database file yet.
  const std::string db = slurp(repo().dir() + "repository.db") +
                         slurp(repo().dir() + "repository.db-wal");
  EXPECT_EQ(db.find(qelrepotest::kPassword), std::string::npos);
  const char* trace = std::getenv("QEL_TRACE_FILE");
  ASSERT_NE(trace, nullptr);
  // The failed logon above writes a trace line with the user name, so the trace is read after it
  // to check that the password is not there.
  const std::string t = slurp(trace);
  EXPECT_EQ(t.find(qelrepotest::kPassword), std::string::npos);
  EXPECT_EQ(t.find("a-wrong-Passw0rd"), std::string::npos);
}

TEST_F(Repo, FaultHookRefusesTheNamedCallAndShortensPartCounts) {
  int64_t s = logon();
  // The 2 picks the second createItem call from here on: the first and third succeed, and the
  // second returns the given code and detail with injected set.
  setFault(Fault{"createItem", 2, 6056, "injected"});
  ItemInfo first, second, third;
  EXPECT_TRUE(repo().createItem(s, 100, kDocument, {{11, "me"}}, &first).ok());
  Status st = repo().createItem(s, 100, kDocument, {{11, "me"}}, &second);
  EXPECT_EQ(st.code, 6056);
  EXPECT_EQ(st.detail, "injected");
  EXPECT_TRUE(st.injected);
  EXPECT_TRUE(repo().createItem(s, 100, kDocument, {{11, "me"}}, &third).ok());
  setFault(std::nullopt);
  std::string path = writeFile("p", "x");
  ASSERT_TRUE(repo().storePart(s, first.itemId, part(1), path).ok());
  ASSERT_TRUE(repo().storePart(s, first.itemId, part(2), path).ok());
  // Two parts are stored, but with this switch on one is reported.
  setShortPartCount(true);
  std::vector<PartInfo> parts;
  ASSERT_TRUE(repo().parts(s, first.itemId, &parts).ok());
  EXPECT_EQ(parts.size(), 1u);
}

TEST_F(Repo, ADatabaseFailureIs6056WithSQLitesCode) {
  // No directory can be made under /proc, so the database cannot be opened there, whatever rights
  // the test runs with.
  Repository broken("/proc/no-such-dir/");
  std::vector<std::string> servers;
  Status st = broken.servers(&servers);
  EXPECT_EQ(st.code, kDatabase);
  EXPECT_NE(st.reason, 0);
}

}  // namespace
