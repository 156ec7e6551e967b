#pragma once
// What the device holds after a run that stopped before its end (an
// interruption, or a failure part way), and so what the operator does next.

#include "core/outcome.h"

namespace vestrel {

enum class DeviceState {
  Unchanged,                  // nothing was written (every read, a verification, a refused file)
  NothingErased,              // an upload stopped before its first erase
  ProgramPartlyErased,        // program memory partly erased: upload again
  ProgramErased,              // program memory erased, nothing written yet: upload again
  ProgramPartlyWritten,       // program memory erased and partly written: upload again
  ProgramNotReadBack,         // program memory written, not read back: verify, or upload again
  SettingsNotWritten,         // settings not written: upload the settings again
  SettingsPartlyWritten,      // settings partly written: upload the settings again
  SettingsNotReadBack,        // settings written, not read back: verify, or upload again
  WrittenReadBackUnfinished,  // image loader: everything written, the read-back after writing not finished
  Unknown,                    // upload again
};

// The state a run that ended with `outcome` left the device in. The step
// names the command that was not sent (or failed); everything before it went out.
DeviceState DeviceStateAfter(const Outcome& outcome);

}  // namespace vestrel
