#pragma once
// What a procedure did, for the front ends to act on: how it ended, at which
// step, with the result code, the device address and the counts where they
// exist. The operator's texts are made from it in one place (texts.h); no
// front end reads meaning out of a text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Made through its named constructors; a procedure's outcome must be looked at.
struct [[nodiscard]] Outcome {
  // Every step of `procedure` ran.
  static Outcome Completed(vestrel::Procedure procedure);
  // Start-up done: the link is open and the loader answered with `version`.
  static Outcome Started(std::uint8_t version);
  // The link or the device failed at `step`; `code` when an operation returned one.
  static Outcome DeviceFailure(vestrel::Procedure procedure, vestrel::Step step,
                               std::optional<ResultCode> code = std::nullopt);
  // A written byte read back wrong: `offset` in the written section or image.
  static Outcome Mismatch(vestrel::Procedure procedure, vestrel::Step step, std::uint32_t offset);
  // The chosen file cannot be opened (OpenFile) or cannot be uploaded (CheckFile, with why).
  static Outcome FileRefused(vestrel::Procedure procedure, vestrel::Step step,
                             UploadRefusal refusal = UploadRefusal::None);
  // The operator cancelled the dialog of `step`.
  static Outcome Cancelled(vestrel::Procedure procedure, vestrel::Step step);
  // The data was read but the file cannot be created or written; `reason`
  // is the system's, for front ends that show it beside the operator's text.
  static Outcome SaveFailed(vestrel::Procedure procedure, std::string reason = {});

  OutcomeKind Kind = OutcomeKind::Done;
  vestrel::Procedure Procedure = vestrel::Procedure::Startup;
  vestrel::Step Step = vestrel::Step::None;
  std::optional<ResultCode> Code;        // the failing operation's result code
  std::optional<std::uint16_t> Address;  // the device address where it failed
  // The image loader's read-back after writing: the offset in the whole
  // image of the first byte that read back wrong (beyond 16 bits).
  std::optional<std::uint32_t> Offset;
  UploadRefusal Refusal = UploadRefusal::None;  // why the file was refused (CheckFile)
  std::optional<std::uint8_t> Version;          // start-up, and OtherGeneration: the loader's version byte
  // Block-loader settings read that failed: the bytes the failing exchange
  // received and their 8-bit sum (255: a correct check byte).
  std::optional<std::uint32_t> Received;
  std::optional<std::uint8_t> FrameSum;
  std::size_t Bytes = 0;  // read-back: the image's length; upload: the file's bytes read
  // SaveFailed: why the file could not be created or written, in the
  // system's words (the operator's text stays "Файл не удается создать").
  std::string Reason;

  bool Done() const { return Kind == OutcomeKind::Done; }
};

// Words for machines (the command line's JSON); stable.
const char* OutcomeWord(OutcomeKind kind);
const char* StepWord(Step step);

}  // namespace vestrel
