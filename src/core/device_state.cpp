/*
 * Maps the procedure, step and address of an outcome to what the device then holds. Procedures
 * other than Upload give Unchanged. Within some upload steps the address tells a stop at the very
 * first block from one part way through.
 */
#include "core/device_state.h"

#include "image/image_header.h"

namespace vestrel {

DeviceState DeviceStateAfter(const Outcome& o) {
  if (o.Procedure() != Procedure::Upload) return DeviceState::Unchanged;
  const bool before = !o.Address();  // image loader: before a whole-memory command
  switch (o.Step()) {
    case Step::None:
    case Step::OpenLink:
    case Step::Version:
    case Step::ChooseFile:
    case Step::OpenFile:
    case Step::CheckFile:
      return DeviceState::Unchanged;
    case Step::Erase:
      // The order of the test matters: before means there is no address to dereference. A stop at
      // TableBase comes ahead of the first erase, while a later address means that earlier blocks
      // are already erased.
      if (before || *o.Address() == TableBase) return DeviceState::NothingErased;
      return DeviceState::ProgramPartlyErased;
    case Step::EraseCheck:
      return DeviceState::ProgramErased;
    case Step::WriteTables:
      if (o.Address() && *o.Address() == TableBase) return DeviceState::ProgramErased;
      return DeviceState::ProgramPartlyWritten;
    case Step::VerifyTables:
    case Step::WriteProgram:
      // For WriteProgram, no address means the whole program image was still to go out; with an
      // address, the tables are already written.
      if (before) return DeviceState::ProgramErased;
      return DeviceState::ProgramPartlyWritten;
    case Step::VerifyProgram:
      return DeviceState::ProgramNotReadBack;
    case Step::WriteSettings:
      if (before || *o.Address() == SettingsWriteStart) return DeviceState::SettingsNotWritten;
      return DeviceState::SettingsPartlyWritten;
    case Step::VerifySettings:
      return DeviceState::SettingsNotReadBack;
    case Step::ReadTables:
    case Step::ReadProgram:
    case Step::ReadSettings:
    case Step::ReadProgramImage:
    case Step::ReadSettingsImage:
      // The image loader's read-back after writing.
      return DeviceState::WrittenReadBackUnfinished;
    case Step::CompareTables:
    case Step::CompareProgram:
    case Step::CompareSettings:
    case Step::Save:
      break;
  }
  return DeviceState::Unknown;
}

}  // namespace vestrel
