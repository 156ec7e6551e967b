// The chip's event character aimed at the check byte of the reply to come
// (link/reply_prediction.h says how it is foreseen).
//
// Each change is a control request, so the character is changed only when
// the foresight changes: the acknowledgements of one command kind share
// one character, and a verification read changes it once per block at
// most. Where nothing is foreseen (a read of memory this run has not
// written) the character is off: a character left on could match a data
// byte and send part of the reply early, and the rest would then wait a
// full timer period. A chip is taken to have it off when opened (its
// state at power-up), so a run that foresees nothing makes no request at
// all; leaving, the link turns it off again.

#include "link/usbtbp.h"

namespace vestrel {

void Usbtbp::AimEventChar(std::uint8_t command, ReplyForesight foresight) {
  if (!eventCharWanted_ || eventCharRefused_ || DeviceLink.Handle == 0) return;
  const std::optional<std::uint8_t> wanted = predictor_.Expect(foresight, AckCode(command));
  if (wanted == eventCharSet_) return;
  const FT_STATUS status = port_.FT_SetChars(DeviceLink.Handle, wanted.value_or(0), wanted ? 1 : 0, 0, 0);
  if (status != FT_OK) {
    // A chip that cannot take it simply waits for its timer, as without.
    eventCharRefused_ = true;
    return;
  }
  eventCharSet_ = wanted;
  ++eventCharChanges_;
  if (observer_ != nullptr) observer_->OnEventChar(wanted);
}

void Usbtbp::EventCharOff() {
  if (!eventCharSet_ || eventCharRefused_ || DeviceLink.Handle == 0) return;
  if (port_.FT_SetChars(DeviceLink.Handle, 0, 0, 0, 0) != FT_OK) return;
  eventCharSet_.reset();
  ++eventCharChanges_;
  if (observer_ != nullptr) observer_->OnEventChar(std::nullopt);
}

void Usbtbp::LearnFromReply(ReplyForesight foresight) {
  if (eventCharWanted_) predictor_.Learn(foresight, ReceivedReply());
}

void Usbtbp::ForgetDevice() {
  eventCharSet_.reset();
  eventCharRefused_ = false;
  predictor_.Forget();
  shadow_ = MemoryShadow{};
}

}  // namespace vestrel
