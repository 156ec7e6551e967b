// The truth table: each row drives one exchange through the real device
// link over the rig's port and asserts the result code, BytesRead, the
// receive queue afterwards and what the next exchange sees. Every port must
// give the same answers. Read time-outs are short (300 ms) so that the rows
// on real-time ports stay quick; rows in which a reply must land between two
// moments keep those moments half a second apart, so that they hold on a
// loaded machine. The latency timer is the link's 16 ms.

#include <gtest/gtest.h>

#include <vector>

#include "link/commands.h"
#include "link/port/ft_types.h"
#include "backends/usb/port_truth_table.h"
#include "backends/sim/loaders.h"

namespace vestrel::truth {

void PrintTo(const RigKind& rig, std::ostream* os) {
  *os << rig.name;
}

std::unique_ptr<PortRig> PortTruthTable::MakeRig(sim::LoaderConfig loader) {
  return GetParam().make(loader);
}

namespace {

constexpr std::uint8_t kLead = 0x5C;  // reply byte 0: never relied on
constexpr std::uint8_t kRefusal = 200;

sim::LoaderConfig Block() {
  return sim::BlockLoader(kLead);
}
sim::LoaderConfig Image() {
  return sim::ImageLoader(kLead);
}

sim::Fault FaultOn(sim::FaultKind kind, std::uint8_t command, std::uint32_t count = 0, std::uint32_t delayMs = 0) {
  sim::Fault fault = sim::MakeFault(kind, command);
  fault.code = kRefusal;
  fault.count = count;
  fault.delayMs = delayMs;
  return fault;
}

TEST_P(PortTruthTable, ACompleteReply) {
  Open(Block());
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
  EXPECT_EQ(Reply(0), kLead);
  EXPECT_EQ(Reply(2), 11);
  EXPECT_EQ(RxQueue(), 0u);
  EXPECT_EQ(Version(), rcOk);
}

TEST_P(PortTruthTable, ARefusalShorterThanABlockRead) {
  Open(Block());
  rig_->AddFault(FaultOn(sim::FaultKind::Refuse, cmdReadProgram));
  EXPECT_EQ(Exchange(cmdReadProgram, 128 + 5, {0x7400, 128}), rcReadFailed);
  EXPECT_EQ(BytesRead(), 4u) << "the refusal's four bytes, not nothing";
  EXPECT_EQ(Reply(1), RefusalCode);
  EXPECT_EQ(Reply(2), kRefusal);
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
  EXPECT_EQ(Reply(0), kLead);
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
  // The next exchange goes out before the late reply lands; the loader, still
  // busy with the first request, answers it after the late reply, so the
  // exchange reads the late reply as its own.
  EXPECT_EQ(Version(), rcOk);
  EXPECT_EQ(BytesRead(), 4u);
  Wait(300);
  EXPECT_EQ(RxQueue(), 4u) << "its own reply is left behind";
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
  // The next exchange takes that reply for its own and leaves its own behind.
  EXPECT_EQ(Version(), rcOk);
  Wait(300);
  EXPECT_EQ(RxQueue(), 4u);
}

}  // namespace
}  // namespace vestrel::truth
