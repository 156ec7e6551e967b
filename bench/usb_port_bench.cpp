// The libusb port on the emulated FT232R (umockdev): FT_GetStatus, which
// answers from the port's own buffer, one block exchange (a 128-byte block
// read), whose time is mostly the chip's latency timer, and one change of
// the event character. Runs itself again under umockdev's preload library,
// as the end-to-end tests do.

#include <memory>

#include <benchmark/benchmark.h>

#include "backends/libusb/libusb_backend.h"
#include "backends/sim/loaders.h"
#include "backends/usb/emulated_usb_device.h"
#include "backends/usb/umockdev_preload.h"
#include "link/usbtbp.h"

namespace {

using namespace vestrel;

class NoPause final : public Sleeper {
 public:
  void SleepMs(std::uint32_t) override {}
};

struct Rig {
  explicit Rig(std::uint8_t latency) : Device(sim::BlockLoader()) {
    Channel = LibusbBackend().MakeChannel({});
    Link = std::make_unique<Usbtbp>(*Channel.Port, Pause);
    Link->SetLatencyTimer(latency);
    Ok = Device.Ready() && Link->OpenLink() && Link->ReadLoaderVersion() == rcOk;
  }
  ~Rig() {
    if (Link != nullptr && Link->DeviceLink.Handle != 0) Link->CloseLink();
    Link.reset();
    Channel = {};
  }
  usbtest::EmulatedUsbDevice Device;
  PortChannel Channel;
  NoPause Pause;
  std::unique_ptr<Usbtbp> Link;
  bool Ok = false;
};

void BM_LibusbGetStatus(benchmark::State& state) {
  Rig rig(16);
  if (!rig.Ok) {
    state.SkipWithError("the emulated chip did not open");
    return;
  }
  std::uint32_t rx = 0, tx = 0, event = 0;
  for (auto _ : state) {
    rig.Channel.Port->FT_GetStatus(rig.Link->DeviceLink.Handle, &rx, &tx, &event);
    benchmark::DoNotOptimize(rx);
  }
}
BENCHMARK(BM_LibusbGetStatus);

void BM_LibusbBlockExchange(benchmark::State& state) {
  Rig rig(static_cast<std::uint8_t>(state.range(0)));
  if (!rig.Ok) {
    state.SkipWithError("the emulated chip did not open");
    return;
  }
  for (auto _ : state) {
    if (rig.Link->ReadProgramBlock(0x7400, 128) != rcOk) {
      state.SkipWithError("block read failed");
      break;
    }
  }
}
BENCHMARK(BM_LibusbBlockExchange)->Arg(16)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// One change of the event character: a SET_EVENT_CHAR control request
// through libusb and the kernel's usbfs (here umockdev's emulation of it),
// as the link makes it when its foresight changes.
void BM_LibusbSetEventChar(benchmark::State& state) {
  Rig rig(16);
  if (!rig.Ok) {
    state.SkipWithError("the emulated chip did not open");
    return;
  }
  std::uint8_t character = 0;
  for (auto _ : state) {
    if (rig.Channel.Port->FT_SetChars(rig.Link->DeviceLink.Handle, ++character, 1, 0, 0) != FT_OK) {
      state.SkipWithError("FT_SetChars failed");
      break;
    }
  }
}
BENCHMARK(BM_LibusbSetEventChar)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!vestrel::testing::EnsureUmockdevPreload(argv)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
