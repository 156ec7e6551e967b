#pragma once
// The command line's options, as parsed.

#include <string>

namespace vestrel::cli {

class InterruptWatch;

struct GlobalOptions {
  bool Simulate = false;               // simulated chips: --Simulate, or --backend sim[:LIST]
  std::string SimulateList = "block";  // --Simulate=block|image[,...], short for --backend sim:LIST
  std::string SimState;                // --sim-state FILE
  bool Pace = false;
  std::string Serial;
  std::string Backend = "auto";  // as the backend factory names them: auto|d2xx|libusb|sim[:LIST]
  int LatencyMs = 16;
  bool EventChar = true;  // off with --no-event-char or VESTREL_EVENT_CHAR=0
  bool Trace = false;
  bool Json = false;
  bool Quiet = false;
  std::string LogFile;  // --log FILE: every JSON result line appended
  // Not an option: Ctrl+C and termination requests, watched while a device
  // command runs (interrupt.h).
  const InterruptWatch* Interruption = nullptr;
};

// --program / --settings; neither given means the window's default, program only.
struct PartFlags {
  bool Program = false;
  bool Settings = false;
  bool WantsProgram() const { return Program || !Settings; }
  bool WantsSettings() const { return Settings; }
};

}  // namespace vestrel::cli
