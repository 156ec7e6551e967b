#include "backends/factory/select_backend.h"

#include "backends/d2xx/d2xx_backend.h"
#if VESTREL_HAVE_LIBUSB
#include "backends/libusb/libusb_backend.h"
#endif
#if VESTREL_HAVE_LIBFTDI
#include "backends/libftdi/libftdi_backend.h"
#endif

namespace vestrel {

namespace {
std::unique_ptr<Backend> MakeLibusb(std::string* why) {
#if VESTREL_HAVE_LIBUSB
  (void)why;
  return std::make_unique<LibusbBackend>();
#else
  *why = "this build has no libusb backend";
  return nullptr;
#endif
}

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

// A backend built in on its own: "USB backend <name>", or why not.
std::unique_ptr<Backend> Named(const std::string& name, std::unique_ptr<Backend> (*make)(std::string*),
                               std::string* diagnostics) {
  std::string why;
  auto backend = make(&why);
  Say(diagnostics, backend != nullptr ? "USB backend " + name : "USB backend " + name + " unavailable: " + why);
  return backend;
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
    std::string why;
    auto fallback = MakeLibusb(&why);
    if (fallback != nullptr) {
      Say(diagnostics, "USB backend libusb (" + reason + ")");
      return fallback;
    }
    std::string whyNot;
    fallback = MakeLibftdi(&whyNot);
    Say(diagnostics, fallback != nullptr ? "USB backend libftdi (" + reason + "; " + why + ")"
                                         : "no USB backend: " + reason + "; " + why + "; " + whyNot);
    return fallback;
  }
  if (choice == "libusb") return Named(choice, &MakeLibusb, diagnostics);
  if (choice == "libftdi") return Named(choice, &MakeLibftdi, diagnostics);
  Say(diagnostics, "unknown USB backend \"" + choice + "\" (auto, d2xx, libusb or libftdi)");
  return nullptr;
}

}  // namespace vestrel
