// vestrel-cli run as a user runs it, against simulated chips: the round
// trips, every exit code, --all, --trace and the --json result line.

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "cli/cli_run.h"
#include "files/file_system.h"
#include "support/image_files.h"

namespace vestrel::clitest {
namespace {

using testing::FullBlockFile;
using testing::ImageFile;
using testing::Pattern;

class CliTest : public CliFixture {};

TEST_F(CliTest, BlockLoaderUploadReadVerifyRoundTripThroughTheStateFile) {
  const std::string sim = "--simulate=block --sim-state state.bin ";
  CliResult up = RunCli(dir, sim + "upload block.p572 --program --settings");
  ASSERT_EQ(up.Code, 0) << up.Err;
  EXPECT_EQ(up.Out, "Запись и проверка закончена\n");

  CliResult same = RunCli(dir, sim + "verify block.p572 --program --settings");
  EXPECT_EQ(same.Code, 0) << same.Out << same.Err;
  EXPECT_NE(same.Out.find("tables: program memory 0x1000..0x73FF, 25600 bytes, same"), std::string::npos) << same.Out;
  EXPECT_NE(same.Out.find("settings: settings memory 0x000A..0x07FF, 2038 bytes, same"), std::string::npos);

  CliResult read = RunCli(dir, sim + "read -o back.p572 --program --settings");
  ASSERT_EQ(read.Code, 0) << read.Err;
  EXPECT_EQ(read.Out, "Чтение закончено\n");
  const auto original = ReadBytes(dir / "block.p572");
  const auto back = ReadBytes(dir / "back.p572");
  ASSERT_EQ(back.size(), 61960u);
  // Everything but settings addresses 0 to 9, which an upload never writes (they stay erased).
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 59912, original.begin()));
  EXPECT_TRUE(std::equal(back.begin() + 59922, back.end(), original.begin() + 59922));
  EXPECT_EQ(back[59912], 0xFF);

  // A byte changed in the program section: verify names its device address.
  auto changed = original;
  changed[8 + 25600 + 0x123] ^= 0x01;
  WriteBytes(dir / "changed.p572", changed);
  CliResult diff = RunCli(dir, sim + "verify changed.p572");
  EXPECT_EQ(diff.Code, 4);
  EXPECT_NE(diff.Out.find("program: program memory 0x7400..0xF9FF, 34304 bytes, differs at 0x7523"), std::string::npos)
      << diff.Out;
  EXPECT_NE(diff.Out.find("tables: program memory 0x1000..0x73FF, 25600 bytes, same"), std::string::npos);
}

TEST_F(CliTest, ImageLoaderRoundTripUsesWholeImages) {
  const std::string sim = "--simulate=image --sim-state state.bin ";
  ASSERT_EQ(RunCli(dir, sim + "upload image.p572 --program --settings").Code, 0);
  CliResult same = RunCli(dir, sim + "--trace verify image.p572 --program --settings");
  EXPECT_EQ(same.Code, 0) << same.Out;
  // Whole-image reads, not 128-byte blocks.
  EXPECT_NE(same.Err.find("> 80 2A "), std::string::npos);
  EXPECT_EQ(same.Err.find("> 80 2A 00 10"), std::string::npos);
  ASSERT_EQ(RunCli(dir, sim + "read -o back.p572 --program --settings").Code, 0);
  EXPECT_EQ(ReadBytes(dir / "back.p572"), ReadBytes(dir / "image.p572"));

  // A fresh chip differs from the file at the first byte of each section.
  CliResult fresh = RunCli(dir, "--simulate=image verify image.p572 --program --settings");
  EXPECT_EQ(fresh.Code, 4);
  EXPECT_NE(fresh.Out.find("program: program memory 0x0000..0x1D6FF, 120576 bytes, differs at 0x0000"),
            std::string::npos)
      << fresh.Out;
}

TEST_F(CliTest, ReadWritesTheWindowsDefaultPartsAndFileLengths) {
  struct Case {
    const char* Args;
    std::size_t Length;
  };
  for (const Case& c : {Case{"--simulate read -o f.p572", 59912}, Case{"--simulate read --settings -o f.p572", 2056},
                        Case{"--simulate=image read --program -o f.p572", 8 + 120576},
                        Case{"--simulate=image read --program --settings -o f.p572", 122632}}) {
    CliResult r = RunCli(dir, c.Args);
    EXPECT_EQ(r.Code, 0) << c.Args << r.Err;
    EXPECT_EQ(ReadBytes(dir / "f.p572").size(), c.Length) << c.Args;
  }
}

TEST_F(CliTest, ExitCodesAndMessages) {
  WriteBytes(dir / "short.p572", {0x0B, 0x00, 0x00});
  auto truncated = FullBlockFile(1);
  truncated.resize(40000);
  WriteBytes(dir / "truncated.p572", truncated);
  WriteBytes(dir / "program-only.p572", ImageFile({11, 25600, 34304, 0}, {Pattern(59904, 3)}));
  std::filesystem::create_directory(dir.Path() / "folder");
  WriteBytes(dir / "corrupt.sim", std::vector<std::uint8_t>(64, 'x'));

  struct Case {
    std::string Args;
    int Code;
    std::string InOut;  // expected in standard output ("" : not checked)
    std::string InErr;  // expected in standard error ("" : not checked)
  };
  const std::vector<Case> cases = {
      {"--simulate info", 0, "Устройство USB TBP-572 ver 1.1 подключено\nloader version 1.1 (11), block loader", ""},
      {"--simulate=image info", 0, "Устройство USB TBP-572 ver 1.2 подключено", ""},
      {"--simulate image,block info", 0, "Устройство USB TBP-572 ver 1.2 подключено", ""},
      // The simulated chips are a backend like the others; --simulate is short for it.
      {"--backend sim info", 0, "Устройство USB TBP-572 ver 1.1 подключено", ""},
      {"--backend sim:image,block info", 0, "Устройство USB TBP-572 ver 1.2 подключено", ""},
      {"--backend sim:floppy info", 2, "", "\"floppy\" is not a loader generation"},
      {"--simulate --backend d2xx info", 2, "", "--simulate and --backend exclude each other"},
      {"--backend libftdi info", 2, "", "unknown backend \"libftdi\""},
      {"--backend sim --pace --sim-state corrupt.sim info", 3, "",
       "--sim-state corrupt.sim: not a simulator state file"},
      // A file after a bare --simulate is the command's, not the list.
      {"upload --simulate block.p572", 0, "Запись и проверка закончена", ""},
      // Usage.
      {"--simulate upload block.p572 --bogus", 2, "", "--bogus"},
      {"--simulate upload", 2, "", "FILE"},
      {"--simulate --latency 0 info", 2, "", "--latency"},
      {"--simulate=floppy info", 2, "", "\"floppy\" is not a loader generation"},
      {"--sim-state s.bin info", 2, "", "--sim-state needs --simulate"},
      {"--pace info", 2, "", "--pace needs --simulate"},
      {"--simulate --serial SIM00001 upload --all block.p572", 2, "", "exclude"},
      {"--backend serial info", 2, "", "--backend"},
      // No USB backend: the reason, and where to turn.
      {"--backend d2xx info", 1, "", "vestrel-cli doctor says what stands between you and the device"},
      {"", 2, "", ""},
      // The device or the link failed: its status text on standard output.
      {"--simulate --serial NOSUCH info", 1, "Устройство не подключено", ""},
      // A file of the other generation is refused before anything is erased; --force sends it.
      {"--simulate=image upload block.p572", 3, "file: block loader, version 11; device: image loader 1.2", ""},
      {"--simulate upload image.p572", 3, "file: image loader, version 12; device: block loader 1.1", ""},
      {"--simulate=image upload block.p572 --force", 1, "Ошибка стирания 3 Адрес 4096", ""},
      {"--simulate --serial NOSUCH read -o x.p572", 1, "Устройство не подключено", ""},
      // Files.
      {"--simulate upload missing.p572", 3, "", "missing.p572: Файл не удается открыть"},
      {"--simulate upload folder", 3, "", "Файл не удается открыть"},
      {"--simulate upload /proc/self/mem", 3, "", "Файл не удается открыть"},  // opens; the read fails
      {"--simulate verify folder", 3, "", "Файл не удается открыть"},
      {"inspect /proc/self/mem", 3, "", "Файл не удается открыть"},
      {"--simulate upload short.p572", 3, "", "Выбранный файл короче заголовка образа"},
      {"--simulate upload truncated.p572", 3, "", "Выбранный файл короче, чем указано в заголовке"},
      {"--simulate upload program-only.p572 --settings", 3, "", "Выбранный файл не содержит данных настройки"},
      {"--simulate verify program-only.p572 --settings", 3, "", "Выбранный файл не содержит данных настройки"},
      {"--simulate read -o nofolder/x.p572", 3, "", "Файл не удается создать"},
      {"--simulate read -o folder", 3, "", "Файл не удается создать"},
      {"inspect missing.p572", 3, "", "Файл не удается открыть"},
      {"--simulate --sim-state corrupt.sim info", 3, "", "--sim-state corrupt.sim: not a simulator state file"},
      {"--simulate --sim-state corrupt.sim upload block.p572 --watch", 3, "",
       "--sim-state corrupt.sim: not a simulator state file"},
      // A difference.
      {"--simulate verify block.p572", 4, "differs at 0x1000", ""},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(dir, c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args << "\n" << r.Out << r.Err;
    if (!c.InOut.empty()) {
      EXPECT_NE(r.Out.find(c.InOut), std::string::npos) << c.Args << "\n" << r.Out;
    }
    if (!c.InErr.empty()) {
      EXPECT_NE(r.Err.find(c.InErr), std::string::npos) << c.Args << "\n" << r.Err;
    }
  }
}

#ifndef _WIN32
// A file that cannot be written says why, beside the operator's text, in
// the result line and in the JSON result.
TEST_F(CliTest, AFailedSaveSaysWhy) {
  const CliResult text = RunCli(dir, "--simulate read -o /proc/x.p572");
  EXPECT_EQ(text.Code, 3);
  EXPECT_NE(text.Out.find("Файл не удается создать /proc/x.p572 (No such file or directory)"), std::string::npos)
      << text.Out;
  const CliResult json = RunCli(dir, "--simulate --json read -o /proc/x.p572");
  EXPECT_EQ(json.Code, 3);
  const auto result = nlohmann::json::parse(Lines(json.Out).back());
  EXPECT_EQ(result["outcome"], "save_failed") << result;
  EXPECT_EQ(result["message"], "Файл не удается создать") << result;
  EXPECT_EQ(result["reason"], "No such file or directory") << result;
}

// The simulated chips' state is saved before the result line, which thus
// tells the truth when it could not be (no room for it: the file size limit
// stands in for a full disk): not ok, exit code 3, why; and no temporary is
// left beside it.
TEST_F(CliTest, AStateFileThatCannotBeSavedFailsTheResult) {
  const std::string out = (dir.Path() / ".stdout").string();
  const std::string command = "cd '" + dir.Path().string() + "' && trap '' XFSZ && ulimit -f 64 && '" +
                              VESTREL_CLI_PATH + "' --simulate --sim-state state.bin --json upload block.p572 >'" +
                              out + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  const auto result = nlohmann::json::parse(Lines(Slurp(out)).back());
  EXPECT_EQ(result["event"], "result") << result;
  EXPECT_EQ(result["status"], "Запись и проверка закончена") << result;
  EXPECT_EQ(result["ok"], false) << result;
  EXPECT_EQ(result["exit_code"], 3) << result;
  EXPECT_NE(result.value("sim_state_error", "").find("File too large"), std::string::npos) << result;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string().rfind("state.bin", 0), 0u) << entry.path();
}
#endif

// A production line parses standard output: every --json run ends with
// exactly one result line, whatever stopped it (no backend, no chip, a
// refused state file, a usage error), and the line says how it ended.
TEST_F(CliTest, EveryJsonRunEndsWithOneResultLine) {
  WriteBytes(dir / "corrupt.sim", std::vector<std::uint8_t>(64, 'x'));
  const std::string noLibrary = "VESTREL_D2XX_LIBRARY=/nonexistent/libftd2xx.so";
  struct Case {
    std::string Args;
    std::string Env;
    int Code;
    std::string Command;
  };
  const Case cases[] = {
      {"--json --backend d2xx info", noLibrary, 1, "info"},
      {"--backend d2xx list --json", noLibrary, 1, "list"},
      {"--json --backend d2xx upload --all block.p572", noLibrary, 1, "upload"},
      {"--json --simulate --sim-state corrupt.sim read -o x.p572", "", 3, "read"},
      {"--json --simulate=floppy info", "", 2, "info"},
      {"--json --pace info", "", 2, "info"},
      {"--json --simulate upload block.p572 --bogus", "", 2, "upload"},
      {"--json --simulate --serial NOSUCH info", "", 1, "info"},
      {"--json --simulate upload image.p572", "", 3, "upload"},
      {"--json --simulate info", "", 0, "info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    CliResult r = RunCli(dir, c.Args, c.Env);
    EXPECT_EQ(r.Code, c.Code) << r.Err;
    std::size_t results = 0;
    for (const std::string& line : Lines(r.Out)) {
      const auto json = nlohmann::json::parse(line, nullptr, false);
      ASSERT_FALSE(json.is_discarded()) << line;
      if (json.value("event", "") != "result") continue;
      ++results;
      EXPECT_EQ(json.value("command", ""), c.Command) << line;
      EXPECT_EQ(json.value("exit_code", -1), c.Code) << line;
      EXPECT_EQ(json.value("ok", true), c.Code == 0) << line;
      if (c.Code != 0 && json.contains("error")) {
        EXPECT_FALSE(json["error"].get<std::string>().empty()) << line;
      }
    }
    EXPECT_EQ(results, 1u) << r.Out;
  }
}

#ifdef _WIN32
// Names Windows keeps for its devices are no files: refused with the reason
// before any device command.
TEST_F(CliTest, WindowsDeviceNamesAreRefusedBeforeTheDevice) {
  for (const char* args : {"--simulate --trace read -o NUL", "--simulate --trace read -o aux.p572",
                           "--simulate --trace upload NUL", "--simulate --trace verify com1.p572"}) {
    CliResult r = RunCli(dir, args);
    EXPECT_EQ(r.Code, 3) << args;
    EXPECT_NE(r.Err.find("a name Windows keeps for a device"), std::string::npos) << args << "\n" << r.Err;
    EXPECT_FALSE(HasRequest(r.Err)) << args << "\n" << r.Err;
  }
}

// Windows has D2XX alone: the help names no other backend, and none other is taken.
TEST_F(CliTest, OnlyTheBackendsOfTheBuildAreOffered) {
  CliResult help = RunCli(dir, "--help");
  EXPECT_EQ(help.Code, 0);
  EXPECT_NE(help.Out.find("auto, d2xx, or sim[:LIST]"), std::string::npos) << help.Out;
  EXPECT_EQ(help.Out.find("libusb"), std::string::npos) << help.Out;
  EXPECT_EQ(help.Out.find("libftdi"), std::string::npos) << help.Out;
  EXPECT_EQ(RunCli(dir, "--backend libusb info").Code, 2);
  // Without FTDI's library the first run says why, names no other backend, and points to doctor.
  CliResult none = RunCli(dir, "info", "VESTREL_D2XX_LIBRARY=C:\\nowhere\\ftd2xx.dll");
  EXPECT_EQ(none.Code, 1);
  EXPECT_EQ(none.Err.find("libusb"), std::string::npos) << none.Err;
  EXPECT_EQ(none.Err.find("libftdi"), std::string::npos) << none.Err;
  EXPECT_NE(none.Err.find("vestrel-cli doctor"), std::string::npos) << none.Err;
}
#endif

TEST_F(CliTest, RefusedInputSendsNothingToTheDevice) {
  WriteBytes(dir / "short.p572", {0x0B, 0x00, 0x00, 0x00, 0x00});
  WriteBytes(dir / "program-only.p572", ImageFile({11, 25600, 34304, 0}, {Pattern(59904, 3)}));
  for (const char* args : {"upload missing.p572", "upload short.p572", "upload program-only.p572 --settings",
                           "verify short.p572", "read -o nofolder/x.p572"}) {
    CliResult r = RunCli(dir, std::string("--simulate --trace ") + args);
    EXPECT_EQ(r.Code, 3) << args;
    EXPECT_FALSE(HasRequest(r.Err)) << args << "\n" << r.Err;
  }
  // The trace does show frames when the input is fine.
  EXPECT_TRUE(HasRequest(RunCli(dir, "--simulate --trace info").Err));
}

// The image loader takes whole images without reading them back; the
// command line reads each written part back whole and compares it, unless
// told not to. A file of the other generation sends no memory command.
TEST_F(CliTest, ImageLoaderUploadIsReadBackUnlessToldNot) {
  CliResult checked = RunCli(dir, "--simulate=image --trace --json upload image.p572 --program --settings");
  EXPECT_EQ(checked.Code, 0) << checked.Out << checked.Err;
  EXPECT_NE(checked.Out.find("\"verified\":true"), std::string::npos) << checked.Out;
  const std::size_t written = checked.Err.find("> 80 34");  // the settings image written...
  ASSERT_NE(written, std::string::npos);
  EXPECT_NE(checked.Err.find("> 80 2A", written), std::string::npos);  // ...then the program read back
  EXPECT_NE(checked.Err.find("> 80 32", written), std::string::npos);  // and the settings

  CliResult unchecked = RunCli(dir, "--simulate=image --trace upload image.p572 --program --settings --no-verify");
  EXPECT_EQ(unchecked.Code, 0);
  EXPECT_EQ(unchecked.Err.find("> 80 2A"), std::string::npos);

  CliResult refused = RunCli(dir, "--simulate --trace upload image.p572");
  EXPECT_EQ(refused.Code, 3);
  for (const char* memory : {"> 80 24", "> 80 26", "> 80 28", "> 80 2A", "> 80 2E", "> 80 32", "> 80 34"})
    EXPECT_EQ(refused.Err.find(memory), std::string::npos) << memory << "\n" << refused.Err;
}

TEST_F(CliTest, TraceShowsTheVersionRequestWithATimeStamp) {
  CliResult r = RunCli(dir, "--simulate --trace info");
  ASSERT_EQ(r.Code, 0);
  const std::regex request(R"(^\[ *\d+\.\d{6}\] > 80 20 5F$)");
  const std::regex reply(R"(^\[ *\d+\.\d{6}\] < 00 60 0B 94 \(rc 0\)$)");
  bool sawRequest = false, sawReply = false;
  for (const std::string& line : Lines(r.Err)) {
    sawRequest = sawRequest || std::regex_match(line, request);
    sawReply = sawReply || std::regex_match(line, reply);
  }
  EXPECT_TRUE(sawRequest) << r.Err;
  EXPECT_TRUE(sawReply) << r.Err;
  // Leaving sends the disconnect command, as the window's exit button does.
  EXPECT_NE(r.Err.find("> 80 22 5D"), std::string::npos);
  // Frames stay off standard output.
  EXPECT_EQ(r.Out.find("80 20 5F"), std::string::npos);
}

TEST_F(CliTest, JsonGivesProgressEventsThenOneResultLine) {
  CliResult r = RunCli(dir, "--simulate --json upload block.p572 --program --settings");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const auto lines = Lines(r.Out);
  ASSERT_GE(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  EXPECT_NE(r.Out.find("{\"event\":\"status\",\"serial\":\"SIM00001\",\"text\":\"Стирание памяти\"}"),
            std::string::npos);
  EXPECT_NE(r.Out.find("\"event\":\"progress\",\"serial\":\"SIM00001\",\"position\":"), std::string::npos);
  const std::regex result(
      R"(^\{"event":"result","command":"upload","serial":"SIM00001","device_time_us":[1-9]\d*,"ok":true,"exit_code":0,"status":"Запись и проверка закончена","outcome":"done","step":null,"code":null,"address":null,"file":"block.p572","program":true,"settings":true\}$)");
  EXPECT_TRUE(std::regex_match(lines.back(), result)) << lines.back();
  // Not a terminal: no progress line on standard error.
  EXPECT_EQ(r.Err.find('\r'), std::string::npos);
  EXPECT_EQ(r.Err.find("ETA"), std::string::npos);

  CliResult failed = RunCli(dir, "--simulate=image --json upload block.p572 --force");
  EXPECT_EQ(failed.Code, 1);
  EXPECT_NE(Lines(failed.Out).back().find("\"ok\":false,\"exit_code\":1,\"status\":\"Ошибка стирания 3 Адрес 4096\""),
            std::string::npos)
      << failed.Out;
}

// The result line's outcome members, read as a script reads them.
TEST_F(CliTest, JsonResultCarriesTheOutcomeStepCodeAndAddress) {
  struct Case {
    const char* Args;
    int ExitCode;
    const char* Outcome;
    nlohmann::json Step, Code, Address;
  };
  WriteBytes(dir / "no-settings.p572", ImageFile({11, 100, 100, 0}, {Pattern(200, 3)}));
  const Case cases[] = {
      {"--simulate=image --json upload block.p572 --force", 1, "device_failed", "erase", 3, 4096},
      {"--simulate=image --json upload block.p572", 3, "file_refused", "check_file", nullptr, nullptr},
      {"--simulate=image --json read -o out.p572 --settings", 0, "done", nullptr, nullptr, nullptr},
      {"--simulate --json info", 0, "done", nullptr, nullptr, nullptr},
      {"--simulate --json verify image.p572", 1, "device_failed", "read_program_image", 32, nullptr},
      {"--simulate --json upload no-settings.p572 --settings", 3, "file_refused", "check_file", nullptr, nullptr},
      {"--simulate --json upload missing.p572", 3, "file_refused", "open_file", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const CliResult r = RunCli(dir, c.Args);
    EXPECT_EQ(r.Code, c.ExitCode) << r.Err;
    ASSERT_FALSE(Lines(r.Out).empty()) << r.Err;
    const nlohmann::json result = nlohmann::json::parse(Lines(r.Out).back());
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["exit_code"], c.ExitCode);
    EXPECT_EQ(result["outcome"], c.Outcome);
    EXPECT_EQ(result["step"], c.Step);
    EXPECT_EQ(result["code"], c.Code);
    EXPECT_EQ(result["address"], c.Address);
  }
}

// A file name that is not UTF-8 still gives valid JSON, the bad byte replaced.
TEST_F(CliTest, JsonStaysValidForNamesThatAreNotUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows file names are UTF-16: every name converts to UTF-8";
#endif
  const CliResult r = RunCli(dir, "--simulate --json read -o \"$(printf 'bad\\377.p572')\"");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "bad\xFF.p572"));
  for (const std::string& line : Lines(r.Out)) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(nlohmann::json::accept(line));
  }
  const nlohmann::json result = nlohmann::json::parse(Lines(r.Out).back());
  EXPECT_EQ(result["file"], "bad\uFFFD.p572");
}

TEST_F(CliTest, AllRunsEveryChipAndPrintsOneLinePerSerial) {
  const std::string sim = "--simulate=block,block --sim-state state.bin ";
  CliResult up = RunCli(dir, sim + "upload --all block.p572");
  ASSERT_EQ(up.Code, 0) << up.Err;
  EXPECT_EQ(up.Out, "SIM00001: Запись и проверка закончена\nSIM00002: Запись и проверка закончена\n");

  CliResult read = RunCli(dir, sim + "read --all -o out.p572");
  ASSERT_EQ(read.Code, 0) << read.Err;
  EXPECT_EQ(read.Out, "SIM00001: Чтение закончено\nSIM00002: Чтение закончено\n");
  const auto original = ReadBytes(dir / "block.p572");
  for (const char* name : {"out-SIM00001.p572", "out-SIM00002.p572"}) {
    const auto back = ReadBytes(dir / name);
    ASSERT_EQ(back.size(), 59912u) << name;
    // The header names the parts read (program only); the sections match the upload.
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 8),
              (std::vector<std::uint8_t>{0x0B, 0x00, 0x00, 0x64, 0x00, 0x86, 0x00, 0x00}))
        << name;
    EXPECT_TRUE(std::equal(back.begin() + 8, back.end(), original.begin() + 8)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.p572"));

  // One chip of the wrong generation: its own line fails, the other succeeds, the exit code is the worst.
  CliResult mixed = RunCli(dir, "--simulate=block,image upload --all block.p572 --force");
  EXPECT_EQ(mixed.Code, 1);
  EXPECT_EQ(mixed.Out, "SIM00001: Запись и проверка закончена\nSIM00002: Ошибка стирания 3 Адрес 4096\n");
}

TEST_F(CliTest, ListShowsEverySimulatedChip) {
  CliResult r = RunCli(dir, "--simulate=block,image,block list");
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, "SIM00001\tUSB TBP-572\tsim-1\nSIM00002\tUSB TBP-572\tsim-2\nSIM00003\tUSB TBP-572\tsim-3\n");
  CliResult json = RunCli(dir, "--simulate --json list");
  EXPECT_NE(json.Out.find("\"chips\":[{\"serial\":\"SIM00001\",\"description\":\"USB TBP-572\",\"socket\":\"sim-1\"}]"),
            std::string::npos)
      << json.Out;
}

TEST_F(CliTest, FileNamesWithCyrillicLettersWorkInEveryCommand) {
  // Windows hands these over as UTF-16 and names its files in it; the bytes
  // must reach the same file however the program opens it.
  const std::string image = "Прошивка_БОИ.p572";
  WriteBytes(dir / image, FullBlockFile(1));
  const std::string sim = "--simulate=block --sim-state Состояние.bin ";

  CliResult up = RunCli(dir, sim + "upload " + image + " --program --settings");
  ASSERT_EQ(up.Code, 0) << up.Out << up.Err;
  EXPECT_EQ(up.Out, "Запись и проверка закончена\n");
  EXPECT_FALSE(ReadBytes(dir / "Состояние.bin").empty());

  CliResult same = RunCli(dir, sim + "verify " + image + " --program --settings");
  EXPECT_EQ(same.Code, 0) << same.Out << same.Err;

  CliResult read = RunCli(dir, sim + "read -o Считано.p572 --program --settings");
  ASSERT_EQ(read.Code, 0) << read.Out << read.Err;
  EXPECT_EQ(ReadBytes(dir / "Считано.p572").size(), 61960u);
  CliResult all = RunCli(dir, sim + "read --all -o Считано.p572");
  ASSERT_EQ(all.Code, 0) << all.Out << all.Err;
  EXPECT_EQ(ReadBytes(dir / "Считано-SIM00001.p572").size(), 8u + 25600 + 34304);

  CliResult inspect = RunCli(dir, "inspect " + image);
  EXPECT_EQ(inspect.Code, 0) << inspect.Err;
  EXPECT_EQ(Lines(inspect.Out).front(), "file " + image + ", 61960 bytes");

  CliResult missing = RunCli(dir, "--simulate upload Нет_такого.p572");
  EXPECT_NE(missing.Code, 0);
  EXPECT_NE((missing.Out + missing.Err).find("Нет_такого.p572"), std::string::npos) << missing.Out << missing.Err;
}

#ifndef _WIN32
// A file name that carries terminal control sequences and a newline (a title
// change, a screen wipe) reaches the terminal escaped, on one line; JSON
// carries its exact bytes.
TEST_F(CliTest, AFileNameWithControlsIsShownEscaped) {
  const std::string raw = "x\x1b]2;pwned\a\x1b[2J\ny.p572";
  const std::string word = "\"$(printf 'x\\033]2;pwned\\007\\033[2J\\ny.p572')\"";
  WriteBytes(dir / raw, testing::FullBlockFile(1));
  const std::string shown = "x\\x1b]2;pwned\\x07\\x1b[2J\\ny.p572";

  const CliResult missing = RunCli(dir, "--simulate upload " + word + "-missing");
  EXPECT_EQ(missing.Code, 3) << missing.Err;
  EXPECT_EQ(missing.Err.find('\x1b'), std::string::npos) << missing.Err;
  ASSERT_EQ(Lines(missing.Err).size(), 1u) << missing.Err;
  EXPECT_EQ(missing.Err.rfind("vestrel-cli: " + shown + "-missing: ", 0), 0u) << missing.Err;

  const CliResult inspect = RunCli(dir, "inspect " + word);
  EXPECT_EQ(inspect.Code, 0) << inspect.Err;
  EXPECT_EQ(Lines(inspect.Out).front(), "file " + shown + ", 61960 bytes");

  const CliResult json = RunCli(dir, "--json --simulate upload " + word + "-missing");
  const auto result = nlohmann::json::parse(Lines(json.Out).back(), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << json.Out;
  EXPECT_EQ(result.value("file", ""), raw + "-missing");
}
#endif

#ifdef VESTREL_FAKE_D2XX
// A serial number with control sequences (a hostile or broken chip) is
// listed escaped; JSON keeps its bytes.
TEST_F(CliTest, ASerialNumberWithControlsIsListedEscaped) {
  const std::string library = files::Utf8FromPath(std::filesystem::absolute(files::PathFromUtf8(VESTREL_FAKE_D2XX)));
#ifdef _WIN32
  const std::string serial = "A\\x1b[2J\\x0aB";  // an environment block takes it as it stands
#else
  const std::string serial = "'A\\x1b[2J\\x0aB'";  // quoted for the shell
#endif
  const std::string env = "VESTREL_D2XX_LIBRARY=" + library + " VESTREL_FAKE_D2XX_SERIAL=" + serial;
  const CliResult r = RunCli(dir, "--backend d2xx list", env);
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "A\\x1b[2J\\nB\tUSB TBP-572\t0x11\n");
  const CliResult json = RunCli(dir, "--json --backend d2xx list", env);
  const auto result = nlohmann::json::parse(Lines(json.Out).back(), nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << json.Out;
  EXPECT_EQ(result["chips"][0].value("serial", ""), "A\x1b[2J\nB");
}

TEST_F(CliTest, ListGoesThroughTheD2xxLibrary) {
  // A stand-in D2XX library that lists one chip (which nothing can open).
  const std::string library = files::Utf8FromPath(std::filesystem::absolute(files::PathFromUtf8(VESTREL_FAKE_D2XX)));
  const std::string env = "VESTREL_D2XX_LIBRARY=" + library + " VESTREL_FAKE_D2XX_SERIAL=FT4XQ2B7";
  CliResult r = RunCli(dir, "--backend d2xx list", env);
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "FT4XQ2B7\tUSB TBP-572\t0x11\n");

  // The operator's text, then what FTDI's library said.
  CliResult info = RunCli(dir, "--backend d2xx info", env);
  EXPECT_EQ(info.Code, 1);
  const std::string line = Lines(info.Out).front();
  EXPECT_EQ(line.rfind("Устройство не подключено (", 0), 0u) << line;
  EXPECT_GT(line.size(), std::string("Устройство не подключено ()").size()) << line;
}

// The same library where it cannot work (its listing fails, as FTDI's does
// without usbfs): asked to open a chip after that, it crashes the program,
// as FTDI's library does. Every command ends with the reason instead.
TEST_F(CliTest, AD2xxLibraryThatCannotWorkIsPassedOverWithItsReason) {
  const std::string library = files::Utf8FromPath(std::filesystem::absolute(files::PathFromUtf8(VESTREL_FAKE_D2XX)));
  const std::string env =
      "VESTREL_D2XX_LIBRARY=" + library + " VESTREL_FAKE_D2XX_SERIAL=FT4XQ2B7 VESTREL_FAKE_D2XX_LIST_STATUS=18";
  for (const char* command : {"--backend d2xx info", "--backend d2xx --serial FT4XQ2B7 info",
                              "--backend d2xx read --all -o x.p572", "--backend d2xx list", "info"}) {
    const CliResult r = RunCli(dir, command, env);
    EXPECT_EQ(r.Code, 1) << command << " (-1: a signal)\n" << r.Out << r.Err;
    if (std::string(command).find("d2xx") != std::string::npos) {
      EXPECT_NE((r.Out + r.Err).find("FT_CreateDeviceInfoList: FT_OTHER_ERROR (18)"), std::string::npos)
          << command << "\n"
          << r.Out << r.Err;
    }
  }
}
#endif

// A chip that does not open says why, beside the operator's text: in the
// result line and in the JSON result, whose status stays the window's text.
TEST_F(CliTest, AChipThatDoesNotOpenSaysWhy) {
  CliResult text = RunCli(dir, "--simulate --serial NOSUCH info");
  EXPECT_EQ(text.Code, 1);
  EXPECT_EQ(text.Out, "Устройство не подключено (no simulated chip with that serial number)\n");

  CliResult json = RunCli(dir, "--json --simulate --serial NOSUCH info");
  EXPECT_EQ(json.Code, 1);
  const auto result = nlohmann::json::parse(Lines(json.Out).back(), nullptr, false);
  ASSERT_TRUE(result.is_object()) << json.Out;
  EXPECT_EQ(result.value("status", ""), "Устройство не подключено");
  EXPECT_EQ(result.value("port_error", ""), "no simulated chip with that serial number");
  EXPECT_EQ(result.value("step", ""), "open_link");
}

TEST_F(CliTest, LatencyTimerChangesTheModelledDeviceTime) {
  auto deviceTime = [&](const std::string& latency) {
    CliResult r = RunCli(dir, "--simulate --json --latency " + latency + " upload block.p572");
    const std::string line = r.Out.empty() ? std::string() : Lines(r.Out).back();
    std::smatch match;
    if (!std::regex_search(line, match, std::regex(R"("device_time_us":(\d+))"))) return 0ULL;
    return std::stoull(match[1].str());
  };
  const unsigned long long at16 = deviceTime("16");
  const unsigned long long at2 = deviceTime("2");
  ASSERT_GT(at2, 0u);
  EXPECT_LT(at2, at16);
}

std::uint64_t DeviceTimeUs(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"("device_time_us":(\d+))"))) return 0;
  return std::stoull(m[1]);
}

// On unless --no-event-char or VESTREL_EVENT_CHAR=0; the trace says which
// and shows each change; doctor says which; with it on, the block-loader
// upload's replies no longer wait for the latency timer.
TEST_F(CliTest, TheEventCharacterSwitchTraceAndDoctor) {
  struct Case {
    const char* Options;
    const char* Env;
    bool On;
  };
  const Case cases[] = {{"", "", true},
                        {"--no-event-char ", "", false},
                        {"", "VESTREL_EVENT_CHAR=0", false},
                        {"", "VESTREL_EVENT_CHAR=1", true}};
  std::uint64_t onUs = 0;
  std::uint64_t offUs = 0;
  for (const Case& c : cases) {
    const std::string what = std::string(c.Options) + c.Env;
    CliResult r = RunCli(
        dir, std::string("--simulate --trace --json ") + c.Options + "upload block.p572 --program --settings", c.Env);
    ASSERT_EQ(r.Code, 0) << what << r.Err;
    EXPECT_NE(r.Err.find(c.On ? "] ~ event character on\n" : "] ~ event character off\n"), std::string::npos) << what;
    EXPECT_EQ(r.Err.find("] ~ event character 0x") != std::string::npos, c.On) << what;
    (c.On ? onUs : offUs) = DeviceTimeUs(r.Out);
    // doctor reads the variable; the option belongs to the device commands.
    if (c.Options[0] == '\0') {
      CliResult doctor = RunCli(dir, "doctor", c.Env + std::string(" VESTREL_SYSFS_ROOT=") + (dir / "no-sysfs"));
      EXPECT_NE(doctor.Out.find(c.On ? "ok: event character on" : "ok: event character off"), std::string::npos)
          << what << doctor.Out;
    }
  }
  ASSERT_GT(offUs, 0u);
  EXPECT_LT(onUs * 2, offUs);
}

}  // namespace
}  // namespace vestrel::clitest
