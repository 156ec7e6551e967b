#include "cli/command_support.h"

#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/interrupt.h"
#include "core/texts.h"
#include "image/upload_checks.h"

namespace vestrel::cli {

std::string FileMessage(OutcomeKind kind, Step step) {
  Outcome o;
  o.kind = kind;
  o.procedure = step == Step::Save ? Procedure::ReadBack : Procedure::Upload;
  o.step = step;
  return MessageText(o);
}

int Fail(Console& console, int code, const std::string& text) {
  console.Error("vestrel-cli: " + text);
  return code;
}

void RemoveOnAbort(const GlobalOptions& options, const SpoolFolder& spool) {
  if (options.interruption == nullptr) return;
  if (!spool.Path().empty()) options.interruption->RemoveOnAbort(spool.Path());
}

int PrepareDevices(const GlobalOptions& options, Console& console, bool all, Environment& environment,
                   std::vector<DeviceTarget>& targets) {
  std::string error;
  if (!environment.Make(options, &error)) {
    if (environment.StateFileRefused()) return Fail(console, ExitFile, error);
    return Fail(console, ExitDevice, error + "\n" + DoctorHint());
  }
  if (!ChooseTargets(environment.Chips(), options.serial, all, targets, &error))
    return Fail(console, ExitDevice, error);
  return ExitOk;
}

int FinishDevices(Environment& environment, Console& console, int exitCode) {
  std::string error;
  if (!environment.SaveSimulation(&error)) {
    Fail(console, ExitFile, "cannot save the simulated devices' state: " + error);
    if (exitCode == ExitOk) return ExitFile;
  }
  return exitCode;
}

int ImageArgumentPath(const std::string& file, Console& console, SpoolFolder& spool, std::string& path) {
  if (!IsStandardStream(file)) {
    path = file;
    return ExitOk;
  }
  std::string error;
  if (!spool.Make(&error) || !SpoolStandardInput(spool.File("input.p572"), &error))
    return Fail(console, ExitFile,
                "standard input: " + FileMessage(OutcomeKind::FileRefused, Step::OpenFile) + " (" + error + ")");
  path = spool.File("input.p572");
  return ExitOk;
}

int LoadImageArgument(const std::string& command, const std::string& file, bool program, bool settings,
                      Console& console, ImageArgument& argument) {
  if (const int code = ImageArgumentPath(file, console, argument.spool, argument.path); code != ExitOk) return code;
  ImageFileContents& image = argument.image;
  Outcome refused;
  refused.kind = OutcomeKind::FileRefused;
  refused.procedure = Procedure::Upload;
  const bool device = NameIsADevice(argument.path);
  if (!device) image = ReadImageFile(argument.path);
  std::string why;
  if (device) {
    refused.step = Step::OpenFile;
    why = MessageText(refused) + " (a name Windows keeps for a device)";
  } else if (!image.opened) {
    refused.step = Step::OpenFile;
    why = MessageText(refused) + " (" + image.error + ")";
  } else {
    refused.step = Step::CheckFile;
    refused.refusal = CheckUpload(image.Header(), image.bytes.size(), program, settings);
    if (refused.refusal == UploadRefusal::None) return ExitOk;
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
