// qelwmset.cpp - the settings export and import over every registered cabinet.
#include "qelwmset.h"

#include <fcntl.h>
#include <unistd.h>


#include "qelwl.h"
#include "qelwmfio.h"
#include "qelwmtxt.h"

namespace {

constexpr const char* kSrc = "qelwmset";

// One summary line: a text of the table with "%s" (the title) and "%d" (the number).
std::string line(int textId, const std::string& title, int number) {
  // The placeholders are filled by hand, not by a printf call: any other percent sign is copied as
  // it stands, and the output is not scanned again, so a title that itself contains "%d" stays
  // unchanged. With the format "\n%s : %d", the title "Mail" and the number 3, the result is
  // "\nMail : 3".
  const std::string format = kQelwmStrings.text(textId);
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%s") == 0) {
      out += title;
      ++i;
    } else if (format.compare(i, 2, "%d") == 0) {
      out += std::to_string(number);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Creates the file empty, replacing one that is there; never through a symbolic link.
bool createEmpty(const std::string& path) {
  // O_TRUNC drops what an earlier export left, so the cabinets start from an empty file. The
  // descriptor is closed again at once because each cabinet is handed the path, not the
  // descriptor.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

}  // namespace

std::string qelwmSettingsFilter() { return kQelwmStrings.text(QELWM_TXT_SETTINGS_FILTER); }

QelwmSettingsResult qelwmSaveSettingsTo(QelwfFioList& list, const std::string& path) {
  QelwmSettingsResult r;
  if (path.empty() || !createEmpty(path)) {
    QELWL_TRACE(kSrc, __LINE__, "qelwmSaveSettings()", QELWL_LEVEL_FAILURE,
                "%s cannot be created", path.c_str());
    r.result = 0;
    r.captionId = QELWM_TXT_ERROR_CAPTION;
    r.warning = true;
    r.text = kQelwmStrings.text(QELWM_TXT_SAVE_FAILED);
    return r;
  }
  std::string summary = kQelwmStrings.text(QELWM_TXT_SAVED);
  // 0 starts the walk and each entry's FioId leads to the one after it, so the entry must still be
  // valid when its cabinet's call returns.
  for (QelwfFioInfo* e = list.nextFio(0); e != nullptr; e = list.nextFio(e->FioId)) {
    int count = 0;
    if (e->skipEntry != 0 || e->entries.qelDfSaveConfig == nullptr) continue;
    const std::string title = qelwmModuleTitle(*e, 64);
    const int rc = e->entries.qelDfSaveConfig(path.c_str(), &count);
    QELWL_TRACE(kSrc, __LINE__, "qelwmSaveSettings()", QELWL_LEVEL_CALL,
                "%s: qelDfSaveConfig %d, %d definitions", title.c_str(), rc, count);
    // The first failing cabinet ends the export: later ones are not called, failed holds just this
    // title, and the message replaces the summary gathered so far.
    if (rc != 0) {
      r.result = 0;
      r.captionId = QELWM_TXT_ERROR_CAPTION;
      r.warning = true;
      r.failed.push_back(title);
      r.text = kQelwmStrings.text(QELWM_TXT_SAVE_FAILED) + "\n" +
               line(QELWM_TXT_FAILED_LINE, title, rc);
      return r;
    }
    summary += line(QELWM_TXT_SAVED_LINE, title, count);
    // A count of 0 or below still gets its summary line but adds nothing: counts of 3, 0 and -1
    // give three lines and a total of 3.
    if (count > 0) r.total += count;
  }
  r.captionId = QELWM_TXT_SAVE_CAPTION;
  // result stays 1 here: an export without definitions is reported as a warning, not as a failure.
  if (r.total < 1) {
    ::unlink(path.c_str());
    r.warning = true;
    r.text = kQelwmStrings.text(QELWM_TXT_NOTHING_SAVED);
  } else {
    r.text = summary;
  }
  return r;
}

QelwmSettingsResult qelwmLoadSettingsFrom(QelwfFioList& list, const std::string& path) {
  QelwmSettingsResult r;
  std::string summary = kQelwmStrings.text(QELWM_TXT_LOADED);
  std::string failures;
  for (QelwfFioInfo* e = list.nextFio(0); e != nullptr; e = list.nextFio(e->FioId)) {
    int count = 0;
    if (e->skipEntry != 0 || e->entries.qelDfLoadConfig == nullptr) continue;
    const std::string title = qelwmModuleTitle(*e, 64);
    const int rc = e->entries.qelDfLoadConfig(path.c_str(), &count);
    QELWL_TRACE(kSrc, __LINE__, "qelwmLoadSettings()", QELWL_LEVEL_CALL,
                "%s: qelDfLoadConfig %d, %d definitions", title.c_str(), rc, count);
    if (rc != 0) {
      r.failed.push_back(title);
      failures += line(QELWM_TXT_FAILED_LINE, title, rc);
      // Unlike the export, a failed cabinet does not stop the run; its line is kept apart so that
      // it can follow the loaded ones.
      continue;
    }
    summary += line(QELWM_TXT_LOADED_LINE, title, count);
    if (count > 0) r.total += count;
  }
  if (!failures.empty()) failures = "\n" + kQelwmStrings.text(QELWM_TXT_NOT_LOADED_HEAD) + failures;
  r.captionId = QELWM_TXT_LOAD_CAPTION;
  if (r.total < 1) {
    r.warning = true;
    r.text = kQelwmStrings.text(QELWM_TXT_NOTHING_LOADED) + failures;
  } else {
    // Some definitions were loaded, so the summary is shown even after failures; they only turn
    // the box into a warning.
    r.warning = !failures.empty();
    r.text = summary + failures;
  }
  return r;
}
