// "-" as the file: read -o - writes the image to standard output and its
// texts to standard error; upload, verify and inspect take the file from
// standard input.

#include <filesystem>

#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "support/image_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <vector>
#endif

namespace vestrel::clitest {
namespace {

class CliStreamsTest : public CliFixture {};

TEST_F(CliStreamsTest, ImagesRoundTripThroughStandardInputAndOutput) {
  const std::string sim = "--simulate --sim-state state.bin ";
  CliResult up = RunCli(dir, sim + "upload - --program --settings", "", "block.p572");
  ASSERT_EQ(up.Code, 0) << up.Err;
  EXPECT_EQ(up.Out, "Запись и проверка закончена\n");

  CliResult same = RunCli(dir, sim + "verify - --program --settings", "", "block.p572");
  EXPECT_EQ(same.Code, 0) << same.Out << same.Err;
  EXPECT_NE(same.Out.find("same"), std::string::npos);

  // The image alone on standard output, the same bytes as a named file gets;
  // the texts (and the JSON result) on standard error.
  CliResult named = RunCli(dir, sim + "read -o back.p572 --program --settings");
  ASSERT_EQ(named.Code, 0) << named.Err;
  CliResult piped = RunCli(dir, sim + "read -o - --program --settings");
  ASSERT_EQ(piped.Code, 0) << piped.Err;
  const auto back = ReadBytes(dir / "back.p572");
  ASSERT_EQ(back.size(), 61960u);
  EXPECT_EQ(piped.Out, std::string(back.begin(), back.end()));
  EXPECT_NE(piped.Err.find("Чтение закончено"), std::string::npos) << piped.Err;
  CliResult json = RunCli(dir, sim + "--json read -o -");
  ASSERT_EQ(json.Code, 0) << json.Err;
  EXPECT_EQ(json.Out.size(), 59912u);
  EXPECT_NE(json.Err.find("\"file\":\"-\""), std::string::npos) << json.Err;
  EXPECT_NE(json.Err.find("\"bytes\":59912"), std::string::npos) << json.Err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "-"));

  // A file from standard input is described as any other.
  CliResult inspected = RunCli(dir, "inspect -", "", "back.p572");
  EXPECT_EQ(inspected.Code, 0) << inspected.Err;
  EXPECT_NE(inspected.Out.find("file -, 61960 bytes"), std::string::npos) << inspected.Out;
}

TEST_F(CliStreamsTest, RefusalsSendNothingAndWriteNothingToStandardOutput) {
  WriteBytes(dir / "short.p572", {0x0B, 0x00, 0x00});
  struct Case {
    std::string Args;
    std::string Input;  // standard input ("" : empty)
    int Code;
    std::string InErr;
  };
  const std::vector<Case> cases = {
      {"upload -", "", 3, "-: Выбранный файл короче заголовка образа"},
      {"upload -", "short.p572", 3, "Выбранный файл короче заголовка образа"},
      {"verify - --settings", "short.p572", 3, "Выбранный файл короче заголовка образа"},
      {"read --all -o -", "", 2, "standard output (-o -) takes one"},
      // A device that is not there: no image, its text on standard error.
      {"--serial NOSUCH read -o -", "", 1, "Устройство не подключено"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(dir, "--simulate --trace " + c.Args, "", c.Input);
    EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.InErr), std::string::npos) << c.Args << "\n" << r.Err;
    EXPECT_FALSE(HasRequest(r.Err)) << c.Args << "\n" << r.Err;
    if (c.Args.find("read") != std::string::npos) {
      EXPECT_EQ(r.Out, "") << c.Args;
    }
  }
}

#ifndef _WIN32
// A terminal is no place for an image, neither to write one to nor to read
// one from: refused before the device is opened (a terminal as standard
// input would otherwise be waited on for ever).
TEST_F(CliStreamsTest, TerminalAsTheImageStreamIsRefused) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const std::string err = (dir.Path() / ".stderr").string();
  struct Case {
    std::string Args;
    std::string Streams;  // redirections
    std::string Reason;
  };
  const Case cases[] = {
      {"--simulate --trace read -o -", "</dev/null >'" + terminal + "'", "standard output is a terminal"},
      {"--simulate --trace upload -", "<'" + terminal + "' >/dev/null", "upload -: standard input is a terminal"},
      {"--simulate --trace verify -", "<'" + terminal + "' >/dev/null", "verify -: standard input is a terminal"},
      {"inspect -", "<'" + terminal + "' >/dev/null", "inspect -: standard input is a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    // A program that waits on the terminal is stopped after 20 s and fails the case.
    const std::string command = "cd '" + dir.Path().string() + "' && timeout 20 '" + VESTREL_CLI_PATH + "' " + c.Args +
                                " " + c.Streams + " 2>'" + err + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string text = Slurp(err);
    EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
    EXPECT_FALSE(HasRequest(text)) << text;
  }
  close(master);
}

// The image is read once, whole, before any device is opened: a pipe,
// process substitution and a FIFO whose writer comes only later all give
// the whole file, and the chip holds it afterwards. (Read a second time, a
// pipe gives nothing more and a FIFO waits for a writer that never comes;
// `timeout` ends such a run, which then fails.)
TEST_F(CliStreamsTest, PipesAndFifosAreReadOnceBeforeTheDevice) {
  ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  const std::string cli = "timeout 30 '" + std::string(VESTREL_CLI_PATH) + "' --simulate --sim-state state.bin ";
  const std::string parts = " --program --settings";
  const std::string cases[] = {
      "cat block.p572 | " + cli + "upload /dev/stdin" + parts,
      "bash -c \"" + cli + "upload <(cat block.p572)" + parts + "\"",
      "(sleep 0.3; cat block.p572 >fifo) & " + cli + "upload fifo" + parts,
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    std::filesystem::remove(dir.Path() / "state.bin");
    const std::string out = (dir.Path() / ".stdout").string();
    const std::string command = "cd '" + dir.Path().string() + "' && { " + c + "; } >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << Slurp(out);
    EXPECT_EQ(Slurp(out), "Запись и проверка закончена\n");
    const CliResult same = RunCli(dir, "--simulate --sim-state state.bin verify block.p572" + parts);
    EXPECT_EQ(same.Code, 0) << same.Out << same.Err;
  }
}

// 50 MB on standard input, which no image file holds, and a writer that
// would go on: the program reads little more than the largest image,
// refuses the input with its reason, and opens no device.
TEST_F(CliStreamsTest, StandardInputBeyondTheLargestImageIsRefusedUnread) {
  const std::filesystem::path tmp = dir.Path() / "tmp";
  std::filesystem::create_directory(tmp);
  const std::string err = (dir.Path() / ".stderr").string();
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    setenv("TMPDIR", tmp.c_str(), 1);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int o = open("/dev/null", O_WRONLY);
    dup2(input[0], 0);
    dup2(o, 1);
    dup2(e, 2);
    close(input[0]);
    close(input[1]);
    execl(VESTREL_CLI_PATH, VESTREL_CLI_PATH, "--simulate", "--trace", "upload", "-", "--settings",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // The program's going away shows as a failed write here, not as SIGPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::vector<char> zeros(64 * 1024, 0);
  std::size_t taken = 0;
  while (taken < 50u * 1024 * 1024) {
    const ssize_t n = write(input[1], zeros.data(), zeros.size());
    if (n <= 0) break;
    taken += static_cast<std::size_t>(n);
  }
  close(input[1]);
  std::signal(SIGPIPE, previous);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The largest image, one piece of reading and what the pipe holds.
  EXPECT_LT(taken, 1024u * 1024) << taken;
  const std::string text = Slurp(err);
  EXPECT_NE(text.find("-: Файл не удается открыть (more than 122632 bytes came through it"), std::string::npos) << text;
  EXPECT_FALSE(HasRequest(text)) << text;
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}
#endif

}  // namespace
}  // namespace vestrel::clitest
