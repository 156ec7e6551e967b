/*
 * Holds the steps around a device command: loading and checking the image file, making the backend
 * and choosing devices, and saving simulated state at the end. Failures are printed where they are
 * found and come back as exit codes, so a caller returns at once on anything but ExitOk. Loading
 * the file before PrepareDevices means a refused file touches no device. FinishDevices belongs
 * after the run, because it takes the run's exit code and may replace it.
 */
#include "cli/command_support.h"

#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/interrupt.h"
#include "core/texts.h"
#include "image/upload_checks.h"

namespace vestrel::cli {

// The completed outcome is only a carrier: its kind and step are overwritten so that MessageText
// supplies the wording. Step::Save is filed under ReadBack, every other step under Upload.
std::string FileMessage(OutcomeKind kind, Step step) {
  Outcome o = Outcome::Completed(step == Step::Save ? Procedure::ReadBack : Procedure::Upload);
  o.Kind = kind;
  o.Step = step;
  return MessageText(o);
}

int Fail(Console& console, int code, const std::string& text) {
  console.Error("vestrel-cli: " + text);
  return code;
}

// Does nothing without an interruption handler or while the spool has no path, so callers need not
// know whether standard input was used.
void RemoveOnAbort(const GlobalOptions& options, const StreamCopyFolder& spool) {
  if (options.Interruption == nullptr) return;
  if (!spool.Path().empty()) options.Interruption->RemoveOnAbort(spool.Path());
}

int PrepareDevices(const GlobalOptions& options, Console& console, bool all, CommandBackend& backend,
                   std::vector<DeviceTarget>& targets) {
  if (const Status made = backend.Make(options); !made) {
    // A refused state file counts as a file error and gets no doctor hint, unlike other failures
    // to make the backend.
    if (backend.StateFileRefused()) return Fail(console, ExitFile, made.Reason());
    return Fail(console, ExitDevice, made.Reason() + "\n" + DoctorHint());
  }
  Result<std::vector<DeviceTarget>> chosen = ChooseTargets(backend.Chips(), options.Serial, all);
  if (!chosen) return Fail(console, ExitDevice, chosen.Reason());
  targets = std::move(chosen).Value();
  return ExitOk;
}

int FinishDevices(CommandBackend& backend, Console& console, int exitCode) {
  // A failed save is printed in every case but changes only a successful code: ExitOk becomes
  // ExitFile, while ExitDevice stays as it is and keeps the earlier failure visible.
  if (const Status saved = backend.SaveSimulation(); !saved) {
    Fail(console, ExitFile, "cannot save the simulated devices' state: " + saved.Reason());
    if (exitCode == ExitOk) return ExitFile;
  }
  return exitCode;
}

int ImageArgumentPath(const std::string& file, Console& console, StreamCopyFolder& spool, std::string& path) {
  if (!IsStandardStream(file)) {
    path = file;
    return ExitOk;
  }
  Status copied = spool.Make();
  // Copying is tried only once the folder exists, so the reason printed below belongs to the first
  // step that failed.
  if (copied) copied = SpoolStandardInput(spool.File("input.p572"));
  if (!copied)
    return Fail(
        console, ExitFile,
        "standard input: " + FileMessage(OutcomeKind::FileRefused, Step::OpenFile) + " (" + copied.Reason() + ")");
  path = spool.File("input.p572");
  return ExitOk;
}

int LoadImageArgument(const std::string& command, const std::string& file, bool program, bool settings,
                      Console& console, ImageArgument& argument) {
  if (const int code = ImageArgumentPath(file, console, argument.Spool, argument.Path); code != ExitOk) return code;
  ImageFileContents& image = argument.Image;
  // Starts as a failure to open and is replaced by the CheckFile outcome once the file has been
  // read, so the code at the end can report either from one variable.
  Outcome refused = Outcome::FileRefused(Procedure::Upload, Step::OpenFile);
  const bool device = NameIsADevice(argument.Path);
  // A reserved device name is never opened; the empty Failure only fills read, and the device
  // branch below supplies the reason.
  Result<ImageFileContents> read = device ? Result<ImageFileContents>(Failure{}) : ReadImageFile(argument.Path);
  if (read) image = std::move(read.Value());
  std::string why;
  if (device) {
    why = MessageText(refused) + " (a name Windows keeps for a device)";
  } else if (!read) {
    why = MessageText(refused) + " (" + read.Reason() + ")";
  } else {
    refused = Outcome::FileRefused(Procedure::Upload, Step::CheckFile,
                                   CheckUpload(image.Header(), image.Bytes.size(), program, settings));
    // The only way to succeed: the file was read and the check found nothing to refuse.
    if (refused.Refusal == UploadRefusal::None) return ExitOk;
    why = StatusText(refused);
  }
  console.Event(JsonObject()
                    .Add("event", "result")
                    .Add("command", command)
                    .Append(OutcomeJson(refused, ExitFile, StatusText(refused)))
                    .Add("file", file));
  return Fail(console, ExitFile, file + ": " + why);
}

}  // namespace vestrel::cli
