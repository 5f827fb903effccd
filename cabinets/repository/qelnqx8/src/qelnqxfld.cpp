// qelnqxfld.cpp - the version-8 view of the shared folder record.
#include "qelnqxfld.h"

#include "qelwl.h"

namespace qelnqx {

namespace {
// Fills the gaps in folder records and settings for this cabinet. An unset optional field is the
// sign that a value is missing, so adopting a record twice changes nothing the second time.
constexpr const char* kModule = "qelncfld";
constexpr const char* kSig = "adoptRecord(QelncFolderInfo*)";
}  // namespace

void adoptRecord(QelncFolderInfo* r) {
  if (!r->fldQxItemPid) r->fldQxItemPid = std::string();
  if (!r->attrExtCount) r->attrExtCount = 0;
  for (QelncAttrMapping& m : r->mappings) {
    if (!m.qxDefault) m.qxDefault = std::string();
  }
  for (QelncDllInfo& d : r->dlls) {
    if (d.textEnable) continue;
    // Traced before the reset, because the old content class is lost once dataFormat becomes 0.
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                "folder %u: library %s has content class %u, not a MIME type: data format 0",
                r->id, d.filename.c_str(), d.dataFormat);
    d.textEnable = 0;
    d.dataFormat = 0;
  }
}

void adoptList(QelncFolderList* list) {
  // The ids are gathered first, so the records are changed through findFolderById and not while
  // folders() is being walked.
  std::vector<uint32_t> ids;
  for (const auto& [id, r] : list->folders()) ids.push_back(id);
  for (uint32_t id : ids) adoptRecord(list->findFolderById(id));
}

const QelncFolderInfo* findFolderByItemPid(const QelncFolderList& list, const std::string& pid) {
  for (const auto& [id, r] : list.folders()) {
    if (r.fldQxItemPid.value_or("") == pid) return &r;
  }
  return nullptr;
}

void loadSettings(QelncOptions* settings) {
  *settings = QelncOptions{};
  settings->defaultFolderClass = "NOINDEX";
  settings->defaultDocumentClass = "NOINDEX";
  settings->helpFile = "qeln.chm";
  qelnc::loadOptions(settings, kMimeValue);
}

}  // namespace qelnqx
