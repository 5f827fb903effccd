// qelncopt.cpp - loading and saving the repository cabinets' module settings.
#include "qelncopt.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>

#include "qeldf.h"
#include "qelreg.h"
#include "qelwl.h"
#include "qelwqtmp.h"

// Without the self test, assign would wipe the very text it is about to copy.
QelncSecret& QelncSecret::operator=(const QelncSecret& other) {
  if (this != &other) assign(other.text_);
  return *this;
}

// The old text is overwritten first, because a longer new text could move the string to another
// buffer and leave the old bytes in freed memory.
void QelncSecret::assign(const std::string& text) {
  wipe();
  text_ = text;
}

void QelncSecret::wipe() {
  // explicit_bzero is not optimised away as a plain memset may be. It must run before clear(),
  // after which size() is 0 and nothing would be overwritten.
  if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
  text_.clear();
  text_.shrink_to_fit();
}

namespace qelnc {

namespace {

constexpr const char* kModule = "qelncreg";  // the trace source name operators know
constexpr size_t kTextMax = 260;

// The caller hands in its own signature and line, so the trace points to the load or save that
// failed.
int openOrCreate(const char* signature, int line) {
  qelreg::Registry& reg = qelreg::Registry::machine();
  if (reg.openKey(kQelncCabinetKey) == qelreg::kOk) return QELDF_RC_OK;
  if (reg.createKey(kQelncCabinetKey) == qelreg::kOk) return QELDF_RC_OK;
  QELWL_TRACE(kModule, line, signature, QELWL_LEVEL_FAILURE, "registry : open key error");
  return QELDF_RC_NO_HANDLE;
}

// A REG_SZ of at most kTextMax bytes; false when missing, of another type or too long.
bool readText(const char* name, std::string* out) {
  std::string v;
  if (qelreg::Registry::machine().getString(kQelncCabinetKey, name, &v) != qelreg::kOk) {
    return false;
  }
  if (v.size() > kTextMax) return false;
  *out = std::move(v);
  return true;
}

// Nine digits at most, so strtoul cannot overflow even where unsigned long has 32 bits.
bool isNumber(const std::string& s) {
  return !s.empty() && s.size() <= 9 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Registry names sort as text, which would put "10" before "2". Here "10", "b", "2", "a" becomes
// "2", "10", "b", "a": numbers first by value, other names after them in the order they came.
void sortNumerically(std::vector<std::string>* names) {
  std::stable_sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
    const bool na = isNumber(a), nb = isNumber(b);
    if (na != nb) return na;
    if (!na) return false;
    return std::strtoul(a.c_str(), nullptr, 10) < std::strtoul(b.c_str(), nullptr, 10);
  });
}

// Reads the conversion table in numeric key order, creating the key if need be. classValue names
// the value that holds the content class, so callers can read different classes from the same
// entries. An entry lacking either number is skipped. Failures come back as registry codes.
int loadConvList(std::vector<QelncConv>* list, const char* classValue) {
  list->clear();
  qelreg::Registry& reg = qelreg::Registry::machine();
  const std::string key = qelreg::joinKey(kQelncCabinetKey, "Conv");
  int rc = reg.createKey(key);
  if (rc != qelreg::kOk) return rc;
  std::vector<std::string> names;
  rc = reg.subkeys(key, &names);
  if (rc != qelreg::kOk) return rc;
  sortNumerically(&names);
  for (const std::string& name : names) {
    const std::string sub = qelreg::joinKey(key, name);
    QelncConv c;
    if (reg.getDword(sub, "salDataFormat", &c.salDataFormat) != qelreg::kOk) continue;
    if (reg.getDword(sub, classValue, &c.qxContentCls) != qelreg::kOk) continue;
    list->push_back(c);
  }
  return QELDF_RC_OK;
}

int loadOptions(QelncOptions* record, const char* classValue) {
  static const char* sig = "loadOptions(QelncOptions*)";
  int rc = openOrCreate(sig, __LINE__);
  if (rc == QELDF_RC_OK) {
    std::string v;
    // A missing Directory leaves the caller's value standing, while the other three values are
    // replaced in any case.
    if (readText("Directory", &v)) record->Directory = v;
    if (!readText("TempDirectory", &v) || v.empty()) v = qelwq::systemTempDirectory();
    record->TempDirectory = v;
    // After a failed read, v still holds the temporary directory, hence the explicit empty string.
    record->LastServer = readText("LastServer", &v) ? v : std::string();
    record->LastUser = readText("LastUser", &v) ? v : std::string();
  } else if (record->TempDirectory.empty()) {
    record->TempDirectory = qelwq::systemTempDirectory();
  }
  // The conversions are loaded even when the main key failed; the first error is the one returned.
  const int conv = loadConvList(&record->conversions, classValue);
  return rc != QELDF_RC_OK ? rc : conv;
}

int saveOptions(const QelncOptions& record) {
  static const char* sig = "saveOptions(const QelncOptions&)";
  const int rc = openOrCreate(sig, __LINE__);
  if (rc != QELDF_RC_OK) return rc;
  qelreg::Registry& reg = qelreg::Registry::machine();
  reg.setString(kQelncCabinetKey, "Directory", record.Directory);
  reg.setString(kQelncCabinetKey, "TempDirectory", record.TempDirectory);
  reg.setString(kQelncCabinetKey, "LastServer", record.LastServer);
  reg.setString(kQelncCabinetKey, "LastUser", record.LastUser);
  return QELDF_RC_OK;
}

// The first match wins, so with duplicate formats the lowest numbered key decides. 0 means no
// entry.
uint32_t conversionClass(const std::vector<QelncConv>& list, uint32_t format) {
  for (const QelncConv& c : list) {
    if (c.salDataFormat == format) return c.qxContentCls;
  }
  return 0;
}

}  // namespace qelnc
