/*
 * Checks the Windows side in the order in which each part depends on the one before: driver
 * service, D2XX library, list of chips, then a trial open of each listed chip. A library that does
 * not load or a list that fails ends the run early, since the later steps go through them. The
 * findings gathered up to that point are still returned.
 */
#include <windows.h>

#include <string>

#include "backends/d2xx/d2xx_backend.h"
#include "cli/platform/doctor_checks.h"
#include "link/commands.h"

namespace vestrel::cli {

namespace {

// Also placed in the middle of longer advice below, hence the lower-case start and no full stop.
constexpr const char* DriverFix =
    "install FTDI's D2XX driver (the CDM driver package from ftdichip.com, or let Windows Update install it when "
    "the device is plugged in), then unplug and replug the device";

// FTDI's bus driver registers itself as the service FTDIBUS.
bool FtdiDriverInstalled() {
  // Opening the key is the whole test, and no value is read. Whatever makes the open fail, lack of
  // access included, counts as not installed; on success the handle has to be closed.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\FTDIBUS", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

std::vector<Finding> DiagnoseThisMachine() {
  std::vector<Finding> findings;

  // A missing service does not end the run: the library is tried all the same, and its own result
  // is reported.
  if (FtdiDriverInstalled())
    findings.push_back({Severity::Ok, "FTDI's driver is installed (service FTDIBUS)", ""});
  else
    findings.push_back({Severity::Problem, "FTDI's driver is not installed (no service FTDIBUS)", DriverFix});

  const Result<std::unique_ptr<D2xxBackend>> made = MakeD2xxBackend({});
  if (!made) {
    findings.push_back(
        {Severity::Problem, made.Reason(),
         std::string(DriverFix) + "; or set " + D2xxLibraryVariable + " to the full path of ftd2xx.dll (64-bit)"});
    return findings;
  }
  // Stays valid to the end of the function, because the result that owns the backend does.
  D2xxBackend& backend = *made.Value();
  findings.push_back({Severity::Ok, "the D2XX library " + backend.LibraryFile() + " loads", ""});

  const Result<std::vector<ChipInfo>> listed = backend.Enumerate(DeviceDescription);
  // A failed listing is kept apart from an empty one: here the driver is the likely cause, while
  // an empty list leads to advice on plugging in.
  if (!listed) {
    findings.push_back({Severity::Problem, "D2XX cannot list the chips: " + listed.Reason(), DriverFix});
    return findings;
  }
  const std::vector<ChipInfo>& chips = *listed;
  if (chips.empty()) {
    findings.push_back({Severity::Problem, std::string("D2XX lists no chip described \"") + DeviceDescription + "\"",
                        "plug the device in and switch it on; in Device Manager it must appear under \"Universal "
                        "Serial Bus controllers\" as \"USB Serial Converter\" (under \"Other devices\" the driver is "
                        "missing: " +
                            std::string(DriverFix) + "); close any other program that has the chip open"});
  }
  for (const ChipInfo& chip : chips) {
    // A chip without a serial is told apart by its location.
    const std::string named =
        std::string(DeviceDescription) + (chip.Serial.empty() ? " at " + chip.Location : " serial " + chip.Serial);
    findings.push_back({Severity::Ok, "D2XX lists " + named, ""});
    // Opened as a device command opens it, and closed again: what D2XX says
    // when it cannot.
    PortChannel channel = backend.MakeChannel(KeyOf(chip));
    // Each chip gets a channel and handle of its own, so one that does not open leaves the others
    // still to be tried.
    FT_HANDLE handle = 0;
    const FT_STATUS status = channel.Port->FT_OpenEx(DeviceDescription, FT_OPEN_BY_DESCRIPTION, &handle);
    if (status == FT_OK) {
      (void)channel.Port->FT_Close(handle);
      findings.push_back({Severity::Ok, named + " opens", ""});
    } else {
      // D2XX's own text is used when there is one, else the name of the status code.
      const std::string why = channel.Port->LastErrorText();
      findings.push_back({Severity::Problem,
                          named + " does not open: " + (why.empty() ? std::string(FtStatusName(status)) : why),
                          "close any other program that has the chip open (another Vestrel, a terminal program), "
                          "then unplug and replug the device"});
    }
  }
  return findings;
}

}  // namespace vestrel::cli
