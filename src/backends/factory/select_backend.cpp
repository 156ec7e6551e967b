#include "backends/factory/select_backend.h"

#include "backends/d2xx/d2xx_backend.h"
#include "backends/factory/fallback_backend.h"
#include "backends/factory/no_device_port.h"
#include "backends/sim/loaders.h"
#include "backends/sim/sim_backend.h"
#include "link/port/sleeper.h"
#if VESTREL_HAVE_LIBUSB
#include "backends/libusb/libusb_backend.h"
#endif

namespace vestrel {

namespace {

// The names this build takes, for texts.
std::string NamesText() {
  std::string text;
  for (const std::string& name : BackendChoices()) text += name + ", ";
  return text + "sim or sim:LIST";
}
constexpr const char* SimPrefix = "sim:";

std::unique_ptr<Backend> MakeLibusb(std::string* why) {
#if VESTREL_HAVE_LIBUSB
  (void)why;
  return std::make_unique<LibusbBackend>();
#else
  *why = "this build has no libusb backend";
  return nullptr;
#endif
}

MadeBackend Made(std::unique_ptr<Backend> backend, std::string note) {
  return MadeBackend{std::move(backend), BackendFailure::None, std::move(note)};
}

MadeBackend Failed(BackendFailure failure, std::string note) {
  return MadeBackend{nullptr, failure, std::move(note)};
}

// The vendor's D2XX library first; libusb beside it, or in its place when
// the library does not load.
MadeBackend MakeAutomatic() {
  std::string reason;
  auto d2xx = MakeD2xxBackend({}, &reason);
  std::string why;
  auto libusb = MakeLibusb(&why);
  if (d2xx != nullptr && libusb != nullptr) {
    std::string note = "USB backend d2xx (" + d2xx->LibraryFile() + "), else libusb";
    return Made(std::make_unique<FallbackBackend>(std::move(d2xx), std::move(libusb)), std::move(note));
  }
  if (d2xx != nullptr) {
    std::string note = "USB backend d2xx: " + d2xx->LibraryFile();
    return Made(std::move(d2xx), std::move(note));
  }
  if (libusb != nullptr) return Made(std::move(libusb), "USB backend libusb (" + reason + ")");
  // Only the backends this build has are named.
  return Failed(BackendFailure::Unavailable, "no USB backend: " + reason + (VESTREL_HAVE_LIBUSB ? "; " + why : ""));
}

MadeBackend MakeSimulated(const BackendChoice& choice) {
  const std::string list =
      choice.Name == "sim" ? std::string("block") : choice.Name.substr(std::string(SimPrefix).size());
  sim::SimBackendConfig config;
  Result<std::vector<sim::LoaderConfig>> loaders = sim::ParseLoaderList(list);
  if (!loaders)
    return Failed(BackendFailure::UnknownName,
                  "simulated chips: " + loaders.Reason() + " (block or image, joined with commas)");
  config.Loaders = std::move(loaders).Value();
  config.Paced = choice.Paced;
  config.StateFile = choice.StateFile;
  auto simulation = std::make_unique<sim::SimBackend>(std::move(config));
  if (!simulation->StateError().empty()) return Failed(BackendFailure::StateFile, simulation->StateError());
  return Made(std::move(simulation), "simulated chips: " + list);
}

}  // namespace

bool IsSimulatedBackend(const std::string& name) {
  return name == "sim" || name.rfind(SimPrefix, 0) == 0;
}

Status IsBackendName(const std::string& name) {
  if (name == "auto" || name == "d2xx" || (VESTREL_HAVE_LIBUSB && name == "libusb") || IsSimulatedBackend(name))
    return {};
  return Failure{"unknown backend \"" + name + "\" (" + NamesText() + ")"};
}

MadeBackend MakeBackend(const BackendChoice& choice) {
  if (choice.Name == "auto") return MakeAutomatic();
  if (choice.Name == "d2xx") {
    std::string reason;
    auto d2xx = MakeD2xxBackend({}, &reason);
    if (d2xx == nullptr) return Failed(BackendFailure::Unavailable, "USB backend d2xx unavailable: " + reason);
    std::string note = "USB backend d2xx: " + d2xx->LibraryFile();
    return Made(std::move(d2xx), std::move(note));
  }
  if (choice.Name == "libusb") {
    std::string why;
    auto libusb = MakeLibusb(&why);
    if (libusb == nullptr) return Failed(BackendFailure::Unavailable, "USB backend libusb unavailable: " + why);
    return Made(std::move(libusb), "USB backend libusb");
  }
  if (IsSimulatedBackend(choice.Name)) return MakeSimulated(choice);
  return Failed(BackendFailure::UnknownName, IsBackendName(choice.Name).Reason());
}

OpenedBackend OpenBackend(const BackendChoice& choice, const std::string& serial) {
  MadeBackend made = MakeBackend(choice);
  OpenedBackend opened{std::move(made.Backend), {}, made.Failure, std::move(made.Note)};
  if (opened.Backend != nullptr) opened.Channel = opened.Backend->MakeChannel(serial);
  if (opened.Channel.Port == nullptr) opened.Channel.Port = std::make_unique<NoDevicePort>(opened.Note);
  if (opened.Channel.Sleeper == nullptr) opened.Channel.Sleeper = std::make_unique<SystemSleeper>();
  return opened;
}

std::vector<std::string> BackendChoices() {
  std::vector<std::string> choices{"auto", "d2xx"};
  if (VESTREL_HAVE_LIBUSB) choices.push_back("libusb");
  return choices;
}

}  // namespace vestrel
