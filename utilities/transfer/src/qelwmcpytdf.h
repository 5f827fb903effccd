// qelwmcpytdf.h - the rules of the transfer definition dialog without its window: used folder
// marks, the duplicate check, which folders are shown, taking a definition from the dialog's
// choice, and the byte limits of its edits. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qelwmcpybrw.h"
#include "qelwmcpydef.h"

namespace qelwmcpy {

// Edit limits in UTF-8 bytes; a cut never splits a character.
inline constexpr size_t kPasswordBytes = 64;
inline constexpr size_t kOwnerBytes = 1024;
inline constexpr size_t kCommentBytes = 1024;
inline constexpr size_t kHostBytes = 256;
std::string limitBytes(const std::string& text, size_t maxBytes);

// Whether some definition takes documents from this folder of this unit.
bool checkUsedFolder(const std::vector<TransferInfo>& list, const SLMID& id, uint32_t folder);

// Whether a definition other than list[edited] (edited -1: none) has this FUName, SlmId and
// folder number.
bool checkDuplicatedTransfer(const std::vector<TransferInfo>& list, int edited,
                             const std::string& FUName, const SLMID& id, uint32_t folder);

// Folders of the local manager and of sources that the dialog shows: never 30000 to 30002,
// nor the staging folder of the option Folder.
bool folderShown(uint32_t folder, int optionFolder);

// What is selected in the server tree when the definition is taken.
enum class TreePick {
  None,         // nothing selected
  ServerItem,   // a root item holding a server
  OtherRoot,    // a root item without a server ("Searching.", an error)
  Placeholder,  // a child without a folder (a placeholder or an error item)
  Folder,       // a folder of a server
};

struct TakeInput {
  TreePick pick = TreePick::None;
  BrowseServer::Fields server;  // with TreePick::Folder
  FolderInfo folder;            // with TreePick::Folder
  // The selected destination rows in list order; destinationMissing when a selected row has
  // no folder record (the "Searching." or an error row).
  std::vector<DocumentManagerInfo> destinations;
  bool destinationMissing = false;
  std::string password, owner, comment;
  int edited = -1;  // properties mode: the index of the edited definition
};

struct TakeResult {
  int message = 0;  // 0 taken, else the string id of the message box to show
  TransferInfo definition;
  std::string destinationText;
};

// Checks the choice (61262, 61263, 61264, 61334) and builds the definition: the server's
// SlmId, hFU, HostName and FUName, an empty UserId, the texts, the folder, the destinations,
// state 1, FileSystem 0 (properties mode keeps the edited definition's FileSystem).
TakeResult takeDefinition(const std::vector<TransferInfo>& list, const TakeInput& in);

}  // namespace qelwmcpy
