#include "backends/sim/sim_backend.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "files/file_system.h"
#include "link/commands.h"
#include "backends/sim/pacer.h"
#include "backends/sim/sim_port.h"
#include "backends/sim/state_file.h"

namespace vestrel::sim {

std::string SimBackend::SerialFor(std::size_t index) {
  char text[16];
  std::snprintf(text, sizeof(text), "SIM%05u", static_cast<unsigned>((index + 1) % 100000));
  return text;
}

SimBackend::SimBackend(SimBackendConfig config) : config_(std::move(config)) {
  for (std::size_t i = 0; i < config_.loaders.size(); ++i) {
    ChipConfig chip;
    chip.description = DeviceDescription;
    chip.serial = SerialFor(i);
    auto simChip = std::make_shared<SimChip>(chip, config_.loaders[i]);
    if (config_.paced) simChip->Clock().SetPacer(MakeRealTimePacer());
    chips_.push_back(std::move(simChip));
  }
  if (!config_.stateFile.empty()) LoadState();
}

SimBackend::~SimBackend() {
  if (!config_.stateFile.empty() && !stateRefused_) SaveState();
}

void SimBackend::LoadState() {
  std::error_code ec;
  if (!std::filesystem::exists(files::PathFromUtf8(config_.stateFile), ec)) return;
  std::vector<ChipMemories> saved;
  if (!ReadStateFile(config_.stateFile, saved, &stateError_)) {
    stateRefused_ = true;
    return;
  }
  for (const auto& chip : chips_) {
    LoaderModel& loader = chip->Loader();
    for (const ChipMemories& memories : saved) {
      if (memories.serial != chip->Config().serial || memories.kind != loader.Config().kind) continue;
      if (memories.program.size() != loader.ProgramMemory().size() ||
          memories.settings.size() != loader.SettingsMemory().size())
        continue;
      loader.ProgramMemory() = memories.program;
      loader.SettingsMemory() = memories.settings;
    }
  }
  stateLoaded_ = true;
}

bool SimBackend::SaveState(std::string* error) {
  if (config_.stateFile.empty()) {
    if (error != nullptr) *error = "no state file configured";
    return false;
  }
  std::vector<ChipMemories> memories;
  memories.reserve(chips_.size());
  for (const auto& chip : chips_) {
    const LoaderModel& loader = chip->Loader();
    memories.push_back(
        ChipMemories{chip->Config().serial, loader.Config().kind, loader.ProgramMemory(), loader.SettingsMemory()});
  }
  return WriteStateFile(config_.stateFile, memories, error);
}

std::vector<ChipInfo> SimBackend::Enumerate(const std::string& description, std::string* /*error*/) {
  std::vector<ChipInfo> found;
  for (const auto& chip : chips_) {
    if (chip->Config().attached && !chip->Gone() && chip->Config().description == description)
      found.push_back(ChipInfo{chip->Config().description, chip->Config().serial});
  }
  return found;
}

PortChannel SimBackend::MakeChannel(const std::string& serial) {
  std::shared_ptr<SimChip> bound;
  for (const auto& chip : chips_) {
    const bool wanted = serial.empty() ? chip->Config().description == DeviceDescription && chip->Config().attached
                                       : chip->Config().serial == serial;
    if (wanted) {
      bound = chip;
      break;
    }
  }
  PortChannel channel;
  channel.port = std::make_unique<SimPort>(bound);
  channel.sleeper = std::make_unique<SimSleeper>(bound);
  return channel;
}

}  // namespace vestrel::sim
