// qelnqxcon.cpp - the version-8 connector layer. Every call takes the layer's lock for its whole
// run and catches every failure: a YqException gives its error id as the result, its secondary
// code to *code and its message as the last error text. The layer's own failures are raised as
// YqException too, so they are reported the same way.
#include "qelnqxcon.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "qelreg.h"
#include "qelsysthread.h"
#include "yqkqr.h"

namespace qelnqx {
namespace {

// Wraps one repository connection in calls that return a number, with the connection, one document
// under construction and the last error text shared behind one mutex. Calls that can fail run
// their body through captured, and the helpers used by those bodies report trouble by throwing. A
// document goes through QX_createDocument, then QX_storeObject for its parts, then
// QX_finishDocument, after which QX_addToFolder can file it; it stays held until the next create,
// connect or disconnect. Attribute values come in as text through textToValue and go out through
// QX_valueToText.
qelsys::Mutex g_mu;
// Null until a connect or a server listing creates it, so having an object does not mean being
// connected; conn() tests both.
std::unique_ptr<YqDatastoreKQR> g_conn QEL_GUARDED_BY(g_mu);
uint32_t g_partsValidation QEL_GUARDED_BY(g_mu) = 0;
// Written when captured catches a failure. A success keeps the earlier text, and so do a connect
// warning and kQxPartCount, which are returned and not thrown.
std::string g_lastError QEL_GUARDED_BY(g_mu);
// The document under construction, its "YqParts" collection and its base-part flag.
std::shared_ptr<YqDataObjectKQR> g_doc QEL_GUARDED_BY(g_mu);
std::shared_ptr<yqCollection> g_parts QEL_GUARDED_BY(g_mu);
bool g_basePart QEL_GUARDED_BY(g_mu) = false;
std::pair<std::string, int> g_lastPart QEL_GUARDED_BY(g_mu);

// Never returning matters in textToValue: its decimal and date case ends in this call and would
// otherwise run on into the byte array case.
[[noreturn]] void fail(int32_t id, const char* text) { throw YqException(id, text); }

std::string cut(const std::string& s, size_t width) { return s.substr(0, width); }

// Runs body under the lock; a failure is captured as the result.
template <class Fn>
int32_t captured(int32_t* code, Fn&& body) noexcept {
  // Held until the function returns, so the catch blocks write g_lastError under the same lock as
  // the body's work. Bodies call the helpers that require the lock, not the public calls that take
  // it.
  qelsys::MutexLock lock(g_mu);
  try {
    // The body's own number is passed on, so a nonzero result need not come from an exception, and
    // *code keeps what the caller put there.
    return body();
  } catch (const YqException& e) {
    if (code) *code = static_cast<int32_t>(e.secondaryCode());
    // Copying the text can throw too, for instance when memory runs out. In a noexcept function
    // that would end the process, so the text is given up and the error id still returned.
    try {
      g_lastError = e.text(0);
    } catch (...) {
      g_lastError.clear();
    }
    return static_cast<int32_t>(e.errorId());
  } catch (...) {
    if (code) *code = 0;
    g_lastError.clear();
    return kQxFailed;
  }
}

// Throws instead of returning null, so callers can chain calls on the result. Connect, disconnect
// and the server listing use g_conn directly because they must work without a connection.
YqDatastoreKQR& conn() QEL_REQUIRES(g_mu) {
  if (!g_conn || !g_conn->isConnected()) fail(kQxNoConnection, "not connected");
  return *g_conn;
}

// The four fields go together, so that no part or flag of one document is applied to the next.
// Only the references are let go: nothing is checked in or deleted here.
void dropDocument() QEL_REQUIRES(g_mu) {
  g_doc.reset();
  g_parts.reset();
  g_basePart = false;
  g_lastPart = {};
}

// The flag is read at every connect; a key that cannot be opened keeps the flag as it was.
void readPartsValidation() QEL_REQUIRES(g_mu) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  if (reg.openKey(kQxCabinetKey) != qelreg::kOk) return;
  uint32_t v = 0;
  // A key that opens but gives no value sets the flag to 0, which switches the part count check
  // off.
  g_partsValidation = reg.getDword(kQxCabinetKey, kQxPartsValidation, &v) == qelreg::kOk ? v : 0;
}

// Filters QX_listItemTypes; the first test that fails rejects the type. Besides the part relations
// it must have no foreign keys, child or dependent entities, unique attributes or attributes of
// type 18 or 19.
bool offered(YqDatastoreDefKQR& def, const YqItemTypeDefKQR& t) {
  if (t.getClassification() != 2) return false;
  if (t.hasForeignKeys()) return false;
  int parts = 0;
  for (const auto& r : def.retrieveItemTypeRelations(t.getEntityID())) {
    const std::string target = r.getTargetItemTypeName();
    if (target == "KQRBASE" || target == "KQRBASETEXT") ++parts;
  }
  // One part relation is enough for a type that is not text searchable, while a searchable one
  // needs exactly two. A lone relation to KQRBASE gives 1, which passes the first kind and fails
  // the second.
  if (parts < 1 || (t.isTextSearchable() && parts != 2)) return false;
  if (t.hasChildEntities() && !t.listChildEntities().empty()) return false;
  for (const auto& a : t.listAttributes())
    if (a.getType() == 18 || a.getType() == 19 || a.isUnique()) return false;
  return t.listDependentEntities().empty();
}

// Adds to map without clearing it, keyed by attribute id, so later loops walk the attributes in id
// order. An unknown item type adds nothing and is no failure.
void attrDefs(QxAttrDefs* map, const std::string& itemType) QEL_REQUIRES(g_mu) {
  auto t = conn().datastoreDef().retrieveEntity(itemType.c_str());
  if (!t) return;
  for (const auto& a : t->listAttributes()) {
    QxAttrDef d;
    d.name = cut(a.getName(), 15);
    d.type = a.getType();
    d.nullable = a.isNullable() ? 1 : 0;
    if (a.getDefaultType() != 0) d.defaultValue = a.getDefaultValue().str();
    map->emplace(a.getIntId(), std::move(d));
  }
}

// 0 means the server has no such attribute. setValues turns that into kQxNoAttribute, whereas
// QX_getAttrType hands the 0 on with a successful result.
short attrType(const std::string& name) QEL_REQUIRES(g_mu) {
  auto a = conn().datastoreDef().getAttr(name.c_str());
  return a ? a->getType() : 0;
}

std::string mimeTypeName(uint16_t id) QEL_REQUIRES(g_mu) {
  auto m = conn().datastoreDef().administration().mimeTypeMgmt().retrieveMimeType(
      static_cast<short>(id));
  return m ? m->getMimeType() : "";
}

const char* typeName(short type) {
  // The index is the type number, so the order is fixed: 1 gives VSTRING and 10 gives DOUBLE.
  static const char* const kNames[] = {"UNDEFINED", "VSTRING", "FSTRING", "SHORT", "LONG",
                                       "FLOAT", "DECIMAL", "DATE", "TIME", "TIMESTAMP",
                                       "DOUBLE"};
  return type >= 0 && type <= 10 ? kNames[type] : "";
}

// A C-locale number (an optional sign, digits, point, exponent), finite.
bool readNumber(const std::string& text, double* out) {
  const char* b = text.data();
  const char* e = b + text.size();
  // from_chars takes a minus but no plus, so one plus is stepped over. Looking at the next
  // character keeps "+-5" from being read as -5.
  if (b != e && *b == '+' && b + 1 != e && *(b + 1) != '-' && *(b + 1) != '+') ++b;
  auto [p, ec] = std::from_chars(b, e, *out, std::chars_format::general);
  // The whole text must be used up, so "1.5x" fails. from_chars also reads "inf" and "nan", which
  // isfinite then refuses.
  return ec == std::errc() && p == e && b != e && std::isfinite(*out);
}

YqAny textToValue(short type, const std::string& text) {
  if (text.empty()) return YqAny();
  switch (type) {
    case 1:
    case 2:
    case 19:
      return YqAny(YqString(text));
    case 3:
    case 4: {
      // The number is narrowed to its stored size, written out again and compared with the text.
      // For type 3, "40000" narrows to -25536 and is refused; "007" and "+7" are refused too,
      // because to_string never writes them that way.
      long v = YqString(text).asInt();
      long stored = type == 3 ? static_cast<long>(static_cast<int16_t>(v))
                              : static_cast<long>(static_cast<int32_t>(v));
      if (std::to_string(stored) != text) fail(kQxBadValue, typeName(type));
      return type == 3 ? YqAny::fromShort(static_cast<int16_t>(stored))
                       : YqAny::fromLong(static_cast<int32_t>(stored));
    }
    case 5:
    case 10: {
      double v = 0;
      // Both types are stored as a double, but type 5 must also fit a float: "1e39" is accepted
      // for type 10 and refused for type 5.
      if (!readNumber(text, &v) ||
          (type == 5 && std::fabs(v) > std::numeric_limits<float>::max()))
        fail(kQxBadValue, typeName(type));
      return YqAny::fromDouble(v);
    }
    case 6:
    case 7:
    case 8:
    case 9:
      // The connector's own exception is replaced, so an unreadable decimal or date reports
      // kQxBadValue just as an unreadable number does.
      try {
        if (type == 6) return YqAny(YqDecimal(text));
        if (type == 7) return YqAny(YqDate::fromText(text));
        if (type == 8) return YqAny(YqTime::fromText(text));
        return YqAny(YqTimestamp::fromText(text));
      } catch (const YqException&) {
        fail(kQxBadValue, typeName(type));
      }
    case 18:
      return YqAny(YqByteArray(text));
    default:
      return YqAny();
  }
}

// With nulls false, as createItem passes it, an empty text leaves the attribute alone; with true,
// as QX_updateFolder passes it, the null value is written. Both callers run this before they save,
// so a bad value stops the save.
void setValues(YqDataObjectKQR& obj, const QxValueList& values, bool nulls) QEL_REQUIRES(g_mu) {
  for (const auto& [name, text] : values) {
    short type = attrType(name);
    uint16_t id = obj.dataId("ATTR", name.c_str());
    // The type comes from the server's definitions and the id from the object itself, so an
    // attribute the server knows but this object lacks is refused as well.
    if (type == 0 || id == 0) fail(kQxNoAttribute, name.c_str());
    YqAny v = textToValue(type, text);
    if (nulls || !v.isNull()) obj.setData(id, v);
  }
}

void createItem(const std::string& itemType, const QxValueList& values, QxItemRef* ref,
                int semanticType) QEL_REQUIRES(g_mu) {
  auto obj = conn().createObject(itemType.c_str(), semanticType);
  setValues(*obj, values, false);
  obj->add();
  *ref = QxItemRef{obj->getPidObject().getItemId(), obj->getPidObject().pidString()};
}

// Looks the item up by its PID alone; itemId is not used. It throws when there is no object, so
// callers use the result untested, but they retrieve its contents themselves.
std::shared_ptr<YqDataObjectKQR> fromPid(const QxItemRef& ref) QEL_REQUIRES(g_mu) {
  if (ref.pid.empty()) fail(kQxNoItem, "no item");
  auto obj = conn().objectFromPid(ref.pid.c_str());
  if (!obj) fail(kQxNoItem, "no item");
  return obj;
}

// Checks the object in when this connection has it out; every failure is ignored.
void QX_checkInIfOut(YqDataObjectKQR* obj) QEL_REQUIRES(g_mu) {
  // Runs after a failure and outside captured, where nothing may be thrown. That is why a missing
  // connection is tested here and not left to conn().
  if (!obj || !g_conn) return;
  try {
    if (g_conn->isCheckedOut(*obj)) g_conn->checkIn(*obj);
  } catch (...) {
  }
}

// Needs g_doc. It queries the stored item's references under KQRPARTS and counts the rows, so the
// figure comes from the server and not from g_parts.
bool QX_checkPartCount(size_t expected) QEL_REQUIRES(g_mu) {
  const std::string query = std::string("/") + g_doc->getObjectType() + "[@ITEMID = \"" +
                            g_doc->getPidObject().getItemId() +
                            "\"]/KQRPARTS/@SYSREFERENCEATTRS => *";
  std::vector<YqNVPair> options{YqNVPair("RETRIEVE_OPTION", YqAny::fromLong(4)),
                                YqNVPair("End", YqAny::fromLong(0))};
  auto cursor = conn().execute(query.c_str(), kYqQueryType, &options);
  size_t count = 0;
  while (cursor->fetchNext()) ++count;
  cursor->close();
  return count == expected;
}

}  // namespace

int32_t QX_connect(const std::string& server, const std::string& user,
                   const std::string& password, int32_t* code) {
  int32_t rc = captured(code, [&]() QEL_REQUIRES(g_mu) {
    // The held document belongs to the connection about to be replaced, so it is dropped first.
    // The old connection is closed before the new attempt and does not come back if that fails.
    dropDocument();
    readPartsValidation();
    if (!g_conn) g_conn = std::make_unique<YqDatastoreKQR>();
    if (g_conn->isConnected()) g_conn->disconnect();
    g_conn->connect(server.c_str(), user.c_str(), password.c_str(), "");
    // A warning (2 or 6) is a connection all the same; it is kept.
    return static_cast<int32_t>(g_conn->connectWarning());
  });
  // rc is nonzero for a warning as well as for a failure, and captured has released the lock by
  // now. The lock is taken again and the connection itself asked which case it is.
  if (rc != 0) {
    // A failed connect leaves no connection object; a warning leaves a connected one.
    qelsys::MutexLock lock(g_mu);
    if (!g_conn || !g_conn->isConnected()) g_conn.reset();
  }
  return rc;
}

int32_t QX_disconnect(int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    dropDocument();
    if (!g_conn) return 0;
    g_conn->disconnect();
    g_conn.reset();
    return 0;
  });
}

bool QX_hasConnectionObject() {
  qelsys::MutexLock lock(g_mu);
  return g_conn != nullptr;
}

bool QX_isConnected() {
  qelsys::MutexLock lock(g_mu);
  return g_conn && g_conn->isConnected();
}

int32_t QX_listServers(std::vector<std::string>* out, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    out->clear();
    // Servers can be listed before any logon, so the object is made here when needed and kept.
    // After that QX_hasConnectionObject is true while QX_isConnected can still be false.
    if (!g_conn) g_conn = std::make_unique<YqDatastoreKQR>();
    for (const auto& s : g_conn->listDataSources()) out->push_back(cut(s.getName(), 128));
    return 0;
  });
}

int32_t QX_listItemTypes(std::vector<std::string>* out, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    out->clear();
    YqDatastoreDefKQR& def = conn().datastoreDef();
    for (const auto& t : def.listEntities())
      if (offered(def, t)) out->push_back(cut(t.getName(), 32));
    return 0;
  });
}

int32_t QX_getAttrDefs(QxAttrDefs* map, const std::string& itemType, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    attrDefs(map, itemType);
    return 0;
  });
}

int32_t QX_listMimeTypes(std::vector<QxMimeType>* out, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    out->clear();
    for (const auto& m : conn().datastoreDef().administration().mimeTypeMgmt().listMimeTypes())
      out->push_back({static_cast<uint16_t>(m.getId()), cut(m.getName(), 32),
                      cut(m.getDisplayName(), 254)});
    return 0;
  });
}

int32_t QX_getMimeTypeId(const std::string& name, uint16_t* id, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    // An unknown name gives id 0 with the result 0, so the id has to be tested as well.
    auto m = conn().datastoreDef().administration().mimeTypeMgmt().retrieveMimeType(name.c_str());
    *id = m ? static_cast<uint16_t>(m->getId()) : 0;
    return 0;
  });
}

int32_t QX_getMimeTypeName(uint16_t id, std::string* name, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    *name = mimeTypeName(id);
    return 0;
  });
}

int32_t QX_searchFolder(std::vector<QxFolderHit>* out, const std::string& itemType,
                        const std::string& query, int32_t* code) {
  out->clear();
  QxAttrDefs map;
  // The definitions' result is the search's; the search goes on whatever it is.
  int32_t rc = QX_getAttrDefs(&map, itemType, code);
  int32_t qrc = captured(code, [&]() QEL_REQUIRES(g_mu) {
    auto cursor = conn().execute(query.c_str(), kYqQueryType, nullptr);
    while (auto item = cursor->fetchNext()) {
      QxFolderHit hit;
      hit.itemId = cut(item->getPidObject().getItemId(), 27);
      hit.pid = item->getPidObject().pidString();
      // Values are added in attribute id order, which keeps them in line with the column names
      // that FolderSheetModel::search takes from the same definitions.
      for (const auto& [id, def] : map)
        hit.attrs.emplace_back(def.name, QX_valueToText(item->getValue(def.name.c_str())));
      out->push_back(std::move(hit));
    }
    cursor->close();
    return 0;
  });
  // A failed search takes precedence. If only the definitions failed, that error is returned
  // although out holds hits.
  return qrc != 0 ? qrc : rc;
}

int32_t QX_readFolderAttrs(QxValueList* out, const std::string& itemType, const QxItemRef& ref,
                           int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    auto obj = fromPid(ref);
    conn().retrieveObject(*obj);
    QxAttrDefs map;
    attrDefs(&map, itemType);
    for (const auto& [id, def] : map)
      out->emplace_back(def.name, QX_valueToText(obj->getValue(def.name.c_str())));
    return 0;
  });
}

int32_t QX_createItem(const std::string& itemType, const QxValueList& values, QxItemRef* ref,
                      int semanticType, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    createItem(itemType, values, ref, semanticType);
    return 0;
  });
}

int32_t QX_createFolder(const std::string& itemType, const QxValueList& values, QxItemRef* ref,
                        int32_t* code) {
  return QX_createItem(itemType, values, ref, kYqFolder, code);
}

int32_t QX_updateFolder(const QxValueList& values, const QxItemRef& ref, int32_t* code) {
  // Declared outside the body so that the cleanup can reach the object when the body throws
  // between checkOut and checkIn.
  std::shared_ptr<YqDataObjectKQR> obj;
  int32_t rc = captured(code, [&]() QEL_REQUIRES(g_mu) {
    obj = fromPid(ref);
    conn().retrieveObject(*obj);
    setValues(*obj, values, true);  // an empty text clears its attribute
    conn().checkOut(*obj);
    obj->update();
    conn().checkIn(*obj);
    return 0;
  });
  if (rc != 0) {
    qelsys::MutexLock lock(g_mu);
    QX_checkInIfOut(obj.get());
  }
  return rc;
}

int32_t QX_deleteItem(const QxItemRef& ref, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    fromPid(ref)->del();
    return 0;
  });
}

int32_t QX_createDocument(const std::string& itemType, const QxValueList& values, QxItemRef* ref,
                          int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    // A failed document leaves none under construction, so no part goes to the one before.
    dropDocument();
    // Once this succeeds the item exists on the server and ref names it, even if a later step
    // fails.
    createItem(itemType, values, ref, kYqDocument);
    auto doc = conn().objectFromPid(ref->pid.c_str());
    if (!doc) fail(kQxNoItem, "no item");
    doc->retrieve();
    // The document stays checked out after this call; QX_finishDocument checks it in.
    conn().checkOut(*doc);
    auto parts = doc->getData(doc->dataId("ATTR", "YqParts")).asCollection();
    bool base = false;
    YqDatastoreDefKQR& def = conn().datastoreDef();
    if (auto t = def.retrieveEntity(doc->getObjectType()))
      for (const auto& r : def.retrieveItemTypeRelations(t->getEntityID())) {
        auto target = def.retrieveEntity(r.getTargetItemTypeID());
        if (target && std::strcmp(target->getName(), "KQRBASE") == 0) base = true;
      }
    // The shared fields are set after the steps that can throw, so a failure leaves them as
    // dropDocument emptied them.
    g_doc = std::move(doc);
    g_parts = std::move(parts);
    g_basePart = base;
    return 0;
  });
}

int32_t QX_storeObject(const std::string& path, uint32_t part, uint16_t mimeTypeId, bool text,
                       int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    // With no document under construction nothing is stored and the result is 0; QX_finishDocument
    // reports that state as kQxNoItem.
    if (!g_doc || !g_parts) return 0;
    // KQRBASE is used only for a part that is not text in a document whose item type relates to
    // KQRBASE. The other three combinations give KQRBASETEXT.
    std::pair<std::string, int> type = !text && g_basePart
                                           ? std::pair<std::string, int>("KQRBASE", kYqBasePart)
                                           : std::pair<std::string, int>("KQRBASETEXT", kYqTextPart);
    auto lob = std::dynamic_pointer_cast<YqLobKQR>(conn().createObject(type.first.c_str(),
                                                                       type.second));
    if (!lob) fail(kQxFailed, "no part object");
    lob->setPartNumber(part);
    lob->setMimeType(mimeTypeName(mimeTypeId).c_str());
    lob->setContentFromFile(path.c_str());
    // Added once its number, MIME type and content are set, so a throw in those steps adds no
    // part.
    g_parts->addElement(YqAny(std::shared_ptr<YqDataObjectKQR>(lob)));
    g_lastPart = type;
    return 0;
  });
}

int32_t QX_finishDocument(int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    if (!g_doc || !g_parts) fail(kQxNoItem, "no document");
    g_doc->update();
    conn().checkIn(*g_doc);
    // Runs after the check-in so that it counts what was stored: with 3 elements in g_parts and 2
    // rows found, the result is kQxPartCount.
    if (g_partsValidation != 0 && !QX_checkPartCount(g_parts->cardinality())) {
      if (code) *code = 0;
      return kQxPartCount;
    }
    // g_doc is kept on purpose, as QX_addToFolder files it next.
    return 0;
  });
}

int32_t QX_addToFolder(const QxItemRef& folder, int32_t* code) {
  std::shared_ptr<YqDataObjectKQR> obj;
  int32_t rc = captured(code, [&]() QEL_REQUIRES(g_mu) {
    if (folder.pid.empty()) fail(kQxNoItem, "no folder");
    obj = conn().objectFromPid(folder.pid.c_str());
    if (!obj) fail(kQxNoItem, "no folder");
    obj->retrieve(kYqRetrieveFolder);
    conn().checkOut(*obj);
    uint16_t id = obj->dataId("ATTR", "YqFolder");
    if (id == 0) fail(kQxNoItem, "no folder");
    if (g_doc) {
      obj->getData(id).asCollection()->addElement(YqAny(g_doc));
      obj->update();
    }
    conn().checkIn(*obj);
    return 0;
  });
  // 491 is none of this layer's own results; for it no check-in is tried.
  if (rc != 0 && rc != 491) {
    qelsys::MutexLock lock(g_mu);
    QX_checkInIfOut(obj.get());
  }
  return rc;
}

int32_t QX_countFolderItems(const QxItemRef& ref, int32_t* count, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    auto obj = fromPid(ref);
    obj->retrieve(kYqRetrieveFolder);
    uint16_t id = obj->dataId("ATTR", "YqFolder");
    // Without a YqFolder attribute *count is not written, so callers preset it, as deleteQuestion
    // does with 0.
    if (id != 0) *count = static_cast<int32_t>(obj->getData(id).asCollection()->cardinality());
    return 0;
  });
}

int32_t QX_isTextSearchable(const std::string& itemType, int32_t* flag, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    auto t = conn().datastoreDef().retrieveEntity(itemType.c_str());
    *flag = t && t->isTextSearchable() ? 1 : 0;
    return 0;
  });
}

void QX_getLastErrorText(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  qelsys::MutexLock lock(g_mu);
  // One byte is kept for the terminator: a size of 8 and a text of 20 bytes copy 7.
  size_t n = std::min(size - 1, g_lastError.size());
  std::memcpy(buffer, g_lastError.data(), n);
  buffer[n] = '\0';
}

std::string QX_getLastErrorText() {
  qelsys::MutexLock lock(g_mu);
  return g_lastError;
}

int32_t QX_getAttrType(const std::string& attrName, short* type, int32_t* code) {
  return captured(code, [&]() QEL_REQUIRES(g_mu) {
    *type = attrType(attrName);
    return 0;
  });
}

int32_t QX_textToValue(short type, const std::string& text, YqAny* value) {
  int32_t code = 0;
  return captured(&code, [&]() QEL_REQUIRES(g_mu) {
    *value = textToValue(type, text);
    return 0;
  });
}

// Takes no lock and catches its own failures, so bodies that already hold the lock can call it. A
// failure and an unlisted kind both give an empty text.
std::string QX_valueToText(const YqAny& value) {
  try {
    switch (value.kind()) {
      case kYqUShort:
      case kYqShort:
      case kYqULong:
      case kYqLong:
      case kYqInt:
        return std::to_string(value.asInteger());
      case kYqDouble:
        return value.text();
      case kYqString:
        return value.asString().str();
      case kYqDecimal: {
        std::string t = value.asDecimal().text();
        // Zeros are trimmed only behind a decimal point: "12.500" becomes "12.5" and "3.00"
        // becomes "3", while "100" with scale 0 stays whole.
        if (value.asDecimal().scale() > 0 && t.find('.') != std::string::npos) {
          while (!t.empty() && t.back() == '0') t.pop_back();
          if (!t.empty() && t.back() == '.') t.pop_back();
        }
        return t;
      }
      case kYqDate:
        return value.asDate().format("%Y-%m-%d");
      case kYqTime:
        return value.asTime().format("%H.%M.%S");
      case kYqTimestamp:
        return value.asTimestamp().format("%Y-%m-%d-%H.%M.%S");
      case kYqBytes:
        return value.asByteArray().text();
      default:
        return "";
    }
  } catch (...) {
    return "";
  }
}

std::pair<std::string, int> QX_lastPartType() {
  qelsys::MutexLock lock(g_mu);
  return g_lastPart;
}

}  // namespace qelnqx
