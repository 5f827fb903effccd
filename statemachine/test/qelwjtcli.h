// qelwjtcli.h - a client for the state machine's tests over the session layer's client side:
// it sends messages built byte by byte (so sequence numbers and malformed messages can be
// chosen) and decodes what the unit answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qelwu.h"

namespace qelwjtest {

// A message: the 8-byte header (tag, reserved, sequence number) and the body.
std::vector<uint8_t> message(int tag, uint32_t seq, const std::vector<uint8_t>& body = {},
                             uint16_t reserved = 0);
void putU32(std::vector<uint8_t>& out, uint32_t v);
// A StoreDoc body (DataSource 0, StoreMode 1, empty texts).
std::vector<uint8_t> storeDocBody(int32_t folder);
// An ACK body without attributes.
std::vector<uint8_t> ackBody(bool hasResult = false, int32_t result = 0);
// A NACK body.
std::vector<uint8_t> nackBody(int32_t code, const std::string& text);
// A RetrieveDoc body of blocks 0 to 0 (the whole document); mode 0 at once, 1 deferred.
std::vector<uint8_t> retrieveBody(int folder, int doc, uint32_t mode);
// A RequestDataTransfer body naming an export handle, or none.
std::vector<uint8_t> redeemBody(bool has, int handle);

struct Answer {
  int tag = -1;
  int seq = 0;
  int nackCode = 0;      // NACK
  std::string nackText;  // NACK
  bool hasResult = false;
  int result = 0;        // ACK
  std::vector<std::pair<uint32_t, uint32_t>> attributes;  // ACK: {identifier, value}
  // TransferDataBlock: the data type, the three flag words, the data's length and, for a
  // list piece, the numbers of its folders or documents in order.
  int dataType = -1;
  uint32_t flags[3] = {0, 0, 0};
  int dataLength = 0;
  std::vector<int> ids;
};

class Client {
 public:
  ~Client();
  bool connect(uint16_t port, int32_t hFU);
  bool send(const std::vector<uint8_t>& msg);
  // 0 and *answer, or the client side's code (10004 closed, 10005 nothing in time, or a decode
  // failure of the answer).
  int receive(Answer* answer, int timeoutMs = 5000);
  // true when the unit ended the session within timeoutMs.
  bool waitClosed(int timeoutMs = 5000);
  void close();

 private:
  QelwucConnection* conn_ = nullptr;
};

// Asks for every item after the first until the document's end; the data lengths of the
// TransferDataBlocks and the number of descriptors, then the final ACK. False on anything else.
bool readRest(Client& c, uint32_t seq, std::vector<int>* segments, int* descriptors);

}  // namespace qelwjtest
