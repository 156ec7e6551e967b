// Ctrl+C and termination requests sent for real to a vestrel-cli that is
// running on paced simulated chips: the run stops after the exchange in
// flight, disconnects, saves the simulated state and says where it stopped.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "support/image_files.h"

namespace vestrel::clitest {
namespace {

struct Signalled {
  int Status = 0;  // as waitpid gives it
  std::string Out;
  std::string Err;
};

// Starts vestrel-cli ARGS in `dir`, waits until its standard error (the
// trace) shows `waitFor`, then sends `signals` 200 ms apart and waits for
// the end. `tmpdir`, when given, is the program's temporary folder;
// `preload`, a library preloaded into it; `input`, when given, the file in
// `dir` that is its standard input.
Signalled RunAndSignal(const ScratchDir& dir, std::vector<std::string> args, const std::string& waitFor,
                       std::vector<int> signals, const std::string& tmpdir = "", const std::string& preload = "",
                       const std::string& input = "") {
  const std::string in = input.empty() ? std::string("/dev/null") : (dir.Path() / input).string();
  const std::string out = (dir.Path() / ".stdout").string();
  const std::string err = (dir.Path() / ".stderr").string();
  args.insert(args.begin(), VESTREL_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
    if (!preload.empty()) {
      setenv("LD_PRELOAD", preload.c_str(), 1);
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    }
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Signalled result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Slurp(err).find(waitFor) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, signals[i]);
  }
  waitpid(pid, &result.Status, 0);
  result.Out = Slurp(out);
  result.Err = Slurp(err);
  return result;
}

int ExitCode(const Signalled& r) {
  return WIFEXITED(r.Status) ? WEXITSTATUS(r.Status) : -1;
}

// The --trace shows the disconnect as the last request that went out.
void ExpectDisconnectLast(const std::string& err) {
  const std::size_t disconnect = err.rfind("> 80 22");
  ASSERT_NE(disconnect, std::string::npos) << err;
  EXPECT_EQ(err.find("] > 80", disconnect + 1), std::string::npos) << err.substr(disconnect);
}

// Nothing of the run is left: the temporary folder is empty and no
// temporary of the state file or of a save lies beside them.
void ExpectNothingLeft(const ScratchDir& dir, const std::filesystem::path& tmp) {
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << std::filesystem::directory_iterator(tmp)->path();
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.rfind("state.sim.", 0), 0u) << name;
    EXPECT_NE(name.rfind(".vestrel-", 0), 0u) << name;
  }
}

// Starts vestrel-cli ARGS in `dir` with its standard output a pipe, reads
// `lines` lines from it and closes the pipe, as `| head -n LINES` does, then
// waits for the end. Standard error goes to a file.
Signalled RunAndCloseOutput(const ScratchDir& dir, std::vector<std::string> args, int lines,
                            const std::string& tmpdir) {
  const std::string err = (dir.Path() / ".stderr").string();
  args.insert(args.begin(), VESTREL_CLI_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    setenv("TMPDIR", tmpdir.c_str(), 1);
    const int in = open("/dev/null", O_RDONLY);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(pipeFds[1], 1);
    dup2(e, 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  Signalled result;
  char c = 0;
  while (lines > 0 && read(pipeFds[0], &c, 1) == 1) {
    result.Out += c;
    if (c == '\n') --lines;
  }
  close(pipeFds[0]);
  waitpid(pid, &result.Status, 0);
  result.Err = Slurp(err);
  return result;
}

class CliInterrupt : public CliFixture {};

TEST_F(CliInterrupt, CtrlCDuringAnUploadDisconnectsSavesTheStateAndSaysWhatTheDeviceHolds) {
  // The chip holds the file whole before the run.
  ASSERT_EQ(RunCli(dir, "--simulate --sim-state state.bin upload block.p572").Code, 0);

  // SIGINT while erasing (the sector at 0x2000 has gone out).
  const Signalled r =
      RunAndSignal(dir, {"--simulate", "--sim-state", "state.bin", "--pace", "--trace", "upload", "block.p572"},
                   "> 80 2E 00 20", {SIGINT});
  EXPECT_EQ(ExitCode(r), 130) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("interrupted at erase, address 0x"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("program memory partly erased: upload again"), std::string::npos) << r.Out;
  // The disconnect is the last request; no memory command after the erase.
  const std::size_t disconnect = r.Err.rfind("> 80 22");
  ASSERT_NE(disconnect, std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("] > 80", disconnect + 1), std::string::npos);
  for (const char* memory : {"> 80 24", "> 80 26", "> 80 28", "> 80 2A", "> 80 32", "> 80 34"})
    EXPECT_EQ(r.Err.find(memory), std::string::npos) << memory;

  // The saved state holds the half-erased memory: the tables no longer match.
  const CliResult after = RunCli(dir, "--simulate --sim-state state.bin verify block.p572");
  EXPECT_EQ(after.Code, 4) << after.Out << after.Err;
  EXPECT_NE(after.Out.find("tables: program memory 0x1000..0x73FF, 25600 bytes, differs at 0x1000"), std::string::npos)
      << after.Out;
}

// A hang-up (the terminal or the SSH connection closed) ends an upload as a
// termination request does, with its own exit code, and leaves nothing.
TEST_F(CliInterrupt, AHangUpDuringAnUploadDisconnectsAndLeavesNothing) {
  const std::filesystem::path tmp = dir.Path() / "tmp";
  std::filesystem::create_directory(tmp);
  const Signalled r = RunAndSignal(
      dir, {"--simulate", "--sim-state", "state.sim", "--pace", "--trace", "--json", "upload", "block.p572"},
      "> 80 2E 00 20", {SIGHUP}, tmp.string());
  EXPECT_EQ(ExitCode(r), 129) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("\"outcome\":\"interrupted\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"exit_code\":129"), std::string::npos) << r.Out;
  ExpectDisconnectLast(r.Err);
  ExpectNothingLeft(dir, tmp);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "state.sim"));  // saved as after any run
}

// A reader that stops reading (`| head -n 3`) does not kill the run in the
// middle of an erase: the write fails, the run stops before its next
// memory command, disconnects and exits 141, as the closed pipe would.
TEST_F(CliInterrupt, AClosedOutputStopsAnUploadWithTheDisconnect) {
  const std::filesystem::path tmp = dir.Path() / "tmp";
  std::filesystem::create_directory(tmp);
  const Signalled r = RunAndCloseOutput(
      dir, {"--simulate", "--sim-state", "state.sim", "--pace", "--trace", "--json", "upload", "block.p572"}, 3,
      tmp.string());
  EXPECT_EQ(ExitCode(r), 141) << r.Out << r.Err;
  EXPECT_EQ(Lines(r.Out).size(), 3u) << r.Out;
  EXPECT_NE(r.Err.find("standard output could not be written"), std::string::npos) << r.Err;
  ExpectDisconnectLast(r.Err);
  // Stopped early: the program memory was never written.
  EXPECT_EQ(r.Err.find("> 80 28"), std::string::npos);
  ExpectNothingLeft(dir, tmp);
}

TEST_F(CliInterrupt, TerminationDuringAReadBackWritesNoFileAndExits143) {
  const Signalled r = RunAndSignal(dir, {"--simulate", "--pace", "--trace", "--json", "read", "-o", "back.p572"},
                                   "> 80 2A 80 13", {SIGTERM});
  EXPECT_EQ(ExitCode(r), 143) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("\"outcome\":\"interrupted\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"exit_code\":143"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"step\":\"read_tables\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("> 80 22"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "back.p572"));
}

TEST_F(CliInterrupt, ASecondSignalEndsTheProcessAtOnce) {
  // The image loader's whole program image takes seconds at the line rate:
  // the first signal waits for it, the second does not.
  const auto start = std::chrono::steady_clock::now();
  const Signalled r =
      RunAndSignal(dir, {"--simulate=image", "--pace", "--trace", "upload", "image.p572"}, "> 80 28", {SIGINT, SIGINT});
  ASSERT_TRUE(WIFSIGNALED(r.Status)) << r.Out << r.Err;
  EXPECT_EQ(WTERMSIG(r.Status), SIGINT);
  EXPECT_EQ(r.Out, "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(CliInterrupt, CtrlCEndsAWatchNormallyOnceTheUnitIsDone) {
  // Signalled once the unit has been disconnected: no unit in progress.
  const Signalled r =
      RunAndSignal(dir, {"--simulate", "--trace", "upload", "block.p572", "--watch"}, "> 80 22", {SIGINT});
  EXPECT_EQ(ExitCode(r), 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("PASS SIM00001 at sim-1: Запись и проверка закончена, "), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("Ctrl+C: no more units are taken; the watch ends"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("boards: 1, done 1, failed 0; units: 1;"), std::string::npos) << r.Out;
}

TEST_F(CliInterrupt, ASecondCtrlCStopsTheUnitsOfAWatchAsARunsFirstDoes) {
  const Signalled r = RunAndSignal(dir, {"--simulate", "--pace", "--trace", "upload", "block.p572", "--watch"},
                                   "> 80 2E 00 20", {SIGINT, SIGINT});
  EXPECT_EQ(ExitCode(r), 130) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("FAIL SIM00001 at sim-1: interrupted at erase, address 0x"), std::string::npos) << r.Out;
  // The first was answered at once, saying what the second does.
  EXPECT_NE(r.Err.find("Ctrl+C: no more units are taken; the watch ends once the 1 unit in progress is done. A "
                       "second Ctrl+C stops it now and leaves its board half-written."),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Out.find("boards: 1, done 0, failed 1; units: 1;"), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("> 80 22"), std::string::npos);  // disconnected as after any run
}

// A termination request while the file keeps the run waiting (a FIFO whose
// writer sends nothing) ends the run there, before any device is opened,
// with its exit code and its one result line.
TEST_F(CliInterrupt, ATerminationRequestWhileTheFileWaitsEndsTheRunBeforeAnyDevice) {
  const std::string fifo = (dir.Path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = (dir.Path() / ".stdout").string();
  const std::string err = (dir.Path() / ".stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    execl(VESTREL_CLI_PATH, VESTREL_CLI_PATH, "--simulate", "--trace", "--json", "upload", fifo.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // A writer that does not wait gets the FIFO once the program has it open for reading.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int writer = -1;
  while ((writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(writer, 0) << "the program never opened the file";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the termination request did not end the run";
  }
  close(writer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  const std::string text = Slurp(out);
  EXPECT_NE(text.find("\"event\":\"result\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"exit_code\":143"), std::string::npos) << text;
  EXPECT_FALSE(HasRequest(Slurp(err))) << Slurp(err);
}

// The second signal ends the run at once but leaves nothing behind: not the
// copy of the image on its way to standard output, not a state file half
// written.
TEST_F(CliInterrupt, ASecondSignalLeavesNoScratchBehind) {
  const std::filesystem::path tmp = dir.Path() / "tmp";
  std::filesystem::create_directory(tmp);
  const std::string out = (dir.Path() / "image-out").string();
  const Signalled r =
      RunAndSignal(dir, {"--simulate=image", "--sim-state", "state.sim", "--pace", "--trace", "read", "-o", "-"},
                   "> 80 2A", {SIGINT, SIGINT}, tmp.string());
  ASSERT_TRUE(WIFSIGNALED(r.Status)) << r.Out << r.Err;
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << std::filesystem::directory_iterator(tmp)->path();
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string().rfind("state.sim.", 0), 0u) << entry.path();
}

// A second signal while the read-back is being saved: the save's temporary
// beside the file goes with the process, and the file keeps its old bytes.
TEST_F(CliInterrupt, ASecondSignalDuringASaveLeavesNothing) {
  const std::filesystem::path tmp = dir.Path() / "tmp";
  std::filesystem::create_directory(tmp);
  const std::vector<std::uint8_t> old = ReadBytes(dir / "block.p572");
  const Signalled r = RunAndSignal(dir, {"--simulate", "--sim-state", "state.sim", "read", "-o", "block.p572"},
                                   "slow-save: holding", {SIGINT, SIGINT}, tmp.string(), VESTREL_SLOW_SAVE);
  ASSERT_TRUE(WIFSIGNALED(r.Status)) << r.Out << r.Err;
  EXPECT_NE(r.Err.find("slow-save: holding"), std::string::npos) << r.Err;
  ExpectNothingLeft(dir, tmp);
  EXPECT_EQ(ReadBytes(dir / "block.p572"), old);
}

// upload - --watch: whatever standard input went through is gone after the
// last Ctrl+C, as after a single upload's.
TEST_F(CliInterrupt, TheLastCtrlCOfAWatchOnStandardInputLeavesNoScratchBehind) {
  const std::filesystem::path tmp = dir.Path() / "tmp";
  std::filesystem::create_directory(tmp);
  const Signalled r = RunAndSignal(dir, {"--simulate", "--pace", "--trace", "upload", "-", "--watch"}, "> 80 2E 00 20",
                                   {SIGINT, SIGINT, SIGINT}, tmp.string(), "", "block.p572");
  EXPECT_TRUE(WIFSIGNALED(r.Status) || ExitCode(r) == 130) << r.Out << r.Err;
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << std::filesystem::directory_iterator(tmp)->path();
}

}  // namespace
}  // namespace vestrel::clitest
