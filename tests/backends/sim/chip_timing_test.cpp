// The virtual clock: time-outs, USB packets, the latency timer. Every
// assertion is on modelled time; nothing here waits for real.

#include <gtest/gtest.h>

#include "sim_link.h"

namespace vestrel::sim::test {
namespace {

constexpr std::uint64_t Ms = 1000;

// The modelled costs, worked out by hand below (a changed constant must fail
// these tests): a USB packet, either way, takes 53 us and carries 64 bytes
// to the chip or 62 bytes of data from it; the device's line takes 10 us a
// byte; the loader takes 100 us to answer a request and 30 us to program a
// byte of its whole-image flash.

TEST(SimVirtualClock, ASilentLoaderCostsTenReadTimeOutsOfVirtualTime) {
  SimLink sim{BlockLoader(ReplyLead)};
  for (int i = 1; i <= 10; ++i) sim.Chip.Loader().Faults().Add(MakeFault(FaultKind::Silent, cmdGetVersion, i));
  ASSERT_TRUE(sim.Link.OpenLink());
  const std::uint64_t start = sim.Chip.Clock().NowUs();
  EXPECT_EQ(sim.Link.ProbeLoaderVersion(), rcReadFailed);
  const std::uint64_t spent = sim.Chip.Clock().NowUs() - start;
  EXPECT_EQ(sim.Chip.Loader().Requests().size(), 10u);
  // Ten pauses of 5 ms, ten writes of one 53-us packet (3 bytes), ten read
  // time-outs of 1000 ms, and after each the line watched until it has been
  // quiet for two latency periods and 100 ms (132 ms, in slices of 10):
  // 10 * (5000 + 53 + 1000000 + 140000) us.
  EXPECT_EQ(spent, 11450530u);
}

// OpenLink opens at 0 (the latency timer starts there), pauses 5 ms and sets
// the timer; until a packet with data goes, the idle chip ticks at every
// multiple of the old period since 0, and the new period counts from the last
// of those ticks (0 here, the 16 ms timer has not run out by 5 ms).
TEST(SimVirtualClock, AShortReplyWaitsForTheNextTickOfTheLatencyTimer) {
  struct Case {
    std::uint8_t Latency;
    std::uint64_t ArrivesUs;  // the first tick at or after the reply's bytes are in the chip
  };
  // The version request goes out 5000..5053; the loader answers at 5153 and
  // its 4 bytes are in the chip by 5193.
  const Case cases[] = {{1, 6000}, {2, 6000}, {16, 16000}, {255, 255000}};
  for (const Case& c : cases) {
    SimLink sim{BlockLoader(ReplyLead)};
    sim.Link.SetLatencyTimer(c.Latency);
    ASSERT_TRUE(sim.Link.OpenLink());
    EXPECT_EQ(sim.Link.DeviceLink.Latency, c.Latency);
    ASSERT_EQ(sim.Chip.Clock().NowUs(), 5 * Ms);
    ASSERT_EQ(sim.Link.ReadLoaderVersion(), rcOk);
    EXPECT_EQ(sim.Chip.Clock().NowUs(), c.ArrivesUs) << int{c.Latency};
  }
}

TEST(SimVirtualClock, AShortReplyWaitsBetweenNothingAndOneLatencyPeriod) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());  // the version came with the tick at 16 ms, which restarted the timer
  ASSERT_EQ(sim.Chip.Clock().NowUs(), 16 * Ms);
  // Asked at once, the answer (in the chip at 16.193 ms) waits for the tick at 32 ms.
  ASSERT_EQ(sim.Link.ReadLoaderVersion(), rcOk);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), 32 * Ms);
  // Asked 15 ms later, just before a tick, it waits less than a millisecond.
  sim.Chip.SleepMs(15);
  ASSERT_EQ(sim.Link.ReadLoaderVersion(), rcOk);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), 48 * Ms);
}

TEST(SimVirtualClock, ATickWhileAReplyEntersTheChipSendsThePartThatIsThere) {
  SimLink sim{BlockLoader(ReplyLead)};
  sim.Link.SetLatencyTimer(1);
  ASSERT_TRUE(sim.Link.OpenLink());  // ticks at every whole millisecond
  const FT_HANDLE h = sim.Link.DeviceLink.Handle;
  sim.Chip.FT_SetTimeouts(h, 1000, 32);
  // Written at 5.822 ms: in the loader at 5.875, answered at 5.975; its bytes
  // enter the chip at 5.985, 5.995, 6.005 and 6.015 ms.
  sim.Chip.Clock().Advance(822);
  const std::uint8_t request[] = {0x80, 0x20, 0x5F};
  std::uint32_t count = 0;
  ASSERT_EQ(sim.Chip.FT_Write(h, request, 3, &count), FT_OK);
  sim.Chip.Clock().Advance(6500 - sim.Chip.Clock().NowUs());
  EXPECT_EQ(sim.Chip.ReceiveQueueLength(), 2u) << "the tick at 6 ms took the first two bytes";
  std::uint8_t reply[4] = {};
  ASSERT_EQ(sim.Chip.FT_Read(h, reply, 4, &count), FT_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), 7 * Ms) << "the rest came with the next tick";
  // Version 11 behind the lead byte; 0xFF - (0xA7 + 0x60 + 0x0B = 0x112) mod 256 = 0xED.
  EXPECT_EQ((std::vector<std::uint8_t>(reply, reply + 4)), (std::vector<std::uint8_t>{ReplyLead, 0x60, 0x0B, 0xED}));
}

TEST(SimVirtualClock, FullPacketsWaitInTheDriversRequestUntilTheLatencyTimerEndsIt) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Link.OpenLink());
  const FT_HANDLE h = sim.Link.DeviceLink.Handle;
  sim.Chip.FT_SetTimeouts(h, 1000, 100);
  // Block read of 128 bytes: a 133-byte reply = two full packets of 62 and 9 bytes.
  const std::uint8_t request[] = {0x80, 0x2A, 0x00, 0x74, 0x80, 0x00, 0x61};
  std::uint32_t count = 0;
  ASSERT_EQ(sim.Chip.Clock().NowUs(), 5 * Ms);
  ASSERT_EQ(sim.Chip.FT_Write(h, request, sizeof(request), &count), FT_OK);
  // The request is one 53-us packet: in the loader at 5053 us, answered at 5153.

  // The 124th byte enters the chip 124 byte times of 10 us after the answer
  // starts (6393 us); its packet reaches the host one 53-us packet later.
  const std::uint64_t second = 6446;
  std::uint32_t rx = 0, tx = 0, ev = 0;
  sim.Chip.SleepMs(2);
  ASSERT_EQ(sim.Chip.FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
  EXPECT_EQ(rx, 0u) << "both full packets are in the driver's USB request, which no short packet has ended";
  EXPECT_EQ(sim.Chip.BytesInFlight(), 9u);  // the last 9 bytes wait in the chip

  // The full packet restarted the timer: one period later the rest goes as
  // a short packet, which ends the request: all 133 bytes at once.
  std::uint8_t buffer[133];
  ASSERT_EQ(sim.Chip.FT_Read(h, buffer, 124, &count), FT_OK);
  EXPECT_EQ(count, 124u);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), second + 16 * Ms);
  ASSERT_EQ(sim.Chip.FT_GetStatus(h, &rx, &tx, &ev), FT_OK);
  EXPECT_EQ(rx, 9u);
  ASSERT_EQ(sim.Chip.FT_Read(h, buffer + 124, 9, &count), FT_OK);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), second + 16 * Ms);
  // 128 blank bytes from 0x7400 behind A7 6A 00 74; the check byte is
  // 0xFF - (0xA7 + 0x6A + 0x00 + 0x74 + 128 * 0xFF = 0x8105) mod 256 = 0xFA.
  std::vector<std::uint8_t> expected{ReplyLead, 0x6A, 0x00, 0x74};
  expected.insert(expected.end(), 128, 0xFF);
  expected.push_back(0xFA);
  EXPECT_EQ((std::vector<std::uint8_t>(buffer, buffer + 133)), expected);
}

TEST(SimVirtualClock, AFullUsbRequestIsHandedOverWithoutWaitingForTheTimer) {
  SimLink sim{ImageLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  const FT_HANDLE h = sim.Link.DeviceLink.Handle;
  const std::uint64_t start = sim.Chip.Clock().NowUs();
  sim.Chip.FT_SetTimeouts(h, 12000, 100);
  // The whole-program read: one 53-us request packet, the loader answers
  // 100 us later, its bytes enter the chip 10 us apart. The driver's
  // 4096-byte request holds 64 packets of 62 bytes: the 3968th byte is in
  // the chip 153 + 3968 * 10 us after the write began, and its packet
  // reaches the host 53 us later, which fills the request.
  const std::uint8_t request[] = {0x80, 0x2A, 0x55};
  std::uint32_t count = 0;
  ASSERT_EQ(sim.Chip.FT_Write(h, request, sizeof(request), &count), FT_OK);
  const std::uint64_t full = start + 153 + 39680 + 53;
  sim.Chip.SleepMs(39);
  EXPECT_EQ(sim.Chip.ReceiveQueueLength(), 0u) << "63 packets in the request";
  std::vector<std::uint8_t> buffer(3968);
  ASSERT_EQ(sim.Chip.FT_Read(h, buffer.data(), 3968, &count), FT_OK);
  EXPECT_EQ(count, 3968u);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), full);
}

TEST(SimVirtualClock, AReadThatCannotBeMetReturnsWhatCameAfterItsTimeOut) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Link.OpenLink());
  const FT_HANDLE h = sim.Link.DeviceLink.Handle;
  sim.Chip.FT_SetTimeouts(h, 300, 32);
  const std::uint8_t request[] = {0x80, 0x20, 0x5F};
  std::uint32_t count = 0;
  ASSERT_EQ(sim.Chip.FT_Write(h, request, 3, &count), FT_OK);
  const std::uint64_t start = sim.Chip.Clock().NowUs();
  std::uint8_t buffer[10];
  ASSERT_EQ(sim.Chip.FT_Read(h, buffer, 10, &count), FT_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sim.Chip.Clock().NowUs() - start, 300 * Ms);

  // Read time-out 0 ("wait forever"): waits for bytes on their way, never for
  // nothing. The reply came with the tick at 16 ms, so the ticks are the
  // multiples of 16 ms; written at 305.053 ms, the answer is in the chip by
  // 305.246 ms and comes with the tick at 320 ms.
  sim.Chip.FT_SetTimeouts(h, 0, 0);
  ASSERT_EQ(sim.Chip.Clock().NowUs(), 305053u);
  ASSERT_EQ(sim.Chip.FT_Write(h, request, 3, &count), FT_OK);
  ASSERT_EQ(sim.Chip.FT_Read(h, buffer, 10, &count), FT_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), 320 * Ms);
  ASSERT_EQ(sim.Chip.FT_Read(h, buffer, 10, &count), FT_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), 320 * Ms);
}

TEST(SimVirtualClock, WholeImagesTakeUsbFullSpeedTimeTheLoadersWorkAndTheDevicesLine) {
  SimLink sim{ImageLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());  // at 16 ms, on a tick: the ticks are the multiples of 16 ms
  ASSERT_EQ(sim.Chip.Clock().NowUs(), 16 * Ms);
  const auto image = Pattern(ProgramImageLength);
  ASSERT_EQ(sim.Link.WriteProgramImage(std::span(image).first<ProgramImageLength>()), rcOk);
  // The 120579-byte request is 1885 packets of 64 bytes (53 us each: 99905 us),
  // the loader answers 100 us later after programming 120576 bytes at 30 us
  // (3617280 us), and its 3-byte acknowledgement is in the chip 30 us later:
  // 16000 + 99905 + 100 + 3617280 + 30 = 3733315 us. It goes with the next
  // tick of the 16-ms latency timer: 234 * 16000.
  const std::uint64_t tick = 3744000;
  EXPECT_EQ(sim.Chip.Clock().NowUs(), tick);

  // The read request is one packet (53 us), the loader answers 100 us later,
  // and the 120579 reply bytes come at 10 us each: 1944 full packets of 62,
  // the last of them one packet (53 us) after its last byte is in the chip
  // (1944 * 62 * 10 = 1205280 us), then the other 51 bytes one latency period
  // (16000 us) after that: 53 + 100 + 1205280 + 53 + 16000.
  ASSERT_EQ(sim.Link.ReadProgramImage(), rcOk);
  EXPECT_EQ(sim.Chip.Clock().NowUs() - tick, 1221486u);
}

TEST(SimVirtualClock, ThePacerHearsOfEveryAdvance) {
  SimLink sim{BlockLoader(ReplyLead)};
  std::uint64_t paced = 0;
  sim.Chip.Clock().SetPacer([&paced](std::uint64_t us) { paced += us; });
  ASSERT_TRUE(sim.Connect());
  EXPECT_EQ(sim.Chip.Clock().NowUs(), 16 * Ms);
  EXPECT_EQ(paced, sim.Chip.Clock().NowUs());
}

}  // namespace
}  // namespace vestrel::sim::test
