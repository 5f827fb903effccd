// qeldftext.cpp - counted owner and comment texts in the 1024-byte record fields.
#include <cstring>

#include "qeldfutil.h"

namespace qeldf {

// Clamps the count to 0..1024 before copying: -1 stores 0, 1025 stores 1024. The source is read by
// count and needs no terminator.
int32_t copyText(char (&field)[QELDF_TEXT_SIZE], const char* src, int len) {
  int32_t n = len < 0 ? 0 : (len > QELDF_TEXT_SIZE ? QELDF_TEXT_SIZE : len);
  // A null source counts as an empty text whatever len says, so memcpy never sees it.
  if (src == nullptr) n = 0;
  if (n > 0) std::memcpy(field, src, static_cast<std::size_t>(n));
  // A full field has no room for the terminator, so readers must go by the stored length.
  if (n < QELDF_TEXT_SIZE) field[n] = '\0';
  return n;
}

// Text and length are set together, and the caller gets the length actually stored.
int32_t setOwner(QelDfFolderDescription& d, const char* src, int len) {
  return d.FolderOwnerLen = copyText(d.FolderOwner, src, len);
}

int32_t setComment(QelDfFolderDescription& d, const char* src, int len) {
  return d.FolderCommentLen = copyText(d.FolderComment, src, len);
}

int32_t setOwner(QelDfDocDescription& d, const char* src, int len) {
  return d.DocOwnerNameLen = copyText(d.DocOwnerName, src, len);
}

int32_t setComment(QelDfDocDescription& d, const char* src, int len) {
  return d.DocCommentLen = copyText(d.DocComment, src, len);
}

std::string readText(const char* field, std::size_t fieldSize, int32_t storedLen) {
  // Negative lengths must go before the cast, which would turn -1 into a huge count.
  if (field == nullptr || storedLen <= 0) return std::string();
  std::size_t n = static_cast<std::size_t>(storedLen);
  if (n > fieldSize) n = fieldSize;
  return std::string(field, n);
}

std::string owner(const QelDfFolderDescription& d) {
  return readText(d.FolderOwner, d.FolderOwnerLen);
}

std::string comment(const QelDfFolderDescription& d) {
  return readText(d.FolderComment, d.FolderCommentLen);
}

std::string owner(const QelDfDocDescription& d) {
  return readText(d.DocOwnerName, d.DocOwnerNameLen);
}

std::string comment(const QelDfDocDescription& d) {
  return readText(d.DocComment, d.DocCommentLen);
}

}  // namespace qeldf
