// qelnqxcon.h - the version-8 cabinet's layer over the repository connector (yqkqr): the
// connection, the lists the dialogs show (servers, item types, attributes, MIME types, folder
// items), folder items made, changed and deleted, and the document under construction with its
// parts, its check-in, its part count check and its filing.
//
// Every call returns 0 or the error id of the connector's failure; the failure's secondary code
// goes to *code and its message becomes the last error text. No connector exception leaves the
// layer. The connection, the parts-validation flag, the last error text and the document under
// construction are the process's and used only under the layer's lock, held for each call. The
// password is handed to the connector and kept nowhere.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "yqvalue.h"

namespace qelnqx {

// Results of this layer's own.
inline constexpr int32_t kQxNoConnection = 9201;  // a call made without a connection
inline constexpr int32_t kQxNoAttribute = 9202;   // a value for an attribute the server lacks
inline constexpr int32_t kQxNoItem = 9203;        // no item for the PID, or a folder without members
inline constexpr int32_t kQxFailed = 9204;        // an unexpected failure inside the layer
inline constexpr int32_t kQxBadValue = 99999;     // a text its attribute's type cannot read
inline constexpr int32_t kQxPartCount = 99990;    // the stored document lacks parts

// The registry key and value of the part-count check.
inline constexpr const char kQxCabinetKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\QXCabinet";
inline constexpr const char kQxPartsValidation[] = "partsValidation";

struct QxMimeType {
  uint16_t id = 0;
  std::string name, displayName;
};
struct QxAttrDef {
  std::string name;
  short type = 0;
  int32_t nullable = 1;  // 0: the attribute must have a value
  std::string defaultValue;
};
using QxAttrDefs = std::map<int32_t, QxAttrDef>;
using QxValueList = std::vector<std::pair<std::string, std::string>>;
struct QxFolderHit {
  std::string itemId;
  QxValueList attrs;
  std::string pid;
};
struct QxItemRef {
  std::string itemId, pid;
};

int32_t QX_connect(const std::string& server, const std::string& user,
                   const std::string& password, int32_t* code);
int32_t QX_disconnect(int32_t* code);
// Whether the layer holds a connection object, and whether it is connected.
bool QX_hasConnectionObject();
bool QX_isConnected();

int32_t QX_listServers(std::vector<std::string>* out, int32_t* code);
int32_t QX_listItemTypes(std::vector<std::string>* out, int32_t* code);
int32_t QX_getAttrDefs(QxAttrDefs* map, const std::string& itemType, int32_t* code);
int32_t QX_listMimeTypes(std::vector<QxMimeType>* out, int32_t* code);
int32_t QX_getMimeTypeId(const std::string& name, uint16_t* id, int32_t* code);
int32_t QX_getMimeTypeName(uint16_t id, std::string* name, int32_t* code);
int32_t QX_searchFolder(std::vector<QxFolderHit>* out, const std::string& itemType,
                        const std::string& query, int32_t* code);
int32_t QX_readFolderAttrs(QxValueList* out, const std::string& itemType, const QxItemRef& ref,
                           int32_t* code);
int32_t QX_createItem(const std::string& itemType, const QxValueList& values, QxItemRef* ref,
                      int semanticType, int32_t* code);
int32_t QX_createFolder(const std::string& itemType, const QxValueList& values, QxItemRef* ref,
                        int32_t* code);
int32_t QX_updateFolder(const QxValueList& values, const QxItemRef& ref, int32_t* code);
int32_t QX_deleteItem(const QxItemRef& ref, int32_t* code);
int32_t QX_createDocument(const std::string& itemType, const QxValueList& values, QxItemRef* ref,
                          int32_t* code);
int32_t QX_storeObject(const std::string& path, uint32_t part, uint16_t mimeTypeId, bool text,
                       int32_t* code);
int32_t QX_finishDocument(int32_t* code);
int32_t QX_addToFolder(const QxItemRef& folder, int32_t* code);
int32_t QX_countFolderItems(const QxItemRef& ref, int32_t* count, int32_t* code);
int32_t QX_isTextSearchable(const std::string& itemType, int32_t* flag, int32_t* code);
// The last error text copied with its terminator into buffer (cut to size); and as a string.
void QX_getLastErrorText(char* buffer, size_t size);
std::string QX_getLastErrorText();
int32_t QX_getAttrType(const std::string& attrName, short* type, int32_t* code);
// The value a text gives for an attribute type: the null value for "" (and types without
// values); 99999 with the type's name as the last error text when the type cannot read it.
int32_t QX_textToValue(short type, const std::string& text, YqAny* value);
std::string QX_valueToText(const YqAny& value);

// The part item type and semantic type a part of the document under construction is stored
// as (for tests: "KQRBASE" 128 or "KQRBASETEXT" 256); empty before any document.
std::pair<std::string, int> QX_lastPartType();

}  // namespace qelnqx
