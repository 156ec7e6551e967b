#pragma once
// The command line's options, as parsed.

#include <string>

namespace vestrel::cli {

class InterruptWatch;

struct GlobalOptions {
  bool simulate = false;               // simulated chips: --simulate, or --backend sim[:LIST]
  std::string simulateList = "block";  // --simulate=block|image[,...], short for --backend sim:LIST
  std::string simState;                // --sim-state FILE
  bool pace = false;
  std::string serial;
  std::string backend = "auto";  // as the backend factory names them: auto|d2xx|libusb|sim[:LIST]
  int latencyMs = 16;
  bool trace = false;
  bool json = false;
  bool quiet = false;
  std::string logFile;  // --log FILE: every JSON result line appended
  // Not an option: Ctrl+C and termination requests, watched while a device
  // command runs (interrupt.h).
  const InterruptWatch* interruption = nullptr;
};

// --program / --settings; neither given means the window's default, program only.
struct PartFlags {
  bool program = false;
  bool settings = false;
  bool Program() const { return program || !settings; }
  bool Settings() const { return settings; }
};

}  // namespace vestrel::cli
