/*
 * Lists the attached chips with a given product string and makes the port through which one of
 * them is used. Listing runs in a libftdi context that lives only for the call, and the results
 * are plain strings that outlast it. The port made later finds its chip again in a context of its
 * own.
 */
#include "backends/libftdi/libftdi_backend.h"

#include <ftdi.h>

#include "backends/libftdi/libftdi_context.h"
#include "backends/libftdi/libftdi_discovery.h"
#include "backends/libftdi/libftdi_errors.h"
#include "backends/libftdi/libftdi_port.h"

namespace vestrel {

std::vector<ChipInfo> LibftdiBackend::Enumerate(const std::string& description, std::string* error) {
  std::vector<ChipInfo> result;
  const libftdi::Context context = libftdi::NewContext();
  if (context == nullptr) {
    if (error != nullptr) *error = "ftdi_new failed (libusb could not be initialised)";
    return result;
  }
  libftdi::ChipList chips;  // freed before the context it was found with
  const int found = chips.Find(context.get());
  if (found < 0) {
    if (error != nullptr) *error = libftdi::DescribeFailure("ftdi_usb_find_all", context.get(), found);
    return result;
  }
  for (const auto& chip : chips.Chips())
    if (chip.description == description) result.push_back(ChipInfo{chip.description, chip.serial});
  // Unreadable chips are reported only when nothing matched: one match beside one unreadable chip
  // leaves the error text untouched.
  if (result.empty() && error != nullptr && !chips.Unreadable().empty())
    *error = "FTDI chips whose strings could not be read: " + chips.Unreadable();
  return result;
}

PortChannel LibftdiBackend::MakeChannel(const std::string& serial) {
  return PortChannel{std::make_unique<LibftdiPort>(serial), std::make_unique<SystemSleeper>()};
}

}  // namespace vestrel
