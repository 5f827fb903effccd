// yqdef.cpp - the datastore definition: item types, their relations and attributes, MIME types.
#include "yqimpl.h"

using namespace yqkqr_detail;

namespace {

// Answers questions about item types, attributes and MIME types by reading the definitions from
// the repository on each call and copying them into the connector's own definition objects.
// Nothing is cached here, so a lookup by name or id fetches the whole list and scans it for the
// first match. A lookup without a match gives a null pointer or an empty vector, while a failed
// repository call or a missing session throws.
YqAttrDefKQR attrDef(const qelrepo::ItemTypeAttr& a) {
  YqAttrDefKQR d;
  d.name_ = a.def.name;
  d.type_ = static_cast<short>(a.def.type);
  d.nullable_ = a.nullable;
  d.hasDefault_ = a.hasDefault;
  d.defaultValue_ = a.defaultValue;
  d.id_ = a.def.id;
  d.unique_ = a.unique;
  return d;
}

YqItemTypeDefKQR typeDef(const qelrepo::ItemTypeDef& t) {
  YqItemTypeDefKQR d;
  d.name_ = t.name;
  d.classification_ = static_cast<short>(t.classification);
  d.id_ = static_cast<short>(t.id);
  d.foreignKeys_ = t.foreignKeys;
  d.textSearchable_ = t.textSearchable;
  for (const auto& a : t.attrs) d.attrs_.push_back(attrDef(a));
  return d;
}

// A failed read throws inside check, so callers do not go on with a partial list.
std::vector<qelrepo::ItemTypeDef> allTypes(const std::shared_ptr<Conn>& conn) {
  std::vector<qelrepo::ItemTypeDef> types;
  check(conn->repo->itemTypes(session(conn), &types));
  return types;
}

YqMimeTypeDefKQR mimeDef(const qelrepo::MimeType& m) {
  YqMimeTypeDefKQR d;
  d.id_ = static_cast<short>(m.id);
  d.name_ = m.name;
  d.display_ = m.displayName;
  return d;
}

}  // namespace

std::vector<YqItemTypeDefKQR> YqDatastoreDefKQR::listEntities() {
  std::vector<YqItemTypeDefKQR> out;
  for (const auto& t : allTypes(conn_)) out.push_back(typeDef(t));
  return out;
}

std::unique_ptr<YqItemTypeDefKQR> YqDatastoreDefKQR::retrieveEntity(const char* name) {
  // A null name is searched as the empty string, because std::string must not be built from a null
  // pointer.
  const std::string n = name ? name : "";
  for (const auto& t : allTypes(conn_))
    if (t.name == n) return std::make_unique<YqItemTypeDefKQR>(typeDef(t));
  return nullptr;
}

std::unique_ptr<YqItemTypeDefKQR> YqDatastoreDefKQR::retrieveEntity(short entityId) {
  // Ids are compared after the same narrowing to short that typeDef applies, so an id handed out
  // in a definition matches here.
  for (const auto& t : allTypes(conn_))
    if (static_cast<short>(t.id) == entityId) return std::make_unique<YqItemTypeDefKQR>(typeDef(t));
  return nullptr;
}

std::vector<YqItemTypeRelationDefKQR> YqDatastoreDefKQR::retrieveItemTypeRelations(short itemTypeId) {
  // One read serves both loops, so relations and target ids come from the same state of the
  // repository.
  const auto types = allTypes(conn_);
  std::vector<YqItemTypeRelationDefKQR> out;
  for (const auto& t : types) {
    if (static_cast<short>(t.id) != itemTypeId) continue;
    for (const auto& target : t.relations) {
      YqItemTypeRelationDefKQR r;
      r.targetName_ = target;
      // A relation names its target only, so the id is looked up by name; without a match
      // targetId_ keeps its initial value.
      for (const auto& u : types)
        if (u.name == target) r.targetId_ = static_cast<short>(u.id);
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::unique_ptr<YqAttrDefKQR> YqDatastoreDefKQR::getAttr(const char* name) {
  std::vector<qelrepo::AttrDef> attrs;
  check(conn_->repo->attributes(session(conn_), &attrs));
  const std::string n = name ? name : "";
  for (const auto& a : attrs)
    if (a.name == n) {
      // The general attribute list has no settings per item type, so nullability, default and
      // uniqueness keep the initial values of ItemTypeAttr.
      qelrepo::ItemTypeAttr ta;
      ta.def = a;
      return std::make_unique<YqAttrDefKQR>(attrDef(ta));
    }
  return nullptr;
}

std::vector<YqMimeTypeDefKQR> YqMimeTypeMgmtKQR::listMimeTypes() {
  std::vector<qelrepo::MimeType> mimes;
  check(conn_->repo->mimeTypes(session(conn_), &mimes));
  std::vector<YqMimeTypeDefKQR> out;
  for (const auto& m : mimes) out.push_back(mimeDef(m));
  return out;
}

std::unique_ptr<YqMimeTypeDefKQR> YqMimeTypeMgmtKQR::retrieveMimeType(const char* name) {
  const std::string n = name ? name : "";
  // The temporary list lives until the loop ends, and the match is copied out before that.
  for (const auto& m : listMimeTypes())
    if (m.name_ == n) return std::make_unique<YqMimeTypeDefKQR>(m);
  return nullptr;
}

std::unique_ptr<YqMimeTypeDefKQR> YqMimeTypeMgmtKQR::retrieveMimeType(short id) {
  for (const auto& m : listMimeTypes())
    if (m.id_ == id) return std::make_unique<YqMimeTypeDefKQR>(m);
  return nullptr;
}
