// qelwuwire_test.cpp - frame assembly and payload parsing against malformed input, and the
// order of the checks on an OPEN.
#include <gtest/gtest.h>

#include "qelwu.h"
#include "qelwuwire.h"
#include "qelwuopen.h"

using namespace qelwu;

namespace {

// Checks the wire code without a socket: frames are built or written by hand, passed to a
// FrameReader or a payload parser, and the result compared. This helper writes the five header
// bytes, a 32-bit length with its low byte first and then the type, so that tests can claim
// lengths and types that buildFrame would not be asked for. The length counts the type byte as
// well as the payload. The last test leaves frames aside and gives decideOpen one request with one
// condition changed at a time.
std::vector<uint8_t> header(uint32_t length, uint8_t type) {
  return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24), type};
}

// Takes a new reader for each input, because a reader that has met a bad frame refuses what
// follows. One next() call is enough, as the inputs hold at most one frame.
FrameReader::Result feed(const std::vector<uint8_t>& bytes, Frame* frame) {
  FrameReader r;
  r.append(bytes.data(), bytes.size());
  return r.next(frame);
}

}  // namespace

TEST(Frames, WholeFrameAssembledFromSingleBytes) {
  std::vector<uint8_t> bytes =
      buildFrame(kFrameMessage, reinterpret_cast<const uint8_t*>("abc"), 3);
  const std::vector<uint8_t> second = buildFrame(kFrameClose, nullptr, 0);
  bytes.insert(bytes.end(), second.begin(), second.end());
  FrameReader r;
  Frame f;
  std::vector<Frame> got;
  for (uint8_t b : bytes) {
    // The first frame takes 9 bytes (4 length, 1 type, 3 payload) and the second 5, so next() has
    // to answer that it needs more until the 9th and the 14th byte.
    r.append(&b, 1);
    while (r.next(&f) == FrameReader::kFrame) got.push_back(f);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, kFrameMessage);
  EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(got[1].type, kFrameClose);
  EXPECT_TRUE(got[1].payload.empty());
  EXPECT_EQ(r.pending(), 0u);
}

TEST(Frames, BadHeadersAreRefusedBeforeAnyPayload) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    FrameReader::Result expected;
  } rows[] = {
      {"length 0", header(0, kFrameMessage), FrameReader::kBad},
      {"over the 16-bit limit", {0x01, 0x00, 0x01, 0x00}, FrameReader::kBad},  // 65537
      {"huge length", {0xff, 0xff, 0xff, 0xff}, FrameReader::kBad},
      {"type 0", header(1, 0), FrameReader::kBad},
      {"type 7", header(1, 7), FrameReader::kBad},
      {"largest message, header only", header(65536, kFrameMessage), FrameReader::kNeedMore},
      {"three bytes", {1, 0, 0}, FrameReader::kNeedMore},
  };
  // The 65537 row has no type byte at all, so the length must be refused as soon as its four bytes
  // are there. 65536 is still allowed: one type byte and 65535 bytes of payload.
  for (const Row& r : rows) {
    Frame f;
    EXPECT_EQ(feed(r.bytes, &f), r.expected) << r.name;
  }
  std::vector<uint8_t> largest = header(65536, kFrameMessage);
  largest.resize(largest.size() + 65535, 'm');
  Frame f;
  ASSERT_EQ(feed(largest, &f), FrameReader::kFrame);
  EXPECT_EQ(f.payload.size(), 65535u);
  // A reader that saw a bad frame stays unusable.
  FrameReader r;
  const auto bad = header(0, kFrameMessage);
  r.append(bad.data(), bad.size());
  EXPECT_EQ(r.next(&f), FrameReader::kBad);
  const auto good = buildFrame(kFrameClose, nullptr, 0);
  r.append(good.data(), good.size());
  EXPECT_EQ(r.next(&f), FrameReader::kBad);
}

TEST(Frames, OpenPayloadMustHaveExactlyItsFieldsSize) {
  OpenRequest in;
  in.hFU = -2;
  in.user = "user";
  in.password = "pw";
  std::vector<uint8_t> frame;
  ASSERT_TRUE(buildOpen(in, &frame));
  // Drops the frame header, four length bytes and the type, since the parsers take the bare
  // payload.
  const std::vector<uint8_t> payload(frame.begin() + 5, frame.end());
  OpenRequest out;
  ASSERT_TRUE(parseOpen(payload, &out));
  EXPECT_EQ(out.hFU, -2);
  EXPECT_EQ(out.user, "user");
  EXPECT_EQ(out.password, "pw");

  std::vector<uint8_t> longer = payload;
  longer.push_back(0);
  std::vector<uint8_t> userTooLong = payload;
  userTooLong[6] = 200;
  // One byte short, one byte too many, a changed byte at offset 6, and a payload that stops after
  // three bytes: each must fail without a partial result being accepted.
  for (const auto& bad : {std::vector<uint8_t>(payload.begin(), payload.end() - 1), longer,
                          userTooLong, std::vector<uint8_t>{1, 0, 5}}) {
    OpenRequest r;
    EXPECT_FALSE(parseOpen(bad, &r));
  }
  // 256 is one more than a single byte can count.
  in.user.assign(256, 'u');
  EXPECT_FALSE(buildOpen(in, &frame));
}

TEST(Frames, CapabilityAnswerChecksNamesAndFudrLength) {
  CapabilityAnswer in;
  in.hFU = 3;
  in.name = "Varnok";
  in.product = "Quarrix Varnok";
  in.fudr = {1, 2, 3};
  std::vector<uint8_t> frame;
  ASSERT_TRUE(buildCapabilityAnswer(in, &frame));
  std::vector<uint8_t> payload(frame.begin() + 5, frame.end());
  CapabilityAnswer out;
  ASSERT_TRUE(parseCapabilityAnswer(payload, &out));
  EXPECT_EQ(out.name, "Varnok");
  EXPECT_EQ(out.fudr, in.fudr);
  payload.back() = 0;
  payload.push_back(9);  // one byte more than fudrLength says
  EXPECT_FALSE(parseCapabilityAnswer(payload, &out));
  in.name.assign(64, 'n');
  EXPECT_FALSE(buildCapabilityAnswer(in, &frame));
  // The name is made valid again so that the next refusal can come only from the FUDR, whose 65535
  // bytes would fill the largest payload and leave no room for the other fields.
  in.name = "ok";
  in.fudr.assign(65535, 0);
  EXPECT_FALSE(buildCapabilityAnswer(in, &frame));
}

TEST(OpenDecision, ChecksComeInTheDocumentedOrder) {
  int checks = 0;
  // Refuses each account and counts how often it is asked, which shows whether a refusal came
  // before or after the password check.
  const AccountCheck never = [&](const std::string&, const std::string&) {
    ++checks;
    return false;
  };
  OpenRequest req;
  req.hFU = 1;
  req.user = "u";
  OpenContext ctx;
  ctx.published = true;
  ctx.unitHFU = 1;
  req.version = 2;
  EXPECT_EQ(decideOpen(req, ctx, never), static_cast<uint32_t>(QELWUC_DETAIL_PROTOCOL));
  req.version = 1;
  ctx.published = false;
  EXPECT_EQ(decideOpen(req, ctx, never), static_cast<uint32_t>(QELWUC_DETAIL_NOT_AVAILABLE));
  ctx.published = true;
  req.hFU = 2;
  EXPECT_EQ(decideOpen(req, ctx, never), static_cast<uint32_t>(QELWUC_DETAIL_BAD_HFU));
  EXPECT_EQ(checks, 0) << "the password was checked for a session that was refused anyway";
  req.hFU = 1;
  // With version, publication and hFU in order, the named user reaches the account check, and
  // coming from loopback does not spare it.
  ctx.loopback = true;
  EXPECT_EQ(decideOpen(req, ctx, never), static_cast<uint32_t>(QELWUC_DETAIL_AUTH));
  EXPECT_EQ(checks, 1);
}
