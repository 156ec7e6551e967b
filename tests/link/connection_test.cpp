// Opening the chip, the ten-attempt probe, the disconnect, and a link that
// never opened.

#include <algorithm>

#include <gtest/gtest.h>

#include "link/scripted_port.h"
#include "link/usbtbp.h"
#include "support/frames.h"

namespace vestrel {
namespace {

using testing::Refusal;
using testing::ReplyFrame;
using testing::ScriptedPort;
using Bytes = std::vector<std::uint8_t>;

// Copies of the recorded calls with this name, in call order; an empty result means the port never
// received that call.
std::vector<std::string> CallsNamed(const ScriptedPort& port, const std::string& name) {
  std::vector<std::string> out;
  std::copy_if(port.Calls.begin(), port.Calls.end(), std::back_inserter(out), [&](auto& c) { return c == name; });
  return out;
}

TEST(Connection, OpenConfiguresTheChipInOrder) {
  ScriptedPort port;
  // The one scripted port serves as both port and sleeper, so pauses and FT_ calls land in the
  // same Calls list and their relative order can be checked.
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  EXPECT_EQ(port.Calls, (std::vector<std::string>{"FT_OpenEx", "FT_ResetDevice", "Sleep", "FT_Purge",
                                                  "FT_SetLatencyTimer", "FT_GetLatencyTimer"}));
  EXPECT_EQ(port.SleptMs, 5u);
  // 16 is what the link uses when SetLatencyTimer was not called before opening.
  EXPECT_EQ(link.DeviceLink.Latency, 16);
  EXPECT_EQ(link.DeviceLink.Handle, ScriptedPort::Handle);
}

TEST(Connection, NoDeviceMeansNoLinkAndEveryCommandFailsWith31) {
  ScriptedPort port;
  port.Attached = false;
  Usbtbp link(port, port);
  EXPECT_FALSE(link.OpenLink());
  EXPECT_EQ(port.Calls, std::vector<std::string>{"FT_OpenEx"});
  EXPECT_EQ(link.DeviceLink.Handle, 0u);
  EXPECT_NE(link.DeviceLink.LastStatus, FT_OK);

  const std::uint8_t data[4] = {};
  std::uint16_t failing = 0;
  // The initializer list runs all the commands before the first comparison. The empty Writes below
  // then shows that rcWriteFailed came back without a byte reaching the port.
  for (ResultCode rc : {link.ReadLoaderVersion(), link.EraseAll(), link.CheckAllErased(), link.EraseSector(0x1000),
                        link.CheckErased(0x1000, 10, failing), link.WriteProgramBlock(data, 0),
                        link.ReadProgramBlock(0, 4), link.WriteSettingsBlock(data, 10), link.ReadSettingsBlock(0, 4),
                        link.ReadProgramImage(), link.ReadSettingsImage()})
    EXPECT_EQ(rc, rcWriteFailed);
  EXPECT_TRUE(port.Writes.empty());
  port.Calls.clear();
  link.CloseLink();  // exit with no link: nothing at all
  EXPECT_TRUE(port.Calls.empty());
}

TEST(Connection, ProbeSucceedsOnTheThirdAttempt) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  // Drops what OpenLink recorded, its own pause included, so that front() below is the probe's
  // first step.
  port.Calls.clear();
  port.Sleeps.clear();
  // Silence, then two of the four bytes expected, then the whole reply 00 60 0C 93, whose third
  // byte is the version, 12.
  port.Replies = {{}, {0x00, 0x60}, ReplyFrame(0x60, {12})};
  EXPECT_EQ(link.ProbeLoaderVersion(), rcOk);
  EXPECT_EQ(link.DeviceLink.LastResult, rcOk);
  EXPECT_EQ(link.DeviceLink.Version, 12);
  EXPECT_EQ(port.Writes.size(), 3u);
  for (const Bytes& w : port.Writes) EXPECT_EQ(w, (Bytes{0x80, 0x20, 0x5F}));
  // Each attempt is preceded by its pause (the failed ones are followed by
  // the watch of the line, in slices of their own).
  EXPECT_EQ(std::count(port.Sleeps.begin(), port.Sleeps.end(), StartupPauseMs), 3);
  EXPECT_EQ(port.Calls.front(), "Sleep");
  EXPECT_EQ(port.Sleeps.front(), StartupPauseMs);
}

TEST(Connection, ProbeGivesUpAfterTenAttemptsKeepingTheLastCode) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  for (int i = 0; i < 9; ++i) port.Replies.push_back({});
  // Nine silent attempts alone would end in rcReadFailed, so rcBadReply can only come from the
  // tenth. The refusal is four bytes long, just what a version reply takes, so its code 3 is not
  // passed on.
  port.Replies.push_back(Refusal(3));  // the tenth answers with a refusal of exact length
  EXPECT_EQ(link.ProbeLoaderVersion(), rcBadReply);
  EXPECT_EQ(link.DeviceLink.LastResult, rcBadReply);
  EXPECT_EQ(port.Writes.size(), 10u);
  EXPECT_EQ(link.DeviceLink.Version, 0);
}

TEST(Connection, ExitSendsTheDisconnectAndReadsNothing) {
  ScriptedPort port;
  Usbtbp link(port, port);
  ASSERT_TRUE(link.OpenLink());
  port.Calls.clear();
  // The acknowledgement is there to be read, so the missing FT_Read is the link's doing and not
  // for want of data.
  port.Replies.push_back(ReplyFrame(0x62));
  link.CloseLink();
  EXPECT_EQ(port.Writes.back(), (Bytes{0x80, 0x22, 0x5D}));
  EXPECT_EQ(port.Calls, (std::vector<std::string>{"FT_SetTimeouts", "FT_Write", "FT_Close"}));
  EXPECT_TRUE(CallsNamed(port, "FT_Read").empty());
}

TEST(Connection, LatencyTimerCanBeChosen) {
  ScriptedPort port;
  Usbtbp link(port, port);
  // Has to come before OpenLink, which is where the timer is set on the chip.
  link.SetLatencyTimer(2);
  ASSERT_TRUE(link.OpenLink());
  EXPECT_EQ(link.DeviceLink.Latency, 2);
}

}  // namespace
}  // namespace vestrel
