// Frame codec figures: building and summing the largest frame, and one block
// write with its reply through the simulated chip.

#include <vector>

#include <benchmark/benchmark.h>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_chip.h"
#include "link/usbtbp.h"

namespace vestrel {
namespace {

// A port that accepts every write and answers nothing; the frame work is all
// that is measured.
class NullPort final : public D2xxPort, public Sleeper {
 public:
  FT_STATUS FT_OpenEx(const char*, std::uint32_t, FT_HANDLE* h) override {
    *h = 1;
    return FT_OK;
  }
  FT_STATUS FT_ResetDevice(FT_HANDLE) override { return FT_OK; }
  FT_STATUS FT_Purge(FT_HANDLE, std::uint32_t) override { return FT_OK; }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_OK; }
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE, std::uint8_t*) override { return FT_OK; }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) override { return FT_OK; }
  FT_STATUS FT_SetChars(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return FT_OK; }
  FT_STATUS FT_Write(FT_HANDLE, const void*, std::uint32_t n, std::uint32_t* w) override {
    *w = n;
    return FT_OK;
  }
  // Success with zero bytes is how a read that timed out looks, so no exchange through this port
  // can get a reply; it suits only work that ends with the built frame.
  FT_STATUS FT_Read(FT_HANDLE, void*, std::uint32_t, std::uint32_t* r) override {
    *r = 0;
    return FT_OK;
  }
  FT_STATUS FT_GetStatus(FT_HANDLE, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c) override {
    *a = *b = *c = 0;
    return FT_OK;
  }
  FT_STATUS FT_Close(FT_HANDLE) override { return FT_OK; }
  void SleepMs(std::uint32_t) override {}
};

void BM_BuildWholeProgramFrame(benchmark::State& state) {
  NullPort port;
  // The frame buffers are part of the link object, so it goes on the heap rather than the stack.
  // The link is never opened, as the loop only fills its request buffer.
  auto link = std::make_unique<Usbtbp>(port, port);
  std::vector<std::uint8_t> image(ProgramImageLength);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  for (auto _ : state) {
    link->StartFrame(cmdWriteProgram, 3);
    for (std::uint8_t b : image) link->PutByte(b);
    link->CloseFrame();
    benchmark::DoNotOptimize(link->FrameBuffers.Request.data());
  }
  // The rate counts the whole frame, not the image alone, so this number has to follow if
  // ProgramImageLength changes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 120579);
}
BENCHMARK(BM_BuildWholeProgramFrame);

void BM_SumWholeProgramFrame(benchmark::State& state) {
  std::vector<std::uint8_t> frame(120579, 0x5A);
  // Nothing else uses the sum; without DoNotOptimize the compiler could drop the call.
  for (auto _ : state) benchmark::DoNotOptimize(Usbtbp::FrameSum(frame));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 120579);
}
BENCHMARK(BM_SumWholeProgramFrame);

void BM_BlockWriteThroughSimulatedChip(benchmark::State& state) {
  auto chip = std::make_unique<sim::SimChip>(sim::ChipConfig{}, sim::BlockLoader());
  auto link = std::make_unique<Usbtbp>(*chip, *chip);
  link->OpenLink();
  std::vector<std::uint8_t> block(121, 0x00);
  std::uint16_t address = 0x1000;
  for (auto _ : state) {
    if (link->WriteProgramBlock(block, address) != rcOk) state.SkipWithError("block refused");
    address = static_cast<std::uint16_t>(address + 121);
    // Starts over well before the 16-bit address could overflow. From 0x1000 in steps of 121, the
    // 474th block goes to 0xEF91 and ends at 0xF009; the next address would be 0xF00A, so it
    // returns to 0x1000.
    if (address >= 0xF000) address = 0x1000;
    // Drops what the chip logged for this block, so that the log does not grow with the iteration
    // count.
    chip->ClearLog();
  }
  state.counters["device_us_per_block"] =
      benchmark::Counter(static_cast<double>(chip->Clock().NowUs()) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BlockWriteThroughSimulatedChip);

}  // namespace
}  // namespace vestrel
