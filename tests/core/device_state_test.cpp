// What the device holds after a run that stopped part way, from the step
// and the first address not sent.

#include "core/device_state.h"

#include <gtest/gtest.h>

namespace vestrel {
namespace {

// Checks how DeviceStateAfter turns an interrupted run into a statement of what the device now
// holds. Stopped builds each outcome through Outcome::Interrupted, and the one test walks a table
// that pairs it with the expected state. The read-back and verify rows leave the device unchanged,
// while in the upload rows the step picks the stage and the address tells an untouched section
// from a partly done one.
Outcome Stopped(Procedure procedure, Step step, std::optional<std::uint16_t> address = std::nullopt) {
  return Outcome::Interrupted(procedure, step, address);
}

TEST(DeviceStateAfter, FollowsTheStepAndTheFirstAddressNotSent) {
  // The address is the first one not sent, so a section's start address means that nothing of it
  // went out: WriteTables at 0x1000 still gives ProgramErased, while 0x1079 gives
  // ProgramPartlyWritten. Settings count from 10, so stopping at 10 equals having no address, and
  // 131 means partly written.
  const std::pair<Outcome, DeviceState> cases[] = {
      {Stopped(Procedure::ReadBack, Step::ReadProgram, 0x7480), DeviceState::Unchanged},
      {Stopped(Procedure::Verify, Step::ReadSettingsImage), DeviceState::Unchanged},
      {Stopped(Procedure::Upload, Step::CheckFile), DeviceState::Unchanged},
      // Block loader: the first sector not erased.
      {Stopped(Procedure::Upload, Step::Erase, 0x1000), DeviceState::NothingErased},
      {Stopped(Procedure::Upload, Step::Erase, 0x1400), DeviceState::ProgramPartlyErased},
      // Image loader: before the whole-memory erase.
      {Stopped(Procedure::Upload, Step::Erase), DeviceState::NothingErased},
      {Stopped(Procedure::Upload, Step::EraseCheck, 0x1000), DeviceState::ProgramErased},
      {Stopped(Procedure::Upload, Step::WriteTables, 0x1000), DeviceState::ProgramErased},
      {Stopped(Procedure::Upload, Step::WriteTables, 0x1079), DeviceState::ProgramPartlyWritten},
      {Stopped(Procedure::Upload, Step::WriteProgram), DeviceState::ProgramErased},
      {Stopped(Procedure::Upload, Step::WriteProgram, 0x7400), DeviceState::ProgramPartlyWritten},
      {Stopped(Procedure::Upload, Step::VerifyProgram, 0x7480), DeviceState::ProgramNotReadBack},
      {Stopped(Procedure::Upload, Step::WriteSettings, 10), DeviceState::SettingsNotWritten},
      {Stopped(Procedure::Upload, Step::WriteSettings), DeviceState::SettingsNotWritten},
      {Stopped(Procedure::Upload, Step::WriteSettings, 131), DeviceState::SettingsPartlyWritten},
      {Stopped(Procedure::Upload, Step::VerifySettings, 10), DeviceState::SettingsNotReadBack},
      // The image loader's read-back after writing.
      {Stopped(Procedure::Upload, Step::ReadProgramImage), DeviceState::WrittenReadBackUnfinished},
      {Stopped(Procedure::Upload, Step::ReadSettingsImage), DeviceState::WrittenReadBackUnfinished},
  };
  for (const auto& [outcome, state] : cases) {
    // A missing address prints as 0 in the trace, so it looks the same as a real address 0.
    SCOPED_TRACE(std::string(StepWord(outcome.Step())) + " " + std::to_string(outcome.Address().value_or(0)));
    EXPECT_EQ(DeviceStateAfter(outcome), state);
  }
}

}  // namespace
}  // namespace vestrel
