#pragma once
// FTDI's own D2XX library for Linux as a test rig: scripts/vendor-d2xx.sh
// (run by ctest before the tests that use it) builds it into
// VESTREL_VENDOR_D2XX_DIR, outside the build tree, or writes there why it
// could not (no npm, no registry).

#include <filesystem>
#include <fstream>
#include <string>

namespace vestrel::usbtest {

inline std::string VendorD2xxLibrary() {
  return (std::filesystem::path(VESTREL_VENDOR_D2XX_DIR) / "libftd2xx.so").string();
}

// Empty when the library is there; otherwise why it is not.
inline std::string VendorD2xxUnavailable() {
  if (std::filesystem::exists(VendorD2xxLibrary())) return {};
  std::ifstream reason(std::filesystem::path(VESTREL_VENDOR_D2XX_DIR) / "unavailable.txt");
  std::string line;
  if (!std::getline(reason, line) || line.empty()) line = "it was not built (run scripts/vendor-d2xx.sh)";
  return "FTDI's D2XX library is not available: " + line;
}

}  // namespace vestrel::usbtest
