// qelnqxerr.cpp - the texts of the version-8 cabinet's results.
#include "qelnqxerr.h"

#include "qelncone.h"
#include "qelnctxt.h"
#include "qelnqxcon.h"
#include "qelnqxtxt.h"
#include "qelresutf8.h"

namespace qelnqx {

namespace {

// Turns result codes and the connector's last error text into bounded messages. errorMessage picks
// the string for a code, adds an excerpt or the range text and copies the whole into the caller's
// buffer, while repositoryErrorText starts from the connector's text and falls back to the bare
// codes.
constexpr size_t kTextMax = 511;

std::string cut(const std::string& s, size_t n) { return std::string(qelres::cutUtf8(s, n)); }

// The string id of a cabinet code, 0 for none.
int stringOf(int rc) {
  // The string ids run in step with the codes, so 2003 gives QELNC_IDS_ERR_2001 + 2; the block of
  // ids has to stay contiguous.
  if (rc >= 2001 && rc <= 2011) return QELNC_IDS_ERR_2001 + (rc - 2001);
  if (rc == 2012) return QELNC_IDS_LOGON_CANCELLED;
  if (rc == kQelncRcOtherCabinet) return QELNC_IDS_OTHER_CABINET;
  if (rc == kQxBadValue) return QELNC_IDS_ERR_2001;
  return 0;
}

bool excerpted(int rc) {
  return rc == 2001 || rc == 2002 || rc == 2003 || rc == 2010 || rc == 2011;
}

}  // namespace

std::string repositoryExcerpt(const std::string& e) {
  if (!e.empty() && e[0] == '[') {
    if (e.size() <= 26) return {};
    return "  (" + e.substr(18, 8) + ")";
  }
  const size_t colon = e.find(':');
  if (colon == std::string::npos) return {};
  std::string out = "  (" + e.substr(0, colon);
  const size_t semi = e.find(';');
  if (semi != std::string::npos) {
    // With "ABC: x; y KQR1234 z" the result is "  (ABC [KQR1234])".
    const size_t kqr = e.find("KQR", semi + 1);
    if (kqr != std::string::npos) out += " [" + e.substr(kqr, 7) + "]";
  }
  return out + ")";
}

std::string rangeMessage(const std::string& e) {
  return cut(qelnc::formatText(text(QELNQX_IDS_RANGE), {e}), kTextMax);
}

char* errorMessage(int rc, const std::string& last, char* buf, int size) {
  const int id = stringOf(rc);
  if (id == 0 || buf == nullptr || size <= 0) return nullptr;
  std::string out = cut(text(id), kTextMax);
  // The addition comes after the cut to kTextMax, so a long message cannot push it out; copyCut
  // then applies the caller's size.
  if (excerpted(rc)) out += repositoryExcerpt(last);
  if (rc == kQxBadValue) out += "  (" + rangeMessage(last) + ")";
  qelnc::copyCut(out, buf, static_cast<size_t>(size));
  return buf;
}

std::string repositoryErrorText(int32_t rc, int32_t code) {
  const std::string last = QX_getLastErrorText();
  std::string out = rc == kQxBadValue ? rangeMessage(last) : cut(last, kTextMax);
  if (!out.empty()) return out;
  out = "QX Error: RC=" + std::to_string(rc);
  if (code != 0) out += " ExtRC=" + std::to_string(code);
  return out;
}

}  // namespace qelnqx
