#pragma once
// The chips reached through FTDI's D2XX library, loaded at run time.
//
// Which file is loaded: the path given to MakeD2xxBackend; when that is
// empty, the environment variable VESTREL_D2XX_LIBRARY (a path or a file
// name, UTF-8 or, on Windows, whatever the environment holds); when that is
// unset or empty, the platform's usual name (libftd2xx.so, ftd2xx.dll),
// found by the system's library search (on Windows the program's folder and
// the system's folders, never the current folder).

#include <memory>
#include <string>

#include "backends/d2xx/d2xx_library.h"
#include "link/port/backend.h"

namespace vestrel {

inline constexpr const char* D2xxLibraryVariable = "VESTREL_D2XX_LIBRARY";

class D2xxBackend final : public Backend {
 public:
  explicit D2xxBackend(std::shared_ptr<d2xx::Library> library) : library_(std::move(library)) {}

  std::string Name() const override { return "d2xx"; }
  // Needs the library's FT_CreateDeviceInfoList / FT_GetDeviceInfoDetail.
  Result<std::vector<ChipInfo>> Enumerate(const std::string& description) override;
  PortChannel MakeChannel(const ChipKey& chip) override;
  // Lists the chips four times a second (the library tells of no changes).
  Result<std::unique_ptr<ChipWatch>> WatchChips(const std::string& description) override;

  // Whether the library can work here: done, or why not (its listing
  // fails, as FTDI's does on a machine without usbfs). A library that
  // cannot opens nothing (d2xx_library.h).
  Status CanWork();

  const std::string& LibraryPath() const { return library_->Path; }
  // The file the system loaded for LibraryPath(), else LibraryPath() itself.
  const std::string& LibraryFile() const { return library_->File.empty() ? library_->Path : library_->File; }

 private:
  std::shared_ptr<d2xx::Library> library_;
};

// The file MakeD2xxBackend loads for `path` (see above).
std::string D2xxLibraryPath(const std::string& path);

// The backend (never nullptr), or, when the library cannot be loaded or
// lacks a function, a reason that names the file and gives the system
// loader's own text.
Result<std::unique_ptr<D2xxBackend>> MakeD2xxBackend(const std::string& path);

}  // namespace vestrel
