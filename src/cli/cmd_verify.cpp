// vestrel-cli verify FILE: reads the device and compares it with the file,
// writing nothing; reports the first differing address of each section.

#include <cstdio>

#include "cli/cli_window.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/device_run.h"
#include "cli/exit_codes.h"
#include "cli/image_check.h"
#include "cli/verify_device.h"
#include "link/commands.h"

namespace vestrel::cli {

namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

std::string SectionLine(const SectionComparison& s) {
  const std::uint32_t last = s.length == 0 ? s.deviceStart : s.deviceStart + static_cast<std::uint32_t>(s.length) - 1;
  std::string line = s.name + ": " + s.memory + " memory " + Hex(s.deviceStart) + ".." + Hex(last) + ", " +
                     std::to_string(s.length) + " bytes, ";
  line += s.difference ? "differs at " + Hex(*s.difference) : std::string("same");
  return line;
}

}  // namespace

int RunVerifyCommand(const GlobalOptions& options, const VerifyArgs& args, Console& console) {
  const bool program = args.parts.Program();
  const bool settings = args.parts.Settings();

  CheckedImage image;
  if (const int code = CheckImageArgument(args.file, program, settings, console, image); code != ExitOk) return code;

  Environment environment;
  std::vector<Target> targets;
  if (const int code = PrepareDevices(options, console, false, environment, targets); code != ExitOk) return code;

  const int code = RunOnDevices(environment, options, console, "verify", targets, [&](DeviceContext& c) {
    CliWindow window(console, c.slot, c.serial, WindowChoices{});
    const VerifyOutcome result = VerifyDevice(c.device, window, image.bytes.data(), image.bytes.size(), program,
                                              settings);
    DeviceOutcome out;
    out.exitCode = !result.readAll ? ExitDevice : result.Same() ? ExitOk : ExitDifferent;
    JsonArray sections;
    for (const SectionComparison& s : result.sections) {
      out.text += SectionLine(s) + "\n";
      JsonObject o;
      o.Add("name", s.name).Add("memory", s.memory).Add("device_start", s.deviceStart);
      o.Add("length", static_cast<std::uint64_t>(s.length));
      if (s.difference)
        o.Add("first_difference", *s.difference);
      else
        o.AddNull("first_difference");
      sections.Add(o);
    }
    if (!result.readAll)
      out.text += window.Status();
    else
      out.text += result.Same() ? "same" : "different";
    const bool imageLoader = IsImageLoader(image.header.Version);
    out.json.Add("ok", out.exitCode == ExitOk).Add("exit_code", out.exitCode).Add("status", window.Status());
    out.json.Add("file", args.file).Add("generation", imageLoader ? "image" : "block");
    out.json.Add("same", result.Same()).AddRaw("sections", sections.Text());
    return out;
  });
  return FinishDevices(environment, console, code);
}

}  // namespace vestrel::cli
