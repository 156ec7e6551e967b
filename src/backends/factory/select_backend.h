#pragma once
// The one place that makes a backend from its name, for every front end. No
// front end knows one backend from another: each names what it wants and
// gets a backend, or the reason why not.
//
//   auto               FTDI's D2XX library where it loads and can list chips
//                      (else libusb alone, saying why), with libusb beside
//                      it where this build has libusb: a chip D2XX cannot
//                      open (a kernel driver holds it, say) is opened through
//                      libusb, and the port's OpenNote() says why
//   d2xx               FTDI's D2XX library alone
//   libusb             libusb alone (Linux)
//   sim                one simulated chip with the block loader (version 11)
//   sim:LIST           simulated chips, one per word of LIST: block or image
//                      (version 12), joined with commas ("sim:block,image")

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/port/backend.h"
#include "result/result.h"

namespace vestrel {

struct BackendChoice {
  std::string Name = "auto";
  bool Paced = false;     // simulated chips: the virtual clock runs in real time
  std::string StateFile;  // simulated chips: their memories kept in this file between runs
  // Simulated chips: told the name of each temporary file their state file
  // is written through, as soon as it exists (a front end that may be ended
  // at once removes it then).
  std::function<void(const std::string&)> StateTemporaryMade;
};

// A backend that was made, and what was chosen and why.
struct ChosenBackend {
  std::unique_ptr<vestrel::Backend> Backend;  // never nullptr
  std::string Note;
};

// The backend, or why not, of the kind:
//   InvalidArgument  the name, or a word of its list, is none of the above
//   Unavailable      the library is missing, or this build lacks the backend
//   DataLoss         the simulated chips' state file exists but is refused
[[nodiscard]] Result<ChosenBackend> MakeBackend(const BackendChoice& choice);

// For a front end with one device (the windows): the backend and a channel
// to its chip `chip` (the empty key for the first). The channel always has a port and
// a sleeper: when the backend cannot be made, a port that finds no chip and
// gives the reason as its LastErrorText().
struct OpenedBackend {
  std::unique_ptr<vestrel::Backend> Backend;  // owns the chips behind the channel; nullptr after a failure
  PortChannel Channel;
  std::string Note;  // what was chosen and why; after a failure, why not
};

[[nodiscard]] OpenedBackend OpenBackend(const BackendChoice& choice, const ChipKey& chip = {});

// Whether `name` names simulated chips ("sim" or "sim:...").
bool IsSimulatedBackend(const std::string& name);

// Whether `name` is one of the names above (the list is not parsed further);
// when it is not, the reason, which lists the names.
Status IsBackendName(const std::string& name);

// The USB choices this build has: "auto", "d2xx", and "libusb" where it is
// built in (the simulated chips come on top).
std::vector<std::string> BackendChoices();

}  // namespace vestrel
