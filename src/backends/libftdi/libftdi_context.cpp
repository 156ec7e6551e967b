/*
 * Pairs ftdi_new with ftdi_free behind a forward-declared type, so the header needs no ftdi.h.
 */
#include "backends/libftdi/libftdi_context.h"

#include <ftdi.h>

namespace vestrel::libftdi {

void ContextFree::operator()(ftdi_context* context) const noexcept {
  ftdi_free(context);
}

Context NewContext() {
  return Context(ftdi_new());
}

}  // namespace vestrel::libftdi
