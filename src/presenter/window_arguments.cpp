/*
 * Sorts the arguments in one left-to-right pass that rejects nothing: each sets a field of the
 * result or joins Ignored.
 */
#include "presenter/window_arguments.h"

namespace vestrel {

namespace {

BackendChoice SimulatedChip(const char* name) {
  BackendChoice choice;
  choice.Name = name;
  choice.Paced = true;
  return choice;
}

}  // namespace

WindowArguments ReadWindowArguments(const std::vector<std::string>& arguments) {
  WindowArguments read;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--simulate" || argument == "--simulate=block") {
      read.Device = SimulatedChip("sim:block");
    } else if (argument == "--simulate=image") {
      read.Device = SimulatedChip("sim:image");
    } else if (argument == "--screenshot" && i + 1 < arguments.size()) {
      // The increment consumes the value, so "--screenshot --simulate" names a file and simulates
      // nothing; a final --screenshot has no value and goes to Ignored.
      read.Screenshot = arguments[++i];
    } else {
      read.Ignored.push_back(argument);
    }
  }
  return read;
}

}  // namespace vestrel
