// qelwdimpl.h - the decoder's storage: the decoded body of the last message and everything its
// pointers name. Private to the decoder.
#ifndef QELWDIMPL_H
#define QELWDIMPL_H

#include <string>
#include <vector>

#include "qelwd.h"
#include "qelwdread.h"

struct qelwdDecoderForDocFUCMD::Impl {
  int lastTag = -1;

  // Storage that body pointers point into.
  std::vector<uint8_t> raw;                    // data bytes, raw bodies
  std::string owner, comment, text;            // counted texts (terminated as well)
  std::vector<uint32_t> ids;                   // attribute identifiers of a request
  std::vector<qelwdAttribute> attributes;      // ACK entries
  std::vector<QelDfFolderDescription> folders;
  std::vector<QelDfDocDescription> documents;

  // The body records; the one of the last tag is handed out.
  qelwdStoreDoc storeDoc{};
  qelwdRetrieveDoc retrieveDoc{};
  qelwdFolderCommand folderCommand{};
  qelwdEmptyBody empty{};
  qelwdDeleteDoc deleteDoc{};
  qelwdChangeDocDesc changeDocDesc{};
  qelwdCopyDoc copyDoc{};
  qelwdCreateFolder createFolder{};
  qelwdChangeFolderDesc changeFolderDesc{};
  qelwdAttribRequest request{};
  qelwdAttribute attribute{};
  qelwdRequestDataTransfer rdt{};
  qelwdDBD dbd{};
  qelwdTransferDataBlock tdb{};
  qelwdACK ack{};
  qelwdNACK nack{};
  qelwdRawBody rawBody{};
};

namespace qelwd {

using Impl = qelwdDecoderForDocFUCMD::Impl;

// Decodes the body of tag from r into im and points *body at it; 0 or a QELWD_RC_* code.
// May throw std::bad_alloc; the caller catches.
int decodeBody(int tag, Reader& r, Impl& im, void** body);

}  // namespace qelwd

#endif  // QELWDIMPL_H
