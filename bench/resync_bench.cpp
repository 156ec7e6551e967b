// What keeping the link in step costs, in the simulated chip's device time:
// the wait a failed exchange adds before the next one may go out, and what a
// succeeding exchange pays (nothing but one look at the receive queue).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_chip.h"
#include "link/usbtbp.h"

namespace vestrel {
namespace {

struct Rig {
  std::unique_ptr<sim::SimChip> Chip = std::make_unique<sim::SimChip>(sim::ChipConfig{}, sim::BlockLoader());
  std::unique_ptr<Usbtbp> Link = std::make_unique<Usbtbp>(*Chip, *Chip);
  Rig() { Link->OpenLink(); }
  void Fault(sim::FaultKind kind, std::uint8_t command, std::uint32_t delayMs = 0) {
    sim::Fault fault = sim::MakeFault(kind, command);
    fault.DelayMs = delayMs;
    Chip->Loader().Faults().Add(fault);
  }
  // Device time of `work`, in ms.
  template <typename Work>
  double Ms(Work work) {
    const std::uint64_t start = Chip->Clock().NowUs();
    work();
    return static_cast<double>(Chip->Clock().NowUs() - start) / 1000.0;
  }
};

// Device time from a request until the next one can go out: a block read
// whose reply does not come (its 1000 ms time-out, then the drain), one whose
// reply comes 500 ms after the time-out, a version attempt that gets no
// reply, and the first good block read after a failure (its watch of the
// line), each beside a good block read.
void BM_ResyncCost(benchmark::State& state) {
  double silentBlock = 0, lateBlock = 0, silentVersion = 0, firstGood = 0, good = 0;
  for (auto _ : state) {
    Rig rig;
    good += rig.Ms([&] { benchmark::DoNotOptimize(rig.Link->ReadProgramBlock(0x1000, 128)); });
    rig.Fault(sim::FaultKind::Silent, cmdReadProgram);
    silentBlock += rig.Ms([&] { benchmark::DoNotOptimize(rig.Link->ReadProgramBlock(0x1000, 128)); });
    firstGood += rig.Ms([&] { benchmark::DoNotOptimize(rig.Link->ReadProgramBlock(0x1000, 128)); });
    rig.Fault(sim::FaultKind::LateReply, cmdReadProgram, 1500);
    lateBlock += rig.Ms([&] { benchmark::DoNotOptimize(rig.Link->ReadProgramBlock(0x1000, 128)); });
    rig.Fault(sim::FaultKind::Silent, cmdGetVersion);
    silentVersion += rig.Ms([&] { benchmark::DoNotOptimize(rig.Link->ReadLoaderVersion()); });
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["good_block_ms"] = good / n;
  state.counters["silent_block_ms"] = silentBlock / n;
  state.counters["late_block_ms"] = lateBlock / n;
  state.counters["first_good_after_ms"] = firstGood / n;
  state.counters["silent_version_ms"] = silentVersion / n;
}
BENCHMARK(BM_ResyncCost)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vestrel
