// qelwmcpycfg.h - definitions files: the transfer definitions and four options in an INI file
// that an operator carries to this or another machine.
//
// Sections "Varnok_DTU_Transfer<n>" (SrcSlmID as a struct with its check byte, SrcHostName,
// SrcFUName, SrcFolderID, OwnerName, Comment, SrcFolderPassword, SrcFolderPasswordHex,
// TrgFolderID) and "Varnok_DTU_Option" (Interval, TimeOut, MaxLog, ShowDM). The password is
// written as its scrambled bytes in hexadecimal (SrcFolderPasswordHex), so that a byte that
// scrambles to 0, CR or LF survives; SrcFolderPassword is left empty and still read in its
// older forms. The file is written to a new file with mode 0600 and renamed over the old one.
// The operator's answers and the messages go through a Prompt. Runs on the caller's thread.
#pragma once

#include <string>
#include <vector>

#include "qelwmcpydef.h"
#include "qelwmcpymdl.h"

namespace qelwmcpy {

enum class Answer { Yes, No, Cancel };

class Prompt {
 public:
  virtual ~Prompt() = default;
  // A question: 61365 (Yes or No) and 61370 (Yes, No or Cancel); text is the whole message.
  virtual Answer ask(int id, const std::string& text) = 0;
  // A message without a choice.
  virtual void tell(int id, const std::string& text) = 0;
};

inline constexpr const char* kTransferSection = "Varnok_DTU_Transfer";
inline constexpr const char* kOptionSection = "Varnok_DTU_Option";

// Writes the definitions and options of the model to path. 0, or the errno value of the
// failed write (reported through the prompt; the old file is then unchanged).
int SaveMain(const std::string& path, const Settings& settings, Prompt& prompt);

// Reads path into the model: the options, then every transfer section, asking about sources
// already defined; the joined list is written to the registry and read back (which fills the
// destination comments from dmFolders). 0 when the file was taken (wholly or with sections
// refused), -1 when nothing changed or the loading stopped.
int LoadMain(const std::string& path, Settings& settings,
             const std::vector<DocumentManagerInfo>& dmFolders, Prompt& prompt);

}  // namespace qelwmcpy
