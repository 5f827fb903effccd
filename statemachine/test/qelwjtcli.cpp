// qelwjtcli.cpp - the tests' client.
#include "qelwjtcli.h"

#include <chrono>

#include "qelwd.h"

namespace qelwjtest {

// Builds protocol messages byte by byte and drives one session connection with them. The body
// builders append 32-bit words through putU32, low byte first, so 30000 (0x7530) goes out as 30 75
// 00 00. message() puts the header in front of such a body, and Client sends it and decodes the
// reply into an Answer. Client has to be connected first: until then send returns false and
// receive reports a closed session. readRest combines both calls to fetch a document piece by
// piece.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The tag is cut to its low 16 bits and written low byte first, so 0x0102 becomes 02 01. Nothing
// checks the tag against the body.
std::vector<uint8_t> message(int tag, uint32_t seq, const std::vector<uint8_t>& body,
                             uint16_t reserved) {
  std::vector<uint8_t> m;
  m.push_back(static_cast<uint8_t>(tag & 0xFF));
  m.push_back(static_cast<uint8_t>((tag >> 8) & 0xFF));
  m.push_back(static_cast<uint8_t>(reserved & 0xFF));
  m.push_back(static_cast<uint8_t>(reserved >> 8));
  putU32(m, seq);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

std::vector<uint8_t> storeDocBody(int32_t folder) {
  std::vector<uint8_t> b;
  putU32(b, static_cast<uint32_t>(folder));
  putU32(b, 0);                      // DataSource
  putU32(b, 0);                      // SourceFUHandle
  // Raw bytes, not words: with the seven words around it the body comes to 28 + 16 = 44 bytes.
  b.insert(b.end(), 16, 0);          // SourceSLMID
  putU32(b, 0);                      // DataHandle
  putU32(b, 1);                      // StoreMode
  putU32(b, 0);                      // owner
  putU32(b, 0);                      // comment
  return b;
}

std::vector<uint8_t> ackBody(bool hasResult, int32_t result) {
  std::vector<uint8_t> b;
  putU32(b, hasResult ? 1 : 0);
  // Written even without a result, so the body keeps its fixed 12 bytes.
  putU32(b, static_cast<uint32_t>(result));
  putU32(b, 0);
  return b;
}

std::vector<uint8_t> nackBody(int32_t code, const std::string& text) {
  std::vector<uint8_t> b;
  putU32(b, static_cast<uint32_t>(code));
  // The length counts bytes and no terminator follows: "abc" gives code, 3 and three bytes, 11 in
  // all.
  putU32(b, static_cast<uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

std::vector<uint8_t> retrieveBody(int folder, int doc, uint32_t mode) {
  std::vector<uint8_t> b;
  for (uint32_t v : {static_cast<uint32_t>(folder), static_cast<uint32_t>(doc), mode, 0u, 0u})
    putU32(b, v);
  return b;
}

std::vector<uint8_t> redeemBody(bool has, int handle) {
  std::vector<uint8_t> b;
  putU32(b, has ? 1 : 0);
  putU32(b, static_cast<uint32_t>(handle));
  return b;
}

// Ends the session even when a failed ASSERT leaves the test early.
Client::~Client() { close(); }

bool Client::connect(uint16_t port, int32_t hFU) {
  int detail = 0;
  return qelwucConnect("127.0.0.1", port, hFU, nullptr, nullptr, 5, &conn_, &detail) == 0;
}

bool Client::send(const std::vector<uint8_t>& msg) {
  return conn_ != nullptr &&
         qelwucSend(conn_, msg.data(), static_cast<uint32_t>(msg.size())) == 0;
}

int Client::receive(Answer* answer, int timeoutMs) {
  if (conn_ == nullptr) return QELWUC_RC_CLOSED;
  uint8_t* msg = nullptr;
  uint32_t len = 0;
  int rc = qelwucReceive(conn_, timeoutMs, &msg, &len);
  if (rc != 0) return rc;
  qelwdDecoderForDocFUCMD dec;
  void* body = nullptr;
  *answer = Answer();
  // The reset above comes after the receive has succeeded: a reused Answer carries no ids or
  // attributes over, while a timeout leaves the caller's Answer as it was.
  rc = dec.qelwdDecodeCMD(msg, static_cast<int>(len), 0, &answer->tag, &answer->seq, &body);
  qelwucFreeBuffer(msg);
  if (rc != 0) return rc;
  if (answer->tag == 1) {
    const auto* n = static_cast<const qelwdNACK*>(body);
    answer->nackCode = n->Code;
    answer->nackText.assign(n->Text, static_cast<size_t>(n->TextLength));
  } else if (answer->tag == 0) {
    const auto* a = static_cast<const qelwdACK*>(body);
    answer->hasResult = a->Result != nullptr;
    answer->result = a->ResultValue;
    for (int i = 0; i < a->AttributeCount; ++i)
      answer->attributes.emplace_back(a->Attributes[i].AttributeID, a->Attributes[i].Value);
  } else if (answer->tag == QELWD_TAG_TRANSFER_DATA_BLOCK) {
    const auto* t = static_cast<const qelwdTransferDataBlock*>(body);
    answer->dataType = static_cast<int>(t->DataType);
    answer->flags[0] = t->BlockStart;
    answer->flags[1] = t->BlockEnd;
    answer->flags[2] = t->DocumentEnd;
    answer->dataLength = t->DataLength;
    // Folders take precedence over Documents; with neither, each counted entry becomes 0, so ids
    // still has Count elements.
    for (int i = 0; i < t->Count; ++i)
      answer->ids.push_back(t->Folders != nullptr     ? static_cast<int>(t->Folders[i].FolderID)
                            : t->Documents != nullptr ? t->Documents[i].DocID
                                                      : 0);
  }
  return 0;
}

bool Client::waitClosed(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    uint8_t* msg = nullptr;
    uint32_t len = 0;
    // Waiting in slices of 100 ms lets the loop check the deadline between receives; the call can
    // overrun it by about one slice.
    const int rc = qelwucReceive(conn_, 100, &msg, &len);
    if (rc == 0) {
      // Messages that arrive before the end are dropped, but each buffer still has to be freed.
      qelwucFreeBuffer(msg);
      continue;
    }
    if (rc == QELWUC_RC_CLOSED) return true;
  }
  return false;
}

void Client::close() {
  qelwucClose(conn_);
  // Makes later sends fail and receives report a closed session, and keeps the destructor from
  // closing the same connection again.
  conn_ = nullptr;
}

bool readRest(Client& c, uint32_t seq, std::vector<int>* segments, int* descriptors) {
  // The limit of 100 requests, descriptors included, keeps a unit that never flags the document's
  // end from looping the test forever.
  for (int i = 0; i < 100; ++i) {
    if (!c.send(message(QELWD_TAG_REQUEST_NEXT_DATA, seq))) return false;
    Answer a;
    if (c.receive(&a) != 0) return false;
    if (a.tag == QELWD_TAG_DATA_BLOCK_DESCRIPTION) {
      ++*descriptors;
      continue;
    }
    if (a.tag != QELWD_TAG_TRANSFER_DATA_BLOCK) return false;
    // Appended, just as *descriptors is counted up, so the caller provides the starting values.
    segments->push_back(a.dataLength);
    if (a.flags[2] == 1) return c.send(message(QELWD_TAG_ACK, seq, ackBody()));
  }
  return false;
}

}  // namespace qelwjtest
