// vestrel-cli upload FILE: the window's upload procedure, the open dialog
// answered by FILE. The file is checked before any device is opened.

#include <algorithm>
#include <cstdio>

#include "cli/cli_window.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/image_check.h"
#include "cli/verify_device.h"
#include "core/texts.h"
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

std::string GenerationText(bool imageLoader) { return imageLoader ? "image loader" : "block loader"; }

std::string HexAddress(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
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
    DeviceOutcome out;

    // The loader that answered the probe must be of the file's generation
    // before anything is erased; --force leaves it to the device.
    const bool fileImage = IsImageLoader(image.header.Version);
    if (!args.force && c.startup.outcome == StartupOutcome::Connected &&
        IsImageLoader(c.device.Link.DeviceLink.Version) != fileImage) {
      const std::uint8_t v = c.device.Link.DeviceLink.Version;
      out.exitCode = ExitFile;
      out.text = "file: " + GenerationText(fileImage) + ", version " + std::to_string(image.header.Version) +
                 "; device: " + GenerationText(!fileImage) + " " + VersionText(v) +
                 " (nothing sent; --force sends it anyway)";
      out.json.Add("ok", false).Add("exit_code", out.exitCode).Add("status", "");
      out.json.Add("file", args.file).Add("program", program).Add("settings", settings);
      out.json.Add("refusal", "generation").Add("file_version", static_cast<unsigned>(image.header.Version));
      out.json.Add("device_version", static_cast<unsigned>(v));
      return out;
    }

    RunUpload(c.device, window);
    const std::string status = window.Status();  // the upload's own; the read-back below sets its own texts
    bool done = status == TextUploadDone && window.Messages().empty();

    // The image loader takes whole images without reading them back: read
    // each written part back whole and compare, so that the end text holds.
    std::string difference;
    if (done && fileImage && !args.noVerify) {
      const VerifyOutcome check =
          VerifyDevice(c.device, window, image.bytes.data(), image.bytes.size(), program, settings);
      if (!check.readAll) {
        difference = "read-back after writing failed: " + window.Status();
      } else {
        for (const SectionComparison& section : check.sections)
          if (section.difference && difference.empty())
            difference = "read-back after writing: " + section.name + " differs at " + HexAddress(*section.difference);
      }
      if (!difference.empty()) done = false;
    }
    const bool fileProblem = IsFileProblem(status) || std::any_of(window.Messages().begin(), window.Messages().end(),
                                                                  [](const std::string& m) { return IsFileProblem(m); });
    out.exitCode = done ? ExitOk : fileProblem ? ExitFile : ExitDevice;
    out.text = !difference.empty() ? difference
               : !status.empty()   ? status
               : window.Messages().empty() ? std::string()
                                           : window.Messages().back();
    out.json.Add("ok", done).Add("exit_code", out.exitCode).Add("status", difference.empty() ? status : difference);
    out.json.Add("file", args.file).Add("program", program).Add("settings", settings);
    if (fileImage && !args.noVerify && status == TextUploadDone) out.json.Add("verified", difference.empty());
    return out;
  });
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
