// qelwmcpylbl.cpp - texts of servers, folders and destinations.
#include "qelwmcpylbl.h"

#include "qelwmcpytxt.h"

namespace qelwmcpy {

namespace {

// Builds display texts by plain concatenation, with no state kept between calls. A server is named
// by its host name if there is one, else by its identifier, whose dotted form uses bytes 1 to 4
// and leaves out byte 0.
std::string dotted(const SLMID& id) {
  return std::to_string(id.bytes[1]) + "." + std::to_string(id.bytes[2]) + "." +
         std::to_string(id.bytes[3]) + "." + std::to_string(id.bytes[4]);
}

}  // namespace

std::string serverLabel(const SLMID& id, const std::string& name) {
  if (isZeroSlmId(id)) return name + "(" + kQelwmcpyStrings.text(61349) + ")";
  return name + "(" + dotted(id) + ")";
}

std::string serverText(const std::string& FUName, const std::string& HostName, const SLMID& id) {
  // The host name wins even when the identifier is zero.
  if (!HostName.empty()) return FUName + "(" + HostName + ")";
  return serverLabel(id, FUName);
}

std::string folderLabel(uint32_t number, const std::string& comment) {
  if (comment.empty()) return std::to_string(number);
  return std::to_string(number) + "(" + comment + ")";
}

std::string destinationText(const std::vector<DocumentManagerInfo>& destinations) {
  std::string out;
  for (const DocumentManagerInfo& d : destinations) {
    // The separator goes in before every item but the first, so an empty list gives an empty text.
    if (!out.empty()) out += ", ";
    out += folderLabel(d.FolderId, d.FolderComment);
  }
  return out;
}

std::string propertiesCaption(const TransferInfo& t) {
  // Written as UTF-8 bytes, so the result does not depend on the source file's encoding.
  const char* open = "\xEF\xBC\x88";   // U+FF08
  const char* close = "\xEF\xBC\x89";  // U+FF09
  std::string server;
  // Same order of choice as serverText, repeated because the brackets differ.
  if (!t.HostName.empty()) server = t.FUName + open + t.HostName + close;
  else if (isZeroSlmId(t.SlmId)) server = t.FUName + open + kQelwmcpyStrings.text(61349) + close;
  else server = t.FUName + open + dotted(t.SlmId) + close;
  std::string folder = std::to_string(t.FolderId);
  if (!t.FolderComment.empty()) folder += open + t.FolderComment + close;
  return server + kQelwmcpyStrings.text(61381) + " " + folder + " " + kQelwmcpyStrings.text(61363);
}

}  // namespace qelwmcpy
