// qelncfld.h - one folder of a repository cabinet (QelncFolderInfo), shared by both repository
// cabinets, and its two stored forms: the folder key under "QXCabinet\Servers\<server>\<id>"
// and the settings-file section "QXFolder_<id>_<server>".
//
// The record also carries what the version-8 cabinet adds (fldQxItemPid, attrExtCount, a
// mapping's qxDefault, a library's textEnable), each only when it was read: a folder written by
// one cabinet and saved by the other keeps every value, and a value that was never there is
// not written.
//
// A record is a plain value; the functions touch only the record given and the registry or
// profile given (the registry is safe from any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelini.h"
#include "qelncopt.h"

inline constexpr const char* kQelncServersKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\QXCabinet\\"
    "Servers";

// Folder ids the search for a free id hands out.
inline constexpr uint32_t kQelncFirstFolderId = 4096;
inline constexpr uint32_t kQelncLastFolderId = 8191;
// The longest text of a value read back, in bytes.
inline constexpr size_t kQelncTextMax = 1024;
// Part numbers of the conversion libraries: 0x20000 + 0x10000 * position.
inline constexpr uint32_t kQelncLibraryPartBase = 0x20000;
inline constexpr uint32_t kQelncLibraryPartStep = 0x10000;

// One user conversion library of a folder.
struct QelncDllInfo {
  std::string filename;        // path of the .so
  uint32_t dataFormat = 0;     // content class of its output part (version 8: a MIME id)
  uint32_t partID = 0;         // part number of its first output part
  std::string param;           // handed to the library
  std::optional<uint32_t> textEnable;  // version 8; written back only when it was read
  bool operator==(const QelncDllInfo&) const = default;
};

// One input attribute mapped to a repository attribute.
struct QelncAttrMapping {
  std::string salAttr;         // name of the input attribute (qelncstr.h)
  std::string qxAttr;          // repository attribute receiving its value
  std::optional<std::string> qxDefault;  // version 8; written back only when it was read
  bool operator==(const QelncAttrMapping&) const = default;
};

struct QelncFolderInfo {
  uint32_t id = 0;
  QelDfFolderDescription FolderDesc{};  // comment = folderName, FolderID = id
  uint32_t NextDocId = 1;
  uint32_t targetDataFormatB = 0;
  uint32_t targetDataFormatC = 12;
  std::string folderName;
  std::string fldQxItemId;
  std::optional<std::string> fldQxItemPid;  // version 8
  std::string fldQxClassName = "*NOINDEX";
  std::string docQxClassName = "*NOINDEX";
  std::optional<uint32_t> attrExtCount;     // version 8
  uint32_t pagesPerQxdoc = 0;
  uint32_t thumbCreate = 1;
  uint32_t thumbScale = 10;
  uint32_t thumbAll = 0;
  uint32_t thumbEndPage = 1;
  uint32_t thumbnailPartBase = 0x10000;     // not persisted
  std::vector<QelncDllInfo> dlls;
  std::vector<QelncAttrMapping> mappings;
};

namespace qelnc {

// A new record with the defaults, the id and the settings' default classes and part base.
QelncFolderInfo newFolder(uint32_t id, const QelncOptions& options);

// The description's comment becomes folderName (at most 1024 bytes, the rest zero) and its
// FolderID the record's id.
void syncDescription(QelncFolderInfo* record);

// "...\Servers\<server>" and "...\Servers\<server>\<id>".
std::string serverKey(const std::string& server);
std::string folderKey(const std::string& server, uint32_t id);

// Writes the folder key in one registry transaction: the values, then the libraries under
// "dlls" and the mappings under "salqx", each renumbered 0, 1, 2 ... (old entries removed).
// Values the record does not carry (version-8 ones never read) are left as they are. 0, or the
// registry's failure (nothing of the write then stays).
// With replace set, the key is first deleted whole in the same transaction (values the record
// does not carry go too).
int writeFolderKey(const std::string& server, const QelncFolderInfo& record,
                   bool replace = false);

// Reads the folder key into *record (which holds the defaults and the id). NextDocId and
// FolderDesc must both read, else every other value keeps its default; texts longer than 1024
// bytes keep the default. Library and mapping subkeys are read in their names' numeric order;
// an entry lacking one of its values is skipped. The description is synced last.
void readFolderKey(const std::string& server, QelncFolderInfo* record);

// Writes NextDocId alone; failures are ignored.
void saveNextDocId(const std::string& server, const QelncFolderInfo& record);

// partID = 0x20000 + 0x10000 * position for every library.
void assignPartIds(QelncFolderInfo* record);

// "QXFolder_<id>_<server>".
std::string sectionName(uint32_t id, const std::string& server);

// Puts the folder's section into the profile: the thirteen keys, the libraries, the mappings
// (and the version-8 keys the record carries), replacing a section of that name.
void writeFolderSection(qelini::Profile& profile, const std::string& server,
                        const QelncFolderInfo& record);

// Reads a section into *record (made with newFolder): a key that is missing keeps the record's
// default. Owner and comment of the description come from folderDescOwner and folderName. The
// section's texts longer than 1024 bytes are cut at a character boundary.
void readFolderSection(const qelini::Profile& profile, const std::string& section,
                       QelncFolderInfo* record);

// Parses "QXFolder_%u_%s": the id and the server name up to its first blank. False when the
// name is not of that form.
bool parseSectionName(const std::string& section, uint32_t* id, std::string* server);

}  // namespace qelnc
