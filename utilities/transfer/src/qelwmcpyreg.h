// qelwmcpyreg.h - the utility's settings in the registry, below the document manager's key DTU:
// Transfer\%04d (with one %04d subkey per destination), ExtServer\%04d and Option.
//
// Each write erases the old set and writes the new one from 0001 in one registry transaction:
// the new set is in place, or the old one stays. A state of 2 is written as 1. Passwords are
// stored protected (qelsys) in `ReservedProtected`; an old scrambled `Reserved` is still read and
// removed by the next write. Safe from any thread (the registry is).
#pragma once

#include <string>
#include <vector>

#include "qelreg.h"
#include "qelwmcpydef.h"
#include "qelwmcpylog.h"

namespace qelwmcpy {

inline constexpr const char* kDtuKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\DTU";

enum class LoadStatus {
  Ok,       // read whole (or its key is missing: nothing stored yet)
  Failed,   // a registry call failed: what was read is kept, the list must not be written back
};

// Reads the definitions. dmFolders (the document manager's folder list) fills the destination
// comments. A destination 30000 to 30002 is dropped with a log row; a definition left without
// destinations is loaded disabled. log may be null.
LoadStatus LoadTransfer(qelreg::Registry& reg, const std::vector<DocumentManagerInfo>& dmFolders,
                        LogSink* log, std::vector<TransferInfo>* list);
// Erases the stored definitions and writes list in one transaction. kOk or the failing code.
int SaveTransfer(qelreg::Registry& reg, const std::vector<TransferInfo>& list);

// True when an equal server (SlmId, FUName, HostName byte for byte) is listed.
bool CheckExtServer(const std::vector<ServerInfo>& list, const ServerInfo& server);
LoadStatus LoadExtServer(qelreg::Registry& reg, std::vector<ServerInfo>* list);
int SaveExtServer(qelreg::Registry& reg, const std::vector<ServerInfo>& list);

// A missing value keeps what *options holds (the defaults, and `Trace` as found at start).
LoadStatus LoadOption(qelreg::Registry& reg, Options* options);
int SaveOption(qelreg::Registry& reg, const Options& options);

// The comment of folder in the manager's list; "" when the list lacks it.
std::string QueryDestinationComment(const std::vector<DocumentManagerInfo>& dmFolders,
                                    uint32_t folder, const std::string& comment);

}  // namespace qelwmcpy
