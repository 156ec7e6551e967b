#include "cli/command_support.h"

#include "cli/exit_codes.h"

namespace vestrel::cli {

int Fail(Console& console, int code, const std::string& text) {
  console.Error("vestrel-cli: " + text);
  return code;
}

int PrepareDevices(const GlobalOptions& options, Console& console, bool all, Environment& environment,
                   std::vector<Target>& targets) {
  std::string error;
  if (!environment.Make(options, &error))
    return Fail(console, environment.StateFileRefused() ? ExitFile : ExitDevice, error);
  if (!ResolveTargets(environment, options, all, targets, &error)) return Fail(console, ExitDevice, error);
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

int CheckImageArgument(const std::string& file, bool program, bool settings, Console& console, CheckedImage& image) {
  image = ReadImageForCheck(file);
  if (!image.opened) return Fail(console, ExitFile, file + ": Файл не удается открыть (" + image.error + ")");
  if (const std::string refusal = UploadRefusal(image, program, settings); !refusal.empty())
    return Fail(console, ExitFile, file + ": " + refusal);
  return ExitOk;
}

}  // namespace vestrel::cli
