// qelwmreg.cpp - the options record's values as one table: name, type, field, buffer size,
// default.
#include "qelwmreg.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "qelsyssec.h"

namespace {

// Text and Secret are both character buffers in the record. They differ in the registry, where a
// Secret is stored in protected form.
enum class Kind { Text, Dword, Secret };

// One row describes one registry value and the field it belongs to. Offset and size let the load
// and save loops treat the fields alike, without naming them.
struct Value {
  const char* name;
  Kind kind;
  size_t offset;       // of the field in QelwmOptions
  uint32_t size;       // of the field (the registry read's buffer)
  const char* text;    // default of a text
  uint32_t number;     // default of a number
  uint32_t maximum;    // largest number taken (a larger one gives the default)
};

// No number exceeds it, so such a value is taken as it is.
constexpr uint32_t kAny = UINT32_MAX;
// Applies to DataTransferTimeOut and IdleTimeMax. A stored 3601 is not cut to 3600 but replaced by
// the default, 300 or 600.
constexpr uint32_t kTimeOutMax = 3600;

// In the order of loading; TraceLevel, the last, is never saved. Password has no default of the
// program: the set-up writes the installation's default into the registry.
constexpr Value kValues[] = {
    {"FUName", Kind::Text, offsetof(QelwmOptions, FUName), 64, "Varnok", 0, 0},
    {"PhysicalLocation", Kind::Text, offsetof(QelwmOptions, PhysicalLocation), 256,
     "Physical Location", 0, 0},
    {"ContactPerson", Kind::Text, offsetof(QelwmOptions, ContactPerson), 256, "Contact Person", 0,
     0},
    {"PreferedFUHandle", Kind::Dword, offsetof(QelwmOptions, PreferedFUHandle), 4, nullptr, 1,
     kAny},
    {"UserID", Kind::Text, offsetof(QelwmOptions, UserID), 256, "userid", 0, 0},
    {"Password", Kind::Secret, offsetof(QelwmOptions, Password), 256, "", 0, 0},
    {"DataTransferTimeOut", Kind::Dword, offsetof(QelwmOptions, DataTransferTimeOut), 4, nullptr,
     300, kTimeOutMax},
    {"IdleTimeMax", Kind::Dword, offsetof(QelwmOptions, IdleTimeMax), 4, nullptr, 600,
     kTimeOutMax},
    {"AutoStart", Kind::Dword, offsetof(QelwmOptions, AutoStart), 4, nullptr, 0, kAny},
    {"StartDTU", Kind::Dword, offsetof(QelwmOptions, StartDTU), 4, nullptr, 0, kAny},
    {"TraceLevel", Kind::Dword, offsetof(QelwmOptions, TraceLevel), 4, nullptr, 3, kAny},
};
// Leaves out the last row, so 10 of the 11 are saved. A new value that is to be saved must stand
// before TraceLevel.
constexpr size_t kSaved = sizeof kValues / sizeof kValues[0] - 1;

char* field(QelwmOptions* o, const Value& v) { return reinterpret_cast<char*>(o) + v.offset; }
const char* field(const QelwmOptions* o, const Value& v) {
  return reinterpret_cast<const char*>(o) + v.offset;
}

// Clears the whole buffer first, so nothing of a longer earlier text remains and the result is
// always terminated. With size 64, a text of 64 bytes or more is cut to 63. size must be at least
// 1.
void setText(char* dst, uint32_t size, std::string_view text) {
  std::memset(dst, 0, size);
  std::memcpy(dst, text.data(), text.size() < size ? text.size() : size - 1);
}

// A text that fits: REG_SZ and, without its terminator, at most size - 1 bytes.
bool readText(qelreg::Registry& reg, const char* name, uint32_t size, std::string* out) {
  std::string text;
  qelreg::Type type = qelreg::Type::None;
  uint32_t need = 0;
  // A null buffer asks only for type and length, so kMoreData is as good as kOk here. The type is
  // checked before the text is fetched.
  int rc = reg.getValue(kQelwmKey, name, &type, nullptr, &need);
  if ((rc != qelreg::kOk && rc != qelreg::kMoreData) || type != qelreg::Type::Sz) return false;
  rc = reg.getString(kQelwmKey, name, &text);
  // A text that does not fit is refused, not cut, and the caller then uses the default. An
  // embedded null byte is refused too, since the field would end there.
  if (rc != qelreg::kOk || text.size() >= size || text.find('\0') != std::string::npos)
    return false;
  *out = std::move(text);
  return true;
}

// Always leaves a terminated text in the field. A value that was never stored is normal and gives
// the default silently; the other failures also put a reason into the report, if the caller passed
// one.
void loadSecret(QelwmOptions* o, const Value& v, qelreg::Registry& reg, QelwmLoadReport* report) {
  std::string stored;
  std::string plain;
  char* dst = field(o, v);
  qelreg::Type type = qelreg::Type::None;
  uint32_t need = 0;
  const int probe = reg.getValue(kQelwmKey, v.name, &type, nullptr, &need);
  if (probe == qelreg::kNotFound) {
    setText(dst, v.size, v.text);
    return;
  }
  if ((probe != qelreg::kOk && probe != qelreg::kMoreData) || type != qelreg::Type::Sz ||
      reg.getString(kQelwmKey, v.name, &stored) != qelreg::kOk) {
    setText(dst, v.size, v.text);
    if (report) report->passwordProblem = "the stored Password is not a text";
    return;
  }
  // The key's path is derived from the registry's own path, so a registry moved without its key
  // ends in the NoKey case.
  const qelsys::SecretResult r =
      qelsys::revealSecret(qelsys::secretKeyPath(reg.path()), stored, &plain);
  if (r == qelsys::SecretResult::NoKey || r == qelsys::SecretResult::Bad) {
    setText(dst, v.size, "");
    if (report)
      report->passwordProblem = r == qelsys::SecretResult::NoKey
                                    ? "the key of the stored Password is missing"
                                    : "the stored Password cannot be decrypted with its key";
  } else if (plain.size() >= v.size || plain.find('\0') != std::string::npos) {
    setText(dst, v.size, v.text);
    if (report) report->passwordProblem = "the stored Password is too long";
  } else {
    setText(dst, v.size, plain);
  }
  std::fill(plain.begin(), plain.end(), '\0');
}

}  // namespace

// Returns 0 only when the key can be neither opened nor created, and the record is then untouched.
// A single missing or unfit value costs only that value, which gets its default.
int qelwmLoadOptions(QelwmOptions* options, qelreg::Registry& reg, QelwmLoadReport* report) {
  if (reg.openKey(kQelwmKey) != qelreg::kOk && reg.createKey(kQelwmKey) != qelreg::kOk) return 0;
  for (const Value& v : kValues) {
    char* dst = field(options, v);
    if (v.kind == Kind::Secret) {
      loadSecret(options, v, reg, report);
    } else if (v.kind == Kind::Text) {
      std::string text;
      setText(dst, v.size, readText(reg, v.name, v.size, &text) ? std::string_view(text)
                                                                : std::string_view(v.text));
    } else {
      uint32_t n = 0;
      // A missing number, a failed read and one above the maximum are treated alike: an
      // IdleTimeMax of 4000 loads as 600.
      if (reg.getDword(kQelwmKey, v.name, &n) != qelreg::kOk || n > v.maximum) n = v.number;
      std::memcpy(dst, &n, sizeof n);
    }
  }
  return 1;
}

// Writes all values or none: each early return leaves the transaction uncommitted. Returns 1 only
// after a successful commit.
int qelwmSaveOptions(const QelwmOptions* options, qelreg::Registry& reg) {
  qelreg::Registry::Transaction txn(reg);
  if (txn.status() != qelreg::kOk) return 0;
  if (reg.openKey(kQelwmKey) != qelreg::kOk && reg.createKey(kQelwmKey) != qelreg::kOk) return 0;
  for (size_t i = 0; i < kSaved; ++i) {
    const Value& v = kValues[i];
    const char* src = field(options, v);
    int rc;
    if (v.kind == Kind::Dword) {
      uint32_t n;
      std::memcpy(&n, src, sizeof n);
      rc = reg.setDword(kQelwmKey, v.name, n);
    } else {
      // Stops at size - 1, so a field without a terminator is not read past its end.
      const std::string_view text(src, strnlen(src, v.size - 1));
      if (v.kind == Kind::Secret) {
        std::string stored;
        // If the secret cannot be protected, the whole save is given up and the plain text is not
        // written in its place.
        if (qelsys::protectSecret(qelsys::secretKeyPath(reg.path()), text, &stored) != 0)
          return 0;
        rc = reg.setString(kQelwmKey, v.name, stored);
      } else {
        rc = reg.setString(kQelwmKey, v.name, text);
      }
    }
    if (rc != qelreg::kOk) return 0;  // the transaction rolls back
  }
  return txn.commit() == qelreg::kOk ? 1 : 0;
}

// Returns 0 and leaves *rect alone unless all 16 bytes are there and make sense. The key is only
// opened, not created, as there is nothing to read in a new one.
int qelwmLoadFrameRect(qelreg::Registry& reg, QelwmFrameRect* rect) {
  if (reg.openKey(kQelwmKey) != qelreg::kOk) return 0;
  std::vector<uint8_t> bytes;
  if (reg.getBinary(kQelwmKey, "FrameRect", &bytes) != qelreg::kOk || bytes.size() != 16) return 0;
  QelwmFrameRect r;
  std::memcpy(&r.left, bytes.data(), 4);
  std::memcpy(&r.top, bytes.data() + 4, 4);
  std::memcpy(&r.right, bytes.data() + 8, 4);
  std::memcpy(&r.bottom, bytes.data() + 12, 4);
  // An empty or reversed rectangle, such as left 100 and right 100, would give a window without a
  // size.
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  *rect = r;
  return 1;
}

// Stores left, top, right and bottom at offsets 0, 4, 8 and 12, in the machine's byte order.
// qelwmLoadFrameRect() reads the same layout, so both must change together.
int qelwmSaveFrameRect(qelreg::Registry& reg, const QelwmFrameRect& rect) {
  uint8_t bytes[16];
  std::memcpy(bytes, &rect.left, 4);
  std::memcpy(bytes + 4, &rect.top, 4);
  std::memcpy(bytes + 8, &rect.right, 4);
  std::memcpy(bytes + 12, &rect.bottom, 4);
  return reg.setBinary(kQelwmKey, "FrameRect", bytes, sizeof bytes) == qelreg::kOk ? 1 : 0;
}
