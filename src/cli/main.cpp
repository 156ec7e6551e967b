// vestrel-cli: the command line for scripts, service benches and production
// lines. Runs the window's procedures and speaks its status texts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

// What the command line asks for, as the parser fills it in.
struct Request {
  GlobalOptions Options;
  UploadArgs Upload;
  ReadArgs Read;
  VerifyArgs Verify;
  std::string InspectFile;
  bool NoEventChar = false;
};

// The parser's handles on the options and commands whose presence counts.
struct Given {
  CLI::Option* Simulate = nullptr;
  CLI::Option* Serial = nullptr;
  CLI::Option* Backend = nullptr;
  CLI::Option* ReadAll = nullptr;
  CLI::Option* UploadAll = nullptr;
  CLI::App* Info = nullptr;
  CLI::App* Read = nullptr;
  CLI::App* Upload = nullptr;
  CLI::App* Verify = nullptr;
  CLI::App* Inspect = nullptr;
  CLI::App* List = nullptr;

  [[nodiscard]] bool Watching(const Request& request) const { return Upload->parsed() && request.Upload.Watch; }
};

void AddGlobalOptions(CLI::App& app, Request& request, Given& given) {
  GlobalOptions& options = request.Options;
  given.Simulate =
      app.add_option("--simulate", options.SimulateList,
                     "Use simulated chips instead of USB, one per generation listed: block, image or e.g. block,image")
          ->expected(0, 1)
          ->default_str("block")
          ->type_name("block|image[,...]");
  app.add_option("--sim-state", options.SimState, "Keep the simulated memories in FILE between runs")
      ->type_name("FILE");
  app.add_flag("--pace", options.Pace, "Run the simulated chips in real time");
  given.Serial = app.add_option("--serial", options.Serial, "Open the chip with this serial number")->type_name("S");
  // Only the backends this build has.
  std::string backendNames;
  for (const std::string& name : vestrel::BackendChoices()) backendNames += name + ", ";
  given.Backend = app.add_option("--backend", options.Backend,
                                 "How chips are reached: " + backendNames + "or sim[:LIST] as --simulate")
                      ->check([](const std::string& name) { return vestrel::IsBackendName(name).Reason(); })
                      ->default_str("auto");
  app.add_option("--latency", options.LatencyMs, "The chip's latency timer in ms (default 16)")
      ->check(CLI::Range(1, 255))
      ->default_str("16");
  app.add_flag("--no-event-char", request.NoEventChar,
               "Let every reply wait for the latency timer (also VESTREL_EVENT_CHAR=0)");
  app.add_flag("--trace", options.Trace, "Every request and reply frame as hex, time-stamped, on standard error");
  app.add_flag("--json", options.Json, "One JSON object per line on standard output (progress events, result)");
  app.add_flag("--quiet", options.Quiet, "No progress line and no informational messages");
  app.add_option("--log", options.LogFile, "Append every JSON result line to FILE as it comes, flushed")
      ->type_name("FILE");
}

void AddUploadCommand(CLI::App& app, Request& request, Given& given) {
  UploadArgs& upload = request.Upload;
  given.Upload = app.add_subcommand("upload", "Load an image file into the device");
  given.Upload->add_option("FILE", upload.File, "The image file (*.p572, *.bin; - for standard input)")->required();
  AddPartFlags(given.Upload, upload.Parts, "Upload");
  given.UploadAll = given.Upload->add_flag("--all", upload.All, "Every attached chip at once");
  given.Upload->add_flag("--force", upload.Force,
                         "Send a file made for the other loader generation anyway and let the device decide");
  given.Upload->add_flag("--no-verify", upload.NoVerify,
                         "Image loader: do not read the written images back to compare them");
  auto* watch = given.Upload->add_flag(
      "--watch", upload.Watch,
      "Production line: upload to every chip as it is plugged in, several at once, until Ctrl+C; a chip is "
      "taken again only after it was unplugged");
  given.Upload->add_option("--count", upload.Count, "With --watch: stop after N units")
      ->check(CLI::PositiveNumber)
      ->needs(watch)
      ->type_name("N");
  given.Upload
      ->add_option("--port", upload.Ports,
                   "With --watch: only the chips in this socket, its USB location as `list` shows it (repeatable: one "
                   "per socket of the fixture)")
      ->needs(watch)
      ->type_name("LOCATION");
  given.Upload
      ->add_option("--on-result", upload.OnResult,
                   "With --watch: run COMMAND with the system's shell after each unit, its result in VESTREL_* "
                   "variables (docs/cli.md)")
      ->needs(watch)
      ->check([](const std::string& command) { return command.empty() ? std::string("needs a command") : ""; })
      ->type_name("COMMAND");
}

void AddCommands(CLI::App& app, Request& request, Given& given) {
  given.Info = app.add_subcommand("info", "Open the link, probe the loader, print the outcome and the version");
  given.Read = app.add_subcommand("read", "Read the device into an image file");
  given.Read->add_option("-o,--output", request.Read.Output, "The image file to write (- for standard output)")
      ->required()
      ->type_name("FILE");
  AddPartFlags(given.Read, request.Read.Parts, "Read");
  given.ReadAll =
      given.Read->add_flag("--all", request.Read.All, "Every attached chip at once; FILE gets each serial number");
  AddUploadCommand(app, request, given);
  given.Verify = app.add_subcommand("verify", "Compare the device with an image file, writing nothing");
  given.Verify->add_option("FILE", request.Verify.File, "The image file (- for standard input)")->required();
  AddPartFlags(given.Verify, request.Verify.Parts, "Compare");
  given.Inspect = app.add_subcommand("inspect", "Describe an image file and what an upload would say of it");
  given.Inspect->add_option("FILE", request.InspectFile, "The image file (- for standard input)")->required();
  given.List = app.add_subcommand("list", "The attached chips described \"USB TBP-572\"");
  app.add_subcommand("doctor", "What stands between you and the device, with fixes");
}

// Parses the arguments; the exit code when the run ends here (help, version,
// a usage error), none when a command is to run.
std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& arguments) {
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
  return std::nullopt;
}

// Settles which backend reaches the chips; a usage error's reason, or empty.
std::string ChooseBackend(const Given& given, Request& request) {
  GlobalOptions& options = request.Options;
  // --simulate=LIST is short for --backend sim:LIST.
  if (given.Simulate->count() > 0) {
    if (given.Backend->count() > 0) return "--simulate and --backend exclude each other";
    if (options.SimulateList.empty()) options.SimulateList = "block";
    options.Backend = "sim:" + options.SimulateList;
  } else if (vestrel::IsSimulatedBackend(options.Backend)) {
    options.SimulateList = options.Backend == "sim" ? std::string("block") : options.Backend.substr(4);
  }
  options.Simulate = vestrel::IsSimulatedBackend(options.Backend);
  options.EventChar = !request.NoEventChar && vestrel::EventCharWanted(std::getenv(vestrel::EventCharVariable));
  return {};
}

// Options that do not go together; a usage error's reason, or empty.
std::string CheckCombinations(const Given& given, const Request& request) {
  const GlobalOptions& options = request.Options;
  // Not CLI11's needs(): --backend sim asks for simulated chips as well.
  if (!options.SimState.empty() && !options.Simulate) return "--sim-state needs --simulate (or --backend sim)";
  if (options.Pace && !options.Simulate) return "--pace needs --simulate (or --backend sim)";
  if (options.Simulate) {
    if (const auto loaders = ParseSimulateList(options.SimulateList); !loaders) return loaders.Reason();
  }
  const bool serial = given.Serial->count() > 0;
  if (request.Upload.Watch && (serial || given.UploadAll->count() > 0))
    return "--watch takes every chip as it comes; --all and --serial do not go with it";
  if (serial && (given.ReadAll->count() > 0 || given.UploadAll->count() > 0))
    return "--all and --serial exclude each other";
  return {};
}

// read -o -: the image takes standard output, the texts go to standard error.
bool ImageToOutput(const Given& given, const Request& request) {
  return given.Read->parsed() && IsStandardStream(request.Read.Output);
}

// Standard input and output as the command would use them; a usage error's
// reason, or empty.
std::string CheckStandardStreams(const Given& given, const Request& request) {
  if (ImageToOutput(given, request)) {
    if (request.Read.All) return "read --all writes one file per device; standard output (-o -) takes one";
    if (StandardOutputIsTerminal()) return "read -o -: standard output is a terminal; send it to a file or a pipe";
  }
  // FILE -: the image comes from standard input, which a terminal cannot give.
  for (const auto& [command, file] :
       {std::pair{given.Upload, &request.Upload.File}, std::pair{given.Verify, &request.Verify.File},
        std::pair{given.Inspect, &request.InspectFile}})
    if (command->parsed() && IsStandardStream(*file) && StandardInputIsTerminal())
      return command->get_name() + " -: standard input is a terminal; send the file through a pipe or name it";
  return {};
}

// The options settled and checked; a usage error's reason, or empty.
std::string Settle(const Given& given, Request& request) {
  if (std::string reason = ChooseBackend(given, request); !reason.empty()) return reason;
  if (std::string reason = CheckCombinations(given, request); !reason.empty()) return reason;
  return CheckStandardStreams(given, request);
}

ConsoleConfig OutputConfig(const Given& given, const Request& request, const ConsoleSession& session) {
  ConsoleConfig config;
  config.Json = request.Options.Json;
  config.Quiet = request.Options.Quiet;
  config.Progress = !config.Quiet && session.ProgressOnStandardError();
  // A production line (upload --watch) shows the units in flight on that
  // line, each by its socket and step.
  config.Live = given.Watching(request);
  if (config.Progress) config.Columns = ConsoleSession::StandardErrorColumns();
  return config;
}

// Opens the log once, so that a log that cannot be written ends the run
// before anything is done (then again for each record: record_log.h).
// False when it cannot be written, the run finished.
bool StartLog(Console& console, const RecordLog& log, const std::string& logFile, const std::string& command) {
  if (logFile.empty()) return true;
  if (vestrel::Result<vestrel::files::File> opened = vestrel::files::OpenForAppending(logFile); !opened) {
    console.Error("vestrel-cli: --log " + Shown(logFile) + ": " + opened.Reason());
    console.FinishRun(command, ExitFile);
    return false;
  }
  console.SetLog(&log);
  return true;
}

// A run whose log lost a record does not end well.
int Logged(const Console& console, int code) {
  return code == ExitOk && console.LogFailed() ? ExitFile : code;
}

// info, read, upload and verify: the commands that work on chips.
int RunDeviceCommand(const Given& given, Request& request, Console& console, const std::string& command) {
  GlobalOptions& options = request.Options;
  // Ctrl+C or a termination request stops the run before its next memory
  // command; the device is disconnected and the link closed as after any
  // run, and the exit code tells the caller (130, 143). Watched before any
  // other thread starts.
  // upload --watch: the first ends the watch once the units in progress
  // are done, the second stops those units, and its exit code says itself
  // how the interruption counts (docs/cli.md).
  vestrel::CancelToken interruption;
  vestrel::CancelToken units;
  const bool watching = given.Watching(request);
  InterruptWatch watch(interruption, watching ? &units : nullptr);
  options.Interruption = &watch;
  // An output nobody reads any more stops the run the orderly way: the
  // device is disconnected and the scratch removed.
  console.OnOutputFailed([&watch] { watch.Stop(ExitOutputFailed); });
  const int code = watching                 ? RunUploadWatch(options, request.Upload, console)
                   : given.Info->parsed()   ? RunInfoCommand(options, console)
                   : given.Read->parsed()   ? RunReadCommand(options, request.Read, console)
                   : given.Upload->parsed() ? RunUploadCommand(options, request.Upload, console)
                                            : RunVerifyCommand(options, request.Verify, console);
  // The watch's exit code already says how an interruption counts.
  const int interrupted = watching ? 0 : watch.ExitCode();
  const int exitCode = Logged(console, interrupted != 0 ? interrupted : code);
  console.FinishRun(command, exitCode);
  const bool signalled = watch.ExitCode() != 0 && watch.ExitCode() != ExitOutputFailed;
  return console.OutputFailed() && !signalled ? ExitOutputFailed : exitCode;
}

// inspect, list and doctor.
int RunOtherCommand(const Given& given, const Request& request, Console& console, const std::string& command) {
  const int code = Logged(console, given.Inspect->parsed() ? RunInspectCommand(request.InspectFile, console)
                                   : given.List->parsed()  ? RunListCommand(request.Options, console)
                                                           : RunDoctorCommand(request.Options, console));
  console.FinishRun(command, code);
  return console.OutputFailed() ? ExitOutputFailed : code;
}

int Run(const std::vector<std::string>& arguments, const ConsoleSession& session) {
  Request request;
  Given given;
  CLI::App app{"vestrel-cli: loads firmware into a USB TBP-572 device and reads it back"};
  app.set_version_flag("--version", "vestrel-cli " VESTREL_VERSION);
  app.require_subcommand(1, 1);
  app.fallthrough();
  // The same options everywhere: on Windows CLI11 would otherwise take a
  // file name such as /data/unit.p572 for a "/option".
  app.allow_windows_style_options(false);
  AddGlobalOptions(app, request, given);
  AddCommands(app, request, given);
  if (const std::optional<int> ended = Parse(app, arguments)) return *ended;

  if (const std::string reason = Settle(given, request); !reason.empty()) return UsageError(arguments, reason);

  const std::string command = app.get_subcommands().front()->get_name();
  Console console(OutputConfig(given, request, session), ImageToOutput(given, request) ? stderr : stdout, stderr);
  const RecordLog log(request.Options.LogFile);
  if (!StartLog(console, log, request.Options.LogFile, command)) return ExitFile;

  const bool onChips = given.Info->parsed() || given.Read->parsed() || given.Upload->parsed() || given.Verify->parsed();
  return onChips ? RunDeviceCommand(given, request, console, command)
                 : RunOtherCommand(given, request, console, command);
}

}  // namespace

int main(int argc, char** argv) {
  const ConsoleSession session;
  return Run(Utf8Arguments(argc, argv), session);
}
