#pragma once
// A simulated device, a device object connected to it, a recording window
// and a scratch folder for image files.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/sim/loaders.h"
#include "backends/sim/sim_chip.h"
#include "procedures/device.h"
#include "procedures/startup.h"
#include "support/image_files.h"
#include "support/patterns.h"
#include "support/recording_window.h"
#include "support/reply_lead.h"
#include "support/scratch_folder.h"

namespace vestrel::testing {

// A fault of `kind` on the `occurrence`-th exchange of `command`.
inline sim::Fault FaultAt(sim::FaultKind kind, std::uint8_t command, int occurrence = 1,
                          std::optional<std::uint16_t> address = std::nullopt, std::uint8_t code = 0,
                          std::uint32_t count = 0) {
  sim::Fault f = sim::MakeFault(kind, command, occurrence);
  f.Address = address;
  f.Code = code;
  f.Count = count;
  return f;
}

class SimDeviceTest : public ::testing::Test {
 protected:
  void Attach(sim::LoaderKind kind, std::uint8_t version, bool connect = true) {
    Attach(sim::LoaderConfig{kind, version, ReplyLead}, connect);
  }
  void Attach(const sim::LoaderConfig& loader, bool connect = true) {
    chip = std::make_unique<sim::SimChip>(sim::ChipConfig{}, loader);
    device = std::make_unique<Device>(*chip, *chip);
    if (connect) {
      ASSERT_TRUE(ConnectAtStartup(*device).Done());
      chip->ClearLog();
    }
  }
  void AttachBlock(bool connect = true) { Attach(sim::BlockLoader(ReplyLead), connect); }
  void AttachImage(bool connect = true) { Attach(sim::ImageLoader(ReplyLead), connect); }

  // Writes `bytes` as the file `name` in the test's folder; gives its path.
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const auto path = dir / name;
    WriteBytes(path, bytes);
    return path.string();
  }
  static Bytes ReadFile(const std::string& path) { return ReadBytes(path); }
  // Request frames received by the loader, by command code.
  std::size_t CountRequests(std::uint8_t command) const {
    std::size_t n = 0;
    for (const auto& r : chip->Loader().Requests())
      if (r.size() > 1 && r[1] == command) ++n;
    return n;
  }
  std::size_t MemoryCommands() const {
    std::size_t n = 0;
    for (const auto& r : chip->Loader().Requests())
      if (r.size() > 1 && r[1] != 0x20 && r[1] != 0x22) ++n;
    return n;
  }

  std::unique_ptr<sim::SimChip> chip;
  std::unique_ptr<Device> device;
  RecordingWindow window;
  ScratchFolder scratch;
  const std::filesystem::path& dir = scratch.Path();
};

}  // namespace vestrel::testing
