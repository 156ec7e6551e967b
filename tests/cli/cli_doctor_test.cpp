// vestrel-cli doctor on prepared sysfs, /dev, /proc and udev trees.

#include <fstream>

#include <gtest/gtest.h>

#include "cli/cli_run.h"

namespace vestrel::clitest {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, so a caller can name a path deep in a tree that does not
// exist yet. The unnamed stream closes at the end of its statement, so the text is on disk before
// the next call runs.
void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A chip described `product` on bus 1 as device 7, with ftdi_sio bound, and
// an unrelated device beside it.
void AddChip(const ScratchDir& dir, const std::string& product = "USB TBP-572") {
  const fs::path devices = dir.Path() / "sys/bus/usb/devices";
  const fs::path chip = devices / "1-1.4";
  // The newline belongs to the attribute file, not to the name: the reachable-chip test expects
  // "USB TBP-572 serial FT4XQ2B7" on one line, so doctor has to drop it.
  Put(chip / "product", product + "\n");
  Put(chip / "idVendor", "0403\n");
  Put(chip / "idProduct", "6001\n");
  Put(chip / "serial", "FT4XQ2B7\n");
  // Bus 1 and device 7 lead to the node bus/usb/001/007, each number padded to three digits.
  // AddNode creates that very path, so the two must change together.
  Put(chip / "busnum", "1\n");
  Put(chip / "devnum", "7\n");
  fs::create_directories(chip / "1-1.4:1.0");
  fs::create_directories(dir.Path() / "sys/bus/usb-serial/drivers/ftdi_sio");
  fs::create_directory_symlink("../../../usb-serial/drivers/ftdi_sio", chip / "1-1.4:1.0" / "driver");
  // Has no vendor, serial or bus files; a test checks that its name stays out of the report.
  Put(devices / "2-1" / "product", "USB Keyboard\n");
}

// An empty regular file is enough here, since doctor only reports whether the node can be opened.
void AddNode(const ScratchDir& dir) {
  Put(dir.Path() / "dev/bus/usb/001/007", "");
}

// Every root points into the scratch folder, so the machine's own devices, processes and rules do
// not decide the result. The library path is one that does not exist, which makes the D2XX note
// predictable. Nothing here creates the folders: a test without rules/60-vestrel.rules gets the
// "not installed" note.
std::string Env(const ScratchDir& dir) {
  return "VESTREL_SYSFS_ROOT='" + (dir / "sys") + "' VESTREL_DEV_ROOT='" + (dir / "dev") + "' VESTREL_PROC_ROOT='" +
         (dir / "proc") + "' VESTREL_UDEV_RULES_DIRS='" + (dir / "rules") +
         "' VESTREL_D2XX_LIBRARY=/nonexistent/libftd2xx.so";
}

// The members hide the free functions of the same names, hence the clitest:: in their bodies.
// GoogleTest builds a new fixture for each test, so each starts with its own tree.
class DoctorTest : public ::testing::Test {
 protected:
  void AddChip() { clitest::AddChip(dir); }
  void AddNode() { clitest::AddNode(dir); }
  std::string Env() const { return clitest::Env(dir); }
  ScratchDir dir;
};

TEST_F(DoctorTest, ReachableChipWithDriverModemManagerAndNoRule) {
  AddChip();
  AddNode();
  Put(dir.Path() / "proc/1/comm", "systemd\n");
  Put(dir.Path() / "proc/812/comm", "ModemManager\n");
  Put(dir.Path() / "proc/self/comm", "ModemManager\n");  // not a process number: ignored
  CliResult r = RunCli(dir, "doctor", Env());
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  const std::vector<std::string> expected = {
      "ok: found USB TBP-572 serial FT4XQ2B7 (bus 1, device 7)",
      "ok: " + (dir / "dev") + "/bus/usb/001/007 can be opened",
      "note: kernel driver ftdi_sio is bound to USB TBP-572 serial FT4XQ2B7",
      "sudo rmmod ftdi_sio",
      // The folder the install puts the rule in: udev's own.
      "note: udev rule 60-vestrel.rules is not installed\n  fix: install the udev rule: sudo install -m 644 "
      "packaging/udev/60-vestrel.rules " VESTREL_UDEV_RULES_DIR "/ && ",
      "note: ModemManager is running",
      "note: the D2XX library /nonexistent/libftd2xx.so is not loadable",
  };
  // Each text is searched from the start of the output, so the order of the findings is left open.
  for (const std::string& text : expected) EXPECT_NE(r.Out.find(text), std::string::npos) << text << "\n" << r.Out;
  EXPECT_EQ(r.Out.find("Keyboard"), std::string::npos);
}

TEST_F(DoctorTest, InstalledRuleIsFoundAndNoModemManager) {
  AddChip();
  AddNode();
  Put(dir.Path() / "rules/60-vestrel.rules", "# rule\n");
  // An empty process folder: it can be listed but names no ModemManager.
  fs::create_directories(dir.Path() / "proc");
  CliResult r = RunCli(dir, "--json doctor", Env());
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(
      r.Out.find("{\"severity\":\"ok\",\"what\":\"udev rule installed: " + (dir / "rules") + "/60-vestrel.rules\"}"),
      std::string::npos)
      << r.Out;
  EXPECT_EQ(r.Out.find("ModemManager"), std::string::npos);
  EXPECT_NE(r.Out.find("\"ok\":true,\"exit_code\":0"), std::string::npos);
}

// A plain TEST, as each case needs a tree of its own rather than one shared through the fixture.
TEST(Doctor, ProblemsGiveExitCodeOne) {
  struct Case {
    const char* Name;
    bool Chip;
    const char* Product;
    bool Node;
    const char* Expected;
  };
  // The second chip keeps the vendor and product numbers of the good one, so only its product
  // string can rule it out.
  for (const Case& c : {Case{"no chip", false, "", false, "problem: no USB device with the product string"},
                        Case{"another product", true, "USB Serial", false, "problem: no USB device"},
                        Case{"no device node", true, "USB TBP-572", false, "the device node is missing"}}) {
    ScratchDir root;
    // Made even without a chip, so that the first case meets an empty device list and not a
    // missing folder.
    fs::create_directories(root.Path() / "sys/bus/usb/devices");
    if (c.Chip) clitest::AddChip(root, c.Product);
    if (c.Node) clitest::AddNode(root);
    CliResult r = RunCli(root, "doctor", clitest::Env(root));
    EXPECT_EQ(r.Code, 1) << c.Name << "\n" << r.Out;
    EXPECT_NE(r.Out.find(c.Expected), std::string::npos) << c.Name << "\n" << r.Out;
    EXPECT_NE(r.Out.find("fix: "), std::string::npos) << c.Name;
  }
}

}  // namespace
}  // namespace vestrel::clitest
