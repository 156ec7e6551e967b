// vestrel-cli upload FILE: the window's upload procedure on FILE, read and
// checked once before any device is opened; the procedure takes those bytes
// (no dialog, no second reading).

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "cli/commands/upload_job.h"
#include "cli/output/cli_window.h"
#include "core/texts.h"
#include "link/commands.h"
#include "procedures/upload.h"

namespace vestrel::cli {

namespace {

// What a block-loader upload moves: each section written and read back
// (settings from byte 10). The image loader reports no progress.
long long ExpectedBytes(const TImageHeader& h, bool program, bool settings) {
  if (IsImageLoader(h.Version)) return 0;
  long long bytes = 0;
  if (program) bytes += 2LL * (h.TableLength + h.ProgramLength);
  if (settings) bytes += 2LL * static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart);
  return bytes;
}

std::string GenerationText(bool imageLoader) {
  return imageLoader ? "image loader" : "block loader";
}

// The image loader's read-back after writing ran (to its end or to a failure).
bool ReadBackRan(const Outcome& o) {
  switch (o.Step()) {
    case Step::ReadProgramImage:
    case Step::ReadSettingsImage:
    case Step::CompareProgram:
    case Step::CompareSettings:
      return true;
    default:
      return o.Done();
  }
}

}  // namespace

DeviceJob UploadJob(const UploadArgs& args, const ImageArgument& argument, Console& console) {
  return [&args, &argument, &console](DeviceContext& c) {
    const bool program = args.Parts.WantsProgram();
    const bool settings = args.Parts.WantsSettings();
    const ImageFileContents& image = argument.Image;
    const TImageHeader header = image.Header();

    const bool fileImage = IsImageLoader(header.Version);
    UploadOptions upload;
    upload.CheckGeneration = !args.Force;  // --force leaves it to the device
    upload.ReadBackImages = !args.NoVerify;

    WindowChoices choices;
    choices.UploadProgram = program;
    choices.UploadSettings = settings;
    choices.ExpectedBytes = ExpectedBytes(header, program, settings);
    CliWindow window(console, c.Slot, c.Serial, choices);
    DeviceOutcome out(RunUpload(c.Device, window, image.Bytes, upload));
    out.ExitCode = ExitCodeFor(out.Outcome);
    out.Status = window.Status();
    out.Text = !out.Status.empty() ? out.Status : window.Messages().empty() ? std::string() : window.Messages().back();
    out.Json.Add("file", args.File).Add("program", program).Add("settings", settings);
    if (out.Outcome.Refusal() == UploadRefusal::OtherGeneration) {
      const std::uint8_t v = out.Outcome.Version().value_or(0);
      out.Text += " (file: " + GenerationText(fileImage) + ", version " + std::to_string(header.Version) +
                  "; device: " + GenerationText(!fileImage) + " " + VersionText(v) +
                  "; nothing sent, --force sends it anyway)";
      out.Json.Add("refusal", "generation").Add("file_version", static_cast<unsigned>(header.Version));
      out.Json.Add("device_version", static_cast<unsigned>(v));
    }
    if (fileImage && upload.ReadBackImages && ReadBackRan(out.Outcome)) out.Json.Add("verified", out.Outcome.Done());
    return out;
  };
}

int RunUploadCommand(const GlobalOptions& options, const UploadArgs& args, Console& console) {
  ImageArgument argument;
  if (const int code = LoadImageArgument(options, "upload", args.File, args.Parts.WantsProgram(),
                                         args.Parts.WantsSettings(), console, argument);
      code != ExitOk)
    return code;
  CommandBackend backend;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, args.All, backend, targets); code != ExitOk) return code;

  return RunOnDevices(backend, options, console, "upload", targets, UploadJob(args, argument, console));
}

}  // namespace vestrel::cli
