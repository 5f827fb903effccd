// qelxslist.cpp - the folder list and a folder's document list: the unit answers in pieces of
// at most 20 descriptions, the library asks for each further piece with RequestNextData and
// confirms the last one with an ACK, then hands the whole list back as one buffer.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "qelwe.h"
#include "qelxsimpl.h"

namespace qelxs {
namespace {

// One listed folder or document, its texts as the unit sent them ("" = absent).
struct Item {
  int32_t id = 0;
  std::string owner, comment, date;
  int32_t number1 = 0;  // folder: documents; document: size
  int32_t number2 = 0;  // document: blocks
};

// Turns a fixed-size field with a separate length into a string. The length alone decides where
// the text ends, so no terminator is needed in the field, and a zero or negative length counts as
// an absent text.
std::string counted(const char* bytes, int32_t length, int32_t capacity) {
  if (length <= 0) return {};
  if (length > capacity) length = capacity;  // the decoder already refuses this
  return std::string(bytes, (size_t)length);
}

// The date field carries no length, so its full QELDF_TIME_SIZE bytes are taken, including any
// padding after the text.
std::string dateText(const char* bytes) {
  std::string d(bytes, QELDF_TIME_SIZE);
  // A field of nothing but zero bytes and blanks counts as absent. The explicit length 2 is
  // needed: without it the set would end at its leading zero and be empty, and no field would ever
  // be found blank.
  if (d.find_first_not_of(std::string("\0 ", 2)) == std::string::npos) return {};
  return d;
}

// Copies text into the string area at *cursor; null for an absent text.
const char* place(const std::string& text, char** cursor) {
  // An absent text takes no room at all, not even a terminator, and the cursor stays where it is.
  if (text.empty()) return nullptr;
  char* at = *cursor;
  // There is no bounds check here: the room comes from textBytes(), which must count every text
  // that is placed.
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = 0;
  *cursor += text.size() + 1;
  return at;
}

// Room for the texts of all items, with three terminators each. This is an upper bound, as place()
// writes nothing for an absent text: an item with owner "ann" and no other text counts 3 + 3 = 6
// bytes but uses 4.
size_t textBytes(const std::vector<Item>& items) {
  size_t n = 0;
  for (const Item& i : items) n += i.owner.size() + i.comment.size() + i.date.size() + 3;
  return n;
}

// A unit that lists more than kMaxListEntries: refused as an answer that does not fit the
// exchange.
int tooLong(int* detail) {
  QELXS_TRACE(1, "list answer longer than %d entries refused", kMaxListEntries);
  setDetail(detail, QELXS_DETAIL_PROTOCOL);
  return QELXS_RC_SLM;
}

// Runs a list command: sends the first message, then collects the pieces of type dataType.
template <class OnPiece>
int runList(Request& req, int encodeRc, const uint8_t* cmd, int cmdLength, uint32_t dataType,
            OnPiece onPiece, int* detail) {
  int rc = req.send(encodeRc, cmd, cmdLength, detail);
  if (rc != 0) return rc;
  qelweEncoderForRND rnd;
  qelweEncoderForACK ack;
  for (;;) {
    Message m;
    rc = req.receive(&m, detail);
    if (rc != 0) return rc;
    // A NACK ends up here too; unexpected() tells it apart from a message that is simply out of
    // place.
    if (m.tag != QELWD_TAG_TRANSFER_DATA_BLOCK) return unexpected(m, detail);
    const auto* piece = static_cast<const qelwdTransferDataBlock*>(m.body);
    if (piece->DataType != dataType) return unexpected(m, detail);
    // The piece must be used up before the next receive, which invalidates the message body; the
    // callbacks therefore copy each description into an Item.
    rc = onPiece(*piece);
    if (rc != 0) return rc;
    uint8_t* buffer = nullptr;
    int length = 0;
    // Both flags must be set to finish. A piece with only one of them is answered with a request
    // for the next piece.
    if (piece->BlockEnd && piece->DocumentEnd) {
      // The result of sending the ACK is the result of the whole list, so a failed ACK fails the
      // command even though every piece has arrived.
      int erc = ack.qelweEncodeACK(kCommandSeq, nullptr, nullptr, &buffer, &length);
      return req.send(erc, buffer, length, detail);
    }
    int erc = rnd.qelweEncodeRND(kCommandSeq, &buffer, &length);
    rc = req.send(erc, buffer, length, detail);
    if (rc != 0) return rc;
  }
}

// Appends to items as the pieces come in, so after a failure it may hold part of the list. The
// connection belongs to the local Request, whose destructor ends it on every return path.
int listFolders(const SLMID& slm, int hFU, const char* user, const char* password,
                std::vector<Item>* items, int* detail) {
  Request req;
  int rc = req.open(slm, hFU, user, password, detail);
  if (rc != 0) return rc;
  qelweEncoderForListFolder enc;
  uint8_t* buffer = nullptr;
  int length = 0;
  int erc = enc.qelweEncodeListFolder(kCommandSeq, &buffer, &length);
  return runList(
      req, erc, buffer, length, QELWD_DATA_FOLDER_LIST,
      [&](const qelwdTransferDataBlock& piece) {
        // Checked before the piece is added, so the limit itself is still accepted: 99,980 held
        // plus 20 makes 100,000 and passes, while 99,990 plus 20 is refused.
        if (items->size() + (size_t)piece.Count > (size_t)kMaxListEntries)
          return tooLong(detail);
        for (int32_t i = 0; i < piece.Count; ++i) {
          QelDfFolderDescription f;
          std::memcpy(&f, &piece.Folders[i], sizeof f);  // packed records, any address
          Item it;
          it.id = (int32_t)f.FolderID;
          it.owner = counted(f.FolderOwner, f.FolderOwnerLen, QELDF_TEXT_SIZE);
          it.comment = counted(f.FolderComment, f.FolderCommentLen, QELDF_TEXT_SIZE);
          it.date = dateText(f.FolderCreateDateTime);
          it.number1 = f.FolderDocNum;
          items->push_back(std::move(it));
        }
        return 0;
      },
      detail);
}

// Works as listFolders() does, but the command names the folder and the pieces must be of type
// QELWD_DATA_DOC_LIST.
int listDocs(const SLMID& slm, int hFU, const char* user, const char* password, int folder,
             std::vector<Item>* items, int* detail) {
  Request req;
  int rc = req.open(slm, hFU, user, password, detail);
  if (rc != 0) return rc;
  qelweEncoderForListFolderDoc enc;
  uint8_t* buffer = nullptr;
  int length = 0;
  int erc = enc.qelweEncodeListFolderDoc(kCommandSeq, folder, &buffer, &length);
  return runList(
      req, erc, buffer, length, QELWD_DATA_DOC_LIST,
      [&](const qelwdTransferDataBlock& piece) {
        if (items->size() + (size_t)piece.Count > (size_t)kMaxListEntries)
          return tooLong(detail);
        for (int32_t i = 0; i < piece.Count; ++i) {
          QelDfDocDescription d;
          std::memcpy(&d, &piece.Documents[i], sizeof d);
          Item it;
          it.id = d.DocID;
          it.owner = counted(d.DocOwnerName, d.DocOwnerNameLen, QELDF_TEXT_SIZE);
          it.comment = counted(d.DocComment, d.DocCommentLen, QELDF_TEXT_SIZE);
          it.date = dateText(d.DocCreateDateTime);
          it.number1 = (int32_t)d.DocSize;
          it.number2 = d.DocBlockNum;
          items->push_back(std::move(it));
        }
        return 0;
      },
      detail);
}

// Builds the answer as one block, so that the caller releases everything with a single
// qelxsFreeBuffer: header, entries, numbers, then texts. All pointers in the entries lead into
// this same block and die with it. The texts come last because they can have any length and would
// upset the alignment of whatever followed. An empty list still gives a block, with count 0.
QelxsFolderList* buildFolderList(const std::vector<Item>& items) {
  size_t n = items.size();
  size_t bytes = sizeof(QelxsFolderList) + n * sizeof(QelxsFolderEntry) + n * sizeof(int32_t) +
                 textBytes(items);
  auto* list = static_cast<QelxsFolderList*>(allocBuffer(bytes));
  if (!list) return nullptr;
  // The cast cannot lose anything, as the collecting step stops at kMaxListEntries.
  list->count = (int32_t)n;
  list->entries = reinterpret_cast<QelxsFolderEntry*>(list + 1);
  auto* numbers = reinterpret_cast<int32_t*>(list->entries + n);
  char* text = reinterpret_cast<char*>(numbers + n);
  for (size_t i = 0; i < n; ++i) {
    QelxsFolderEntry& e = list->entries[i];
    e.folderId = items[i].id;
    e.owner = place(items[i].owner, &text);
    e.comment = place(items[i].comment, &text);
    e.createDateTime = place(items[i].date, &text);
    numbers[i] = items[i].number1;
    // Set even when the count is 0, unlike the text pointers, which are null for an absent text.
    e.docCount = &numbers[i];
  }
  return list;
}

// Same single-block layout as buildFolderList(), with two numbers per entry instead of one. The
// size computed here and the pointer steps below must be changed together.
QelxsDocList* buildDocList(const std::vector<Item>& items) {
  size_t n = items.size();
  size_t bytes = sizeof(QelxsDocList) + n * sizeof(QelxsDocEntry) + 2 * n * sizeof(int32_t) +
                 textBytes(items);
  auto* list = static_cast<QelxsDocList*>(allocBuffer(bytes));
  if (!list) return nullptr;
  list->count = (int32_t)n;
  list->entries = reinterpret_cast<QelxsDocEntry*>(list + 1);
  auto* numbers = reinterpret_cast<int32_t*>(list->entries + n);
  char* text = reinterpret_cast<char*>(numbers + 2 * n);
  for (size_t i = 0; i < n; ++i) {
    QelxsDocEntry& e = list->entries[i];
    e.documentId = items[i].id;
    e.owner = place(items[i].owner, &text);
    e.comment = place(items[i].comment, &text);
    e.createDateTime = place(items[i].date, &text);
    // Size and block count lie side by side: document 3 has its size at index 6 and its block
    // count at index 7.
    numbers[2 * i] = items[i].number1;
    numbers[2 * i + 1] = items[i].number2;
    e.docSize = &numbers[2 * i];
    e.blockCount = &numbers[2 * i + 1];
  }
  return list;
}

}  // namespace
}  // namespace qelxs

using namespace qelxs;

extern "C" QELXS_API int qelxsListFolder(SLMID slmId, int hFU, const char* user,
                                         const char* password, QelxsFolderList** list,
                                         int* detail) {
  QELXS_GUARD_BEGIN("qelxsListFolder")
  setDetail(detail, 0);
  // The password is deliberately absent from the trace line.
  QELXS_TRACE(2, "qelxsListFolder(slm=%s, hFU=%d, user=%s) begin", slmText(slmId).c_str(), hFU,
              user ? user : "");
  // Must come before the first write through list. From there on the caller's pointer is null
  // unless the call succeeds.
  if (!list) return QELXS_RC_INVALID_ARG;
  *list = nullptr;
  if (!initialized()) {
    setDetail(detail, QELXS_DETAIL_NOT_INITIALIZED);
    return QELXS_RC_SLM;
  }
  std::vector<Item> items;
  int rc = listFolders(slmId, hFU, user, password, &items, detail);
  // Only a complete list is handed out; the items of a broken-off exchange are dropped with the
  // vector.
  if (rc == 0) {
    *list = buildFolderList(items);
    if (!*list) rc = QELXS_RC_NO_MEMORY;
  }
  // After a failure the number shown is what had been collected up to then, not what the caller
  // received.
  QELXS_TRACE(2, "qelxsListFolder() end rc=%d folders=%zu", rc, items.size());
  return rc;
  QELXS_GUARD_END
}

extern "C" QELXS_API int qelxsListFolderDoc(SLMID slmId, int hFU, const char* user,
                                            const char* password, int folderId,
                                            QelxsDocList** list, int* detail) {
  QELXS_GUARD_BEGIN("qelxsListFolderDoc")
  setDetail(detail, 0);
  QELXS_TRACE(2, "qelxsListFolderDoc(slm=%s, hFU=%d, user=%s, folder=%d) begin",
              slmText(slmId).c_str(), hFU, user ? user : "", folderId);
  if (!list) return QELXS_RC_INVALID_ARG;
  *list = nullptr;
  // Tested before any connection is opened. The library can still be ended after this point, which
  // the pending-request registration has to deal with.
  if (!initialized()) {
    setDetail(detail, QELXS_DETAIL_NOT_INITIALIZED);
    return QELXS_RC_SLM;
  }
  std::vector<Item> items;
  int rc = listDocs(slmId, hFU, user, password, folderId, &items, detail);
  if (rc == 0) {
    *list = buildDocList(items);
    // The exchange with the unit has already completed here, so running out of memory loses only
    // the local result.
    if (!*list) rc = QELXS_RC_NO_MEMORY;
  }
  QELXS_TRACE(2, "qelxsListFolderDoc() end rc=%d documents=%zu", rc, items.size());
  return rc;
  QELXS_GUARD_END
}
