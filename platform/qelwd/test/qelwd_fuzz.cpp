// qelwd_fuzz.cpp - fuzz target of the decoder: any bytes either are refused, or decode to a body
// whose every pointer is readable and which encodes and decodes again to the same tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qelwd.h"
#include "qelwdtestmsg.h"

namespace {

volatile uint8_t sink;

void touch(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= b[i];
  sink = x;
}

// Reads everything the body names, so that ASan sees a bad pointer or length.
void touchBody(int tag, const void* body) {
  switch (tag) {
    case QELWD_TAG_STORE_DOC: {
      auto* b = static_cast<const qelwdStoreDoc*>(body);
      touch(b->Owner, static_cast<size_t>(b->OwnerLength) + 1);
      touch(b->Comment, static_cast<size_t>(b->CommentLength) + 1);
      break;
    }
    case QELWD_TAG_TRANSFER_DATA_BLOCK: {
      auto* b = static_cast<const qelwdTransferDataBlock*>(body);
      touch(b->Data, static_cast<size_t>(b->DataLength));
      if (b->Folders) touch(b->Folders, sizeof(QelDfFolderDescription) * b->Count);
      if (b->Documents) touch(b->Documents, sizeof(QelDfDocDescription) * b->Count);
      break;
    }
    case QELWD_TAG_NACK: {
      auto* b = static_cast<const qelwdNACK*>(body);
      touch(b->Text, static_cast<size_t>(b->TextLength) + 1);
      break;
    }
    case QELWD_TAG_ACK: {
      auto* b = static_cast<const qelwdACK*>(body);
      if (b->AttributeCount) touch(b->Attributes, sizeof(qelwdAttribute) * b->AttributeCount);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > QELWD_MAX_MESSAGE + 16) return 0;
  qelwdDecoderForDocFUCMD d;
  int tag, seq;
  void* body;
  int rc = d.qelwdDecodeCMD(data, static_cast<int>(size), 1, &tag, &seq, &body);
  if (rc != 0) {
    if (body != nullptr) std::abort();
    return 0;
  }
  touchBody(tag, body);
  qelwdtest::Bytes again;
  if (qelwdtest::reencode(tag, seq, body, again) != 0) std::abort();  // accepted => encodable
  qelwdDecoderForDocFUCMD d2;
  int tag2, seq2;
  void* body2;
  if (d2.qelwdDecodeCMD(again.data(), static_cast<int>(again.size()), 1, &tag2, &seq2, &body2) !=
          0 ||
      tag2 != tag || seq2 != seq)
    std::abort();
  return 0;
}
