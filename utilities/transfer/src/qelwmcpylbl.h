// qelwmcpylbl.h - the texts the windows show for servers, folders and destinations: the server
// column of the transfer list and the log, the tree's server items, folder labels and the
// destination column. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelwmcpydef.h"

namespace qelwmcpy {

// "name(Local)" (string 61349) for a zero identifier, else "name(a.b.c.d)".
std::string serverLabel(const SLMID& id, const std::string& name);

// "FUName(HostName)" with a host name, else serverLabel(id, FUName).
std::string serverText(const std::string& FUName, const std::string& HostName, const SLMID& id);
inline std::string serverText(const TransferInfo& t) {
  return serverText(t.FUName, t.HostName, t.SlmId);
}

// "%u(%s)" of number and comment, "%u" with an empty comment.
std::string folderLabel(uint32_t number, const std::string& comment);

// Each destination as folderLabel, joined by ", ".
std::string destinationText(const std::vector<DocumentManagerInfo>& destinations);

// The caption of the definition dialog in properties mode: the server text "%s（%s）", string
// 61381, a blank, the folder text "%u（%s）", a blank and string 61363 (full-width brackets).
std::string propertiesCaption(const TransferInfo& t);

}  // namespace qelwmcpy
