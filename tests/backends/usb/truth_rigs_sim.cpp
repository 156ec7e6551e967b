// The truth table on the simulated chip, directly and through FTDI's D2XX
// interface (the stand-in library forwarding to the same simulated chip).

#include <cstring>

#include <gtest/gtest.h>

#include "backends/d2xx/d2xx_backend.h"
#include "backends/d2xx/dynamic_library.h"
#include "backends/sim/sim_chip.h"
#include "backends/usb/port_truth_table.h"

namespace vestrel::truth {
namespace {

// Gives the table two rigs, each owning a simulated chip that also serves as its clock and waiter,
// so waits run in virtual time. One hands the chip to the link as the port itself; the other puts
// a loaded library in between and tells it which chip to forward to. Faults and write holds go
// straight to the chip in both, so a row scripts them alike whichever path its calls take.
class SimRig final : public PortRig {
 public:
  explicit SimRig(sim::LoaderConfig loader) : chip_(sim::ChipConfig{}, loader) {}
  D2xxPort& Port() override { return chip_; }
  Sleeper& Waiter() override { return chip_; }
  void AddFault(const sim::Fault& fault) override { chip_.Loader().Faults().Add(fault); }
  void HoldWrites(std::uint32_t acceptBytes, std::uint32_t ms) override { chip_.HoldWrites(acceptBytes, ms); }
  std::uint64_t NowUs() override { return chip_.Clock().NowUs(); }

 private:
  sim::SimChip chip_;
};

class D2xxRig final : public PortRig {
 public:
  explicit D2xxRig(sim::LoaderConfig loader) : chip_(sim::ChipConfig{}, loader) {
    Result<std::unique_ptr<D2xxBackend>> made = MakeD2xxBackend(VESTREL_FAKE_D2XX);
    if (!made) {
      ADD_FAILURE() << "stand-in library not loaded: " << made.Reason();
      return;
    }
    backend_ = std::move(made).Value();
    // The same loaded copy as the backend's: dlopen and LoadLibrary hand out one per file.
    Result<std::unique_ptr<d2xx::DynamicLibrary>> opened = d2xx::DynamicLibrary::Open(VESTREL_FAKE_D2XX);
    if (!opened) {
      ADD_FAILURE() << "stand-in library not loaded: " << opened.Reason();
      return;
    }
    library_ = std::move(opened).Value();
    // A missing symbol adds no failure here: attach_ stays null, Ready() turns false, and the null
    // rig fails the row in Open.
    if (const Result<void*> attach = library_->Symbol("vestrel_fake_d2xx_attach")) {
      static_assert(sizeof attach_ == sizeof attach.Value());
      // The symbol comes as a void*; its bytes are copied into the function pointer, which needs
      // both to be the same size.
      std::memcpy(&attach_, &attach.Value(), sizeof attach_);
    }
    if (attach_ != nullptr) attach_(&chip_, chip_.Config().Description.c_str(), chip_.Config().Serial.c_str());
    channel_ = backend_->MakeChannel({});
  }
  // The channel goes first, while the chip is still attached; then the library is told to drop its
  // pointer to chip_, which dies with this rig.
  ~D2xxRig() override {
    channel_ = {};
    if (attach_ != nullptr) attach_(nullptr, nullptr, nullptr);
  }
  D2xxPort& Port() override { return *channel_.Port; }
  Sleeper& Waiter() override { return chip_; }
  void AddFault(const sim::Fault& fault) override { chip_.Loader().Faults().Add(fault); }
  void HoldWrites(std::uint32_t acceptBytes, std::uint32_t ms) override { chip_.HoldWrites(acceptBytes, ms); }
  std::uint64_t NowUs() override { return chip_.Clock().NowUs(); }
  bool Ready() const { return channel_.Port != nullptr && attach_ != nullptr; }

 private:
  using AttachFn = void (*)(D2xxPort*, const char*, const char*);
  // Declared first and so destroyed last, after the channel, library and backend that can reach
  // it.
  sim::SimChip chip_;
  std::unique_ptr<D2xxBackend> backend_;
  std::unique_ptr<d2xx::DynamicLibrary> library_;
  AttachFn attach_ = nullptr;
  PortChannel channel_;
};

std::unique_ptr<PortRig> MakeSim(sim::LoaderConfig loader) {
  return std::make_unique<SimRig>(loader);
}
std::unique_ptr<PortRig> MakeD2xx(sim::LoaderConfig loader) {
  auto rig = std::make_unique<D2xxRig>(loader);
  if (!rig->Ready()) return nullptr;
  return rig;
}

}  // namespace

// The empty Unavailable compares equal to nullptr, so SetUp skips neither rig.
INSTANTIATE_TEST_SUITE_P(Ports, PortTruthTable,
                         ::testing::Values(RigKind{"SimulatedChip", &MakeSim, {}, false},
                                           RigKind{"D2xxStandIn", &MakeD2xx, {}, false}),
                         [](const ::testing::TestParamInfo<RigKind>& paramInfo) { return paramInfo.param.Name; });

}  // namespace vestrel::truth
