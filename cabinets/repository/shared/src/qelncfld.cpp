// qelncfld.cpp - the folder record of the repository cabinets: its folder key and its section.
#include "qelncfld.h"

#include <cstdio>
#include <cstring>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelresutf8.h"

namespace qelnc {

namespace {

using qelreg::Registry;

// Converts a folder record to and from its two stored forms, a registry key below the server's key
// and a section of a settings file. writeFolderKey writes the plain values, then the libraries and
// the mappings as numbered subkeys, in one transaction, and readFolderKey reads them back. The
// section functions do the same with numbered names such as "filename0". FolderDesc repeats the
// record's id and name, so both readers end with syncDescription.
std::string numbered(const char* name, size_t n) { return name + std::to_string(n); }

bool readDword(const std::string& key, const char* name, uint32_t* out) {
  return Registry::machine().getDword(key, name, out) == qelreg::kOk;
}

// A REG_SZ of at most kQelncTextMax bytes.
bool readText(const std::string& key, const char* name, std::string* out) {
  std::string v;
  if (Registry::machine().getString(key, name, &v) != qelreg::kOk) return false;
  // A longer text counts as missing and leaves *out as it was, whereas readFolderSection cuts it.
  if (v.size() > kQelncTextMax) return false;
  *out = std::move(v);
  return true;
}

// Removes every subkey of key (creating key when it is missing).
int emptyKey(const std::string& key) {
  Registry& reg = Registry::machine();
  int rc = reg.createKey(key);
  if (rc != qelreg::kOk) return rc;
  std::vector<std::string> names;
  // The names are collected before the first deletion, so removing subkeys cannot disturb the
  // walk.
  rc = reg.subkeys(key, &names);
  if (rc != qelreg::kOk) return rc;
  for (const std::string& n : names) {
    rc = reg.deleteTree(qelreg::joinKey(key, n));
    if (rc != qelreg::kOk) return rc;
  }
  return qelreg::kOk;
}

// The numbered subkeys of key in numeric order; empty when key is missing.
std::vector<std::string> numberedSubkeys(const std::string& key) {
  std::vector<std::string> names;
  if (Registry::machine().subkeys(key, &names) != qelreg::kOk) names.clear();
  // The writers name subkeys by index, so order is meaning: sorted as text, "10" would come before
  // "2" and the eleventh entry would be read as the third.
  sortNumerically(&names);
  return names;
}

// The first failure skips every later write and is returned. An unset optional field writes
// nothing, so a value already in the key stays unless writeFolderKey deleted the key first.
int writeValues(const std::string& key, const QelncFolderInfo& r) {
  Registry& reg = Registry::machine();
  int rc = reg.createKey(key);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "NextDocId", r.NextDocId);
  // The struct is stored as raw bytes, which makes its size and layout part of the stored format:
  // readFolderKey ignores a key whose FolderDesc has another size.
  if (rc == qelreg::kOk) rc = reg.setBinary(key, "FolderDesc", &r.FolderDesc, sizeof r.FolderDesc);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "targetDataFormatB", r.targetDataFormatB);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "targetDataFormatC", r.targetDataFormatC);
  if (rc == qelreg::kOk) rc = reg.setString(key, "folderName", r.folderName);
  if (rc == qelreg::kOk) rc = reg.setString(key, "fldQxItemId", r.fldQxItemId);
  if (rc == qelreg::kOk && r.fldQxItemPid) rc = reg.setString(key, "fldQxItemPid", *r.fldQxItemPid);
  if (rc == qelreg::kOk) rc = reg.setString(key, "fldQxClassName", r.fldQxClassName);
  if (rc == qelreg::kOk) rc = reg.setString(key, "docQxClassName", r.docQxClassName);
  if (rc == qelreg::kOk && r.attrExtCount) rc = reg.setDword(key, "attrExtCount", *r.attrExtCount);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "pagesPerQxdoc", r.pagesPerQxdoc);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "thumbCreate", r.thumbCreate);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "thumbScale", r.thumbScale);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "thumbAll", r.thumbAll);
  if (rc == qelreg::kOk) rc = reg.setDword(key, "thumbEndPage", r.thumbEndPage);
  return rc;
}

int writeLibraries(const std::string& key, const QelncFolderInfo& r) {
  Registry& reg = Registry::machine();
  const std::string dlls = qelreg::joinKey(key, "dlls");
  // Old subkeys go first because the list may have shrunk: with three libraries before and two
  // now, subkey "2" would otherwise be read back as a third.
  int rc = emptyKey(dlls);
  for (size_t i = 0; rc == qelreg::kOk && i < r.dlls.size(); ++i) {
    const QelncDllInfo& d = r.dlls[i];
    const std::string sub = qelreg::joinKey(dlls, std::to_string(i));
    rc = reg.setString(sub, "filename", d.filename);
    if (rc == qelreg::kOk) rc = reg.setDword(sub, "dataFormat", d.dataFormat);
    if (rc == qelreg::kOk) rc = reg.setDword(sub, "partID", d.partID);
    if (rc == qelreg::kOk) rc = reg.setString(sub, "param", d.param);
    if (rc == qelreg::kOk && d.textEnable) rc = reg.setDword(sub, "textEnable", *d.textEnable);
  }
  return rc;
}

int writeMappings(const std::string& key, const QelncFolderInfo& r) {
  Registry& reg = Registry::machine();
  const std::string salqx = qelreg::joinKey(key, "salqx");
  int rc = emptyKey(salqx);
  for (size_t i = 0; rc == qelreg::kOk && i < r.mappings.size(); ++i) {
    const QelncAttrMapping& m = r.mappings[i];
    const std::string sub = qelreg::joinKey(salqx, std::to_string(i));
    rc = reg.setString(sub, "salAttr", m.salAttr);
    if (rc == qelreg::kOk) rc = reg.setString(sub, "qxAttr", m.qxAttr);
    // Written just when set, so that a mapping without a default stays distinct from one whose
    // default is an empty text.
    if (rc == qelreg::kOk && m.qxDefault) rc = reg.setString(sub, "qxDefault", *m.qxDefault);
  }
  return rc;
}

}  // namespace

QelncFolderInfo newFolder(uint32_t id, const QelncOptions& options) {
  QelncFolderInfo r;
  r.id = id;
  r.fldQxClassName = options.defaultFolderClass;
  r.docQxClassName = options.defaultDocumentClass;
  // Neither the folder key nor the section stores this base; it comes from the options, and the
  // readers leave it alone.
  r.thumbnailPartBase = static_cast<uint32_t>(options.thumbnailPartBase);
  syncDescription(&r);
  return r;
}

// Must run after a change of id or folderName, before the record is stored or its description
// handed out. Clearing the whole comment first removes the tail of a longer old name, which would
// otherwise be saved with the raw struct.
void syncDescription(QelncFolderInfo* record) {
  record->FolderDesc.FolderID = record->id;
  std::memset(record->FolderDesc.FolderComment, 0, sizeof record->FolderDesc.FolderComment);
  const std::string_view name = qelres::cutUtf8(record->folderName, QELDF_TEXT_SIZE);
  std::memcpy(record->FolderDesc.FolderComment, name.data(), name.size());
  record->FolderDesc.FolderCommentLen = static_cast<int32_t>(name.size());
}

std::string serverKey(const std::string& server) {
  return qelreg::joinKey(kQelncServersKey, server);
}

std::string folderKey(const std::string& server, uint32_t id) {
  return qelreg::joinKey(serverKey(server), std::to_string(id));
}

// Writes the whole folder in one transaction, so a failure in any of the three parts leaves the
// key as it was. Returns the failure to begin, the first failing step's result, or the result of
// the commit.
int writeFolderKey(const std::string& server, const QelncFolderInfo& record, bool replace) {
  Registry& reg = Registry::machine();
  Registry::Transaction txn(reg);
  if (txn.status() != qelreg::kOk) return txn.status();
  const std::string key = folderKey(server, record.id);
  int rc = qelreg::kOk;
  // Deleting first drops values that the new record no longer sets. The openKey test lets a
  // replace also work when there is no key yet.
  if (replace && reg.openKey(key) == qelreg::kOk) rc = reg.deleteTree(key);
  if (rc == qelreg::kOk) rc = writeValues(key, record);
  if (rc == qelreg::kOk) rc = writeLibraries(key, record);
  if (rc == qelreg::kOk) rc = writeMappings(key, record);
  if (rc != qelreg::kOk) {
    txn.rollback();
    return rc;
  }
  return txn.commit();
}

// The id must be set and the other fields hold their defaults, because nothing is reported: a text
// that cannot be read leaves its field unchanged.
void readFolderKey(const std::string& server, QelncFolderInfo* record) {
  const std::string key = folderKey(server, record->id);
  QelncFolderInfo& r = *record;
  uint32_t next = 0;
  std::vector<uint8_t> desc;
  // These two values decide whether the key is used at all. If either is missing or the size
  // differs, the libraries and mappings are not read either. The locals keep the record untouched
  // until both are known to be good.
  const bool head = readDword(key, "NextDocId", &next) &&
                    Registry::machine().getBinary(key, "FolderDesc", &desc) == qelreg::kOk &&
                    desc.size() == sizeof r.FolderDesc;
  if (head) {
    r.NextDocId = next;
    std::memcpy(&r.FolderDesc, desc.data(), sizeof r.FolderDesc);
    readDword(key, "targetDataFormatB", &r.targetDataFormatB);
    readDword(key, "targetDataFormatC", &r.targetDataFormatC);
    readText(key, "folderName", &r.folderName);
    readText(key, "fldQxItemId", &r.fldQxItemId);
    // Read through a local so that the optional field is set just when the value exists.
    std::string pid;
    if (readText(key, "fldQxItemPid", &pid)) r.fldQxItemPid = pid;
    readText(key, "fldQxClassName", &r.fldQxClassName);
    readText(key, "docQxClassName", &r.docQxClassName);
    uint32_t ext = 0;
    if (readDword(key, "attrExtCount", &ext)) r.attrExtCount = ext;
    readDword(key, "pagesPerQxdoc", &r.pagesPerQxdoc);
    readDword(key, "thumbCreate", &r.thumbCreate);
    readDword(key, "thumbScale", &r.thumbScale);
    readDword(key, "thumbAll", &r.thumbAll);
    readDword(key, "thumbEndPage", &r.thumbEndPage);

    // The stored list replaces the record's, so reading twice does not double the entries.
    r.dlls.clear();
    const std::string dlls = qelreg::joinKey(key, "dlls");
    for (const std::string& n : numberedSubkeys(dlls)) {
      const std::string sub = qelreg::joinKey(dlls, n);
      QelncDllInfo d;
      // An entry lacking one of its four required values is skipped and the rest still read: if
      // subkey "1" of "0", "1", "2" is incomplete, "2" becomes the library at index 1. In a
      // section, by contrast, a gap ends the list.
      if (!readText(sub, "filename", &d.filename) || !readDword(sub, "dataFormat", &d.dataFormat) ||
          !readDword(sub, "partID", &d.partID) || !readText(sub, "param", &d.param)) {
        continue;
      }
      uint32_t text = 0;
      if (readDword(sub, "textEnable", &text)) d.textEnable = text;
      r.dlls.push_back(std::move(d));
    }
    r.mappings.clear();
    const std::string salqx = qelreg::joinKey(key, "salqx");
    for (const std::string& n : numberedSubkeys(salqx)) {
      const std::string sub = qelreg::joinKey(salqx, n);
      QelncAttrMapping m;
      // Both attribute names must be present, though they may be empty; the default is optional.
      if (!readText(sub, "salAttr", &m.salAttr) || !readText(sub, "qxAttr", &m.qxAttr)) continue;
      std::string def;
      if (readText(sub, "qxDefault", &def)) m.qxDefault = def;
      r.mappings.push_back(std::move(m));
    }
  }
  // The bytes just copied into FolderDesc may hold a different id or name; the record's own id and
  // folderName win.
  syncDescription(record);
}

// Writes this single value, so taking a document number does not rewrite the whole folder key.
void saveNextDocId(const std::string& server, const QelncFolderInfo& record) {
  Registry::machine().setDword(folderKey(server, record.id), "NextDocId", record.NextDocId);
}

// Part ids follow from the position alone, so they must be assigned again after libraries are
// added, removed or moved. The library at index 2 gets the base plus two steps.
void assignPartIds(QelncFolderInfo* record) {
  for (size_t i = 0; i < record->dlls.size(); ++i) {
    record->dlls[i].partID = kQelncLibraryPartBase + kQelncLibraryPartStep * static_cast<uint32_t>(i);
  }
}

// Folder 4096 of server "srv" gives "QXFolder_4096_srv"; parseSectionName takes such a name apart
// again.
std::string sectionName(uint32_t id, const std::string& server) {
  return "QXFolder_" + std::to_string(id) + "_" + server;
}

// Writes over the values of a section that is already there and removes no names. Numbers go
// through putString and texts through putText; readFolderSection must read them with the matching
// getString and getText. Of the description, just the owner is written on its own.
void writeFolderSection(qelini::Profile& p, const std::string& server, const QelncFolderInfo& r) {
  const std::string s = sectionName(r.id, server);
  auto putU = [&](const char* k, uint32_t v) { p.putString(s, k, std::to_string(v)); };
  putU("nextDocId", r.NextDocId);
  putU("targetDataFormatB", r.targetDataFormatB);
  putU("targetDataFormatC", r.targetDataFormatC);
  p.putText(s, "folderDescOwner", qeldf::owner(r.FolderDesc));
  p.putText(s, "folderName", r.folderName);
  p.putText(s, "fldQxItemId", r.fldQxItemId);
  if (r.fldQxItemPid) p.putText(s, "fldQxItemPid", *r.fldQxItemPid);
  p.putText(s, "fldQxClassName", r.fldQxClassName);
  p.putText(s, "docQxClassName", r.docQxClassName);
  if (r.attrExtCount) putU("attrExtCount", *r.attrExtCount);
  putU("pagesPerQxdoc", r.pagesPerQxdoc);
  putU("thumbCreate", r.thumbCreate);
  putU("thumbScale", r.thumbScale);
  putU("thumbAll", r.thumbAll);
  putU("thumbEndPage", r.thumbEndPage);
  size_t i = 0;
  for (; i < r.dlls.size(); ++i) {
    const QelncDllInfo& d = r.dlls[i];
    p.putText(s, numbered("filename", i), d.filename);
    putU(numbered("cc", i).c_str(), d.dataFormat);
    putU(numbered("partID", i).c_str(), d.partID);
    p.putText(s, numbered("param", i), d.param);
    if (d.textEnable) putU(numbered("textEnable", i).c_str(), *d.textEnable);
  }
  // An older section of this name may list more: its next entry is emptied, which ends the list.
  std::string old;
  // With two libraries now and four listed before, "filename2" is emptied; "filename3" stays but
  // is never reached.
  if (p.getString(s, numbered("filename", i), &old)) p.putString(s, numbered("filename", i), "");
  size_t j = 0;
  for (; j < r.mappings.size(); ++j) {
    const QelncAttrMapping& m = r.mappings[j];
    p.putText(s, numbered("salAttr", j), m.salAttr);
    p.putText(s, numbered("qxAttr", j), m.qxAttr);
    if (m.qxDefault) p.putText(s, numbered("qxDefault", j), *m.qxDefault);
  }
  if (p.getString(s, numbered("salAttr", j), &old)) p.putString(s, numbered("salAttr", j), "");
  // Emptying salAttr alone would not end the list: an old qxAttr with an old default would still
  // be read as a mapping.
  if (p.getString(s, numbered("qxAttr", j), &old)) p.putString(s, numbered("qxAttr", j), "");
}

// Names that are missing or unusable leave their fields as they were, so the caller passes a
// record from newFolder. No error is returned; importFolders lets checkFolder judge the result.
void readFolderSection(const qelini::Profile& p, const std::string& s, QelncFolderInfo* record) {
  QelncFolderInfo& r = *record;
  // Accepts 0 to 4294967295. A leading minus is refused because strtoull would wrap it to a large
  // positive number; a number too long for 64 bits comes back as the largest value and fails the
  // same upper limit.
  auto getU = [&](const std::string& k, uint32_t* v) {
    std::string t;
    if (!p.getString(s, k, &t) || t.empty()) return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(t.c_str(), &end, 10);
    if (end == t.c_str() || t[0] == '-' || n > UINT32_MAX) return false;
    *v = static_cast<uint32_t>(n);
    return true;
  };
  // Cuts a text to kQelncTextMax instead of refusing it; *v is untouched when the name is missing.
  auto getT = [&](const std::string& k, std::string* v) {
    std::string t;
    if (!p.getText(s, k, &t)) return false;
    *v = std::string(qelres::cutUtf8(t, kQelncTextMax));
    return true;
  };
  getU("nextDocId", &r.NextDocId);
  getU("targetDataFormatB", &r.targetDataFormatB);
  getU("targetDataFormatC", &r.targetDataFormatC);
  std::string owner;
  getT("folderDescOwner", &owner);
  getT("folderName", &r.folderName);
  getT("fldQxItemId", &r.fldQxItemId);
  std::string pid;
  if (getT("fldQxItemPid", &pid)) r.fldQxItemPid = pid;
  getT("fldQxClassName", &r.fldQxClassName);
  getT("docQxClassName", &r.docQxClassName);
  uint32_t ext = 0;
  if (getU("attrExtCount", &ext)) r.attrExtCount = ext;
  getU("pagesPerQxdoc", &r.pagesPerQxdoc);
  getU("thumbCreate", &r.thumbCreate);
  getU("thumbScale", &r.thumbScale);
  getU("thumbAll", &r.thumbAll);
  getU("thumbEndPage", &r.thumbEndPage);
  r.dlls.clear();
  for (size_t i = 0;; ++i) {
    QelncDllInfo d;
    // The first missing or empty file name ends the list, which is how the writer closes a
    // shortened one. The values after it are optional.
    if (!getT(numbered("filename", i), &d.filename) || d.filename.empty()) break;
    getU(numbered("cc", i), &d.dataFormat);
    getU(numbered("partID", i), &d.partID);
    getT(numbered("param", i), &d.param);
    uint32_t text = 0;
    if (getU(numbered("textEnable", i), &text)) d.textEnable = text;
    r.dlls.push_back(std::move(d));
  }
  r.mappings.clear();
  for (size_t i = 0;; ++i) {
    // A mapping names its repository attribute; the version-8 cabinet also keeps one without
    // an input attribute when it has a default. One with neither ends the list.
    QelncAttrMapping m;
    if (!getT(numbered("qxAttr", i), &m.qxAttr) || m.qxAttr.empty()) break;
    getT(numbered("salAttr", i), &m.salAttr);
    std::string def;
    if (getT(numbered("qxDefault", i), &def)) m.qxDefault = def;
    // An empty default counts as none here, although it is kept when the mapping has an input
    // attribute.
    if (m.salAttr.empty() && def.empty()) break;
    r.mappings.push_back(std::move(m));
  }
  // The owner went through a local text, so a section without one passes an empty owner instead of
  // keeping the record's.
  qeldf::setOwner(r.FolderDesc, owner.data(), static_cast<int>(owner.size()));
  syncDescription(record);
}

// Sets the outputs on success alone. Just the first underscore after the digits separates, so a
// server name may hold more: "QXFolder_7_a_b" gives 7 and "a_b".
bool parseSectionName(const std::string& section, uint32_t* id, std::string* server) {
  static constexpr std::string_view kPrefix = "QXFolder_";
  if (section.size() <= kPrefix.size() || section.compare(0, kPrefix.size(), kPrefix) != 0) {
    return false;
  }
  size_t pos = kPrefix.size();
  size_t digits = 0;
  unsigned long long n = 0;
  while (pos < section.size() && section[pos] >= '0' && section[pos] <= '9') {
    n = n * 10 + static_cast<unsigned>(section[pos] - '0');
    // Tested after each digit, so n is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits.
    if (n > UINT32_MAX) return false;
    ++pos;
    ++digits;
  }
  if (digits == 0 || pos >= section.size() || section[pos] != '_') return false;
  std::string name = section.substr(pos + 1);
  // What follows the first blank is dropped: "QXFolder_7_srv old" names server "srv". A name that
  // starts with a blank becomes empty and is refused.
  const size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  if (name.empty()) return false;
  *id = static_cast<uint32_t>(n);
  *server = std::move(name);
  return true;
}

}  // namespace qelnc
