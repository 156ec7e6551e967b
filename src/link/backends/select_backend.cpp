/*
 * Turns a backend name into a USB backend object, or null with a message saying why. "auto" tries
 * d2xx first and falls back to libftdi; a backend asked for by name is never replaced by the
 * other.
 */
#include "link/backends/select_backend.h"

#include "link/backends/d2xx/d2xx_backend.h"
#if VESTREL_HAVE_LIBFTDI
#include "link/backends/libftdi/libftdi_backend.h"
#endif

namespace vestrel {

namespace {
// `why` is written only in a build without libftdi, where it must not be null.
std::unique_ptr<Backend> MakeLibftdi(std::string* why) {
#if VESTREL_HAVE_LIBFTDI
  (void)why;
  return std::make_unique<LibftdiBackend>();
#else
  *why = "this build has no libftdi backend";
  return nullptr;
#endif
}

void Say(std::string* diagnostics, std::string text) {
  if (diagnostics != nullptr) *diagnostics = std::move(text);
}
}  // namespace

std::unique_ptr<Backend> MakeUsbBackend(const std::string& choice, std::string* diagnostics) {
  if (choice == "d2xx" || choice == "auto") {
    std::string reason;
    auto d2xx = MakeD2xxBackend({}, &reason);
    if (d2xx != nullptr) {
      Say(diagnostics, "USB backend d2xx: " + d2xx->LibraryPath());
      return d2xx;
    }
    if (choice == "d2xx") {
      Say(diagnostics, "USB backend d2xx unavailable: " + reason);
      return nullptr;
    }
    // Only "auto" gets here. The d2xx reason goes into the message even when libftdi is found, so
    // the user can see why d2xx was passed over.
    std::string why;
    auto fallback = MakeLibftdi(&why);
    Say(diagnostics, fallback != nullptr ? "USB backend libftdi (" + reason + ")"
                                         : "no USB backend: " + reason + "; " + why);
    return fallback;
  }
  if (choice == "libftdi") {
    std::string why;
    auto backend = MakeLibftdi(&why);
    Say(diagnostics, backend != nullptr ? std::string("USB backend libftdi") : "USB backend libftdi unavailable: " + why);
    return backend;
  }
  Say(diagnostics, "unknown USB backend \"" + choice + "\" (auto, d2xx or libftdi)");
  return nullptr;
}

}  // namespace vestrel
