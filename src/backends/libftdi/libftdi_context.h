#pragma once
// A libftdi context owned by one scope: freed, and its USB device closed
// when one is open, when the owner goes.

#include <memory>

struct ftdi_context;

namespace vestrel::libftdi {

struct ContextFree {
  void operator()(ftdi_context* context) const noexcept;
};
using Context = std::unique_ptr<ftdi_context, ContextFree>;

// A new context; empty when libusb cannot be initialised.
Context NewContext();

}  // namespace vestrel::libftdi
