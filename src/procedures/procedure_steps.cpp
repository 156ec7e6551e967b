/*
 * Shared endings for the procedures: an outcome becomes operator text, or a failure caused by a
 * stop is relabelled first.
 */
#include "procedures/procedure_steps.h"

#include <filesystem>

namespace vestrel {

void TellOperator(WindowOps& window, const Outcome& outcome) {
  // The message text has precedence; an outcome with neither text leaves the window untouched.
  if (const std::string message = MessageText(outcome); !message.empty()) {
    window.ShowMessage(message);
  } else if (const std::string status = StatusText(outcome); !status.empty()) {
    window.SetStatus(status);
  }
}

Outcome Report(WindowOps& window, const Outcome& outcome) {
  TellOperator(window, outcome);
  return outcome;
}

Outcome StoppedAt(Outcome outcome, const StopPoint& stop) {
  if (!stop.Stopped() || outcome.Kind() != OutcomeKind::DeviceFailed) return outcome;
  return Outcome::Interrupted(outcome.Procedure(), outcome.Step(), stop.Address()).WithBytes(outcome.Bytes());
}

std::string CurrentDirectory() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  // A failed lookup gives an empty string instead of an exception.
  return ec ? std::string() : dir.string();
}

}  // namespace vestrel
