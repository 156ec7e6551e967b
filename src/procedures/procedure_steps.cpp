#include "procedures/procedure_steps.h"

#include <filesystem>

namespace vestrel {

Outcome Report(WindowOps& window, const Outcome& outcome) {
  if (const std::string message = MessageText(outcome); !message.empty()) {
    window.ShowMessage(message);
  } else if (const std::string status = StatusText(outcome); !status.empty()) {
    window.SetStatus(status);
  }
  return outcome;
}

Outcome DeviceFailure(Procedure procedure, Step step, ResultCode code) {
  Outcome o;
  o.kind = OutcomeKind::DeviceFailed;
  o.procedure = procedure;
  o.step = step;
  o.code = code;
  return o;
}

Outcome StoppedAt(Outcome outcome, const StopPoint& stop) {
  if (!stop.Stopped() || outcome.kind != OutcomeKind::DeviceFailed) return outcome;
  outcome.kind = OutcomeKind::Interrupted;
  outcome.code.reset();
  outcome.address = stop.Address();
  outcome.received.reset();
  outcome.frameSum.reset();
  return outcome;
}

std::string CurrentDirectory() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return ec ? std::string() : dir.string();
}

}  // namespace vestrel
