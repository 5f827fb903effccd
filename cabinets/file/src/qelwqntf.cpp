// qelwqntf.cpp - the receipt notification.
#include "qelwqntf.h"

#include "qeldfutil.h"
#include "qelresutf8.h"
#include "qelsysnote.h"
#include "qelsysproc.h"
#include "qelwl.h"
#include "qelwqtxt.h"

namespace qelwq {

namespace {
// Turns a folder's comma-separated name list into notifier calls. The list is split and the
// message built on the caller's thread; a detached thread then works through the names one after
// another. The caller learns only whether that thread started, since each name's outcome goes to
// the trace.
constexpr const char* kModule = "qelwqstr";
constexpr const char* kSig = "sendNotify(QelwqSCBStoreDoc*,char*)";
constexpr size_t kMessageMax = 1087;
// In milliseconds; the timeout trace below spells the same wait out as "10 s", so change both
// together.
constexpr int kWaitMs = 10000;
}  // namespace

std::vector<std::string> notificationNames(const std::string& list) {
  std::vector<std::string> names;
  std::string name;
  for (char c : list) {
    if (c == ',') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  // The last name has no comma after it: "A,,B" yields A at the first comma, nothing at the
  // second, and B here.
  if (!name.empty()) names.push_back(name);
  return names;
}

std::string receiptMessage(const QelwqFolderInfo& folder) {
  std::string text(qelres::cutUtf8(qelwqStrings().text(QELWQ_IDS_RECEIPT), kMessageMax));
  // The folder's name takes the place of the first %s (the name is never a format).
  const std::string name(qeldf::comment(folder.FolderDesc).c_str());
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  // Cut again because the inserted name can push a text that fitted past the limit.
  return std::string(qelres::cutUtf8(text, kMessageMax));
}

bool sendNotify(const QelwqFolderInfo& folder, const std::string& list) {
  const std::vector<std::string> names = notificationNames(list);
  if (names.empty()) return true;
  const std::string message = receiptMessage(folder);
  // Names and message are captured by copy, because the thread can outlive this call and the
  // caller's folder.
  return qelsys::runDetached([names, message] {
    for (const std::string& name : names) {
      switch (qelsys::notifyUser(name, message, kWaitMs)) {
        case qelsys::NotifyResult::NotStarted:
          QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "Create child process failed");
          break;
        case qelsys::NotifyResult::Sent:
          QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "notified %s", name.c_str());
          break;
        case qelsys::NotifyResult::Failed:
          QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "notification of %s failed",
                      name.c_str());
          break;
        case qelsys::NotifyResult::TimedOut:
          QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL,
                      "notification of %s still running after 10 s", name.c_str());
          break;
      }
    }
  });
}

}  // namespace qelwq
