// vestrel-cli upload FILE: the window's upload procedure, the open dialog
// answered by FILE. The file is checked before any device is opened.

#include <algorithm>

#include "cli/cli_window.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/image_check.h"
#include "image/upload_checks.h"
#include "link/commands.h"
#include "core/procedures/upload.h"

namespace vestrel::cli {

namespace {

// Status texts and messages that blame the file rather than the device.
bool IsFileProblem(const std::string& text) {
  static const char* const FileTexts[] = {
      "Файл не удается открыть", "Выбранный файл не содержит кода программы",
      "Выбранный файл не содержит данных настройки", TextFileShorterThanHeader, TextFileShorterThanDeclared,
      TextSettingsTooShort, TextSectionTooLong};
  return std::any_of(std::begin(FileTexts), std::end(FileTexts), [&](const char* t) { return text == t; });
}

// What a block-loader upload moves: each section written and read back
// (settings from byte 10). The image loader reports no progress.
long long ExpectedBytes(const TImageHeader& h, bool program, bool settings) {
  if (IsImageLoader(h.Version)) return 0;
  long long bytes = 0;
  if (program) bytes += 2LL * (h.TableLength + h.ProgramLength);
  if (settings) bytes += 2LL * static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart);
  return bytes;
}

}  // namespace

int RunUploadCommand(const GlobalOptions& options, const UploadArgs& args, Console& console) {
  const bool program = args.parts.Program();
  const bool settings = args.parts.Settings();

  CheckedImage image;
  if (const int code = CheckImageArgument(args.file, program, settings, console, image); code != ExitOk) return code;

  Environment environment;
  std::vector<Target> targets;
  if (const int code = PrepareDevices(options, console, args.all, environment, targets); code != ExitOk)
    return code;

  const int code = RunOnDevices(environment, options, console, "upload", targets, [&](DeviceContext& c) {
    WindowChoices choices;
    choices.uploadProgram = program;
    choices.uploadSettings = settings;
    choices.openFile = args.file;
    choices.expectedBytes = ExpectedBytes(image.header, program, settings);
    CliWindow window(console, c.slot, c.serial, choices);
    RunUpload(c.device, window);

    DeviceOutcome out;
    const std::string& status = window.Status();
    const bool done = status == TextUploadDone && window.Messages().empty();
    const bool fileProblem = IsFileProblem(status) || std::any_of(window.Messages().begin(), window.Messages().end(),
                                                                  [](const std::string& m) { return IsFileProblem(m); });
    out.exitCode = done ? ExitOk : fileProblem ? ExitFile : ExitDevice;
    out.text = !status.empty() ? status : window.Messages().empty() ? std::string() : window.Messages().back();
    out.json.Add("ok", done).Add("exit_code", out.exitCode).Add("status", status);
    out.json.Add("file", args.file).Add("program", program).Add("settings", settings);
    return out;
  });
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
