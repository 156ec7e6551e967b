// The event character on the simulated chip (virtual clock) and the link's
// aim of it at the check byte of each reply. Nothing here waits for real.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_link.h"

namespace vestrel::sim::test {
namespace {

constexpr std::uint64_t Ms = 1000;

std::uint8_t CheckByteFor(std::vector<std::uint8_t> head) {
  std::uint8_t sum = 0;
  for (const std::uint8_t b : head) sum = static_cast<std::uint8_t>(sum + b);
  return static_cast<std::uint8_t>(0xFF - sum);
}

// The FT_SetChars calls as made: character | 0x100 when enabled.
std::vector<std::uint32_t> EventCharCalls(const SimChip& chip) {
  std::vector<std::uint32_t> calls;
  for (const PortCall& call : chip.Calls())
    if (call.Name == "FT_SetChars") calls.push_back(call.A);
  return calls;
}

// The version reply of the block loader is A7 60 0B and its check byte.
// After Connect the clock stands at 16 ms, where the reply's tick restarted
// the 16 ms timer; setting the character takes 1 ms, the request leaves at
// 17.000 and is in the loader at 17.053, which answers at 17.153; the four
// bytes enter the chip at 17.163, 17.173, 17.183 and 17.193 ms.
TEST(SimEventChar, AReplyEndingInTheCharacterComesAtOnceAnyOtherWaitsForTheTimer) {
  const std::uint8_t check = CheckByteFor({ReplyLead, 0x60, BlockLoaderVersion});
  struct Case {
    const char* What;
    std::uint8_t Char;
    std::uint8_t Enable;
    std::uint64_t ArrivesUs;
  };
  const Case cases[] = {
      // The check byte enters as the fourth byte held: a packet 53 us later.
      {"the check byte", check, 1, 17246},
      {"the check byte, disabled", check, 0, 32000},
      {"a byte the reply lacks", 0x00, 1, 32000},
      // The lead byte is the first byte in an empty chip: nothing happens.
      {"the lead byte", ReplyLead, 1, 32000},
      // Byte 1 sends the first two bytes at once; the rest then waits a
      // whole period from that packet, later than with no character at all.
      {"the reply code", 0x60, 1, 17173 + 53 + 16 * Ms},
  };
  for (const Case& c : cases) {
    SimLink sim{BlockLoader(ReplyLead)};
    ASSERT_TRUE(sim.Connect());
    ASSERT_EQ(sim.Chip.Clock().NowUs(), 16 * Ms);
    ASSERT_EQ(sim.Chip.FT_SetChars(sim.Link.DeviceLink.Handle, c.Char, c.Enable, 0, 0), FT_OK);
    ASSERT_EQ(sim.Link.ReadLoaderVersion(), rcOk) << c.What;
    EXPECT_EQ(sim.Chip.Clock().NowUs(), c.ArrivesUs) << c.What;
    EXPECT_EQ(sim.ReplyBytes(0, 4), (std::vector<std::uint8_t>{ReplyLead, 0x60, BlockLoaderVersion, check})) << c.What;
  }
}

TEST(SimEventChar, OnlyBytesThatEnterAfterTheSettingCount) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  const FT_HANDLE h = sim.Link.DeviceLink.Handle;
  const std::uint8_t request[] = {0x80, 0x20, 0x5F};
  std::uint32_t count = 0;
  ASSERT_EQ(sim.Chip.FT_Write(h, request, 3, &count), FT_OK);
  sim.Chip.Clock().Advance(1 * Ms);  // the reply is in the chip, waiting for the tick at 32 ms
  const std::uint8_t check = CheckByteFor({ReplyLead, 0x60, BlockLoaderVersion});
  ASSERT_EQ(sim.Chip.FT_SetChars(h, check, 1, 0, 0), FT_OK);
  std::uint8_t reply[4] = {};
  ASSERT_EQ(sim.Chip.FT_Read(h, reply, 4, &count), FT_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(sim.Chip.Clock().NowUs(), 32 * Ms);
}

// The link with the character in use, step by step. "Soon" is well inside
// the 16 ms timer, "late" is past most of it.
TEST(LinkEventChar, TheCharacterFollowsWhatTheLinkCanForeseeAndNeverDecidesAReply) {
  SimLink sim{BlockLoader(ReplyLead)};
  sim.Link.UseEventChar(true);
  // The first version reply cannot be foreseen: the character stays off,
  // as a chip has it when opened, and the reply waits.
  ASSERT_TRUE(sim.Connect());
  EXPECT_TRUE(EventCharCalls(sim.Chip).empty());

  const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::uint8_t writeAck = CheckByteFor({ReplyLead, 0x74});
  const std::uint8_t dataSum = 36;
  // Block read of 8 bytes at 10: lead, 0x72, the address echoed, the data.
  const std::uint8_t readCheck = CheckByteFor({ReplyLead, 0x72, 10, 0, dataSum});
  auto& settings = sim.Chip.Loader().SettingsMemory();
  struct Step {
    const char* What;
    std::function<ResultCode()> Run;
    bool Soon;
    std::vector<std::uint32_t> NewCalls;  // FT_SetChars made before it
  };
  const std::vector<Step> steps = {
      {"write: the lead byte known from the version reply",
       [&] { return sim.Link.WriteSettingsBlock(data, 10); },
       true,
       {0x100U | writeAck}},
      {"the same write again: no change", [&] { return sim.Link.WriteSettingsBlock(data, 10); }, true, {}},
      {"first block read: bytes 2 and 3 not known yet",
       [&] { return sim.Link.ReadSettingsBlock(10, 8); },
       false,
       {0x000}},
      {"the written bytes read again", [&] { return sim.Link.ReadSettingsBlock(10, 8); }, true, {0x100U | readCheck}},
      {"memory this run has not written", [&] { return sim.Link.ReadSettingsBlock(100, 8); }, false, {0x000}},
      {"changed behind the link's back: a wrong guess",
       [&] {
         settings[10] = 0x55;
         return sim.Link.ReadSettingsBlock(10, 8);
       },
       false,
       {0x100U | readCheck}},
  };
  std::size_t callsBefore = EventCharCalls(sim.Chip).size();
  for (const Step& step : steps) {
    const std::uint64_t start = sim.Chip.Clock().NowUs();
    ASSERT_EQ(step.Run(), rcOk) << step.What;
    const std::uint64_t spent = sim.Chip.Clock().NowUs() - start;
    if (step.Soon)
      EXPECT_LT(spent, 3 * Ms) << step.What;
    else
      EXPECT_GT(spent, 10 * Ms) << step.What;
    const std::vector<std::uint32_t> calls = EventCharCalls(sim.Chip);
    EXPECT_EQ(std::vector<std::uint32_t>(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
              step.NewCalls)
        << step.What;
    callsBefore = calls.size();
  }
  // The wrong guess delivered the device's bytes, not the foreseen ones.
  EXPECT_EQ(sim.ReplyBytes(4, 8), (std::vector<std::uint8_t>{0x55, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(sim.Link.EventCharChanges(), 5u);
  // Leaving, the character goes off before the disconnect.
  sim.Link.CloseLink();
  EXPECT_EQ(EventCharCalls(sim.Chip).back(), 0x000u);
  EXPECT_EQ(sim.Link.EventCharChanges(), 6u);
}

TEST(LinkEventChar, OffByDefaultTheLinkNeverTouchesTheCharacter) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  const std::vector<std::uint8_t> data = {1, 2, 3};
  ASSERT_EQ(sim.Link.WriteSettingsBlock(data, 10), rcOk);
  ASSERT_EQ(sim.Link.ReadSettingsBlock(10, 3), rcOk);
  EXPECT_TRUE(EventCharCalls(sim.Chip).empty());
  EXPECT_EQ(sim.Link.EventCharChanges(), 0u);
}

}  // namespace
}  // namespace vestrel::sim::test
