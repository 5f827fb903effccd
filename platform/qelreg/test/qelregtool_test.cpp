// The qelreg tool, run as a program: export and import round-trip a tree with every type and
// awkward names; failures exit non-zero with one line and change nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qelreg.h"

// Runs the command-line tool as a separate process and checks its exit code, its output and what
// it did to a registry file. The fixture keeps its own Registry open on the same file, so a test
// can prepare data directly, let the tool act on it, and then look at the result without going
// through the tool. Runs normally pass through tool(), which names the test's file and hands over
// to spawn(); tests that need another environment or output target call spawn() themselves. Output
// is captured in scratch files that the next run overwrites, so each run has to finish before
// another starts.
extern char** environ;

using namespace qelreg;

namespace {

const std::string kRoot = std::string(kMachine) + "\\SOFTWARE\\Tool";

// An exitCode of -1 means the tool gave no exit status: it could not be started or was ended by a
// signal. Tests that expect failure with a plain "not 0" accept that too, so they also check err.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("QEL_TEST_TMP");
    dir_ = dir ? dir : "/tmp";
    // The database is named after the running test, so tests do not see each other's keys.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = dir_ + "/" + name + ".db";
    reg_ = std::make_unique<Registry>(path_);
  }

  // Runs the tool with --registry on this test's file; stdout and stderr go to files.
  ToolRun tool(std::vector<std::string> args) {
    // Goes in front of the command; spawn() then puts the program before it, giving program,
    // --registry, path, command.
    args.insert(args.begin(), {"--registry", path_});
    return spawn(std::move(args), environ);
  }

  // stdout goes to outPath when given (such as /dev/full), else to a file that r.out reads.
  ToolRun spawn(std::vector<std::string> args, char** env, const char* outPath = nullptr) {
    args.insert(args.begin(), QELREG_TOOL);
    // argv points into the strings of args, so args must not change from here until the process is
    // started. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outFile = outPath ? outPath : dir_ + "/tool.out";
    const std::string errFile = dir_ + "/tool.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // O_TRUNC removes what an earlier run left, so a run that prints nothing reads back as empty.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun r;
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    // The files are complete only once the tool has ended, so the wait comes before both slurp
    // calls.
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!outPath) r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
  }

  // Every key, value, type and data byte below key, as text.
  std::string dump(const std::string& key) {
    std::string out = "[" + key + "]\n";
    std::vector<ValueInfo> infos;
    EXPECT_EQ(reg_->values(key, &infos), kOk) << key;
    for (const ValueInfo& i : infos) {
      // Sized from what values() reported, and built with a length so that NUL bytes in the data
      // stay part of the comparison.
      std::string data(i.size, '\0');
      uint32_t size = i.size;
      Type t = Type::None;
      EXPECT_EQ(reg_->getValue(key, i.name, &t, data.data(), &size), kOk);
      out += i.name + "|" + std::to_string(static_cast<int>(t)) + "|" + data + "\n";
    }
    std::vector<std::string> subs;
    EXPECT_EQ(reg_->subkeys(key, &subs), kOk);
    // Subkeys are followed in the order they are returned, so two dumps match only if that order
    // does not depend on how the tree was built.
    for (const std::string& s : subs) out += dump(joinKey(key, s));
    return out;
  }

  std::string dir_;
  std::string path_;
  std::unique_ptr<Registry> reg_;
};

TEST_F(ToolTest, ExportImportRoundTripsEveryTypeAndName) {
  const std::string awkward = "Name with \"quotes\", back\\slash, tab\t, newline\n, # and \x01";
  ASSERT_EQ(reg_->setDword(kRoot, "Port", 0xFFFFFFFFu), kOk);
  ASSERT_EQ(reg_->setDword(kRoot, "Zero", 0), kOk);
  ASSERT_EQ(reg_->setString(kRoot, "", "default value"), kOk);
  ASSERT_EQ(reg_->setString(kRoot, "Empty", ""), kOk);
  ASSERT_EQ(reg_->setString(kRoot, awkward, "  leading and trailing  "), kOk);
  ASSERT_EQ(reg_->setValue(kRoot, "EndsInNul", Type::Sz, "ab\0\0", 4), kOk);  // keeps "ab\0"
  ASSERT_EQ(reg_->setString(kRoot + "\\Sub Key\\\xe6\x96\x87\xe6\x9b\xb8", "\xe5\x90\x8d", "\xe5\x80\xa4"), kOk);
  // The length is explicit because the data begins with a NUL. The five bytes 00 ff 0a 22 5c are
  // the ones the export must show as "00ff0a225c".
  ASSERT_EQ(reg_->setBinary(kRoot + "\\Sub Key", "Blob", "\x00\xff\n\"\\", 5), kOk);
  ASSERT_EQ(reg_->setBinary(kRoot + "\\Sub Key", "NoBytes", "", 0), kOk);
  ASSERT_EQ(reg_->createKey(kRoot + "\\Empty \"Key\""), kOk);
  const std::string before = dump(kRoot);

  const std::string file = dir_ + "/tree.txt";
  ToolRun ex = tool({"export", kRoot, file});
  ASSERT_EQ(ex.exitCode, 0) << ex.err;
  const std::string text = slurp(file);
  EXPECT_EQ(text.rfind("qelreg-export 1\n", 0), 0u);
  EXPECT_NE(text.find("dword \"Port\" 4294967295\n"), std::string::npos) << text;
  EXPECT_NE(text.find("binary \"Blob\" \"00ff0a225c\"\n"), std::string::npos) << text;

  // Without this the comparison below would pass even if the import did nothing.
  ASSERT_EQ(reg_->deleteTree(kRoot), kOk);
  ToolRun im = tool({"import", file});
  ASSERT_EQ(im.exitCode, 0) << im.err;
  EXPECT_EQ(dump(kRoot), before);
  // Exporting again gives the same file.
  ToolRun ex2 = tool({"export", kRoot, dir_ + "/tree2.txt"});
  ASSERT_EQ(ex2.exitCode, 0) << ex2.err;
  EXPECT_EQ(slurp(dir_ + "/tree2.txt"), text);
}

TEST_F(ToolTest, MalformedImportFailsAndChangesNothing) {
  const std::string file = dir_ + "/bad.txt";
  // C++ escaping turns four backslashes here into two in the file, which is the quoted form of a
  // single one in the key path. The last case has eight, so its path holds two in a row and an
  // empty part between them.
  const char* bad[] = {
      "qelreg-export 1\nkey \"HKEY_LOCAL_MACHINE\\\\A\"\ndword \"V\" 4294967296\n",  // too big
      "qelreg-export 1\nkey \"HKEY_LOCAL_MACHINE\\\\A\"\nsz \"V\" \"unterminated\n",
      "qelreg-export 1\nkey \"HKEY_LOCAL_MACHINE\\\\A\"\nbinary \"V\" \"0g\"\n",
      "qelreg-export 1\nsz \"V\" \"no key yet\"\n",
      "key \"HKEY_LOCAL_MACHINE\\\\A\"\n",  // no header
      "qelreg-export 1\nkey \"HKEY_LOCAL_MACHINE\\\\A\"\nsz \"V\" \"x\" extra\n",
      // Parses, but the second key path is invalid: the first key must not stay behind.
      "qelreg-export 1\nkey \"HKEY_LOCAL_MACHINE\\\\A\"\nkey \"HKEY_LOCAL_MACHINE\\\\\\\\B\"\n",
  };
  for (const char* content : bad) {
    SCOPED_TRACE(content);
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the tool reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    ToolRun r = tool({"import", file});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // All the cases with a key name this same one and nothing else creates it, so finding it means
    // part of a rejected file was applied.
    EXPECT_EQ(reg_->openKey(std::string(kMachine) + "\\A"), kNotFound);
  }
}

TEST_F(ToolTest, CommandsSetGetListAndDelete) {
  struct Step {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  const std::string k = kRoot + "\\Cmd";
  // The steps share one database and run in order, so later ones rely on earlier ones. 0x1f40
  // reads back as 8000, "port" finds "Port", and list gives subkeys first, then values by name
  // rather than in the order they were set.
  const Step steps[] = {
      {{"set", k, "Port", "dword", "0x1f40"}, 0, ""},
      {{"get", k, "port"}, 0, "dword 8000\n"},
      {{"set", k, "Path", "sz", "/opt/qv dir"}, 0, ""},
      {{"get", k, "Path"}, 0, "sz /opt/qv dir\n"},
      {{"set", k, "Blob", "binary", "00A1"}, 0, ""},
      {{"get", k, "Blob"}, 0, "binary 00a1\n"},
      {{"set", k + "\\Child", "V", "dword", "1"}, 0, ""},
      {{"list", k}, 0, "key \"Child\"\nbinary \"Blob\" \"00a1\"\nsz \"Path\" \"/opt/qv dir\"\n"
                        "dword \"Port\" 8000\n"},
      {{"set", k, "Oct", "dword", "010"}, 0, ""},
      {{"get", k, "Oct"}, 0, "dword 10\n"},  // decimal, never octal
      {{"delete-value", k, "Oct"}, 0, ""},
      {{"set", k, "Bad", "dword", "-1"}, 1, ""},
      {{"set", k, "Bad", "dword", "4294967296"}, 1, ""},
      {{"set", k, "Bad", "dword", " 1"}, 1, ""},
      {{"set", k, "Bad", "binary", "abc"}, 1, ""},
      {{"get", k, "Missing"}, 1, ""},
      {{"delete-key", k}, 1, ""},  // has a subkey
      {{"delete-value", k, "PORT"}, 0, ""},
      {{"get", k, "Port"}, 1, ""},
      {{"delete-tree", k}, 0, ""},
      {{"list", k}, 1, ""},
      {{"frobnicate"}, 2, ""},
  };
  for (const Step& s : steps) {
    std::string line;
    for (const std::string& a : s.args) line += a + " ";
    SCOPED_TRACE(line);
    ToolRun r = tool(s.args);
    EXPECT_EQ(r.exitCode, s.exitCode) << r.err;
    EXPECT_EQ(r.out, s.out);
    // The one-line rule is checked for failed commands only; the unknown command exits with 2 and
    // may print more.
    if (s.exitCode == 1) EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// get prints a text "as it is": NUL bytes inside it are data and come out too.
TEST_F(ToolTest, GetPrintsTheWholeTextWithItsNulBytes) {
  const std::string k = kRoot + "\\Nul";
  ASSERT_EQ(reg_->setValue(k, "V", Type::Sz, "a\0b", 3), kOk);
  ToolRun r = tool({"get", k, "V"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Seven bytes: "sz " is three, the text three and the newline one. Without the length the
  // expected string would end at the NUL.
  EXPECT_EQ(r.out, std::string("sz a\0b\n", 7));
}

// Output that cannot be written is a failure, not a success with nothing printed.
TEST_F(ToolTest, UnwritableOutputFails) {
  const std::string k = kRoot + "\\Out";
  ASSERT_EQ(reg_->setString(k, "V", "text"), kOk);
  const std::vector<std::vector<std::string>> commands = {
      {"get", k, "V"}, {"list", k}, {"export", k, "-"}};
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.begin(), {"--registry", path_});
    // /dev/full can be opened but every write to it fails for lack of space. With an outPath
    // given, r.out stays empty, so only the exit code and the error line are checked.
    ToolRun r = spawn(args, environ, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(ToolTest, DefaultPathFollowsTheEnvironment) {
  struct PathCase {
    const char* label;
    std::vector<std::string> env;
    std::string expect;  // below the scratch dir
    bool madeDir;        // the tool creates the directory (mode 0700)
  };
  // Each case uses directories of its own, so one made for an earlier case cannot make a later one
  // pass.
  const PathCase cases[] = {
      {"QEL_REGISTRY wins", {"QEL_REGISTRY=" + dir_ + "/explicit.db", "XDG_STATE_HOME=" + dir_ + "/x1",
                             "HOME=" + dir_ + "/h1"}, "/explicit.db", false},
      {"XDG_STATE_HOME", {"XDG_STATE_HOME=" + dir_ + "/x2", "HOME=" + dir_ + "/h2"},
       "/x2/quarrix-varnok/registry.db", true},
      {"relative XDG_STATE_HOME is ignored", {"XDG_STATE_HOME=rel", "HOME=" + dir_ + "/h3"},
       "/h3/.local/state/quarrix-varnok/registry.db", true},
      {"HOME", {"HOME=" + dir_ + "/h4"}, "/h4/.local/state/quarrix-varnok/registry.db", true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> envStrings = c.env;
    std::vector<char*> env;
    for (std::string& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
    // No --registry here, so the tool must find the path itself. It gets only the variables of the
    // case, and none from the test's own environment can affect the choice.
    ToolRun r = spawn({"set", kRoot, "V", "dword", "1"}, env.data());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = dir_ + c.expect;
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The explicit path lies directly in the scratch directory, which was there before, so its
    // mode says nothing about the tool.
    if (c.madeDir) {
      const std::string parent = file.substr(0, file.rfind('/'));
      ASSERT_EQ(::stat(parent.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u) << parent;
    }
    // Opened only after the checks on the file, since opening a Registry can create the file.
    // Reading the value shows that the tool wrote to this path.
    Registry reg(file);
    uint32_t v = 0;
    EXPECT_EQ(reg.getDword(kRoot, "V", &v), kOk);
  }
}

}  // namespace
