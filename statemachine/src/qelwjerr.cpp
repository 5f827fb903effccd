// qelwjerr.cpp - from failures to NACK codes and texts: the error tables, the lookups over them
// with the cabinets' own texts as fall-back, the texts by id and the job-completion lines.
//
// Every text is built per call in the caller's own string, so sessions on different threads
// never share a text buffer. Texts from outside (a cabinet's error text, a folder's comment)
// are only ever copied, never used as a format.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "qelresutf8.h"
#include "qelwffld.h"
#include "qelwjcb.h"
#include "qelwjtxt.h"
#include "qelwl.h"

namespace {

// One row {result code, NACK code, message id}; a table ends with a row whose result is 0,
// which gives the default answer (NACK 0: no default answer).
struct ErrRow {
  int result;
  int nack;
  int message;
};

constexpr ErrRow kStoreDocTable[] = {
    {902, 128, 302}, {903, 130, 305}, {805, 132, 312}, {904, 135, 313}, {0, 0, 0}};
constexpr ErrRow kRetrieveDocTable[] = {{902, 128, 302}, {901, 129, 309}, {903, 130, 305},
                                        {906, 132, 310}, {912, 133, 311}, {0, 0, 0}};
constexpr ErrRow kListFolderDocTable[] = {{902, 128, 302}, {903, 130, 305}, {0, 0, 0}};
constexpr ErrRow kDeleteDocTable[] = {{902, 128, 302}, {901, 129, 309}, {903, 130, 305}, {0, 0, 0}};
constexpr ErrRow kCopyDocTable[] = {{907, 128, 303}, {901, 129, 309}, {909, 130, 306},
                                    {908, 131, 304}, {910, 132, 307}, {0, 0, 0}};
constexpr ErrRow kMoveDocTable[] = {{907, 128, 303}, {901, 129, 309}, {909, 130, 306},
                                    {908, 131, 304}, {910, 132, 307}, {0, 0, 0}};
constexpr ErrRow kChangeDocDescTable[] = {
    {902, 128, 302}, {901, 129, 309}, {903, 130, 305}, {0, 0, 0}};
constexpr ErrRow kChangeFolderDescTable[] = {{902, 128, 302}, {903, 130, 305}, {0, 0, 0}};
constexpr ErrRow kDeleteFolderTable[] = {
    {902, 128, 302}, {903, 130, 305}, {911, 131, 308}, {0, 0, 0}};

struct CommandTable {
  int command;
  const ErrRow* table;
};
constexpr CommandTable kCommandTables[] = {
    {11001, kStoreDocTable},       {11000, kRetrieveDocTable},    {11002, kListFolderDocTable},
    {11004, kDeleteDocTable},      {11006, kCopyDocTable},        {11007, kMoveDocTable},
    {11005, kChangeDocDescTable},  {11009, kChangeFolderDescTable}, {11010, kDeleteFolderTable},
    {0, nullptr},
};

// Title 301.
constexpr ErrRow kDefaultTable[] = {
    {105, 3, 314},  {201, 3, 315},  {205, 3, 316},  {206, 3, 317},  {207, 3, 318},
    {208, 3, 319},  {220, 3, 320},  {102, 3, 323},  {104, 3, 324},  {110, 3, 325},
    {109, 3, 326},  {801, 4, 321},  {904, 3, 313},  {805, 128, 312}, {501, 3, 444},
    {502, 3, 445},  {550, 3, 446},  {551, 3, 447},  {552, 3, 448},  {560, 3, 449},
    {561, 3, 450},  {570, 3, 451},  {600, 3, 452},  {601, 3, 453},  {1100, 3, 454},
    {1110, 3, 455}, {1120, 3, 455}, {1130, 3, 455}, {1140, 3, 455}, {1150, 3, 456},
    {1160, 3, 457}, {1170, 3, 458}, {1180, 3, 455}, {1190, 3, 459}, {0, 3, 322},
};

// Title 400: the result codes of a groupware cabinet that is not part of this system; searched
// first all the same, as the system always has.
constexpr ErrRow kGroupwareTable[] = {
    {311, 3, 401},  {312, 3, 402},  {313, 3, 403},  {314, 3, 404},  {315, 3, 405},
    {316, 3, 406},  {317, 3, 407},  {321, 3, 408},  {322, 3, 409},  {323, 3, 410},
    {324, 3, 411},  {325, 3, 412},  {326, 3, 413},  {341, 3, 414},  {342, 3, 415},
    {343, 3, 416},  {344, 3, 417},  {345, 3, 418},  {346, 3, 419},  {347, 3, 420},
    {361, 3, 470},  {362, 3, 471},  {363, 3, 472},  {364, 3, 473},  {365, 3, 474},
    {366, 3, 475},  {370, 3, 430},  {371, 3, 431},  {380, 3, 421},  {381, 3, 422},
    {390, 3, 432},  {391, 3, 433},  {490, 3, 423},  {491, 3, 424},  {301, 3, 400},
    {9000, 3, 435}, {9001, 3, 436}, {9002, 3, 437}, {9003, 3, 438}, {9004, 3, 460},
    {9101, 3, 439}, {9102, 3, 440}, {9103, 3, 441}, {9104, 3, 442}, {9105, 3, 443},
    {9106, 3, 461}, {9107, 3, 462}, {0, 0, 0},
};

// Decoder tables, no title.
constexpr ErrRow kSyntaxTable[] = {
    {81000, 1, 331}, {81001, 1, 331}, {82001, 1, 331}, {82002, 1, 331}, {82003, 1, 331},
    {82004, 1, 331}, {82005, 1, 331}, {81002, 1, 331}, {82006, 1, 331}, {82007, 1, 331},
    {82019, 1, 331}, {82020, 1, 331}, {82021, 1, 331}, {82022, 1, 331}, {82023, 1, 331},
    {82024, 1, 331}, {82025, 1, 331}, {82054, 1, 331}, {0, 0, 0},
};
constexpr ErrRow kDataFormatTable[] = {
    {80000, 128, 332}, {80001, 128, 332}, {82026, 128, 332}, {82028, 128, 332},
    {82029, 128, 332}, {82030, 128, 332}, {82031, 128, 332}, {82032, 128, 332},
    {82033, 128, 332}, {80001, 128, 332}, {82034, 128, 332}, {82035, 128, 332},
    {82036, 128, 332}, {82037, 128, 332}, {82038, 128, 332}, {82039, 128, 332},
    {82040, 128, 332}, {82041, 128, 332}, {82042, 128, 332}, {82043, 128, 332},
    {82044, 128, 332}, {82045, 128, 332}, {82047, 128, 332}, {82048, 128, 332},
    {82049, 128, 332}, {82051, 128, 332}, {0, 0, 0},
};
constexpr ErrRow kFieldTable[] = {
    {82008, 131, 334}, {82009, 131, 333}, {82010, 131, 333}, {82011, 131, 334},
    {82012, 131, 333}, {82013, 133, 335}, {82016, 132, 336}, {82017, 133, 337},
    {82018, 132, 336}, {82052, 128, 338}, {82053, 129, 339}, {82046, 128, 340},
    {0, 3, 341},
};

// Job completion: {command, module, message on success, message on failure}; 0 = no line.
struct JobRow {
  int command;
  int module;
  int success;
  int failure;
};
constexpr JobRow kJobTable[] = {
    {11001, 1, 0, 510},   {11001, 2, 500, 511}, {11001, 3, 501, 512}, {11001, 4, 530, 532},
    {11001, 0, 0, 514},   {11006, 1, 0, 515},   {11006, 2, 503, 516}, {11006, 3, 504, 517},
    {11006, 4, 531, 533}, {11006, 0, 0, 519},   {11000, 1, 0, 520},   {11000, 2, 0, 521},
    {11000, 3, 0, 522},   {11000, 4, 0, 534},   {11000, 0, 0, 524},   {11004, 1, 0, 525},
    {11004, 2, 0, 526},   {11004, 3, 0, 527},   {11004, 4, 0, 535},   {11004, 0, 0, 529},
    {0, 0, 0, 0},
};

// Longest text of a NACK or a log line, as the system has always kept them: 255 bytes.
constexpr size_t kMaxText = 255;
constexpr size_t kMaxTitle = 31;
constexpr size_t kMaxMessage = 223;
// A folder's name in a job-completion line is cut to this many bytes, then ".....".
constexpr size_t kMaxComment = 64;

std::string cut(std::string_view s, size_t max) { return std::string(qelres::cutUtf8(s, max)); }

// "title : message", or the message alone without a title.
std::string titled(int titleId, std::string_view message, size_t maxMessage) {
  if (titleId == 0) return cut(message, kMaxText);
  std::string s = cut(qelwjText(titleId), kMaxTitle);
  s += " : ";
  s += cut(message, maxMessage);
  return cut(s, kMaxText);
}

// The cabinet's own text for a result, or "" when it has none.
std::string cabinetText(const QelDfEntryTable* entries, int code) {
  if (entries == nullptr || entries->qelDfGetErrorMsg == nullptr) return {};
  char buf[256] = {};
  const char* got = entries->qelDfGetErrorMsg(code, buf, sizeof buf);
  buf[sizeof buf - 1] = '\0';  // the cabinet's text is outside input
  if (got == nullptr || buf[0] == '\0') {
    QELWL_TRACE(kQelwjModule, __LINE__, "putMsg", 1, "qelDfGetErrorMsg fail, [%d]", code);
    return {};
  }
  return std::string(buf, strnlen(buf, sizeof buf - 1));
}

// One table lookup; the cabinets' texts are the fall-back when a block is given. Returns the
// NACK code, or 0 when neither the table nor a cabinet answers.
int putMsg(int code, const ErrRow* table, int titleId, std::string* text, const QelwjCB* cb) {
  const ErrRow* row = table;
  while (row->result != 0 && row->result != code) ++row;
  if (row->nack != 0) {
    if (text != nullptr) *text = titled(titleId, qelwjText(row->message), kMaxMessage);
    return row->nack;
  }
  if (cb == nullptr) return 0;
  std::string found;
  std::string t = cabinetText(cb->sourceEntries, code);
  if (!t.empty()) found = titled(titleId, t, kMaxText);
  if (cb->destinationEntries != nullptr) {
    t = cabinetText(cb->destinationEntries, code);
    if (!t.empty()) found = titled(titleId, t, kMaxText);
  }
  if (found.empty() || text == nullptr) return 0;
  *text = std::move(found);
  return 3;
}

const ErrRow* commandTable(int command) {
  for (const CommandTable* c = kCommandTables; c->command != 0; ++c)
    if (c->command == command) return c->table;
  return nullptr;
}

int moduleOf(const QelDfEntryTable* entries) {
  if (entries == nullptr || entries->qelDfGetModuleID == nullptr) return 0;
  return entries->qelDfGetModuleID();
}

}  // namespace

std::string qelwjText(int id) {
  const qelres::Table& t = qelwjStrings();
  return t.has(id) ? t.text(id) : std::string();
}

std::string PutMsgFromID(int id) {
  std::string text = cut(qelwjText(id), kMaxText);
  QELWL_TRACE(kQelwjModule, __LINE__, "PutMsgFromID", QELWL_LEVEL_OPERATOR, "%s", text.c_str());
  return text;
}

int mapCabinetError(int command, int code, std::string* text, const QelwjCB* cb) {
  int nack = putMsg(code, kGroupwareTable, 400, text, nullptr);
  if (nack != 0) return nack;
  if (const ErrRow* table = commandTable(command)) {
    nack = putMsg(code, table, 301, text, cb);
    if (nack != 0) return nack;
  }
  return putMsg(code, kDefaultTable, 301, text, cb);
}

int mapDecodeError(int code, std::string* text) {
  int nack = putMsg(code, kSyntaxTable, 0, text, nullptr);
  if (nack == 0) nack = putMsg(code, kDataFormatTable, 0, text, nullptr);
  if (nack == 0) nack = putMsg(code, kFieldTable, 0, text, nullptr);
  return nack;
}

bool qelwjJobCompLine(const QelwjCB* cb, int kind, std::string* line) {
  if (cb == nullptr) return false;
  int folder = 0;
  int module = 0;
  if (kind == 0 || kind == 1) {
    folder = cb->folderId;
    module = moduleOf(cb->command == 11006 || cb->command == 11007 ? cb->destinationEntries
                                                                    : cb->sourceEntries);
  } else {
    folder = cb->destinationFolderId;
    module = moduleOf(cb->destinationEntries);
  }
  const JobRow* row = kJobTable;
  while (row->command != 0 && !(row->command == cb->command && row->module == module)) ++row;
  if (row->command == 0) return false;
  const int id = (kind == 0 || kind == 2) ? row->success : row->failure;
  if (id == 0) return false;

  // The folder's name; a folder not in the list is shown with an empty name.
  std::string comment;
  QelwfFolderInfo info;
  QelwmOptions* opt = qelwjOptions();
  if (opt != nullptr && opt->folderList != nullptr &&
      opt->folderList->findFolder(static_cast<uint32_t>(folder), &info)) {
    comment = info.comment;
    if (comment.size() > kMaxComment) comment = cut(comment, kMaxComment) + ".....";
  }
  // The string table's job texts carry "%u" and "%s" in this order, or no conversion (checked
  // by the module's tests for both languages); the comment is only an argument.
  const std::string format = qelwjText(id);
  char buf[1024];
  const int n = std::snprintf(buf, sizeof buf, format.c_str(), static_cast<unsigned>(folder),
                              comment.c_str());
  if (n < 0) {
    line->clear();
    return true;
  }
  const size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  line->assign(buf, qelres::utf8CompleteLength(buf, len));
  return true;
}

void PutJobCompMsg(const QelwjCB* cb, int kind) {
  std::string line;
  if (!qelwjJobCompLine(cb, kind, &line)) return;
  QELWL_TRACE(kQelwjModule, __LINE__, "PutJobCompMsg", QELWL_LEVEL_JOB, "%s", line.c_str());
}
