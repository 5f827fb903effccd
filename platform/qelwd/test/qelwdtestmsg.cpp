// qelwdtestmsg.cpp - re-encoding a decoded body with the encoder of its tag.
#include "qelwdtestmsg.h"

#include "qelwe.h"

namespace qelwdtest {
namespace {

// Runs one encode call on a fresh encoder of type Enc and copies its message out.
template <class Enc, class Call>
int enc(Bytes& out, Call call) {
  // The encoder lives only until this function returns. The message is therefore copied into out
  // while e still exists, and no caller ever holds a pointer obtained from it.
  Enc e;
  uint8_t* buf = nullptr;
  int len = 0;
  int rc = call(e, &buf, &len);
  // On a nonzero result out is not touched and keeps whatever it held before. A caller that reuses
  // one buffer for several messages must check the result before reading it.
  if (rc == 0) out.assign(buf, buf + len);
  return rc;
}

// An unchecked cast: nothing here can tell whether p really points to a T. The case label that
// picks T is the only link between the tag and the layout.
template <class T>
const T* as(const void* p) {
  return static_cast<const T*>(p);
}

}  // namespace

// The tag alone decides how body is read, so body must point to the structure that belongs to that
// tag. The lambdas capture by reference, which holds because enc calls them before it returns.
int reencode(int tag, int seq, const void* body, Bytes& out) {
  using B = uint8_t**;
  switch (tag) {
    case QELWD_TAG_ACK: {
      auto* b = as<qelwdACK>(body);
      // The list only wraps the attribute array of the body, without copying it. The const_cast is
      // needed because the list takes a pointer to non-const. The list is a local that outlives
      // the encode call.
      qelwdAttribList list{const_cast<qelwdAttribute*>(b->Attributes), b->AttributeCount};
      return enc<qelweEncoderForACK>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeACK(seq, b->Result, &list, p, n);
      });
    }
    case QELWD_TAG_NACK: {
      auto* b = as<qelwdNACK>(body);
      return enc<qelweEncoderForNACK>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeNACK(seq, b->Code, b->Text, b->TextLength, p, n);
      });
    }
    case QELWD_TAG_REQUEST_DATA_TRANSFER:
      return enc<qelweEncoderForRDT>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeRDT(seq, as<qelwdRequestDataTransfer>(body)->DataHandle, p, n);
      });
    case QELWD_TAG_DATA_BLOCK_DESCRIPTION:
      return enc<qelweEncoderForDBD>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeDBD(seq, as<qelwdDBD>(body), p, n);
      });
    case QELWD_TAG_TRANSFER_DATA_BLOCK: {
      // One tag covers three layouts, and DataType selects the encoder. Folder and document lists
      // pass an element count (Count), while any other DataType goes out as plain bytes with
      // DataLength. The three block flags are passed the same way in each case.
      auto* b = as<qelwdTransferDataBlock>(body);
      if (b->DataType == QELWD_DATA_FOLDER_LIST)
        return enc<qelweEncoderForFL>(out, [&](auto& e, B p, int* n) {
          return e.qelweEncodeFL(seq, b->Folders, b->Count, b->BlockStart, b->BlockEnd,
                                 b->DocumentEnd, p, n);
        });
      if (b->DataType == QELWD_DATA_DOC_LIST)
        return enc<qelweEncoderForDL>(out, [&](auto& e, B p, int* n) {
          return e.qelweEncodeDL(seq, b->Documents, b->Count, b->BlockStart, b->BlockEnd,
                                 b->DocumentEnd, p, n);
        });
      return enc<qelweEncoderForTDB>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeTDB(seq, b->Data, b->DataLength, b->BlockStart, b->BlockEnd,
                                b->DocumentEnd, p, n);
      });
    }
    // This message is encoded from the sequence number alone. The body is not read, so it may be
    // null here, as it may for QELWD_TAG_LIST_FOLDER.
    case QELWD_TAG_REQUEST_NEXT_DATA:
      return enc<qelweEncoderForRND>(out,
                                     [&](auto& e, B p, int* n) { return e.qelweEncodeRND(seq, p, n); });
    case QELWD_TAG_GET_ATTR:
      return enc<qelweEncoderForGetAttr>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeGetAttr(seq, as<qelwdAttribRequest>(body), p, n);
      });
    // Shares the request structure of QELWD_TAG_GET_ATTR; only the encoder differs.
    case QELWD_TAG_GET_GLOBAL_ATTR:
      return enc<qelweEncoderForGetGlobalAttr>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeGetGlobalAttr(seq, as<qelwdAttribRequest>(body), p, n);
      });
    case QELWD_TAG_SET_ATTR:
      return enc<qelweEncoderForSetAttr>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeSetAttr(seq, as<qelwdAttribute>(body), p, n);
      });
    case QELWD_TAG_RETRIEVE_DOC:
      return enc<qelweEncoderForRetrieveDoc>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeRetrieveDoc(seq, as<qelwdRetrieveDoc>(body), p, n);
      });
    case QELWD_TAG_STORE_DOC:
      return enc<qelweEncoderForStoreDoc>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeStoreDoc(seq, as<qelwdStoreDoc>(body), p, n);
      });
    case QELWD_TAG_LIST_FOLDER_DOC:
      return enc<qelweEncoderForListFolderDoc>(out, [&](auto& e, B p, int* n) {
        // Only the folder number is taken from the structure. The body is dereferenced here, so it
        // must not be null.
        return e.qelweEncodeListFolderDoc(seq, as<qelwdListFolderDoc>(body)->FolderId, p, n);
      });
    case QELWD_TAG_LIST_FOLDER:
      return enc<qelweEncoderForListFolder>(
          out, [&](auto& e, B p, int* n) { return e.qelweEncodeListFolder(seq, p, n); });
    case QELWD_TAG_DELETE_DOC:
      return enc<qelweEncoderForDeleteDoc>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeDeleteDoc(seq, as<qelwdDeleteDoc>(body), p, n);
      });
    case QELWD_TAG_CHANGE_DOC_DESC:
      return enc<qelweEncoderForChangeDocDesc>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeChangeDocDesc(seq, as<qelwdChangeDocDesc>(body), p, n);
      });
    case QELWD_TAG_COPY_DOC:
      return enc<qelweEncoderForCopyDoc>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeCopyDoc(seq, as<qelwdCopyDoc>(body), p, n);
      });
    case QELWD_TAG_MOVE_DOC:
      return enc<qelweEncoderForMoveDoc>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeMoveDoc(seq, as<qelwdMoveDoc>(body), p, n);
      });
    case QELWD_TAG_CREATE_FOLDER:
      return enc<qelweEncoderForCreateFolder>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeCreateFolder(seq, as<qelwdCreateFolder>(body), p, n);
      });
    case QELWD_TAG_CHANGE_FOLDER_DESC:
      return enc<qelweEncoderForChangeFolderDesc>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeChangeFolderDesc(seq, as<qelwdChangeFolderDesc>(body), p, n);
      });
    case QELWD_TAG_DELETE_FOLDER:
      return enc<qelweEncoderForDeleteFolder>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeDeleteFolder(seq, as<qelwdDeleteFolder>(body)->FolderId, p, n);
      });
    // Any tag without a case of its own is taken as a raw body, and the tag itself is handed to
    // the encoder. A new tag with its own structure needs a case above, or that structure would be
    // read as qelwdRawBody.
    default: {
      auto* b = as<qelwdRawBody>(body);
      return enc<qelweEncoderForRaw>(out, [&](auto& e, B p, int* n) {
        return e.qelweEncodeRaw(seq, tag, b->Data, b->Length, p, n);
      });
    }
  }
}

}  // namespace qelwdtest
