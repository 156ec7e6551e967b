#include "backends/d2xx/d2xx_backend.h"

#include <algorithm>
#include <map>

#include "backends/d2xx/d2xx_vendor_port.h"
#include "files/file_system.h"

namespace vestrel {

namespace {

ChipInfo InfoOf(const d2xx::ListedChip& chip) {
  return ChipInfo{chip.Description, chip.Serial, d2xx::LocationText(chip.Location)};
}

// FTDI's library may list a chip twice (once more while one of its chips is
// open): the same serial number at the same place is one chip.
bool Listed(const std::vector<ChipInfo>& chips, const ChipInfo& chip) {
  return std::any_of(chips.begin(), chips.end(), [&](const ChipInfo& known) {
    return known.Serial == chip.Serial && known.Location == chip.Location;
  });
}

}  // namespace

Result<std::vector<ChipInfo>> D2xxBackend::Enumerate(const std::string& description) {
  Result<std::vector<d2xx::ListedChip>> listed = library_->List();
  if (!listed) return listed.Error();
  std::vector<ChipInfo> chips;
  for (const d2xx::ListedChip& entry : *listed) {
    ChipInfo chip = InfoOf(entry);
    if (chip.Description == description && !Listed(chips, chip)) chips.push_back(std::move(chip));
  }
  return chips;
}

Result<std::unique_ptr<ChipWatch>> D2xxBackend::WatchChips(const std::string& description) {
  if (const Result<std::vector<d2xx::ListedChip>> probe = library_->List(); !probe) return probe.Error();
  // The library may list a chip that is open without its strings: while it
  // stays at its place (location id) it is the chip last seen there, not
  // one that left, so a unit being programmed is never taken for unplugged.
  auto seen = std::make_shared<std::map<d2xx::DWORD, ChipInfo>>();
  return std::unique_ptr<ChipWatch>(
      std::make_unique<PollingChipWatch>([library = library_, description, seen](std::vector<ChipInfo>& chips) {
        Result<std::vector<d2xx::ListedChip>> listed = library->List();
        if (!listed) return false;
        std::map<d2xx::DWORD, ChipInfo> now;
        for (const d2xx::ListedChip& entry : *listed) {
          ChipInfo chip = InfoOf(entry);
          if ((entry.Flags & d2xx::OpenedFlag) != 0 && chip.Description.empty()) {
            const auto known = seen->find(entry.Location);
            if (known == seen->end()) continue;
            chip = known->second;
          }
          if (chip.Description == description && !Listed(chips, chip)) chips.push_back(chip);
          now[entry.Location] = std::move(chip);
        }
        *seen = std::move(now);
        return true;
      }));
}

PortChannel D2xxBackend::MakeChannel(const ChipKey& chip) {
  return PortChannel{std::make_unique<VendorD2xxPort>(library_, chip), std::make_unique<SystemSleeper>()};
}

Status D2xxBackend::CanWork() {
  if (!library_->CanList()) return {};  // nothing tells before an open
  const Result<std::vector<d2xx::ListedChip>> listed = library_->List();
  if (!listed) return listed.Error();
  return {};
}

std::string D2xxLibraryPath(const std::string& path) {
  if (!path.empty()) return path;
  std::string fromEnvironment = files::EnvironmentValue(D2xxLibraryVariable);
  if (!fromEnvironment.empty()) return fromEnvironment;
  return d2xx::DefaultLibraryName();
}

Result<std::unique_ptr<D2xxBackend>> MakeD2xxBackend(const std::string& path) {
  Result<std::shared_ptr<d2xx::Library>> library = d2xx::Library::Load(D2xxLibraryPath(path));
  if (!library) return library.Error();
  return std::make_unique<D2xxBackend>(std::move(library).Value());
}

}  // namespace vestrel
