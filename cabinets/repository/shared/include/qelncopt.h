// qelncopt.h - the module settings both repository cabinets share (QelncOptions) and their
// registry key "QXCabinet": Directory, TempDirectory, LastServer, LastUser and the conversion
// list "Conv".
//
// The record is process-wide in a cabinet, guarded by the cabinet's mutex (qelnccab.h). The
// functions here touch only the record they are given and the registry (safe from any thread).
// The password lives in the record only: it is never written anywhere, and it is wiped when it
// is replaced and when the record goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kQelncCabinetKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\QXCabinet";

// The content class (or, in the version-8 cabinet, the MIME id) of one data format.
struct QelncConv {
  uint32_t salDataFormat = 0;
  uint32_t qxContentCls = 0;
};

// A text whose bytes are overwritten with zeros before its memory is given back.
class QelncSecret {
 public:
  QelncSecret() = default;
  QelncSecret(const QelncSecret& other) : text_(other.text_) {}
  QelncSecret& operator=(const QelncSecret& other);
  ~QelncSecret() { wipe(); }
  void assign(const std::string& text);
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  void wipe();

 private:
  std::string text_;
};

struct QelncOptions {
  std::string Directory;      // kept, loaded and saved; nothing else uses it
  std::string TempDirectory;  // every temporary file of the store pipeline
  uint32_t nextFolderId = 0;  // where the search for a free folder id starts; memory only
  std::string LastServer;     // the running folder list is this server's
  std::string LastUser;
  QelncSecret Password;       // memory only, for the life of the loaded library
  std::string defaultFolderClass = "*NOINDEX";
  std::string defaultDocumentClass = "*NOINDEX";
  int32_t defaultFirstPart = 1;
  int32_t thumbnailPartBase = 0x10000;
  std::string helpFile = "qelncab.hlp";
  int32_t libraryLimit = 4;
  std::vector<QelncConv> conversions;
};

namespace qelnc {

// Reads the settings into *record (after the defaults are set): opens or creates the key
// (101 "registry : open key error" when neither works; the conversion list is still loaded),
// Directory and TempDirectory (a missing TempDirectory is the system's temporary directory),
// LastServer and LastUser (missing: empty), then loadConvList with the value name of the
// cabinet's content class ("qxContentCls" for the version-7 cabinet). 0 or the failure.
int loadOptions(QelncOptions* record, const char* classValue = "qxContentCls");

// Empties the conversion list and fills it from the subkeys of "Conv" in their names' numeric
// order (names that are not numbers after them, by name): a subkey that lacks salDataFormat or
// classValue is skipped. 0, or the registry's failure.
int loadConvList(std::vector<QelncConv>* list, const char* classValue = "qxContentCls");

// Writes Directory, TempDirectory, LastServer and LastUser as REG_SZ; never the password nor
// the conversion list. 0, or 101 when the key can be neither opened nor created.
int saveOptions(const QelncOptions& record);

// The content class of a data format: the first entry of the list with that salDataFormat, or 0.
uint32_t conversionClass(const std::vector<QelncConv>& list, uint32_t format);

// Subkey names in numeric order: "2" before "10"; names that are not decimal numbers after
// every number, in the registry's order.
void sortNumerically(std::vector<std::string>* names);

}  // namespace qelnc
