// Scripted faults as the device link sees them.

#include <gtest/gtest.h>

#include <functional>

#include "sim_fixture.h"

namespace vestrel::sim::test {
namespace {

using Operation = std::function<ResultCode(SimLink&)>;

ResultCode EraseSector1200(SimLink& s) {
  return s.link.EraseSector(0x1200);
}
ResultCode ReadVersion(SimLink& s) {
  return s.link.ReadLoaderVersion();
}
ResultCode ReadBlock(SimLink& s) {
  return s.link.ReadProgramBlock(0x1200, 16);
}
ResultCode WriteBlock(SimLink& s) {
  const std::uint8_t data[] = {0x00, 0x11, 0x22, 0x33};
  return s.link.WriteProgramBlock(data, 0x1200);
}

struct FaultCase {
  const char* name;
  Fault fault;
  Operation operation;
  ResultCode expected;
  bool executed;  // whether the loader carried the request out
};

Fault Make(FaultKind kind, std::uint8_t command, std::uint8_t code = 0, std::uint32_t count = 0) {
  Fault f = MakeFault(kind, command);
  f.code = code;
  f.count = count;
  return f;
}

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class SimFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaultTest, YieldsTheExpectedResultCode) {
  const FaultCase& c = GetParam();
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  std::fill_n(sim.chip.Loader().ProgramMemory().begin() + 0x1200, 0x200, 0xF0);
  sim.chip.Loader().Faults().Add(c.fault);

  EXPECT_EQ(c.operation(sim), c.expected);
  EXPECT_TRUE(sim.chip.Loader().Faults().Faults()[0].fired);

  const auto& memory = sim.chip.Loader().ProgramMemory();
  if (c.fault.command == cmdEraseSector) {
    EXPECT_EQ(memory[0x1300] == 0xFF, c.executed);
  }
  if (c.fault.command == cmdWriteProgram) {
    EXPECT_EQ(memory[0x1201] != 0xF0, c.executed);  // F0 AND 11 = 10
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SimFaultTest,
    ::testing::Values(
        FaultCase{"RefuseThreeByteCommand", Make(FaultKind::Refuse, cmdEraseSector, 200), EraseSector1200, 200, false},
        FaultCase{"RefuseOfExactLengthIsABadReply", Make(FaultKind::Refuse, cmdGetVersion, 5), ReadVersion, rcBadReply,
                  false},
        FaultCase{"RefusedBlockReadTimesOut", Make(FaultKind::Refuse, cmdReadProgram, 5), ReadBlock, rcReadFailed,
                  false},
        FaultCase{"LongRefusalThroughTheTailRead", Make(FaultKind::LongRefusal, cmdEraseSector, 77), EraseSector1200,
                  77, false},
        FaultCase{"LongRefusalOfAVersionRead", Make(FaultKind::LongRefusal, cmdGetVersion, 9), ReadVersion, 9, false},
        FaultCase{"LongRefusalOfABlockRead", Make(FaultKind::LongRefusal, cmdReadProgram, 12, 10), ReadBlock, 12,
                  false},
        FaultCase{"LongRefusalOfAWrite", Make(FaultKind::LongRefusal, cmdWriteProgram, 0x80), WriteBlock, 0x80, false},
        FaultCase{"Silent", Make(FaultKind::Silent, cmdEraseSector), EraseSector1200, rcReadFailed, false},
        FaultCase{"ShortAnswer", Make(FaultKind::ShortAnswer, cmdEraseSector), EraseSector1200, rcReadFailed, true},
        FaultCase{"ShortBlockRead", Make(FaultKind::ShortAnswer, cmdReadProgram, 0, 20), ReadBlock, rcReadFailed, true},
        FaultCase{"BadCheckByte", Make(FaultKind::BadCheckByte, cmdEraseSector), EraseSector1200, rcNoTail, true},
        FaultCase{"BadCheckByteOfAWrite", Make(FaultKind::BadCheckByte, cmdWriteProgram), WriteBlock, rcNoTail, true},
        FaultCase{"TrailingBytes", Make(FaultKind::TrailingBytes, cmdEraseSector), EraseSector1200, rcOk, true},
        FaultCase{"DropOffBus", Make(FaultKind::DropOffBus, cmdWriteProgram), WriteBlock, rcWriteFailed, false},
        FaultCase{"LateReply", Make(FaultKind::LateReply, cmdEraseSector), EraseSector1200, rcReadFailed, true},
        FaultCase{"LateReplyOfAWrite", Make(FaultKind::LateReply, cmdWriteProgram), WriteBlock, rcReadFailed, true},
        FaultCase{"SplitReply", Make(FaultKind::SplitReply, cmdEraseSector), EraseSector1200, rcOk, true},
        FaultCase{"SplitBlockRead", Make(FaultKind::SplitReply, cmdReadProgram, 0, 5), ReadBlock, rcOk, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SimFaults, TheNthExchangeAtAnAddressIsTheOneThatFails) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  Fault fault = Make(FaultKind::Refuse, cmdEraseSector, 42);
  fault.address = 0x1400;
  fault.occurrence = 2;
  sim.chip.Loader().Faults().Add(fault);
  const std::uint16_t walk[] = {0x1200, 0x1400, 0x1600, 0x1400, 0x1400};
  const ResultCode expected[] = {rcOk, rcOk, rcOk, 42, rcOk};
  for (std::size_t i = 0; i < std::size(walk); ++i) EXPECT_EQ(sim.link.EraseSector(walk[i]), expected[i]) << i;
}

TEST(SimFaults, AfterDroppingOffTheBusEverythingFails) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  sim.chip.Loader().Faults().Add(Make(FaultKind::DropOffBus, cmdEraseSector));
  EXPECT_EQ(sim.link.EraseSector(0x1200), rcWriteFailed);
  EXPECT_TRUE(sim.chip.Gone());
  EXPECT_FALSE(sim.chip.LastErrorText().empty());
  EXPECT_EQ(sim.link.ReadLoaderVersion(), rcWriteFailed);
  EXPECT_EQ(sim.link.DeviceLink.LastStatus, FT_IO_ERROR);

  const FT_HANDLE h = sim.link.DeviceLink.Handle;
  std::uint32_t rx = 7, tx = 0, ev = 0, count = 7;
  std::uint8_t byte = 0;
  EXPECT_EQ(sim.chip.FT_GetStatus(h, &rx, &tx, &ev), FT_IO_ERROR);
  EXPECT_EQ(sim.chip.FT_Read(h, &byte, 1, &count), FT_IO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sim.chip.FT_Purge(h, 3), FT_IO_ERROR);
  EXPECT_EQ(sim.chip.FT_Close(h), FT_IO_ERROR);
  SimLink other{BlockLoader()};
  other.chip.DropOffBus();
  EXPECT_FALSE(other.link.OpenLink());
  EXPECT_EQ(other.link.DeviceLink.LastStatus, FT_DEVICE_NOT_FOUND);
  // Only the faulted request reached the loader; nothing after it.
  EXPECT_EQ(sim.chip.Loader().Requests().back()[1], cmdEraseSector);
}

TEST(SimFaults, TrailingBytesSpoilTheNextExchangeUntilAPurge) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  sim.chip.Loader().Faults().Add(Make(FaultKind::TrailingBytes, cmdGetVersion, 0, 3));
  EXPECT_EQ(sim.link.ReadLoaderVersion(), rcOk);
  // The three extra bytes lead the next reply: its head does not sum up, the
  // tail read takes the rest, and the whole still does not.
  EXPECT_EQ(sim.link.ReadLoaderVersion(), rcBadChecksum);
  EXPECT_EQ(sim.link.ReadLoaderVersion(), rcOk);  // the failed exchange purged the queues
}

TEST(SimFaults, ARefusalOfCodeZeroIsSuccess) {
  SimLink sim{BlockLoader()};
  ASSERT_TRUE(sim.Connect());
  sim.chip.Loader().Faults().Add(Make(FaultKind::Refuse, cmdEraseSector, 0));
  const auto purgesBefore = std::count_if(sim.chip.Calls().begin(), sim.chip.Calls().end(),
                                          [](const PortCall& c) { return c.name == "FT_Purge"; });
  EXPECT_EQ(sim.link.EraseSector(0x1200), rcOk);
  const auto purgesAfter = std::count_if(sim.chip.Calls().begin(), sim.chip.Calls().end(),
                                         [](const PortCall& c) { return c.name == "FT_Purge"; });
  EXPECT_EQ(purgesAfter, purgesBefore);
}

}  // namespace
}  // namespace vestrel::sim::test
