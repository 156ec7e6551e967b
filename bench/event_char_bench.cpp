// The event character against the latency timer: the modelled device time
// of whole procedures on the simulated chip at latency 16 with and without
// the character, against the protocol's floor (latency 1 extrapolated to 0
// through latency 2, without the character). One benchmark per procedure;
// its counters give the table, its host time is the run with the character.
// BM_ReplyBeforeTheTimer sweeps reply lengths for which ones the chip sends
// before its timer.

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_chip.h"
#include "procedures/device.h"
#include "procedures/read_back.h"
#include "procedures/startup.h"
#include "procedures/upload.h"
#include "support/image_files.h"
#include "support/recording_window.h"
#include "support/scratch_folder.h"

namespace vestrel {
namespace {

enum class Run { UploadBlock, ReadBackBlock, UploadImage, ReadBackImage };

bool IsImage(Run run) {
  return run == Run::UploadImage || run == Run::ReadBackImage;
}

bool IsUpload(Run run) {
  return run == Run::UploadBlock || run == Run::UploadImage;
}

std::string ImagePath(bool image) {
  const auto path =
      std::filesystem::temp_directory_path() / (image ? "vestrel-bench-ec-image.p572" : "vestrel-bench-ec-block.p572");
  testing::WriteBytes(path, image ? testing::FullImageFile() : testing::FullBlockFile());
  return path.string();
}

struct Measured {
  double DeviceS = 0;
  std::uint32_t Changes = 0;
  bool Ok = false;
};

// One procedure (program and settings) on a fresh chip, as the window runs
// it after its start-up connection; the device time counts the procedure
// alone. A read-back on a fresh chip reads memory the link knows nothing of.
Measured Measure(Run run, std::uint8_t latency, bool eventChar, const std::string& in) {
  auto chip = std::make_unique<sim::SimChip>(
      sim::ChipConfig{}, sim::LoaderOf(IsImage(run) ? sim::LoaderKind::Image : sim::LoaderKind::Block));
  chip->SetLogging(false);
  auto device = std::make_unique<Device>(*chip, *chip);
  device->Link.SetLatencyTimer(latency);
  device->Link.UseEventChar(eventChar);
  Measured m;
  if (!ConnectAtStartup(*device).Done()) return m;
  testing::RecordingWindow window;
  window.Record = false;
  window.Choose(true, true, true, true);
  window.OpenAnswer = in;
  window.SaveAnswer = (std::filesystem::temp_directory_path() / "vestrel-bench-ec-out.p572").string();
  const std::uint64_t start = chip->Clock().NowUs();
  // The window's upload: an image loader's images are read back and compared.
  UploadOptions options;
  options.ReadBackImages = true;
  const Outcome outcome = IsUpload(run) ? RunUpload(*device, window, options) : RunReadBack(*device, window);
  m.DeviceS = static_cast<double>(chip->Clock().NowUs() - start) / 1e6;
  m.Changes = device->Link.EventCharChanges();
  m.Ok = outcome.Done();
  return m;
}

void EventCharTable(benchmark::State& state, Run run) {
  const std::string in = ImagePath(IsImage(run));
  const Measured off16 = Measure(run, 16, false, in);
  const Measured off2 = Measure(run, 2, false, in);
  const Measured off1 = Measure(run, 1, false, in);
  Measured on16;
  for (auto _ : state) on16 = Measure(run, 16, true, in);
  if (!off16.Ok || !off2.Ok || !off1.Ok || !on16.Ok) state.SkipWithError("a procedure failed");
  const double floor = 2 * off1.DeviceS - off2.DeviceS;
  state.counters["off16_s"] = off16.DeviceS;
  state.counters["on16_s"] = on16.DeviceS;
  state.counters["lat1_s"] = off1.DeviceS;
  state.counters["floor_s"] = floor;
  state.counters["off16_x"] = off16.DeviceS / floor;
  state.counters["on16_x"] = on16.DeviceS / floor;
  state.counters["changes"] = on16.Changes;
}

void BM_EventCharUploadBlockLoader(benchmark::State& s) {
  EventCharTable(s, Run::UploadBlock);
}
void BM_EventCharReadBackBlockLoader(benchmark::State& s) {
  EventCharTable(s, Run::ReadBackBlock);
}
void BM_EventCharUploadImageLoader(benchmark::State& s) {
  EventCharTable(s, Run::UploadImage);
}
void BM_EventCharReadBackImageLoader(benchmark::State& s) {
  EventCharTable(s, Run::ReadBackImage);
}
BENCHMARK(BM_EventCharUploadBlockLoader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EventCharReadBackBlockLoader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EventCharUploadImageLoader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EventCharReadBackImageLoader)->Unit(benchmark::kMillisecond)->Iterations(1);

// A block read of `count` bytes (a reply of count + 5) of memory the link
// has just written, at latency 16 with the character: how long from the
// request to the whole reply. The shortest replies come in well under a
// millisecond; a reply the timer holds takes up to 16 ms.
void BM_ReplyBeforeTheTimer(benchmark::State& state) {
  const auto count = static_cast<std::uint16_t>(state.range(0));
  double spentMs = 0;
  for (auto _ : state) {
    sim::SimChip chip(sim::ChipConfig{}, sim::LoaderOf(sim::LoaderKind::Block));
    Usbtbp link(chip, chip);
    link.UseEventChar(true);
    std::vector<std::uint8_t> data(count);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    if (!link.OpenLink() || link.ReadLoaderVersion() != rcOk || link.WriteSettingsBlock(data, 0) != rcOk ||
        link.ReadSettingsBlock(0, count) != rcOk) {  // the first read teaches bytes 2 and 3
      state.SkipWithError("set-up failed");
      break;
    }
    const std::uint64_t start = chip.Clock().NowUs();
    if (link.ReadSettingsBlock(0, count) != rcOk) state.SkipWithError("read failed");
    // The setting of the character (one control request) is not the reply's wait.
    spentMs = static_cast<double>(chip.Clock().NowUs() - start - sim::UsbTiming::ControlRequestUs) / 1e3;
  }
  state.counters["reply_bytes"] = count + 5;
  state.counters["wait_ms"] = spentMs;
}
BENCHMARK(BM_ReplyBeforeTheTimer)->DenseRange(52, 64, 1)->DenseRange(114, 128, 1)->Iterations(1);

}  // namespace
}  // namespace vestrel
