// qelncdoc.cpp - the version-7 repository stage of a store.
#include "qelncdoc.h"

#include <cstdio>

#include "qelncdll.h"
#include "qelnctxt.h"
#include "qelncqx.h"
#include "qelncthn.h"
#include "qelwl.h"

namespace qelnc {

namespace {

// Turns the page files of a store block into repository documents, one for each group of files,
// and takes everything back if a group fails. For each group it takes a document number, maps the
// attributes, creates the item, adds page, thumbnail and library parts, and files the item into
// the folder last. One result code steers the loops: the first value other than QELDF_RC_OK ends
// them and becomes the return value. The ids of created items are collected along the way, because
// the failure path needs them for deletion.
constexpr const char* kModule = "qelncstr";
constexpr const char* kSig = "storeQxDocuments(QelncSCBStoreDoc*,int*)";

// Stores one part; a failure traces and gives code.
int storePart(const std::string& item, const std::string& path, uint32_t part, uint32_t cls,
              int code) {
  int32_t ext = 0;
  const int32_t rc = QX_storeObject(item, path, part, static_cast<uint16_t>(cls), &ext);
  if (rc == 0) return QELDF_RC_OK;
  // The code passed in also selects the trace wording: thumbnail failures name the item, file and
  // part, page failures only the two result codes.
  if (code == QELDF_RC_REPO_THUMB_PART) {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                "QX_storeObject rc:%u IID:%s f:%s PID:%d ext:%u", static_cast<unsigned>(rc),
                item.c_str(), path.c_str(), static_cast<int>(part), static_cast<unsigned>(ext));
  } else {
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "QXError %u %u",
                static_cast<unsigned>(rc), static_cast<unsigned>(ext));
  }
  return code;
}

// The parts the folder's conversion libraries make of one page file.
int libraryParts(QelncSCBStoreDoc& b, const QelncFileInfo& file, size_t index,
                 const std::string& item) {
  for (const QelncDllInfo& dll : b.folder.dlls) {
    std::string out;
    // Nothing has been written yet when no name can be made, so this return skips the removal
    // below.
    if (!makeTemp(b, "CD_", "TMP", &out)) return QELDF_RC_NO_FILE_NAME;
    const uint32_t format = file.descriptor.DataFormatCode;
    int rc = callUserdll(dll, file.path, out, b.owner, b.comment, format);
    if (rc != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "callDll rc:%d [%s][%s][%s][%s]%d",
                  rc, file.path.c_str(), out.c_str(), b.owner.c_str(), b.comment.c_str(),
                  static_cast<int>(format));
    } else {
      int32_t ext = 0;
      // index is the file's position in the whole block, not in its group. With two files per
      // document, file 2 opens the second document and gets partID + 2 there.
      const uint32_t part = dll.partID + static_cast<uint32_t>(index);
      const int32_t qx = QX_storeObject(item, out, part, static_cast<uint16_t>(dll.dataFormat), &ext);
      if (qx != 0) {
        QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                    "QXError %u dID:%s fn:%s pi:0x%x i:%d cc:%d ext:%d", static_cast<unsigned>(qx),
                    item.c_str(), out.c_str(), dll.partID, static_cast<int>(index),
                    static_cast<int>(dll.dataFormat), static_cast<int>(ext));
        rc = QELDF_RC_REPO_LIB_PART;
      }
    }
    // Runs whether the library, the store or neither failed, so the temporary file goes before the
    // result is looked at.
    removeFile(out);
    if (rc != 0) return rc;
  }
  return QELDF_RC_OK;
}

// Deletes every item the call made; one that cannot be deleted goes to the operation log.
void deleteCreated(const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    // Taken per item. The caller's own lock has ended with its loop body by now, so this thread
    // does not lock the same mutex twice.
    QxDocumentLock lock;
    int32_t ext = 0;
    const int32_t rc = QX_deleteItem(item, &ext);
    if (rc == 0) continue;
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "QX_deleteItem: %d %s", rc,
                item.c_str());
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR,
                "%s: repository document %s of a failed store could not be deleted (RC=%d "
                "ExtRC=%d)",
                text(QELNC_IDS_TITLE).c_str(), item.c_str(), rc, ext);
  }
}

}  // namespace

int storeRepositoryDocuments(QelncCabinet& cabinet, QelncSCBStoreDoc& b, int* docId) {
  const size_t n = b.files.size();
  // The group size counts files. Five files with a size of 2 give the groups 0-1, 2-3 and 4; a
  // size of 0 puts all files into one document. Without files m is 0 as well, but then the loop
  // never starts.
  const size_t m = b.folder.pagesPerQxdoc != 0 ? b.folder.pagesPerQxdoc : n;
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "fileList size %d PagesPerQx %d",
              static_cast<int>(n), static_cast<int>(b.folder.pagesPerQxdoc));
  std::vector<std::string> created;
  int rc = QELDF_RC_OK;
  uint32_t lastNumber = 0;
  for (size_t group = 0; group < n && rc == QELDF_RC_OK; group += m) {
    const size_t end = group + m < n ? group + m : n;
    QxDocumentLock lock;  // one repository document, from its creation to its filing
    const uint32_t number = cabinet.takeDocumentNumber(b.folderId, b.folder.NextDocId);
    lastNumber = number;
    // The data format attribute comes from the first file of the group, also when later files
    // differ.
    const QelncAttrTable attrs = inputAttributes(number, b.folderId, b.comment, b.owner,
                                                 b.files[group].descriptor.DataFormatCode);
    std::vector<QxPair> pairs;
    for (const QelncAttrMapping& map : b.folder.mappings) {
      pairs.emplace_back(map.qxAttr, attributeValue(attrs, map.salAttr));
    }
    std::string item;
    int32_t ext = 0;
    const int32_t made = QX_createDocument(b.folder.docQxClassName, pairs, &item, &ext);
    if (made != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "QXError %u %u",
                  static_cast<unsigned>(made), static_cast<unsigned>(ext));
      rc = QELDF_RC_REPO_DOC_CREATE;
      break;
    }
    // Recorded before any part is added, so that a half-built item is deleted too.
    created.push_back(item);
    uint32_t part = static_cast<uint32_t>(b.settings.defaultFirstPart);
    // Restarts with each document and advances by the pages of a file, unlike part, which advances
    // by one per file. A file of 3 pages followed by another gives the indexes 0 and 3.
    uint32_t pageIndex = 0;
    for (size_t i = group; i < end && rc == QELDF_RC_OK; ++i) {
      QelncFileInfo& file = b.files[i];
      const uint32_t cls = pageContentClass(file, b.convMode, b.settings.conversions);
      rc = storePart(item, file.path, part++, cls, QELDF_RC_REPO_PAGE_PART);
      if (rc == QELDF_RC_OK && b.folder.thumbCreate != 0 &&
          file.descriptor.DataFormatCode != QELDF_FMT_PDF) {
        rc = makeThumbnails(b, file, pageIndex, [&](const std::string& jpg, uint32_t thumb) {
          return storePart(item, jpg, thumb, 207, QELDF_RC_REPO_THUMB_PART);
        });
      }
      pageIndex += static_cast<uint32_t>(file.pages);
      if (rc == QELDF_RC_OK) rc = libraryParts(b, file, i, item);
      // The page file goes on failure too, and the cleared path keeps the block from naming a
      // removed file. Files the loop did not reach keep theirs.
      removeFile(file.path);
      file.path.clear();
    }
    // Filing comes last, so the folder item receives only documents whose parts were all stored.
    if (rc == QELDF_RC_OK) {
      const int32_t filed = QX_addToFolder(b.folder.fldQxItemId, item, &ext);
      if (filed != 0) {
        QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "QXError %u %u",
                    static_cast<unsigned>(filed), static_cast<unsigned>(ext));
        rc = QELDF_RC_REPO_DOC_FILE;
      }
    }
  }
  if (rc != QELDF_RC_OK) {
    deleteCreated(created);
    // The operator learns why the document was parked, in the cabinet's words.
    char why[512];
    if (cabinetErrorText(rc, why, sizeof why) == nullptr) {
      std::snprintf(why, sizeof why, "%d", rc);
    }
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR, "%s %u[%s]: %s",
                text(QELNC_IDS_TITLE).c_str(), b.folderId, b.folder.folderName.c_str(), why);
    return rc;
  }
  // Written on success only; it is 0 when the block had no files.
  if (docId != nullptr) *docId = static_cast<int>(lastNumber);
  return QELDF_RC_FINISHED;
}

}  // namespace qelnc
