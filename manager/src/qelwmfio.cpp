// qelwmfio.cpp - the cabinet registration page's model.
#include "qelwmfio.h"

#include <unistd.h>

#include <strings.h>

#include <vector>

#include "qelresutf8.h"
#include "qelwl.h"
#include "qelwmtxt.h"

namespace {

// Carries out the registration page's actions on a borrowed cabinet list and keeps no copy of it.
// Each method looks the cabinet up again by its key, so a registration that has gone gives an
// empty value, false or an error code. Optional entry points are tested for null before they are
// called. Adding and resetting check what they can before they change the list.
constexpr const char* kSrc = "qelwmfio";
constexpr size_t kQuestionBytes = 127;

// The cabinet list's reason of a refused registration, as the text the page shows.
int reasonText(int why) {
  // The default covers a failed registry write and also any reason not listed here.
  switch (why) {
    case QELWF_ADD_NOT_LOADABLE: return QELWM_TXT_NOT_LOADABLE;
    case QELWF_ADD_NOT_CABINET: return QELWM_TXT_NO_ENTRY_POINT;
    case QELWF_ADD_SECOND_SYSTEM: return QELWM_TXT_SECOND_SYSTEM;
    case QELWF_ADD_NO_NUMBER: return QELWM_TXT_NO_NUMBER;
    case QELWF_ADD_INVALID: return QELWM_TXT_NOT_A_CABINET_FILE;
    default: return QELWM_TXT_REGISTRY_WRITE;
  }
}

// The dot must come after the last slash, so that a directory's dot does not count:
// "/opt/v1.2/cab" has no extension. "cab.SO" passes, while "cab.so.1" fails because only the part
// after the last dot is compared.
bool hasLibraryExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return strcasecmp(path.c_str() + dot + 1, "so") == 0;
}

}  // namespace

std::string qelwmModuleTitle(const QelwfFioInfo& e, int size) {
  if (e.entries.qelDfGetModuleTitle == nullptr || size < 1) return "?????";
  // The buffer is one byte longer than the size the cabinet is told, and that byte is set to zero
  // again after the call. A title that fills the whole size without a terminator still ends there.
  std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
  if (e.entries.qelDfGetModuleTitle(buf.data(), size) != 0) return "?????";
  buf[static_cast<size_t>(size)] = '\0';
  return buf.data();
}

std::vector<QelwmFioLine> QelwmFioPage::lines() const {
  std::vector<QelwmFioLine> out;
  for (QelwfFioInfo* e = list_->nextFio(0); e != nullptr; e = list_->nextFio(e->FioId)) {
    if (e->skipEntry != 0) continue;
    out.push_back({e->FioId, qelwmModuleTitle(*e, 128)});
  }
  return out;
}

QelwmFioSelection QelwmFioPage::select(uint32_t fioId) const {
  QelwmFioSelection s;
  const QelwfFioInfo* e = fioId != 0 ? list_->findFio(fioId) : nullptr;
  if (e == nullptr) return s;
  s.title = qelwmModuleTitle(*e, 128);
  s.path = e->dllPath;
  s.comment = e->fioDesc;
  // The system cabinet can be modified but not deleted.
  s.canDelete = e->FioId != kQelwfSystemFioId;
  s.canModify = true;
  return s;
}

// The file name and the duplicate check come first, since neither needs a registration. Every
// refusal leaves *key at 0.
int QelwmFioPage::add(const std::string& path, uint32_t* key) {
  *key = 0;
  if (!hasLibraryExtension(path)) return QELWM_TXT_NOT_A_CABINET_FILE;
  if (list_->isExist(path.c_str()) != 0) return QELWM_TXT_ALREADY_REGISTERED;
  int why = QELWF_ADD_OK;
  const uint32_t id = list_->addFio(path.c_str(), "", &why);
  if (id == 0) {
    QELWL_TRACE(kSrc, __LINE__, "QelwmFioPage::add()", QELWL_LEVEL_FAILURE,
                "%s not registered (reason %d)", path.c_str(), why);
    return reasonText(why);
  }
  // The title entry point can be looked at only in the finished registration, so a library without
  // one is registered first and then taken out again.
  const QelwfFioInfo* e = list_->findFio(id);
  if (e == nullptr || e->entries.qelDfGetModuleTitle == nullptr) {
    list_->deleteFio(id);
    return QELWM_TXT_NOT_A_CABINET_FILE;
  }
  *key = id;
  return 0;
}

std::string QelwmFioPage::comment(uint32_t fioId) const {
  const QelwfFioInfo* e = list_->findFio(fioId);
  return e != nullptr ? e->fioDesc : std::string();
}

bool QelwmFioPage::folderCreation(uint32_t fioId) const {
  const QelwfFioInfo* e = list_->findFio(fioId);
  return e != nullptr && e->folderCreation != 0;
}

bool QelwmFioPage::offersRegisterFolders(uint32_t fioId) const {
  const QelwfFioInfo* e = list_->findFio(fioId);
  return e != nullptr && e->FioId != kQelwfSystemFioId && e->entries.qelDfConfigModule != nullptr;
}

int QelwmFioPage::describe(uint32_t fioId, const std::string& comment, bool folderCreation) {
  // A plain cut at a byte count could split a multi-byte character.
  const std::string cut(qelres::cutUtf8(comment, kQelwfMaxComment));
  return list_->changeFioDesc(fioId, cut.c_str(), folderCreation ? 1 : 0);
}

int QelwmFioPage::saveComment(uint32_t fioId, const std::string& comment) {
  // The registration keeps its folder-creation flag: clearing it here would silently send
  // CreateFolder elsewhere.
  return describe(fioId, comment, folderCreation(fioId));
}

int QelwmFioPage::configure(uint32_t fioId, intptr_t owner) {
  // An unknown key gives -1, as a missing entry point does.
  const QelwfFioInfo* e = list_->findFio(fioId);
  if (e == nullptr || e->entries.qelDfConfigModule == nullptr) return -1;
  return e->entries.qelDfConfigModule(owner);
}

std::string QelwmFioPage::deleteQuestion(uint32_t fioId) const {
  const QelwfFioInfo* e = list_->findFio(fioId);
  const std::string title = e != nullptr ? qelwmModuleTitle(*e, 128) : "?????";
  const std::string format = kQelwmStrings.text(QELWM_TXT_DELETE_QUESTION);
  // The title replaces the first "%s" as plain text, so percent signs in a title have no effect.
  const size_t at = format.find("%s");
  if (at == std::string::npos) return std::string(qelres::cutUtf8(format, kQuestionBytes));
  const size_t fixed = format.size() - 2;
  // The title gets what the fixed text leaves over. A 42-byte format has 40 fixed bytes besides
  // "%s", so 87 bytes of title fit into the 127.
  const size_t room = fixed < kQuestionBytes ? kQuestionBytes - fixed : 0;
  return format.substr(0, at) + std::string(qelres::cutUtf8(title, room)) +
         format.substr(at + 2);
}

int QelwmFioPage::remove(uint32_t fioId) {
  const QelwfFioInfo* e = list_->findFio(fioId);
  if (e == nullptr) return QELWF_RC_NOT_FOUND;
  if (e->FioId == kQelwfSystemFioId) return QELWM_TXT_SYSTEM_KEPT;
  // The cabinet is called while it is still registered. Its result is only traced: a failed
  // clean-up does not keep the registration.
  if (e->entries.qelDfDeleteModule != nullptr) {
    const int rc = e->entries.qelDfDeleteModule();
    QELWL_TRACE(kSrc, __LINE__, "QelwmFioPage::remove()", QELWL_LEVEL_CALL,
                "qelDfDeleteModule of %u: %d", fioId, rc);
  }
  return list_->deleteFio(fioId);
}

int QelwmFioPage::reset() {
  std::string dir = list_->cabinetDirectory();
  if (dir.empty()) return QELWM_TXT_NO_INSTALLED_SET;
  if (dir.back() != '/') dir += '/';
  // Checked before resetList() is called, so that the present registrations survive when there is
  // nothing to put in their place.
  if (::access((dir + kQelwfSystemCabinetFile).c_str(), R_OK) != 0) {
    QELWL_TRACE(kSrc, __LINE__, "QelwmFioPage::reset()", QELWL_LEVEL_FAILURE,
                "no system cabinet in %s: the registrations are kept", dir.c_str());
    return QELWM_TXT_NO_INSTALLED_SET;
  }
  const int rc = list_->resetList();
  return rc == QELWF_RC_OK ? 0 : QELWM_TXT_NO_INSTALLED_SET;
}
