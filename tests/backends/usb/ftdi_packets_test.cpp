// The chip's bulk IN packets: two status bytes in front of every packet's data.

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "backends/libusb/ftdi_protocol.h"

namespace vestrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// `sizes` packets back to back, each 01 60 then its data bytes numbered on from `next`.
Bytes Packets(const std::vector<std::size_t>& sizes, Bytes& data) {
  Bytes out;
  std::uint8_t next = 0x10;
  for (std::size_t size : sizes) {
    out.push_back(0x01);
    out.push_back(0x60);
    for (std::size_t i = 0; i + ftdi::StatusBytes < size; ++i) {
      out.push_back(next);
      data.push_back(next++);
    }
  }
  return out;
}

TEST(FtdiPackets, OnlyTheDataOfEveryPacketIsKept) {
  struct Case {
    const char* Name;
    std::size_t PacketSize;
    std::vector<std::size_t> Packets;
  };
  const Case cases[] = {
      {"status only (an idle chip)", 64, {2}},
      {"one short packet", 64, {9}},
      {"one full packet", 64, {64}},
      {"full, full, short", 64, {64, 64, 11}},
      {"two full then status only", 64, {64, 64, 2}},
      {"high-speed packets", 512, {512, 100}},
  };
  for (const Case& c : cases) {
    Bytes expected;
    const Bytes received = Packets(c.Packets, expected);
    Bytes out{0xEE};  // what the buffer held before stays in front
    ftdi::AppendPacketData(received.data(), received.size(), c.PacketSize, out);
    expected.insert(expected.begin(), 0xEE);
    EXPECT_EQ(out, expected) << c.Name;
  }
}

TEST(FtdiPackets, ATruncatedPacketGivesOnlyTheDataItHas) {
  const Bytes received{0x01, 0x60, 0xAA, 0xBB, 0x01};  // a packet, then one stray status byte
  Bytes out;
  ftdi::AppendPacketData(received.data(), received.size(), 4, out);
  EXPECT_EQ(out, (Bytes{0xAA, 0xBB}));
  out.clear();
  ftdi::AppendPacketData(received.data(), received.size(), 2, out);  // no room for data at all
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vestrel
