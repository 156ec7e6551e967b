#pragma once
// Finding the attached FTDI chips and reading their USB strings.

#include <string>
#include <vector>

struct ftdi_context;
struct ftdi_device_list;
struct libusb_device;

namespace vestrel::libftdi {

struct FoundChip {
  libusb_device* device = nullptr;  // valid while the list it came from lives
  std::string description;
  std::string serial;
};

// The chips of the list that libftdi owns; frees it on destruction.
class ChipList {
 public:
  ChipList() = default;
  ~ChipList();
  ChipList(const ChipList&) = delete;
  ChipList& operator=(const ChipList&) = delete;

  // Every chip with FTDI's default vendor and product ids, with its product
  // string (the description) and serial number. Chips whose strings cannot
  // be read (usually: no permission to open them) are left out and named in
  // Unreadable(). Returns libftdi's code: >= 0 on success.
  int Find(ftdi_context* context);

  const std::vector<FoundChip>& Chips() const { return chips_; }
  const std::string& Unreadable() const { return unreadable_; }

 private:
  ftdi_device_list* list_ = nullptr;
  std::vector<FoundChip> chips_;
  std::string unreadable_;
};

}  // namespace vestrel::libftdi
