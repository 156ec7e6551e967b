/*
 * Puts into words where a run was interrupted and what that leaves in the device's memory. The
 * address tells how far a step had got: the first address of a region means the region is
 * untouched, a later one that part of it is done.
 */
#include "cli/interrupted_text.h"

#include "cli/hex.h"
#include "image/image_header.h"

namespace vestrel::cli {

std::string InterruptedText(const Outcome& outcome) {
  std::string text = std::string("interrupted at ") + StepWord(outcome.step);
  if (outcome.address) text += ", address " + HexAddress(*outcome.address);
  return text;
}

// The step names the command that was not sent; everything before it went out.
std::string DeviceStateAfter(const Outcome& o) {
  if (o.procedure != Procedure::Upload) return "device unchanged: nothing was written";
  const bool before = !o.address;  // image loader: before a whole-memory command
  switch (o.step) {
    case Step::Erase:
      // before is tested first because an empty address must not be dereferenced. At TableBase the
      // first erase command was still unsent; at another address an earlier one had gone out.
      if (before || *o.address == TableBase) return "device unchanged: nothing was erased";
      return "program memory partly erased: upload again";
    case Step::EraseCheck:
      return "program memory erased: upload again";
    case Step::WriteTables:
      // Stopped at the first table write, the memory is erased but still holds nothing new.
      if (o.address && *o.address == TableBase) return "program memory erased: upload again";
      return "program memory erased and partly written: upload again";
    case Step::VerifyTables:
    case Step::WriteProgram:
      // For these two steps an address of whatever value means that writing had begun.
      if (before) return "program memory erased: upload again";
      return "program memory erased and partly written: upload again";
    case Step::VerifyProgram:
      return "program memory written but not read back: run verify, or upload again";
    case Step::WriteSettings:
      if (before || *o.address == SettingsWriteStart) return "settings not written: upload the settings again";
      return "settings partly written: upload the settings again";
    case Step::VerifySettings:
      return "settings written but not read back: run verify, or upload again";
    case Step::ReadTables:
    case Step::ReadProgram:
    case Step::ReadSettings:
    case Step::ReadProgramImage:
    case Step::ReadSettingsImage:
      // The image loader's read-back after writing.
      return "everything written, the read-back after writing not finished: run verify";
    default:
      return "upload again";
  }
}

}  // namespace vestrel::cli
