// qelwplst.h - the print cabinet's printer folders: the record QelwpFolderInfo and the list
// QelwpFolderList that keys them by number and mirrors each in its registry key under
// "...\PrintCabinet\Folder List\<n>".
//
// A QelwpFolderList is not thread-safe: the cabinet guards its running list with its mutex; the
// configuration entries work on lists of their own. The registry is safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qeldf.h"
#include "qelprt.h"

inline constexpr const char* kQelwpFolderListKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\PrintCabinet\\"
    "Folder List";

inline constexpr size_t kQelwpPrinterNameMax = 511;  // bytes without the terminator

// PaperSizeList bits.
enum : uint32_t {
  kQelwpPaperA5 = 1,
  kQelwpPaperB5 = 2,
  kQelwpPaperA4 = 4,
  kQelwpPaperB4 = 8,
  kQelwpPaperA3 = 16,
  kQelwpPaperAll = 31,
};

struct QelwpFolderInfo {
  QelwpFolderInfo();                               // number 0
  explicit QelwpFolderInfo(unsigned long folder);  // number and FolderID set

  uint32_t folderNumber = 0;
  QelDfFolderDescription FolderDesc;  // FolderID, owner, comment (the display name)
  std::vector<uint8_t> DevMode;       // the printer settings, DevModeSize bytes (owned copy)
  std::string PrinterName;            // print-system destination ("name" or "name/instance")
  uint32_t DevModeSize = 0;
  int32_t PrintMode = 2;              // 1 original size, 2 shrink to fit
  int32_t AutoPaperSize = 0;
  int32_t PaperSizeMargin = 15;       // millimetres
  uint32_t PaperSizeList = kQelwpPaperAll;

  // The settings as a record of ours; false when DevMode holds none.
  bool settings(qelprt::DevMode* out) const;
  // Replaces DevMode and DevModeSize with the record.
  void setSettings(const qelprt::DevMode& dm);
  // The printer of the folder: PrinterName, else the device name of its settings.
  std::string printer() const;
};

class QelwpFolderList {
 public:
  // Loads every folder key into the (emptied) list. A key that is not a number, cannot be
  // opened or lacks FolderDesc, DevMode, DevModeSize or PrintMode is traced and skipped; the
  // folders after it still load. Missing AutoPaperSize, PaperSizeMargin and PaperSizeList take
  // 0, 15 and 31; a missing PrinterName the device name of the settings. A DevMode that is not
  // a settings record of ours is refused (traced): the folder keeps the printer's defaults.
  // True when at least one folder was loaded.
  bool initList();

  // Inserts the record and writes its key (one transaction). False when the number is 0 or
  // already in the list (nothing written), or when the key could not be written (the record
  // then stays in the list).
  bool addFolder(std::unique_ptr<QelwpFolderInfo> record);
  // Rewrites the existing key of the folder from its record. False when it is missing or a
  // write failed.
  bool modifyFolder(uint32_t folder);
  // The record replaces the folder of its number in place: the key is rewritten first, and
  // only when that worked does the record take the old one's place.
  bool replaceFolder(std::unique_ptr<QelwpFolderInfo> record);
  // Deletes the folder's key; only then the record. False when either is missing or failed.
  bool deleteFolder(uint32_t folder);
  // deleteFolder for every folder; true.
  bool deleteAllFolder();
  // Removes the record only.
  void dropFolder(uint32_t folder) { folders_.erase(folder); }

  QelwpFolderInfo* find(uint32_t folder);
  const QelwpFolderInfo* find(uint32_t folder) const;
  size_t size() const { return folders_.size(); }
  std::vector<uint32_t> numbers() const;
  std::vector<QelDfFolderDescription> descriptions() const;

 private:
  std::map<uint32_t, std::unique_ptr<QelwpFolderInfo>> folders_;
};

namespace qelwp {
std::string folderKey(uint32_t folder);
// Writes the eight values of the record, in the order of the key's table, in one transaction.
bool writeFolderKey(const QelwpFolderInfo& record);
}  // namespace qelwp
