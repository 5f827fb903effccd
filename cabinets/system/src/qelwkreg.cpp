// qelwkreg.cpp - the index of documents in the registry.
#include "qelwkreg.h"

#include <cctype>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "qeldfutil.h"
#include "qelreg.h"
#include "qelwktrc.h"

namespace qelwk {
namespace {

// The writes of a store before its completion need not wait for the disk: the completion's
// synced commit makes them durable too, and what a crash loses before it is an incomplete
// entry, which the start-up recovery removes.
constexpr qelreg::Registry::Durability kBeforeCompletion = qelreg::Registry::Durability::Deferred;

constexpr const char* kModule = "qelwkreg";

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// The block number of a value name "DDD<n>" (any case), or 0 when the name is not one.
int dddNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 13) return 0;
  for (int i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != 'D') return 0;
  }
  long long n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n >= 1 && n <= INT_MAX ? static_cast<int>(n) : 0;
}

}  // namespace

Index::Index(qelreg::Registry& reg) : reg_(reg) {}

uint32_t Index::firstNumber(uint32_t hint) {
  return hint < 1 || hint > static_cast<uint32_t>(INT32_MAX) ? 1 : hint;
}

uint32_t Index::numberAfter(uint32_t n) {
  return n >= static_cast<uint32_t>(INT32_MAX) ? 1 : n + 1;
}

int Index::checkedIndex(int folder, const char* signature) {
  const int idx = folderIndex(folder);
  if (idx < 0) QELWL_TRACE(kModule, __LINE__, signature, 1, "folder not found [%d]", folder);
  return idx;
}

int Index::load() {
  QelwkOptions fresh;
  const int rc = loadOptions(reg_, &fresh);
  qelsys::MutexLock lock(mutex_);
  // A failed load leaves the settings unloaded: nothing can be stored or saved over them.
  options_ = rc == QELDF_RC_OK ? fresh : QelwkOptions{};
  for (uint32_t& hint : options_.nextHint) hint = 1;
  return rc;
}

void Index::unload() {
  qelsys::MutexLock lock(mutex_);
  options_ = QelwkOptions{};
}

QelwkOptions Index::options() {
  qelsys::MutexLock lock(mutex_);
  return options_;
}

int Index::directory(int folder, std::string* dir) {
  const int idx = checkedIndex(folder, "directory(int)");
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  qelsys::MutexLock lock(mutex_);
  if (!options_.loaded) {
    QELWL_TRACE(kModule, __LINE__, "directory(int)", 1, "settings not loaded");
    return QELDF_RC_NO_HANDLE;
  }
  *dir = options_.directory[idx];
  return QELDF_RC_OK;
}

int Index::saveNewDoc(const char* owner, int ownerLen, const char* comment, int commentLen,
                      int folder, int* doc) {
  static constexpr const char* kSig = "saveNewDoc(char*,int,char*,int,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;

  QelDfDocDescription desc;
  std::memset(&desc, 0, sizeof desc);
  qeldf::setOwner(desc, owner, ownerLen);
  qeldf::setComment(desc, comment, commentLen);
  // Until the document is complete its time is the time it was opened.
  qeldf::stampNow(desc.DocCreateDateTime);

  qelsys::MutexLock lock(mutex_);
  const uint32_t first = firstNumber(options_.nextHint[idx]);
  uint32_t n = first;
  do {
    const std::string key = docKey(idx, static_cast<int>(n));
    const int open = reg_.openKey(key);
    if (open == qelreg::kOk) continue;
    if (open != qelreg::kNotFound) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
      return QELDF_RC_NO_HANDLE;
    }
    qelreg::Registry::Transaction txn(reg_, kBeforeCompletion);
    bool made = false;
    if (txn.status() != qelreg::kOk || reg_.createKey(key, &made) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : create key error [%s]", key.c_str());
      return QELDF_RC_NO_HANDLE;
    }
    if (!made) {  // another writer was faster
      txn.commit();
      continue;
    }
    desc.DocID = static_cast<int32_t>(n);
    bool ok = reg_.setBinary(key, "DocDesc", &desc, sizeof desc) == qelreg::kOk &&
              reg_.setDword(key, "DocState", kDocIncomplete) == qelreg::kOk;
    if (ok && folder == QELDF_FOLDER_ERROR_DOCUMENT)
      ok = reg_.setDword(key, "RefCount", 0) == qelreg::kOk;
    if (!ok || txn.commit() != qelreg::kOk) {
      // The transaction rolls back: the new subkey goes with its values.
      detail::traceWriteFailed(kModule, __LINE__, kSig);
      return QELDF_RC_NO_HANDLE;
    }
    options_.nextHint[idx] = numberAfter(n);
    *doc = static_cast<int>(n);
    return QELDF_RC_OK;
  } while ((n = numberAfter(n)) != first);
  QELWL_TRACE(kModule, __LINE__, kSig, 1, "no free document number");
  return QELDF_RC_NO_HANDLE;
}

int Index::deleteDocInfo(int doc, int folder) {
  const int idx = checkedIndex(folder, "deleteDocInfo(int,int)");
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const int rc = reg_.deleteTree(docKey(idx, doc));
  if (rc != qelreg::kOk && rc != qelreg::kNotFound) {
    QELWL_TRACE(kModule, __LINE__, "deleteDocInfo(int,int)", 1, "registry : delete key error");
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

int Index::addDDD(int doc, int block, const qelwdDBD& dbd, int folder) {
  static constexpr const char* kSig = "addDDD(int,int,qelwdDBD*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  // The key is opened and written in one transaction: a write to a key that another
  // session has just deleted would make it again, without its other values.
  qelreg::Registry::Transaction txn(reg_, kBeforeCompletion);
  if (txn.status() != qelreg::kOk || reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.setBinary(key, numbered("DDD", block), &dbd, sizeof dbd) != qelreg::kOk ||
      txn.commit() != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

int Index::addData(int doc, int block, const std::string& path, int folder) {
  static constexpr const char* kSig = "addData(int,int,char*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  // The key is opened and written in one transaction: a write to a key that another
  // session has just deleted would make it again, without its other values.
  qelreg::Registry::Transaction txn(reg_, kBeforeCompletion);
  if (txn.status() != qelreg::kOk || reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.setString(key, numbered("DataFile", block), path) != qelreg::kOk ||
      txn.commit() != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

int Index::setDocDesc(int doc, const QelDfDocDescription& desc, int folder) {
  static constexpr const char* kSig = "setDocDesc(int,QelDfDocDescription*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  // The key is opened and written in one transaction: a write to a key that another
  // session has just deleted would make it again, without its other values.
  qelreg::Registry::Transaction txn(reg_);
  if (txn.status() != qelreg::kOk || reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.setBinary(key, "DocDesc", &desc, sizeof desc) != qelreg::kOk ||
      txn.commit() != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

int Index::getDocDesc(int doc, QelDfDocDescription* desc, int folder) {
  static constexpr const char* kSig = "getDocDesc(int,QelDfDocDescription*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error   [%s] [%d]", key.c_str(),
                doc);
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_DOCUMENT;
  }
  // A success traced at level 1: kept on purpose, operators and tools read this line.
  QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key success [%s] [%d]", key.c_str(),
              doc);
  if (desc == nullptr) return QELDF_RC_OK;
  std::vector<uint8_t> bytes;
  if (reg_.getBinary(key, "DocDesc", &bytes) != qelreg::kOk || bytes.size() != sizeof *desc) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_HANDLE;
  }
  std::memcpy(desc, bytes.data(), sizeof *desc);
  return QELDF_RC_OK;
}

int Index::getDDD(int doc, int block, qelwdDBD* out, int folder) {
  static constexpr const char* kSig = "getDDD(int,int,qelwdDBD*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_DOCUMENT;
  }
  // The block's own descriptor, else the one of the nearest lower block that has one. The
  // lower blocks are found among the key's values, so a high block number costs no more.
  int found = 0;
  std::vector<uint8_t> bytes;
  if (block >= 1 && reg_.getBinary(key, numbered("DDD", block), &bytes) == qelreg::kOk &&
      bytes.size() == sizeof *out) {
    found = block;
  } else if (block > 1) {
    std::vector<qelreg::ValueInfo> infos;
    if (reg_.values(key, &infos) == qelreg::kOk) {
      for (const qelreg::ValueInfo& v : infos) {
        const int n = dddNumber(v.name);
        if (n > found && n < block && v.type == qelreg::Type::Binary && v.size == sizeof *out)
          found = n;
      }
    }
    if (found > 0 && (reg_.getBinary(key, numbered("DDD", found), &bytes) != qelreg::kOk ||
                      bytes.size() != sizeof *out))
      found = 0;
  }
  if (found == 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_DOCUMENT;
  }
  std::memcpy(out, bytes.data(), sizeof *out);
  return QELDF_RC_OK;
}

int Index::getDataFile(int doc, int block, std::string* path, int folder) {
  static constexpr const char* kSig = "getDataFile(int,int,char*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_DOCUMENT;
  }
  std::string value;
  if (reg_.getString(key, numbered("DataFile", block), &value) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_HANDLE;
  }
  value.resize(std::strlen(value.c_str()));
  *path = value;
  return QELDF_RC_OK;
}

int Index::getDocNum(int* count, int folder) {
  static constexpr const char* kSig = "getDocNum(int*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  std::vector<std::string> names;
  if (reg_.openKey(folderKey(idx)) != qelreg::kOk ||
      reg_.subkeys(folderKey(idx), &names) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  *count = names.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                            : static_cast<int>(names.size());
  return QELDF_RC_OK;
}

int Index::getDocList(int* count, std::vector<QelDfDocDescription>* out, int folder,
                      std::vector<int>* numbers, std::vector<int>* unreadable) {
  static constexpr const char* kSig = "getDocList(int*,QelDfDocDescription*,int)";
  out->clear();
  if (numbers != nullptr) numbers->clear();
  if (unreadable != nullptr) unreadable->clear();
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) {
    *count = 0;
    return QELDF_RC_NO_FOLDER;
  }
  const std::string fkey = folderKey(idx);
  std::vector<std::string> names;
  if (reg_.openKey(fkey) != qelreg::kOk || reg_.subkeys(fkey, &names) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    *count = 0;
    return QELDF_RC_NO_HANDLE;
  }
  const std::size_t visit =
      *count <= 0 ? 0 : std::min(names.size(), static_cast<std::size_t>(*count));
  for (std::size_t i = 0; i < visit; ++i) {
    const std::string key = qelreg::joinKey(fkey, names[i]);
    // No openKey first: a document gone since the enumeration fails the reads below, and the
    // check after a failed description read passes it over.
    uint32_t state = kDocComplete;
    const int st = reg_.getDword(key, "DocState", &state);
    if (st != qelreg::kOk && st != qelreg::kNotFound) continue;  // state unknown
    if (st == qelreg::kOk && state != kDocComplete) continue;
    std::vector<uint8_t> bytes;
    if (reg_.getBinary(key, "DocDesc", &bytes) != qelreg::kOk ||
        bytes.size() != sizeof(QelDfDocDescription)) {
      // A document deleted or moved away since the enumeration is no longer in the folder.
      if (reg_.openKey(key) == qelreg::kNotFound) continue;
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error [%s]", key.c_str());
      if (unreadable != nullptr) unreadable->push_back(std::atoi(names[i].c_str()));
      continue;
    }
    QelDfDocDescription d;
    std::memcpy(&d, bytes.data(), sizeof d);
    out->push_back(d);
    if (numbers != nullptr) numbers->push_back(std::atoi(names[i].c_str()));
  }
  *count = static_cast<int>(out->size());
  return QELDF_RC_OK;
}

int Index::setDocState(int doc, uint32_t state, int folder) {
  static constexpr const char* kSig = "setDocState(int,int,int)";
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "setDocState()");
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  // The key is opened and written in one transaction: a write to a key that another
  // session has just deleted would make it again, without its other values.
  qelreg::Registry::Transaction txn(reg_);
  if (txn.status() != qelreg::kOk || reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.setDword(key, "DocState", state) != qelreg::kOk ||
      txn.commit() != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, kSig);
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

int Index::getDocState(int doc, uint32_t* state, int folder) {
  static constexpr const char* kSig = "getDocState(int,int*,int)";
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "getDocState()");
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.getDword(key, "DocState", state) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_DOCUMENT;
  }
  return QELDF_RC_OK;
}

int Index::completeDoc(int doc, const QelDfDocDescription& desc, int folder) {
  static constexpr const char* kSig = "completeDoc(int,QelDfDocDescription*,int)";
  const int idx = checkedIndex(folder, kSig);
  if (idx < 0) return QELDF_RC_NO_FOLDER;
  const std::string key = docKey(idx, doc);
  {
    // Committed without holding the registry's writer through the disk sync; the sync below
    // makes it durable before the caller acknowledges the document, and the syncs of several
    // sessions overlap instead of queueing behind one writer.
    qelreg::Registry::Transaction txn(reg_, kBeforeCompletion);
    if (txn.status() != qelreg::kOk || reg_.openKey(key) != qelreg::kOk) {
      QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
      return QELDF_RC_NO_HANDLE;
    }
    if (reg_.setBinary(key, "DocDesc", &desc, sizeof desc) != qelreg::kOk ||
        reg_.setDword(key, "DocState", kDocComplete) != qelreg::kOk ||
        txn.commit() != qelreg::kOk) {
      detail::traceWriteFailed(kModule, __LINE__, kSig);
      return QELDF_RC_NO_HANDLE;
    }
  }
  if (reg_.syncLog() != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : sync error");
    return QELDF_RC_WRITE_ERROR;
  }
  return QELDF_RC_OK;
}

int Index::incDocRefCount(int doc, int folder) {
  QELWL_TRACE(kModule, __LINE__, "incDocRefCount(int,int)", 3, "incDocRefCount()");
  return changeRefCount(doc, folder, +1);
}

int Index::decDocRefCount(int doc, int folder) {
  QELWL_TRACE(kModule, __LINE__, "decDocRefCount(int,int)", 3, "decDocRefCount()");
  return changeRefCount(doc, folder, -1);
}

int Index::changeRefCount(int doc, int folder, int delta) {
  const char* sig = delta > 0 ? "incDocRefCount(int,int)" : "decDocRefCount(int,int)";
  if (folder != QELDF_FOLDER_ERROR_DOCUMENT) {
    QELWL_TRACE(kModule, __LINE__, sig, 1, "folder not found [%d]", folder);
    return QELDF_RC_NO_FOLDER;
  }
  // The mutex orders the changes of this process; the transaction keeps the read and the write
  // together against other processes.
  qelsys::MutexLock lock(mutex_);
  return changeRefCountLocked(doc, delta, sig);
}

int Index::changeRefCountLocked(int doc, int delta, const char* sig) {
  const std::string key = docKey(folderIndex(QELDF_FOLDER_ERROR_DOCUMENT), doc);
  qelreg::Registry::Transaction txn(reg_);
  if (txn.status() != qelreg::kOk || reg_.openKey(key) != qelreg::kOk) {
    if (delta > 0)
      QELWL_TRACE(kModule, __LINE__, sig, 1, "registry : open key error [%s]", key.c_str());
    else
      QELWL_TRACE(kModule, __LINE__, sig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  uint32_t count = 0;
  if (reg_.getDword(key, "RefCount", &count) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, sig, 1, "registry : query value error");
    return QELDF_RC_NO_DOCUMENT;
  }
  if (delta > 0) {
    if (count < UINT32_MAX) ++count;
  } else if (count > 0) {
    --count;
  } else {
    QELWL_TRACE(kModule, __LINE__, sig, 3, "RefCount of [%d] is already 0", doc);
  }
  bool ok = reg_.setDword(key, "RefCount", count) == qelreg::kOk;
  if (ok && delta > 0) {
    const int cleared = reg_.deleteValue(key, "Unrecorded");
    ok = cleared == qelreg::kOk || cleared == qelreg::kNotFound;
  }
  if (!ok || txn.commit() != qelreg::kOk) {
    detail::traceWriteFailed(kModule, __LINE__, sig);
    return QELDF_RC_NO_HANDLE;
  }
  return QELDF_RC_OK;
}

bool Index::awaitsRecord(int doc) {
  uint32_t mark = 0;
  return reg_.getDword(docKey(folderIndex(QELDF_FOLDER_ERROR_DOCUMENT), doc), "Unrecorded",
                       &mark) == qelreg::kOk &&
         mark != 0;
}

int Index::getDocRefCount(int doc, int folder, uint32_t* count) {
  static constexpr const char* kSig = "getDocRefCount(int,int,int*)";
  QELWL_TRACE(kModule, __LINE__, kSig, 3, "getDocRefCount()");
  if (folder != QELDF_FOLDER_ERROR_DOCUMENT) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "folder not found [%d]", folder);
    return QELDF_RC_NO_FOLDER;
  }
  const std::string key = docKey(folderIndex(folder), doc);
  if (reg_.openKey(key) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : open key error");
    return QELDF_RC_NO_HANDLE;
  }
  if (reg_.getDword(key, "RefCount", count) != qelreg::kOk) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "registry : query value error");
    return QELDF_RC_NO_DOCUMENT;
  }
  return QELDF_RC_OK;
}

}  // namespace qelwk
