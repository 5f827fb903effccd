// qelwkcfg.h - the model of dialog 300, "System Folder Configuration": the System Folder's
// values as the dialog shows them, and the checks of its OK button. Qt-free; the dialog
// (qelwkdlg.cpp) only shows the fields and forwards OK.
//
// The model edits the settings record it is given (folder 30000's description and data
// directory) and nothing else; the caller saves the record. One model belongs to one dialog
// on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qelwkopt.h"

namespace qelwk {

// Longest inputs of the dialog's controls, in characters.
inline constexpr int kFolderIdMaxChars = 5;
inline constexpr int kDirectoryMaxChars = 256;
inline constexpr int kTextMaxChars = 1024;
// Longest directory OK takes, in bytes.
inline constexpr int kDirectoryMaxBytes = 260;

// The dialog's four fields as texts (UTF-8).
struct ConfigFields {
  std::string folderId;   // control 302
  std::string directory;  // control 301
  std::string owner;      // control 303
  std::string comment;    // control 304
};

class SystemFolderConfig {
 public:
  // The record must outlive the model.
  explicit SystemFolderConfig(QelwkOptions* options) : options_(options) {}

  // The fields as the dialog opens: the System Folder's number, directory, owner and comment.
  ConfigFields fields() const;

  // OK: checks the fields and, when they pass, writes them into the record: the number, the
  // directory, owner and comment (each at most 1024 bytes, cut before a UTF-8 character that
  // does not fit), the creation time now and the two reserved words 0. Returns 0, or the id of
  // the message to show over the title "Input Error" while the dialog stays open (the record is
  // then unchanged): 101 "Folder ID is invalid" when the number is not the System Folder's
  // (the registry index, the data directories and every caller know the folder as 30000, so no
  // other number is taken), 102 "Directory name is invalid" when the directory is longer than
  // kDirectoryMaxBytes (it is never shortened), is not absolute, or does not name an existing
  // directory.
  int accept(const ConfigFields& fields);

 private:
  QelwkOptions* options_;
};

}  // namespace qelwk
