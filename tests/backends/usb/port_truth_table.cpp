// The truth table: each row drives one exchange through the real device
// link over the rig's port and asserts the result code, BytesRead, the
// receive queue afterwards and what the next exchange sees. Every port must
// give the same answers. Read time-outs are short (300 ms) so that the rows
// on real-time ports stay quick; rows in which a reply must land between two
// moments keep those moments half a second apart, so that they hold on a
// loaded machine. The latency timer is the link's 16 ms.
//
// FTDI's own library is the reference for what a port does. It answers
// every row as our ports do but two, and in both it is at fault, so our
// ports keep their answer and the row holds the library to its own: its
// FT_Purge leaves the IN transfers in flight alone (stale bytes reach the
// next exchange), and it drops the data of an IN transfer that failed (and
// after a bus error stops reading for good).

#include "backends/usb/port_truth_table.h"

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include "backends/sim/loaders.h"
#include "link/commands.h"
#include "link/port/ft_types.h"

namespace vestrel::truth {

void PrintTo(const RigKind& rig, std::ostream* os) {
  *os << rig.Name;
}

std::unique_ptr<PortRig> PortTruthTable::MakeRig(sim::LoaderConfig loader) {
  return GetParam().Make(loader);
}

namespace {

constexpr std::uint8_t ReplyLead = 0x5C;         // reply byte 0: never relied on
constexpr std::uint8_t DeviceRefusalCode = 200;  // the refusal's own code, after RefusalCode

sim::LoaderConfig Block() {
  return sim::BlockLoader(ReplyLead);
}
sim::LoaderConfig Image() {
  return sim::ImageLoader(ReplyLead);
}

sim::Fault FaultOn(sim::FaultKind kind, std::uint8_t command, std::uint32_t count = 0, std::uint32_t delayMs = 0) {
  sim::Fault fault = sim::MakeFault(kind, command);
  fault.Code = DeviceRefusalCode;
  fault.Count = count;
  fault.DelayMs = delayMs;
  return fault;
}

TEST_P(PortTruthTable, ACompleteReply) {
  Open(Block());
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(Reply(0), ReplyLead);
  EXPECT_EQ(Reply(2), 11);
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
}

// The event character: a reply whose last byte is the character comes at
// once, any other waits for the latency timer. The timer is long here, so
// that "at once" and "after the timer" stay apart on a loaded machine;
// each exchange starts just after the tick that brought the previous reply.
TEST_P(PortTruthTable, AReplyEndingInTheEventCharacterComesBeforeTheTimer) {
  constexpr std::uint8_t LatencyMs = 200;
  constexpr std::uint64_t HalfUs = LatencyMs * 1000 / 2;
  Open(Block(), LatencyMs);
  readMs_ = 1000;
  ASSERT_EQ(Version(), rcOk);  // the character is off on a chip just opened
  const std::uint8_t check = Reply(3);
  struct Case {
    const char* What;
    std::uint8_t Char;
    bool Soon;
  };
  const Case cases[] = {{"a byte the reply lacks", 0x00, false}, {"the reply's check byte", check, true}};
  ASSERT_NE(check, 0x00);
  for (const Case& c : cases) {
    ASSERT_EQ(rig_->Port().FT_SetChars(link_->DeviceLink.Handle, c.Char, 1, 0, 0), FT_OK) << c.What;
    if (const auto onTheBus = rig_->EventCharOnTheBus()) {
      EXPECT_EQ(*onTheBus, 0x100 | c.Char) << c.What;  // SET_EVENT_CHAR, as the port sent it
    }
    const std::uint64_t start = rig_->NowUs();
    ASSERT_EQ(Version(), rcOk) << c.What;
    const std::uint64_t spent = rig_->NowUs() - start;
    if (c.Soon)
      EXPECT_LT(spent, HalfUs) << c.What;
    else
      EXPECT_GT(spent, HalfUs) << c.What;
    EXPECT_EQ(BytesRead(), 4u);
    EXPECT_EQ(Reply(3), check) << "the character stays in the data";
  }
}

TEST_P(PortTruthTable, ARefusalShorterThanABlockRead) {
  Open(Block());
  rig_->AddFault(FaultOn(sim::FaultKind::Refuse, cmdReadProgram));
  EXPECT_EQ(Exchange(cmdReadProgram, 128 + 5, {0x7400, 128}), rcReadFailed);
  EXPECT_EQ(BytesRead(), 4u) << "the refusal's four bytes, not nothing";
  EXPECT_EQ(Reply(1), RefusalCode);
  EXPECT_EQ(Reply(2), DeviceRefusalCode);
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
}

TEST_P(PortTruthTable, ARefusalShorterThanTheWholeProgramRead) {
  Open(Image());
  rig_->AddFault(FaultOn(sim::FaultKind::Refuse, cmdReadProgram));
  EXPECT_EQ(Exchange(cmdReadProgram, ProgramImageLength + 3, {}, true), rcBulkRefused);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
}

TEST_P(PortTruthTable, PartOfAnAnswerThenSilence) {
  Open(Image());
  rig_->AddFault(FaultOn(sim::FaultKind::ShortAnswer, cmdReadSettings, 1000));
  EXPECT_EQ(Exchange(cmdReadSettings, SettingsImageLength + 3), rcReadFailed);
  EXPECT_EQ(BytesRead(), 1000u) << "every byte that came is kept";
  EXPECT_EQ(Reply(0), ReplyLead);
  EXPECT_EQ(Reply(1), AckCode(cmdReadSettings));
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
}

TEST_P(PortTruthTable, TheRestOfAReplyInTheLastLatencyPeriodBeforeTheDeadline) {
  Open(Block());
  // Two bytes at once, the other two 800 ms later: they reach the host in
  // the last latency periods before a 1000 ms deadline. (The live chips run
  // in real time: the margins in these rows hold on a loaded machine.)
  readMs_ = 1000;
  rig_->AddFault(FaultOn(sim::FaultKind::SplitReply, cmdGetVersion, 2, 800));
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(Reply(2), 11);
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
}

TEST_P(PortTruthTable, AReplySplitAcrossLatencyFlushes) {
  Open(Block());
  rig_->AddFault(FaultOn(sim::FaultKind::SplitReply, cmdReadProgram, 70, 40));
  EXPECT_EQ(Exchange(cmdReadProgram, 128 + 5, {0x7400, 128}), rcOk);
  EXPECT_EQ(BytesRead(), 133u);
  EXPECT_EQ(Reply(4), 0xFF);  // erased memory
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
}

TEST_P(PortTruthTable, ALateReplyAfterTheTimeOutThenTheNextExchange) {
  Open(Block());
  // The reply comes 500 ms after the 1000 ms deadline, and the next
  // exchange's deadline is 500 ms after the reply.
  readMs_ = 1000;
  rig_->AddFault(FaultOn(sim::FaultKind::LateReply, cmdGetVersion, 0, 1500));
  EXPECT_EQ(Version(), rcReadFailed);
  EXPECT_EQ(BytesRead(), 0u);
  EXPECT_EQ(RxQueue(), 0u) << "nothing has come yet, and the exchange purged";
  EXPECT_FALSE(link_->InStep());
  // The next exchange goes out before the late reply lands; the loader, still
  // busy with the first request, answers it after the late reply. The late
  // reply is not the answer: the one that follows it is.
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(Reply(2), 11);
  EXPECT_TRUE(link_->InStep());
  Wait(300);
  EXPECT_EQ(RxQueue(), 0u) << "nothing is left for the next exchange";
}

TEST_P(PortTruthTable, ALateBlockReplyIsDrainedBeforeTheNextExchange) {
  Open(Block());
  // The block read's reply comes 200 ms after the 300 ms deadline: the
  // failed exchange waits for the line to fall quiet and drops it, so a
  // version request that follows at once gets its own four bytes, not the
  // head of 133 stale ones.
  rig_->AddFault(FaultOn(sim::FaultKind::LateReply, cmdReadProgram, 0, ReadMs + 200));
  EXPECT_EQ(Exchange(cmdReadProgram, 128 + 5, {0x7400, 128}), rcReadFailed);
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(Reply(2), 11);
  Wait(300);
  EXPECT_EQ(RxQueue(), 0u);
}

TEST_P(PortTruthTable, APurgeWithALateReplyPending) {
  Open(Block());
  rig_->AddFault(FaultOn(sim::FaultKind::LateReply, cmdGetVersion, 0, 400));
  const std::uint8_t request[] = {0x80, cmdGetVersion, 0x5F};
  std::uint32_t written = 0;
  ASSERT_EQ(rig_->Port().FT_Write(link_->DeviceLink.Handle, request, 3, &written), FT_OK);
  ASSERT_EQ(written, 3u);
  EXPECT_EQ(rig_->Port().FT_Purge(link_->DeviceLink.Handle, PurgeBoth), FT_OK);
  EXPECT_EQ(RxQueue(), 0u);
  Wait(700);
  EXPECT_EQ(RxQueue(), 4u) << "the purge cannot reach a reply the loader has not sent";
  // Bytes waiting before a request goes out cannot answer it: the next
  // exchange drops them and takes its own reply.
  EXPECT_EQ(Version(), rcOk);
  Wait(300);
  EXPECT_EQ(RxQueue(), 0u);
}

TEST_P(PortTruthTable, AFullPacketReplyInTheLastLatencyPeriodBeforeTheDeadlineThenAPurge) {
  Open(Block());
  // A latency timer of 255 ms makes the last latency period wide enough to
  // hit on a loaded machine: the 133-byte reply lands 130 ms before the
  // 1000 ms deadline; its two full packets go to the host at once, the
  // other 9 bytes only with the next tick, 125 ms after the deadline.
  // The port alone first: the link would drain the line after the failure.
  const FT_HANDLE handle = link_->DeviceLink.Handle;
  ASSERT_EQ(rig_->Port().FT_SetLatencyTimer(handle, 255), FT_OK);
  ASSERT_EQ(rig_->Port().FT_SetTimeouts(handle, 1000, WriteMs), FT_OK);
  rig_->AddFault(FaultOn(sim::FaultKind::LateReply, cmdReadProgram, 0, 870));
  const std::uint8_t request[] = {0x80, cmdReadProgram, 0x00, 0x74, 0x80, 0x00, 0x61};
  std::uint32_t written = 0;
  ASSERT_EQ(rig_->Port().FT_Write(handle, request, sizeof request, &written), FT_OK);
  std::vector<std::uint8_t> reply(133);
  std::uint32_t read = 0;
  EXPECT_EQ(rig_->Port().FT_Read(handle, reply.data(), 133, &read), FT_OK);
  EXPECT_EQ(read, 0u) << "full packets wait in the driver's USB request until a short packet ends it";
  EXPECT_EQ(rig_->Port().FT_Purge(handle, PurgeBoth), FT_OK);
  // The tick comes after the purge.
  Wait(500);
  if (Vendor()) {
    // FTDI's library differs here, and it is at fault: its FT_Purge leaves
    // the IN transfers in flight alone, so the two full packets inside one
    // come after the purge (the chip's 9 bytes were purged; the tick ends
    // the transfer).
    EXPECT_EQ(RxQueue(), 124u);
  } else {
    EXPECT_EQ(RxQueue(), 0u) << "the purge dropped the packets in flight";
  }
  // Whatever the port kept, the link does not take it for an answer.
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(Reply(2), 11);
}

TEST_P(PortTruthTable, AWriteThatTimesOutPartWay) {
  Open(Block());
  // The chip takes one packet of the 128-byte block write, then nothing for
  // longer than the write's 100 ms time-out.
  rig_->HoldWrites(64, 600);
  const std::vector<std::uint8_t> block(121, 0x5A);
  EXPECT_EQ(link_->WriteProgramBlock(block, 0x7400), rcWriteFailed);
  EXPECT_EQ(link_->FrameBuffers.BytesWritten, 64u) << "the bytes that went out";
  EXPECT_EQ(link_->DeviceLink.LastStatus, FT_OK) << "a time-out is not a port failure";
}

TEST_P(PortTruthTable, ATransientUsbErrorOnOneTransfer) {
  // A bus error (EPROTO), a stall (EPIPE) and a babble (EOVERFLOW) on the
  // transfer carrying a block read's reply: the transfer goes out again (a
  // stall's halt cleared), the data that came with it is kept, and the
  // link carries on. The simulated chip has no transfers to fail.
  for (const int error : {EPROTO, EPIPE, EOVERFLOW}) {
    SCOPED_TRACE(error);
    Open(Block());
    rig_->FailInTransfer(error);
    if (Vendor()) {
      // FTDI's library differs here, and it is at fault: it drops the
      // failed transfer's data, so the exchange fails; after a bus error
      // (EPROTO) it stops reading for good (every later read and status
      // query fails with FT_IO_ERROR until the port is closed). After a
      // stall or a babble its status query still answers, but whether it
      // keeps that transfer's data, and whether its next read gets the next
      // reply, varies from run to run: the exchange then either fails with
      // nothing read or gets the whole reply, never a part of it.
      const ResultCode rc = Exchange(cmdReadProgram, 128 + 5, {0x7400, 128});
      if (error == EPROTO || rc != rcOk) {
        EXPECT_EQ(rc, rcReadFailed);
        EXPECT_EQ(BytesRead(), 0u);
      } else {
        EXPECT_EQ(BytesRead(), 133u);
      }
      std::uint32_t rx = 0, tx = 0, event = 0;
      EXPECT_EQ(rig_->Port().FT_GetStatus(link_->DeviceLink.Handle, &rx, &tx, &event),
                error == EPROTO ? FT_IO_ERROR : FT_OK);
      if (error == EPROTO) {
        EXPECT_EQ(Version(), rcReadFailed);
      }
      continue;
    }
    EXPECT_EQ(Exchange(cmdReadProgram, 128 + 5, {0x7400, 128}), rcOk);
    EXPECT_EQ(BytesRead(), 133u);
    EXPECT_EQ(RxQueue(), 0u);
    EXPECT_EQ(Version(), rcOk);
  }
}

TEST_P(PortTruthTable, TheRestOfAReplyArrivingAfterAClose) {
  Open(Block());
  // 70 bytes of a block read's reply at once, the rest 500 ms later: after
  // the read time-out and after the port is closed.
  rig_->AddFault(FaultOn(sim::FaultKind::SplitReply, cmdReadProgram, 70, 500));
  EXPECT_EQ(Exchange(cmdReadProgram, 128 + 5, {0x7400, 128}), rcReadFailed);
  EXPECT_EQ(BytesRead(), 70u);
  EXPECT_EQ(rig_->Port().FT_Close(link_->DeviceLink.Handle), FT_OK);
  link_->DeviceLink.Handle = 0;
  Wait(700);
  ASSERT_TRUE(link_->OpenLink()) << rig_->Port().LastErrorText();
  EXPECT_EQ(RxQueue(), 0u) << "opening the link purged the rest";
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
}

}  // namespace
}  // namespace vestrel::truth
