// The production line's hook: the operator's command, run by the system's
// shell with the unit's values in its environment only, bounded in time.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli/platform/result_hook.h"
#include "support/scratch_folder.h"

namespace vestrel::cli {
namespace {

std::string Contents(const std::filesystem::path& path) {
  const testing::Bytes bytes = testing::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

constexpr std::chrono::milliseconds Plenty{20000};

TEST(ResultHook, ValuesGoInTheEnvironmentAsTheyAreNeverIntoTheCommand) {
  testing::ScratchFolder folder;
  const std::string out = (folder.Path() / "out.txt").string();
  const std::string touched = (folder.Path() / "touched").string();
  // A serial number that would run a command of its own if it were pasted
  // into the command's text.
#ifdef _WIN32
  const std::string hostile = "TBP1 & echo x > \"" + touched + "\"";
  const std::string command = ">\"" + out + "\" set VESTREL_SERIAL";
  const std::string expected = "VESTREL_SERIAL=" + hostile + "\r\n";
#else
  const std::string hostile = "TBP1'; touch '" + touched + "'; $(touch '" + touched + "')";
  const std::string command = "printf %s \"$VESTREL_SERIAL\" > '" + out + "'";
  const std::string expected = hostile;
#endif
  const HookEnd end = RunResultHook(command, {{"VESTREL_SERIAL", hostile}}, Plenty);
  EXPECT_EQ(end.How, HookEnd::Kind::Exited) << end.Reason;
  EXPECT_EQ(end.Code, 0);
  EXPECT_EQ(Contents(out), expected);
  EXPECT_FALSE(std::filesystem::exists(touched));
}

TEST(ResultHook, AnExitStatusIsTheHooksOwn) {
  const HookEnd end = RunResultHook("exit 3", {}, Plenty);
  EXPECT_EQ(end.How, HookEnd::Kind::Exited) << end.Reason;
  EXPECT_EQ(end.Code, 3);
  EXPECT_FALSE(end.Ok());
  EXPECT_TRUE(RunResultHook("exit 0", {}, Plenty).Ok());
}

TEST(ResultHook, AValueIsMadeSafeForTheEnvironmentAndBounded) {
  EXPECT_EQ(HookValue("TBP\n1\t2\x7F"), "TBP?1?2?");
  EXPECT_EQ(HookValue(std::string(300, 'a')).size(), 256u);
  // 255 ASCII bytes and a two-byte letter across the cut: the letter goes whole.
  EXPECT_EQ(HookValue(std::string(255, 'a') + "Ж"), std::string(255, 'a'));
  EXPECT_EQ(HookValue("Запись"), "Запись");
}

#ifndef _WIN32
TEST(ResultHook, AHookEndedByASignalSaysWhich) {
  const HookEnd end = RunResultHook("kill -TERM $$", {}, Plenty);
  EXPECT_EQ(end.How, HookEnd::Kind::Signalled);
  EXPECT_EQ(end.Code, 15);
}

// The hook gets the three standard streams and nothing else of ours (an
// open port of a unit in flight, say).
TEST(ResultHook, AHookInheritsNoOtherOpenFile) {
  testing::ScratchFolder folder;
  const std::string held = (folder.Path() / "held").string();
  const std::string out = (folder.Path() / "fds").string();
  std::FILE* open = std::fopen(held.c_str(), "w");
  ASSERT_NE(open, nullptr);
  const HookEnd end = RunResultHook("ls /proc/self/fd > '" + out + "'", {}, Plenty);
  std::fclose(open);
  EXPECT_TRUE(end.Ok()) << end.Reason;
  // 0, 1, 2, and the one `ls` itself opens to read the folder.
  const std::string fds = Contents(out);
  EXPECT_EQ(fds, "0\n1\n2\n3\n") << fds;
}

// A process that is gone, or a zombie nobody has reaped yet.
bool Gone(const std::string& pid) {
  const std::string stat = Contents("/proc/" + pid + "/stat");
  const std::size_t paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0);
}

TEST(ResultHook, AHookPastItsLimitIsStoppedWithWhatItStarted) {
  testing::ScratchFolder folder;
  const std::string pidFile = (folder.Path() / "pid").string();
  const HookEnd end = RunResultHook("sleep 60 & echo $! > '" + pidFile + "'; wait", {}, std::chrono::milliseconds(500));
  EXPECT_EQ(end.How, HookEnd::Kind::TimedOut);
  const std::string pid = Contents(pidFile).substr(0, Contents(pidFile).find('\n'));
  ASSERT_FALSE(pid.empty());
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = Gone(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the hook's child " << pid << " still runs";
}
#else
TEST(ResultHook, AHookPastItsLimitIsStopped) {
  const HookEnd end = RunResultHook("for /L %i in (0,0,1) do @rem", {}, std::chrono::milliseconds(500));
  EXPECT_EQ(end.How, HookEnd::Kind::TimedOut);
}
#endif

}  // namespace
}  // namespace vestrel::cli
