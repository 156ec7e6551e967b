// Whole procedures against the simulated chip: the host's own time, and the
// device time that the chip's model reports for the same run.

#include <filesystem>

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

// The name is fixed for each kind of image, so a later run overwrites the file instead of leaving
// another one behind.
std::string WriteImage(bool image) {
  const auto path =
      std::filesystem::temp_directory_path() / (image ? "vestrel-bench-image.p572" : "vestrel-bench-block.p572");
  const std::vector<std::uint8_t> file = image ? testing::FullImageFile() : testing::FullBlockFile();
  testing::WriteBytes(path, file);
  return path.string();
}

// Host time comes from the benchmark's timer, which is paused around set-up and checks; device
// time is summed from the chip's clock. The image flag picks both the file and the loader kind, so
// the two match.
void RunProcedure(benchmark::State& state, bool image, bool upload) {
  const std::string in = WriteImage(image);
  const std::string out = (std::filesystem::temp_directory_path() / "vestrel-bench-out.p572").string();
  double deviceSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto chip = std::make_unique<sim::SimChip>(sim::ChipConfig{},
                                               sim::LoaderOf(image ? sim::LoaderKind::Image : sim::LoaderKind::Block));
    auto device = std::make_unique<Device>(*chip, *chip);
    if (!ConnectAtStartup(*device).Done()) state.SkipWithError("start-up failed");
    testing::RecordingWindow window;
    window.Record = false;  // so that the run measures the procedure, not the log
    window.Choose(true, true, true, true);
    window.OpenAnswer = in;
    window.SaveAnswer = out;
    // Read after the start-up connection, so the device time covers the procedure alone.
    const auto start = chip->Clock().NowUs();
    state.ResumeTiming();
    const Outcome outcome = upload ? RunUpload(*device, window) : RunReadBack(*device, window);
    state.PauseTiming();
    // The final status must match to the letter as well, so rewording it in the procedures makes
    // this benchmark report an error, with the status found as its message.
    if (!outcome.Done() || window.Status != (upload ? "Запись и проверка закончена" : "Чтение закончено"))
      state.SkipWithError(window.Status.c_str());
    deviceSeconds += static_cast<double>(chip->Clock().NowUs() - start) / 1e6;
    // The chip is destroyed at the end of the loop body, after timing resumes; emptying the log
    // here keeps that part of the freeing out of the host time.
    chip->Loader().ClearLog();
    state.ResumeTiming();
  }
  // Mean per run: three runs of 2 s each sum to 6 and give 2.
  state.counters["device_s"] = benchmark::Counter(deviceSeconds / static_cast<double>(state.iterations()));
}

void BM_UploadBlockLoader(benchmark::State& s) {
  RunProcedure(s, false, true);
}
void BM_ReadBackBlockLoader(benchmark::State& s) {
  RunProcedure(s, false, false);
}
void BM_UploadImageLoader(benchmark::State& s) {
  RunProcedure(s, true, true);
}
void BM_ReadBackImageLoader(benchmark::State& s) {
  RunProcedure(s, true, false);
}
// The unit applies to the host time only; device_s stays in seconds.
BENCHMARK(BM_UploadBlockLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackBlockLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadImageLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackImageLoader)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vestrel
