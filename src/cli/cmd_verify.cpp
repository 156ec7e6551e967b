// vestrel-cli verify FILE: reads the device and compares it with the file,
// writing nothing; reports the first differing address of each section.

#include "cli/cli_window.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/hex.h"
#include "procedures/verify.h"
#include "link/commands.h"

namespace vestrel::cli {

namespace {

// Steps without a case of their own count as program, so a new step for another section needs a
// case here and a matching test in MemoryName.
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

// Tables share the program memory, so this gives "program" for them although SectionName tells
// them apart.
const char* MemoryName(Step part) {
  return part == Step::ReadSettings || part == Step::ReadSettingsImage ? "settings" : "program";
}

std::string SectionLine(const SectionComparison& s) {
  // The range shown includes its last address: start 0x100 and length 16 end at 0x10F. An empty
  // section repeats its start, because subtracting one from a start of 0 would wrap to 0xFFFFFFFF.
  const std::uint32_t last = s.length == 0 ? s.deviceStart : s.deviceStart + static_cast<std::uint32_t>(s.length) - 1;
  std::string line = std::string(SectionName(s.part)) + ": " + MemoryName(s.part) + " memory " +
                     HexAddress(s.deviceStart) + ".." + HexAddress(last) + ", " + std::to_string(s.length) + " bytes, ";
  line += s.difference ? "differs at " + HexAddress(*s.difference) : std::string("same");
  return line;
}

}  // namespace

int RunVerifyCommand(const GlobalOptions& options, const VerifyArgs& args, Console& console) {
  const bool program = args.parts.Program();
  const bool settings = args.parts.Settings();

  ImageArgument argument;
  // The file must pass the same checks as for an upload of the chosen parts, so an unusable file
  // ends the command before a device is opened.
  if (const int code = LoadImageArgument("verify", args.file, program, settings, console, argument); code != ExitOk)
    return code;
  const ImageFileContents& image = argument.image;

  RemoveOnAbort(options, argument.spool);

  Environment environment;
  std::vector<DeviceTarget> targets;
  if (const int code = PrepareDevices(options, console, false, environment, targets); code != ExitOk) return code;

  const int code = RunOnDevices(environment, options, console, "verify", targets, [&](DeviceContext& c) {
    CliWindow window(console, c.slot, c.serial, WindowChoices{});
    const VerifyReport result = RunVerify(c.device, window, image.bytes, program, settings);
    DeviceOutcome out;
    out.outcome = result.outcome;
    // Done is tested first, so a run that broke off returns its failure code and never
    // ExitDifferent, which is kept for a finished comparison that found a difference.
    out.exitCode = !result.outcome.Done() ? ExitCodeFor(result.outcome) : result.Same() ? ExitOk : ExitDifferent;
    out.status = window.Status();
    JsonArray sections;
    // The loop does not look at the outcome, so sections held in the report are listed after a
    // failure too.
    for (const SectionComparison& s : result.sections) {
      out.text += SectionLine(s) + "\n";
      sections.Add(JsonObject()
                       .Add("name", SectionName(s.part))
                       .Add("memory", MemoryName(s.part))
                       .Add("device_start", s.deviceStart)
                       .Add("length", static_cast<std::uint64_t>(s.length))
                       .AddOptional("first_difference", s.difference));
    }
    // Every section line ends with a newline, which puts the closing verdict or the failure's
    // status on a line of its own.
    if (!result.outcome.Done())
      out.text += out.status;
    else
      out.text += result.Same() ? "same" : "different";
    const bool imageLoader = IsImageLoader(image.Header().Version);
    out.json.Add("file", args.file).Add("generation", imageLoader ? "image" : "block");
    out.json.Add("same", result.Same()).Add("sections", sections);
    return out;
  });
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
