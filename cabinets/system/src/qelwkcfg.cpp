// qelwkcfg.cpp - the checks and the values of dialog 300.
#include "qelwkcfg.h"

#include <sys/stat.h>

#include "qeldfutil.h"
#include "qelresutf8.h"
#include "qelwktxt.h"

namespace qelwk {
namespace {

constexpr int kSystem = 0;  // the System Folder's index in the record

// A decimal number of 1 to 5 digits, nothing else.
bool parseNumber(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > static_cast<std::size_t>(kFolderIdMaxChars)) return false;
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  *out = n;
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && path.find('\0') == std::string::npos &&
         ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ConfigFields SystemFolderConfig::fields() const {
  const QelDfFolderDescription& d = options_->folder[kSystem];
  ConfigFields f;
  f.folderId = std::to_string(d.FolderID);
  f.directory = options_->directory[kSystem];
  f.owner = qeldf::owner(d);
  f.comment = qeldf::comment(d);
  return f;
}

int SystemFolderConfig::accept(const ConfigFields& fields) {
  uint32_t number = 0;
  if (!parseNumber(fields.folderId, &number) ||
      number != static_cast<uint32_t>(kFolders[kSystem].number))
    return kStrBadFolderId;
  // A directory longer than the record takes is refused whole: a shortened one could name
  // another existing directory.
  const std::string& dir = fields.directory;
  if (dir.size() > static_cast<std::size_t>(kDirectoryMaxBytes) || dir.empty() || dir[0] != '/' ||
      !isDirectory(dir))
    return kStrBadDirectory;

  QelDfFolderDescription& d = options_->folder[kSystem];
  d.FolderID = number;
  options_->directory[kSystem] = dir;
  const std::string owner(qelres::cutUtf8(fields.owner, QELDF_TEXT_SIZE));
  const std::string comment(qelres::cutUtf8(fields.comment, QELDF_TEXT_SIZE));
  qeldf::setOwner(d, owner.data(), static_cast<int>(owner.size()));
  qeldf::setComment(d, comment.data(), static_cast<int>(comment.size()));
  qeldf::stampNow(d.FolderCreateDateTime);
  d.Reserved1 = 0;
  d.Reserved2 = 0;
  return 0;
}

}  // namespace qelwk
