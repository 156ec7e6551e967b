/*
 * Puts an interrupted run into words: the place it stopped, taken from the outcome, and the state
 * of the device with the operator's next step.
 */
#include "cli/output/interrupted_text.h"

#include "cli/output/hex.h"

namespace vestrel::cli {

std::string InterruptedText(const Outcome& outcome) {
  std::string text = std::string("interrupted at ") + StepWord(outcome.Step());
  // The address is optional; without one the text ends at the step. HexAddress pads to four
  // digits, so 0x80 reads "0x0080".
  if (outcome.Address()) text += ", address " + HexAddress(*outcome.Address());
  return text;
}

std::string DeviceStateText(DeviceState state) {
  switch (state) {
    case DeviceState::Unchanged:
      return "device unchanged: nothing was written";
    case DeviceState::NothingErased:
      return "device unchanged: nothing was erased";
    case DeviceState::ProgramPartlyErased:
      return "program memory partly erased: upload again";
    case DeviceState::ProgramErased:
      return "program memory erased: upload again";
    case DeviceState::ProgramPartlyWritten:
      return "program memory erased and partly written: upload again";
    case DeviceState::ProgramNotReadBack:
      return "program memory written but not read back: run verify, or upload again";
    case DeviceState::SettingsNotWritten:
      return "settings not written: upload the settings again";
    case DeviceState::SettingsPartlyWritten:
      return "settings partly written: upload the settings again";
    case DeviceState::SettingsNotReadBack:
      return "settings written but not read back: run verify, or upload again";
    case DeviceState::WrittenReadBackUnfinished:
      return "everything written, the read-back after writing not finished: run verify";
    // Unknown shares the fallback below with any value outside the cases. With no default label, a
    // compiler that warns about unhandled enumerators can point here when a state is added.
    case DeviceState::Unknown:
      break;
  }
  return "upload again";
}

}  // namespace vestrel::cli
