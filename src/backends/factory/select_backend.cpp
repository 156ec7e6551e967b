/*
 * Turns a backend name into a working backend by way of one table, Registry, whose rows pair a
 * name with the function that makes it. MakeBackend looks up the row with Find and calls its
 * maker, which returns the backend with a note on the choice, or a failure with a status code. The
 * name queries further down read the same table, so they follow it when a row changes. OpenBackend
 * builds on MakeBackend for callers that need a usable channel even after a failure.
 */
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

constexpr const char* SimPrefix = "sim:";

// The build condition stays in here: without libusb this is an ordinary failure, so callers handle
// a missing backend and a failed one alike.
Result<std::unique_ptr<Backend>> MakeLibusb() {
#if VESTREL_HAVE_LIBUSB
  return std::unique_ptr<Backend>(std::make_unique<LibusbBackend>());
#else
  return Failure{"this build has no libusb backend"};
#endif
}

Result<ChosenBackend> Made(std::unique_ptr<Backend> backend, std::string note) {
  return ChosenBackend{std::move(backend), std::move(note)};
}

Failure Failed(StatusCode code, std::string reason) {
  return Failure{std::move(reason), code};
}

// FTDI's library, when it loads and can work here (its listing works).
Result<std::unique_ptr<D2xxBackend>> MakeWorkingD2xx() {
  Result<std::unique_ptr<D2xxBackend>> d2xx = MakeD2xxBackend({});
  if (!d2xx) return d2xx;
  // A library can load and still be unable to list chips; that counts as a failure here, so that
  // the automatic choice moves on to libusb.
  if (const Status works = d2xx.Value()->CanWork(); !works)
    return Failure{"the D2XX library " + d2xx.Value()->LibraryFile() + " was passed over: " + works.Reason()};
  return d2xx;
}

// The vendor's D2XX library first; libusb beside it, or in its place when
// the library does not load or cannot work.
Result<ChosenBackend> MakeAutomatic() {
  // Both are tried before anything is decided, because the reason D2XX failed also goes into the
  // note for libusb alone and into the final failure.
  Result<std::unique_ptr<D2xxBackend>> d2xx = MakeWorkingD2xx();
  Result<std::unique_ptr<Backend>> libusb = MakeLibusb();
  if (d2xx && libusb) {
    // The note is composed first, since the next line moves the backend out of d2xx.
    std::string note = "USB backend d2xx (" + d2xx.Value()->LibraryFile() + "), else libusb";
    return Made(std::make_unique<FallbackBackend>(std::move(d2xx).Value(), std::move(libusb).Value()), std::move(note));
  }
  if (d2xx) {
    std::string note = "USB backend d2xx: " + d2xx.Value()->LibraryFile();
    return Made(std::move(d2xx).Value(), std::move(note));
  }
  if (libusb) return Made(std::move(libusb).Value(), "USB backend libusb (" + d2xx.Reason() + ")");
  // Only the backends this build has are named.
  return Failed(StatusCode::Unavailable,
                "no USB backend: " + d2xx.Reason() + (VESTREL_HAVE_LIBUSB ? "; " + libusb.Reason() : ""));
}

Result<ChosenBackend> MakeSimulated(const BackendChoice& choice) {
  // Plain "sim" means the list "block"; "sim:block,image" loses its four-character prefix and
  // leaves "block,image".
  const std::string list =
      choice.Name == "sim" ? std::string("block") : choice.Name.substr(std::string(SimPrefix).size());
  sim::SimBackendConfig config;
  Result<std::vector<sim::LoaderConfig>> loaders = sim::ParseLoaderList(list);
  if (!loaders)
    return Failed(StatusCode::InvalidArgument,
                  "simulated chips: " + loaders.Reason() + " (block or image, joined with commas)");
  config.Loaders = std::move(loaders).Value();
  config.Paced = choice.Paced;
  config.StateFile = choice.StateFile;
  config.StateTemporaryMade = choice.StateTemporaryMade;
  auto simulation = std::make_unique<sim::SimBackend>(std::move(config));
  // A refused state file ends the attempt, and its error is passed on as it is rather than wrapped
  // with a code chosen here.
  if (const Status& state = simulation->StateRead(); !state) return state.Error();
  return Made(std::move(simulation), "simulated chips: " + list);
}

// Unlike the automatic choice, this does not ask CanWork: a library requested by name is returned
// once it loads.
Result<ChosenBackend> MakeD2xxAlone(const BackendChoice& /*choice*/) {
  Result<std::unique_ptr<D2xxBackend>> d2xx = MakeD2xxBackend({});
  if (!d2xx) return Failed(StatusCode::Unavailable, "USB backend d2xx unavailable: " + d2xx.Reason());
  std::string note = "USB backend d2xx: " + d2xx.Value()->LibraryFile();
  return Made(std::move(d2xx).Value(), std::move(note));
}

Result<ChosenBackend> MakeLibusbAlone(const BackendChoice& /*choice*/) {
  Result<std::unique_ptr<Backend>> libusb = MakeLibusb();
  if (!libusb) return Failed(StatusCode::Unavailable, "USB backend libusb unavailable: " + libusb.Reason());
  return Made(std::move(libusb).Value(), "USB backend libusb");
}

// Every backend, in the order texts name them: a backend is
// added here and nowhere else.
struct Registration {
  const char* Name;    // the name the front ends give
  const char* Prefix;  // names that start with this one take it too (nullptr: none)
  bool Listed;         // named among the USB choices (the simulated chips are named apart)
  bool Built;          // this build has it (asked for all the same, it says it is missing)
  // A plain function pointer, which keeps the table constexpr and lets IsSimulatedBackend compare
  // makers.
  Result<ChosenBackend> (*Make)(const BackendChoice& choice);
};

// The row order is also the order in which BackendChoices returns the names.
constexpr Registration Registry[] = {
    {"auto", nullptr, true, true, [](const BackendChoice&) { return MakeAutomatic(); }},
    {"d2xx", nullptr, true, true, MakeD2xxAlone},
    {"libusb", nullptr, true, VESTREL_HAVE_LIBUSB != 0, MakeLibusbAlone},
    {"sim", SimPrefix, false, true, MakeSimulated},
};

// Finds rows whether or not they are built; callers that care check Built themselves. The pointer
// refers to the static table and stays valid.
const Registration* Find(const std::string& name) {
  for (const Registration& r : Registry) {
    // Searching backwards from position 0 can match only at the start, so "sim:image" takes the
    // sim row while "simx" takes none.
    if (name == r.Name || (r.Prefix != nullptr && name.rfind(r.Prefix, 0) == 0)) return &r;
  }
  return nullptr;
}

// The names this build takes, for texts.
std::string NamesText() {
  std::string text;
  // With libusb built in, the result reads "auto, d2xx, libusb, sim or sim:LIST".
  for (const std::string& name : BackendChoices()) text += name + ", ";
  return text + "sim or sim:LIST";
}

}  // namespace

bool IsSimulatedBackend(const std::string& name) {
  const Registration* r = Find(name);
  // Comparing the maker instead of the name covers "sim" and its prefixed forms at once.
  return r != nullptr && r->Make == MakeSimulated;
}

Status IsBackendName(const std::string& name) {
  if (const Registration* r = Find(name); r != nullptr && r->Built) return {};
  return Failure{"unknown backend \"" + name + "\" (" + NamesText() + ")"};
}

Result<ChosenBackend> MakeBackend(const BackendChoice& choice) {
  // Built is not checked, so "libusb" in a build without it reaches its maker and fails as
  // Unavailable, not as InvalidArgument.
  if (const Registration* r = Find(choice.Name); r != nullptr) return r->Make(choice);
  // Find has just failed for this name, so IsBackendName fails too and has a reason to give.
  return Failed(StatusCode::InvalidArgument, IsBackendName(choice.Name).Reason());
}

OpenedBackend OpenBackend(const BackendChoice& choice, const ChipKey& chip) {
  Result<ChosenBackend> made = MakeBackend(choice);
  // OpenedBackend declares Backend before Channel, so the channel is destroyed before the backend
  // that owns its chips.
  OpenedBackend opened;
  if (made) {
    opened.Backend = std::move(made->Backend);
    opened.Note = std::move(made->Note);
  } else {
    opened.Note = made.Reason();
  }
  if (opened.Backend != nullptr) opened.Channel = opened.Backend->MakeChannel(chip);
  // After a failure Note holds the reason, which the substitute port then returns as its error
  // text.
  if (opened.Channel.Port == nullptr) opened.Channel.Port = std::make_unique<NoDevicePort>(opened.Note);
  if (opened.Channel.Sleeper == nullptr) opened.Channel.Sleeper = std::make_unique<SystemSleeper>();
  return opened;
}

std::vector<std::string> BackendChoices() {
  std::vector<std::string> choices;
  for (const Registration& r : Registry) {
    if (r.Listed && r.Built) choices.emplace_back(r.Name);
  }
  return choices;
}

}  // namespace vestrel
