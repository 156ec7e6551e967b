// vestrel-cli doctor on Windows: FTDI's driver, the D2XX library and the
// chips it lists, each named with its fix; through a stand-in D2XX library.

#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "cli/cli_run.h"
#include "files/file_system.h"

namespace vestrel::clitest {
namespace {

constexpr const wchar_t* DriverKey = L"SYSTEM\\CurrentControlSet\\Services\\FTDIBUS";

bool DriverRegistered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DriverKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Registers FTDI's driver service for one test when it is not there (a wine
// prefix has none); leaves a real one alone.
class RegisteredDriver {
 public:
  RegisteredDriver() {
    if (DriverRegistered()) return;
    HKEY key = nullptr;
    created_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, DriverKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
               ERROR_SUCCESS;
    if (created_) RegCloseKey(key);
  }
  ~RegisteredDriver() {
    if (created_) RegDeleteKeyW(HKEY_LOCAL_MACHINE, DriverKey);
  }
  bool Present() const { return DriverRegistered(); }

 private:
  bool created_ = false;
};

std::string FakeLibrary() {
  return files::Utf8FromPath(std::filesystem::absolute(files::PathFromUtf8(VESTREL_FAKE_D2XX)));
}

TEST(WindowsDoctor, NamesTheMissingLibraryWithItsFix) {
  ScratchDir dir;
  CliResult r = RunCli(dir, "doctor", "VESTREL_D2XX_LIBRARY=C:\\nonexistent\\ftd2xx.dll");
  EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("problem: the D2XX library C:\\nonexistent\\ftd2xx.dll is not loadable"), std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("fix: install FTDI's D2XX driver"), std::string::npos) << r.Out;
  if (!DriverRegistered()) {
    EXPECT_NE(r.Out.find("problem: FTDI's driver is not installed (no service FTDIBUS)"), std::string::npos) << r.Out;
  }
}

// The stand-in library lists a chip that nothing can open (no simulated chip
// stands behind it in another process): the open is tried and its reason told.
TEST(WindowsDoctor, TheDriverTheLibraryTheChipAndItsOpenEachChecked) {
  RegisteredDriver driver;
  ASSERT_TRUE(driver.Present());
  ScratchDir dir;
  const std::string library = FakeLibrary();
  CliResult r = RunCli(dir, "doctor", "VESTREL_D2XX_LIBRARY=" + library + " VESTREL_FAKE_D2XX_SERIAL=FT4XQ2B7");
  EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
  const std::string expected =
      "ok: FTDI's driver is installed (service FTDIBUS)\n"
      "ok: the D2XX library " +
      library +
      " loads\n"
      "ok: D2XX lists USB TBP-572 serial FT4XQ2B7\n"
      "problem: USB TBP-572 serial FT4XQ2B7 does not open: ";
  EXPECT_EQ(r.Out.substr(0, expected.size()), expected) << r.Out;
  EXPECT_NE(r.Out.find("FT_DEVICE_NOT_FOUND"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("fix: close any other program that has the chip open"), std::string::npos) << r.Out;

  CliResult none = RunCli(dir, "--json doctor", "VESTREL_D2XX_LIBRARY=" + library);
  EXPECT_EQ(none.Code, 1);
  EXPECT_NE(none.Out.find("D2XX lists no chip described \\\"USB TBP-572\\\""), std::string::npos) << none.Out;
}

}  // namespace
}  // namespace vestrel::clitest
