/*
 * Builds the outcomes that procedures return and gives kinds and steps their fixed machine words.
 * Each named constructor sets the kind, procedure and step, plus the extra fields its case has;
 * the others stay empty or at their defaults. Some build on others: Started on Completed,
 * SettingsReadFailure on DeviceFailure, OtherGeneration on FileRefused.
 */
#include "core/outcome.h"

#include <utility>

namespace vestrel {

// Inside the class the accessors Procedure and Step hide the enums of the same name, so the types
// are written with vestrel::.
Outcome Outcome::Completed(vestrel::Procedure procedure) {
  return {OutcomeKind::Done, procedure, vestrel::Step::None};
}

Outcome Outcome::Started(std::uint8_t version) {
  Outcome o = Completed(vestrel::Procedure::Startup);
  o.version_ = version;
  return o;
}

Outcome Outcome::DeviceFailure(vestrel::Procedure procedure, vestrel::Step step, std::optional<ResultCode> code,
                               std::optional<std::uint16_t> address) {
  Outcome o(OutcomeKind::DeviceFailed, procedure, step);
  o.code_ = code;
  o.address_ = address;
  return o;
}

Outcome Outcome::SettingsReadFailure(vestrel::Procedure procedure, ResultCode code, std::uint32_t received,
                                     std::uint8_t frameSum) {
  // No address is passed, so Address() stays empty; the byte count and sum of the failing exchange
  // describe the failure instead.
  Outcome o = DeviceFailure(procedure, vestrel::Step::ReadSettings, code);
  o.received_ = received;
  o.frameSum_ = frameSum;
  return o;
}

Outcome Outcome::Mismatch(vestrel::Procedure procedure, vestrel::Step step, std::uint32_t offset) {
  // Shares the DeviceFailed kind with link failures: a filled offset_ with an empty code_ marks a
  // wrong byte rather than a failed operation.
  Outcome o(OutcomeKind::DeviceFailed, procedure, step);
  o.offset_ = offset;
  return o;
}

Outcome Outcome::FileRefused(vestrel::Procedure procedure, vestrel::Step step, UploadRefusal refusal) {
  Outcome o(OutcomeKind::FileRefused, procedure, step);
  o.refusal_ = refusal;
  return o;
}

Outcome Outcome::OtherGeneration(vestrel::Procedure procedure, std::uint8_t deviceVersion) {
  // The version kept is the one the device reported, not the one in the file's header.
  Outcome o = FileRefused(procedure, vestrel::Step::CheckFile, UploadRefusal::OtherGeneration);
  o.version_ = deviceVersion;
  return o;
}

Outcome Outcome::Cancelled(vestrel::Procedure procedure, vestrel::Step step) {
  return {OutcomeKind::Cancelled, procedure, step};
}

Outcome Outcome::SaveFailed(vestrel::Procedure procedure, std::string reason) {
  Outcome o(OutcomeKind::SaveFailed, procedure, vestrel::Step::Save);
  o.reason_ = std::move(reason);
  return o;
}

Outcome Outcome::Interrupted(vestrel::Procedure procedure, vestrel::Step step, std::optional<std::uint16_t> address) {
  Outcome o(OutcomeKind::Interrupted, procedure, step);
  o.address_ = address;
  return o;
}

Outcome Outcome::WithBytes(std::size_t bytes) const {
  // Works on a copy, so the original keeps its own count and the call can follow a constructor
  // directly, as in Completed(p).WithBytes(n).
  Outcome o = *this;
  o.bytes_ = bytes;
  return o;
}

const char* OutcomeWord(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Done:
      return "done";
    case OutcomeKind::Cancelled:
      return "cancelled";
    case OutcomeKind::FileRefused:
      return "file_refused";
    case OutcomeKind::DeviceFailed:
      return "device_failed";
    case OutcomeKind::SaveFailed:
      return "save_failed";
    case OutcomeKind::Interrupted:
      return "interrupted";
  }
  // Every listed kind returns above, so only a value outside the enum gets here. The switch has no
  // default case, which lets compilers that check for it warn when a new kind has no word.
  return "device_failed";
}

const char* StepWord(Step step) {
  switch (step) {
    case Step::None:
      return "none";
    case Step::OpenLink:
      return "open_link";
    case Step::Version:
      return "version";
    case Step::ChooseFile:
      return "choose_file";
    case Step::OpenFile:
      return "open_file";
    case Step::CheckFile:
      return "check_file";
    case Step::Erase:
      return "erase";
    case Step::EraseCheck:
      return "erase_check";
    case Step::WriteTables:
      return "write_tables";
    case Step::VerifyTables:
      return "verify_tables";
    case Step::CompareTables:
      return "compare_tables";
    case Step::WriteProgram:
      return "write_program";
    case Step::VerifyProgram:
      return "verify_program";
    case Step::CompareProgram:
      return "compare_program";
    case Step::WriteSettings:
      return "write_settings";
    case Step::VerifySettings:
      return "verify_settings";
    case Step::CompareSettings:
      return "compare_settings";
    case Step::ReadTables:
      return "read_tables";
    case Step::ReadProgram:
      return "read_program";
    case Step::ReadSettings:
      return "read_settings";
    case Step::ReadProgramImage:
      return "read_program_image";
    case Step::ReadSettingsImage:
      return "read_settings_image";
    case Step::Save:
      return "save";
  }
  // Reached only by a value outside the enum, which then reads the same as Step::None.
  return "none";
}

}  // namespace vestrel
