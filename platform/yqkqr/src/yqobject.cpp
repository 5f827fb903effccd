// yqobject.cpp - data objects (items) and part objects: values, parts, folder members, and
// storing them in the repository.
#include "yqimpl.h"

using namespace yqkqr_detail;

namespace {

// Keeps an item or a part in a shared state block and moves it to and from the repository. Setters
// change memory alone: setData records a value and marks it dirty, and callers edit the part and
// folder collections through the shared pointers that getData hands out. add creates the item from
// its non-null values and then stores its parts; update sends dirty values, then new parts or the
// folder's member list. retrieve replaces the values in memory with the stored ones, which also
// discards unsaved changes.
const qelrepo::ItemTypeAttr* attrById(const qelrepo::ItemTypeDef& t, uint16_t id) {
  for (const auto& a : t.attrs)
    if (a.def.id == id) return &a;
  return nullptr;
}

// Stores the parts of the collection that are not stored yet.
void storeParts(ObjState& s) {
  const int64_t sess = session(s.conn);
  std::vector<qelrepo::MimeType> mimes;
  // The MIME list is fetched at most once per call, and not at all when no part is waiting.
  bool mimesRead = false;
  for (auto it = s.parts->createIterator(); it.more();) {
    const YqAny& e = it.next();
    if (e.kind() != kYqObject) fail(qelrepo::kBadArgument, "a part that is no part object");
    auto part = e.asObject();
    ObjState& p = *part->st_;
    if (p.semantic != kYqBasePart && p.semantic != kYqTextPart)
      fail(qelrepo::kBadArgument, "a part that is no part object");
    // Parts that retrieve loaded or an earlier call stored are skipped. With parts 1 and 2 stored
    // and part 3 new, one storePart call goes out.
    if (p.partStored) continue;
    if (!mimesRead) {
      s.conn->repo->mimeTypes(sess, &mimes);
      mimesRead = true;
    }
    qelrepo::PartInfo info;
    info.number = p.partNumber;
    info.partType = p.semantic == kYqTextPart ? "KQRBASETEXT" : "KQRBASE";
    bool known = false;
    for (const auto& m : mimes)
      if (m.name == p.mimeType) {
        info.mimeId = m.id;
        known = true;
      }
    // The repository takes a MIME id, so a name outside its list stops the store here. Parts
    // stored earlier in the loop keep their mark and are skipped on a repeated update.
    if (!known) fail(qelrepo::kBadArgument, "no MIME type \"" + p.mimeType + "\"");
    check(s.conn->repo->storePart(sess, s.info.itemId, info, p.contentPath));
    p.partStored = true;
    p.persistent = true;
  }
}

// Creation leaves null values out. An update takes the dirty ids alone, and there a null goes out
// as empty text, so that the change is still sent.
std::vector<qelrepo::Assignment> assignments(const ObjState& s, bool onlyDirty) {
  std::vector<qelrepo::Assignment> out;
  for (const auto& [id, v] : s.values) {
    if (onlyDirty && !s.dirty.count(id)) continue;
    if (!onlyDirty && v.isNull()) continue;
    out.emplace_back(id, v.text());
  }
  return out;
}

}  // namespace

YqDataObjectKQR::YqDataObjectKQR() : st_(std::make_shared<ObjState>()) {}
YqDataObjectKQR::~YqDataObjectKQR() = default;

const char* YqDataObjectKQR::getObjectType() const { return st_->type.name.c_str(); }
int YqDataObjectKQR::getSemanticType() const { return st_->semantic; }
const YqPidKQR& YqDataObjectKQR::getPidObject() const { return st_->pid; }

// Gives 0 when nothing matches. The collection names answer for the fitting kind of item alone, so
// YqParts on a folder gives 0.
uint16_t YqDataObjectKQR::dataId(const char* nameSpace, const char* name) const {
  if (!nameSpace || !name || std::string(nameSpace) != "ATTR") return 0;
  const std::string n = name;
  if (n == "YqParts") return st_->semantic == kYqDocument ? kPartsDataId : 0;
  if (n == "YqFolder") return st_->semantic == kYqFolder ? kFolderDataId : 0;
  for (const auto& a : st_->type.attrs)
    if (a.def.name == n) return a.def.id;
  return 0;
}

YqAny YqDataObjectKQR::getData(uint16_t id) const {
  // The result shares the object's own collection, so elements that a caller adds through it are
  // the ones a later update stores.
  if (id == kPartsDataId && st_->semantic == kYqDocument) return YqAny(st_->parts);
  if (id == kFolderDataId && st_->semantic == kYqFolder) return YqAny(st_->folder);
  if (!attrById(st_->type, id)) fail(qelrepo::kNoAttribute, "data id " + std::to_string(id));
  // A known attribute without a value reads as null, whereas an id the type does not have has
  // thrown above.
  auto it = st_->values.find(id);
  return it == st_->values.end() ? YqAny() : it->second;
}

void YqDataObjectKQR::setData(uint16_t id, const YqAny& value) {
  if (!attrById(st_->type, id)) fail(qelrepo::kNoAttribute, "data id " + std::to_string(id));
  // text() gives an empty string for these kinds, so without this refusal they would be sent as
  // empty values.
  if (value.kind() == kYqCollection || value.kind() == kYqObject)
    fail(qelrepo::kBadValue, "an attribute holds no collection or object");
  st_->values[id] = value;
  st_->dirty.insert(id);
}

YqAny YqDataObjectKQR::getValue(const char* attrName) const {
  // Collections are refused here although getData returns them, so this method gives attribute
  // values alone.
  uint16_t id = dataId("ATTR", attrName);
  if (id == 0 || id == kPartsDataId || id == kFolderDataId)
    fail(qelrepo::kNoAttribute, std::string("attribute ") + (attrName ? attrName : ""));
  return getData(id);
}

void YqDataObjectKQR::add() {
  ObjState& s = *st_;
  if (s.persistent) fail(qelrepo::kBadArgument, "the object is stored already");
  if (s.semantic != kYqDocument && s.semantic != kYqFolder)
    fail(qelrepo::kBadArgument, "a part is stored through its item");
  // createItem also fills info, whose item id storeParts needs below.
  check(s.conn->repo->createItem(session(s.conn), s.type.id, s.semantic, assignments(s, false),
                                 &s.info));
  // The item exists from here on, even if a part is refused below, so the mark and the pid are set
  // before the parts go out.
  s.persistent = true;
  s.pid.itemId_ = s.info.itemId;
  s.pid.pid_ = s.info.pid;
  s.dirty.clear();
  storeParts(s);
}

void YqDataObjectKQR::update() {
  ObjState& s = *st_;
  if (!s.persistent || (s.semantic != kYqDocument && s.semantic != kYqFolder))
    fail(qelrepo::kNoItem, "the object is not a stored item");
  const int64_t sess = session(s.conn);
  // Values first: the repository refuses them unless this session has the item checked out.
  check(s.conn->repo->setValues(sess, s.info.itemId, assignments(s, true)));
  s.dirty.clear();
  if (s.semantic == kYqDocument) storeParts(s);
  // The complete list of ids is sent, so it goes out only after the members were loaded; otherwise
  // a list of just the new ones would pass for the whole folder.
  if (s.semantic == kYqFolder && s.folderLoaded) {
    std::vector<std::string> ids;
    for (auto it = s.folder->createIterator(); it.more();) {
      const YqAny& e = it.next();
      if (e.kind() != kYqObject) fail(qelrepo::kBadArgument, "a folder member that is no item");
      auto obj = e.asObject();
      // Members are passed by item id, which a new document gets from add, so it must be stored
      // before its folder is updated.
      if (!obj->st_->persistent) fail(qelrepo::kNoItem, "a folder member that is not stored");
      ids.push_back(obj->st_->info.itemId);
    }
    check(s.conn->repo->setMembers(sess, s.info.itemId, ids));
  }
}

void YqDataObjectKQR::del() {
  ObjState& s = *st_;
  if (!s.persistent || s.info.itemId.empty()) fail(qelrepo::kNoItem, "the object is not stored");
  check(s.conn->repo->deleteItem(session(s.conn), s.info.itemId));
  // The pid and item id stay readable, so a caller can still ask for the deleted item by its pid.
  s.persistent = false;
}

void YqDataObjectKQR::retrieve(int option) {
  ObjState& s = *st_;
  if (s.info.itemId.empty()) fail(qelrepo::kNoItem, "the object is not stored");
  const int64_t sess = session(s.conn);
  qelrepo::ItemInfo info;
  check(s.conn->repo->item(sess, s.info.itemId, &info));
  std::vector<qelrepo::Value> values;
  check(s.conn->repo->values(sess, s.info.itemId, &values));
  // Cleared after both reads have succeeded, so a failure above leaves the old values and unsaved
  // changes in place.
  s.values.clear();
  s.dirty.clear();
  for (const auto& v : values) {
    const qelrepo::ItemTypeAttr* a = attrById(s.type, v.attrId);
    if (a) s.values[v.attrId] = fromStored(a->def, v.present, v.text);
  }
  if (s.semantic == kYqDocument) {
    // The parts already stored, so that the collection counts every part of the item.
    std::vector<qelrepo::PartInfo> parts;
    check(s.conn->repo->parts(sess, s.info.itemId, &parts));
    s.parts->removeAll();
    for (const auto& p : parts) {
      std::shared_ptr<YqDataObjectKQR> obj(new YqLobKQR());
      obj->st_->conn = s.conn;
      obj->st_->semantic = p.partType == "KQRBASETEXT" ? kYqTextPart : kYqBasePart;
      obj->st_->type.name = p.partType;
      obj->st_->partNumber = p.number;
      // These objects carry no MIME name and no content path, and partStored keeps storeParts from
      // sending them.
      obj->st_->persistent = obj->st_->partStored = true;
      s.parts->addElement(YqAny(obj));
    }
  }
  if (s.semantic == kYqFolder && (option & kYqRetrieveFolder)) {
    std::vector<std::string> ids;
    check(s.conn->repo->members(sess, s.info.itemId, &ids));
    s.folder->removeAll();
    // Each member costs an item read and a type lookup. It gets its identity and type but no
    // values; those need a retrieve on the member itself.
    for (const auto& id : ids) {
      qelrepo::ItemInfo mi;
      check(s.conn->repo->item(sess, id, &mi));
      std::shared_ptr<YqDataObjectKQR> obj(new YqDataObjectKQR());
      obj->st_->conn = s.conn;
      bool found = false;
      obj->st_->type = itemTypeByName(s.conn, mi.typeName, &found);
      obj->st_->semantic = mi.kind;
      obj->st_->info = mi;
      obj->st_->pid.itemId_ = mi.itemId;
      obj->st_->pid.pid_ = mi.pid;
      obj->st_->persistent = true;
      s.folder->addElement(YqAny(obj));
    }
    s.folderLoaded = true;
  }
}

void YqLobKQR::setPartNumber(uint32_t number) { st_->partNumber = number; }
uint32_t YqLobKQR::getPartNumber() const { return st_->partNumber; }
void YqLobKQR::setMimeType(const char* mimeType) { st_->mimeType = mimeType ? mimeType : ""; }
const char* YqLobKQR::getMimeType() const { return st_->mimeType.c_str(); }
// Just the path is kept until storePart receives it, so the file must still be there when the item
// is added or updated.
void YqLobKQR::setContentFromFile(const char* path) { st_->contentPath = path ? path : ""; }
