// Scripted faults as the device link sees them.

#include <functional>

#include <gtest/gtest.h>

#include "sim_link.h"

namespace vestrel::sim::test {
namespace {

using Operation = std::function<ResultCode(SimLink&)>;

// Scripts a fault into the simulated loader, runs an operation through the real device link and
// checks the result code the caller gets. A table row holds the fault, the operation and the
// expected outcome, so one parameterised body covers the kinds; later tests look at occurrence
// counting, loss of the bus, leftover bytes and a refusal with code zero. Faults are added after
// Connect, so they meet the operation under test and not the opening exchanges. Memory is examined
// too, because a request can be carried out and still be reported as failed.
ResultCode EraseSector1200(SimLink& s) {
  return s.Link.EraseSector(0x1200);
}
ResultCode ReadVersion(SimLink& s) {
  return s.Link.ReadLoaderVersion();
}
// Sixteen data bytes and five framing bytes make a full reply of 21, so the counts 5, 10 and 20 in
// the table all lie below the full length.
ResultCode ReadBlock(SimLink& s) {
  return s.Link.ReadProgramBlock(0x1200, 16);
}
// The second byte, 0x11, lands on 0x1201, the cell checked later. It must clear at least one of
// the upper four bits, or a write over 0xF0 would leave no trace.
ResultCode WriteBlock(SimLink& s) {
  const std::uint8_t data[] = {0x00, 0x11, 0x22, 0x33};
  return s.Link.WriteProgramBlock(data, 0x1200);
}

struct FaultCase {
  const char* Name;
  // The type is qualified because the member has the same name; unqualified, the name would change
  // meaning inside the struct.
  sim::Fault Fault;
  test::Operation Operation;
  ResultCode Expected;
  // Compared with memory for erase and write rows only; on read rows nothing checks it.
  bool Executed;  // whether the loader carried the request out
};

// Code and Count are overwritten even when left out, with 0; the other fields stay as MakeFault
// set them.
Fault Make(FaultKind kind, std::uint8_t command, std::uint8_t code = 0, std::uint32_t count = 0) {
  Fault f = MakeFault(kind, command);
  f.Code = code;
  f.Count = count;
  return f;
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.Name;
}

class SimFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SimFaultTest, YieldsTheExpectedResultCode) {
  const FaultCase& c = GetParam();
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  // Fills the sector 0x1200 to 0x13FF with a value that is neither blank nor what WriteBlock
  // leaves behind, so both an erase and a write show up.
  std::fill_n(sim.Chip.Loader().ProgramMemory().begin() + 0x1200, 0x200, 0xF0);
  sim.Chip.Loader().Faults().Add(c.Fault);

  EXPECT_EQ(c.Operation(sim), c.Expected);
  // Rows such as TrailingBytes and SplitReply expect rcOk, which a fault that never triggered
  // would give as well; this check tells the two apart.
  EXPECT_TRUE(sim.Chip.Loader().Faults().Faults()[0].Fired);

  const auto& memory = sim.Chip.Loader().ProgramMemory();
  if (c.Fault.Command == cmdEraseSector) {
    // 0x1300 lies inside the sector but is not the address passed in, so it turns blank only if
    // the erase reached beyond that byte.
    EXPECT_EQ(memory[0x1300] == 0xFF, c.Executed);
  }
  if (c.Fault.Command == cmdWriteProgram) {
    EXPECT_EQ(memory[0x1201] != 0xF0, c.Executed);  // F0 AND 11 = 10
  }
}

// The same Refuse kind ends differently depending on the reply the link waits for: the erase, with
// its three-byte reply, returns the device's code, the four-byte version read gives rcBadReply,
// and the 21-byte block read gives rcReadFailed. Row names become test names, so they must be
// unique and free of spaces and punctuation.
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
    [](const ::testing::TestParamInfo<FaultCase>& paramInfo) { return std::string(paramInfo.param.Name); });

TEST(SimFaults, TheNthExchangeAtAnAddressIsTheOneThatFails) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  Fault fault = Make(FaultKind::Refuse, cmdEraseSector, 42);
  fault.Address = 0x1400;
  // Counts only exchanges at 0x1400, starting from 1. In the walk those are indexes 1, 3 and 4, so
  // index 3 fails with 42, and index 4 succeeds because the fault does not repeat.
  fault.Occurrence = 2;
  sim.Chip.Loader().Faults().Add(fault);
  const std::uint16_t walk[] = {0x1200, 0x1400, 0x1600, 0x1400, 0x1400};
  const ResultCode expected[] = {rcOk, rcOk, rcOk, 42, rcOk};
  for (std::size_t i = 0; i < std::size(walk); ++i) EXPECT_EQ(sim.Link.EraseSector(walk[i]), expected[i]) << i;
}

TEST(SimFaults, AfterDroppingOffTheBusEverythingFails) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  sim.Chip.Loader().Faults().Add(Make(FaultKind::DropOffBus, cmdEraseSector));
  EXPECT_EQ(sim.Link.EraseSector(0x1200), rcWriteFailed);
  EXPECT_TRUE(sim.Chip.Gone());
  EXPECT_FALSE(sim.Chip.LastErrorText().empty());
  // The fault names only the erase command, so this failure comes from the lost device and not
  // from a second match.
  EXPECT_EQ(sim.Link.ReadLoaderVersion(), rcWriteFailed);
  EXPECT_EQ(sim.Link.DeviceLink.LastStatus, FT_IO_ERROR);

  const FT_HANDLE h = sim.Link.DeviceLink.Handle;
  // count starts at 7 so that the later comparison with 0 proves FT_Read wrote to it.
  std::uint32_t rx = 7, tx = 0, ev = 0, count = 7;
  std::uint8_t byte = 0;
  EXPECT_EQ(sim.Chip.FT_GetStatus(h, &rx, &tx, &ev), FT_IO_ERROR);
  EXPECT_EQ(sim.Chip.FT_Read(h, &byte, 1, &count), FT_IO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sim.Chip.FT_Purge(h, 3), FT_IO_ERROR);
  EXPECT_EQ(sim.Chip.FT_Close(h), FT_IO_ERROR);
  // A device lost before opening is reported as not found, unlike the I/O error on a handle that
  // was already open.
  SimLink other{BlockLoader(ReplyLead)};
  other.Chip.DropOffBus();
  EXPECT_FALSE(other.Link.OpenLink());
  EXPECT_EQ(other.Link.DeviceLink.LastStatus, FT_DEVICE_NOT_FOUND);
  // Only the faulted request reached the loader; nothing after it.
  EXPECT_EQ(sim.Chip.Loader().Requests().back()[1], cmdEraseSector);
}

TEST(SimFaults, TrailingBytesAreNotTakenByTheNextExchange) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  sim.Chip.Loader().Faults().Add(Make(FaultKind::TrailingBytes, cmdGetVersion, 0, 3));
  EXPECT_EQ(sim.Link.ReadLoaderVersion(), rcOk);
  // The three extra bytes wait before the next request goes out: they are
  // dropped, not read as the head of its reply.
  EXPECT_EQ(sim.Link.ReadLoaderVersion(), rcOk);
  EXPECT_EQ(sim.Link.FrameBuffers.BytesRead, 4u);
  EXPECT_EQ(sim.Chip.ReceiveQueueLength(), 0u);
}

TEST(SimFaults, ARefusalOfCodeZeroIsSuccess) {
  SimLink sim{BlockLoader(ReplyLead)};
  ASSERT_TRUE(sim.Connect());
  sim.Chip.Loader().Faults().Add(Make(FaultKind::Refuse, cmdEraseSector, 0));
  // Counted after Connect, because opening the link purges too; only a purge caused by the erase
  // could change the number.
  const auto purgesBefore = std::count_if(sim.Chip.Calls().begin(), sim.Chip.Calls().end(),
                                          [](const PortCall& c) { return c.Name == "FT_Purge"; });
  EXPECT_EQ(sim.Link.EraseSector(0x1200), rcOk);
  const auto purgesAfter = std::count_if(sim.Chip.Calls().begin(), sim.Chip.Calls().end(),
                                         [](const PortCall& c) { return c.Name == "FT_Purge"; });
  EXPECT_EQ(purgesAfter, purgesBefore);
}

}  // namespace
}  // namespace vestrel::sim::test
