/*
 * Brings a device command to the point where its devices can be used: the image file is read,
 * hashed and checked, the backend is made and the targets are chosen. The steps that return an int
 * print their failure through Fail and hand back the exit code, so a caller can return that value
 * as it is. LoadImageArgument relies on ReadImageArgument, which hashes the whole file while it
 * stores no more than ImageBufferSize bytes.
 */
#include "cli/commands/command_support.h"

#include <algorithm>

#include "cli/commands/device_run.h"
#include "cli/commands/exit_codes.h"
#include "cli/commands/sha256.h"
#include "cli/output/shown_text.h"
#include "cli/platform/file_reading.h"
#include "cli/platform/interrupt.h"
#include "cli/platform/platform.h"
#include "core/texts.h"
#include "image/upload_checks.h"

namespace vestrel::cli {

int Fail(Console& console, int code, const std::string& text) {
  console.Error("vestrel-cli: " + text);
  return code;
}

ScratchWatch WatchScratch(const GlobalOptions& options) {
  const InterruptWatch* watch = options.Interruption;
  if (watch == nullptr) return {};
  // The returned function keeps the raw watch pointer, so it must not be called after the
  // InterruptWatch has gone.
  return [watch](const std::string& path, bool exists) {
    if (exists)
      watch->RemoveOnAbort(path);
    else
      watch->KeepOnAbort(path);
  };
}

int PrepareDevices(const GlobalOptions& options, Console& console, bool all, CommandBackend& backend,
                   std::vector<DeviceTarget>& targets) {
  if (const Status made = backend.Make(options); !made) {
    // A problem with the state file exits as a file error and without the doctor hint, which would
    // not help there.
    if (made.Code() == StatusCode::DataLoss) return Fail(console, ExitFile, made.Reason());
    return Fail(console, ExitDevice, made.Reason() + "\n" + DoctorHint());
  }
  Result<std::vector<DeviceTarget>> chosen = ChooseTargets(backend.Chips(), options.Serial, all);
  if (!chosen) return Fail(console, ExitDevice, chosen.Reason());
  targets = std::move(chosen).Value();
  return ExitOk;
}

Result<ImageArgument> ReadImageArgument(const std::string& file, const CancelToken* stop) {
  ImageArgument argument;
  ImageFileContents& image = argument.Image;
  // No more than this is ever stored, so the inserts below never reallocate.
  image.Bytes.reserve(ImageBufferSize);
  Sha256 sha;
  const Status read = ReadWholeFile(file, stop, ImageBufferSize, [&](std::span<const std::uint8_t> piece) {
    sha.Update(piece.data(), piece.size());
    // Bytes past the image buffer are counted and hashed, never used.
    const std::size_t kept = std::min(piece.size(), ImageBufferSize - image.Bytes.size());
    // With room for 10 more bytes and a piece of 64, kept is 10, while the hash and FileSize take
    // all 64. Once the buffer is full, kept is 0 and the insert does nothing.
    image.Bytes.insert(image.Bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(kept));
    image.FileSize += piece.size();
  });
  if (!read) return Failure{read.Reason()};
  argument.Sha256 = HexDigest(sha.Final());
  return argument;
}

int LoadImageArgument(const GlobalOptions& options, const std::string& command, const std::string& file, bool program,
                      bool settings, Console& console, ImageArgument& argument) {
  const CancelToken* stop = options.Interruption != nullptr ? &options.Interruption->Token() : nullptr;
  const bool device = NameIsADevice(file);
  // A device name is never opened. The empty Failure only gives `read` a value, and its reason is
  // not shown because the device branch below is tested first.
  Result<ImageArgument> read = device ? Result<ImageArgument>(Failure{}) : ReadImageArgument(file, stop);
  // Tested before the read's result, so an interruption exits with the signal's code instead of
  // being reported as an unreadable file.
  if (stop != nullptr && stop->Cancelled())
    return Fail(console, options.Interruption->ExitCode(),
                Shown(file) + ": interrupted while reading the file (no device was opened)");
  Outcome refused = Outcome::FileRefused(Procedure::Upload, Step::OpenFile);
  std::string why;
  if (device) {
    why = MessageText(refused) + " (a name Windows keeps for a device)";
  } else if (!read) {
    why = MessageText(refused) + " (" + read.Reason() + ")";
  } else {
    // The caller's argument is replaced before the check, so after a refusal by CheckUpload it
    // holds the refused file.
    argument = std::move(read).Value();
    const ImageFileContents& image = argument.Image;
    refused = Outcome::FileRefused(Procedure::Upload, Step::CheckFile,
                                   CheckUpload(image.Header(), image.Bytes.size(), program, settings));
    if (refused.Refusal() == UploadRefusal::None) return ExitOk;
    why = StatusText(refused);
  }
  console.Event(JsonObject()
                    .Add("event", "result")
                    .Add("command", command)
                    .Append(OutcomeJson(refused, ExitFile, StatusText(refused)))
                    .Add("file", file));
  return Fail(console, ExitFile, Shown(file) + ": " + why);
}

}  // namespace vestrel::cli
