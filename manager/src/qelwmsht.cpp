// qelwmsht.cpp - the option sheet's functional-unit and start pages.
#include "qelwmsht.h"

#include <cstring>

#include "qelresutf8.h"

namespace {

// Copies text into a field of size bytes, cut to max bytes at a character boundary.
template <size_t N>
void put(char (&field)[N], const std::string& text, size_t max) {
  static_assert(N > 0);
  // The smaller of max and N - 1 wins, which keeps one byte for the terminator: a 64-byte field
  // with a max of 255 takes at most 63 bytes.
  const std::string_view cut = qelres::cutUtf8(text, max < N - 1 ? max : N - 1);
  std::memcpy(field, cut.data(), cut.size());
  field[cut.size()] = '\0';
}

template <size_t N>
std::string get(const char (&field)[N]) {
  // strnlen stops at N, so a field filled to its last byte without a terminator is still read
  // within its bounds.
  return std::string(field, strnlen(field, N));
}

// A number read as the page reads it: leading decimal digits, anything else gives 0.
unsigned readUnsigned(const std::string& text) {
  unsigned long long v = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
    // Tested after each digit, so v cannot overflow its 64 bits however long the text is.
    // "4294967295" is kept, "4294967296" gives 0, and "12ab" gives 12.
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<unsigned>(v);
}

}  // namespace

bool qelwmReadTimeOut(const std::string& text, unsigned* seconds) {
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  // An empty or all-blank text is refused here, before b and e are used as positions.
  if (b == std::string::npos) return false;
  unsigned long v = 0;
  for (size_t i = b; i <= e; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
    // Leaving at the first value above the limit also bounds v for long inputs. " 120 " gives 120;
    // "3601", "-5" and "1 0" are refused, and *seconds is then left untouched.
    if (v > kQelwmMaxTimeOut) return false;
  }
  *seconds = static_cast<unsigned>(v);
  return true;
}

// The pages hold copies; the record itself is next touched by apply(), through options_.
QelwmOptionSheet::QelwmOptionSheet(QelwmOptions* options) : options_(options) {
  const QelwmOptions& o = *options;
  param.FUName = get(o.FUName);
  param.PhysicalLocation = get(o.PhysicalLocation);
  param.ContactPerson = get(o.ContactPerson);
  param.UserID = get(o.UserID);
  param.Password = get(o.Password);
  param.PreferedFUHandle = std::to_string(o.PreferedFUHandle);
  param.DataTransferTimeOut = std::to_string(o.DataTransferTimeOut);
  param.IdleTimeMax = std::to_string(o.IdleTimeMax);
  start.AutoStart = o.AutoStart != 0;
  start.StartDTU = o.StartDTU != 0;
}

// kRegistration sets no flag, since apply() has nothing to write for that page.
void QelwmOptionSheet::opened(Page page) {
  if (page == kParam) paramOpened_ = true;
  if (page == kStart) startOpened_ = true;
}

int QelwmOptionSheet::apply(Page* page) {
  unsigned data = 0;
  unsigned idle = 0;
  // Both time-outs are checked before the first field is written, so a refusal leaves no
  // half-changed record. When both are wrong, the data transfer time-out is reported first.
  if (paramOpened_) {
    if (!qelwmReadTimeOut(param.DataTransferTimeOut, &data)) {
      *page = kParam;
      return QELWM_TXT_DATA_TIMEOUT_RANGE;
    }
    if (!qelwmReadTimeOut(param.IdleTimeMax, &idle)) {
      *page = kParam;
      return QELWM_TXT_IDLE_TIMEOUT_RANGE;
    }
  }
  QelwmOptions& o = *options_;
  if (paramOpened_) {
    put(o.FUName, param.FUName, kQelwmFUNameBytes);
    put(o.PhysicalLocation, param.PhysicalLocation, kQelwmTextBytes);
    put(o.ContactPerson, param.ContactPerson, kQelwmTextBytes);
    put(o.UserID, param.UserID, kQelwmTextBytes);
    put(o.Password, param.Password, kQelwmTextBytes);
    o.PreferedFUHandle = readUnsigned(param.PreferedFUHandle);
    o.DataTransferTimeOut = data;
    o.IdleTimeMax = idle;
  }
  if (startOpened_) {
    o.AutoStart = start.AutoStart ? 1 : 0;
    o.StartDTU = start.StartDTU ? 1 : 0;
  }
  return 0;
}
