// vestrel-cli: the command line for scripts, service benches and production
// lines. Runs the window's procedures and speaks its status texts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "backends/factory/select_backend.h"
#include "cli/commands/commands.h"
#include "cli/commands/exit_codes.h"
#include "cli/commands/sim_list.h"
#include "cli/output/console.h"
#include "cli/output/shown_text.h"
#include "cli/platform/interrupt.h"
#include "cli/platform/platform.h"
#include "cli/platform/standard_streams.h"
#include "files/file_system.h"
#include "link/event_char_switch.h"
#include "version.h"

namespace {

using namespace vestrel::cli;

void AddPartFlags(CLI::App* command, PartFlags& parts, const char* what) {
  command->add_flag("--program", parts.Program, std::string(what) + " the program part (tables and code); the default");
  command->add_flag("--settings", parts.Settings, std::string(what) + " the settings");
}

// The subcommand the arguments name, for a result line written before the
// parser has run to its end; empty when none.
std::string CommandNamed(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    for (const char* name : {"info", "read", "upload", "verify", "inspect", "list", "doctor"})
      if (arguments[i] == name) return name;
  return {};
}

// A usage error: the reason on standard error and, when --json was asked
// for, the run's one result line (exit code 2).
int UsageError(const std::vector<std::string>& arguments, const std::string& reason) {
  ConsoleConfig config;
  config.Json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
  Console console(config);
  console.Error("vestrel-cli: " + reason);
  console.FinishRun(CommandNamed(arguments), ExitUsage);
  return ExitUsage;
}

int Run(const std::vector<std::string>& arguments, const ConsoleSession& session) {
  GlobalOptions options;
  UploadArgs upload;
  ReadArgs read;
  VerifyArgs verify;
  std::string inspectFile;

  CLI::App app{"vestrel-cli: loads firmware into a USB TBP-572 device and reads it back"};
  app.set_version_flag("--version", "vestrel-cli " VESTREL_VERSION);
  app.require_subcommand(1, 1);
  app.fallthrough();
  // The same options everywhere: on Windows CLI11 would otherwise take a
  // file name such as /data/unit.p572 for a "/option".
  app.allow_windows_style_options(false);

  auto* simulate =
      app.add_option("--simulate", options.SimulateList,
                     "Use simulated chips instead of USB, one per generation listed: block, image or e.g. block,image")
          ->expected(0, 1)
          ->default_str("block")
          ->type_name("block|image[,...]");
  app.add_option("--sim-state", options.SimState, "Keep the simulated memories in FILE between runs")
      ->type_name("FILE");
  app.add_flag("--pace", options.Pace, "Run the simulated chips in real time");
  auto* serial = app.add_option("--serial", options.Serial, "Open the chip with this serial number")->type_name("S");
  // Only the backends this build has.
  std::string backendNames;
  for (const std::string& name : vestrel::BackendChoices()) backendNames += name + ", ";
  auto* backend = app.add_option("--backend", options.Backend,
                                 "How chips are reached: " + backendNames + "or sim[:LIST] as --simulate")
                      ->check([](const std::string& name) { return vestrel::IsBackendName(name).Reason(); })
                      ->default_str("auto");
  app.add_option("--latency", options.LatencyMs, "The chip's latency timer in ms (default 16)")
      ->check(CLI::Range(1, 255))
      ->default_str("16");
  bool noEventChar = false;
  app.add_flag("--no-event-char", noEventChar,
               "Let every reply wait for the latency timer (also VESTREL_EVENT_CHAR=0)");
  app.add_flag("--trace", options.Trace, "Every request and reply frame as hex, time-stamped, on standard error");
  app.add_flag("--json", options.Json, "One JSON object per line on standard output (progress events, result)");
  app.add_flag("--quiet", options.Quiet, "No progress line and no informational messages");
  app.add_option("--log", options.LogFile, "Append every JSON result line to FILE as it comes, flushed")
      ->type_name("FILE");

  auto* info = app.add_subcommand("info", "Open the link, probe the loader, print the outcome and the version");
  auto* readCmd = app.add_subcommand("read", "Read the device into an image file");
  readCmd->add_option("-o,--output", read.Output, "The image file to write (- for standard output)")
      ->required()
      ->type_name("FILE");
  AddPartFlags(readCmd, read.Parts, "Read");
  auto* readAll = readCmd->add_flag("--all", read.All, "Every attached chip at once; FILE gets each serial number");
  auto* uploadCmd = app.add_subcommand("upload", "Load an image file into the device");
  uploadCmd->add_option("FILE", upload.File, "The image file (*.p572, *.bin; - for standard input)")->required();
  AddPartFlags(uploadCmd, upload.Parts, "Upload");
  auto* uploadAll = uploadCmd->add_flag("--all", upload.All, "Every attached chip at once");
  uploadCmd->add_flag("--force", upload.Force,
                      "Send a file made for the other loader generation anyway and let the device decide");
  uploadCmd->add_flag("--no-verify", upload.NoVerify,
                      "Image loader: do not read the written images back to compare them");
  auto* uploadWatch = uploadCmd->add_flag(
      "--watch", upload.Watch,
      "Production line: upload to every chip as it is plugged in, several at once, until Ctrl+C; a chip is "
      "taken again only after it was unplugged");
  uploadCmd->add_option("--count", upload.Count, "With --watch: stop after N units")
      ->check(CLI::PositiveNumber)
      ->needs(uploadWatch)
      ->type_name("N");
  uploadCmd
      ->add_option("--port", upload.Ports,
                   "With --watch: only the chips in this socket, its USB location as `list` shows it (repeatable: one "
                   "per socket of the fixture)")
      ->needs(uploadWatch)
      ->type_name("LOCATION");
  auto* verifyCmd = app.add_subcommand("verify", "Compare the device with an image file, writing nothing");
  verifyCmd->add_option("FILE", verify.File, "The image file (- for standard input)")->required();
  AddPartFlags(verifyCmd, verify.Parts, "Compare");
  auto* inspectCmd = app.add_subcommand("inspect", "Describe an image file and what an upload would say of it");
  inspectCmd->add_option("FILE", inspectFile, "The image file (- for standard input)")->required();
  auto* list = app.add_subcommand("list", "The attached chips described \"USB TBP-572\"");
  app.add_subcommand("doctor", "What stands between you and the device, with fixes");

  try {
    std::vector<std::string> args = JoinSimulateList(arguments);
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(arguments, std::string(e.what()) + "; run with --help for more information");
  }

  // --simulate=LIST is short for --backend sim:LIST.
  if (simulate->count() > 0) {
    if (backend->count() > 0) return UsageError(arguments, "--simulate and --backend exclude each other");
    if (options.SimulateList.empty()) options.SimulateList = "block";
    options.Backend = "sim:" + options.SimulateList;
  } else if (vestrel::IsSimulatedBackend(options.Backend)) {
    options.SimulateList = options.Backend == "sim" ? std::string("block") : options.Backend.substr(4);
  }
  options.Simulate = vestrel::IsSimulatedBackend(options.Backend);
  options.EventChar = !noEventChar && vestrel::EventCharWanted(std::getenv(vestrel::EventCharVariable));
  // Not CLI11's needs(): --backend sim asks for simulated chips as well.
  if (!options.SimState.empty() && !options.Simulate)
    return UsageError(arguments, "--sim-state needs --simulate (or --backend sim)");
  if (options.Pace && !options.Simulate) return UsageError(arguments, "--pace needs --simulate (or --backend sim)");
  if (options.Simulate) {
    if (const auto loaders = ParseSimulateList(options.SimulateList); !loaders)
      return UsageError(arguments, loaders.Reason());
  }
  if (upload.Watch && (serial->count() > 0 || uploadAll->count() > 0))
    return UsageError(arguments, "--watch takes every chip as it comes; --all and --serial do not go with it");
  if (serial->count() > 0 && (readAll->count() > 0 || uploadAll->count() > 0))
    return UsageError(arguments, "--all and --serial exclude each other");

  // read -o -: the image takes standard output, the texts go to standard error.
  const bool imageToOutput = readCmd->parsed() && IsStandardStream(read.Output);
  if (imageToOutput && read.All)
    return UsageError(arguments, "read --all writes one file per device; standard output (-o -) takes one");
  if (imageToOutput && StandardOutputIsTerminal())
    return UsageError(arguments, "read -o -: standard output is a terminal; send it to a file or a pipe");
  // FILE -: the image comes from standard input, which a terminal cannot give.
  for (const auto& [command, file] :
       {std::pair{uploadCmd, &upload.File}, std::pair{verifyCmd, &verify.File}, std::pair{inspectCmd, &inspectFile}})
    if (command->parsed() && IsStandardStream(*file) && StandardInputIsTerminal())
      return UsageError(
          arguments, command->get_name() + " -: standard input is a terminal; send the file through a pipe or name it");

  ConsoleConfig config;
  config.Json = options.Json;
  config.Quiet = options.Quiet;
  // A production line (upload --watch) reports each unit as it ends, with no progress line.
  config.Progress = !options.Quiet && session.ProgressOnStandardError() && !(uploadCmd->parsed() && upload.Watch);
  Console console(config, imageToOutput ? stderr : stdout, stderr);
  // Opened here once so that a log that cannot be written ends the run
  // before anything is done; then again for each record (record_log.h).
  const RecordLog log(options.LogFile);
  if (!options.LogFile.empty()) {
    if (vestrel::Result<vestrel::files::File> opened = vestrel::files::OpenForAppending(options.LogFile); !opened) {
      console.Error("vestrel-cli: --log " + Shown(options.LogFile) + ": " + opened.Reason());
      console.FinishRun(app.get_subcommands().front()->get_name(), ExitFile);
      return ExitFile;
    }
    console.SetLog(&log);
  }
  // A run whose log lost a record does not end well.
  const auto logged = [&console](int code) { return code == ExitOk && console.LogFailed() ? ExitFile : code; };

  if (info->parsed() || readCmd->parsed() || uploadCmd->parsed() || verifyCmd->parsed()) {
    // Ctrl+C or a termination request stops the run before its next memory
    // command; the device is disconnected and the link closed as after any
    // run, and the exit code tells the caller (130, 143). Watched before any
    // other thread starts.
    // upload --watch: the first ends the watch once the units in progress
    // are done, the second stops those units, and its exit code says itself
    // how the interruption counts (docs/cli.md).
    vestrel::CancelToken interruption;
    vestrel::CancelToken units;
    const bool watching = uploadCmd->parsed() && upload.Watch;
    InterruptWatch watch(interruption, watching ? &units : nullptr);
    options.Interruption = &watch;
    // An output nobody reads any more stops the run the orderly way: the
    // device is disconnected and the scratch removed.
    console.OnOutputFailed([&watch] { watch.Stop(ExitOutputFailed); });
    const int code = watching              ? RunUploadWatch(options, upload, console)
                     : info->parsed()      ? RunInfoCommand(options, console)
                     : readCmd->parsed()   ? RunReadCommand(options, read, console)
                     : uploadCmd->parsed() ? RunUploadCommand(options, upload, console)
                                           : RunVerifyCommand(options, verify, console);
    // The watch's exit code already says how an interruption counts.
    const int interrupted = watching ? 0 : watch.ExitCode();
    const int exitCode = logged(interrupted != 0 ? interrupted : code);
    console.FinishRun(app.get_subcommands().front()->get_name(), exitCode);
    const bool signalled = watch.ExitCode() != 0 && watch.ExitCode() != ExitOutputFailed;
    return console.OutputFailed() && !signalled ? ExitOutputFailed : exitCode;
  }
  const int code = logged(inspectCmd->parsed() ? RunInspectCommand(inspectFile, console)
                          : list->parsed()     ? RunListCommand(options, console)
                                               : RunDoctorCommand(options, console));
  console.FinishRun(app.get_subcommands().front()->get_name(), code);
  return console.OutputFailed() ? ExitOutputFailed : code;
}

}  // namespace

int main(int argc, char** argv) {
  const ConsoleSession session;
  return Run(Utf8Arguments(argc, argv), session);
}
