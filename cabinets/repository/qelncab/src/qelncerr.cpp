// qelncerr.cpp - the texts of the version-7 repository's results.
#include "qelncerr.h"

#include <cstdio>

#include "klv.h"
#include "qelncqx.h"
#include "qelnctxt.h"

namespace qelnc {

namespace {

// The codes klv gives, each once: the logon warnings, the database failure, the item in use,
// the list that does not fit, and the repository's own codes.
constexpr QxMessageRow kRows[] = {
    {3355, 'W'}, {3356, 'W'}, {3357, 'W'}, {6056, 'A'}, {6250, 'E'}, {8175, 'E'},
    {7001, 'E'}, {7002, 'E'}, {7003, 'E'}, {7004, 'E'}, {7005, 'E'}, {7006, 'E'},
    {7007, 'E'}, {7008, 'E'}, {7009, 'E'}, {7010, 'E'}, {7011, 'E'}, {7012, 'E'},
    {7013, 'E'}, {7014, 'E'}, {7015, 'E'}, {7016, 'E'}, {7017, 'E'}, {7018, 'E'},
    {7019, 'E'},
};

}  // namespace

std::span<const QxMessageRow> messageTable() { return kRows; }

bool repositoryMessageText(int32_t rc, int32_t ext, char* buf, size_t size) {
  const QxMessageRow* row = nullptr;
  for (const QxMessageRow& r : kRows) {
    if (r.code == rc) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) return false;
  std::string out;
  if (rc == 6056) {
    out = formatText(text(QELNC_IDS_REPO_6056),
                     {std::to_string(static_cast<uint32_t>(ext)),
                      std::to_string(static_cast<uint32_t>(getLastReasonCode()))});
  } else if (rc == 6288) {
    out = formatText(text(QELNC_IDS_REPO_6288), {std::to_string(static_cast<uint32_t>(ext))});
  } else {
    char id[24];
    std::snprintf(id, sizeof id, "KLV%d%c: ", static_cast<int>(rc), row->severity);
    out = std::string(id) + klv::klvResultText(rc);
  }
  copyCut(out, buf, size);
  return true;
}

std::string repositoryErrorText(int32_t rc, int32_t ext) {
  if (rc == 0) return {};
  char buf[512];
  if (!repositoryMessageText(rc, ext, buf, sizeof buf)) QX_errorText(rc, ext, buf, sizeof buf);
  return buf;
}

}  // namespace qelnc
