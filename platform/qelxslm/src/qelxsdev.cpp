// qelxsdev.cpp - the device tool: stores, lists, retrieves, copies, moves and deletes documents
// of a document storage unit from the command line, as a scanner or client program would.
// Prints what it did in plain words; on failure prints the code and its meaning and exits 1
// (2 for a usage error). A password is only ever read from standard input and never printed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "qelxslm.h"

namespace {

const char kUsage[] =
    "usage: qelxsdev [options] <command> [arguments]\n"
    "commands:\n"
    "  capability                        show the unit's name, product and handle\n"
    "  folders                           list the folders\n"
    "  documents <folder>                list a folder's documents\n"
    "  store <folder> <file>...          store the files as one document, one block each\n"
    "        [--owner <text>] [--comment <text>] [--format <code or name>]\n"
    "        [--block-size <bytes, 1 to 62000>]\n"
    "  retrieve <folder> <document> <file>   write a document to a new file\n"
    "  delete <folder> <document>\n"
    "  copy <folder> <document> <to folder>\n"
    "  move <folder> <document> <to folder>\n"
    "options:\n"
    "  --host <name>       the unit's host (default: the local document manager)\n"
    "  --port <port>       its port (default 11010 with --host)\n"
    "  --hfu <handle>      the unit's handle (default: asked of the unit)\n"
    "  --user <name>       user name for a remote unit\n"
    "  --password-stdin    read the password from the first line of standard input\n"
    "  --timeout <s>       time-out of each wait for the unit (default 30)\n";

struct Options {
  std::string host;
  int port = 0;
  int hfu = 0;
  bool hfuGiven = false;
  std::string user;
  std::string password;
  bool passwordStdin = false;
  int timeout = 0;
  std::string owner, comment, format;
  int blockSize = 0;
  std::vector<std::string> args;  // command and its arguments
};

// Data format codes by name (and by a file's extension).
const std::map<std::string, uint32_t> kFormats = {
    {"bla", 1001}, {"tif", 1011}, {"tiff", 1011}, {"bmp", 1012}, {"pcx", 1013},
    {"dcx", 1014}, {"xdw", 1017}, {"jpg", 1018},  {"jpeg", 1018}, {"txt", 1400},
    {"pdf", 1600}, {"dat", 1000},
};

bool toInt(const std::string& s, long lo, long hi, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = (int)v;
  return true;
}

int usage(const char* problem) {
  if (problem) std::fprintf(stderr, "qelxsdev: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// Returns 0, or the exit status of a usage error.
int parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (a == "--password-stdin") {
      o->passwordStdin = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      o->args.push_back(a);
      continue;
    }
    if (i + 1 >= argc) return usage(("missing value of " + a).c_str());
    std::string v = argv[++i];
    if (a == "--host") {
      o->host = v;
    } else if (a == "--port") {
      if (!toInt(v, 1, 65535, &o->port)) return usage("--port wants 1 to 65535");
    } else if (a == "--hfu") {
      if (!toInt(v, 1, 0x7fffffff, &o->hfu)) return usage("--hfu wants a positive handle");
      o->hfuGiven = true;
    } else if (a == "--user") {
      o->user = v;
    } else if (a == "--timeout") {
      if (!toInt(v, 1, 86400, &o->timeout)) return usage("--timeout wants 1 to 86400");
    } else if (a == "--owner") {
      o->owner = v;
    } else if (a == "--comment") {
      o->comment = v;
    } else if (a == "--format") {
      o->format = v;
    } else if (a == "--block-size") {
      if (!toInt(v, 1, QELXS_MAX_SEGMENT, &o->blockSize))
        return usage("--block-size wants 1 to 62000");
    } else {
      return usage(("unknown option " + a).c_str());
    }
  }
  if (o->args.empty()) return usage("no command");
  return 0;
}

int fail(const char* what, int rc, int detail) {
  char text[200];
  qelxsResultText(rc, detail, text, sizeof text);
  if (rc == QELXS_RC_FILE && detail)
    std::fprintf(stderr, "qelxsdev: %s failed: %d %s: %s\n", what, rc, text,
                 std::strerror(detail));
  else
    std::fprintf(stderr, "qelxsdev: %s failed: %d %s\n", what, rc, text);
  return 1;
}

std::string slmText(const SLMID& s) {
  bool zero = true;
  for (uint8_t b : s.bytes) zero = zero && b == 0;
  if (zero) return "local";
  char t[32];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u:%u", s.bytes[1], s.bytes[2], s.bytes[3], s.bytes[4],
                (unsigned)(s.bytes[5] << 8 | s.bytes[6]));
  return t;
}

const char* orDash(const char* s) { return s && *s ? s : "-"; }

bool formatCode(const Options& o, const std::string& file, uint32_t* code) {
  std::string name = o.format;
  if (name.empty()) {
    size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos) {
      *code = 1000;
      return true;
    }
    name = file.substr(dot + 1);
    for (char& c : name) c = (char)std::tolower((unsigned char)c);
    auto it = kFormats.find(name);
    *code = it == kFormats.end() ? 1000 : it->second;
    return true;
  }
  int n = 0;
  if (toInt(name, 0, 0x7fffffff, &n)) {
    *code = (uint32_t)n;
    return true;
  }
  for (char& c : name) c = (char)std::tolower((unsigned char)c);
  auto it = kFormats.find(name);
  if (it == kFormats.end()) return false;
  *code = it->second;
  return true;
}

class Tool {
 public:
  explicit Tool(const Options& o) : o_(o) {}

  int run() {
    const std::string& cmd = o_.args[0];
    size_t n = o_.args.size() - 1;
    if (cmd == "capability" && n == 0) return capability();
    if (cmd == "folders" && n == 0) return folders();
    if (cmd == "documents" && n == 1) return documents();
    if (cmd == "store" && n >= 2) return store();
    if (cmd == "retrieve" && n == 3) return retrieve();
    if (cmd == "delete" && n == 2) return remove();
    if ((cmd == "copy" || cmd == "move") && n == 3) return copyOrMove(cmd == "move");
    return usage(("wrong command or arguments: " + cmd).c_str());
  }

  // Finds the unit: its SLMID from host and port, its handle from its capability.
  int connect() {
    if (!o_.host.empty() || o_.port) {
      std::string host = o_.host.empty() ? "127.0.0.1" : o_.host;
      int rc = qelxsMakeSLMID(host.c_str(), o_.port ? o_.port : 11010, &slm_);
      if (rc != 0) return fail(("finding host " + host).c_str(), rc, 0);
    }
    if (o_.hfuGiven) {
      hfu_ = o_.hfu;
      return 0;
    }
    QelxsCapability* cap = nullptr;
    int detail = 0;
    int rc = qelxsGetFUCapabilityD(nullptr, slm_, QELXS_FU_DOC_STORAGE, 0, &cap, &detail);
    if (rc != 0) return fail("capability query", rc, detail);
    hfu_ = cap->hFU;
    cap_name_ = cap->name;
    cap_product_ = cap->ManufacturerProductName;
    qelxsFreeBuffer(cap);
    return 0;
  }

 private:
  const char* user() const { return o_.user.c_str(); }
  const char* password() const { return o_.password.c_str(); }

  bool number(size_t index, int* out) {
    return toInt(o_.args[index], 0, 0x7fffffff, out);
  }

  int capability() {
    if (o_.hfuGiven) return usage("capability asks the unit for its handle; leave out --hfu");
    std::printf("unit: %s\nproduct: %s\nhandle: %d\nSLMID: %s\n", cap_name_.c_str(),
                cap_product_.c_str(), hfu_, slmText(slm_).c_str());
    return 0;
  }

  int folders() {
    QelxsFolderList* list = nullptr;
    int detail = 0;
    int rc = qelxsListFolder(slm_, hfu_, user(), password(), &list, &detail);
    if (rc != 0) return fail("folder list", rc, detail);
    std::printf("%-10s %-10s %s\n", "folder", "documents", "name");
    for (int i = 0; i < list->count; ++i) {
      const QelxsFolderEntry& e = list->entries[i];
      std::printf("%-10d %-10d %s\n", e.folderId, e.docCount ? *e.docCount : 0,
                  orDash(e.comment));
    }
    std::printf("%d folders\n", list->count);
    qelxsFreeBuffer(list);
    return 0;
  }

  int documents() {
    int folder = 0;
    if (!number(1, &folder)) return usage("the folder is a number");
    QelxsDocList* list = nullptr;
    int detail = 0;
    int rc = qelxsListFolderDoc(slm_, hfu_, user(), password(), folder, &list, &detail);
    if (rc != 0) return fail("document list", rc, detail);
    std::printf("%-10s %-10s %-6s %-14s %-16s %s\n", "document", "bytes", "blocks", "created",
                "owner", "comment");
    for (int i = 0; i < list->count; ++i) {
      const QelxsDocEntry& e = list->entries[i];
      std::printf("%-10d %-10d %-6d %-14s %-16s %s\n", e.documentId, e.docSize ? *e.docSize : 0,
                  e.blockCount ? *e.blockCount : 0, orDash(e.createDateTime), orDash(e.owner),
                  orDash(e.comment));
    }
    std::printf("%d documents in folder %d\n", list->count, folder);
    qelxsFreeBuffer(list);
    return 0;
  }

  int store() {
    int folder = 0;
    if (!number(1, &folder)) return usage("the folder is a number");
    std::vector<QelxsStoreBlock> blocks;
    for (size_t i = 2; i < o_.args.size(); ++i) {
      QelxsStoreBlock b{};
      if (!formatCode(o_, o_.args[i], &b.dataFormatCode))
        return usage(("unknown data format " + o_.format).c_str());
      b.fileName = o_.args[i].c_str();
      blocks.push_back(b);
    }
    QelxsStoreData data{(int32_t)blocks.size(), blocks.data(), o_.blockSize};
    QelxsDataSource source{};
    source.kind = QELXS_SOURCE_DATA;
    source.data = &data;
    int32_t mode = 1;
    QelxsStoreRequest req{};
    req.folderId = folder;
    req.dataSource = &source;
    req.storeMode = &mode;
    req.owner = o_.owner.empty() ? nullptr : o_.owner.c_str();
    req.comment = o_.comment.empty() ? nullptr : o_.comment.c_str();
    int doc = 0;
    int detail = 0;
    int rc = qelxsStoreDoc(slm_, hfu_, user(), password(), &req, &doc, &detail);
    if (rc != 0) return fail("store", rc, detail);
    std::printf("stored as document %d (asked for folder %d)\n", doc, folder);
    return 0;
  }

  int retrieve() {
    int folder = 0, doc = 0;
    if (!number(1, &folder) || !number(2, &doc)) return usage("folder and document are numbers");
    QelxsDataDestination dest{};
    dest.kind = QELXS_DEST_FILE;
    dest.fileName = o_.args[3].c_str();
    QelxsRetrieveRequest req{folder, doc, &dest, 0, 0};
    int handle = 0;
    int detail = 0;
    int rc = qelxsRetrieveDoc(slm_, hfu_, user(), password(), &req, &handle, &detail);
    if (rc != 0) return fail("retrieve", rc, detail);
    std::printf("document %d of folder %d written to %s\n", doc, folder, dest.fileName);
    return 0;
  }

  int remove() {
    int folder = 0, doc = 0;
    if (!number(1, &folder) || !number(2, &doc)) return usage("folder and document are numbers");
    QelxsDeleteRequest req{folder, doc};
    int detail = 0;
    int rc = qelxsDeleteDoc(slm_, hfu_, user(), password(), &req, &detail);
    if (rc != 0) return fail("delete", rc, detail);
    std::printf("document %d of folder %d deleted\n", doc, folder);
    return 0;
  }

  int copyOrMove(bool move) {
    int folder = 0, doc = 0, to = 0;
    if (!number(1, &folder) || !number(2, &doc) || !number(3, &to))
      return usage("folders and document are numbers");
    int32_t flag = 0;
    QelxsCopyRequest req{folder, doc, &to, &flag};
    int newDoc = 0;
    int detail = 0;
    int rc = move ? qelxsMoveDoc(slm_, hfu_, user(), password(), &req, &newDoc, &detail)
                  : qelxsCopyDoc(slm_, hfu_, user(), password(), &req, &newDoc, &detail);
    if (rc != 0) return fail(move ? "move" : "copy", rc, detail);
    std::printf("document %d of folder %d %s to folder %d as document %d\n", doc, folder,
                move ? "moved" : "copied", to, newDoc);
    return 0;
  }

  const Options& o_;
  SLMID slm_{};
  int hfu_ = 0;
  std::string cap_name_, cap_product_;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int rc = parse(argc, argv, &o);
  if (rc != 0) return rc;
  if (o.passwordStdin) {
    o.password.reserve(256);  // the longest password fits without a copy left behind by growing
    if (!std::getline(std::cin, o.password)) o.password.clear();
    if (!o.password.empty() && o.password.back() == '\r') o.password.pop_back();
  }
  int detail = 0;
  qelxsInitializeD(&detail);
  if (o.timeout) qelxsSetTimeOut(o.timeout);
  {
    Tool tool(o);
    rc = tool.connect();
    if (rc == 0) rc = tool.run();
  }
  qelxsTerminateD(&detail);
  explicit_bzero(o.password.data(), o.password.size());
  return rc;
}
