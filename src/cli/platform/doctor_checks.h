#pragma once
// What stands between the user and the device on this machine.
//
// Linux (doctor_checks_posix.cpp): the chip on the USB bus, access to its
// device node, a kernel driver or ModemManager holding it, the vendor's D2XX
// library. Every root is overridable so that the checks can run on a
// prepared tree.
//
// Windows (doctor_checks_win32.cpp): FTDI's D2XX library loadable, the
// chip listed by it, FTDI's driver installed.

#include <optional>
#include <string>
#include <vector>

namespace vestrel::cli {

// udev's own rules folder, where the install puts the rule
// (`pkg-config --variable=udevdir udev`/rules.d at build time).
const char* UdevRulesFolder();

struct DoctorPaths {
  std::string SysfsRoot = "/sys";  // VESTREL_SYSFS_ROOT
  std::string DevRoot = "/dev";    // VESTREL_DEV_ROOT
  std::string ProcRoot = "/proc";  // VESTREL_PROC_ROOT
  // VESTREL_UDEV_RULES_DIRS, separated by ':'
  std::vector<std::string> UdevRuleDirs{"/etc/udev/rules.d", "/run/udev/rules.d", UdevRulesFolder(),
                                        "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  std::string D2xxLibrary = "libftd2xx.so";  // VESTREL_D2XX_LIBRARY, as the D2XX backend takes it
  // Whether a chip found is also opened as a device command opens it: only
  // on the machine's own tree (VESTREL_SYSFS_ROOT unset).
  bool OpenChip = true;
};

DoctorPaths DoctorPathsFromEnvironment();

enum class Severity { Ok, Note, Problem };

struct Finding {
  cli::Severity Severity = cli::Severity::Ok;
  std::string What;
  std::string Fix;  // empty for Ok
};

// A USB device whose product string is "USB TBP-572".
struct ChipNode {
  std::string SysPath;
  std::string Serial;
  std::string VendorId;  // idVendor, e.g. "0403"
  std::string ProductId;
  int Bus = 0;
  int Device = 0;
  std::vector<std::string> Drivers;  // kernel drivers bound to its interfaces
};

std::vector<ChipNode> FindChipNodes(const DoctorPaths& paths);
// Where the udev rule is installed: the first of UdevRuleDirs that holds it.
std::optional<std::string> InstalledUdevRule(const DoctorPaths& paths);
bool ModemManagerRunning(const DoctorPaths& paths);

std::vector<Finding> Diagnose(const DoctorPaths& paths);

// The checks of this platform, on this machine.
std::vector<Finding> DiagnoseThisMachine();

}  // namespace vestrel::cli
