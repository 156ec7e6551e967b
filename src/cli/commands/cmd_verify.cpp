// vestrel-cli verify FILE: reads the device and compares it with the file,
// writing nothing; reports the first differing address of each section.

#include "cli/commands/command_support.h"
#include "cli/commands/commands.h"
#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "cli/output/cli_window.h"
#include "cli/output/hex.h"
#include "link/commands.h"
#include "procedures/verify.h"

namespace vestrel::cli {

namespace {

// Compares an image file with one device's memory and reports section by section. The file is
// loaded before a device is prepared, so a bad file ends the command early. RunVerify then does
// the reading and comparing inside the per-device callback, and its report becomes text lines, a
// JSON array and an exit code. The helpers here turn a section's step into its printed name,
// memory and address range.
const char* SectionName(Step part) {
  switch (part) {
    case Step::ReadTables:
      return "tables";
    case Step::ReadSettings:
    case Step::ReadSettingsImage:
      return "settings";
    default:
      return "program";
  }
}

// Tables lie in program memory, so ReadTables gives "program" here although SectionName names it
// apart.
const char* MemoryName(Step part) {
  return part == Step::ReadSettings || part == Step::ReadSettingsImage ? "settings" : "program";
}

std::string SectionLine(const SectionComparison& s) {
  // The printed range includes its last address: 16 bytes from 0x100 end at 0x10F. An empty
  // section shows its start twice, since start - 1 would wrap around at address 0.
  const std::uint32_t last = s.Length == 0 ? s.DeviceStart : s.DeviceStart + static_cast<std::uint32_t>(s.Length) - 1;
  std::string line = std::string(SectionName(s.Part)) + ": " + MemoryName(s.Part) + " memory " +
                     HexAddress(s.DeviceStart) + ".." + HexAddress(last) + ", " + std::to_string(s.Length) + " bytes, ";
  line += s.Difference ? "differs at " + HexAddress(*s.Difference) : std::string("same");
  return line;
}

}  // namespace

int RunVerifyCommand(const GlobalOptions& options, const VerifyArgs& args, Console& console) {
  const bool program = args.Parts.WantsProgram();
  const bool settings = args.Parts.WantsSettings();

  ImageArgument argument;
  if (const int code = LoadImageArgument(options, "verify", args.File, program, settings, console, argument);
      code != ExitOk)
    return code;
  const ImageFileContents& image = argument.Image;

  CommandBackend backend;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, false, backend, targets); code != ExitOk) return code;

  return RunOnDevices(backend, options, console, "verify", targets, [&](DeviceContext& c) {
    CliWindow window(console, c.Slot, c.Serial, WindowChoices{});
    const VerifyReport result = RunVerify(c.Device, window, image.Bytes, program, settings);
    DeviceOutcome out(result.Outcome);
    // Done means the comparison ran to its end, not that the contents match. An unfinished run
    // takes its outcome's code, and only a finished one is judged ExitOk or ExitDifferent.
    out.ExitCode = !result.Outcome.Done() ? ExitCodeFor(result.Outcome) : result.Same() ? ExitOk : ExitDifferent;
    out.Status = window.Status();
    JsonArray sections;
    for (const SectionComparison& s : result.Sections) {
      out.Text += SectionLine(s) + "\n";
      sections.Add(JsonObject()
                       .Add("name", SectionName(s.Part))
                       .Add("memory", MemoryName(s.Part))
                       .Add("device_start", s.DeviceStart)
                       .Add("length", static_cast<std::uint64_t>(s.Length))
                       .AddOptional("first_difference", s.Difference));
    }
    // Sections already in the report keep their lines above, even when the run did not finish; the
    // window's status then replaces the verdict.
    if (!result.Outcome.Done())
      out.Text += out.Status;
    else
      out.Text += result.Same() ? "same" : "different";
    const bool imageLoader = IsImageLoader(image.Header().Version);
    out.Json.Add("file", args.File).Add("generation", imageLoader ? "image" : "block");
    out.Json.Add("same", result.Same()).Add("sections", sections);
    return out;
  });
}

}  // namespace vestrel::cli
