// qelwmcpydef.h - the settings of the document transfer utility qelwmcpy: transfer definitions,
// external servers and options, as plain values.
//
// The values are copied freely; the one shared copy is the Settings model (qelwmcpymdl.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qelxslm.h"

namespace qelwmcpy {

// One folder of the local document manager: a destination of a definition, or an entry of the
// manager's folder list.
struct DocumentManagerInfo {
  uint32_t FolderId = 0;
  std::string FolderComment;
};

// One transfer definition: a source folder emptied into folders of the local document manager.
struct TransferInfo {
  SLMID SlmId{};             // all zero: the local document manager
  int hFU = 1;               // not stored; 1 after every load
  std::string HostName;      // empty when found by the capability search
  std::string FUName;
  std::string UserId;
  std::string Password;
  uint32_t FolderId = 0;
  std::string FolderComment;
  std::vector<DocumentManagerInfo> destinations;  // NumOfDocumentManagerInfo = size()
  std::string OwnerName;
  std::string Comment;
  int State = 1;             // 0 disabled, 1 enabled, 2 enabled with a failed last listing
  int FileSystem = 0;        // 1 retrieves into files instead of storing
};

// The stored fields of one server added by host name.
struct ServerInfo {
  SLMID SlmId{};
  int hFU = 0;
  std::string HostName;
  std::string FUName;
  std::string ManufacturerProductName;
};

struct Options {
  int Interval = 10;
  int TimeOut = 100;
  int Folder = 30000;  // read and written back; the staging folder in use is kStagingFolder
  std::string TraceName = "qelwmcpy.txt";
  int Trace = 0;       // as found at start by the trace writer
  int Log = 300;
  int ShowDM = 0;
  int left = -1, top = -1, right = -1, bottom = -1;
  int height = 220;
  int Encode = 1;
};

// The document manager stages every pulled store in this folder and delivers a pull that names
// another folder itself, so the utility always stages here, whatever the option Folder holds.
inline constexpr uint32_t kStagingFolder = 30000;

// The manager's own folders, never a destination of a definition.
inline bool isReservedFolder(uint32_t folder) { return folder >= 30000 && folder <= 30002; }

inline bool isZeroSlmId(const SLMID& id) {
  for (uint8_t b : id.bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace qelwmcpy
