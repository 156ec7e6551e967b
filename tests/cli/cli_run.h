#pragma once
// Running the built vestrel-cli as a user would, in a scratch folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/image_files.h"
#include "support/scratch_folder.h"

namespace vestrel::clitest {

struct CliResult {
  int Code = -1;
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// A fresh folder under the system's temporary folder, removed afterwards,
// that names its files in UTF-8 as the command line takes them.
class ScratchDir {
 public:
  const std::filesystem::path& Path() const { return folder_.Path(); }
  // A file in the folder, as UTF-8 text.
  std::string operator/(const std::string& name) const;

 private:
  testing::ScratchFolder folder_;
};

// Runs `vestrel-cli ARGS` in `dir`, with `env` (e.g. "VESTREL_SYSFS_ROOT=/x",
// assignments separated by blanks) added to its environment. Standard input
// is the file `input` in `dir`, or empty when none is named; neither output
// is a terminal. ARGS are shell words on POSIX;
// on Windows they go on the command line as they stand (double quotes).
// cli_run_posix.cpp / cli_run_win32.cpp.
CliResult RunCli(const ScratchDir& dir, const std::string& args, const std::string& env = "",
                 const std::string& input = "");

// The whole file at `path` (UTF-8).
std::string Slurp(const std::filesystem::path& path);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Lines of a text.
std::vector<std::string> Lines(const std::string& text);

// True when the --trace on standard error shows a request frame going out.
inline bool HasRequest(const std::string& err) {
  return err.find("] > 80") != std::string::npos;
}

// A scratch folder holding a full image file of each loader generation:
// block.p572 and image.p572.
class CliFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir / "block.p572", testing::FullBlockFile(1));
    WriteBytes(dir / "image.p572", testing::FullImageFile(4));
  }
  ScratchDir dir;
};

}  // namespace vestrel::clitest
