/*
 * Turns libftdi's device list into strings the callers can compare. Each entry has its strings
 * read in turn and ends up either among the found chips or, with its bus position and the reason,
 * in the text of unreadable ones. One chip that fails does not stop the search.
 */
#include "backends/libftdi/libftdi_discovery.h"

#include <ftdi.h>
#include <libusb.h>

#include <array>

#include "backends/libftdi/libftdi_errors.h"

namespace vestrel::libftdi {

namespace {
// USB string descriptors hold at most 126 characters.
constexpr std::size_t StringRoom = 256;

std::string BusPlace(libusb_device* device) {
  return "bus " + std::to_string(libusb_get_bus_number(device)) + " device " +
         std::to_string(libusb_get_device_address(device));
}
}  // namespace

ChipList::~ChipList() {
  if (list_ != nullptr) ftdi_list_free(&list_);
}

int ChipList::Find(ftdi_context* context) {
  // Vendor and product 0: every chip with one of FTDI's default ids.
  const int found = ftdi_usb_find_all(context, &list_, 0, 0);
  if (found < 0) return found;
  for (ftdi_device_list* entry = list_; entry != nullptr; entry = entry->next) {
    std::array<char, StringRoom> description{};
    std::array<char, StringRoom> serial{};
    int rc = ftdi_usb_get_strings(context, entry->dev, nullptr, 0, description.data(),
                                  static_cast<int>(description.size()), serial.data(), static_cast<int>(serial.size()));
    if (rc < 0) {
      // A chip without a serial number string: take the description alone.
      serial.fill('\0');
      rc = ftdi_usb_get_strings(context, entry->dev, nullptr, 0, description.data(),
                                static_cast<int>(description.size()), nullptr, 0);
    }
    if (rc < 0) {
      if (!unreadable_.empty()) unreadable_ += "; ";
      // Bus and device number identify the chip here, since the strings that would name it are
      // what failed.
      unreadable_ += BusPlace(entry->dev) + ": " + DescribeFailure("ftdi_usb_get_strings", context, rc);
      continue;
    }
    // The last byte is zeroed so that building the std::string stops inside the array.
    description.back() = '\0';
    serial.back() = '\0';
    chips_.push_back(FoundChip{entry->dev, description.data(), serial.data()});
  }
  // The count includes unreadable chips: it can be 3 while Chips() holds 2.
  return found;
}

}  // namespace vestrel::libftdi
