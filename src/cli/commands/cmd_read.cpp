// vestrel-cli read -o FILE: the window's read-back procedure, the save
// dialog answered by FILE (with --all, FILE with each serial number inserted
// before the extension). A file is written only when every part was read.
// FILE "-" is standard output: the image is written there once it is whole
// (the texts then go to standard error).

#include <filesystem>
#include <system_error>

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "cli/output/cli_window.h"
#include "cli/output/shown_text.h"
#include "cli/platform/platform.h"
#include "cli/platform/standard_streams.h"
#include "core/texts.h"
#include "files/file_system.h"
#include "procedures/read_back.h"

namespace vestrel::cli {

namespace {

// "out.p572" and SIM00001 give "out-SIM00001.p572"; of a serial number
// only the characters safe in any file name are kept.
std::string PathForSerial(const std::string& path, const std::string& serial) {
  const std::filesystem::path p = files::PathFromUtf8(path);
  std::filesystem::path stem = p.stem();
  std::string part = "-";
  part += FileNamePart(serial);  // not "-" + ...: GCC 12 warns wrongly of overlapping copies there
  stem += files::PathFromUtf8(part);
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
  const bool program = args.Parts.WantsProgram();
  const bool settings = args.Parts.WantsSettings();
  const std::string cannotCreate = MessageText(Outcome::SaveFailed(Procedure::ReadBack));
  const bool toOutput = IsStandardStream(args.Output);
  StreamCopyFolder spool(WatchScratch(options));
  std::string target = args.Output;
  if (toOutput) {
    if (const Status made = spool.Make(); !made)
      return Fail(console, ExitFile, "standard output: " + cannotCreate + " (" + made.Reason() + ")");
    target = spool.File("read.p572");
  }
  if (NameIsADevice(target))
    return Fail(console, ExitFile, Shown(args.Output) + ": " + cannotCreate + " (a name Windows keeps for a device)");
  if (!FolderExists(target))
    return Fail(console, ExitFile, Shown(args.Output) + ": " + cannotCreate + " (no such folder)");
  std::error_code ec;
  if (std::filesystem::is_directory(files::PathFromUtf8(target), ec))
    return Fail(console, ExitFile, Shown(args.Output) + ": " + cannotCreate + " (is a directory)");

  CommandBackend backend;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, args.All, backend, targets); code != ExitOk) return code;

  return RunOnDevices(backend, options, console, "read", targets, [&](DeviceContext& c) {
    WindowChoices choices;
    choices.ReadProgram = program;
    choices.ReadSettings = settings;
    choices.SaveFile = args.All ? PathForSerial(target, c.Serial) : target;
    choices.SaveTemporary = WatchScratch(options);
    const std::string shownFile = toOutput ? args.Output : choices.SaveFile;
    CliWindow window(console, c.Slot, c.Serial, choices);

    DeviceOutcome out(RunReadBack(c.Device, window));
    out.ExitCode = ExitCodeFor(out.Outcome);
    out.Status = window.Status();
    out.Text = out.Status;
    const std::string message = MessageText(out.Outcome);
    if (!message.empty()) {
      out.Text += ": " + message + " " + Shown(shownFile);
      out.Json.Add("message", message);
    }
    // Why the file could not be written, beside the operator's text.
    if (!out.Outcome.Reason().empty()) {
      out.Text += " (" + out.Outcome.Reason() + ")";
      out.Json.Add("reason", out.Outcome.Reason());
    }
    // Standard output gets the image only once it is whole and saved.
    if (const Status copied = toOutput && out.Outcome.Done() ? CopyToStandardOutput(choices.SaveFile) : Status{};
        !copied) {
      out.Outcome = Outcome::SaveFailed(Procedure::ReadBack);
      out.ExitCode = ExitCodeFor(out.Outcome);
      out.Text += ": " + cannotCreate + " (standard output: " + copied.Reason() + ")";
      out.Json.Add("message", cannotCreate + " (standard output: " + copied.Reason() + ")");
    }
    out.Json.Add("file", shownFile).Add("program", program).Add("settings", settings);
    if (out.Outcome.Done()) out.Json.Add("bytes", static_cast<std::uint64_t>(out.Outcome.Bytes()));
    return out;
  });
}

}  // namespace vestrel::cli
