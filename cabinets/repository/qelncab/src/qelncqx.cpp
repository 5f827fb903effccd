// qelncqx.cpp - the version-7 client layer. Every call takes the layer's lock for its whole run,
// checks that a session exists before it reaches the client, and turns a client answer into the
// result, the extended result (*ext, on failure) and, for 6056, the kept reason code.
#include "qelncqx.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "qelrepo.h"
#include "qelsysthread.h"
#include "qelwl.h"

namespace qelnc {
namespace {

using klv::KlvReturn;

// Carries the repository calls over one process-wide session and reports each as a result code
// with an extended result. Functions that reach the client run their body through locked(), which
// holds this mutex; the helpers marked QEL_REQUIRES rely on it being held and can therefore call
// one another. Client answers pass through take(), the layer's own codes through own(). Apart from
// listing servers, client work needs an earlier successful QX_logon.
qelsys::Mutex g_mu;
// Separate from g_mu so that a holder can still make QX_ calls. The order is this mutex first,
// then g_mu inside each call.
qelsys::Mutex g_documentMu;  // QxDocumentLock
klv::KlvSession g_session QEL_GUARDED_BY(g_mu) = 0;
int32_t g_reason QEL_GUARDED_BY(g_mu) = 0;

// The result of a client answer; a failure writes its extended result to ext and a 6056 keeps
// its reason.
int32_t take(const KlvReturn& r, int32_t* ext) QEL_REQUIRES(g_mu) {
  // On success *ext stays as it was, so a value from an earlier failure can remain there. The
  // reason is likewise replaced only by the next database failure.
  if (r.result != 0) {
    if (ext) *ext = r.extended;
    if (r.result == qelrepo::kDatabase) g_reason = r.reason;
  }
  return r.result;
}

// These codes carry no client detail, so *ext is set to 0 instead of keeping an older value.
int32_t own(int32_t code, int32_t* ext) {
  if (ext) *ext = 0;
  return code;
}

// Runs body under the lock, letting no exception out.
template <class Fn>
int32_t locked(int32_t* ext, Fn&& body) noexcept {
  try {
    qelsys::MutexLock lock(g_mu);
    return body();
  } catch (...) {
    // Unwinding has released the mutex by this point; own() touches only ext and does not need it.
    return own(kQxFailed, ext);
  }
}

bool beginsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

int32_t classId(const std::string& name, uint16_t* id, int32_t* ext) QEL_REQUIRES(g_mu) {
  if (g_session == 0) return own(kQxNoSession, ext);
  std::vector<klv::KlvIndexClass> classes;
  int32_t rc = take(klv::klvListIndexClasses(g_session, &classes), ext);
  if (rc != 0) return rc;
  // Class names compare without regard to case, whereas attribute names further down must match
  // exactly.
  for (const auto& c : classes)
    if (strcasecmp(c.name.c_str(), name.c_str()) == 0) {
      *id = c.id;
      return 0;
    }
  return own(kQxNoClass, ext);
}

// Fills the map with the attributes of a class, keyed by id and so in ascending order. The session
// check happens inside classId, which is why callers of this helper do not repeat it.
int32_t attrDefs(QxAttrDefs* map, const std::string& className, uint16_t* cls, int32_t* ext)
    QEL_REQUIRES(g_mu) {
  map->clear();
  uint16_t id = 0;
  int32_t rc = classId(className, &id, ext);
  if (rc != 0) return rc;
  if (cls) *cls = id;
  std::vector<uint16_t> attrs;
  rc = take(klv::klvListClassAttributes(g_session, id, &attrs), ext);
  if (rc != 0) return rc;
  for (uint16_t a : attrs) {
    QxAttrDef def;
    def.id = a;
    int32_t arc = take(klv::klvAttributeInfo(g_session, a, &def.info), ext);
    if (arc != 0) {
      // With several failures the last one is returned. The map then holds the readable
      // attributes, but the result is not 0, and the callers in this layer stop on that.
      rc = arc;  // left out; the others are still read
      continue;
    }
    (*map)[a] = std::move(def);
  }
  return rc;
}

int32_t attrId(const std::string& className, const std::string& attrName, uint16_t* id,
               int32_t* ext) QEL_REQUIRES(g_mu) {
  // Reads all definitions of the class on each call, so looking up several names one by one costs
  // a full round of client calls for each.
  QxAttrDefs defs;
  int32_t rc = attrDefs(&defs, className, nullptr, ext);
  if (rc != 0) return rc;
  for (const auto& [aid, def] : defs)
    if (def.info.name == attrName) {
      *id = aid;
      return 0;
    }
  return own(kQxNoAttribute, ext);
}

int32_t buildValues(std::vector<klv::KlvAttrValue>* values, const std::string& className,
                    const std::vector<QxPair>& pairs, int32_t* ext) QEL_REQUIRES(g_mu) {
  values->clear();
  QxAttrDefs defs;
  int32_t rc = attrDefs(&defs, className, nullptr, ext);
  if (rc != 0) return rc;
  for (const auto& [name, value] : pairs) {
    const QxAttrDef* found = nullptr;
    for (const auto& [aid, def] : defs)
      if (def.info.name == name) found = &def;
    // One unknown name fails the whole list. The values gathered before it stay in *values, so
    // only a result of 0 makes the list usable.
    if (!found) return own(kQxNoAttribute, ext);
    values->push_back({found->id, value});
  }
  return 0;
}

int32_t createItem(int kind, uint16_t cls, const std::vector<klv::KlvAttrValue>& values,
                   std::string* itemId, int32_t* ext) QEL_REQUIRES(g_mu) {
  if (g_session == 0) return own(kQxNoSession, ext);
  std::string id;
  int32_t rc = take(klv::klvCreateItem(g_session, kind, cls, values, &id), ext);
  // At most 16 characters of the id are kept, and *itemId is left alone on failure.
  if (rc == 0) *itemId = id.substr(0, 16);
  return rc;
}

int32_t create(int kind, const std::string& className, const std::vector<QxPair>& pairs,
               std::string* itemId, int32_t* ext) QEL_REQUIRES(g_mu) {
  uint16_t cls = 0;
  int32_t rc = classId(className, &cls, ext);
  if (rc != 0) return rc;
  std::vector<klv::KlvAttrValue> values;
  // Without pairs the attribute definitions are not read at all, so an attribute that cannot be
  // read does not stop the creation.
  if (!pairs.empty()) {
    rc = buildValues(&values, className, pairs, ext);
    if (rc != 0) return rc;
  }
  return createItem(kind, cls, values, itemId, ext);
}

// Reads every attribute of defs (ascending id) of one item; the open's failure is returned.
int32_t readItem(const std::string& itemId, uint16_t cls, const QxAttrDefs& defs,
                 std::vector<std::string>* values) QEL_REQUIRES(g_mu) {
  values->clear();
  klv::KlvHandle h = 0;
  KlvReturn r = klv::klvOpenAttributes(g_session, itemId, cls, klv::kKlvOpenRead, &h);
  if (r.result != 0) {
    if (r.result == qelrepo::kItemInUse)
      QELWL_TRACE("qelncdlg", __LINE__, "", 3, "TesselOpenItemAttr:%d:Item already checked out \n",
                  r.result);
    else
      QELWL_TRACE("qelncdlg", __LINE__, "", 3, "TesselOpenItemAttr %u %u",
                  static_cast<unsigned>(r.result), static_cast<unsigned>(r.extended));
    // The caller's ext is not reachable here, so the extended result ends in the trace above;
    // take() is still needed to keep the reason of a 6056.
    int32_t ext = 0;
    return take(r, &ext);
  }
  for (const auto& [aid, def] : defs) {
    std::string v;
    r = klv::klvReadAttribute(g_session, h, aid, &v);
    if (r.result != 0)
      QELWL_TRACE("qelncdlg", __LINE__, "", 3, "TesselReadAttr %u %u",
                  static_cast<unsigned>(r.result), static_cast<unsigned>(r.extended));
    // An unreadable attribute becomes an empty string, keeping values in step with defs. If the
    // second of three attributes fails, the row is first value, "", third value, and the columns
    // still line up.
    values->push_back(r.result == 0 ? v : std::string());
  }
  r = klv::klvCloseAttributes(g_session, h);
  if (r.result != 0)
    QELWL_TRACE("qelncdlg", __LINE__, "", 3, "TesselCloseAttr %u %u",
                static_cast<unsigned>(r.result), static_cast<unsigned>(r.extended));
  return 0;
}

}  // namespace

int32_t QX_logon(const std::string& server, const std::string& user,
                 const std::string& password, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    // Cleared before the attempt, so after a refused logon QX_hasSession gives false instead of
    // reporting the earlier session.
    g_session = 0;
    klv::KlvSession s = 0;
    KlvReturn r = klv::klvLogon(server, user, password, &s);
    bool warning = r.result >= qelrepo::kWarnLogon3355 && r.result <= qelrepo::kWarnLogon3357;
    // A warning without a session falls through to take() and is a failure. With a session take()
    // is bypassed, so *ext is not written.
    if ((r.result == 0 || warning) && s != 0) {
      // A warning keeps the session the repository made: 3356 and 3357 reach the dialog as
      // they are, 3355 is taken as success.
      g_session = s;
      return r.result == qelrepo::kWarnLogon3355 ? 0 : r.result;
    }
    return take(r, ext);
  });
}

int32_t QX_logoff(int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    if (g_session == 0) return own(kQxNoSession, ext);
    klv::KlvSession s = g_session;
    // Forgotten before the client is asked, so the layer has no session afterwards even if the
    // logoff itself fails.
    g_session = 0;
    return take(klv::klvLogoff(s), ext);
  });
}

// Thread safety analysis is off for this pair because the mutex stays locked beyond the
// constructor and is released only by the destructor.
QxDocumentLock::QxDocumentLock() QEL_NO_THREAD_SAFETY_ANALYSIS { g_documentMu.lock(); }
QxDocumentLock::~QxDocumentLock() QEL_NO_THREAD_SAFETY_ANALYSIS { g_documentMu.unlock(); }

bool QX_hasSession() {
  qelsys::MutexLock lock(g_mu);
  return g_session != 0;
}

int32_t QX_getIndexClassId(const std::string& name, uint16_t* id, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) { return classId(name, id, ext); });
}

int32_t QX_listIndexClasses(std::vector<klv::KlvIndexClass>* list, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    if (g_session == 0) return own(kQxNoSession, ext);
    std::vector<klv::KlvIndexClass> classes;
    int32_t rc = take(klv::klvListIndexClasses(g_session, &classes), ext);
    if (rc != 0) return rc;
    // Names beginning with "*KLV$" are left out. The others are appended: *list is not emptied
    // first, so entries the caller already had remain.
    for (auto& c : classes)
      if (!beginsWith(c.name, "*KLV$")) list->push_back(std::move(c));
    return 0;
  });
}

int32_t QX_getAttrDefs(QxAttrDefs* map, const std::string& className, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) { return attrDefs(map, className, nullptr, ext); });
}

int32_t QX_getAttrId(const std::string& className, const std::string& attrName, uint16_t* id,
                     int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) { return attrId(className, attrName, id, ext); });
}

int32_t QX_buildAttrValues(std::vector<klv::KlvAttrValue>* values, const std::string& className,
                           const std::vector<QxPair>& pairs, int32_t* ext) {
  return locked(ext,
                [&]() QEL_REQUIRES(g_mu) { return buildValues(values, className, pairs, ext); });
}

int32_t QX_createFolderItem(uint16_t classId, const std::vector<klv::KlvAttrValue>& values,
                            std::string* itemId, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    return createItem(klv::kKlvFolder, classId, values, itemId, ext);
  });
}

int32_t QX_createDocumentItem(uint16_t classId, const std::vector<klv::KlvAttrValue>& values,
                              std::string* itemId, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    return createItem(klv::kKlvDocument, classId, values, itemId, ext);
  });
}

int32_t QX_createDocument(const std::string& className, const std::vector<QxPair>& pairs,
                          std::string* itemId, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    return create(klv::kKlvDocument, className, pairs, itemId, ext);
  });
}

int32_t QX_createFolder(const std::string& className, const std::vector<QxPair>& pairs,
                        std::string* itemId, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    return create(klv::kKlvFolder, className, pairs, itemId, ext);
  });
}

int32_t QX_storeObject(const std::string& itemId, const std::string& path, uint32_t part,
                       uint16_t contentClass, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    if (g_session == 0) return own(kQxNoSession, ext);
    return take(klv::klvStoreObject(g_session, itemId, part, contentClass, path), ext);
  });
}

int32_t QX_addToFolder(const std::string& folderId, const std::string& docId, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    if (g_session == 0) return own(kQxNoSession, ext);
    return take(klv::klvAddToFolder(g_session, folderId, docId), ext);
  });
}

int32_t QX_updateFolder(const std::string& className, const std::vector<QxPair>& pairs,
                        const std::string& itemId, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    uint16_t cls = 0;
    int32_t rc = classId(className, &cls, ext);
    if (rc != 0) return rc;
    klv::KlvHandle h = 0;
    rc = take(klv::klvOpenAttributes(g_session, itemId, cls, klv::kKlvOpenWrite, &h), ext);
    if (rc != 0) return rc;
    // A failed pair does not undo or stop the others, so an update can be partly done when an
    // error comes back. If the first and third of three pairs fail, the second is written and the
    // third's result is returned.
    int32_t last = 0, lastExt = 0;
    for (const auto& [name, value] : pairs) {
      uint16_t aid = 0;
      // Each pair has its own extended result, so that *ext is not touched until the outcome of
      // the close is known.
      int32_t pext = 0;
      int32_t prc = attrId(className, name, &aid, &pext);
      if (prc == 0) prc = take(klv::klvSetAttribute(g_session, h, aid, value), &pext);
      if (prc == 0) prc = take(klv::klvWriteAttribute(g_session, h), &pext);
      if (prc != 0) {
        last = prc;  // the next pairs are still tried
        lastExt = pext;
      }
    }
    // Reached after failed pairs too, since the loop has no early return and the handle must be
    // closed. A failed close takes precedence over any pair's failure.
    int32_t crc = take(klv::klvCloseAttributes(g_session, h), ext);
    if (crc != 0) return crc;
    if (last != 0 && ext) *ext = lastExt;
    return last;
  });
}

int32_t QX_deleteItem(const std::string& itemId, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    if (g_session == 0) return own(kQxNoSession, ext);
    return take(klv::klvDeleteItem(g_session, itemId), ext);
  });
}

int32_t QX_listContentClasses(std::map<int, klv::KlvContentClass>* map, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    map->clear();
    if (g_session == 0) return own(kQxNoSession, ext);
    std::vector<klv::KlvContentClass> classes;
    int32_t rc = take(klv::klvListContentClasses(g_session, &classes), ext);
    if (rc != 0) return rc;
    // Keys are list positions, not class ids. Three repository classes get 0, 1 and 2, and the
    // added "UNKNOWN" entry with id 0 gets 3. The map was cleared at the start, so it is empty
    // after a failure.
    int pos = 0;
    for (auto& c : classes) (*map)[pos++] = std::move(c);
    (*map)[pos] = klv::KlvContentClass{0, "UNKNOWN", "Unknown Data"};
    return 0;
  });
}

int32_t QX_listServers(std::vector<std::string>* list, int32_t* ext) {
  return locked(ext, [&]() QEL_REQUIRES(g_mu) {
    list->clear();
    size_t size = 0;
    // Begins with size 0 and asks again with one step more each time the client says the list did
    // not fit. Any other result, success included, ends the loop, and the bound ends it when the
    // client never becomes content. No session is checked, because the logon model fills its
    // server list before anyone has logged on.
    for (;;) {
      std::vector<std::string> names;
      int32_t rc = take(klv::klvListServers(size, &names), ext);
      if (rc == 0) *list = std::move(names);
      if (rc != qelrepo::kListTooSmall) return rc;
      if (size + kQxServerListStep > kQxServerListBound) return own(kQxServerListTooLong, ext);
      size += kQxServerListStep;
    }
  });
}

void QX_errorText(int32_t rc, int32_t ext, char* buffer, size_t size) {
  // Leaves without writing when there is no room even for the terminator; otherwise snprintf cuts
  // the text to size and terminates it.
  if (!buffer || size == 0) return;
  if (ext != 0)
    std::snprintf(buffer, size, "QX Error: RC=%d ExtRC=%d", rc, ext);
  else
    std::snprintf(buffer, size, "QX Error: RC=%d", rc);
}

void setLastReasonCode(int32_t code) {
  qelsys::MutexLock lock(g_mu);
  g_reason = code;
}

int32_t getLastReasonCode() {
  qelsys::MutexLock lock(g_mu);
  return g_reason;
}

int32_t QX_searchFolder(const std::string& className, QxAttrDefs* defs,
                        std::vector<QxFolderRow>* rows) {
  // Kept local because this function has no ext parameter: callers get the result code only, and a
  // failed search leaves its extended result in the trace.
  int32_t ext = 0;
  return locked(&ext, [&]() QEL_REQUIRES(g_mu) {
    rows->clear();
    uint16_t cls = 0;
    int32_t rc = attrDefs(defs, className, &cls, &ext);
    if (rc != 0) return rc;
    std::vector<std::string> hits;
    KlvReturn r = klv::klvSearch(g_session, cls, "A-1 <> NULL", &hits);
    if (r.result != 0) {
      QELWL_TRACE("qelncdlg", __LINE__, "", 3, "TesselSearch indCls %u rc:%u ext:%u",
                  static_cast<unsigned>(cls), static_cast<unsigned>(r.result),
                  static_cast<unsigned>(r.extended));
      return take(r, &ext);
    }
    QELWL_TRACE("qelncdlg", __LINE__, "", 3, "Search %u Hit", static_cast<unsigned>(hits.size()));
    for (const auto& hit : hits) {
      QxFolderRow row;
      row.itemId = hit;
      // A hit whose attributes cannot be opened, for example one in use, is dropped and the search
      // still returns 0. Fewer rows than the traced hit count are therefore possible.
      if (readItem(hit, cls, *defs, &row.values) == 0) rows->push_back(std::move(row));
    }
    return 0;
  });
}

int32_t QX_readFolderAttrs(const std::string& className, const std::optional<std::string>& itemId,
                           QxAttrDefs* defs, std::vector<std::string>* values) {
  int32_t ext = 0;
  return locked(&ext, [&]() QEL_REQUIRES(g_mu) {
    values->clear();
    uint16_t cls = 0;
    int32_t rc = attrDefs(defs, className, &cls, &ext);
    // Without an item id the call is done once the definitions are read: defs is filled and values
    // stays empty.
    if (rc != 0 || !itemId) return rc;
    return readItem(*itemId, cls, *defs, values);
  });
}

}  // namespace qelnc
