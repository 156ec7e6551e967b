#pragma once
// What a procedure did, for the front ends to act on: how it ended, at which
// step, with the result code, the device address and the counts where they
// exist. The operator's texts are made from it in one place (texts.h); no
// front end reads meaning out of a text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "image/upload_checks.h"
#include "link/result_code.h"

namespace vestrel {

enum class OutcomeKind {
  Done,          // every step ran
  Cancelled,     // the operator cancelled a dialog
  FileRefused,   // the chosen file cannot be opened or cannot be uploaded
  DeviceFailed,  // the link or the device failed, or a written byte reads back wrong
  SaveFailed,    // the data was read but the file cannot be created
  Interrupted,   // stopped from outside before its end
};

enum class Procedure { Startup, Upload, ReadBack, Verify };

// The steps at which a procedure can stop, and the steps it announces.
enum class Step {
  None,
  OpenLink,    // start-up: the link to the chip
  Version,     // the loader's version
  ChooseFile,  // the open dialog
  OpenFile,    // reading the chosen file
  CheckFile,   // the file's header and sections (see `refusal`)
  Erase,       // erasing program memory
  EraseCheck,  // testing it blank
  WriteTables,
  VerifyTables,   // reading the written tables back
  CompareTables,  // a table byte reads back wrong (`address`)
  WriteProgram,   // block loader: program section; image loader: the program image
  VerifyProgram,
  CompareProgram,
  WriteSettings,
  VerifySettings,
  CompareSettings,
  ReadTables,
  ReadProgram,
  ReadSettings,
  ReadProgramImage,   // image loader: the whole program image
  ReadSettingsImage,  // image loader: the whole settings
  Save,               // the save dialog and the file
};

// Made only through its named constructors, so that every outcome says what
// happened: there is no default, and nothing outside sets a field. A
// procedure's outcome must be looked at.
class [[nodiscard]] Outcome {
 public:
  Outcome() = delete;

  // Every step of `procedure` ran.
  static Outcome Completed(vestrel::Procedure procedure);
  // Start-up done: the link is open and the loader answered with `version`.
  static Outcome Started(std::uint8_t version);
  // The link or the device failed at `step`; `code` when an operation
  // returned one, `address` where the device address is known (a block
  // loader's compare: the first address that read back wrong).
  static Outcome DeviceFailure(vestrel::Procedure procedure, vestrel::Step step,
                               std::optional<ResultCode> code = std::nullopt,
                               std::optional<std::uint16_t> address = std::nullopt);
  // A block-loader settings read failed with `code`; the failing exchange
  // received `received` bytes whose 8-bit sum is `frameSum`.
  static Outcome SettingsReadFailure(vestrel::Procedure procedure, ResultCode code, std::uint32_t received,
                                     std::uint8_t frameSum);
  // A written byte read back wrong: `offset` in the written section or image.
  static Outcome Mismatch(vestrel::Procedure procedure, vestrel::Step step, std::uint32_t offset);
  // The chosen file cannot be opened (OpenFile) or cannot be uploaded (CheckFile, with why).
  static Outcome FileRefused(vestrel::Procedure procedure, vestrel::Step step,
                             UploadRefusal refusal = UploadRefusal::None);
  // The file is for the other loader generation than the device's loader,
  // which reported `deviceVersion` (refused at CheckFile).
  static Outcome OtherGeneration(vestrel::Procedure procedure, std::uint8_t deviceVersion);
  // The operator cancelled the dialog of `step`.
  static Outcome Cancelled(vestrel::Procedure procedure, vestrel::Step step);
  // The data was read but the file cannot be created or written; `reason`
  // is the system's, for front ends that show it beside the operator's text.
  static Outcome SaveFailed(vestrel::Procedure procedure, std::string reason = {});
  // Stopped from outside at `step`, before `address` (the first device
  // address not sent, where the command names one).
  static Outcome Interrupted(vestrel::Procedure procedure, vestrel::Step step,
                             std::optional<std::uint16_t> address = std::nullopt);

  // The same outcome with `bytes` as its byte count.
  Outcome WithBytes(std::size_t bytes) const;

  constexpr OutcomeKind Kind() const { return kind_; }
  constexpr bool Done() const { return kind_ == OutcomeKind::Done; }
  constexpr vestrel::Procedure Procedure() const { return procedure_; }
  constexpr vestrel::Step Step() const { return step_; }
  // The failing operation's result code.
  constexpr std::optional<ResultCode> Code() const { return code_; }
  // The device address where it failed, or the first one not sent.
  constexpr std::optional<std::uint16_t> Address() const { return address_; }
  // The image loader's read-back after writing: the offset in the whole
  // image of the first byte that read back wrong (beyond 16 bits).
  constexpr std::optional<std::uint32_t> Offset() const { return offset_; }
  // Why the file was refused (CheckFile).
  constexpr UploadRefusal Refusal() const { return refusal_; }
  // Start-up, and OtherGeneration: the loader's version byte.
  constexpr std::optional<std::uint8_t> Version() const { return version_; }
  // Block-loader settings read that failed: the bytes the failing exchange
  // received and their 8-bit sum (255: a correct check byte).
  constexpr std::optional<std::uint32_t> Received() const { return received_; }
  constexpr std::optional<std::uint8_t> FrameSum() const { return frameSum_; }
  // Read-back: the image's length; upload: the file's bytes read.
  constexpr std::size_t Bytes() const { return bytes_; }
  // SaveFailed: why the file could not be created or written, in the
  // system's words (the operator's text stays "Файл не удается создать").
  const std::string& Reason() const { return reason_; }

 private:
  Outcome(OutcomeKind kind, vestrel::Procedure procedure, vestrel::Step step)
      : kind_(kind), procedure_(procedure), step_(step) {}

  OutcomeKind kind_;
  vestrel::Procedure procedure_;
  vestrel::Step step_;
  std::optional<ResultCode> code_;
  std::optional<std::uint16_t> address_;
  std::optional<std::uint32_t> offset_;
  UploadRefusal refusal_ = UploadRefusal::None;
  std::optional<std::uint8_t> version_;
  std::optional<std::uint32_t> received_;
  std::optional<std::uint8_t> frameSum_;
  std::size_t bytes_ = 0;
  std::string reason_;
};

// No outcome comes about without saying what happened.
static_assert(!std::is_default_constructible_v<Outcome>);

// Words for machines (the command line's JSON); stable.
const char* OutcomeWord(OutcomeKind kind);
const char* StepWord(Step step);

}  // namespace vestrel
