// The loader model on raw bytes: framing, reply layouts, its own refusals
// and its processing times.

#include <gtest/gtest.h>

#include "backends/sim/loader_model.h"
#include "backends/sim/loaders.h"
#include "support/frames.h"

namespace vestrel::sim {
namespace {

using testing::Bytes;
using testing::ByteSum;
using testing::Refusal;
using testing::RequestFrame;

// Feeds raw request bytes straight into the loader model, without link or port, and compares the
// reply bytes it appends to the output. The model collects input until a frame is complete,
// carries it out on its own memory and answers with data, an acknowledgement or a refusal. Valid
// frames end in a check byte that brings the byte sum to 0xFF modulo 256. Pending input, memory
// and recorded requests persist between calls, so tests build their own models, and the table
// tests build a fresh one per case.
Bytes Send(LoaderModel& loader, const Bytes& bytes) {
  Bytes out;
  loader.Receive(bytes.data(), bytes.size(), out);
  return out;
}

// The second reply byte is the command plus 0x40, for example 0x2E gives 0x6E, and the check byte
// completes the sum: 0x6E + 0x91 = 0xFF.
TEST(SimLoaderFrames, ShortRepliesHaveByteZeroZeroAndACheckByte) {
  LoaderModel block(BlockLoader());
  EXPECT_EQ(Send(block, {0x80, 0x20, 0x5F}), (Bytes{0x00, 0x60, 0x0B, 0x94}));
  EXPECT_EQ(Send(block, {0x80, 0x22, 0x5D}), (Bytes{0x00, 0x62, 0x9D}));
  EXPECT_EQ(Send(block, RequestFrame(0x2E, {0x1000})), (Bytes{0x00, 0x6E, 0x91}));
  LoaderModel image({LoaderKind::Image, 200});
  // 0xFF - (0x00 + 0x60 + 0xC8 = 0x128) mod 256 = 0xD7
  EXPECT_EQ(Send(image, {0x80, 0x20, 0x5F}), (Bytes{0x00, 0x60, 200, 0xD7}));
}

TEST(SimLoaderFrames, ReadRepliesCarryTheDataAtTheirOffsets) {
  LoaderModel block(BlockLoader());
  block.ProgramMemory()[0x7400] = 0x12;
  block.ProgramMemory()[0x7401] = 0x34;
  block.SettingsMemory()[2047] = 0x56;
  // The address comes back low byte first, 0x00 then 0x74, and the data starts at offset 4. The
  // sum is 0x6A + 0x74 + 0x12 + 0x34 + 0xDB = 0x1FF.
  EXPECT_EQ(Send(block, RequestFrame(0x2A, {0x7400, 2})), (Bytes{0x00, 0x6A, 0x00, 0x74, 0x12, 0x34, 0xDB}));
  const Bytes settings = Send(block, RequestFrame(0x32, {2047, 1}));
  EXPECT_EQ(settings, (Bytes{0x00, 0x72, 0xFF, 0x07, 0x56, 0x31}));
  // A length of zero is served, not refused: the reply is just the five framing bytes.
  EXPECT_EQ(Send(block, RequestFrame(0x2A, {0x1234, 0})).size(), 5u);

  LoaderModel image(ImageLoader());
  image.ProgramMemory().back() = 0x42;
  const Bytes program = Send(image, RequestFrame(0x2A));
  ASSERT_EQ(program.size(), 120579u);
  EXPECT_EQ(program[1], 0x6A);
  // Image replies carry no address, so data starts at offset 2 and the last of 120576 bytes sits
  // at 120577, just before the check byte.
  EXPECT_EQ(program[120577], 0x42);
  EXPECT_EQ(ByteSum(program), 0xFF);
  const Bytes settingsImage = Send(image, RequestFrame(0x32));
  ASSERT_EQ(settingsImage.size(), 2051u);
  EXPECT_EQ(settingsImage[1], 0x72);
  EXPECT_EQ(ByteSum(settingsImage), 0xFF);
}

TEST(SimLoaderFrames, OwnRefusalsAndTheirCodes) {
  struct Case {
    const char* What;
    LoaderKind Kind;
    Bytes Request;
    std::uint8_t Code;
  };
  Bytes badCheck = RequestFrame(0x28, {0x7400, 1}, {0x00});
  // One more than the correct check byte, so the frame sums to 0x00 instead of 0xFF; the cast
  // keeps the result within a byte.
  badCheck.back() = static_cast<std::uint8_t>(badCheck.back() + 1);
  // Most range cases overshoot by a single byte: 0xFFF0 + 0x11 = 0x10001, and 2040 + 9 = 2049
  // against 2048.
  const Case cases[] = {
      {"bad check byte", LoaderKind::Block, badCheck, DeviceBadRequestCheck},
      {"block loader has no erase-all", LoaderKind::Block, RequestFrame(0x24), DeviceUnknownCommand},
      {"image loader has no sector erase", LoaderKind::Image, RequestFrame(0x2E, {0x1000}), DeviceUnknownCommand},
      {"unknown code", LoaderKind::Image, RequestFrame(0x99), DeviceUnknownCommand},
      {"program read past 0xFFFF", LoaderKind::Block, RequestFrame(0x2A, {0xFFF0, 0x11}), DeviceOutOfRange},
      {"program write past 0xFFFF", LoaderKind::Block, RequestFrame(0x28, {0xFFFF, 2}, {1, 2}), DeviceOutOfRange},
      {"settings read past 2048", LoaderKind::Block, RequestFrame(0x32, {2047, 2}), DeviceOutOfRange},
      {"settings write past 2048", LoaderKind::Block, RequestFrame(0x34, {2040, 9}, Bytes(9, 0)), DeviceOutOfRange},
      {"erase check past 0xFFFF", LoaderKind::Block, RequestFrame(0x26, {0xFFFF, 2}), DeviceOutOfRange},
  };
  for (const auto& c : cases) {
    LoaderModel loader({c.Kind, 11});
    // Taken by value before the request; a reference would only compare the memory with itself
    // afterwards.
    const Bytes program = loader.ProgramMemory();
    const Bytes settings = loader.SettingsMemory();
    EXPECT_EQ(Send(loader, c.Request), Refusal(c.Code)) << c.What;
    EXPECT_EQ(loader.ProgramMemory(), program) << c.What;
    EXPECT_EQ(loader.SettingsMemory(), settings) << c.What;
    // The whole frame was taken: the next request is answered normally.
    EXPECT_EQ(Send(loader, RequestFrame(0x20)).size(), 4u) << c.What;
  }
}

// The counterpart to the refusals: 0xFFF0 + 0x10 = 0x10000 and 2040 + 8 = 2048 end exactly at the
// limit and must be accepted.
TEST(SimLoaderFrames, RangesEndingExactlyAtTheEndOfMemoryAreServed) {
  LoaderModel loader(BlockLoader());
  EXPECT_EQ(Send(loader, RequestFrame(0x2A, {0xFFF0, 0x10})).size(), 0x10u + 5);
  EXPECT_EQ(Send(loader, RequestFrame(0x32, {2040, 8})).size(), 8u + 5);
  EXPECT_EQ(Send(loader, RequestFrame(0x34, {2047, 1}, {0x00})), (Bytes{0x00, 0x74, 0x8B}));
  EXPECT_EQ(loader.SettingsMemory()[2047], 0x00);
}

TEST(SimLoaderFrames, JunkIsDroppedAndFramesMayArriveInPieces) {
  LoaderModel loader(BlockLoader());
  const Bytes write = RequestFrame(0x28, {0x2000, 3}, {0x01, 0x02, 0x03});
  // Neither byte is 0x80, the value that starts a request, so the model has to skip both.
  Bytes stream{0x00, 0x11};  // junk before a frame
  stream.insert(stream.end(), write.begin(), write.end());
  stream.push_back(0x42);  // junk between frames
  const Bytes version = RequestFrame(0x20);
  stream.insert(stream.end(), version.begin(), version.end());

  Bytes out;
  // The output is shared by all calls, so it ends up holding the three-byte write reply followed
  // by the four-byte version reply.
  for (std::uint8_t b : stream) loader.Receive(&b, 1, out);  // byte by byte
  EXPECT_EQ(out, (Bytes{0x00, 0x68, 0x97, 0x00, 0x60, 0x0B, 0x94}));
  // Only complete frames are recorded; the three junk bytes leave no entry.
  ASSERT_EQ(loader.Requests().size(), 2u);
  EXPECT_EQ(loader.Requests()[0], write);
  EXPECT_EQ(loader.ProgramMemory()[0x2002], 0x03);
}

TEST(SimLoaderFrames, ResetInputForgetsAPartialRequest) {
  LoaderModel loader(BlockLoader());
  const Bytes write = RequestFrame(0x28, {0x2000, 3}, {0x01, 0x02, 0x03});
  Bytes out;
  // Five of the frame's ten bytes. Without the reset, the three-byte version request would be
  // taken as more of this write, giving eight bytes and no answer.
  loader.Receive(write.data(), 5, out);
  EXPECT_EQ(loader.PendingInput(), 5u);
  loader.ResetInput();
  EXPECT_EQ(loader.PendingInput(), 0u);
  EXPECT_EQ(Send(loader, RequestFrame(0x20)), (Bytes{0x00, 0x60, 0x0B, 0x94}));
  // Still blank, so the abandoned write never took effect.
  EXPECT_EQ(loader.ProgramMemory()[0x2000], 0xFF);
}

// The loader's busy time, worked by hand from the simulator's figures: 100 µs
// for any request, 15 ms per sector erase, 200 ms for the image loader's mass
// erase, 30 µs per byte written (program or settings), 4 bytes per µs checked
// blank.
TEST(SimLoaderFrames, BusyTimeFollowsTheWorkDone) {
  struct Case {
    LoaderKind Kind;
    Bytes Request;
    std::uint64_t BusyUs;
  };
  const Case cases[] = {
      {LoaderKind::Block, RequestFrame(0x20), 100},                                 // version
      {LoaderKind::Block, RequestFrame(0x2E, {0x1200}), 15100},                     // 100 + 15000
      {LoaderKind::Block, RequestFrame(0x28, {0x1200, 121}, Bytes(121, 0)), 3730},  // 100 + 121 * 30
      {LoaderKind::Block, RequestFrame(0x26, {0x1000, 0xEA00}), 15076},             // 100 + 59904 / 4
      {LoaderKind::Image, RequestFrame(0x24), 200100},                              // 100 + 200000
      {LoaderKind::Image, RequestFrame(0x34, {}, Bytes(2048, 0)), 61540},           // 100 + 2048 * 30
  };
  for (const auto& c : cases) {
    // A new model per case starts with blank memory, so the erase check has its full 0xEA00 bytes
    // to go through.
    LoaderModel loader(LoaderOf(c.Kind));
    // The reply is ignored here; LastBusyUs is read right afterwards and concerns this request.
    Send(loader, c.Request);
    EXPECT_EQ(loader.LastBusyUs(), c.BusyUs) << std::hex << int{c.Request[1]};
  }
}

}  // namespace
}  // namespace vestrel::sim
