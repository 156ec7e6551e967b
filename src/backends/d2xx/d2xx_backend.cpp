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
  d2xx::DWORD location = 0;
};

// Every chip the library lists. False, with the reason, when it cannot list them.
bool ListChips(const d2xx::Library& library, std::vector<Listed>& listed, std::string* error) {
  if (library.CreateDeviceInfoList == nullptr || library.GetDeviceInfoDetail == nullptr) {
    if (error != nullptr) *error = library.Path + " cannot list chips (no FT_CreateDeviceInfoList)";
    return false;
  }
  d2xx::DWORD count = 0;
  const FT_STATUS status = library.CreateDeviceInfoList(&count);
  if (status != FT_OK) {
    if (error != nullptr) *error = std::string("FT_CreateDeviceInfoList: ") + FtStatusName(status);
    return false;
  }
  for (d2xx::DWORD index = 0; index < count; ++index) {
    Listed entry;
    d2xx::DWORD type = 0;
    d2xx::DWORD id = 0;
    // One spare byte each: the library may fill the documented room completely.
    std::array<char, d2xx::SerialRoom + 1> serial{};
    std::array<char, d2xx::DescriptionRoom + 1> text{};
    d2xx::Handle handle = nullptr;
    if (library.GetDeviceInfoDetail(index, &entry.Flags, &type, &id, &entry.location, serial.data(), text.data(),
                                    &handle) != FT_OK)
      continue;
    entry.Chip = ChipInfo{d2xx::BoundedString(text.data(), d2xx::DescriptionRoom),
                          d2xx::BoundedString(serial.data(), d2xx::SerialRoom)};
    listed.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

std::vector<ChipInfo> D2xxBackend::Enumerate(const std::string& description, std::string* error) {
  std::vector<ChipInfo> result;
  std::vector<Listed> listed;
  if (!ListChips(*library_, listed, error)) return result;
  for (Listed& entry : listed)
    if (entry.Chip.Description == description) result.push_back(std::move(entry.Chip));
  return result;
}

std::unique_ptr<ChipWatch> D2xxBackend::WatchChips(const std::string& description, std::string* error) {
  std::vector<Listed> probe;
  if (!ListChips(*library_, probe, error)) return nullptr;
  // The library may list a chip that is open without its strings: while it
  // stays at its place (location id) it is the chip last seen there, not
  // one that left, so a unit being programmed is never taken for unplugged.
  auto seen = std::make_shared<std::map<d2xx::DWORD, ChipInfo>>();
  return std::make_unique<PollingChipWatch>([library = library_, description, seen](std::vector<ChipInfo>& chips) {
    std::vector<Listed> listed;
    if (!ListChips(*library, listed, nullptr)) return false;
    std::map<d2xx::DWORD, ChipInfo> now;
    for (Listed& entry : listed) {
      if ((entry.Flags & OpenedFlag) != 0 && entry.Chip.Description.empty()) {
        const auto known = seen->find(entry.location);
        if (known == seen->end()) continue;
        entry.Chip = known->second;
      }
      if (entry.Chip.Description == description) chips.push_back(entry.Chip);
      now[entry.location] = std::move(entry.Chip);
    }
    *seen = std::move(now);
    return true;
  });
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

std::unique_ptr<D2xxBackend> MakeD2xxBackend(const std::string& path, std::string* reason) {
  auto library = d2xx::Library::Load(D2xxLibraryPath(path), reason);
  if (library == nullptr) return nullptr;
  return std::make_unique<D2xxBackend>(std::move(library));
}

}  // namespace vestrel
