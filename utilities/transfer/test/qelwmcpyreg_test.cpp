// The definitions, servers and options in the registry, and the model that writes them through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qelsyssec.h"
#include "qelwmcpymdl.h"
#include "qelwmcpyreg.h"
#include "qelwmcpyscr.h"
#include "qelwmcpytxt.h"

namespace {

using namespace qelwmcpy;

// The helpers and the tests all work on this one machine registry, so what one test writes stays
// until SetUp of the next removes it.
qelreg::Registry& reg() { return qelreg::Registry::machine(); }
// Definitions are subkeys with four-digit names, and each one's destinations are numbered subkeys
// below it: Transfer\0001\0002 is the second destination of the first definition.
const std::string kT = std::string(kDtuKey) + "\\Transfer";
const std::string kS = std::string(kDtuKey) + "\\ExtServer";
const std::string kO = std::string(kDtuKey) + "\\Option";

// Keeps a copy of every row it is given, so a test can count the rows and read them after the load
// or save. It must outlive a Settings object that was given its address.
struct Rows : LogSink {
  std::vector<LogRow> rows;
  void AddLog(const LogRow& row) override { rows.push_back(row); }
};

// Destination comments are built from the id, so folder 2 gets "c2". The password is a fixed word
// because later tests search stored bytes and log rows for it.
TransferInfo def(uint32_t folder, std::vector<uint32_t> dests, int state = 1) {
  TransferInfo t;
  t.SlmId.bytes[0] = 7;
  t.HostName = "host";
  t.FUName = "unit";
  t.UserId = "user";
  t.Password = "secret";
  t.FolderId = folder;
  t.FolderComment = "src";
  for (uint32_t d : dests) t.destinations.push_back({d, "c" + std::to_string(d)});
  t.OwnerName = "owner";
  t.Comment = "comment";
  t.State = state;
  return t;
}

class SettingsTest : public ::testing::Test {
 protected:
  // Removes the settings and the secret key file, so that neither values nor a key from an earlier
  // test take part. A missing key file is no error here, as the result of remove is not looked at.
  void SetUp() override {
    reg().deleteTree(kDtuKey);
    std::remove(qelsys::secretKeyPath(reg().path()).c_str());
  }
  // The hook is static and would go on refusing calls in the next test. TearDown also runs after a
  // failed ASSERT, which returns before the test's own reset.
  void TearDown() override { qelreg::Registry::setFaultHook(nullptr); }
  // Reads straight from the registry, past any Settings model, so it shows what was really
  // written. A wrong status is reported, but the list is still returned.
  static std::vector<TransferInfo> load(const std::vector<DocumentManagerInfo>& dm = {},
                                        LogSink* log = nullptr,
                                        LoadStatus want = LoadStatus::Ok) {
    std::vector<TransferInfo> l;
    EXPECT_EQ(LoadTransfer(reg(), dm, log, &l), want);
    return l;
  }
};

TEST_F(SettingsTest, DefinitionsRoundTripWithRenumberingAndStateTwoAsOne) {
  // Old keys with gaps are erased; the new set is numbered from 0001.
  reg().setDword(kT + "\\0007", "FolderId", 99);
  reg().setDword(kT + "\\0009\\0003", "FolderId", 5);
  // States 2, 0 and 1 go in, and 1, 0 and 1 are expected back, so only the 2 changes on its way
  // through the registry.
  std::vector<TransferInfo> in{def(10, {1, 2}, 2), def(11, {3}, 0), def(12, {4})};
  in[1].FileSystem = 1;
  ASSERT_EQ(SaveTransfer(reg(), in), qelreg::kOk);
  std::vector<std::string> names;
  ASSERT_EQ(reg().subkeys(kT, &names), qelreg::kOk);
  // The old 0007 and 0009 must be gone: a key left over would come back as a definition at the
  // next load.
  EXPECT_EQ(names, (std::vector<std::string>{"0001", "0002", "0003"}));
  ASSERT_EQ(reg().subkeys(kT + "\\0001", &names), qelreg::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"0001", "0002"}));
  EXPECT_EQ(in[0].State, 2);  // the list given is not changed

  const auto out = load();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].State, 1);
  EXPECT_EQ(out[1].State, 0);
  EXPECT_EQ(out[1].FileSystem, 1);
  EXPECT_EQ(out[0].SlmId.bytes[0], 7);
  EXPECT_EQ(out[0].hFU, 1);
  EXPECT_EQ(out[0].Password, "secret");
  EXPECT_EQ(out[0].UserId, "user");
  EXPECT_EQ(out[0].FolderId, 10u);
  ASSERT_EQ(out[0].destinations.size(), 2u);
  EXPECT_EQ(out[0].destinations[1].FolderId, 2u);
  EXPECT_EQ(out[0].destinations[1].FolderComment, "c2");
  EXPECT_EQ(out[2].OwnerName, "owner");

  // The password is stored protected only, never as the scrambled form.
  std::vector<uint8_t> b;
  EXPECT_EQ(reg().getBinary(kT + "\\0001", "Reserved", &b), qelreg::kNotFound);
  ASSERT_EQ(reg().getBinary(kT + "\\0001", "ReservedProtected", &b), qelreg::kOk);
  EXPECT_TRUE(qelsys::isProtectedSecret(std::string(b.begin(), b.end())));
  EXPECT_EQ(std::string(b.begin(), b.end()).find("secret"), std::string::npos);
}

// One registry state per case and what the load gives.
TEST_F(SettingsTest, LoadCases) {
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures; kT can be used in them because
    // it lives at namespace scope.
    void (*prepare)();
    std::vector<DocumentManagerInfo> dm;
    size_t defs;
    std::vector<uint32_t> dests;
    std::vector<std::string> comments;
    int state;
    size_t logRows;
  };
  const Case cases[] = {
      {"defaults for a bare key",
       [] { reg().setDword(kT + "\\0001\\0001", "FolderId", 5); }, {}, 1, {5}, {""}, 1, 0},
      {"comment filled from the manager's list, empty becomes no comment",
       [] {
         // The list names 5 and 6 but not 8. So 5 changes from "old" to "listed", 6 gets the
         // string 61360 in place of its stored comment, and 8 keeps what was stored.
         reg().setDword(kT + "\\0001\\0001", "FolderId", 5);
         reg().setString(kT + "\\0001\\0001", "FolderComment", "old");
         reg().setDword(kT + "\\0001\\0002", "FolderId", 6);
         reg().setString(kT + "\\0001\\0002", "FolderComment", "kept?");
         reg().setDword(kT + "\\0001\\0003", "FolderId", 8);
         reg().setString(kT + "\\0001\\0003", "FolderComment", "unlisted");
       },
       {{5, "listed"}, {6, ""}}, 1, {5, 6, 8},
       {"listed", kQelwmcpyStrings.text(61360), "unlisted"}, 1, 0},
      {"a reserved destination is dropped with a row",
       [] {
         reg().setDword(kT + "\\0001\\0001", "FolderId", 30001);
         reg().setDword(kT + "\\0001\\0002", "FolderId", 9);
       },
       {}, 1, {9}, {""}, 1, 1},
      {"left without destinations: disabled",
       [] {
         // Both ids are reserved, so two rows are logged and no destination is left. The state is
         // then 0 although Enable is stored as 1.
         reg().setDword(kT + "\\0001\\0001", "FolderId", 30000);
         reg().setDword(kT + "\\0001\\0002", "FolderId", 30002);
         reg().setDword(kT + "\\0001", "Enable", 1);
       },
       {}, 1, {}, {}, 0, 2},
      {"a key name longer than four characters is skipped",
       [] {
         // The five-character key is passed over without a log row, so the one definition loaded
         // is 0002 with destination 6.
         reg().setDword(kT + "\\00001\\0001", "FolderId", 5);
         reg().setDword(kT + "\\0002\\0001", "FolderId", 6);
       },
       {}, 1, {6}, {""}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, not for each case, so the tree is emptied here.
    reg().deleteTree(kDtuKey);
    c.prepare();
    Rows rows;
    const auto out = load(c.dm, &rows);
    ASSERT_EQ(out.size(), c.defs);
    std::vector<uint32_t> dests;
    std::vector<std::string> comments;
    for (const auto& d : out[0].destinations) {
      dests.push_back(d.FolderId);
      comments.push_back(d.FolderComment);
    }
    EXPECT_EQ(dests, c.dests);
    EXPECT_EQ(comments, c.comments);
    EXPECT_EQ(out[0].State, c.state);
    EXPECT_EQ(rows.rows.size(), c.logRows);
  }
}

TEST_F(SettingsTest, PasswordsCutOldScrambledFormAndBadProtectedValue) {
  // Longer than the scrambler's key: cut to 77 bytes.
  auto t = def(1, {2});
  t.Password = std::string(100, 'p');
  ASSERT_EQ(SaveTransfer(reg(), {t}), qelreg::kOk);
  EXPECT_EQ(load()[0].Password, std::string(kScrambleKeyLength, 'p'));

  // An old Reserved whose scrambled bytes hold a zero: every stored byte is read, and the next
  // save writes it protected and removes Reserved.
  reg().deleteTree(kDtuKey);
  // Scrambling zero bytes gives back the key's own bytes, so probe[1] is the key's second byte.
  const std::string probe = scramblePassword(std::string(3, '\0'));
  // A password whose second byte equals the key's second byte scrambles to a zero there.
  std::string old = "q";
  old += probe[1];
  old += "z";
  const std::string scrambled = scramblePassword(old);
  // Without a zero at this place the case would prove nothing, so it is checked before the value
  // is stored.
  ASSERT_EQ(scrambled[1], '\0');
  // The size is passed along because the zero is the second byte; reading the value as a C string
  // would end after one character.
  reg().setBinary(kT + "\\0001", "Reserved", scrambled.data(), scrambled.size());
  reg().setDword(kT + "\\0001\\0001", "FolderId", 4);
  reg().setString(kT + "\\0001", "FUName", "unit");
  reg().setDword(kT + "\\0001", "FolderId", 1);
  auto out = load();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Password, old);
  ASSERT_EQ(SaveTransfer(reg(), out), qelreg::kOk);
  std::vector<uint8_t> b;
  EXPECT_EQ(reg().getBinary(kT + "\\0001", "Reserved", &b), qelreg::kNotFound);
  EXPECT_EQ(reg().getBinary(kT + "\\0001", "ReservedProtected", &b), qelreg::kOk);
  EXPECT_EQ(load()[0].Password, old);

  // A protected value that cannot be decrypted: empty password and a row naming it.
  b.back() ^= 1;
  // One bit of the last byte is flipped and the length stays the same, so the value is present but
  // damaged. The definition must still load, with the row telling by unit and folder which
  // password was lost.
  reg().setBinary(kT + "\\0001", "ReservedProtected", b.data(), b.size());
  Rows rows;
  out = load({}, &rows);
  EXPECT_EQ(out[0].Password, "");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0].FUName, "unit");
  EXPECT_EQ(rows.rows[0].FolderId, 1u);
}

TEST_F(SettingsTest, DuplicateServersLoadAsOne) {
  ServerInfo a;
  a.SlmId.bytes[3] = 1;
  a.HostName = "h";
  a.FUName = "f";
  ServerInfo b = a;
  b.FUName = "F";  // byte for byte: another server
  ServerInfo c = a;
  c.SlmId.bytes[15] = 1;
  // Five entries go in, with a repeated both next to itself and at the end. Three come out in the
  // order of first appearance: a, b, c. Since c differs from a only in the last byte of the id,
  // the whole id must be compared.
  ASSERT_EQ(SaveExtServer(reg(), {a, a, b, c, a}), qelreg::kOk);
  std::vector<ServerInfo> out;
  ASSERT_EQ(LoadExtServer(reg(), &out), LoadStatus::Ok);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].FUName, "F");
  EXPECT_EQ(out[2].SlmId.bytes[15], 1);
}

TEST_F(SettingsTest, OptionsDefaultsLogFloorAndTraceKept) {
  Options o;
  // Trace has no default of its own: with nothing stored, the value already in the struct stays,
  // while the other options checked below get theirs. A stored 0 later replaces it.
  o.Trace = 1;  // as found at start
  ASSERT_EQ(LoadOption(reg(), &o), LoadStatus::Ok);
  EXPECT_EQ(o.Interval, 10);
  EXPECT_EQ(o.TimeOut, 100);
  EXPECT_EQ(o.Folder, 30000);
  EXPECT_EQ(o.TraceName, "qelwmcpy.txt");
  EXPECT_EQ(o.Trace, 1);
  EXPECT_EQ(o.Log, 300);
  EXPECT_EQ(o.left, -1);
  EXPECT_EQ(o.height, 220);
  EXPECT_EQ(o.Encode, 1);

  // 3 lies below the floor, so the load gives 10; the 300 seen above is the default for a missing
  // value.
  reg().setDword(kO, "Log", 3);
  reg().setDword(kO, "Trace", 0);
  reg().setDword(kO, "Folder", 123);
  ASSERT_EQ(LoadOption(reg(), &o), LoadStatus::Ok);
  EXPECT_EQ(o.Log, 10);
  EXPECT_EQ(o.Trace, 0);
  EXPECT_EQ(o.Folder, 123);  // kept and written back; the staging folder stays 30000
  ASSERT_EQ(SaveOption(reg(), o), qelreg::kOk);
  uint32_t v = 0;
  EXPECT_EQ(reg().getDword(kO, "Folder", &v), qelreg::kOk);
  EXPECT_EQ(v, 123u);
  EXPECT_EQ(reg().getDword(kO, "Encode", &v), qelreg::kNotFound);  // only read
  EXPECT_EQ(kStagingFolder, 30000u);
}

TEST_F(SettingsTest, AFailedWriteLeavesTheOldSetAndIsReported) {
  ASSERT_EQ(SaveTransfer(reg(), {def(1, {2}), def(3, {4})}), qelreg::kOk);
  Rows rows;
  Settings model(reg(), &rows);
  model.load(Options{}, {});
  ASSERT_EQ(model.transfers().size(), 2u);
  // Refuse a value late in the new set: nothing of it is kept.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view, std::string_view name) {
    return op == qelreg::Op::SetValue && name == "Comment";
  });
  EXPECT_NE(model.setTransfers({def(9, {8})}), qelreg::kOk);
  qelreg::Registry::setFaultHook(nullptr);
  ASSERT_EQ(rows.rows.size(), 1u);
  // The failure row must not carry the password of the definition that could not be written.
  EXPECT_EQ(rows.rows[0].contents.find("secret"), std::string::npos);
  // After the failed write registry and model differ: the registry still holds folders 1 and 3,
  // the model only the new definition.
  const auto out = load();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].FolderId, 3u);
  EXPECT_EQ(model.transfers().size(), 1u);  // memory has the change
}

TEST_F(SettingsTest, AnUnreadableRegistryIsLeftIntactByTheExitSave) {
  ASSERT_EQ(SaveTransfer(reg(), {def(1, {2}, 2), def(3, {4})}), qelreg::kOk);
  // The destinations of the second definition cannot be listed.
  qelreg::Registry::setFaultHook([](qelreg::Op op, std::string_view key, std::string_view name) {
    // Only opening the second definition's own key fails, so the first still loads and the result
    // is an incomplete list.
    return op == qelreg::Op::Open && name.empty() && key.ends_with("Transfer\\0002");
  });
  Rows rows;
  Settings model(reg(), &rows);
  model.load(Options{}, {});
  // The hook is removed before the exit save, so the refusal must come from the model remembering
  // the failed load and not from another registry error.
  qelreg::Registry::setFaultHook(nullptr);
  EXPECT_TRUE(model.transferLoadFailed());
  EXPECT_EQ(model.transfers().size(), 1u);
  // Saving now would replace two stored definitions with the one in memory, so the save must
  // return an error and write nothing.
  EXPECT_NE(model.saveAtExit(), qelreg::kOk);
  ASSERT_FALSE(rows.rows.empty());
  EXPECT_EQ(load().size(), 2u);

  // A sound load is written through, state 2 written as 1 but kept in memory until the exit.
  Settings ok(reg(), nullptr);
  ok.load(Options{}, {});
  auto list = ok.transfers();
  list[0].State = 2;
  ASSERT_EQ(ok.setTransfers(list), qelreg::kOk);
  EXPECT_EQ(ok.transfers()[0].State, 2);
  EXPECT_EQ(load()[0].State, 1);
  // The exit save also brings the model in line with the registry, turning the 2 in memory into 1.
  ASSERT_EQ(ok.saveAtExit(), qelreg::kOk);
  EXPECT_EQ(ok.transfers()[0].State, 1);
}

}  // namespace
