#pragma once
// The operator window's arguments, the same for both faces. The window has
// no command line of its own: in normal use it is started with none, and
// whatever a file association or a shortcut hands it besides the few below
// is ignored, so that the operator always gets the window.
//
//   --simulate, --simulate=block   the simulated block loader (version 11)
//   --simulate=image               the simulated image loader (version 12)
//   --screenshot FILE              render the started window into FILE (PNG)
//                                  and end; a face that renders no pictures
//                                  starts as usual
//
// The simulated chips are paced in real time, so that the progress bar moves
// as it would on a device; without --simulate the device is on USB (the
// backend factory's "auto").

#include <string>
#include <vector>

#include "backends/factory/select_backend.h"

namespace vestrel {

struct WindowArguments {
  BackendChoice Device;              // for OpenBackend
  std::string Screenshot;            // empty: none asked for
  std::vector<std::string> Ignored;  // the arguments not understood, in order
};

// `arguments` in UTF-8 as the program got them, the program's own name first.
// The last --simulate wins.
[[nodiscard]] WindowArguments ReadWindowArguments(const std::vector<std::string>& arguments);

}  // namespace vestrel
