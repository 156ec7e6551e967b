/*
 * Collects the Linux findings from sysfs, procfs, the udev rule folders and trial opens of the
 * device node, the D2XX library and the chip. The environment settles the roots first,
 * FindChipNodes turns sysfs folders into records, and Diagnose walks those records and words its
 * advice by whether the udev rule is installed. Directory searches use error codes, so a folder
 * that cannot be read yields fewer results instead of an exception. The order of the findings
 * matters, since the last one's advice points back to those above it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backends/d2xx/d2xx_backend.h"
#include "backends/factory/select_backend.h"
#include "cli/platform/doctor_checks.h"
#include "link/commands.h"

namespace vestrel::cli {

namespace fs = std::filesystem;

namespace {

// Used both to look for the rule and in the install command shown to the user, so it has to match
// the file under packaging/udev.
constexpr const char* RuleName = "60-vestrel.rules";
// Compared as text, because sysfs gives the id as four hex digits without a prefix.
constexpr const char* FtdiVendor = "0403";

// First line of a small sysfs or procfs file, without its line end.
std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  // A file that is missing or unreadable gives the same empty string as an empty one; callers take
  // it to mean "not there".
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Gives 0 when the text does not start with a number, a missing file included. Base 10 is fixed,
// so leading zeros do not turn the number octal.
int ReadNumber(const fs::path& path) {
  const std::string text = ReadLine(path);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : static_cast<int>(value);
}

// A variable that is set but empty counts as unset here.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// Both numbers are padded to three digits, as the kernel names the nodes: bus 1, device 7 gives
// /dev/bus/usb/001/007.
std::string NodePath(const DoctorPaths& paths, const ChipNode& chip) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "/bus/usb/%03d/%03d", chip.Bus, chip.Device);
  return paths.DevRoot + tail;
}

// The chip opened as a device command opens it (`auto`), and closed again:
// what the port says when it cannot, and which way it took when it can.
Finding OpenFinding() {
  // The port is reached through this object, so it stays in scope until the handle is closed.
  OpenedBackend opened = OpenBackend(BackendChoice{});
  D2xxPort& port = *opened.Channel.Port;
  FT_HANDLE handle = 0;
  const FT_STATUS status = port.FT_OpenEx(DeviceDescription, FT_OPEN_BY_DESCRIPTION, &handle);
  if (status != FT_OK) {
    // The port's own text is preferred; the status name stands in when the port has none.
    const std::string reason = port.LastErrorText();
    return {Severity::Problem,
            std::string(DeviceDescription) + " does not open (" + opened.Note +
                "): " + (reason.empty() ? std::string(FtStatusName(status)) : reason),
            "see the findings above; close any other program that has the chip open, then replug the device"};
  }
  // Taken while the chip is still open. When the port gives no note, the one from choosing the
  // backend is shown instead.
  const std::string note = port.OpenNote();
  (void)port.FT_Close(handle);
  return {Severity::Ok, std::string(DeviceDescription) + " opens (" + (note.empty() ? opened.Note : note) + ")", ""};
}

// The command copies into UdevRulesFolder, which is also among the default search folders, so
// InstalledUdevRule finds the rule afterwards unless the list was overridden.
std::string RuleInstallFix() {
  return std::string("install the udev rule: sudo install -m 644 packaging/udev/") + RuleName + " " +
         UdevRulesFolder() +
         "/ && sudo udevadm control --reload-rules && sudo udevadm trigger, then unplug and "
         "replug the device";
}

}  // namespace

// The build can set the folder through the macro; the fallback serves builds that do not.
const char* UdevRulesFolder() {
#ifdef VESTREL_UDEV_RULES_DIR
  return VESTREL_UDEV_RULES_DIR;
#else
  return "/lib/udev/rules.d";
#endif
}

DoctorPaths DoctorPathsFromEnvironment() {
  DoctorPaths paths;
  paths.SysfsRoot = EnvOr("VESTREL_SYSFS_ROOT", paths.SysfsRoot);
  // Compares the text, not the folder it leads to: a variable set to "/sys" keeps the trial open,
  // while "/sys/" turns it off.
  paths.OpenChip = paths.SysfsRoot == "/sys";
  paths.DevRoot = EnvOr("VESTREL_DEV_ROOT", paths.DevRoot);
  paths.ProcRoot = EnvOr("VESTREL_PROC_ROOT", paths.ProcRoot);
  paths.D2xxLibrary = EnvOr("VESTREL_D2XX_LIBRARY", paths.D2xxLibrary);
  // Unlike the variables above, one that is set but empty still counts: it clears the defaults and
  // leaves no folder to search.
  if (const char* dirs = std::getenv("VESTREL_UDEV_RULES_DIRS"); dirs != nullptr) {
    paths.UdevRuleDirs.clear();
    std::string list = dirs;
    std::size_t from = 0;
    // With <=, a trailing colon leads to one last empty piece, where substr at the very end is
    // still valid. "a::b:" gives "a" and "b".
    while (from <= list.size()) {
      const std::size_t colon = list.find(':', from);
      const std::string dir = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
      if (!dir.empty()) paths.UdevRuleDirs.push_back(dir);
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
  }
  return paths;
}

std::vector<ChipNode> FindChipNodes(const DoctorPaths& paths) {
  std::vector<ChipNode> chips;
  std::error_code ec;
  const fs::path devices = fs::path(paths.SysfsRoot) / "bus" / "usb" / "devices";
  // An error on opening or stepping ends the walk and keeps the chips found so far; without the
  // devices folder the result is empty.
  for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    // The match is exact. Interface folders sit in the same directory but have no product file, so
    // they read as empty and drop out here.
    if (ReadLine(dir / "product") != DeviceDescription) continue;
    ChipNode chip;
    chip.SysPath = dir.string();
    chip.Serial = ReadLine(dir / "serial");
    chip.VendorId = ReadLine(dir / "idVendor");
    chip.ProductId = ReadLine(dir / "idProduct");
    chip.Bus = ReadNumber(dir / "busnum");
    chip.Device = ReadNumber(dir / "devnum");
    // Interfaces are the subfolders "<device>:<config>.<interface>"; a bound
    // driver shows as their "driver" link.
    const std::string prefix = dir.filename().string() + ":";
    // Kept apart from the outer error code, so that a failure inside one device does not end the
    // walk over the others.
    std::error_code sub;
    for (fs::directory_iterator i(dir, sub), e; !sub && i != e; i.increment(sub)) {
      // Matches at the start of the name only. Device 1-4 has the prefix "1-4:", which accepts the
      // interface "1-4:1.0" but not the child device "1-4.2".
      if (i->path().filename().string().rfind(prefix, 0) != 0) continue;
      std::error_code link;
      // The last part of the link's target is the driver's name. An interface without a driver has
      // no link, and the error skips it. A driver bound to two interfaces is listed twice.
      const fs::path target = fs::read_symlink(i->path() / "driver", link);
      if (!link) chip.Drivers.push_back(target.filename().string());
    }
    chips.push_back(chip);
  }
  return chips;
}

std::optional<std::string> InstalledUdevRule(const DoctorPaths& paths) {
  // The list's order decides which path is reported when several folders hold the rule.
  for (const std::string& dir : paths.UdevRuleDirs) {
    std::error_code ec;
    const fs::path rule = fs::path(dir) / RuleName;
    if (fs::exists(rule, ec)) return rule.string();
  }
  return std::nullopt;
}

bool ModemManagerRunning(const DoctorPaths& paths) {
  std::error_code ec;
  for (fs::directory_iterator it(paths.ProcRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Process folders in procfs are named by number alone; the other entries are passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended since the folder was listed reads as empty and does not match. The
    // kernel cuts comm to 15 characters, and this name has 12.
    if (ReadLine(it->path() / "comm") == "ModemManager") return true;
  }
  return false;
}

std::vector<Finding> Diagnose(const DoctorPaths& paths) {
  std::vector<Finding> findings;

  // Looked up before the rest because the advice on access, on the missing rule and on
  // ModemManager depends on it.
  const std::optional<std::string> rule = InstalledUdevRule(paths);
  const bool ruleInstalled = rule.has_value();
  const std::vector<ChipNode> chips = FindChipNodes(paths);
  // No early return: the rule, ModemManager and the library are worth reporting without a chip
  // too.
  if (chips.empty()) {
    findings.push_back({Severity::Problem,
                        std::string("no USB device with the product string \"") + DeviceDescription + "\" in " +
                            paths.SysfsRoot + "/bus/usb/devices",
                        "plug the device in and switch it on; `lsusb -d 0403:` should list its FTDI chip (a chip "
                        "listed with another product string is not programmed as USB TBP-572)"});
  }
  for (const ChipNode& chip : chips) {
    const std::string name = std::string(DeviceDescription) + (chip.Serial.empty() ? "" : " serial " + chip.Serial) +
                             " (bus " + std::to_string(chip.Bus) + ", device " + std::to_string(chip.Device) + ")";
    findings.push_back({Severity::Ok, "found " + name + " at " + chip.SysPath, ""});
    if (chip.VendorId != FtdiVendor)
      findings.push_back({Severity::Note, name + " has vendor id " + chip.VendorId + ", not FTDI's 0403",
                          "the libusb backend looks for FTDI's vendor id only; make sure this is the device's "
                          "interface chip"});

    const std::string node = NodePath(paths, chip);
    // Tests access as the user who runs the checks; nothing is read or written, and the descriptor
    // is closed at once. The errno it leaves separates a lack of rights from a missing node.
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      findings.push_back({Severity::Ok, node + " can be opened for reading and writing", ""});
    } else if (errno == EACCES || errno == EPERM) {
      // The rule is dereferenced only on the branch where it was found; the other one tells how to
      // install it.
      findings.push_back({Severity::Problem, node + ": " + std::strerror(errno),
                          ruleInstalled ? "the rule " + *rule +
                                              " is installed but did not apply: sudo udevadm "
                                              "control --reload-rules && sudo udevadm trigger, replug the device, "
                                              "and log in again if you were not at the seat"
                                        : RuleInstallFix()});
    } else {
      findings.push_back({Severity::Problem, node + ": " + std::strerror(errno),
                          "the device node is missing: is /dev/bus/usb populated (devtmpfs, udev)? In a "
                          "container, pass the USB device through"});
    }
    for (const std::string& driver : chip.Drivers) {
      findings.push_back({Severity::Note, "kernel driver " + driver + " is bound to " + name,
                          "the libusb backend detaches it while it holds the chip; the D2XX library "
                          "cannot: sudo rmmod " +
                              driver + " before using --backend d2xx"});
    }
  }
  // A missing rule is mentioned only when a chip was found.
  if (ruleInstalled)
    findings.push_back({Severity::Ok, std::string("udev rule installed: ") + *rule, ""});
  else if (!chips.empty())
    findings.push_back({Severity::Note, std::string("udev rule ") + RuleName + " is not installed", RuleInstallFix()});

  if (ModemManagerRunning(paths))
    findings.push_back({Severity::Note, "ModemManager is running and may probe the chip's serial port",
                        ruleInstalled ? "the installed rule sets ID_MM_DEVICE_IGNORE=1; if it still interferes: "
                                        "sudo systemctl stop ModemManager"
                                      : "install the udev rule (it sets ID_MM_DEVICE_IGNORE=1), or sudo systemctl "
                                        "stop ModemManager"});

  // The backend lives only as long as this if statement, so it is gone before OpenFinding opens
  // the chip.
  if (const Result<std::unique_ptr<D2xxBackend>> d2xx = MakeD2xxBackend(paths.D2xxLibrary)) {
    findings.push_back(
        {Severity::Ok, "the D2XX library " + d2xx.Value()->LibraryFile() + " loads (--backend d2xx)", ""});
  } else {
    findings.push_back({Severity::Note, d2xx.Reason(),
                        "nothing to do for --backend auto (it falls back to libusb); for --backend d2xx install "
                        "FTDI's D2XX driver or point VESTREL_D2XX_LIBRARY at it"});
  }
  // Comes last, as its advice refers to the findings above. It runs once however many chips were
  // found, because the open goes by description and not by serial. A tree other than the machine's
  // own says nothing about a chip that can really be opened.
  if (paths.OpenChip && !chips.empty()) findings.push_back(OpenFinding());
  return findings;
}

}  // namespace vestrel::cli

namespace vestrel::cli {

std::vector<Finding> DiagnoseThisMachine() {
  return Diagnose(DoctorPathsFromEnvironment());
}

}  // namespace vestrel::cli
