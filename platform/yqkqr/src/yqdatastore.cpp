// yqdatastore.cpp - the datastore: connection, server list, queries, objects, check-out.
#include <cstdio>
#include <locale>
#include <regex>
#include <sstream>

#include "yqimpl.h"

namespace yqkqr_detail {

// Calls that need a session get its id from session(), which throws when there is none, and pass
// each repository status to check(), which turns a failure into a YqException. Errors found here
// go through fail(), which builds a status and hands it to check(), so both sorts carry the same
// text form. The constructor makes one Conn that the datastore, its definition objects and every
// object made here share, so a connect or disconnect is seen by all of them at once. Objects are
// filled either from an item type alone (createObject) or from stored items and parts.
void fail(int code, const std::string& detail) {
  qelrepo::Status st;
  st.code = code;
  st.detail = detail;
  check(st);
  throw YqException(code, detail);  // not reached
}

// An injected status keeps its own text and reason. Otherwise the text is built from the code: 491
// gives "DSE491: ...; KQR0491E detail". Only the last four digits go into the KQR part, while
// errorId keeps the whole code. The reason is passed on only for a database error.
void check(const qelrepo::Status& st) {
  if (st.ok()) return;
  if (st.injected) throw YqException(st.code, st.detail, st.reason);
  char id[16];
  std::snprintf(id, sizeof id, "%04d", st.code % 10000);
  std::string text = "DSE" + std::to_string(st.code) + ": " + qelrepo::codeText(st.code) +
                     "; KQR" + id + "E " + st.detail;
  throw YqException(st.code, text, st.code == qelrepo::kDatabase ? st.reason : 0);
}

// Objects hold the same Conn, so this test also stops their calls after the datastore has
// disconnected.
int64_t session(const std::shared_ptr<Conn>& conn) {
  if (!conn || !conn->connected) fail(qelrepo::kNoSession, "the datastore is not connected");
  return conn->session;
}

// Reads the full type list from the repository on each call and returns a copy of the match. When
// nothing matches, the result is an empty definition, so callers must look at found to tell the
// two apart.
qelrepo::ItemTypeDef itemTypeByName(const std::shared_ptr<Conn>& conn, const std::string& name,
                                    bool* found) {
  std::vector<qelrepo::ItemTypeDef> types;
  check(conn->repo->itemTypes(session(conn), &types));
  for (auto& t : types)
    if (t.name == name) {
      *found = true;
      return t;
    }
  *found = false;
  return {};
}

// An absent value becomes the null YqAny whatever its type, whereas a present but empty string
// stays a string.
YqAny fromStored(const qelrepo::AttrDef& def, bool present, const std::string& text) {
  if (!present) return YqAny();
  switch (def.type) {
    case qelrepo::kShort: return YqAny::fromShort(static_cast<int16_t>(std::stol(text)));
    case qelrepo::kLong: return YqAny::fromLong(static_cast<int32_t>(std::stol(text)));
    case qelrepo::kFloat:
    case qelrepo::kDouble: {
      // The stored text is C-locale; read it without the locale.
      double v = 0;
      std::istringstream in(text);
      // A stream starts with the global locale; under one with a decimal comma, "1.5" would be
      // read as 1.
      in.imbue(std::locale::classic());
      in >> v;
      return YqAny::fromDouble(v);
    }
    // The scale comes from the attribute's definition, not from the digits in the text.
    case qelrepo::kDecimal: return YqAny(YqDecimal(text, def.scale));
    case qelrepo::kDate: return YqAny(YqDate::fromText(text));
    case qelrepo::kTime: return YqAny(YqTime::fromText(text));
    case qelrepo::kTimestamp: return YqAny(YqTimestamp::fromText(text));
    case qelrepo::kBlob: return YqAny(YqByteArray(text));
    default: return YqAny(YqString(text));
  }
}

}  // namespace yqkqr_detail

using namespace yqkqr_detail;

// The Conn exists before any logon and is never replaced; connect and disconnect change its
// fields, so the pointers copied here stay right.
YqDatastoreKQR::YqDatastoreKQR() : conn_(std::make_shared<Conn>()) {
  conn_->repo = &qelrepo::Repository::process();
  def_.conn_ = conn_;
  def_.admin_.mime_.conn_ = conn_;
}

// The logoff status is dropped because a destructor must not throw. The flag is cleared since
// objects may keep the Conn alive after the datastore is gone.
YqDatastoreKQR::~YqDatastoreKQR() {
  if (conn_->connected) conn_->repo->logoff(conn_->session);
  conn_->connected = false;
}

bool YqDatastoreKQR::isConnected() const { return conn_->connected; }

void YqDatastoreKQR::connect(const char* server, const char* user, const char* password,
                             const char* connectString) {
  if (connectString && *connectString) fail(qelrepo::kBadArgument, "connect strings are not supported");
  // An open session is ended first; if that throws, the new logon is not tried.
  if (conn_->connected) disconnect();
  int64_t id = 0;
  int warning = 0;
  check(conn_->repo->logon(server ? server : "", user ? user : "", password ? password : "", 8,
                           &id, &warning));
  // Written only after the logon has passed check(), so a failed logon leaves the datastore
  // unconnected.
  conn_->session = id;
  conn_->warning = warning;
  conn_->connected = true;
}

int YqDatastoreKQR::connectWarning() const { return conn_->connected ? conn_->warning : 0; }

// Does nothing when not connected. If logoff fails for another reason than a missing session,
// check() throws before the fields are cleared and the datastore still counts as connected.
void YqDatastoreKQR::disconnect() {
  if (!conn_->connected) return;
  qelrepo::Status st = conn_->repo->logoff(conn_->session);
  // A session the repository no longer knows has ended all the same.
  if (st.code != qelrepo::kNoSession) check(st);
  conn_->connected = false;
  conn_->session = 0;
  conn_->warning = 0;
}

std::vector<YqServerDefKQR> YqDatastoreKQR::listDataSources() {
  std::vector<std::string> names;
  check(conn_->repo->servers(&names));
  std::vector<YqServerDefKQR> out;
  for (auto& n : names) {
    YqServerDefKQR d;
    d.name_ = std::move(n);
    out.push_back(std::move(d));
  }
  return out;
}

YqDatastoreDefKQR& YqDatastoreKQR::datastoreDef() { return def_; }

std::unique_ptr<YqResultSetCursorKQR> YqDatastoreKQR::execute(const char* query, int queryType,
                                                              const std::vector<YqNVPair>* options) {
  const int64_t s = session(conn_);
  // The match results below point into this string, so it must stay unchanged while they are used.
  const std::string q = query ? query : "";
  if (queryType != kYqQueryType) fail(qelrepo::kQueryRefused, "query type " + std::to_string(queryType));
  // regex_match needs the whole query to fit, so even an extra space leads to a refusal. The
  // patterns are compiled once, on first use.
  static const std::regex kFolders(
      R"re(^/([^\[\]/"]+)\[@SEMANTICTYPE = 2 AND @VERSIONID = latest-version\(\.\)\]$)re");
  static const std::regex kParts(
      R"re(^/([^\[\]/"]+)\[@ITEMID = "([^"]*)"\]/KQRPARTS/@SYSREFERENCEATTRS => \*$)re");
  std::smatch m;
  auto cursor = std::make_unique<YqResultSetCursorKQR>();
  if (std::regex_match(q, m, kFolders)) {
    bool found = false;
    qelrepo::ItemTypeDef type = itemTypeByName(conn_, m[1].str(), &found);
    if (!found) fail(qelrepo::kNoItemType, "item type " + m[1].str());
    std::vector<qelrepo::ItemInfo> items;
    check(conn_->repo->folderItems(s, type.id, &items));
    // Every folder is loaded here, so fetchNext later needs no repository call.
    for (const auto& i : items) cursor->results_.push_back(loadObject(conn_, i));
    return cursor;
  }
  // For /Letter[@ITEMID = "A7"]/KQRPARTS/@SYSREFERENCEATTRS => * the first group is Letter and the
  // second A7.
  if (std::regex_match(q, m, kParts)) {
    bool option = false;
    if (options)
      for (const auto& o : *options) {
        // A pair named "End" closes the list; pairs after it are ignored.
        if (o.name() == "End") break;
        // The kind is tested first because asInteger throws for null and for kinds above 6, such
        // as a string; those are passed over instead.
        if (o.name() == "RETRIEVE_OPTION" && o.value().kind() != kYqNull &&
            o.value().kind() <= kYqInt && o.value().asInteger() == 4)
          option = true;
      }
    if (!option) fail(qelrepo::kQueryRefused, "a parts query needs RETRIEVE_OPTION 4");
    qelrepo::ItemInfo info;
    check(conn_->repo->item(s, m[2].str(), &info));
    // An item that exists under another type is reported as not found.
    if (info.typeName != m[1].str()) fail(qelrepo::kNoItem, "item " + m[2].str() + " of " + m[1].str());
    std::vector<qelrepo::PartInfo> parts;
    check(conn_->repo->parts(s, info.itemId, &parts));
    std::vector<qelrepo::MimeType> mimes;
    check(conn_->repo->mimeTypes(s, &mimes));
    for (const auto& p : parts) {
      std::shared_ptr<YqDataObjectKQR> obj(new YqLobKQR());
      obj->st_->conn = conn_;
      obj->st_->semantic = p.partType == "KQRBASETEXT" ? kYqTextPart : kYqBasePart;
      // Only the type's name is filled in; a part from a query carries no attribute definitions.
      obj->st_->type.name = p.partType;
      obj->st_->partNumber = p.number;
      for (const auto& mt : mimes)
        if (mt.id == p.mimeId) obj->st_->mimeType = mt.name;
      obj->st_->persistent = true;
      obj->st_->partStored = true;
      cursor->results_.push_back(std::move(obj));
    }
    return cursor;
  }
  fail(qelrepo::kQueryRefused, "query " + q);
}

// Nothing is written to the repository here; the new object is not marked persistent, so checkOut
// and checkIn refuse it until it is stored.
std::shared_ptr<YqDataObjectKQR> YqDatastoreKQR::createObject(const char* itemType, int semanticType) {
  session(conn_);
  const std::string name = itemType ? itemType : "";
  bool found = false;
  qelrepo::ItemTypeDef type = itemTypeByName(conn_, name, &found);
  if (!found) fail(qelrepo::kNoItemType, "item type " + name);
  std::shared_ptr<YqDataObjectKQR> obj;
  switch (semanticType) {
    case kYqDocument:
    case kYqFolder:
      if (type.classification == 3) fail(qelrepo::kWrongKind, name + " is a part type");
      obj.reset(new YqDataObjectKQR());
      break;
    case kYqBasePart:
    case kYqTextPart:
      // Number and name must agree: 128 with "KQRBASETEXT" is refused although both are part
      // types.
      if (name != (semanticType == kYqBasePart ? "KQRBASE" : "KQRBASETEXT"))
        fail(qelrepo::kWrongKind, "semantic type " + std::to_string(semanticType) + " of " + name);
      obj.reset(new YqLobKQR());
      break;
    default:
      fail(qelrepo::kBadArgument, "semantic type " + std::to_string(semanticType));
  }
  obj->st_->conn = conn_;
  obj->st_->type = std::move(type);
  obj->st_->semantic = semanticType;
  return obj;
}

std::shared_ptr<YqDataObjectKQR> YqDatastoreKQR::objectFromPid(const char* pidText) {
  qelrepo::ItemInfo info;
  qelrepo::Status st = conn_->repo->item(session(conn_), pidText ? pidText : "", &info);
  // An unknown item gives a null pointer, which callers must test; other failures throw.
  if (st.code == qelrepo::kNoItem) return nullptr;
  check(st);
  std::shared_ptr<YqDataObjectKQR> obj(new YqDataObjectKQR());
  obj->st_->conn = conn_;
  bool found = false;
  obj->st_->type = itemTypeByName(conn_, info.typeName, &found);
  obj->st_->semantic = info.kind;
  obj->st_->info = info;
  obj->st_->pid.itemId_ = info.itemId;
  obj->st_->pid.pid_ = info.pid;
  obj->st_->persistent = true;
  return obj;
}

namespace yqkqr_detail {
// Fills the object from item data already at hand, then loads its values. The connection must be
// set before retrieve(), since an object without one throws.
std::shared_ptr<YqDataObjectKQR> loadObject(const std::shared_ptr<Conn>& conn,
                                            const qelrepo::ItemInfo& info) {
  std::shared_ptr<YqDataObjectKQR> obj(new YqDataObjectKQR());
  obj->st_->conn = conn;
  bool found = false;
  obj->st_->type = itemTypeByName(conn, info.typeName, &found);
  obj->st_->semantic = info.kind;
  obj->st_->info = info;
  obj->st_->pid.itemId_ = info.itemId;
  obj->st_->pid.pid_ = info.pid;
  obj->st_->persistent = true;
  obj->retrieve();
  return obj;
}
}  // namespace yqkqr_detail

void YqDatastoreKQR::retrieveObject(YqDataObjectKQR& obj) { obj.retrieve(); }

void YqDatastoreKQR::checkOut(YqDataObjectKQR& obj) {
  if (!obj.st_->persistent) fail(qelrepo::kNoItem, "the object is not stored");
  check(conn_->repo->hold(session(conn_), obj.st_->info.itemId, qelrepo::kCheckOut));
}

void YqDatastoreKQR::checkIn(YqDataObjectKQR& obj) {
  if (!obj.st_->persistent) fail(qelrepo::kNoItem, "the object is not stored");
  check(conn_->repo->release(session(conn_), obj.st_->info.itemId));
}

// An object that was never stored gives false instead of throwing, even without a session. State 1
// means held by this session; any other state counts as not checked out.
bool YqDatastoreKQR::isCheckedOut(YqDataObjectKQR& obj) {
  if (!obj.st_->persistent) return false;
  int state = 0;
  check(conn_->repo->heldBy(session(conn_), obj.st_->info.itemId, &state));
  return state == 1;
}

// The cursor keeps its own reference to each result, and calls past the end go on returning null.
std::shared_ptr<YqDataObjectKQR> YqResultSetCursorKQR::fetchNext() {
  if (pos_ >= results_.size()) return nullptr;
  return results_[pos_++];
}
