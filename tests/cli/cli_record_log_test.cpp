// The log a production line relies on: every record whole and kept, a torn
// tail of an earlier run never glued to the next record, a rotated log
// followed, and a write that fails told at once.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "cli/output/console.h"
#include "cli/output/record_log.h"
#include "support/scratch_folder.h"

namespace vestrel::cli {
namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

#ifdef __linux__
// What a stdio stream (a tmpfile standing in for a terminal) received.
std::string Received(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text += static_cast<char>(c);
  return text;
}
#endif

class Log : public ::testing::Test {
 protected:
  testing::ScratchFolder dir;
  std::filesystem::path path = dir.Path() / "line.jsonl";
  RecordLog log{path.string()};
};

TEST_F(Log, ARecordStartsOnALineOfItsOwnAfterATornTailAndFollowsARotation) {
  Write(path, "{\"unit\":1}\n{\"unit\":2,\"ok\":tr");  // an earlier run cut short
  ASSERT_TRUE(log.Append("{\"unit\":3}").Ok());
  ASSERT_TRUE(log.Append("{\"unit\":4}").Ok());
  EXPECT_EQ(Contents(path), "{\"unit\":1}\n{\"unit\":2,\"ok\":tr\n{\"unit\":3}\n{\"unit\":4}\n");

  // Rotated away between two records: the next goes to a new file of the name.
  std::filesystem::rename(path, dir.Path() / "line.jsonl.1");
  ASSERT_TRUE(log.Append("{\"unit\":5}").Ok());
  EXPECT_EQ(Contents(path), "{\"unit\":5}\n");
  EXPECT_EQ(Contents(dir.Path() / "line.jsonl.1"), "{\"unit\":1}\n{\"unit\":2,\"ok\":tr\n{\"unit\":3}\n{\"unit\":4}\n");
}

TEST_F(Log, AFolderThatIsGoneIsAFailureWithTheSystemsReason) {
  const RecordLog nowhere((dir.Path() / "gone" / "line.jsonl").string());
  const Status kept = nowhere.Append("{}");
  EXPECT_FALSE(kept.Ok());
  EXPECT_FALSE(kept.Reason().empty());
}

#ifndef _WIN32
// A file system that fills up in the middle of a record, as a file size
// limit makes it: the part that went out is taken back, the file holds
// whole lines only.
TEST_F(Log, ARecordThatDoesNotFitLeavesTheFileAsItWas) {
  const std::string first(100, 'a');
  const std::string second(100, 'b');
  Write(path, "{\"torn");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ::sigaction(SIGXFSZ, &ignore, &before);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit saved = limit;
  limit.rlim_cur = 6 + 1 + first.size() + 1 + second.size() / 2;  // the second record fits half
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const Status fits = log.Append(first);
  const Status full = log.Append(second);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_TRUE(fits.Ok()) << fits.Reason();
  EXPECT_FALSE(full.Ok());
  EXPECT_EQ(Contents(path), "{\"torn\n" + first + "\n");
}
#endif

#ifdef __linux__
TEST(ConsoleLog, AWriteThatFailsIsToldOnceAndTheLogTakesNothingMore) {
  const RecordLog full("/dev/full");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  Console console(ConsoleConfig{}, out, err);
  console.SetLog(&full);
  EXPECT_FALSE(console.LogFailed());
  console.Result("unit 1 done", JsonObject().Add("event", "result").Add("unit", 1));
  EXPECT_TRUE(console.LogFailed());
  EXPECT_FALSE(console.Record(JsonObject().Add("event", "taken").Add("unit", 2)));
  console.Result("unit 2 done", JsonObject().Add("event", "result").Add("unit", 2));
  // The results still reach the terminal; the failure is said once, with why.
  EXPECT_EQ(Received(out), "unit 1 done\nunit 2 done\n");
  EXPECT_EQ(Received(err),
            "vestrel-cli: --log /dev/full: cannot write (No space left on device); the log ends before this record "
            "and takes no more\n");
  std::fclose(out);
  std::fclose(err);
}
#endif

#ifdef __linux__
// On a terminal (a tmpfile stands in), a production line's units in flight
// share the progress line; a unit that ends leaves it, its slot is taken
// by the next, and the line is wiped once none is left.
TEST(LiveView, UnitsComeAndGoOnTheProgressLine) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  {
    ConsoleConfig config;
    config.Progress = true;
    config.Live = true;
    config.Columns = 100;
    Console console(config, out, err);
    const std::size_t a = console.OpenUnit("TBP1 at 1-1");
    const std::size_t b = console.OpenUnit("TBP2 at 1-2");
    EXPECT_NE(a, b);
    console.Progress(b, "Стирание памяти", 1, 4);
    console.CloseUnit(a);
    EXPECT_EQ(console.OpenUnit("TBP3 at 1-3"), a);  // the free slot again
    console.CloseUnit(a);
    console.CloseUnit(b);
    console.Info("done");
  }
  const std::string text = Received(err);
  std::fclose(out);
  std::fclose(err);
  // (Progress itself redraws at most ten times a second; a unit coming or
  // going redraws at once.)
  for (const char* line : {"\r1 in progress: TBP1 at 1-1", "\r2 in progress: TBP1 at 1-1 | TBP2 at 1-2\r",
                           "\r1 in progress: TBP2 at 1-2 Стирание памяти 25%",
                           "\r2 in progress: TBP2 at 1-2 Стирание памяти 25% | TBP3 at 1-3"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Wiped before the next line: nothing of the view is left in front of it.
  const std::size_t done = text.rfind("done\n");
  ASSERT_NE(done, std::string::npos) << text;
  const std::size_t lastReturn = text.rfind('\r', done);
  EXPECT_EQ(text.find_first_not_of(' ', text.rfind('\r', lastReturn - 1) + 1), lastReturn) << text;
}
#endif

}  // namespace
}  // namespace vestrel::cli
