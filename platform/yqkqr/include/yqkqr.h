// yqkqr.h - the repository's version-8 connector classes over qelrepo: the datastore and its
// definition, item type, attribute, relation and MIME type definitions, data and part objects,
// and the query cursor. Every failure throws YqException (yqvalue.h); the library is static with
// hidden symbols, so the exception never leaves the cabinet that links it.
//
// A datastore and the objects made through it belong to one thread at a time. Objects keep the
// datastore's connection alive; after a disconnect their calls throw (no session).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "yqvalue.h"

namespace yqkqr_detail {
struct Conn;
struct ObjState;
}  // namespace yqkqr_detail

inline constexpr int kYqDocument = 1;       // semantic types
inline constexpr int kYqFolder = 2;
inline constexpr int kYqBasePart = 128;     // a part of the part item type "KQRBASE"
inline constexpr int kYqTextPart = 256;     // a part of the part item type "KQRBASETEXT"
inline constexpr int kYqQueryType = 7;      // the one query type run
inline constexpr int kYqRetrieveFolder = 2048;  // retrieve option: load "YqFolder" too

class YqAttrDefKQR {
 public:
  const char* getName() const { return name_.c_str(); }
  short getType() const { return type_; }
  bool isNullable() const { return nullable_; }
  short getDefaultType() const { return hasDefault_ ? 1 : 0;  }  // 0: no default
  YqString getDefaultValue() const { return defaultValue_; }
  int getIntId() const { return id_; }
  bool isUnique() const { return unique_; }  // reported only, never enforced

  std::string name_;
  short type_ = 0;
  bool nullable_ = true;
  bool hasDefault_ = false;
  std::string defaultValue_;
  int id_ = 0;
  bool unique_ = false;
};

class YqItemTypeRelationDefKQR {
 public:
  short getTargetItemTypeID() const { return targetId_; }
  const char* getTargetItemTypeName() const { return targetName_.c_str(); }

  short targetId_ = 0;
  std::string targetName_;
};

class YqItemTypeDefKQR {
 public:
  const char* getName() const { return name_.c_str(); }
  short getClassification() const { return classification_; }
  short getEntityID() const { return id_; }
  bool hasForeignKeys() const { return foreignKeys_; }
  bool isTextSearchable() const { return textSearchable_; }
  const std::vector<YqAttrDefKQR>& listAttributes() const { return attrs_; }
  // Child entities and the list of dependent entities: this repository seeds none.
  bool hasChildEntities() const { return false; }
  std::vector<YqItemTypeDefKQR> listChildEntities() const { return {}; }
  std::vector<std::string> listDependentEntities() const { return {}; }

  std::string name_;
  short classification_ = 0;
  short id_ = 0;
  bool foreignKeys_ = false;
  bool textSearchable_ = false;
  std::vector<YqAttrDefKQR> attrs_;
};

class YqMimeTypeDefKQR {
 public:
  short getId() const { return id_; }
  const char* getName() const { return name_.c_str(); }
  const char* getDisplayName() const { return display_.c_str(); }
  const char* getMimeType() const { return name_.c_str(); }  // the same text as getName

  short id_ = 0;
  std::string name_, display_;
};

class YqMimeTypeMgmtKQR {
 public:
  std::vector<YqMimeTypeDefKQR> listMimeTypes();
  // None when the repository has no MIME type of that name or id.
  std::unique_ptr<YqMimeTypeDefKQR> retrieveMimeType(const char* name);
  std::unique_ptr<YqMimeTypeDefKQR> retrieveMimeType(short id);

  std::shared_ptr<yqkqr_detail::Conn> conn_;
};

class YqDatastoreAdminKQR {
 public:
  YqMimeTypeMgmtKQR& mimeTypeMgmt() { return mime_; }

  YqMimeTypeMgmtKQR mime_;
};

class YqServerDefKQR {
 public:
  const char* getName() const { return name_.c_str(); }

  std::string name_;
};

class YqDatastoreDefKQR {
 public:
  YqDatastoreAdminKQR& administration() { return admin_; }
  // Every item type of the server, in id order (part types included).
  std::vector<YqItemTypeDefKQR> listEntities();
  std::unique_ptr<YqItemTypeDefKQR> retrieveEntity(const char* name);  // none when absent
  std::unique_ptr<YqItemTypeDefKQR> retrieveEntity(short entityId);    // none when absent
  std::vector<YqItemTypeRelationDefKQR> retrieveItemTypeRelations(short itemTypeId);
  // The attribute of that name anywhere on the server; none when absent.
  std::unique_ptr<YqAttrDefKQR> getAttr(const char* name);

  std::shared_ptr<yqkqr_detail::Conn> conn_;
  YqDatastoreAdminKQR admin_;
};

class YqPidKQR {
 public:
  const char* getItemId() const { return itemId_.c_str(); }
  const char* pidString() const { return pid_.c_str(); }

  std::string itemId_, pid_;
};

// An item (document or folder) or, as YqLobKQR, a part. Made by the datastore (createObject,
// objectFromPid, a query's cursor); one made directly belongs to no connection and its calls throw.
class YqDataObjectKQR {
 public:
  YqDataObjectKQR();
  virtual ~YqDataObjectKQR();
  const char* getObjectType() const;  // the item type's name
  int getSemanticType() const;
  const YqPidKQR& getPidObject() const;
  // The data id of (namespace "ATTR", name): an attribute of the item type, "YqParts" of a
  // document, "YqFolder" of a folder; 0 when absent.
  uint16_t dataId(const char* nameSpace, const char* name) const;
  YqAny getData(uint16_t id) const;
  void setData(uint16_t id, const YqAny& value);
  YqAny getValue(const char* attrName) const;
  void add();     // makes a new item persistent with its values and parts
  void update();  // stores the changed values, new parts and the folder's members (own check-out)
  void del();
  void retrieve(int option = 0);

  std::shared_ptr<yqkqr_detail::ObjState> st_;
};

class YqLobKQR : public YqDataObjectKQR {
 public:
  void setPartNumber(uint32_t number);
  uint32_t getPartNumber() const;
  void setMimeType(const char* mimeType);
  const char* getMimeType() const;
  // The content is copied from the file when the part is stored (its item's add or update).
  void setContentFromFile(const char* path);
};

class YqResultSetCursorKQR {
 public:
  // The next result; none at the end.
  std::shared_ptr<YqDataObjectKQR> fetchNext();
  void close() { results_.clear(); pos_ = 0; }

  std::vector<std::shared_ptr<YqDataObjectKQR>> results_;
  size_t pos_ = 0;
};

class YqDatastoreKQR {
 public:
  YqDatastoreKQR();
  ~YqDatastoreKQR();  // disconnects
  YqDatastoreKQR(const YqDatastoreKQR&) = delete;
  YqDatastoreKQR& operator=(const YqDatastoreKQR&) = delete;

  bool isConnected() const;
  // connectString must be empty. A user with a warning is connected; connectWarning() then
  // gives it (2 or 6), else 0.
  void connect(const char* server, const char* user, const char* password,
               const char* connectString);
  int connectWarning() const;
  void disconnect();  // ends the session and its check-outs
  std::vector<YqServerDefKQR> listDataSources();  // needs no connection
  YqDatastoreDefKQR& datastoreDef();
  // Two forms: "/<type>[@SEMANTICTYPE = 2 AND @VERSIONID = latest-version(.)]" (the type's folder
  // items) and "/<type>[@ITEMID = \"<id>\"]/KQRPARTS/@SYSREFERENCEATTRS => *" with the option
  // ("RETRIEVE_OPTION", 4) (the item's parts); any other throws.
  std::unique_ptr<YqResultSetCursorKQR> execute(const char* query, int queryType,
                                                const std::vector<YqNVPair>* options);
  // semanticType 1 or 2 makes a data object of itemType; 128 or 256 a YqLobKQR.
  std::shared_ptr<YqDataObjectKQR> createObject(const char* itemType, int semanticType);
  std::shared_ptr<YqDataObjectKQR> objectFromPid(const char* pidText);  // not yet retrieved
  void retrieveObject(YqDataObjectKQR& obj);
  void checkOut(YqDataObjectKQR& obj);  // 491 when another session holds the item
  void checkIn(YqDataObjectKQR& obj);
  bool isCheckedOut(YqDataObjectKQR& obj);  // by this session

 private:
  std::shared_ptr<yqkqr_detail::Conn> conn_;
  YqDatastoreDefKQR def_;
};
