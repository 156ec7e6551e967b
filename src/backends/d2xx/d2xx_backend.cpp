#include "backends/d2xx/d2xx_backend.h"

#include <array>

#include "backends/d2xx/d2xx_vendor_port.h"
#include "files/file_system.h"

namespace vestrel {

std::vector<ChipInfo> D2xxBackend::Enumerate(const std::string& description, std::string* error) {
  std::vector<ChipInfo> result;
  if (library_->CreateDeviceInfoList == nullptr || library_->GetDeviceInfoDetail == nullptr) {
    if (error != nullptr) *error = library_->path + " cannot list chips (no FT_CreateDeviceInfoList)";
    return result;
  }
  d2xx::DWORD count = 0;
  const FT_STATUS status = library_->CreateDeviceInfoList(&count);
  if (status != FT_OK) {
    if (error != nullptr) *error = std::string("FT_CreateDeviceInfoList: ") + FtStatusName(status);
    return result;
  }
  for (d2xx::DWORD index = 0; index < count; ++index) {
    d2xx::DWORD flags = 0;
    d2xx::DWORD type = 0;
    d2xx::DWORD id = 0;
    d2xx::DWORD location = 0;
    // One spare byte each: the library may fill the documented room completely.
    std::array<char, d2xx::SerialRoom + 1> serial{};
    std::array<char, d2xx::DescriptionRoom + 1> text{};
    d2xx::Handle handle = nullptr;
    if (library_->GetDeviceInfoDetail(index, &flags, &type, &id, &location, serial.data(), text.data(), &handle) !=
        FT_OK)
      continue;
    ChipInfo chip{d2xx::BoundedString(text.data(), d2xx::DescriptionRoom),
                  d2xx::BoundedString(serial.data(), d2xx::SerialRoom)};
    if (chip.description == description) result.push_back(std::move(chip));
  }
  return result;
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
