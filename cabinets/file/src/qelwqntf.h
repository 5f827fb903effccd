// qelwqntf.h - the receipt notification of a folder: after a good store, the message (string
// 160 with the folder's name) goes to every name of the NotificationList through the system's
// notifier (qelsys), each with a wait of up to 10 seconds. Safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "qelwqlst.h"

namespace qelwq {

// The names of the list: every comma and the end close one name; names stand as they are,
// blanks included; empty names are left out.
std::vector<std::string> notificationNames(const std::string& list);

// The message for the folder's display name, at most 1087 bytes (cut on a UTF-8 boundary).
std::string receiptMessage(const QelwqFolderInfo& folder);

// Sends the message to each name on a detached thread, so the store never waits for them; a
// name whose notifier cannot be started is traced ("Create child process failed"), every other
// outcome is traced at level 3. Returns at once; false when no thread could be started.
bool sendNotify(const QelwqFolderInfo& folder, const std::string& list);

}  // namespace qelwq
