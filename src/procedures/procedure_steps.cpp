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
  o.Kind = OutcomeKind::DeviceFailed;
  o.Procedure = procedure;
  o.Step = step;
  o.Code = code;
  return o;
}

Outcome StoppedAt(Outcome outcome, const StopPoint& stop) {
  if (!stop.Stopped() || outcome.Kind != OutcomeKind::DeviceFailed) return outcome;
  outcome.Kind = OutcomeKind::Interrupted;
  outcome.Code.reset();
  outcome.Address = stop.Address();
  outcome.Received.reset();
  outcome.FrameSum.reset();
  return outcome;
}

std::string CurrentDirectory() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return ec ? std::string() : dir.string();
}

}  // namespace vestrel
