// qelwqdsc.h - the description file of a stored document: "<n>.DSC" in the folder's target
// directory, an INI file with the sections "DocumentDescription" and "DataFiles".
// Safe from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qelwq {

struct DocDescription {
  uint32_t docId = 0;
  std::string owner;
  std::string comment;
  std::time_t created = 0;     // written as the local "YYYYMMDDhhmmss"
  uint32_t blockNum = 0;       // the converted pages
  std::vector<std::string> files;  // full paths of the placed files, in order
};

// Writes "<docId>.DSC" into targetDir as a new file, synced: DocID, DocOwnerName, DocComment,
// DocCreateDateTime and DocBlockNum in "DocumentDescription", DATA1.. (the full paths) in
// "DataFiles", then DocSize (the sum of the placed files' sizes; a file that cannot be examined
// counts 0) in "DocumentDescription". Owner and comment are taken up to their first NUL; CR and
// LF become blanks. When an entry of that name exists already, in any letter case, nothing is
// written into it: "Create document description file failed" and 102. 110 (904 for a full
// disk) when the write fails (the new file is removed). *path receives the file's path.
int createDocDesc(const std::string& targetDir, const DocDescription& d, std::string* path);

}  // namespace qelwq
