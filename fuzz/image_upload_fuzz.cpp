// Fuzz target: arbitrary bytes as an image file, uploaded with every choice
// of parts to a simulated loader of the generation that the file's version
// names.
//
// Oracle (besides the sanitizers): every data byte that reaches the device
// comes from the file, at the offset its section has there. The loader's
// request log is walked in order; each write frame must be the next one the
// header's layout calls for (address and count), lie wholly within the file,
// and carry exactly the file's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "fuzz_window.h"
#include "image/image_header.h"
#include "link/commands.h"
#include "sim/sim_chip.h"
#include "core/device.h"
#include "core/procedures/startup.h"
#include "core/procedures/upload.h"

namespace {

using namespace vestrel;

struct PlannedWrite {
  std::uint8_t command;
  std::uint16_t address;  // block loader only
  std::size_t offset;     // in the file
  std::size_t count;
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
    if (settings) plan.push_back({cmdWriteSettings, 0, h.ProgramLength != 0 ? 8 + ProgramImageLength : 8, SettingsImageLength});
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
    if (r[1] != w.command || r.size() != head + w.count + 1) Fail("unexpected command or length", next);
    if (!image && (r[2] != (w.address & 0xFF) || r[3] != (w.address >> 8))) Fail("unexpected address", next);
    if (w.offset + w.count > size) Fail("bytes from beyond the end of the file reached the device", next);
    for (std::size_t k = 0; k < w.count; ++k)
      if (r[head + k] != file[w.offset + k]) Fail("a data byte differs from the file", next);
    ++next;
  }
}

std::string FilePath() {
  static const std::string path = "/tmp/vestrel-image-fuzz-" + std::to_string(getpid()) + ".p572";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = FilePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::uint16_t version = size >= 2 ? static_cast<std::uint16_t>(data[0] | (data[1] << 8)) : 0;
  const bool image = IsImageLoader(version);
  for (int choice = 0; choice < 4; ++choice) {
    sim::SimChip chip(sim::ChipConfig{}, sim::LoaderConfig{image ? sim::LoaderKind::Image : sim::LoaderKind::Block,
                                                          static_cast<std::uint8_t>(image ? 12 : 11)});
    auto device = std::make_unique<Device>(chip, chip);
    if (ConnectAtStartup(*device).outcome != StartupOutcome::Connected) std::abort();
    chip.ClearLog();
    fuzz::FuzzWindow window;
    window.openName = path;
    window.program = (choice & 1) != 0;
    window.settings = (choice & 2) != 0;
    RunUpload(*device, window);
    if (size < HeaderSize) {
      if (!chip.Loader().Requests().empty()) std::abort();  // a file without a header sends nothing
      continue;
    }
    // Of a longer file only the image buffer's worth is read.
    const std::size_t used = size < ImageBufferSize ? size : ImageBufferSize;
    CheckWrites(chip.Loader().Requests(), data, used, device->CurrentHeader, window.program, window.settings);
  }
  return 0;
}
