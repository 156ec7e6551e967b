// vestrel-cli upload FILE: the window's upload procedure, the open dialog
// answered by FILE. The file is checked before any device is opened.

#include "cli/cli_window.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/hex.h"
#include "cli/upload_job.h"
#include "procedures/upload.h"
#include "procedures/verify.h"
#include "core/texts.h"
#include "link/commands.h"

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

// The step at which a whole part that reads back wrong stops the upload.
Step CompareStepFor(Step readStep) {
  return readStep == Step::ReadSettingsImage ? Step::CompareSettings : Step::CompareProgram;
}

}  // namespace

DeviceJob UploadJob(const UploadArgs& args, const ImageArgument& argument, Console& console) {
  return [&args, &argument, &console](DeviceContext& c) {
    const bool program = args.parts.Program();
    const bool settings = args.parts.Settings();
    const ImageFileContents& image = argument.image;
    const TImageHeader header = image.Header();

    WindowChoices choices;
    choices.uploadProgram = program;
    choices.uploadSettings = settings;
    choices.openFile = argument.path;
    choices.expectedBytes = ExpectedBytes(header, program, settings);
    CliWindow window(console, c.slot, c.serial, choices);
    DeviceOutcome out;

    // The loader that answered the probe must be of the file's generation
    // before anything is erased; --force leaves it to the device.
    const bool fileImage = IsImageLoader(header.Version);
    if (!args.force && c.startup.Done() && IsImageLoader(c.device.Link.DeviceLink.Version) != fileImage) {
      const std::uint8_t v = c.device.Link.DeviceLink.Version;
      out.outcome.kind = OutcomeKind::FileRefused;
      out.outcome.procedure = Procedure::Upload;
      out.outcome.step = Step::CheckFile;
      out.exitCode = ExitCodeFor(out.outcome);
      out.text = "file: " + GenerationText(fileImage) + ", version " + std::to_string(header.Version) +
                 "; device: " + GenerationText(!fileImage) + " " + VersionText(v) +
                 " (nothing sent; --force sends it anyway)";
      out.json.Add("file", args.file).Add("program", program).Add("settings", settings);
      out.json.Add("refusal", "generation").Add("file_version", static_cast<unsigned>(header.Version));
      out.json.Add("device_version", static_cast<unsigned>(v));
      return out;
    }

    out.outcome = RunUpload(c.device, window);
    out.status = window.Status();  // the upload's own; the read-back below sets its own texts
    const bool written = out.outcome.Done();

    // The image loader takes whole images without reading them back: read
    // each written part back whole and compare, so that the end text holds.
    std::string difference;
    if (written && fileImage && !args.noVerify) {
      const VerifyReport check = RunVerify(c.device, window, image.bytes, program, settings);
      if (!check.outcome.Done()) {
        out.outcome = check.outcome;
        out.outcome.procedure = Procedure::Upload;
        difference = "read-back after writing failed: " + window.Status();
      } else {
        for (const SectionComparison& section : check.sections) {
          if (!section.difference) continue;
          out.outcome = Outcome{};
          out.outcome.kind = OutcomeKind::DeviceFailed;
          out.outcome.procedure = Procedure::Upload;
          out.outcome.step = CompareStepFor(section.part);
          difference = std::string("read-back after writing: ") +
                       (section.part == Step::ReadSettingsImage ? "settings" : "program") + " differs at " +
                       HexAddress(*section.difference);
          break;
        }
      }
      if (!difference.empty()) out.status = difference;
    }
    out.exitCode = ExitCodeFor(out.outcome);
    out.text = !difference.empty()         ? difference
               : !out.status.empty()       ? out.status
               : window.Messages().empty() ? std::string()
                                           : window.Messages().back();
    out.json.Add("file", args.file).Add("program", program).Add("settings", settings);
    if (fileImage && !args.noVerify && written) out.json.Add("verified", difference.empty());
    return out;
  };
}

int RunUploadCommand(const GlobalOptions& options, const UploadArgs& args, Console& console) {
  ImageArgument argument;
  if (const int code =
          LoadImageArgument("upload", args.file, args.parts.Program(), args.parts.Settings(), console, argument);
      code != ExitOk)
    return code;
  Environment environment;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, args.all, environment, targets); code != ExitOk) return code;

  const int code = RunOnDevices(environment, options, console, "upload", targets, UploadJob(args, argument, console));
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
