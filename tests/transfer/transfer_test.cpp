// Block transfers, the erase plan and read-back verification against the
// simulated block loader.

#include <gtest/gtest.h>

#include "support/sim_fixture.h"
#include "transfer/block_transfers.h"
#include "transfer/erase_plan.h"
#include "transfer/verification.h"
#include "image/upload_checks.h"

namespace vestrel {
namespace {

using sim::Fault;
using sim::FaultKind;
using testing::Bytes;
using testing::FaultAt;
using testing::Pattern;

struct Block {
  std::uint16_t address, count;
  bool operator==(const Block&) const = default;
};

class Transfers : public testing::SimDeviceTest {
 protected:
  void SetUp() override {
    SimDeviceTest::SetUp();
    AttachBlock();
  }
  // (address, count) of every request of that command, from its frame.
  std::vector<Block> Blocks(std::uint8_t command) const {
    std::vector<Block> out;
    for (const auto& r : chip->Loader().Requests())
      if (r.size() >= 7 && r[1] == command)
        out.push_back({static_cast<std::uint16_t>(r[2] | r[3] << 8), static_cast<std::uint16_t>(r[4] | r[5] << 8)});
    return out;
  }
  Usbtbp& link() { return device->Link; }
};

struct SplitCase {
  bool write;
  std::uint16_t address, count;
  std::size_t blocks;
  std::uint16_t lastCount;
};

TEST_F(Transfers, RangesAreCutIntoBlocksAsTheLoaderTakesThem) {
  const SplitCase cases[] = {
      {false, 0x1000, 25600, 200, 128}, {false, 0x7400, 34304, 268, 128}, {false, 0, 2048, 16, 128},
      {false, 10, 2038, 16, 118},       {true, 0x1000, 25600, 212, 69},   {true, 0x7400, 34304, 284, 61},
      {true, 10, 2038, 17, 102},        {false, 0x1000, 128, 1, 128},     {false, 0x1000, 0, 1, 0},
      {true, 0x1000, 121, 1, 121},      {true, 0x1000, 0, 1, 0},
  };
  for (const SplitCase& c : cases) {
    chip->ClearLog();
    window.position = 0;
    Bytes data = Pattern(c.count, c.count);
    const int ok = c.write ? WriteProgramRange(link(), window, std::span(data).first(c.count), c.address)
                           : ReadProgramRange(link(), window, std::span(data).first(c.count), c.address);
    ASSERT_EQ(ok, 1) << c.count;
    const auto blocks = Blocks(c.write ? 0x28 : 0x2A);
    ASSERT_EQ(blocks.size(), c.blocks) << c.count;
    EXPECT_EQ(blocks.front().address, c.address);
    EXPECT_EQ(blocks.back().count, c.lastCount) << c.count;
    EXPECT_EQ(window.position, c.count);
    EXPECT_EQ(link().DeviceLink.LastResult, rcOk);
  }
}

TEST_F(Transfers, SplitsAtTheBlockSizeAndWrapsTheAddress) {
  Bytes buf(256);
  ASSERT_EQ(ReadProgramRange(link(), window, std::span(buf).first(129), 0x1000), 1);
  EXPECT_EQ(Blocks(0x2A), (std::vector<Block>{{0x1000, 128}, {0x1080, 1}}));
  chip->ClearLog();
  ASSERT_EQ(WriteSettingsRange(link(), window, std::span(buf).first(122), 10), 1);
  EXPECT_EQ(Blocks(0x34), (std::vector<Block>{{10, 121}, {131, 1}}));
  chip->ClearLog();
  ASSERT_EQ(ReadProgramRange(link(), window, std::span(buf).first(256), 0xFF80), 1);
  EXPECT_EQ(Blocks(0x2A), (std::vector<Block>{{0xFF80, 128}, {0x0000, 128}}));
}

TEST_F(Transfers, WrittenDataReadsBackBothMemories) {
  const Bytes program = Pattern(5000, 1), settings = Pattern(2038, 2);
  ASSERT_EQ(WriteProgramRange(link(), window, std::span(program).first(5000), 0x7400), 1);
  ASSERT_EQ(WriteSettingsRange(link(), window, std::span(settings).first(2038), 10), 1);
  Bytes back(5000), backSettings(2038);
  ASSERT_EQ(ReadProgramRange(link(), window, std::span(back).first(5000), 0x7400), 1);
  ASSERT_EQ(ReadSettingsRange(link(), window, std::span(backSettings).first(2038), 10), 1);
  EXPECT_EQ(back, program);
  EXPECT_EQ(backSettings, settings);
}

TEST_F(Transfers, FailureAtTheThirdBlockStopsWithWhatCameBefore) {
  chip->Loader().Faults().Add(FaultAt(FaultKind::LongRefusal, 0x2A, 3, std::nullopt, 200));
  Bytes buf(1000, 0xEE);
  window.position = 8;
  EXPECT_EQ(ReadProgramRange(link(), window, std::span(buf).first(1000), 0x1000), 0);
  EXPECT_EQ(link().DeviceLink.LastResult, 200);
  EXPECT_EQ(window.position, 8 + 256);
  EXPECT_EQ(Blocks(0x2A).size(), 3u);
  EXPECT_NE(buf[255], 0xEE);
  EXPECT_EQ(buf[256], 0xEE);  // nothing of the failed block is copied

  chip->ClearLog();
  chip->Loader().Faults().Add(FaultAt(FaultKind::Silent, 0x28, 1));
  window.position = 0;
  EXPECT_EQ(WriteProgramRange(link(), window, std::span(buf).first(500), 0x1000), 0);
  EXPECT_EQ(link().DeviceLink.LastResult, rcReadFailed);
  EXPECT_EQ(window.position, 0);
  EXPECT_EQ(Blocks(0x28).size(), 1u);
}

TEST_F(Transfers, ARangeLongerThanItsCountWordSendsNothing) {
  const Bytes big(0x10000, 0x5A);
  Bytes into(0x10000);
  EXPECT_EQ(WriteProgramRange(link(), window, big, 0x1000), 0);
  EXPECT_EQ(link().DeviceLink.LastResult, rcWriteFailed);
  EXPECT_EQ(ReadSettingsRange(link(), window, into, 0), 0);
  EXPECT_EQ(link().DeviceLink.LastResult, rcWriteFailed);
  EXPECT_EQ(link().WriteSettingsBlock(big, 0), rcWriteFailed);
  EXPECT_TRUE(chip->Loader().Requests().empty());
  EXPECT_EQ(window.position, 0);
}

TEST_F(Transfers, UploadEraseRangeIs119SectorsInOrder) {
  std::uint16_t start = TableBase;
  const std::uint16_t end = EraseEnd;
  ASSERT_EQ(EraseRange(link(), start, end), 1);
  EXPECT_EQ(start, 0xFA00);
  std::vector<std::uint16_t> sent;
  for (const auto& r : chip->Loader().Requests()) sent.push_back(static_cast<std::uint16_t>(r[2] | r[3] << 8));
  ASSERT_EQ(sent.size(), 119u);
  EXPECT_EQ((std::vector<std::uint16_t>(sent.begin(), sent.begin() + 4)),
            (std::vector<std::uint16_t>{0x1000, 0x1080, 0x1100, 0x1200}));
  EXPECT_EQ(sent.back(), 0xF800);
  std::uint16_t failing = TableBase;
  EXPECT_EQ(link().CheckErased(TableBase, static_cast<std::uint16_t>(EraseEnd - TableBase), failing), rcOk);
}

struct EraseCase {
  std::uint16_t start, end;
  std::optional<std::uint16_t> failAt;
  int result;
  std::uint16_t startAfter;
  std::size_t commands;
};

TEST_F(Transfers, ErasePlanWalksAndStopsAsLaidOut) {
  const EraseCase cases[] = {
      {0x1000, 0xFA00, 0x1080, 0, 0x1080, 2},  // second command fails: 4224 in the message
      {0x1000, 0xFA00, 0x1200, 0, 0x1200, 4},  // 4608
      {0x1000, 0x1200, std::nullopt, 1, 0x1200, 3},
      {0x1000, 0x1000, std::nullopt, 1, 0x1200, 3},  // the small sectors do not look at the end
      {0x1000, 0x0800, std::nullopt, 1, 0x1200, 3},
      {0x7400, 0xFA00, std::nullopt, 1, 0xFA00, 67},
      {0x2000, 0x2000, std::nullopt, 1, 0x2000, 0},
      // An end above the walk's limit: the walk stops at 0xFE00 instead of wrapping round for ever.
      {0x1000, 0xFFFF, std::nullopt, 1, 0xFE00, 3 + 118},
      {0xFD00, 0xFFFF, std::nullopt, 1, 0xFF00, 1},
  };
  for (const EraseCase& c : cases) {
    chip->ClearLog();
    chip->Loader().Faults().Clear();
    if (c.failAt) chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, 0x2E, 1, *c.failAt, 5));
    std::uint16_t start = c.start;
    EXPECT_EQ(EraseRange(link(), start, c.end), c.result) << std::hex << c.start << " " << c.end;
    EXPECT_EQ(start, c.startAfter);
    EXPECT_EQ(chip->Loader().Requests().size(), c.commands);
    EXPECT_EQ(link().DeviceLink.LastResult, c.result ? rcOk : 5);
  }
}

struct VerifyCase {
  const char* name;
  bool settings;
  std::uint16_t address;
  std::size_t differAt;  // index of a differing byte, or SIZE_MAX
  std::optional<Fault> fault;
  RangeCheck::Result result;
  std::uint16_t differingAddress;  // with Differs
  ResultCode code;                 // DeviceLink.LastResult afterwards
};

TEST_F(Transfers, VerificationNamesTheFirstProblem) {
  using R = RangeCheck::Result;
  const VerifyCase cases[] = {
      {"first table byte", false, 0x1000, 0, std::nullopt, R::Differs, 4096, rcOk},
      {"first program byte", false, 0x7400, 0, std::nullopt, R::Differs, 29696, rcOk},
      {"settings index 100", true, 10, 100, std::nullopt, R::Differs, 110, rcOk},
      {"wraps past 0xFFFF", false, 0xFF80, 144, std::nullopt, R::Differs, 16, rcOk},
      {"device code 200", false, 0x7400, SIZE_MAX, FaultAt(FaultKind::LongRefusal, 0x2A, 2, std::nullopt, 200),
       R::ReadFailed, 0, 200},
      {"checksum stays wrong", true, 10, SIZE_MAX, FaultAt(FaultKind::BadCheckByte, 0x32, 1, std::nullopt, 0, 0),
       R::ReadFailed, 0, 33},
      {"all equal", false, 0x1000, SIZE_MAX, std::nullopt, R::Same, 0, rcOk},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    chip->Loader().Faults().Clear();
    const std::uint16_t count = 256;
    const Bytes data = Pattern(count, 9);
    auto& memory = c.settings ? chip->Loader().SettingsMemory() : chip->Loader().ProgramMemory();
    for (std::size_t i = 0; i < count; ++i) memory[(c.address + i) % memory.size()] = data[i];
    Bytes expected = data;
    if (c.differAt != SIZE_MAX) {
      expected[c.differAt] ^= 0xFF;
      expected[c.differAt + 1] ^= 0xFF;  // only the lower index is reported
    }
    if (c.fault) chip->Loader().Faults().Add(*c.fault);
    const RangeCheck got = c.settings ? VerifySettingsRange(link(), window, expected, c.address)
                                      : VerifyProgramRange(link(), window, expected, c.address);
    EXPECT_EQ(got.result, c.result);
    if (c.result == R::Differs) {
      EXPECT_EQ(got.address, c.differingAddress);
    }
    EXPECT_EQ(link().DeviceLink.LastResult, c.code);
  }
}

// A range longer than the scratch buffer is a file's problem (a section too
// long), named as such, and nothing is read.
TEST_F(Transfers, VerificationRefusesARangeLongerThanItsBuffer) {
  const Bytes expected(VerifyBufferSize + 1, 0xFF);
  EXPECT_EQ(VerifyProgramRange(link(), window, expected, 0x1000).result, RangeCheck::Result::TooLong);
  EXPECT_EQ(VerifySettingsRange(link(), window, expected, 10).result, RangeCheck::Result::TooLong);
  EXPECT_TRUE(chip->Loader().Requests().empty());
}

TEST_F(Transfers, CountZeroVerifiesNothingButStillAsks) {
  EXPECT_EQ(VerifyProgramRange(link(), window, std::span<const std::uint8_t>(), 0x1000).result,
            RangeCheck::Result::Same);
  EXPECT_EQ(Blocks(0x2A), (std::vector<Block>{{0x1000, 0}}));
}

}  // namespace
}  // namespace vestrel
