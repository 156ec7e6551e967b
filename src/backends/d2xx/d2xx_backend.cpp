#include "backends/d2xx/d2xx_backend.h"

#include <array>
#include <map>

#include "backends/d2xx/d2xx_vendor_port.h"
#include "files/file_system.h"

namespace vestrel {

namespace {

constexpr d2xx::DWORD OpenedFlag = 1;  // FT_FLAGS_OPENED: the chip is open (here or elsewhere)

struct Listed {
  ChipInfo Chip;
  d2xx::DWORD Flags = 0;
  d2xx::DWORD Location = 0;
};

// Every chip the library lists, or why it cannot list them.
Result<std::vector<Listed>> ListChips(const d2xx::Library& library) {
  if (library.CreateDeviceInfoList == nullptr || library.GetDeviceInfoDetail == nullptr)
    return Failure{library.Path + " cannot list chips (no FT_CreateDeviceInfoList)"};
  d2xx::DWORD count = 0;
  const FT_STATUS status = library.CreateDeviceInfoList(&count);
  if (status != FT_OK) return Failure{std::string("FT_CreateDeviceInfoList: ") + FtStatusName(status)};
  std::vector<Listed> listed;
  for (d2xx::DWORD index = 0; index < count; ++index) {
    Listed entry;
    d2xx::DWORD type = 0;
    d2xx::DWORD id = 0;
    // One spare byte each: the library may fill the documented room completely.
    std::array<char, d2xx::SerialRoom + 1> serial{};
    std::array<char, d2xx::DescriptionRoom + 1> text{};
    d2xx::Handle handle = nullptr;
    if (library.GetDeviceInfoDetail(index, &entry.Flags, &type, &id, &entry.Location, serial.data(), text.data(),
                                    &handle) != FT_OK)
      continue;
    entry.Chip = ChipInfo{d2xx::BoundedString(text.data(), d2xx::DescriptionRoom),
                          d2xx::BoundedString(serial.data(), d2xx::SerialRoom)};
    listed.push_back(std::move(entry));
  }
  return listed;
}

}  // namespace

Result<std::vector<ChipInfo>> D2xxBackend::Enumerate(const std::string& description) {
  Result<std::vector<Listed>> listed = ListChips(*library_);
  if (!listed) return listed.Error();
  std::vector<ChipInfo> chips;
  for (Listed& entry : *listed)
    if (entry.Chip.Description == description) chips.push_back(std::move(entry.Chip));
  return chips;
}

Result<std::unique_ptr<ChipWatch>> D2xxBackend::WatchChips(const std::string& description) {
  if (const Result<std::vector<Listed>> probe = ListChips(*library_); !probe) return probe.Error();
  // The library may list a chip that is open without its strings: while it
  // stays at its place (location id) it is the chip last seen there, not
  // one that left, so a unit being programmed is never taken for unplugged.
  auto seen = std::make_shared<std::map<d2xx::DWORD, ChipInfo>>();
  return std::unique_ptr<ChipWatch>(
      std::make_unique<PollingChipWatch>([library = library_, description, seen](std::vector<ChipInfo>& chips) {
        Result<std::vector<Listed>> listed = ListChips(*library);
        if (!listed) return false;
        std::map<d2xx::DWORD, ChipInfo> now;
        for (Listed& entry : *listed) {
          if ((entry.Flags & OpenedFlag) != 0 && entry.Chip.Description.empty()) {
            const auto known = seen->find(entry.Location);
            if (known == seen->end()) continue;
            entry.Chip = known->second;
          }
          if (entry.Chip.Description == description) chips.push_back(entry.Chip);
          now[entry.Location] = std::move(entry.Chip);
        }
        *seen = std::move(now);
        return true;
      }));
}

PortChannel D2xxBackend::MakeChannel(const std::string& serial) {
  return PortChannel{std::make_unique<VendorD2xxPort>(library_, serial), std::make_unique<SystemSleeper>()};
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
