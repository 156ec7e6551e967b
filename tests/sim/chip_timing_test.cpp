// The virtual clock: time-outs, USB packets, the latency timer. Every
// assertion is on modelled time; nothing here waits for real.

#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace vestrel::sim::test {
namespace {

// The clock counts microseconds, so 16 * Ms is 16000.
constexpr std::uint64_t Ms = 1000;

// Rounds up to whole packets before multiplying: a part-filled packet costs a full PacketUs, and 0
// bytes cost nothing.
std::uint64_t OutUs(std::uint64_t bytes) {
  return (bytes + UsbTiming::OutPacketBytes - 1) / UsbTiming::OutPacketBytes * UsbTiming::PacketUs;
}

TEST(SimVirtualClock, ASilentLoaderCostsTenReadTimeOutsOfVirtualTime) {
  SimLink sim{BlockLoader()};
  // Each fault strikes one numbered exchange, so each of the ten tries needs its own; with one
  // missing, the loader would answer that try.
  for (int i = 1; i <= 10; ++i) sim.chip.Loader().Faults().Add(MakeFault(FaultKind::Silent, cmdGetVersion, i));
  ASSERT_TRUE(sim.link.OpenLink());
  const std::uint64_t start = sim.chip.Clock().NowUs();
  EXPECT_EQ(sim.link.ProbeLoaderVersion(), rcReadFailed);
  const std::uint64_t spent = sim.chip.Clock().NowUs() - start;
  EXPECT_EQ(sim.chip.Loader().Requests().size(), 10u);
  // Ten pauses of 5 ms, ten writes of one packet, ten read time-outs of 1000 ms.
  EXPECT_EQ(spent, 10 * (5 * Ms + OutUs(3) + 1000 * Ms));
}

TEST(SimVirtualClock, AShortReplyArrivesWholeWhenTheLatencyTimerRunsOut) {
  for (std::uint8_t latency : {1, 2, 16, 255}) {
    SimLink sim{BlockLoader()};
    sim.link.SetLatencyTimer(latency);
    ASSERT_TRUE(sim.link.OpenLink());
    EXPECT_EQ(sim.link.DeviceLink.Latency, latency);
    const std::uint64_t start = sim.chip.Clock().NowUs();
    ASSERT_EQ(sim.link.ReadLoaderVersion(), rcOk);
    // The reply is too short to fill a packet, so only the timer releases it: a latency of 16 adds
    // 16000 us to the write and the loader's work.
    EXPECT_EQ(sim.chip.Clock().NowUs() - start, OutUs(3) + LoaderTiming::RequestUs + latency * Ms)
        << int{latency};
  }
}

TEST(SimVirtualClock, FullPacketsGoAtOnceAndOnlyTheRemainderWaitsForTheLatencyTimer) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.link.OpenLink());
  const FT_HANDLE h = sim.link.DeviceLink.Handle;
  // The read time-out of 1000 ms is far longer than the 16 ms latency timer, so arriving bytes end
  // both reads below, not the time-out.
  sim.chip.FT_SetTimeouts(h, 1000, 100);
  // Block read of 128 bytes: a 133-byte reply = two full packets of 62 and 9 bytes.
  const std::uint8_t request[] = {0x80, 0x2A, 0x00, 0x74, 0x80, 0x00, 0x61};
  std::uint32_t count = 0;
  const std::uint64_t start = sim.chip.Clock().NowUs();
  ASSERT_EQ(sim.chip.FT_Write(h, request, sizeof(request), &count), FT_OK);
  // The moment the reply is ready: seven request bytes on the wire, then the loader's work. The
  // expectations below count from here.
  const std::uint64_t ready = start + OutUs(7) + LoaderTiming::RequestUs;

  std::uint8_t buffer[133];
  // 124 is exactly 2 * 62, so the full packets alone meet this read; one byte more would have to
  // wait for the timer.
  ASSERT_EQ(sim.chip.FT_Read(h, buffer, 124, &count), FT_OK);
  EXPECT_EQ(count, 124u);
  EXPECT_EQ(sim.chip.Clock().NowUs(), ready + 2 * UsbTiming::PacketUs);

  std::uint32_t rx = 0, tx = 0, ev = 0;
  ASSERT_EQ(sim.chip.FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
  EXPECT_EQ(rx, 0u);  // the last 9 bytes wait in the chip
  EXPECT_EQ(sim.chip.BytesInFlight(), 9u);
  EXPECT_EQ(sim.chip.Clock().NowUs(), ready + 2 * UsbTiming::PacketUs);  // GetStatus never waits

  ASSERT_EQ(sim.chip.FT_Read(h, buffer + 124, 9, &count), FT_OK);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(sim.chip.Clock().NowUs(), ready + 2 * UsbTiming::PacketUs + 16 * Ms);
  EXPECT_EQ(Usbtbp::FrameSum(buffer, 133), 0xFF);
}

TEST(SimVirtualClock, AReadThatCannotBeMetReturnsWhatCameAfterItsTimeOut) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.link.OpenLink());
  const FT_HANDLE h = sim.link.DeviceLink.Handle;
  sim.chip.FT_SetTimeouts(h, 300, 32);
  const std::uint8_t request[] = {0x80, 0x20, 0x5F};
  std::uint32_t count = 0;
  ASSERT_EQ(sim.chip.FT_Write(h, request, 3, &count), FT_OK);
  // Taken after the write, so only the read's own wait is measured. The 4 reply bytes are in long
  // before 300 ms, but the read holds on for the missing 6 and then returns FT_OK with a short
  // count.
  const std::uint64_t start = sim.chip.Clock().NowUs();
  std::uint8_t buffer[10];
  ASSERT_EQ(sim.chip.FT_Read(h, buffer, 10, &count), FT_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sim.chip.Clock().NowUs() - start, 300 * Ms);

  // Read time-out 0 ("wait forever"): waits for bytes on their way, never for nothing.
  sim.chip.FT_SetTimeouts(h, 0, 0);
  ASSERT_EQ(sim.chip.FT_Write(h, request, 3, &count), FT_OK);
  const std::uint64_t written = sim.chip.Clock().NowUs();
  ASSERT_EQ(sim.chip.FT_Read(h, buffer, 10, &count), FT_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sim.chip.Clock().NowUs(), written + LoaderTiming::RequestUs + 16 * Ms);
  // Nothing is on its way now, so the read gives 0 bytes at once and the clock stands still.
  ASSERT_EQ(sim.chip.FT_Read(h, buffer, 10, &count), FT_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sim.chip.Clock().NowUs(), written + LoaderTiming::RequestUs + 16 * Ms);
}

TEST(SimVirtualClock, WholeImagesTakeUsbFullSpeedTimeAndTheLoadersWork) {
  SimLink sim{ImageLoader()};
  ASSERT_TRUE(sim.Connect());
  const auto image = Pattern(ProgramImageLength);
  std::uint64_t start = sim.chip.Clock().NowUs();
  // The 120576 image bytes travel with a start byte, a command and a check byte, which makes
  // 120579. ProgramByteUs is charged for the image bytes only.
  ASSERT_EQ(sim.link.WriteProgramImage(image.data()), rcOk);
  EXPECT_EQ(sim.chip.Clock().NowUs() - start,
            OutUs(120579) + LoaderTiming::RequestUs + ProgramImageLength * LoaderTiming::ProgramByteUs + 16 * Ms);

  start = sim.chip.Clock().NowUs();
  // Reading costs no ProgramByteUs. The last 51 bytes come with the timer and add no PacketUs of
  // their own.
  ASSERT_EQ(sim.link.ReadProgramImage(), rcOk);
  const std::uint64_t fullPackets = 120579 / UsbTiming::InPacketData;  // 1944, then 51 bytes
  EXPECT_EQ(sim.chip.Clock().NowUs() - start,
            OutUs(3) + LoaderTiming::RequestUs + fullPackets * UsbTiming::PacketUs + 16 * Ms);
}

TEST(SimVirtualClock, ThePacerHearsOfEveryAdvance) {
  SimLink sim{BlockLoader()};
  std::uint64_t paced = 0;
  // Set before Connect, so that the sum covers the clock's advances from zero on.
  sim.chip.Clock().SetPacer([&paced](std::uint64_t us) { paced += us; });
  ASSERT_TRUE(sim.Connect());
  // Rules out a match of 0 with 0 below.
  EXPECT_GT(sim.chip.Clock().NowUs(), 16 * Ms);
  EXPECT_EQ(paced, sim.chip.Clock().NowUs());
}

}  // namespace
}  // namespace vestrel::sim::test
