// qelnqxdoc.cpp - the version-8 repository stage of a store.
#include "qelnqxdoc.h"

#include <cstdio>
#include <filesystem>

#include "qelncdll.h"
#include "qelncopt.h"
#include "qelncthn.h"
#include "qelnqxerr.h"
#include "qelnqxtxt.h"
#include "qelresutf8.h"
#include "qelwl.h"

namespace qelnqx {

namespace {

constexpr const char* kModule = "qelncstr";
constexpr const char* kSig = "storeQxDocuments(QelncSCBStoreDoc*,int*)";
// Limit given to cutUtf8 for each comment.N value; the undivided comment is not cut in this file.
constexpr size_t kElementMax = 511;

bool blank(char c) { return c == ' ' || c == '\t'; }

void traceLast() {
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "%s", QX_getLastErrorText().c_str());
}

void traceError(int32_t rc, int32_t code) {
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "QXError %u %u",
              static_cast<unsigned>(rc), static_cast<unsigned>(code));
}

// What one call has handed to the repository: the files (deleted at its end) and the items.
struct Call {
  QelncSCBStoreDoc& b;
  // Names are entered as soon as they exist, so a step that fails afterwards still gets its file
  // removed at the end.
  std::vector<std::string> pending;
  // Spans all documents of the call, not just the current one, because a failure in a later
  // document also undoes the earlier ones.
  std::vector<QxItemRef> created;
};

// The thumbnail JPEG is the shared code's to delete once stored; the repository may read it
// later, so it moves to a file of the call's own first.
int storeThumbnail(Call& call, const std::string& jpg, uint32_t part) {
  std::string kept;
  if (!qelnc::makeTemp(call.b, "TN2_", "JPG", &kept)) return QELDF_RC_NO_FILE_NAME;
  std::error_code ec;
  std::filesystem::rename(jpg, kept, ec);
  // Entered before ec is tested: makeTemp has already chosen the name, and a failed rename must
  // not leave that file behind.
  call.pending.push_back(kept);
  if (ec) return QELDF_RC_NO_FILE_NAME;
  int32_t code = 0;
  const int32_t rc = QX_storeObject(
      kept, part, mimeTypeIdByFormat(QELDF_FMT_JPG, call.b.settings.conversions), false, &code);
  if (rc == 0) return QELDF_RC_OK;
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
              "QX_storeObject rc:%u IID:%s f:%s PID:%d ext:%u", static_cast<unsigned>(rc),
              call.created.empty() ? "" : call.created.back().itemId.c_str(), kept.c_str(),
              static_cast<int>(part), static_cast<unsigned>(code));
  traceLast();
  return QELDF_RC_REPO_THUMB_PART;
}

// The parts the folder's conversion libraries make of one page file.
int libraryParts(Call& call, const QelncFileInfo& file, size_t index) {
  QelncSCBStoreDoc& b = call.b;
  for (const QelncDllInfo& dll : b.folder.dlls) {
    std::string out;
    if (!qelnc::makeTemp(b, "CD_", "TMP", &out)) return QELDF_RC_NO_FILE_NAME;
    // Entered before the library runs, so partial output of a failing library is removed too.
    call.pending.push_back(out);
    const uint32_t format = file.descriptor.DataFormatCode;
    int rc = qelnc::callUserdll(dll, file.path, out, b.owner, b.comment, format);
    if (rc != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "callDll rc:%d [%s][%s][%s][%s]%d",
                  rc, file.path.c_str(), out.c_str(), b.owner.c_str(), b.comment.c_str(),
                  static_cast<int>(format));
      // The library's own code goes up unchanged; storeRepositoryDocuments later hands it to
      // errorMessage like any other failure.
      return rc;
    }
    int32_t code = 0;
    // index is the file's position in the whole store and does not restart with each document,
    // unlike the page parts. With partID 200 and two files per document, the second document's
    // first file gives part 202.
    const uint32_t part = dll.partID + static_cast<uint32_t>(index);
    // An unset textEnable counts as off.
    const int32_t qx = QX_storeObject(out, part, static_cast<uint16_t>(dll.dataFormat),
                                      dll.textEnable.value_or(0) != 0, &code);
    if (qx != 0) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE,
                  "QXError %u dID:%s fn:%s pi:0x%x i:%d cc:%d ext:%d", static_cast<unsigned>(qx),
                  call.created.back().itemId.c_str(), out.c_str(), dll.partID,
                  static_cast<int>(index), static_cast<int>(dll.dataFormat),
                  static_cast<int>(code));
      traceLast();
      return QELDF_RC_REPO_LIB_PART;
    }
  }
  return QELDF_RC_OK;
}

// Deletes every item the call made; one that cannot be deleted goes to the operation log.
void deleteCreated(const std::vector<QxItemRef>& items) {
  for (const QxItemRef& item : items) {
    // Taken once per item, so other threads can get in between deletions. The lock held for
    // storing a group has gone out of scope by the time this runs, so the two do not nest.
    qelsys::MutexLock lock(documentLock());
    int32_t code = 0;
    const int32_t rc = QX_deleteItem(item, &code);
    // A failed deletion never ends the loop; the remaining items are still tried.
    if (rc == 0) continue;
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "QX_deleteItem: %d %s", rc,
                item.itemId.c_str());
    traceLast();
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR,
                "%s: repository document %s of a failed store could not be deleted (RC=%d "
                "ExtRC=%d)",
                text(QELNQX_IDS_TITLE).c_str(), item.itemId.c_str(), rc, code);
  }
}

// One repository document of the files [first, end).
int storeGroup(Call& call, QelncCabinet& cabinet, size_t first, size_t end, uint32_t* number) {
  QelncSCBStoreDoc& b = call.b;
  *number = cabinet.takeDocumentNumber(b.folderId, b.folder.NextDocId);
  // The first file's format stands for the whole document in the attributes, even when later files
  // of the group differ.
  const QelncAttrTable input = documentAttributes(*number, b.folderId, b.comment, b.owner,
                                                  b.files[first].descriptor.DataFormatCode);
  QxItemRef item;
  int32_t code = 0;
  const int32_t made = QX_createDocument(b.folder.docQxClassName,
                                         buildAttrValues(b.folder, input), &item, &code);
  // The connector may have made the item before a later step of its creation failed.
  if (!item.pid.empty()) call.created.push_back(item);
  if (made != 0) {
    traceError(made, code);
    // Keeps its own code instead of the general create failure, so that errorMessage can tell a
    // rejected attribute value apart.
    if (made == kQxBadValue) {
      QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_FAILURE, "%s",
                  rangeMessage(QX_getLastErrorText()).c_str());
      return kQxBadValue;
    }
    traceLast();
    return QELDF_RC_REPO_DOC_CREATE;
  }
  // Page parts are numbered afresh for each document and advance by one per file, not per page.
  uint32_t part = static_cast<uint32_t>(b.settings.defaultFirstPart);
  // Counts pages, not files: after a file of 3 pages the next file's thumbnails start at index 3.
  uint32_t pageIndex = 0;
  for (size_t i = first; i < end; ++i) {
    QelncFileInfo& file = b.files[i];
    const uint32_t format = file.descriptor.DataFormatCode;
    int32_t rc = QX_storeObject(file.path, part++,
                                mimeTypeIdByFormat(format, b.settings.conversions), false, &code);
    if (rc != 0) {
      traceError(rc, code);
      traceLast();
      return QELDF_RC_REPO_PAGE_PART;
    }
    if (b.folder.thumbCreate != 0 && format != QELDF_FMT_PDF) {
      rc = qelnc::makeThumbnails(b, file, pageIndex, [&](const std::string& jpg, uint32_t thumb) {
        return storeThumbnail(call, jpg, thumb);
      });
      if (rc != 0) return rc;
    }
    // Runs for every file, including PDF files and folders without thumbnails, so the index stays
    // the true page position within the document.
    pageIndex += static_cast<uint32_t>(file.pages);
    rc = libraryParts(call, file, i);
    if (rc != 0) return rc;
  }
  // Comes after the last part and before filing, so a document with a missing part never reaches
  // the folder.
  int32_t rc = QX_finishDocument(&code);
  if (rc != 0) {
    traceError(rc, code);
    if (rc != kQxPartCount) traceLast();
    return QELDF_RC_REPO_DOC_CREATE;
  }
  // A folder the version-7 cabinet wrote has no item PID: its documents cannot be filed.
  rc = QX_addToFolder({b.folder.fldQxItemId, b.folder.fldQxItemPid.value_or("")}, &code);
  // The item is already in call.created, so a document that is complete but could not be filed is
  // deleted with the others.
  if (rc != 0) {
    traceError(rc, code);
    traceLast();
    return QELDF_RC_REPO_DOC_FILE;
  }
  return QELDF_RC_OK;
}

}  // namespace

// One mutex for the whole process, created on first use; C++ makes that initialization safe
// between threads. Storing a group and deleting an item both hold it.
qelsys::Mutex& documentLock() {
  static qelsys::Mutex* mu = new qelsys::Mutex;  // lives until the process ends
  return *mu;
}

// Splits at commas outside quotes and trims blanks around each element. For example, a, "b,c" ,d
// gives a then b,c then d. A leading comma gives an empty first element, and so does a comma
// followed only by blanks at the end.
std::vector<std::string> splitComment(const std::string& comment) {
  std::vector<std::string> out;
  // Without a comma the comment is not a list: the result is empty, not one element, and no
  // comment.N attribute arises.
  if (comment.find(',') == std::string::npos) return out;
  const size_t n = comment.size();
  size_t i = 0;
  while (true) {
    while (i < n && blank(comment[i])) ++i;
    std::string element;
    size_t quoted = 0;  // the element's first bytes that came from inside its quotes
    if (i < n && (comment[i] == '"' || comment[i] == '\'')) {
      const char quote = comment[i++];
      while (i < n) {
        // A doubled quote stands for one quote character, so 'it''s' gives it's. If the closing
        // quote is missing, the element runs to the end of the comment, commas included.
        if (comment[i] == quote) {
          if (i + 1 < n && comment[i + 1] == quote) {
            element += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        element += comment[i++];
      }
      // Marks where trimming must stop, so blanks inside the quotes survive. Text between the
      // closing quote and the comma is still appended: "a"b gives ab.
      quoted = element.size();
    }
    while (i < n && comment[i] != ',') element += comment[i++];
    while (element.size() > quoted && blank(element.back())) element.pop_back();
    out.push_back(std::move(element));
    if (i >= n) break;
    ++i;  // the comma
    if (i >= n) break;  // a comma as the last character adds no element
  }
  return out;
}

// Returns 0 when no type can be determined; the callers pass that 0 on to QX_storeObject rather
// than failing the store.
uint16_t mimeTypeIdByFormat(uint32_t format, const std::vector<QelncConv>& conversions) {
  const char* name = nullptr;
  switch (format) {
    case QELDF_FMT_TIF: name = "image/tiff"; break;
    case QELDF_FMT_BMP: name = "image/bmp"; break;
    case QELDF_FMT_JPG: name = "image/jpeg"; break;
    case QELDF_FMT_TXT: name = "text/plain"; break;
    default: {
      const uint32_t id = qelnc::conversionClass(conversions, format);
      // Without the range test the cast would wrap a large class into a different valid-looking
      // id, 0x10001 into 1.
      return id <= 0xFFFF ? static_cast<uint16_t>(id) : 0;
    }
  }
  uint16_t id = 0;
  int32_t code = 0;
  if (QX_getMimeTypeId(name, &id, &code) != 0) return 0;
  return id;
}

// Follows the order of the folder's mappings. An empty input value falls back to the mapping's
// default, and when both are empty the attribute is left out altogether. Two mappings to the same
// attribute give two entries.
QxValueList buildAttrValues(const QelncFolderInfo& folder, const QelncAttrTable& input) {
  QxValueList out;
  for (const QelncAttrMapping& m : folder.mappings) {
    std::string value = qelnc::attributeValue(input, m.salAttr);
    if (value.empty()) value = m.qxDefault.value_or("");
    if (!value.empty()) out.emplace_back(m.qxAttr, std::move(value));
  }
  return out;
}

QelncAttrTable documentAttributes(uint32_t documentId, uint32_t folderId,
                                  const std::string& comment, const std::string& owner,
                                  uint32_t dataType) {
  QelncAttrTable table = qelnc::inputAttributes(documentId, folderId, comment, owner, dataType);
  const std::vector<std::string> elements = splitComment(comment);
  for (size_t k = 0; k < elements.size(); ++k) {
    // Numbering starts at 0: the comment A,B adds comment.0 = A and comment.1 = B after the
    // standard attributes, where the folder's mappings can name them.
    table.emplace_back("comment." + std::to_string(k),
                       std::string(qelres::cutUtf8(elements[k], kElementMax)));
  }
  return table;
}

// All or nothing: if one document fails, those already made are deleted. Either way the page files
// are deleted and b.files ends up empty. Success is QELDF_RC_FINISHED, and *docId then holds the
// number of the last document made; on failure it is not written.
int storeRepositoryDocuments(QelncCabinet& cabinet, QelncSCBStoreDoc& b, int* docId) {
  const size_t n = b.files.size();
  // Counts files, and 0 puts them all into one document. Five files at 2 per document give [0,2),
  // [2,4) and [4,5). With no files m is 0 too, but the loop below is then never entered.
  const size_t m = b.folder.pagesPerQxdoc != 0 ? b.folder.pagesPerQxdoc : n;
  QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_DETAIL, "fileList size %d PagesPerQx %d",
              static_cast<int>(n), static_cast<int>(b.folder.pagesPerQxdoc));
  Call call{b, {}, {}};
  int rc = QELDF_RC_OK;
  uint32_t lastNumber = 0;
  for (size_t group = 0; group < n && rc == QELDF_RC_OK; group += m) {
    const size_t end = group + m < n ? group + m : n;
    // Held for one whole document, from its creation to its filing, and released before the next
    // one.
    qelsys::MutexLock lock(documentLock());
    rc = storeGroup(call, cabinet, group, end, &lastNumber);
  }
  for (QelncFileInfo& file : b.files) {
    call.pending.push_back(file.path);
    file.path.clear();
  }
  const std::string last = QX_getLastErrorText();  // the failure's, before any deletion
  if (rc != QELDF_RC_OK) deleteCreated(call.created);
  // Deleted only after the last repository call, since the repository may read a stored file later
  // than the call that named it.
  for (const std::string& path : call.pending) qelnc::removeFile(path);
  b.files.clear();
  if (rc != QELDF_RC_OK) {
    // The operator learns why the document was parked, in the cabinet's words.
    char why[512];
    // A code without a message text is shown as its plain number.
    if (errorMessage(rc, last, why, sizeof why) == nullptr) {
      std::snprintf(why, sizeof why, "%d", rc);
    }
    QELWL_TRACE(kModule, __LINE__, kSig, QELWL_LEVEL_OPERATOR, "%s %u[%s]: %s",
                text(QELNQX_IDS_TITLE).c_str(), b.folderId, b.folder.folderName.c_str(), why);
    return rc;
  }
  if (docId != nullptr) *docId = static_cast<int>(lastNumber);
  return QELDF_RC_FINISHED;
}

}  // namespace qelnqx
