// upload --watch on simulated chips, and --log on every command.

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/cli_run.h"

namespace vestrel::clitest {
namespace {

using Json = nlohmann::json;

class CliWatch : public CliFixture {};

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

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
    // The log holds every record of the run, as --json prints them.
    if (event == "start" || event == "taken" || event == "not_taken" || event == "result" || event == "board" ||
        event == "summary")
      kept += line + "\n";
    if (event == "result" || event == "summary") lines.push_back(line);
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
  ASSERT_EQ(logged.size(), Lines(kept).size() + 1);
  const Json last = Json::parse(logged.back());
  EXPECT_EQ(last["command"], "info");
  EXPECT_EQ(last["ok"], true);
}

TEST_F(CliWatch, TextLinesNameTheSerialAndTheTimeAndEndWithASummary) {
  const CliResult r = RunCli(dir, "--simulate=block,block upload block.p572 --watch --count 2");
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  for (const char* serial : {"SIM00001", "SIM00002"})
    EXPECT_NE(r.Out.find("PASS " + std::string(serial) + " at sim-" + serial[7] + ": Запись и проверка закончена, "),
              std::string::npos)
        << r.Out;
  EXPECT_NE(r.Out.find("boards: 2, done 2, failed 0; units: 2; first-pass yield 100%"), std::string::npos) << r.Out;
  // Not a terminal: the plain lines, no live view.
  EXPECT_EQ(r.Err.find("in progress:"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find('\r'), std::string::npos) << r.Err;
}

#ifndef _WIN32
// The guide shows the watch's lines as the program prints them.
TEST_F(CliWatch, TheGuidesExampleLinesAreThoseTheProgramPrints) {
  const CliResult r = RunCli(dir, "--simulate=block,image upload block.p572 --watch --count 2");
  // Units and times differ: "SIM00002 at sim-2" and "TBP00044 at 1-4.4" both
  // read "UNIT", the time at the end of a line goes.
  const auto plain = [](const std::string& text, const std::regex& unit) {
    static const std::regex time(", [0-9]+\\.[0-9] s$");
    std::vector<std::string> lines;
    for (const std::string& line : Lines(text))
      lines.push_back(std::regex_replace(std::regex_replace(line, unit, "UNIT"), time, ""));
    return lines;
  };
  const std::string guide = Slurp(std::filesystem::path(VESTREL_DOCS_DIR) / "cli.md");
  const std::size_t example =
      guide.find("$ vestrel-cli --log line.jsonl upload firmware.p572 --program --settings --watch");
  ASSERT_NE(example, std::string::npos);
  const std::vector<std::string> shown =
      plain(guide.substr(example, guide.find("```", example) - example), std::regex("TBP000[0-9]+ at 1-4\\.[0-9]"));
  std::vector<std::string> printed = plain(r.Err + r.Out, std::regex("SIM0000[0-9] at sim-[0-9]"));
  ASSERT_GE(printed.size(), 6u) << r.Out << r.Err;  // waiting, two taken, two ended, summary
  printed.pop_back();                               // the summary's figures differ
  for (std::string& line : printed) {
    if (const std::size_t at = line.find(" (2 units)"); at != std::string::npos)
      line.erase(at, 10);  // no --count there
    EXPECT_NE(std::find(shown.begin(), shown.end(), line), shown.end()) << line;
  }
}
#endif

// What a factory keeps of a shift: how it started, every unit taken and
// ended with its socket, and each board's result.
TEST_F(CliWatch, TheLogHoldsTheStartEachUnitTakenAndEndedAndEachBoard) {
  const CliResult r =
      RunCli(dir, "--simulate=block,block,block --log line.jsonl upload block.p572 --settings --watch --count 2");
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  std::vector<Json> records;
  for (const std::string& line : Lines(Slurp(dir.Path() / "line.jsonl"))) records.push_back(Json::parse(line));
  ASSERT_EQ(records.size(), 9u) << Slurp(dir.Path() / "line.jsonl");

  const Json& start = records[0];
  EXPECT_EQ(start["event"], "start");
  EXPECT_FALSE(start["program_version"].get<std::string>().empty());
  EXPECT_FALSE(start["host"].get<std::string>().empty());
  EXPECT_EQ(std::filesystem::path(start["file"].get<std::string>()),
            std::filesystem::absolute(dir.Path() / "block.p572"));
  EXPECT_EQ(start["file_size"], std::filesystem::file_size(dir.Path() / "block.p572"));
  EXPECT_EQ(start["file_sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(start["options"]["settings"], true);
  EXPECT_EQ(start["options"]["count"], 2);

  // Taken, then ended, for each unit; the third chip is told it was not taken.
  std::map<std::string, std::vector<std::string>> events;  // by socket
  for (std::size_t i = 1; i < records.size(); ++i)
    if (records[i].contains("socket")) events[records[i]["socket"]].push_back(records[i]["event"]);
  EXPECT_EQ(events["sim-1"], (std::vector<std::string>{"taken", "result", "board"}));
  EXPECT_EQ(events["sim-2"], (std::vector<std::string>{"taken", "result", "board"}));
  EXPECT_EQ(events["sim-3"], (std::vector<std::string>{"not_taken"}));
  for (const Json& record : records)
    if (record["event"] == "result") {
      EXPECT_EQ(record["loader_version"], "1.1") << record;
      EXPECT_EQ(record["file_sha256"], start["file_sha256"]);
    }
  EXPECT_NE(r.Err.find("SIM00003 at sim-3: not taken, --count 2 reached"), std::string::npos) << r.Err;

  const Json& summary = records.back();
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["boards"], 2);
  EXPECT_EQ(summary["done"], 2);
  EXPECT_EQ(summary["first_pass_yield"], 1.0);
  // The simulated shift lasts well under a minute: no rate per hour from it.
  EXPECT_TRUE(summary.contains("boards_per_hour")) << summary;
  EXPECT_TRUE(summary["boards_per_hour"].is_null()) << summary;
  EXPECT_EQ(r.Out.find("per hour"), std::string::npos) << r.Out;
}

// The line's own equipment hears of each unit: the hook runs once per unit
// with the documented variables, and a hook that fails is told and logged
// but fails no unit and not the run.
TEST_F(CliWatch, TheResultHookRunsOncePerUnitWithItsVariablesAndNeverFailsTheRun) {
#ifdef _WIN32
  const std::string hook = "hook.cmd";
  WriteText(dir / hook, ("@echo %VESTREL_UNIT%,%VESTREL_SOCKET%,%VESTREL_SERIAL%,%VESTREL_RESULT%,"
                         "%VESTREL_OUTCOME%,%VESTREL_EXIT_CODE%,%VESTREL_UNPLUGGED%,%VESTREL_FILE_SHA256%"
                         ">>hooks.txt\r\n@set /a code=%VESTREL_UNIT%-1\r\n@exit %code%\r\n"));
  const std::string command = hook;
#else
  const std::string hook = "hook.sh";
  WriteText(dir / hook, ("printf '%s,%s,%s,%s,%s,%s,%s,%s\\n' \"$VESTREL_UNIT\" \"$VESTREL_SOCKET\" "
                         "\"$VESTREL_SERIAL\" \"$VESTREL_RESULT\" \"$VESTREL_OUTCOME\" \"$VESTREL_EXIT_CODE\" "
                         "\"$VESTREL_UNPLUGGED\" \"$VESTREL_FILE_SHA256\" >> hooks.txt\n"
                         "printf '%s|%s\\n' \"$VESTREL_TEXT\" \"$VESTREL_FILE\" >> texts.txt\n"
                         "exit $((VESTREL_UNIT - 1))\n"));
  const std::string command = "'sh hook.sh'";
#endif
  const CliResult r =
      RunCli(dir, "--simulate=block,block --log line.jsonl upload block.p572 --watch --count 2 --on-result " + command);
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  std::vector<Json> records;
  for (const std::string& line : Lines(Slurp(dir.Path() / "line.jsonl"))) records.push_back(Json::parse(line));
  ASSERT_FALSE(records.empty());
  const std::string sha256 = records[0]["file_sha256"];

  std::vector<std::string> calls;
  for (std::string line : Lines(Slurp(dir.Path() / "hooks.txt"))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    calls.push_back(line);
  }
  std::sort(calls.begin(), calls.end());
  // The units are numbered in the order taken, which the bus decides.
  ASSERT_EQ(calls.size(), 2u) << Slurp(dir.Path() / "hooks.txt");
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string unit = std::to_string(i + 1);
    EXPECT_EQ(calls[i].substr(0, 2), unit + ",") << calls[i];
    EXPECT_NE(calls[i].find(",PASS,done,0,0," + sha256), std::string::npos) << calls[i];
  }
  EXPECT_TRUE((calls[0].find(",sim-1,SIM00001,") != std::string::npos) !=
              (calls[0].find(",sim-2,SIM00002,") != std::string::npos))
      << calls[0];
#ifndef _WIN32
  const std::string text = "Запись и проверка закончена|" + (dir / "block.p572") + "\n";
  EXPECT_EQ(Slurp(dir.Path() / "texts.txt"), text + text);
#endif

  // Unit 2's hook exited 1: said, recorded, and the run still ends well.
  EXPECT_NE(r.Err.find("vestrel-cli: --on-result for unit 2 ("), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(") exited with 1; the line goes on"), std::string::npos) << r.Err;
  std::vector<Json> hooks;
  for (const Json& record : records)
    if (record["event"] == "hook") hooks.push_back(record);
  ASSERT_EQ(hooks.size(), 1u) << Slurp(dir.Path() / "line.jsonl");
  EXPECT_EQ(hooks[0]["unit"], 2);
  EXPECT_EQ(hooks[0]["end"], "exited");
  EXPECT_EQ(hooks[0]["code"], 1);
  // Before the boards: every hook has run when the summary is written.
  EXPECT_EQ(records.back()["event"], "summary");
  EXPECT_EQ(records.back()["done"], 2);
}

// Two fixtures on one PC: each watch takes the chips of its own sockets only.
TEST_F(CliWatch, APortListLimitsTheWatchToItsSocketsAndEachUnitNamesItsSocket) {
  const CliResult r =
      RunCli(dir, "--simulate=block,block,block --json upload block.p572 --watch --port sim-3 --port sim-2 --count 2");
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  std::map<std::string, std::string> sockets;
  for (const std::string& line : Lines(r.Out)) {
    const Json parsed = Json::parse(line);
    if (parsed.value("event", "") == "result") sockets[parsed["serial"]] = parsed["socket"];
  }
  EXPECT_EQ(sockets, (std::map<std::string, std::string>{{"SIM00002", "sim-2"}, {"SIM00003", "sim-3"}})) << r.Out;

  const CliResult text = RunCli(dir, "--simulate=block,block upload block.p572 --watch --port sim-2 --count 1");
  EXPECT_EQ(text.Code, 0) << text.Err;
  EXPECT_NE(text.Out.find("SIM00002 at sim-2: Запись и проверка закончена, "), std::string::npos) << text.Out;
  EXPECT_EQ(text.Out.find("SIM00001"), std::string::npos) << text.Out;
  EXPECT_NE(text.Err.find("waiting for chips described \"USB TBP-572\" in sim-2 (1 unit)"), std::string::npos)
      << text.Err;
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
      {"--simulate upload block.p572 --port sim-1", 2},
      {"--simulate upload block.p572 --on-result hook", 2},
      {"--simulate upload block.p572 --watch --on-result \"\"", 2},
      {"--simulate --log no-such-folder/line.jsonl info", 3},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(dir, c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Err;
    EXPECT_EQ(r.Out, "") << c.Args;
  }
}

// A log that cannot be opened still leaves --json its one result line.
TEST_F(CliWatch, ALogThatCannotBeOpenedStillGivesTheJsonResultLine) {
  const CliResult r = RunCli(dir, "--simulate --json --log no-such-folder/line.jsonl info");
  EXPECT_EQ(r.Code, 3) << r.Err;
  const auto lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 1u) << r.Out;
  const Json result = Json::parse(lines[0]);
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["exit_code"], 3);
  EXPECT_NE(result["error"].get<std::string>().find("no-such-folder/line.jsonl"), std::string::npos) << result;
}

#ifdef __linux__
// A log whose writes fail ends every command, and a watch, with a word and
// a status that says so.
TEST_F(CliWatch, ALogThatCannotBeWrittenEndsTheRunNonzeroWithAWord) {
  for (const char* args : {"--simulate --log /dev/full info",
                           "--simulate=block,block --log /dev/full upload block.p572 --watch --count 2"}) {
    const CliResult r = RunCli(dir, args);
    EXPECT_EQ(r.Code, 3) << args << "\n" << r.Out << r.Err;
    EXPECT_NE(r.Err.find("--log /dev/full: cannot write (No space left on device)"), std::string::npos) << r.Err;
  }
  const CliResult watch = RunCli(dir, "--simulate --log /dev/full upload block.p572 --watch --count 2");
  EXPECT_NE(watch.Err.find("no more units are taken"), std::string::npos) << watch.Err;
  // Not even the start record was kept: no unit is taken.
  EXPECT_NE(watch.Out.find("; units: 0;"), std::string::npos) << watch.Out;
}
#endif

}  // namespace
}  // namespace vestrel::clitest
