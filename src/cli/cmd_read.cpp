// vestrel-cli read -o FILE: the window's read-back procedure, the save
// dialog answered by FILE (with --all, FILE with each serial number inserted
// before the extension). A file is written only when every part was read.
// FILE "-" is standard output: the image is written there once it is whole
// (the texts then go to standard error).

#include <filesystem>
#include <system_error>

#include "cli/cli_window.h"
#include "files/file_system.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "procedures/read_back.h"
#include "core/texts.h"

namespace vestrel::cli {

namespace {

// "out.p572" and SIM00001 give "out-SIM00001.p572".
std::string PathForSerial(const std::string& path, const std::string& serial) {
  const std::filesystem::path p = files::PathFromUtf8(path);
  std::filesystem::path stem = p.stem();
  stem += files::PathFromUtf8("-" + serial);
  stem += p.extension();
  return files::Utf8FromPath(p.parent_path() / stem);
}

// The folder the file goes into must exist before anything is read.
bool FolderExists(const std::string& path) {
  std::filesystem::path folder = files::PathFromUtf8(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

int RunReadCommand(const GlobalOptions& options, const ReadArgs& args, Console& console) {
  const bool program = args.parts.Program();
  const bool settings = args.parts.Settings();
  const std::string cannotCreate = FileMessage(OutcomeKind::SaveFailed, Step::Save);
  const bool toOutput = IsStandardStream(args.output);
  SpoolFolder spool;
  std::string target = args.output;
  if (toOutput) {
    std::string error;
    if (!spool.Make(&error)) return Fail(console, ExitFile, "standard output: " + cannotCreate + " (" + error + ")");
    target = spool.File("read.p572");
  }
  if (NameIsADevice(target))
    return Fail(console, ExitFile, args.output + ": " + cannotCreate + " (a name Windows keeps for a device)");
  if (!FolderExists(target)) return Fail(console, ExitFile, args.output + ": " + cannotCreate + " (no such folder)");
  std::error_code ec;
  if (std::filesystem::is_directory(files::PathFromUtf8(target), ec))
    return Fail(console, ExitFile, args.output + ": " + cannotCreate + " (is a directory)");

  RemoveOnAbort(options, spool);

  Environment environment;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, args.all, environment, targets); code != ExitOk) return code;

  const int code = RunOnDevices(environment, options, console, "read", targets, [&](DeviceContext& c) {
    WindowChoices choices;
    choices.readProgram = program;
    choices.readSettings = settings;
    choices.saveFile = args.all ? PathForSerial(target, c.serial) : target;
    const std::string shownFile = toOutput ? args.output : choices.saveFile;
    CliWindow window(console, c.slot, c.serial, choices);

    DeviceOutcome out;
    out.outcome = RunReadBack(c.device, window);
    out.exitCode = ExitCodeFor(out.outcome);
    out.status = window.Status();
    out.text = out.status;
    const std::string message = MessageText(out.outcome);
    if (!message.empty()) {
      out.text += ": " + message + " " + shownFile;
      out.json.Add("message", message);
    }
    // Standard output gets the image only once it is whole and saved.
    std::string outputError;
    if (toOutput && out.outcome.Done() && !CopyToStandardOutput(choices.saveFile, &outputError)) {
      out.outcome = Outcome{};
      out.outcome.kind = OutcomeKind::SaveFailed;
      out.outcome.procedure = Procedure::ReadBack;
      out.outcome.step = Step::Save;
      out.exitCode = ExitCodeFor(out.outcome);
      out.text += ": " + cannotCreate + " (standard output: " + outputError + ")";
      out.json.Add("message", cannotCreate + " (standard output: " + outputError + ")");
    }
    out.json.Add("file", shownFile).Add("program", program).Add("settings", settings);
    if (out.outcome.Done()) out.json.Add("bytes", static_cast<std::uint64_t>(out.outcome.bytes));
    return out;
  });
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
