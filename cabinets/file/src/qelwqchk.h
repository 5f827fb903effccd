// qelwqchk.h - the one validator of a file-cabinet folder: the checks of the registration
// dialog (300), of its detail dialog (500) and of every folder the settings import reads.
// Each check returns 0 or the id of the message that names the fault (the title of every such
// message is string 100). Qt-free; safe from any thread (it reads the file system and the list
// it is given, which the caller owns).
#pragma once

#include <cstdint>
#include <string>

#include "qelwqlst.h"

namespace qelwq {

// Folder numbers the dialogs and the import take: 1..2147483647, so that a number never turns
// negative in the cabinet interface's int arguments.
inline constexpr uint64_t kQelwqFolderIdMax = 2147483647;
// Longest time-out, in seconds.
inline constexpr uint64_t kQelwqTimeoutMax = 3600;

// The output formats a conversion library may produce, in the order of the dialog's list.
inline constexpr uint32_t kQelwqLibraryFormats[] = {1011, 1012, 1013, 1014, 1017, 1018, 1600};

// 0 for 1..2147483647, else 101.
int checkFolderNumber(uint64_t number);
// An existing directory (102; also for a path longer than 260 bytes or empty) that is not
// read-only (104: no write permission bit at all, or a file system mounted read-only).
int checkTargetDirectory(const std::string& dir);
// 114 when a folder of the list other than self has this display name (not empty).
int checkNameUnique(const QelwqFolderList& list, uint32_t self, const std::string& comment);
// 103 for a DataFormat above 2; 105 for a DataFileName above 3.
int checkDataFormat(uint64_t format);
int checkNameFormat(uint64_t format);
// 113 when the user string holds one of : " < > \ / * ? | or is longer than 8 bytes.
int checkUserString(const std::string& userString);
// A library name given: an existing file that is not a directory, at most 260 bytes (106); an
// output format of kQelwqLibraryFormats (107).
int checkLibrary(const std::string& name, uint64_t format);
// An application given: an existing file that is not a directory, at most 260 bytes (108).
int checkApplication(const std::string& name);
// A working directory given: an existing directory (109) that is not read-only (110).
int checkWorkDirectory(const std::string& dir);
// 116 above 3600 seconds.
int checkTimeout(uint64_t seconds);

// Every check of both dialogs, in their order, on a whole record (the import): the number, the
// target directory, the display name among the list's other folders, the formats, the user
// string (format 2 only), the library (when named), the application, its working directory
// and time-out (when named), and the texts' lengths (QELWQ_IDS_TOO_LONG). 0 or the message id.
int checkFolder(const QelwqFolderInfo& record, const QelwqFolderList& list);

// The directory part of a path (before its last '/'); "/" for a file in the root; empty when
// the path has no '/'.
std::string directoryOf(const std::string& path);

}  // namespace qelwq
