// qelwudlv.h - error records whose document was already copied to its destination, kept in
// the registry under "...\Document Manager\Utility\Delivered", so that a later retry (also
// after a restart of the utility) only finishes the deletions and never delivers twice.
//
// One REG_SZ value per record, named by the record's number in 30002, holding the record's
// creation time and a TAB and the stage reached ("1": copied, "2": copied and the record
// deleted). Numbers are reused, so an entry counts only for a record of the same creation
// time. Safe from any thread (each call is one registry operation or transaction).
#pragma once

#include <vector>

#include "qelreg.h"
#include "qelwudef.h"

namespace qelwu {

inline constexpr const char* kDeliveredKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\TORVANE\\Quarrix Varnok\\Document Manager\\Utility\\Delivered";

enum DeliveredStage { kNotDelivered = 0, kCopied = 1, kRecordDeleted = 2 };

// The stage remembered for this record (kNotDelivered when none, or when the entry belongs to
// an earlier record of the same number).
int deliveredStage(qelreg::Registry& reg, const DocInfo& doc);
// Remembers the stage; false when the registry refused it.
bool rememberDelivered(qelreg::Registry& reg, const DocInfo& doc, int stage);
void forgetDelivered(qelreg::Registry& reg, const DocInfo& doc);
// Drops every entry whose record is not in the list just taken of 30002.
void dropUnlisted(qelreg::Registry& reg, const std::vector<DocInfo>& listed);

}  // namespace qelwu
