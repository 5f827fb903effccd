// qelwmcpytdf.cpp - the rules of the transfer definition dialog.
#include "qelwmcpytdf.h"

#include <cstring>

#include "qelresutf8.h"
#include "qelwmcpylbl.h"

namespace qelwmcpy {

namespace {

// Decides whether the dialog's choice can become a transfer definition, and builds it.
// takeDefinition looks at the tree selection first, then at the destinations, then for a
// duplicate, and returns the message of the first check that fails; the definition is filled in
// only after all of them pass. The list is only read, so adding or replacing the definition is up
// to the caller.
bool sameId(const SLMID& a, const SLMID& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

}  // namespace

std::string limitBytes(const std::string& text, size_t maxBytes) {
  return std::string(qelres::cutUtf8(text, maxBytes));
}

// Looks at the unit's id and folder only; checkDuplicatedTransfer also wants an equal FUName.
bool checkUsedFolder(const std::vector<TransferInfo>& list, const SLMID& id, uint32_t folder) {
  for (const TransferInfo& t : list)
    if (sameId(t.SlmId, id) && t.FolderId == folder) return true;
  return false;
}

bool checkDuplicatedTransfer(const std::vector<TransferInfo>& list, int edited,
                             const std::string& FUName, const SLMID& id, uint32_t folder) {
  for (size_t i = 0; i < list.size(); ++i) {
    const TransferInfo& t = list[i];
    // Skipping the edited index lets a definition be taken again unchanged without matching
    // itself.
    if (t.FUName == FUName && sameId(t.SlmId, id) && t.FolderId == folder &&
        static_cast<int>(i) != edited)
      return true;
  }
  return false;
}

bool folderShown(uint32_t folder, int optionFolder) {
  return !isReservedFolder(folder) && folder != static_cast<uint32_t>(optionFolder);
}

TakeResult takeDefinition(const std::vector<TransferInfo>& list, const TakeInput& in) {
  TakeResult r;
  switch (in.pick) {
    case TreePick::None:
    case TreePick::OtherRoot:
    case TreePick::Placeholder:
      r.message = 61262;
      return r;
    case TreePick::ServerItem:
      r.message = 61263;
      return r;
    case TreePick::Folder:
      break;
  }
  if (in.destinations.empty() || in.destinationMissing) {
    r.message = 61264;
    return r;
  }
  if (checkDuplicatedTransfer(list, in.edited, in.server.FUName, in.server.SlmId,
                              in.folder.number)) {
    r.message = 61334;
    return r;
  }
  TransferInfo t;
  // An index of -1 or one past the end keeps the default FileSystem.
  if (in.edited >= 0 && static_cast<size_t>(in.edited) < list.size())
    t.FileSystem = list[static_cast<size_t>(in.edited)].FileSystem;
  t.SlmId = in.server.SlmId;
  t.hFU = in.server.hFU;
  t.HostName = in.server.HostName;
  t.FUName = in.server.FUName;
  // 64 bytes is below the 77 that cutPassword allows, so saving does not shorten the password
  // again.
  t.Password = limitBytes(in.password, kPasswordBytes);
  t.FolderId = in.folder.number;
  t.FolderComment = in.folder.comment;
  t.destinations = in.destinations;
  t.OwnerName = limitBytes(in.owner, kOwnerBytes);
  t.Comment = limitBytes(in.comment, kCommentBytes);
  t.State = 1;
  // Has to come before the move below, which leaves t.destinations unspecified.
  r.destinationText = destinationText(t.destinations);
  r.definition = std::move(t);
  return r;
}

}  // namespace qelwmcpy
