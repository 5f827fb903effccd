// yqimpl.h - what the connector classes share: the connection (repository and session), an
// object's state, the conversion between repository value texts and YqAny, and the throw of a
// failed repository call.
#pragma once

#include <map>
#include <set>

#include "qelrepo.h"
#include "yqkqr.h"

namespace yqkqr_detail {

inline constexpr uint16_t kPartsDataId = 65534;   // "YqParts" of a document
inline constexpr uint16_t kFolderDataId = 65535;  // "YqFolder" of a folder

struct Conn {
  qelrepo::Repository* repo = nullptr;
  int64_t session = 0;
  bool connected = false;
  int warning = 0;
};

struct ObjState {
  std::shared_ptr<Conn> conn;
  qelrepo::ItemTypeDef type;
  int semantic = kYqDocument;
  bool persistent = false;
  qelrepo::ItemInfo info;
  YqPidKQR pid;
  std::map<uint16_t, YqAny> values;
  std::set<uint16_t> dirty;
  std::shared_ptr<yqCollection> parts = std::make_shared<yqCollection>();
  std::shared_ptr<yqCollection> folder = std::make_shared<yqCollection>();
  bool folderLoaded = false;
  // A part object.
  uint32_t partNumber = 0;
  std::string mimeType;
  std::string contentPath;
  bool partStored = false;
};

// Throws the YqException of a failed call; does nothing for success.
void check(const qelrepo::Status& st);
[[noreturn]] void fail(int code, const std::string& detail);
// The connection's session, or a throw when it is not connected.
int64_t session(const std::shared_ptr<Conn>& conn);
// The stored text of an attribute's value as a YqAny of the attribute's kind.
YqAny fromStored(const qelrepo::AttrDef& def, bool present, const std::string& text);
// The item type of that name; throws kNoItemType when the server has none.
qelrepo::ItemTypeDef itemTypeByName(const std::shared_ptr<Conn>& conn, const std::string& name,
                                    bool* found);
// A retrieved object of an existing item (values loaded).
std::shared_ptr<YqDataObjectKQR> loadObject(const std::shared_ptr<Conn>& conn,
                                            const qelrepo::ItemInfo& info);

}  // namespace yqkqr_detail
