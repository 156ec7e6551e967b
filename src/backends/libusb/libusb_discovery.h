#pragma once
// Finding the attached FTDI chips (vendor 0x0403, whatever their product id)
// and reading their USB product string (the description) and serial number.

#include <string>
#include <vector>

#include "result/result.h"

struct libusb_context;
struct libusb_device;

namespace vestrel::libusb {

struct FoundChip {
  libusb_device* Device = nullptr;  // one reference held by the list
  std::string Description;
  std::string Serial;
  std::string Location;  // PortPath(Device)
};

class ChipList {
 public:
  ChipList() = default;
  ~ChipList();
  ChipList(const ChipList&) = delete;
  ChipList& operator=(const ChipList&) = delete;

  // Every FTDI chip whose strings could be read. Chips that could not be
  // opened to read them (usually: no permission) are named in Unreadable().
  // Fails when the bus could not be listed at all.
  Status Find(libusb_context* context);

  const std::vector<FoundChip>& Chips() const { return chips_; }
  const std::string& Unreadable() const { return unreadable_; }
  std::size_t FtdiChips() const { return ftdiChips_; }

 private:
  std::vector<FoundChip> chips_;
  std::string unreadable_;
  std::size_t ftdiChips_ = 0;
};

// Where `device` sits, as the kernel names it: the bus number, then the
// chain of ports from the root hub ("1-4.2"); the bus alone for a root hub.
std::string PortPath(libusb_device* device);

// Reads the product string and serial number of `chip.device` into `chip`.
// 0, or the libusb error code with which opening or reading failed.
int ReadChipStrings(FoundChip& chip);

// "<what>: <libusb's name for the code>".
std::string Describe(const char* what, int code);

}  // namespace vestrel::libusb
