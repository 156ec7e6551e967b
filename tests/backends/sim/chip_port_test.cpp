// The simulated chip as a D2XX port: opening, handles, queues and purges.

#include <gtest/gtest.h>

#include "sim_link.h"

namespace vestrel::sim::test {
namespace {

// Drives one simulated chip directly through its D2XX calls, without the link on top. Written
// bytes go through the chip to the loader, and a reply passes from the loader into the chip and on
// to the host's receive queue when the latency timer ticks; the tests check where bytes are at a
// given moment and what a purge removes there. Time is the chip's virtual clock, moved on by
// SleepMs and by the calls themselves. The request ends in its check byte: 0xFF - (0x80 + 0x20) =
// 0x5F.
const std::uint8_t VersionRequest[] = {0x80, 0x20, 0x5F};

TEST(SimChipOpen, MatchesByDescriptionOrSerialOnly) {
  struct Case {
    const char* Arg;
    std::uint32_t Flags;
    bool Attached;
    FT_STATUS Status;
  };
  // The name must match exactly, so a trailing space already fails, and the flag decides which
  // name is compared. A flag that is neither of the two, or a chip not attached, gives the same
  // status as a wrong name.
  const Case cases[] = {
      {"USB TBP-572", FT_OPEN_BY_DESCRIPTION, true, FT_OK},
      {"SIM00001", FT_OPEN_BY_SERIAL_NUMBER, true, FT_OK},
      {"USB TBP-572 ", FT_OPEN_BY_DESCRIPTION, true, FT_DEVICE_NOT_FOUND},
      {"USB TBP-572", FT_OPEN_BY_SERIAL_NUMBER, true, FT_DEVICE_NOT_FOUND},
      {"SIM00001", FT_OPEN_BY_DESCRIPTION, true, FT_DEVICE_NOT_FOUND},
      {"USB TBP-572", 4, true, FT_DEVICE_NOT_FOUND},
      {"USB TBP-572", FT_OPEN_BY_DESCRIPTION, false, FT_DEVICE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    ChipConfig config;
    config.Attached = c.Attached;
    SimChip chip(config, BlockLoader(ReplyLead));
    FT_HANDLE handle = 0;
    EXPECT_EQ(chip.FT_OpenEx(c.Arg, c.Flags, &handle), c.Status) << c.Arg << " " << c.Flags;
    EXPECT_EQ(handle != 0, c.Status == FT_OK) << c.Arg;
    EXPECT_EQ(chip.IsOpen(), c.Status == FT_OK) << c.Arg;
  }
}

TEST(SimChipOpen, ABusyChipIsNotOpenedTwiceAndReopensWithAFreshHandle) {
  SimChip chip({}, BlockLoader(ReplyLead));
  FT_HANDLE first = 0;
  ASSERT_EQ(chip.FT_OpenEx("USB TBP-572", FT_OPEN_BY_DESCRIPTION, &first), FT_OK);
  FT_HANDLE second = 0;
  // A chip in use answers with another status than a missing one, and the caller's handle stays 0.
  EXPECT_EQ(chip.FT_OpenEx("USB TBP-572", FT_OPEN_BY_DESCRIPTION, &second), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(second, 0u);
  ASSERT_EQ(chip.FT_Close(first), FT_OK);
  ASSERT_EQ(chip.FT_OpenEx("USB TBP-572", FT_OPEN_BY_DESCRIPTION, &second), FT_OK);
  EXPECT_NE(second, first);
  EXPECT_EQ(chip.FT_Purge(first, 3), FT_INVALID_HANDLE);  // the old handle is dead
}

TEST(SimChipHandles, EveryOperationRefusesAWrongOrClosedHandleAndMovesNothing) {
  SimChip chip({}, BlockLoader(ReplyLead));
  FT_HANDLE open = 0;
  ASSERT_EQ(chip.FT_OpenEx("USB TBP-572", FT_OPEN_BY_DESCRIPTION, &open), FT_OK);
  const FT_HANDLE wrong[] = {0, open + 1};
  for (FT_HANDLE h : wrong) {
    // Starts at 99 so that the 0 after the refused write must have been set by the call.
    std::uint32_t count = 99;
    std::uint8_t byte = 0;
    std::uint32_t rx = 0, tx = 0, ev = 0;
    EXPECT_EQ(chip.FT_Write(h, VersionRequest, 3, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(chip.FT_Read(h, &byte, 1, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(chip.FT_GetStatus(h, &rx, &tx, &ev), FT_INVALID_HANDLE);
    EXPECT_EQ(chip.FT_ResetDevice(h), FT_INVALID_HANDLE);
    EXPECT_EQ(chip.FT_Purge(h, 3), FT_INVALID_HANDLE);
    EXPECT_EQ(chip.FT_SetLatencyTimer(h, 2), FT_INVALID_HANDLE);
    EXPECT_EQ(chip.FT_GetLatencyTimer(h, &byte), FT_INVALID_HANDLE);
    EXPECT_EQ(chip.FT_SetTimeouts(h, 1000, 100), FT_INVALID_HANDLE);
    EXPECT_EQ(chip.FT_Close(h), FT_INVALID_HANDLE);
  }
  // The refused calls sent the loader nothing and took no virtual time, and closing with a wrong
  // handle left the chip open.
  EXPECT_TRUE(chip.Loader().Requests().empty());
  EXPECT_EQ(chip.Clock().NowUs(), 0u);
  EXPECT_TRUE(chip.IsOpen());
  ASSERT_EQ(chip.FT_Close(open), FT_OK);
  std::uint32_t count = 99;
  EXPECT_EQ(chip.FT_Write(open, VersionRequest, 3, &count), FT_INVALID_HANDLE);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(chip.Loader().Requests().empty());
}

// Each test gets a new chip opened at time 0, so the tick times in the tests count from there. The
// read time-out of 1000 ms is virtual and costs no real waiting.
class SimChipQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chip.FT_OpenEx("USB TBP-572", FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
    ASSERT_EQ(chip.FT_SetTimeouts(handle, 1000, 32), FT_OK);
  }
  std::uint32_t Write(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint32_t written = 0;
    EXPECT_EQ(chip.FT_Write(handle, bytes, length, &written), FT_OK);
    return written;
  }
  // A read that times out still returns FT_OK, so only the count tells how much came; the buffer
  // is cut to it.
  std::vector<std::uint8_t> Read(std::uint32_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t got = 0;
    EXPECT_EQ(chip.FT_Read(handle, bytes.data(), length, &got), FT_OK);
    bytes.resize(got);
    return bytes;
  }
  std::uint32_t RxQueue() {
    std::uint32_t rx = 0, tx = 0, ev = 0;
    EXPECT_EQ(chip.FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);
    return rx;
  }
  SimChip chip{{}, BlockLoader(ReplyLead)};
  FT_HANDLE handle = 0;
};

TEST_F(SimChipQueues, PurgeRxDropsWhatReachedTheHostAndWhatWaitsInTheChip) {
  EXPECT_EQ(Write(VersionRequest, 3), 3u);
  chip.SleepMs(20);  // the reply came with the timer's tick at 16 ms
  EXPECT_EQ(RxQueue(), 4u);
  EXPECT_EQ(Write(VersionRequest, 3), 3u);
  chip.SleepMs(1);  // the second reply has left the loader and waits in the chip for the tick at 32 ms
  EXPECT_EQ(RxQueue(), 4u);
  EXPECT_EQ(chip.BytesInFlight(), 4u);
  ASSERT_EQ(chip.FT_Purge(handle, FT_PURGE_RX), FT_OK);
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(chip.BytesInFlight(), 0u);
  // Goes past the tick at 32 ms, which would have delivered the second reply had it survived the
  // purge.
  chip.SleepMs(50);
  EXPECT_EQ(RxQueue(), 0u);
}

TEST_F(SimChipQueues, ALoaderStillBusyAnswersAfterThePurge) {
  // An erase takes the loader 15 ms; the purge comes while it works.
  const std::uint8_t erase[] = {0x80, 0x2E, 0x00, 0x12, 0x3F};
  EXPECT_EQ(Write(erase, sizeof(erase)), sizeof(erase));
  chip.SleepMs(5);
  ASSERT_EQ(chip.FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  EXPECT_EQ(RxQueue(), 0u);
  // Bytes in flight include a reply the loader has yet to send, not just those waiting in the
  // chip.
  EXPECT_EQ(chip.BytesInFlight(), 3u) << "the loader has not sent its reply yet";
  chip.SleepMs(30);  // done at 15.15 ms, sent with the tick at 16 ms
  EXPECT_EQ(RxQueue(), 3u);
  // So the next exchange reads the erase's acknowledgement first.
  Write(VersionRequest, 3);
  // The acknowledgement's check byte is 0xFF - (0xA7 + 0x6E = 0x115) mod 256 = 0xEA.
  EXPECT_EQ(Read(3), (std::vector<std::uint8_t>{ReplyLead, 0x6E, 0xEA}));
}

TEST_F(SimChipQueues, PurgeTxLeavesAPartlyReceivedRequestWithTheLoader) {
  const std::uint8_t head[] = {0x80, 0x28, 0x00, 0x20, 0x02};  // a write, cut short
  Write(head, sizeof(head));
  ASSERT_EQ(chip.FT_Purge(handle, FT_PURGE_TX), FT_OK);
  EXPECT_EQ(chip.Loader().PendingInput(), sizeof(head));
  // The version request becomes the count's high byte and data of the write.
  Write(VersionRequest, 3);
  // The count is low byte first, so 0x02 and then 0x80 make 0x8002 = 32770 data bytes, of which
  // only 0x20 and 0x5F have come. The loader waits for the rest and the read times out empty.
  EXPECT_TRUE(Read(4).empty());
  EXPECT_TRUE(chip.Loader().Requests().empty());
}

TEST_F(SimChipQueues, WithoutPurgeAPartialRequestSwallowsTheNextOne) {
  const std::uint8_t head[] = {0x80, 0x28, 0x00, 0x20, 0x02};
  Write(head, sizeof(head));
  Write(VersionRequest, 3);
  EXPECT_TRUE(Read(4).empty());  // the loader still waits for the write's count byte and data
  EXPECT_TRUE(chip.Loader().Requests().empty());
}

TEST_F(SimChipQueues, AReadTakesWhatItAsksAndLeavesTheRest) {
  Write(VersionRequest, 3);
  EXPECT_EQ(Read(1), (std::vector<std::uint8_t>{ReplyLead}));
  EXPECT_EQ(RxQueue(), 3u);
  // Asks for more than is left, so it returns the three remaining bytes once the read time-out has
  // passed.
  EXPECT_EQ(Read(10), (std::vector<std::uint8_t>{0x60, 0x0B, 0xED}));
  EXPECT_EQ(RxQueue(), 0u);
}

}  // namespace
}  // namespace vestrel::sim::test
