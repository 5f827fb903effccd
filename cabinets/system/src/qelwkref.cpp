// qelwkref.cpp - the reference field of an error record and the counts it drives.
#include "qelwkref.h"

#include <cstdint>
#include <string>

#include "qelwktrc.h"

namespace qelwk {
namespace {

constexpr const char* kModule = "qelwkref";
constexpr int kReferenceField = 7;

}  // namespace

int referencedDoc(const char* comment, int commentLen) {
  if (comment == nullptr || commentLen <= 0) return 0;
  const int len = commentLen > QELDF_TEXT_SIZE ? QELDF_TEXT_SIZE : commentLen;
  const std::string text(comment, static_cast<std::size_t>(len));  // bounded copy
  int field = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] != '\t') continue;
    if (field == kReferenceField) {
      int64_t n = 0;
      for (std::size_t j = start; j < i && text[j] >= '0' && text[j] <= '9'; ++j) {
        n = n * 10 + (text[j] - '0');
        if (n > INT32_MAX) return 0;
      }
      return static_cast<int>(n);
    }
    ++field;
    start = i + 1;
  }
  return 0;
}

int referDoc(Index& index, const char* comment, int commentLen) {
  static constexpr const char* kSig = "referDoc(int,int,char*)";
  const int doc = referencedDoc(comment, commentLen);
  if (doc <= 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 3, "referDoc is not set, referDoc [%d]", doc);
    return QELDF_RC_OK;
  }
  // A record may name a document that is not there (a client's own comment, or one deleted
  // meanwhile): it then keeps nothing, and its deletion takes nothing back.
  uint32_t refs = 0;
  if (index.getDocRefCount(doc, QELDF_FOLDER_ERROR_DOCUMENT, &refs) == QELDF_RC_NO_DOCUMENT ||
      index.getDocDesc(doc, nullptr, QELDF_FOLDER_ERROR_DOCUMENT) == QELDF_RC_NO_DOCUMENT) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1,
                "error document [%d] does not exist; no reference counted", doc);
    return QELDF_RC_OK;
  }
  const int rc = index.incDocRefCount(doc, QELDF_FOLDER_ERROR_DOCUMENT);
  if (rc != QELDF_RC_OK) QELWL_TRACE(kModule, __LINE__, kSig, 1, "incDocRefCount fail, rc [%d]", rc);
  return rc;
}

int unreferDoc(Index& index, const char* comment, int commentLen) {
  static constexpr const char* kSig = "UnreferDoc(int,int,char*)";
  const int doc = referencedDoc(comment, commentLen);
  if (doc <= 0) {
    QELWL_TRACE(kModule, __LINE__, kSig, 1, "unreferDoc is not set, unreferDoc [%d] ", doc);
    return QELDF_RC_NO_DOCUMENT;
  }
  const int rc = index.decDocRefCount(doc, QELDF_FOLDER_ERROR_DOCUMENT);
  if (rc != QELDF_RC_OK) QELWL_TRACE(kModule, __LINE__, kSig, 1, "decDocRefCount fail, rc [%d]", rc);
  return rc;
}

}  // namespace qelwk
