// vestrel-cli upload FILE: the window's upload procedure, the open dialog
// answered by FILE. The file is checked before any device is opened.

#include "cli/cli_window.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/upload_job.h"
#include "procedures/upload.h"
#include "core/texts.h"
#include "link/commands.h"

namespace vestrel::cli {

namespace {

// What a block-loader upload moves: each section written and read back
// (settings from byte 10). The image loader reports no progress.
long long ExpectedBytes(const TImageHeader& h, bool program, bool settings) {
  // Returns 0 for the image loader before any length is looked at.
  if (IsImageLoader(h.Version)) return 0;
  long long bytes = 0;
  // Twice the length, once for writing and once for reading back: tables of 100 and a program of
  // 200 bytes count as 2 * 300 = 600.
  if (program) bytes += 2LL * (h.TableLength + h.ProgramLength);
  // The cast keeps the difference in 16 bits, so it is never negative. With writing from byte 10,
  // a settings length of 110 counts as 2 * 100 = 200.
  if (settings) bytes += 2LL * static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart);
  return bytes;
}

std::string GenerationText(bool imageLoader) {
  return imageLoader ? "image loader" : "block loader";
}

// The image loader's read-back after writing ran (to its end or to a failure).
bool ReadBackRan(const Outcome& o) {
  switch (o.step) {
    case Step::ReadProgramImage:
    case Step::ReadSettingsImage:
    case Step::CompareProgram:
    case Step::CompareSettings:
      return true;
    default:
      // At any other step only a finished upload counts, so a failure while writing gives false.
      return o.Done();
  }
}

}  // namespace

// The returned job keeps references to args, argument and console, so all three must outlive its
// last run. RunUploadCommand meets this by holding argument in its own frame around RunOnDevices.
DeviceJob UploadJob(const UploadArgs& args, const ImageArgument& argument, Console& console) {
  return [&args, &argument, &console](DeviceContext& c) {
    const bool program = args.parts.Program();
    const bool settings = args.parts.Settings();
    const ImageFileContents& image = argument.image;
    const TImageHeader header = image.Header();

    const bool fileImage = IsImageLoader(header.Version);
    UploadOptions upload;
    upload.CheckGeneration = !args.force;  // --force leaves it to the device
    upload.ReadBackImages = !args.noVerify;

    WindowChoices choices;
    choices.uploadProgram = program;
    choices.uploadSettings = settings;
    choices.openFile = argument.path;
    choices.expectedBytes = ExpectedBytes(header, program, settings);
    CliWindow window(console, c.slot, c.serial, choices);
    DeviceOutcome out;
    out.outcome = RunUpload(c.device, window, upload);
    out.exitCode = ExitCodeFor(out.outcome);
    out.status = window.Status();
    // With an empty status the window's latest message is used, and with no messages either the
    // text stays empty.
    out.text = !out.status.empty() ? out.status : window.Messages().empty() ? std::string() : window.Messages().back();
    out.json.Add("file", args.file).Add("program", program).Add("settings", settings);
    // This refusal means that file and device are of opposite generations, which is why the
    // device's can be named as !fileImage. A version missing from the outcome is shown as 0.
    if (out.outcome.refusal == UploadRefusal::OtherGeneration) {
      const std::uint8_t v = out.outcome.version.value_or(0);
      out.text += " (file: " + GenerationText(fileImage) + ", version " + std::to_string(header.Version) +
                  "; device: " + GenerationText(!fileImage) + " " + VersionText(v) +
                  "; nothing sent, --force sends it anyway)";
      out.json.Add("refusal", "generation").Add("file_version", static_cast<unsigned>(header.Version));
      out.json.Add("device_version", static_cast<unsigned>(v));
    }
    // The field is left out, not set to false, when no comparison took place: for a block-loader
    // file, with --no-verify, or after a failure before the read-back.
    if (fileImage && upload.ReadBackImages && ReadBackRan(out.outcome)) out.json.Add("verified", out.outcome.Done());
    return out;
  };
}

int RunUploadCommand(const GlobalOptions& options, const UploadArgs& args, Console& console) {
  ImageArgument argument;
  if (const int code =
          LoadImageArgument("upload", args.file, args.parts.Program(), args.parts.Settings(), console, argument);
      code != ExitOk)
    return code;
  // Registered before any device is prepared, so a spooled copy of standard input is covered for
  // the whole run.
  RemoveOnAbort(options, argument.spool);
  Environment environment;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, args.all, environment, targets); code != ExitOk) return code;

  const int code = RunOnDevices(environment, options, console, "upload", targets, UploadJob(args, argument, console));
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
