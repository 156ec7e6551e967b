#include "backends/libusb/libusb_chip_watch.h"

#include <chrono>

#include <libusb.h>

#include "backends/libusb/ftdi_protocol.h"
#include "backends/libusb/libusb_discovery.h"

namespace vestrel {

namespace {
// How long the event thread waits in libusb before it looks at stopping_.
constexpr timeval EventSlice{0, 200000};

// The strings of `device`, read through a context of their own: libusb
// 1.0.26 frees memory still in use when a synchronous transfer runs beside
// another thread's event handling on the same context, so the watch's
// context, whose event thread never stops, takes no synchronous request.
// The device is found again in the reading context by its bus and address.
int ReadStringsApart(libusb_device* device, libusb::FoundChip& found) {
  libusb_context* reading = nullptr;
  int rc = libusb_init(&reading);
  if (rc != 0) return rc;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(reading, &list);
  rc = count < 0 ? static_cast<int>(count) : LIBUSB_ERROR_NO_DEVICE;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_bus_number(list[i]) != libusb_get_bus_number(device) ||
        libusb_get_device_address(list[i]) != libusb_get_device_address(device))
      continue;
    found.Device = list[i];
    rc = libusb::ReadChipStrings(found);
    found.Device = nullptr;
    break;
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  libusb_exit(reading);
  return rc;
}
}  // namespace

int LibusbChipWatch::OnHotplug(libusb_context* /*context*/, libusb_device* device, int event, void* self) {
  auto* watch = static_cast<LibusbChipWatch*>(self);
  {
    std::lock_guard lock(watch->mutex_);
    watch->changes_.push_back(Change{libusb_ref_device(device), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
  }
  watch->changed_.notify_all();
  return 0;  // stay registered
}

Result<std::unique_ptr<LibusbChipWatch>> LibusbChipWatch::Make(const std::string& description) {
  if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) return Failure{"this libusb has no hot-plug support"};
  std::unique_ptr<LibusbChipWatch> watch(new LibusbChipWatch(description));
  int rc = libusb_init(&watch->context_);
  if (rc != 0) {
    watch->context_ = nullptr;
    return Failure{libusb::Describe("libusb_init", rc)};
  }
  libusb_hotplug_callback_handle handle = 0;
  // The chips attached now come first, through the same callback.
  rc = libusb_hotplug_register_callback(
      watch->context_,
      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
      LIBUSB_HOTPLUG_ENUMERATE, ftdi::VendorId, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
      [](libusb_context* c, libusb_device* d, libusb_hotplug_event e, void* self) {
        return OnHotplug(c, d, static_cast<int>(e), self);
      },
      watch.get(), &handle);
  if (rc != 0) return Failure{libusb::Describe("libusb_hotplug_register_callback", rc)};
  watch->callback_ = handle;
  watch->registered_ = true;
  watch->events_ = std::thread([w = watch.get()] {
    for (;;) {
      {
        std::lock_guard lock(w->mutex_);
        if (w->stopping_) return;
      }
      timeval slice = EventSlice;
      libusb_handle_events_timeout_completed(w->context_, &slice, nullptr);
    }
  });
  return watch;
}

LibusbChipWatch::~LibusbChipWatch() {
  if (registered_) libusb_hotplug_deregister_callback(context_, callback_);  // also wakes the event thread
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (events_.joinable()) events_.join();
  for (const Change& change : changes_) libusb_unref_device(change.Device);
  for (const Known& known : known_) libusb_unref_device(known.Device);
  if (context_ != nullptr) libusb_exit(context_);
}

std::optional<ChipEvent> LibusbChipWatch::Take(Change change) {
  std::optional<ChipEvent> event;
  if (change.Arrived) {
    libusb::FoundChip found;
    // A chip whose strings cannot be read (no permission to its node) is not one we can program.
    if (ReadStringsApart(change.Device, found) == 0 && found.Description == description_) {
      known_.push_back(
          Known{change.Device, ChipInfo{found.Description, found.Serial, libusb::PortPath(change.Device)}});
      return ChipEvent{ChipEventKind::Arrived, known_.back().Chip};
    }
  } else {
    for (auto it = known_.begin(); it != known_.end(); ++it) {
      if (it->Device != change.Device) continue;
      event = ChipEvent{ChipEventKind::Left, it->Chip};
      libusb_unref_device(it->Device);
      known_.erase(it);
      break;
    }
  }
  libusb_unref_device(change.Device);
  return event;
}

std::optional<ChipEvent> LibusbChipWatch::Next(std::uint32_t waitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    Change change;
    {
      std::unique_lock lock(mutex_);
      changed_.wait_until(lock, deadline, [this] { return !changes_.empty() || wake_; });
      if (changes_.empty()) {
        wake_ = false;
        return std::nullopt;
      }
      change = changes_.front();
      changes_.pop_front();
    }
    if (auto event = Take(change)) return event;  // else another FTDI chip: wait on
  }
}

void LibusbChipWatch::Wake() {
  {
    std::lock_guard lock(mutex_);
    wake_ = true;
  }
  changed_.notify_all();
}

}  // namespace vestrel
