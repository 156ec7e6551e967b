/*
 * Joins two backends into one by merging their chip lists and by opening a chip through whichever
 * of them manages it first. Enumerate asks both, merges by serial number and keeps a table,
 * guarded by mutex_, of which backend listed which location. MakeChannel reads that table for a
 * key that has only a location, so a listing has to come before such a key can be opened. Other
 * keys get a FallbackPort, which tries both ports in FT_OpenEx and then forwards the remaining
 * calls to the one that succeeded.
 */
#include "backends/factory/fallback_backend.h"

#include <algorithm>

#include "backends/factory/no_device_port.h"

namespace vestrel {

namespace {

// The reason a port gives for a failed call: its own text, else the status's name.
std::string Why(const D2xxPort& port, FT_STATUS status) {
  std::string text = port.LastErrorText();
  return text.empty() ? std::string(FtStatusName(status)) : text;
}

// Opens through the first port that opens the chip; every later call goes
// to that port, until the close.
class FallbackPort final : public D2xxPort {
 public:
  FallbackPort(PortChannel first, std::string firstName, PortChannel second, std::string secondName)
      : first_(std::move(first)),
        second_(std::move(second)),
        firstName_(std::move(firstName)),
        secondName_(std::move(secondName)) {}

  // A failed open leaves active_ at nullptr, so the caller may simply try again, and both ports
  // are then tried afresh, the first one first.
  FT_STATUS FT_OpenEx(const char* arg, std::uint32_t flags, FT_HANDLE* handle) override {
    note_.clear();
    lastError_.clear();
    if (active_ != nullptr) return FT_DEVICE_NOT_OPENED;  // one link at a time
    const FT_STATUS status = first_.Port->FT_OpenEx(arg, flags, handle);
    if (status == FT_OK) {
      active_ = first_.Port.get();
      return status;
    }
    // Kept because either outcome of the second attempt needs it: a success puts it into note_, a
    // failure into lastError_.
    const std::string firstWhy = Why(*first_.Port, status);
    const FT_STATUS fallback = second_.Port->FT_OpenEx(arg, flags, handle);
    if (fallback == FT_OK) {
      active_ = second_.Port.get();
      note_ = firstName_ + " could not open the chip (" + firstWhy + "); opened through " + secondName_;
      return fallback;
    }
    lastError_ = firstName_ + ": " + firstWhy + "; " + secondName_ + ": " + Why(*second_.Port, fallback);
    // The caller gets the first port's status; the second's shows only in the text. If the first
    // returns FT_DEVICE_NOT_OPENED and the second FT_DEVICE_NOT_FOUND, the result is
    // FT_DEVICE_NOT_OPENED.
    return status;
  }
  // The handle passes through untouched, since it came from the active port's own open. With no
  // open link neither port is called.
  FT_STATUS FT_ResetDevice(FT_HANDLE h) override { return active_ ? active_->FT_ResetDevice(h) : FT_INVALID_HANDLE; }
  FT_STATUS FT_Purge(FT_HANDLE h, std::uint32_t mask) override {
    return active_ ? active_->FT_Purge(h, mask) : FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t ms) override {
    return active_ ? active_->FT_SetLatencyTimer(h, ms) : FT_INVALID_HANDLE;
  }
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE h, std::uint8_t* ms) override {
    return active_ ? active_->FT_GetLatencyTimer(h, ms) : FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) override {
    return active_ ? active_->FT_SetTimeouts(h, readMs, writeMs) : FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetChars(FT_HANDLE h, std::uint8_t event, std::uint8_t eventOn, std::uint8_t error,
                        std::uint8_t errorOn) override {
    return active_ ? active_->FT_SetChars(h, event, eventOn, error, errorOn) : FT_INVALID_HANDLE;
  }
  FT_STATUS FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
    if (active_ != nullptr) return active_->FT_Write(h, buffer, length, written);
    // The count is zeroed so that a caller who looks at it after the refusal sees no bytes moved.
    if (written != nullptr) *written = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_Read(FT_HANDLE h, void* buffer, std::uint32_t length, std::uint32_t* read) override {
    if (active_ != nullptr) return active_->FT_Read(h, buffer, length, read);
    if (read != nullptr) *read = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_GetStatus(FT_HANDLE h, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* events) override {
    return active_ ? active_->FT_GetStatus(h, rx, tx, events) : FT_INVALID_HANDLE;
  }
  FT_STATUS FT_Close(FT_HANDLE h) override {
    if (active_ == nullptr) return FT_INVALID_HANDLE;
    const FT_STATUS status = active_->FT_Close(h);
    // Cleared whatever the close returned, so the next FT_OpenEx is accepted and starts with the
    // first port again.
    active_ = nullptr;
    return status;
  }
  // While a link is open the text is the active port's own; otherwise it is the joined reasons of
  // the last open, empty unless both ports failed.
  std::string LastErrorText() const override {
    if (active_ != nullptr) return active_->LastErrorText();
    return lastError_;
  }
  std::string OpenNote() const override { return note_; }

 private:
  PortChannel first_;
  PortChannel second_;
  std::string firstName_;
  std::string secondName_;
  // Points into first_.Port or second_.Port without owning it; nullptr means no open link.
  D2xxPort* active_ = nullptr;
  std::string note_;
  std::string lastError_;
};

}  // namespace

Result<std::vector<ChipInfo>> FallbackBackend::Enumerate(const std::string& description) {
  Result<std::vector<ChipInfo>> first = first_->Enumerate(description);
  const Result<std::vector<ChipInfo>> second = second_->Enumerate(description);
  // One way that lists is enough; a failure matters only when both fail.
  if (!first && !second)
    return Failure{first_->Name() + ": " + first.Reason() + "; " + second_->Name() + ": " + second.Reason()};
  std::vector<ChipInfo> chips;
  std::vector<ChipInfo> unnumbered;  // without a serial number, from the one backend that owns them
  std::map<std::string, bool> locations;
  if (first) {
    for (ChipInfo& chip : *first) {
      if (!chip.Serial.empty()) {
        // The location is recorded before the next line moves the chip away. False stands for the
        // first backend, true for the second.
        locations[chip.Location] = false;
        chips.push_back(std::move(chip));
      } else if (!second) {
        locations[chip.Location] = false;
        unnumbered.push_back(std::move(chip));
      }
    }
  }
  if (second) {
    for (const ChipInfo& chip : *second) {
      // If the first lists serials A and B and the second lists B, C and a chip without a serial,
      // the result is A, B, C and then that chip. Chips without a serial are never matched with
      // each other.
      const bool listed = !chip.Serial.empty() && std::any_of(chips.begin(), chips.end(), [&](const ChipInfo& known) {
        return known.Serial == chip.Serial;
      });
      if (listed) continue;
      locations[chip.Location] = true;
      (chip.Serial.empty() ? unnumbered : chips).push_back(chip);
    }
  }
  chips.insert(chips.end(), unnumbered.begin(), unnumbered.end());
  // Chips that report no location share the empty key, which identifies none of them.
  locations.erase(std::string());
  // The lock covers only the replacement of the table, not the two listings. When both listings
  // fail, the earlier return keeps the previous table.
  std::lock_guard lock(mutex_);
  locations_ = std::move(locations);
  return chips;
}

PortChannel FallbackBackend::MakeChannel(const ChipKey& chip) {
  if (chip.Serial.empty() && !chip.Location.empty()) {
    // Only the backend that listed the chip there can find it by its location.
    bool known = false;
    bool second = false;
    {
      std::lock_guard lock(mutex_);
      const auto found = locations_.find(chip.Location);
      known = found != locations_.end();
      second = known && found->second;
    }
    if (!known)
      return PortChannel{std::make_unique<NoDevicePort>("no chip was listed at " + chip.Location),
                         std::make_unique<SystemSleeper>()};
    return (second ? second_ : first_)->MakeChannel(chip);
  }
  // Reached with a serial number or with the empty key, which both backends can interpret.
  PortChannel first = first_->MakeChannel(chip);
  PortChannel second = second_->MakeChannel(chip);
  // Both reach real chips: the first's sleeper serves either.
  std::unique_ptr<Sleeper> sleeper = std::move(first.Sleeper);
  // The braces evaluate from left to right and the port takes `first` away, so its sleeper had to
  // be taken out beforehand.
  return PortChannel{
      std::make_unique<FallbackPort>(std::move(first), first_->Name(), std::move(second), second_->Name()),
      std::move(sleeper)};
}

}  // namespace vestrel
