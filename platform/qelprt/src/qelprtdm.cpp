// qelprtdm.cpp - the settings record and the paper table.
#include <cups/cups.h>
#include <cups/pwg.h>

#include <cstring>

#include "qelprt.h"

namespace qelprt {

namespace {

// Converts between paper codes, media names and sizes, and builds, checks and reads settings
// records. This table is searched first, by code or by exact form name; names outside it go to
// CUPS's media tables. paperOf joins the two halves by resolving a record to a paper, and it
// relies on A4 being in the table as its last resort. Pointers into the table stay valid for the
// whole run.
constexpr Paper kPapers[] = {
    {kPaperA5, "iso_a5_148x210mm", 148, 210, "A5"},
    {kPaperB5, "jis_b5_182x257mm", 182, 257, "B5 (JIS)"},
    {kPaperA4, "iso_a4_210x297mm", 210, 297, "A4"},
    {kPaperB4, "jis_b4_257x364mm", 257, 364, "B4 (JIS)"},
    {kPaperA3, "iso_a3_297x420mm", 297, 420, "A3"},
    {kPaperLetter, "na_letter_8.5x11in", 215.9, 279.4, "Letter"},
    {kPaperLegal, "na_legal_8.5x14in", 215.9, 355.6, "Legal"},
};

// The search stops at the field's end, so an unterminated text is detected without reading into
// the next field.
bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

const Paper* paperByCode(int code) {
  for (const Paper& p : kPapers) {
    if (p.code == code) return &p;
  }
  return nullptr;
}

bool paperByName(const std::string& formName, Paper* out) {
  if (formName.empty()) return false;
  for (const Paper& p : kPapers) {
    if (formName == p.formName) {
      *out = p;
      return true;
    }
  }
  // The name is tried as a PWG name, then as a PPD name. "A4" is found the second way and gets
  // kPaperUser, since only the exact form names above carry a known code.
  const pwg_media_t* m = pwgMediaForPWG(formName.c_str());
  if (m == nullptr) m = pwgMediaForPPD(formName.c_str());
  if (m == nullptr || m->width <= 0 || m->length <= 0) return false;
  // CUPS keeps sizes in hundredths of a millimetre: 21000 becomes 210.0. The shorter side is then
  // stored as the width, as Paper requires.
  const double w = m->width / 100.0, h = m->length / 100.0;
  *out = Paper{kPaperUser, m->pwg, w < h ? w : h, w < h ? h : w, m->ppd != nullptr ? m->ppd : m->pwg};
  return true;
}

std::string paperLabel(const std::string& formName) {
  Paper p{};
  if (paperByName(formName, &p) && p.label != nullptr) return p.label;
  return formName;
}

DevMode makeDevMode(const std::string& name) {
  DevMode dm;
  // Zeroing everything also clears the reserved field and the tails of the texts, and it supplies
  // the final NUL that the strncpy below may not write.
  std::memset(&dm, 0, sizeof dm);
  dm.magic = kDevModeMagic;
  dm.version = kDevModeVersion;
  dm.size = sizeof(DevMode);
  std::strncpy(dm.dmDeviceName, name.c_str(), sizeof dm.dmDeviceName - 1);
  dm.dmOrientation = kPortrait;
  dm.dmPaperSize = kPaperA4;
  dm.dmCopies = 1;
  return dm;
}

bool readDevMode(const void* bytes, size_t size, DevMode* out) {
  if (bytes == nullptr || size != sizeof(DevMode)) return false;
  DevMode dm;
  // Copied before any check because the bytes may not be aligned, and so that *out is written only
  // once everything has passed.
  std::memcpy(&dm, bytes, sizeof dm);
  if (dm.magic != kDevModeMagic || dm.version != kDevModeVersion || dm.size != sizeof(DevMode)) {
    return false;
  }
  if (!terminated(dm.dmDeviceName, sizeof dm.dmDeviceName) ||
      !terminated(dm.dmFormName, sizeof dm.dmFormName)) {
    return false;
  }
  if (dm.dmOrientation != kPortrait && dm.dmOrientation != kLandscape) return false;
  if (dm.dmCopies < 1 || dm.dmCopies > 999) return false;
  if (dm.dmPrintQuality < 0 || dm.dmPrintQuality > 9600 || dm.dmYResolution < 0 ||
      dm.dmYResolution > 9600) {
    return false;
  }
  *out = dm;
  return true;
}

std::string deviceName(const DevMode& dm) {
  // The bounded length keeps this within the field even for a record that did not come through
  // readDevMode.
  return std::string(dm.dmDeviceName, strnlen(dm.dmDeviceName, sizeof dm.dmDeviceName));
}

Paper paperOf(const DevMode& dm) {
  // Code 9 gives A4 whatever the form name says; code 256 is not in the table, so the form name
  // decides. Code 0 with an empty form name ends at A4.
  Paper p{};
  const std::string form(dm.dmFormName, strnlen(dm.dmFormName, sizeof dm.dmFormName));
  // A code of the known sizes wins: the automatic paper choice changes only the code.
  if (const Paper* known = paperByCode(dm.dmPaperSize); known != nullptr) return *known;
  if (paperByName(form, &p)) return p;
  return *paperByCode(kPaperA4);
}

}  // namespace qelprt
