// Block transfers, the erase plan and read-back verification against the
// simulated block loader.

#include <gtest/gtest.h>

#include "image/upload_checks.h"
#include "support/sim_fixture.h"
#include "transfer/block_transfers.h"
#include "transfer/erase_plan.h"
#include "transfer/verification.h"

namespace vestrel {
namespace {

using sim::Fault;
using sim::FaultKind;
using testing::Bytes;
using testing::FaultAt;
using testing::Pattern;

// The defaulted comparison lets a test check a whole request list, order included, in one
// EXPECT_EQ.
struct Block {
  std::uint16_t Address, Count;
  bool operator==(const Block&) const = default;
};

// AttachBlock connects and then clears the log, so each test starts with an empty request list and
// sees only its own frames.
class Transfers : public testing::SimDeviceTest {
 protected:
  void SetUp() override {
    SimDeviceTest::SetUp();
    AttachBlock();
  }
  // (address, count) of every request of that command, from its frame.
  std::vector<Block> Blocks(std::uint8_t command) const {
    std::vector<Block> out;
    // After 0x80 and the command come address and count, low byte first, then any data and the
    // check byte, so 7 bytes is the shortest frame with both words. 80 2A 00 74 80 00 61 gives
    // address 0x7400, count 128.
    for (const auto& r : chip->Loader().Requests())
      if (r.size() >= 7 && r[1] == command)
        out.push_back({static_cast<std::uint16_t>(r[2] | r[3] << 8), static_cast<std::uint16_t>(r[4] | r[5] << 8)});
    return out;
  }
  Usbtbp& Link() { return device->Link; }
};

struct SplitCase {
  bool Write;
  std::uint16_t Address, Count;
  std::size_t Blocks;
  std::uint16_t LastCount;
};

// Reads go in blocks of 128 bytes, writes in blocks of 121. Reading 2038 bytes takes 15 full
// blocks and one of 118; writing them takes 16 full blocks and one of 102. An exact multiple gets
// no empty block at the end, but a count of 0 still sends one request.
TEST_F(Transfers, RangesAreCutIntoBlocksAsTheLoaderTakesThem) {
  const SplitCase cases[] = {
      {false, 0x1000, 25600, 200, 128}, {false, 0x7400, 34304, 268, 128}, {false, 0, 2048, 16, 128},
      {false, 10, 2038, 16, 118},       {true, 0x1000, 25600, 212, 69},   {true, 0x7400, 34304, 284, 61},
      {true, 10, 2038, 17, 102},        {false, 0x1000, 128, 1, 128},     {false, 0x1000, 0, 1, 0},
      {true, 0x1000, 121, 1, 121},      {true, 0x1000, 0, 1, 0},
  };
  for (const SplitCase& c : cases) {
    chip->ClearLog();
    // Transfers add to the position instead of setting it, so each case has to start from 0 again.
    window.Position = 0;
    Bytes data = Pattern(c.Count, c.Count);
    const int ok = c.Write ? WriteProgramRange(Link(), window, std::span(data).first(c.Count), c.Address)
                           : ReadProgramRange(Link(), window, std::span(data).first(c.Count), c.Address);
    ASSERT_EQ(ok, 1) << c.Count;
    const auto blocks = Blocks(c.Write ? 0x28 : 0x2A);
    ASSERT_EQ(blocks.size(), c.Blocks) << c.Count;
    EXPECT_EQ(blocks.front().Address, c.Address);
    EXPECT_EQ(blocks.back().Count, c.LastCount) << c.Count;
    EXPECT_EQ(window.Position, c.Count);
    EXPECT_EQ(Link().DeviceLink.LastResult, rcOk);
  }
}

// The second settings block starts at 10 + 121 = 131. In the last range 0xFF80 + 128 is 0x10000,
// which a 16-bit address turns into 0x0000.
TEST_F(Transfers, SplitsAtTheBlockSizeAndWrapsTheAddress) {
  Bytes buf(256);
  ASSERT_EQ(ReadProgramRange(Link(), window, std::span(buf).first(129), 0x1000), 1);
  EXPECT_EQ(Blocks(0x2A), (std::vector<Block>{{0x1000, 128}, {0x1080, 1}}));
  chip->ClearLog();
  ASSERT_EQ(WriteSettingsRange(Link(), window, std::span(buf).first(122), 10), 1);
  EXPECT_EQ(Blocks(0x34), (std::vector<Block>{{10, 121}, {131, 1}}));
  chip->ClearLog();
  ASSERT_EQ(ReadProgramRange(Link(), window, std::span(buf).first(256), 0xFF80), 1);
  EXPECT_EQ(Blocks(0x2A), (std::vector<Block>{{0xFF80, 128}, {0x0000, 128}}));
}

// Writing cuts the 5000 bytes into 42 blocks and reading into 40, so a wrong address step one way
// is not hidden by the same step the other way. The settings range ends at 10 + 2038 = 2048, the
// end of that memory.
TEST_F(Transfers, WrittenDataReadsBackBothMemories) {
  const Bytes program = Pattern(5000, 1), settings = Pattern(2038, 2);
  ASSERT_EQ(WriteProgramRange(Link(), window, std::span(program).first(5000), 0x7400), 1);
  ASSERT_EQ(WriteSettingsRange(Link(), window, std::span(settings).first(2038), 10), 1);
  Bytes back(5000), backSettings(2038);
  ASSERT_EQ(ReadProgramRange(Link(), window, std::span(back).first(5000), 0x7400), 1);
  ASSERT_EQ(ReadSettingsRange(Link(), window, std::span(backSettings).first(2038), 10), 1);
  EXPECT_EQ(back, program);
  EXPECT_EQ(backSettings, settings);
}

TEST_F(Transfers, FailureAtTheThirdBlockStopsWithWhatCameBefore) {
  chip->Loader().Faults().Add(FaultAt(FaultKind::LongRefusal, 0x2A, 3, std::nullopt, 200));
  // 0xEE marks untouched bytes: index 255 is the last of the second block, 256 the first of the
  // refused one.
  Bytes buf(1000, 0xEE);
  window.Position = 8;
  EXPECT_EQ(ReadProgramRange(Link(), window, std::span(buf).first(1000), 0x1000), 0);
  EXPECT_EQ(Link().DeviceLink.LastResult, 200);
  EXPECT_EQ(window.Position, 8 + 256);
  EXPECT_EQ(Blocks(0x2A).size(), 3u);
  EXPECT_NE(buf[255], 0xEE);
  EXPECT_EQ(buf[256], 0xEE);  // nothing of the failed block is copied

  chip->ClearLog();
  chip->Loader().Faults().Add(FaultAt(FaultKind::Silent, 0x28, 1));
  window.Position = 0;
  // The request goes out but no answer comes, which counts as a read failure. The position does
  // not move for an unconfirmed block, and the request is not repeated.
  EXPECT_EQ(WriteProgramRange(Link(), window, std::span(buf).first(500), 0x1000), 0);
  EXPECT_EQ(Link().DeviceLink.LastResult, rcReadFailed);
  EXPECT_EQ(window.Position, 0);
  EXPECT_EQ(Blocks(0x28).size(), 1u);
}

// 0x10000 is the first length a 16-bit count cannot hold; cut to a word it would be 0. The refusal
// comes before any request and is rcWriteFailed for reads too.
TEST_F(Transfers, ARangeLongerThanItsCountWordSendsNothing) {
  const Bytes big(0x10000, 0x5A);
  Bytes into(0x10000);
  EXPECT_EQ(WriteProgramRange(Link(), window, big, 0x1000), 0);
  EXPECT_EQ(Link().DeviceLink.LastResult, rcWriteFailed);
  EXPECT_EQ(ReadSettingsRange(Link(), window, into, 0), 0);
  EXPECT_EQ(Link().DeviceLink.LastResult, rcWriteFailed);
  EXPECT_EQ(Link().WriteSettingsBlock(big, 0), rcWriteFailed);
  EXPECT_TRUE(chip->Loader().Requests().empty());
  EXPECT_EQ(window.Position, 0);
}

TEST_F(Transfers, UploadEraseRangeIs119SectorsInOrder) {
  // Not const, because EraseRange moves it on as it erases.
  std::uint16_t start = TableBase;
  const std::uint16_t end = EraseEnd;
  ASSERT_EQ(EraseRange(Link(), start, end), 1);
  EXPECT_EQ(start, 0xFA00);
  std::vector<std::uint16_t> sent;
  for (const auto& r : chip->Loader().Requests()) sent.push_back(static_cast<std::uint16_t>(r[2] | r[3] << 8));
  // Three commands at 0x1000, 0x1080 and 0x1100, then steps of 0x200 from 0x1200 to 0xFA00: 0xE800
  // / 0x200 = 116, together 119.
  ASSERT_EQ(sent.size(), 119u);
  EXPECT_EQ((std::vector<std::uint16_t>(sent.begin(), sent.begin() + 4)),
            (std::vector<std::uint16_t>{0x1000, 0x1080, 0x1100, 0x1200}));
  EXPECT_EQ(sent.back(), 0xF800);
  std::uint16_t failing = TableBase;
  EXPECT_EQ(Link().CheckErased(TableBase, static_cast<std::uint16_t>(EraseEnd - TableBase), failing), rcOk);
}

// StartAfter is where the walk stands afterwards, on a refusal the address of the failing sector.
// Commands includes the refused one.
struct EraseCase {
  std::uint16_t Start, End;
  std::optional<std::uint16_t> FailAt;
  int Result;
  std::uint16_t StartAfter;
  std::size_t Commands;
};

// From 0x1200 on, the walk takes steps of 0x200 while it is below the end: 0x7400 to 0xFA00 is
// 0x8600 / 0x200 = 67 commands. A step from 0xFE00 would give 0x10000, which is 0 in 16 bits,
// hence the limit there.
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
    // The fault is tied to an address, so it strikes the first erase of that sector, however many
    // commands came before it.
    if (c.FailAt) chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, 0x2E, 1, *c.FailAt, 5));
    std::uint16_t start = c.Start;
    EXPECT_EQ(EraseRange(Link(), start, c.End), c.Result) << std::hex << c.Start << " " << c.End;
    EXPECT_EQ(start, c.StartAfter);
    EXPECT_EQ(chip->Loader().Requests().size(), c.Commands);
    EXPECT_EQ(Link().DeviceLink.LastResult, c.Result ? rcOk : 5);
  }
}

// DifferAt must be below 255 or SIZE_MAX, because the test also alters the byte after it in a
// 256-byte range.
struct VerifyCase {
  const char* Name;
  bool Settings;
  std::uint16_t Address;
  std::size_t DifferAt;  // index of a differing byte, or SIZE_MAX
  std::optional<sim::Fault> Fault;
  RangeResult Result;
  std::uint16_t DifferingAddress;  // with Differs
  ResultCode Code;                 // DeviceLink.LastResult afterwards
};

TEST_F(Transfers, VerificationNamesTheFirstProblem) {
  using R = RangeResult;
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
    SCOPED_TRACE(c.Name);
    chip->Loader().Faults().Clear();
    // Two read blocks of 128, so index 144 and the refusal on the second exchange both fall in the
    // second block.
    const std::uint16_t count = 256;
    const Bytes data = Pattern(count, 9);
    auto& memory = c.Settings ? chip->Loader().SettingsMemory() : chip->Loader().ProgramMemory();
    // Filled directly in the simulated memory, without requests. The remainder carries the range
    // at 0xFF80 on to address 0, where index 144 lands on 16.
    for (std::size_t i = 0; i < count; ++i) memory[(c.Address + i) % memory.size()] = data[i];
    Bytes expected = data;
    if (c.DifferAt != SIZE_MAX) {
      // Flipping all the bits makes the byte differ whatever the pattern put there.
      expected[c.DifferAt] ^= 0xFF;
      expected[c.DifferAt + 1] ^= 0xFF;  // only the lower index is reported
    }
    if (c.Fault) chip->Loader().Faults().Add(*c.Fault);
    const RangeCheck got = c.Settings ? VerifySettingsRange(Link(), window, expected, c.Address)
                                      : VerifyProgramRange(Link(), window, expected, c.Address);
    EXPECT_EQ(got.Result, c.Result);
    if (c.Result == R::Differs) {
      EXPECT_EQ(got.Address, c.DifferingAddress);
    }
    // A difference is not a link error: LastResult stays rcOk, and only the returned result tells
    // of it.
    EXPECT_EQ(Link().DeviceLink.LastResult, c.Code);
  }
}

// A range longer than the scratch buffer is a file's problem (a section too
// long), named as such, and nothing is read.
TEST_F(Transfers, VerificationRefusesARangeLongerThanItsBuffer) {
  // One byte over the buffer, the closest length above it.
  const Bytes expected(VerifyBufferSize + 1, 0xFF);
  EXPECT_EQ(VerifyProgramRange(Link(), window, expected, 0x1000).Result, RangeResult::TooLong);
  EXPECT_EQ(VerifySettingsRange(Link(), window, expected, 10).Result, RangeResult::TooLong);
  EXPECT_TRUE(chip->Loader().Requests().empty());
}

// As with plain transfers, a count of 0 still makes one request, and its empty reply compares as
// Same.
TEST_F(Transfers, CountZeroVerifiesNothingButStillAsks) {
  EXPECT_EQ(VerifyProgramRange(Link(), window, std::span<const std::uint8_t>(), 0x1000).Result, RangeResult::Same);
  EXPECT_EQ(Blocks(0x2A), (std::vector<Block>{{0x1000, 0}}));
}

}  // namespace
}  // namespace vestrel
