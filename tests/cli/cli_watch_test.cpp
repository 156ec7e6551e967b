// upload --watch on simulated chips, and --log on every command.

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli_run.h"

namespace vestrel::clitest {
namespace {

using Json = nlohmann::json;

class CliWatch : public CliFixture {};

TEST_F(CliWatch, EachChipIsOneUnitAndOneOfTheOtherGenerationIsRefusedEveryLineLogged) {
  const CliResult r = RunCli(dir, "--simulate=block,image --json --log line.jsonl upload block.p572 --watch --count 2");
  EXPECT_EQ(r.Code, 3) << r.Out << r.Err;
  // Standard output holds JSON lines only; what the operator is told goes to standard error.
  EXPECT_NE(r.Err.find("waiting for chips described \"USB TBP-572\""), std::string::npos) << r.Err;
  // The unit lines and the summary, among the status and progress events.
  std::vector<std::string> lines;
  std::string kept;
  for (const std::string& line : Lines(r.Out)) {
    const Json parsed = Json::parse(line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << "not a JSON line on standard output: " << line;
    const std::string event = parsed.value("event", "");
    if (event != "result" && event != "summary") continue;
    lines.push_back(line);
    kept += line + "\n";
  }
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  std::map<std::string, Json> units;
  for (std::size_t i = 0; i < 2; ++i) {
    const Json unit = Json::parse(lines[i]);
    units[unit["serial"].get<std::string>()] = unit;
  }
  const Json& done = units["SIM00001"];
  EXPECT_EQ(done["ok"], true) << done;
  EXPECT_EQ(done["status"], "Запись и проверка закончена");
  EXPECT_EQ(done["unplugged"], false);
  const Json& refused = units["SIM00002"];
  EXPECT_EQ(refused["exit_code"], 3) << refused;
  EXPECT_EQ(refused["outcome"], "file_refused");
  EXPECT_EQ(refused["refusal"], "generation");
  EXPECT_EQ(done["unit"].get<int>() + refused["unit"].get<int>(), 3);  // 1 and 2
  const std::string sha = done["file_sha256"];
  EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(sha.size(), 64u);

  const Json summary = Json::parse(lines[2]);
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["units"], 2);
  EXPECT_EQ(summary["done"], 1);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["count"], 2);
  EXPECT_EQ(summary["exit_code"], 3);
  EXPECT_EQ(summary["file_sha256"], sha);
  EXPECT_EQ(Slurp(dir.Path() / "line.jsonl"), kept);

  // The log takes every command's result, in JSON whatever the output, appended.
  const CliResult info = RunCli(dir, "--simulate --log line.jsonl info");
  ASSERT_EQ(info.Code, 0) << info.Err;
  const auto logged = Lines(Slurp(dir.Path() / "line.jsonl"));
  ASSERT_EQ(logged.size(), 4u);
  const Json last = Json::parse(logged[3]);
  EXPECT_EQ(last["command"], "info");
  EXPECT_EQ(last["ok"], true);
}

TEST_F(CliWatch, TextLinesNameTheSerialAndTheTimeAndEndWithASummary) {
  const CliResult r = RunCli(dir, "--simulate=block,block upload block.p572 --watch --count 2");
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  for (const char* serial : {"SIM00001", "SIM00002"})
    EXPECT_NE(r.Out.find(std::string(serial) + ": Запись и проверка закончена, "), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("units: 2, done 2, failed 0; per unit "), std::string::npos) << r.Out;
}

TEST_F(CliWatch, OptionsThatDoNotGoWithItAreRefused) {
  struct Case {
    const char* Args;
    int Code;
  };
  const Case cases[] = {
      {"--simulate upload block.p572 --count 2", 2},
      {"--simulate upload block.p572 --watch --all", 2},
      {"--simulate --serial SIM00001 upload block.p572 --watch", 2},
      {"--simulate upload block.p572 --watch --count 0", 2},
      {"--simulate --log no-such-folder/line.jsonl info", 3},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(dir, c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Err;
    EXPECT_EQ(r.Out, "") << c.Args;
  }
}

}  // namespace
}  // namespace vestrel::clitest
