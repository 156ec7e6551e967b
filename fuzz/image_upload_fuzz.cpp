// Fuzz target: arbitrary bytes as an image file, uploaded with a choice of
// parts to a simulated loader of the generation that the file's version
// names. The input's first byte chooses the parts (bit 0 the program, bit 1
// the settings); the rest is the file.
//
// Oracle (besides the sanitizers): every data byte that reaches the device
// comes from the file, at the offset its section has there. The loader's
// request log is walked in order; each write frame must be the next one the
// header's layout calls for (address and count), lie wholly within the file,
// and carry exactly the file's bytes.
//
// The two simulated chips and the device object are made once and reset for
// every input (memories erased, logs cleared, the device built anew in place):
// making them afresh maps and clears megabytes per input, which is most of
// the time an input would otherwise take.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_chip.h"
#include "image/image_header.h"
#include "link/commands.h"
#include "procedures/device.h"
#include "procedures/startup.h"
#include "procedures/upload.h"
#include "support/recording_window.h"

namespace {

using namespace vestrel;

struct PlannedWrite {
  std::uint8_t Command;
  std::uint16_t Address;  // block loader only
  std::size_t Offset;     // in the file
  std::size_t Count;
};

// Block writes of at most 121 bytes; a count of 0 still sends one block.
void PlanRange(std::vector<PlannedWrite>& plan, std::uint8_t command, std::uint16_t address, std::size_t offset,
               std::uint16_t count) {
  std::uint16_t remaining = count;
  do {
    const std::uint16_t block = remaining < 121 ? remaining : 121;
    plan.push_back({command, address, offset, block});
    offset += block;
    address = static_cast<std::uint16_t>(address + block);
    remaining = static_cast<std::uint16_t>(remaining - block);
  } while (remaining > 0);
}

std::vector<PlannedWrite> Plan(const TImageHeader& h, bool program, bool settings) {
  std::vector<PlannedWrite> plan;
  if (IsImageLoader(h.Version)) {
    if (program) plan.push_back({cmdWriteProgram, 0, 8, ProgramImageLength});
    if (settings)
      plan.push_back({cmdWriteSettings, 0, h.ProgramLength != 0 ? 8 + ProgramImageLength : 8, SettingsImageLength});
    return plan;
  }
  if (program) {
    PlanRange(plan, cmdWriteProgram, TableBase, 8, h.TableLength);
    PlanRange(plan, cmdWriteProgram, ProgramBase, 8 + std::size_t{h.TableLength}, h.ProgramLength);
  }
  if (settings)
    PlanRange(plan, cmdWriteSettings, SettingsWriteStart,
              8 + std::size_t{h.TableLength} + h.ProgramLength + SettingsWriteStart,
              static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart));
  return plan;
}

[[noreturn]] void Fail(const char* what, std::size_t index) {
  std::fprintf(stderr, "image_upload_fuzz: %s (write frame %zu)\n", what, index);
  std::abort();
}

void CheckWrites(const std::vector<std::vector<std::uint8_t>>& requests, const std::uint8_t* file, std::size_t size,
                 const TImageHeader& h, bool program, bool settings) {
  const bool image = IsImageLoader(h.Version);
  const std::vector<PlannedWrite> plan = Plan(h, program, settings);
  std::size_t next = 0;
  for (const auto& r : requests) {
    if (r.size() < 2 || (r[1] != cmdWriteProgram && r[1] != cmdWriteSettings)) continue;
    if (next >= plan.size()) Fail("a write the file's layout does not call for", next);
    const PlannedWrite& w = plan[next];
    const std::size_t head = image ? 2 : 6;  // start, code [, address, count]
    if (r[1] != w.Command || r.size() != head + w.Count + 1) Fail("unexpected command or length", next);
    if (!image && (r[2] != (w.Address & 0xFF) || r[3] != (w.Address >> 8))) Fail("unexpected address", next);
    if (w.Offset + w.Count > size) Fail("bytes from beyond the end of the file reached the device", next);
    for (std::size_t k = 0; k < w.Count; ++k)
      if (r[head + k] != file[w.Offset + k]) Fail("a data byte differs from the file", next);
    ++next;
  }
}

// The file lives in memory (a memfd), opened by the upload through its
// /proc name: no disk write per input.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("vestrel-image-fuzz", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string& Path() const { return path_; }
  void Set(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::string path_;
};

// A chip of each generation, erased before every input.
sim::SimChip& ChipFor(bool image) {
  static sim::SimChip* const block = new sim::SimChip(sim::ChipConfig{}, sim::BlockLoader());
  static sim::SimChip* const imageChip = new sim::SimChip(sim::ChipConfig{}, sim::ImageLoader());
  sim::SimChip& chip = image ? *imageChip : *block;
  std::fill(chip.Loader().ProgramMemory().begin(), chip.Loader().ProgramMemory().end(), 0xFF);
  std::fill(chip.Loader().SettingsMemory().begin(), chip.Loader().SettingsMemory().end(), 0xFF);
  chip.ClearLog();
  return chip;
}

}  // namespace

// Freed blocks come back into use soon instead of queueing behind 256 MB of
// others: every input frees and allocates the same few buffers of up to
// 120 KiB, and fresh memory for each costs more than the input's own work.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::uint8_t* file = data + 1;
  const std::size_t fileSize = size - 1;
  static MemoryFile memory;
  memory.Set(file, fileSize);
  const std::uint16_t version = fileSize >= 2 ? static_cast<std::uint16_t>(file[0] | (file[1] << 8)) : 0;
  const bool image = IsImageLoader(version);
  sim::SimChip& chip = ChipFor(image);

  static void* const storage = ::operator new(sizeof(Device));
  Device* device = new (storage) Device(chip, chip);
  if (!ConnectAtStartup(*device).Done()) std::abort();
  chip.ClearLog();
  testing::RecordingWindow window;
  window.Record = false;
  window.OpenAnswer = memory.Path();
  const bool program = (choice & 1) != 0;
  const bool settings = (choice & 2) != 0;
  window.Choose(program, settings, program, settings);
  static_cast<void>(RunUpload(*device, window));  // the fuzzer looks for crashes, not outcomes
  if (fileSize < HeaderSize) {
    if (!chip.Loader().Requests().empty()) std::abort();  // a file without a header sends nothing
  } else {
    // Of a longer file only the image buffer's worth is read.
    const std::size_t used = fileSize < ImageBufferSize ? fileSize : ImageBufferSize;
    CheckWrites(chip.Loader().Requests(), file, used, device->CurrentHeader, program, settings);
  }
  device->Link.CloseLink();
  device->~Device();
  return 0;
}
