#pragma once
// Chips coming and going, told by libusb's hot-plug events. The event comes
// on libusb's event thread; the chip's strings are read on the thread that
// asks for the next event, since libusb allows no synchronous request inside
// a hot-plug callback.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/port/chip_watch.h"
#include "result/result.h"

struct libusb_context;
struct libusb_device;

namespace vestrel {

class LibusbChipWatch final : public ChipWatch {
 public:
  // The watch (never nullptr), or the reason when libusb cannot start or
  // has no hot-plug support on this system.
  static Result<std::unique_ptr<LibusbChipWatch>> Make(const std::string& description);
  ~LibusbChipWatch() override;
  LibusbChipWatch(const LibusbChipWatch&) = delete;
  LibusbChipWatch& operator=(const LibusbChipWatch&) = delete;

  std::optional<ChipEvent> Next(std::uint32_t waitMs) override;
  void Wake() override;

 private:
  struct Change {
    libusb_device* Device = nullptr;  // one reference held
    bool Arrived = false;
  };
  struct Known {
    libusb_device* Device = nullptr;  // one reference held
    ChipInfo Chip;
  };

  explicit LibusbChipWatch(std::string description) : description_(std::move(description)) {}
  static int OnHotplug(libusb_context* context, libusb_device* device, int event, void* self);
  std::optional<ChipEvent> Take(Change change);

  std::string description_;
  libusb_context* context_ = nullptr;
  int callback_ = 0;
  bool registered_ = false;
  std::thread events_;
  std::vector<Known> known_;  // the chips reported as arrived and not yet gone; Next() only

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Change> changes_;
  bool wake_ = false;
  bool stopping_ = false;
};

}  // namespace vestrel
