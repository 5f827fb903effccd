// qelwudlv.cpp - the delivered records in the registry.
#include "qelwudlv.h"

#include <set>
#include <string>

namespace qelwu {

namespace {

// Keeps a registry note of how far the delivery of an error record got. A value is named by the
// record's number and holds one string made by entryOf, which is compared whole and not parsed.
// dropUnlisted builds the same strings for the listed records and deletes the values that match
// none of them.
std::string nameOf(uint32_t recordId) { return std::to_string(recordId); }

std::string entryOf(const DocInfo& doc, int stage) {
  return doc.recordCreated + "\t" + std::to_string(stage);
}

}  // namespace

int deliveredStage(qelreg::Registry& reg, const DocInfo& doc) {
  std::string entry;
  if (reg.getString(kDeliveredKey, nameOf(doc.recordId), &entry) != qelreg::kOk)
    return kNotDelivered;
  // A record created "20261219041500" and copied is stored as that text, a TAB and "1". A
  // different creation time or a damaged entry matches neither stage and counts as not delivered.
  if (entry == entryOf(doc, kCopied)) return kCopied;
  if (entry == entryOf(doc, kRecordDeleted)) return kRecordDeleted;
  return kNotDelivered;
}

bool rememberDelivered(qelreg::Registry& reg, const DocInfo& doc, int stage) {
  return reg.createKey(kDeliveredKey) == qelreg::kOk &&
         reg.setString(kDeliveredKey, nameOf(doc.recordId), entryOf(doc, stage)) == qelreg::kOk;
}

void forgetDelivered(qelreg::Registry& reg, const DocInfo& doc) {
  // An entry left by an earlier record of the same number does not match and is not deleted here.
  if (deliveredStage(reg, doc) != kNotDelivered)
    reg.deleteValue(kDeliveredKey, nameOf(doc.recordId));
}

void dropUnlisted(qelreg::Registry& reg, const std::vector<DocInfo>& listed) {
  std::vector<qelreg::ValueInfo> values;
  if (reg.values(kDeliveredKey, &values) != qelreg::kOk || values.empty()) return;
  std::set<std::string> present;  // "<number>\n<entry>" of every listed record
  for (const DocInfo& d : listed)
    for (int stage : {kCopied, kRecordDeleted})
      present.insert(nameOf(d.recordId) + "\n" + entryOf(d, stage));
  qelreg::Registry::Transaction txn(reg);
  for (const qelreg::ValueInfo& v : values) {
    std::string entry;
    reg.getString(kDeliveredKey, v.name, &entry);
    if (present.count(v.name + "\n" + entry) == 0)
      reg.deleteValue(kDeliveredKey, v.name);
  }
  txn.commit();
}

}  // namespace qelwu
