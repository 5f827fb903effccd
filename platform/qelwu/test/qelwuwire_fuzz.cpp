// qelwuwire_fuzz.cpp - libFuzzer target: arbitrary bytes, fed in arbitrary pieces, through the
// frame reader and every payload parser.
#include <cstddef>
#include <cstdint>

#include "qelwuwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelwu::FrameReader reader;
  size_t pos = 0;
  while (pos < size) {
    const size_t piece = 1 + data[pos] % 97;
    const size_t n = piece < size - pos ? piece : size - pos;
    reader.append(data + pos, n);
    pos += n;
    qelwu::Frame frame;
    while (reader.next(&frame) == qelwu::FrameReader::kFrame) {
      qelwu::OpenRequest open;
      qelwu::OpenResult result;
      qelwu::CapabilityAnswer answer;
      uint16_t version = 0;
      qelwu::parseOpen(frame.payload, &open);
      qelwu::parseOpenResult(frame.payload, &result);
      qelwu::parseCapabilityAnswer(frame.payload, &answer);
      qelwu::parseCapabilityQuery(frame.payload, &version);
    }
  }
  return 0;
}
