// qelwmfio.h - the cabinet registration page's model over the cabinet list: its lines, what a
// selection shows and allows, and Add, describe (dialog 2003), Save of a comment, Modify,
// Delete and Reset. Every change goes to the cabinet list at once (and so to the registry),
// whatever the sheet ends with. The cabinets are reached only through their entry points.
//
// The system cabinet (FioId 1) is never deleted here, and Reset never leaves the list without
// it. A refused change writes nothing and names its reason as a text id of the document
// manager's string table.
//
// Threads: the GUI thread, while the functional unit is stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelwfiol.h"

// Texts of the page's messages.
enum : int {
  QELWM_TXT_ALREADY_REGISTERED = 336,
  QELWM_TXT_NOT_A_CABINET_FILE = 337,
  QELWM_TXT_DELETE_CAPTION = 412,
  QELWM_TXT_DELETE_QUESTION = 413,
  QELWM_TXT_RESET_CAPTION = 430,
  QELWM_TXT_RESET_QUESTION = 431,
  QELWM_TXT_NOT_LOADABLE = 7002,
  QELWM_TXT_NO_ENTRY_POINT = 7003,
  QELWM_TXT_SECOND_SYSTEM = 7004,
  QELWM_TXT_NO_NUMBER = 7005,
  QELWM_TXT_REGISTRY_WRITE = 7006,
  QELWM_TXT_SYSTEM_KEPT = 7007,
  QELWM_TXT_NO_INSTALLED_SET = 7008
};

// A cabinet's title as the page shows it: qelDfGetModuleTitle into size bytes, "?????" when
// the cabinet has none or it fails.
std::string qelwmModuleTitle(const QelwfFioInfo& e, int size);

struct QelwmFioLine {
  uint32_t fioId = 0;
  std::string title;
};

// What the page shows for the selected line (everything empty and false for none).
struct QelwmFioSelection {
  std::string title;
  std::string path;
  std::string comment;
  bool canDelete = false;  // a registration is selected that is not the system cabinet
  bool canModify = false;  // a registration is selected
};

class QelwmFioPage {
 public:
  explicit QelwmFioPage(QelwfFioList* list) : list_(list) {}

  // One line per cabinet not marked skipEntry, in the list's order.
  std::vector<QelwmFioLine> lines() const;
  // What a selection of this key shows (0: no selection).
  QelwmFioSelection select(uint32_t fioId) const;

  // Add with a chosen file: 0 with *key the new registration, or the text id of the refusal,
  // with nothing registered: not a ".so" file (any case) 337, already registered 336, a
  // library without a title entry point 337, and the cabinet list's reasons (7002 to 7006).
  int add(const std::string& path, uint32_t* key);

  // Dialog 2003: the comment and flag the dialog opens with, and whether it offers "Register
  // folders" (a cabinet with qelDfConfigModule that is not the system cabinet).
  std::string comment(uint32_t fioId) const;
  bool folderCreation(uint32_t fioId) const;
  bool offersRegisterFolders(uint32_t fioId) const;
  // Dialog 2003's OK: stores the comment (cut to 255 bytes) and the flag. 0 or a list code.
  int describe(uint32_t fioId, const std::string& comment, bool folderCreation);
  // Save (2048): stores the comment and keeps the registration's folder-creation flag.
  int saveComment(uint32_t fioId, const std::string& comment);

  // Modify (2043) and "Register folders": the cabinet's own configuration, modal over owner.
  // The cabinet's result, or -1 when it has no configuration.
  int configure(uint32_t fioId, intptr_t owner);

  // The delete question (text 413 with the title, at most 127 bytes; a long title is cut so
  // that the question stays whole).
  std::string deleteQuestion(uint32_t fioId) const;
  // Delete: the cabinet's qelDfDeleteModule (it removes its own data and settings), then the
  // registration. 0, QELWM_TXT_SYSTEM_KEPT for the system cabinet (nothing is called), or a list
  // code (the registration stays).
  int remove(uint32_t fioId);

  // Reset: the installed set again (system cabinet 1, then the file and print cabinets). When
  // the installed directory is unknown or holds no system cabinet, nothing changes and
  // QELWM_TXT_NO_INSTALLED_SET is returned.
  int reset();

 private:
  QelwfFioList* list_;
};
