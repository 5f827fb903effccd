// klvops.cpp - the version-7 client operations over the repository. Attribute handles live in
// this process (a table under one mutex); what they hold in the repository (a write open's hold)
// is the repository's, so another process sees it.
#include <limits>
#include <map>
#include <new>

#include "klv.h"
#include "qelrepo.h"
#include "qelsysthread.h"
#include "qelwl.h"

namespace klv {
namespace {

using qelrepo::Repository;
using qelrepo::Status;

// Carries out the client calls on the one Repository of the process and turns each Status into a
// KlvReturn. Operations that can throw run inside guarded, so callers see result codes and no
// exceptions. Attribute work goes from open through read or set and write to close: g_opens keeps
// the owner session, item, mode and unwritten values of each handle, while the repository keeps
// the hold of a write open. g_mu protects only that table and is not held during repository calls.
qelrepo::Repository& repo() { return Repository::process(); }

// Only a database failure passes its reason on; for other codes the reason stays 0. A status that
// is not ok is traced here, so callers need not log it.
KlvReturn answer(const Status& st) {
  KlvReturn r;
  r.result = st.code;
  if (st.code == qelrepo::kDatabase) r.reason = st.reason;
  if (!st.ok())
    QELWL_TRACE("klv", __LINE__, "", QELWL_LEVEL_FAILURE, "result %d %s", st.code,
                st.detail.c_str());
  return r;
}

// For results decided in this layer, which have no Status behind them and are not traced.
KlvReturn code(int result) {
  KlvReturn r;
  r.result = result;
  return r;
}

// Runs body, letting no exception out.
template <class Fn>
KlvReturn guarded(Fn&& body) noexcept {
  // The function is noexcept, so an exception that got past these handlers would end the process.
  // Running out of memory keeps a code of its own; any other exception is reported as a bad
  // argument.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return code(qelrepo::kNoMemory);
  } catch (...) {
    return code(qelrepo::kBadArgument);
  }
}

struct Open {
  KlvSession session = 0;
  std::string itemId;
  int mode = kKlvOpenRead;
  // Values in the order they were set, not yet seen by the repository. Setting one attribute twice
  // leaves two entries.
  std::vector<qelrepo::Assignment> pending;
};

qelsys::Mutex g_mu;
std::map<KlvHandle, Open> g_opens QEL_GUARDED_BY(g_mu);
// Starts at 1 because klvOpenAttributes uses 0 for "no handle".
KlvHandle g_nextHandle QEL_GUARDED_BY(g_mu) = 1;

// The open of handle for session, or null.
bool findOpen(KlvSession session, KlvHandle handle, Open* out) {
  // A handle of another session is treated like an unknown one. The caller gets a copy, so it can
  // call the repository without the lock, but changes to that copy do not reach the table.
  qelsys::MutexLock lock(g_mu);
  auto it = g_opens.find(handle);
  if (it == g_opens.end() || it->second.session != session) return false;
  *out = it->second;
  return true;
}

// Fetches all item types of the session and searches them by id; *out is written only on a match.
KlvReturn findClass(KlvSession session, uint16_t classId, qelrepo::ItemTypeDef* out) {
  std::vector<qelrepo::ItemTypeDef> types;
  Status st = repo().itemTypes(session, &types);
  if (!st.ok()) return answer(st);
  for (auto& t : types)
    if (t.id == classId) {
      *out = std::move(t);
      return {};
    }
  return code(qelrepo::kNoItemType);
}

}  // namespace

const char* klvResultText(int32_t result) { return qelrepo::codeText(result); }

KlvReturn klvLogon(const std::string& server, const std::string& user,
                   const std::string& password, KlvSession* session) {
  return guarded([&] {
    *session = 0;
    int64_t id = 0;
    int warning = 0;
    Status st = repo().logon(server, user, password, 7, &id, &warning);
    if (!st.ok()) return answer(st);
    // The repository's ids have 64 bits and KlvSession has 32. An id such as 2147483648 does not
    // fit, so that session is logged off again; otherwise it would stay open with no caller able
    // to name it.
    if (id > std::numeric_limits<KlvSession>::max()) {
      repo().logoff(id);
      return code(qelrepo::kBadArgument);
    }
    *session = static_cast<KlvSession>(id);
    // The warning is 0 for a plain success. With a warning the session is already stored, so the
    // caller has to log it off as well.
    return code(warning);
  });
}

KlvReturn klvLogoff(KlvSession session) {
  return guarded([&] {
    {
      // The handles go first, in a block of their own, so the lock is released before the
      // repository is called. They are gone even if the repository then refuses the logoff.
      qelsys::MutexLock lock(g_mu);
      for (auto it = g_opens.begin(); it != g_opens.end();)
        it = it->second.session == session ? g_opens.erase(it) : std::next(it);
    }
    return answer(repo().logoff(session));
  });
}

KlvReturn klvListIndexClasses(KlvSession session, std::vector<KlvIndexClass>* out) {
  return guarded([&] {
    out->clear();
    std::vector<qelrepo::ItemTypeDef> types;
    Status st = repo().itemTypes(session, &types);
    if (!st.ok()) return answer(st);
    for (const auto& t : types)
      if (t.classification != 3) out->push_back({t.id, t.name});  // part types are no classes
    return KlvReturn{};
  });
}

KlvReturn klvListClassAttributes(KlvSession session, uint16_t classId, std::vector<uint16_t>* out) {
  return guarded([&] {
    out->clear();
    qelrepo::ItemTypeDef type;
    KlvReturn r = findClass(session, classId, &type);
    if (r.result != 0) return r;
    // Keeps the order of the type's own attribute list.
    for (const auto& a : type.attrs) out->push_back(a.def.id);
    return KlvReturn{};
  });
}

KlvReturn klvAttributeInfo(KlvSession session, uint16_t attrId, KlvAttrInfo* out) {
  return guarded([&] {
    std::vector<qelrepo::AttrDef> attrs;
    Status st = repo().attributes(session, &attrs);
    if (!st.ok()) return answer(st);
    // *out is filled only on a match; an unknown id leaves it as the caller passed it.
    for (const auto& a : attrs)
      if (a.id == attrId) {
        out->name = a.name;
        out->type = static_cast<int16_t>(a.type);
        return KlvReturn{};
      }
    return code(qelrepo::kNoAttribute);
  });
}

KlvReturn klvCreateItem(KlvSession session, int kind, uint16_t classId,
                        const std::vector<KlvAttrValue>& values, std::string* itemId) {
  return guarded([&] {
    itemId->clear();
    std::vector<qelrepo::Assignment> assign;
    for (const auto& v : values) assign.emplace_back(v.attrId, v.text);
    qelrepo::ItemInfo info;
    // Class and kind change places here compared with this function's own parameters. Both are
    // integers, so a mix-up would still compile.
    Status st = repo().createItem(session, classId, kind, assign, &info);
    if (!st.ok()) return answer(st);
    *itemId = info.itemId;
    return KlvReturn{};
  });
}

KlvReturn klvStoreObject(KlvSession session, const std::string& itemId, uint32_t part,
                         uint16_t contentClass, const std::string& path) {
  return guarded([&] {
    qelrepo::PartInfo p;
    p.number = part;
    p.contentClass = contentClass;
    return answer(repo().storePart(session, itemId, p, path));
  });
}

KlvReturn klvAddToFolder(KlvSession session, const std::string& folderId,
                         const std::string& docId) {
  return guarded([&] { return answer(repo().addMember(session, folderId, docId)); });
}

KlvReturn klvOpenAttributes(KlvSession session, const std::string& itemId, uint16_t classId,
                            int mode, KlvHandle* handle) {
  return guarded([&] {
    *handle = 0;
    // Only the values 0 and 2 are modes; 1 is refused before the repository is asked.
    if (mode != kKlvOpenRead && mode != kKlvOpenWrite) return code(qelrepo::kBadArgument);
    qelrepo::ItemInfo info;
    Status st = repo().item(session, itemId, &info);
    if (!st.ok()) return answer(st);
    // The class the caller names has to be the item's real one, even though the item is found by
    // its id alone.
    if (info.typeId != classId) return code(qelrepo::kNoItemType);
    if (mode == kKlvOpenWrite) {
      // The hold is taken before a handle exists, so a refused write open leaves nothing in the
      // table. A hold elsewhere is reported as item in use, the same result a read open gives.
      st = repo().hold(session, info.itemId, qelrepo::kWriteOpen);
      if (st.code == qelrepo::kHeldElsewhere) return code(qelrepo::kItemInUse);
      if (!st.ok()) return answer(st);
    } else {
      // A read open takes no hold; it only asks whether another session has one at this moment.
      int state = 0;
      st = repo().heldBy(session, info.itemId, &state);
      if (!st.ok()) return answer(st);
      if (state == 2) return code(qelrepo::kItemInUse);
    }
    qelsys::MutexLock lock(g_mu);
    const KlvHandle h = g_nextHandle;
    // Wraps from 2147483647 to 1, which avoids signed overflow and skips 0.
    g_nextHandle = g_nextHandle == std::numeric_limits<KlvHandle>::max() ? 1 : g_nextHandle + 1;
    g_opens[h] = Open{session, info.itemId, mode, {}};
    *handle = h;
    return KlvReturn{};
  });
}

KlvReturn klvReadAttribute(KlvSession session, KlvHandle handle, uint16_t attrId,
                           std::string* value) {
  return guarded([&] {
    value->clear();
    Open open;
    if (!findOpen(session, handle, &open)) return code(qelrepo::kBadHandle);
    std::vector<qelrepo::Value> values;
    // Reads what the repository has stored, on every call. A value set through the same handle but
    // not yet written does not appear.
    Status st = repo().values(session, open.itemId, &values);
    if (!st.ok()) return answer(st);
    for (const auto& v : values)
      if (v.attrId == attrId) {
        *value = v.text;
        return KlvReturn{};
      }
    return code(qelrepo::kNoAttribute);
  });
}

KlvReturn klvSetAttribute(KlvSession session, KlvHandle handle, uint16_t attrId,
                          const std::string& value) {
  return guarded([&] {
    // Looks the handle up directly and not through findOpen, because the value has to go into the
    // table's entry and not into a copy. The value itself is not checked until klvWriteAttribute.
    qelsys::MutexLock lock(g_mu);
    auto it = g_opens.find(handle);
    if (it == g_opens.end() || it->second.session != session) return code(qelrepo::kBadHandle);
    if (it->second.mode != kKlvOpenWrite) return code(qelrepo::kNotHeld);
    it->second.pending.emplace_back(attrId, value);
    return KlvReturn{};
  });
}

KlvReturn klvWriteAttribute(KlvSession session, KlvHandle handle) {
  return guarded([&] {
    Open open;
    if (!findOpen(session, handle, &open)) return code(qelrepo::kBadHandle);
    if (open.mode != kKlvOpenWrite) return code(qelrepo::kNotHeld);
    {
      // The values now live only in the local copy, so a second write does not send them again.
      // They are dropped even if the repository refuses them, and the caller then has to set them
      // anew.
      qelsys::MutexLock lock(g_mu);
      auto it = g_opens.find(handle);
      if (it != g_opens.end()) it->second.pending.clear();
    }
    Status st = repo().setValues(session, open.itemId, open.pending);
    KlvReturn r = answer(st);
    if (st.code == qelrepo::kBadValue || st.code == qelrepo::kValueRequired ||
        st.code == qelrepo::kNoAttribute)
      r.extended = open.pending.empty() ? 0 : open.pending.back().first;
    return r;
  });
}

KlvReturn klvCloseAttributes(KlvSession session, KlvHandle handle) {
  return guarded([&] {
    Open open;
    {
      qelsys::MutexLock lock(g_mu);
      auto it = g_opens.find(handle);
      if (it == g_opens.end() || it->second.session != session) return code(qelrepo::kBadHandle);
      // The entry leaves the table under the lock before the hold is released, so of two closes of
      // one handle only one gets this far and the other finds a bad handle. Unwritten values go
      // with the local copy.
      open = std::move(it->second);
      g_opens.erase(it);
    }
    if (open.mode != kKlvOpenWrite) return KlvReturn{};
    Status st = repo().release(session, open.itemId);
    // The item may have been deleted by this session meanwhile; its hold went with it.
    if (st.code == qelrepo::kNoItem || st.code == qelrepo::kNotHeld) return KlvReturn{};
    return answer(st);
  });
}

KlvReturn klvDeleteItem(KlvSession session, const std::string& itemId) {
  // Handles open on the item stay in the table; klvCloseAttributes accepts that their item is
  // gone.
  return guarded([&] { return answer(repo().deleteItem(session, itemId)); });
}

KlvReturn klvListContentClasses(KlvSession session, std::vector<KlvContentClass>* out) {
  return guarded([&] {
    out->clear();
    std::vector<qelrepo::ContentClass> classes;
    Status st = repo().contentClasses(session, &classes);
    if (!st.ok()) return answer(st);
    for (const auto& c : classes) out->push_back({c.id, c.name, c.description});
    return KlvReturn{};
  });
}

KlvReturn klvListServers(size_t capacity, std::vector<std::string>* out) {
  return guarded([&] {
    out->clear();
    std::vector<std::string> names;
    Status st = repo().servers(&names);
    if (!st.ok()) return answer(st);
    // Dividing avoids the overflow that multiplying the count could cause. At 53 bytes a name, a
    // capacity of 106 takes two names and 105 only one; when they do not all fit, none is
    // returned.
    if (names.size() > capacity / kKlvServerEntrySize) return code(qelrepo::kListTooSmall);
    *out = std::move(names);
    return KlvReturn{};
  });
}

KlvReturn klvSearch(KlvSession session, uint16_t classId, const std::string& criterion,
                    std::vector<std::string>* itemIds) {
  return guarded([&] {
    itemIds->clear();
    // The text is compared exactly, so even a different spacing is refused. It is not passed on:
    // folderItems is asked by class alone.
    if (criterion != "A-1 <> NULL") return code(qelrepo::kQueryRefused);
    std::vector<qelrepo::ItemInfo> items;
    Status st = repo().folderItems(session, classId, &items);
    if (!st.ok()) return answer(st);
    for (const auto& i : items) itemIds->push_back(i.itemId);
    return KlvReturn{};
  });
}

}  // namespace klv
