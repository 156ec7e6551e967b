// Flash behaviour of the block loader's program memory, driven through the
// real device link: sectors, bits that only clear, the erase check.

#include <gtest/gtest.h>

#include "backends/sim/flash_layout.h"
#include "sim_link.h"

namespace vestrel::sim::test {
namespace {

struct SectorCase {
  std::uint16_t Address;
  std::uint32_t Start;
  std::uint32_t Size;
};

TEST(SimFlashLayout, SectorContainingFollowsTheSmallSectorsThenFiveTwelve) {
  const SectorCase cases[] = {
      {0x1000, 0x1000, 0x80},  {0x107F, 0x1000, 0x80},  {0x1080, 0x1080, 0x80},  {0x10FF, 0x1080, 0x80},
      {0x1100, 0x1100, 0x100}, {0x11FF, 0x1100, 0x100}, {0x1200, 0x1200, 0x200}, {0x13FF, 0x1200, 0x200},
      {0x7400, 0x7400, 0x200}, {0xF800, 0xF800, 0x200}, {0x0FFF, 0x0E00, 0x200}, {0x0000, 0x0000, 0x200},
      {0xFFFF, 0xFE00, 0x200},
  };
  for (const auto& c : cases) {
    const FlashSector sector = SectorContaining(c.Address);
    EXPECT_EQ(sector.Start, c.Start) << std::hex << c.Address;
    EXPECT_EQ(sector.Size, c.Size) << std::hex << c.Address;
  }
}

// Program memory from 0x0E00 to 0x1600 written with zeros, so that every
// erase shows exactly which bytes it blanked.
class SimFlashErase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.Connect()); }
  void Zero() {
    auto& memory = sim.Chip.Loader().ProgramMemory();
    std::fill(memory.begin() + 0x0E00, memory.begin() + 0x1600, 0x00);
  }
  SimLink sim{BlockLoader(ReplyLead)};
};

TEST_F(SimFlashErase, EraseSectorBlanksExactlyTheSectorContainingTheAddress) {
  struct Case {
    std::uint16_t Address;
    std::uint32_t First, End;  // the bytes that must become blank
  };
  const Case cases[] = {
      {0x1000, 0x1000, 0x1080}, {0x1080, 0x1080, 0x1100}, {0x1100, 0x1100, 0x1200}, {0x1200, 0x1200, 0x1400},
      {0x1234, 0x1200, 0x1400}, {0x1050, 0x1000, 0x1080}, {0x0F00, 0x0E00, 0x1000},
  };
  for (const auto& c : cases) {
    Zero();
    ASSERT_EQ(sim.Link.EraseSector(c.Address), rcOk);
    const auto& memory = sim.Chip.Loader().ProgramMemory();
    for (std::uint32_t a = 0x0E00; a < 0x1600; ++a) {
      const bool blank = a >= c.First && a < c.End;
      ASSERT_EQ(memory[a], blank ? 0xFF : 0x00) << "erase " << std::hex << c.Address << " at " << a;
    }
  }
}

TEST(SimFlashWrite, AWriteOnlyClearsBitsUntilTheSectorIsErased) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  const std::uint8_t first[] = {0xF0, 0xFF, 0x00};
  const std::uint8_t second[] = {0x3C, 0x0F, 0xFF};
  ASSERT_EQ(sim.Link.WriteProgramBlock(first, 0x7400), rcOk);
  ASSERT_EQ(sim.Link.WriteProgramBlock(second, 0x7400), rcOk);
  ASSERT_EQ(sim.Link.ReadProgramBlock(0x7400, 3), rcOk);
  EXPECT_EQ(sim.ReplyBytes(4, 3), (std::vector<std::uint8_t>{0x30, 0x0F, 0x00}));

  ASSERT_EQ(sim.Link.EraseSector(0x7400), rcOk);
  ASSERT_EQ(sim.Link.WriteProgramBlock(second, 0x7400), rcOk);
  ASSERT_EQ(sim.Link.ReadProgramBlock(0x7400, 3), rcOk);
  EXPECT_EQ(sim.ReplyBytes(4, 3), (std::vector<std::uint8_t>{0x3C, 0x0F, 0xFF}));
}

TEST(SimFlashWrite, SettingsAreOverwrittenWithoutErase) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  const std::uint8_t first[] = {0x0F, 0x00};
  const std::uint8_t second[] = {0xF0, 0xFF};
  ASSERT_EQ(sim.Link.WriteSettingsBlock(first, 2046), rcOk);
  ASSERT_EQ(sim.Link.WriteSettingsBlock(second, 2046), rcOk);
  ASSERT_EQ(sim.Link.ReadSettingsBlock(2046, 2), rcOk);
  EXPECT_EQ(sim.ReplyBytes(4, 2), (std::vector<std::uint8_t>{0xF0, 0xFF}));
}

TEST(SimFlashEraseCheck, ReportsTheFirstNonBlankAddressOfTheRangeOnly) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  auto& memory = sim.Chip.Loader().ProgramMemory();
  memory[0x5A3C] = 0x7F;
  memory[0x6000] = 0x00;
  memory[0x0FFF] = 0x00;  // below the range: never reported

  struct Case {
    std::uint16_t Address, Length;
    ResultCode Rc;
    std::uint16_t Failing;  // the variable's value afterwards (starts at the range start)
  };
  const Case cases[] = {
      {0x1000, 0xEA00, rcNotErased, 0x5A3C}, {0x5A3D, 0x1000, rcNotErased, 0x6000},
      {0x1000, 0x4A3C, rcOk, 0x1000},  // ends just before 0x5A3C
      {0x5A3C, 0x0001, rcNotErased, 0x5A3C}, {0x7000, 0x0000, rcOk, 0x7000},
  };
  for (const auto& c : cases) {
    std::uint16_t failing = c.Address;
    EXPECT_EQ(sim.Link.CheckErased(c.Address, c.Length, failing), c.Rc) << std::hex << c.Address;
    EXPECT_EQ(failing, c.Failing) << std::hex << c.Address;
  }
}

TEST(SimFlashEraseCheck, RefusalIsTheSixByteFrameWithTheAddressLowByteFirst) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  sim.Chip.Loader().ProgramMemory()[0x5A3C] = 0x00;
  std::uint16_t failing = 0x1000;
  ASSERT_EQ(sim.Link.CheckErased(0x1000, 0xEA00, failing), rcNotErased);
  // The first read took 3 bytes, the tail the other 3. The check byte makes
  // the sum 0xFF: 0xFF - (0xA7 + 0x7F + 0x0B + 0x3C + 0x5A = 0x1C7) mod 256 = 0x38.
  EXPECT_EQ(sim.Link.FrameBuffers.BytesRead, 6u);
  EXPECT_EQ(sim.ReplyBytes(0, 6), (std::vector<std::uint8_t>{ReplyLead, 0x7F, 0x0B, 0x3C, 0x5A, 0x38}));
}

TEST(SimFlashEraseCheck, FullUploadRangeErasedSectorBySectorIsBlank) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  auto& memory = sim.Chip.Loader().ProgramMemory();
  std::fill(memory.begin(), memory.end(), 0x00);
  // The upload's walk: three small sectors, then 512-byte steps to 0xFA00.
  std::vector<std::uint16_t> sectors = {0x1000, 0x1080, 0x1100};
  for (std::uint32_t a = 0x1200; a < 0xFA00; a += 0x200) sectors.push_back(static_cast<std::uint16_t>(a));
  ASSERT_EQ(sectors.size(), 119u);
  for (auto a : sectors) ASSERT_EQ(sim.Link.EraseSector(a), rcOk) << std::hex << a;
  std::uint16_t failing = 0x1000;
  EXPECT_EQ(sim.Link.CheckErased(0x1000, 0xEA00, failing), rcOk);
  EXPECT_EQ(memory[0x0FFF], 0x00);
  EXPECT_EQ(memory[0xFA00], 0x00);
  // One more byte past the range is not blank.
  EXPECT_EQ(sim.Link.CheckErased(0x1000, 0xEA01, failing), rcNotErased);
  EXPECT_EQ(failing, 0xFA00);
}

}  // namespace
}  // namespace vestrel::sim::test
