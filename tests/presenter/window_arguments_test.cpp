// The window's arguments, read the same for both faces.

#include "presenter/window_arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vestrel::testing {
namespace {

TEST(WindowArgumentsTest, ChooseTheDeviceAndTheScreenshotAndSetTheRestAside) {
  using Words = std::vector<std::string>;
  const struct {
    const char* Case;
    Words Arguments;  // after the program's name
    const char* Backend;
    const char* Screenshot;
    Words Ignored;
  } cases[] = {
      {"none", {}, "auto", "", {}},
      {"simulate", {"--simulate"}, "sim:block", "", {}},
      {"simulate=block", {"--simulate=block"}, "sim:block", "", {}},
      {"simulate=image", {"--simulate=image"}, "sim:image", "", {}},
      {"the last simulate wins", {"--simulate=image", "--simulate"}, "sim:block", "", {}},
      {"an unknown loader", {"--simulate=other"}, "auto", "", {"--simulate=other"}},
      {"spelled otherwise",
       {"--SIMULATE", "-simulate", "--simulate="},
       "auto",
       "",
       {"--SIMULATE", "-simulate", "--simulate="}},
      {"a value apart is not the loader", {"--simulate", "image"}, "sim:block", "", {"image"}},
      {"a file from an association", {"/home/op/П572-Х.p572"}, "auto", "", {"/home/op/П572-Х.p572"}},
      {"an empty argument", {""}, "auto", "", {""}},
      {"screenshot", {"--simulate=image", "--screenshot", "окно.png"}, "sim:image", "окно.png", {}},
      {"screenshot without a file", {"--simulate", "--screenshot"}, "sim:block", "", {"--screenshot"}},
      {"the screenshot takes the next word", {"--screenshot", "--simulate"}, "auto", "--simulate", {}},
      {"strays keep their order", {"-x", "--simulate=image", "b", "a"}, "sim:image", "", {"-x", "b", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Words arguments{"vestrel"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    const WindowArguments read = ReadWindowArguments(arguments);
    EXPECT_EQ(read.Device.Name, c.Backend);
    // The simulated chips run in real time, so that the progress bar moves as on a device.
    EXPECT_EQ(read.Device.Paced, std::string(c.Backend) != "auto");
    EXPECT_TRUE(read.Device.StateFile.empty()) << "the window keeps no simulated memories between runs";
    EXPECT_EQ(read.Screenshot, c.Screenshot);
    EXPECT_EQ(read.Ignored, c.Ignored);
  }
}

// The program's own name is never read as an argument, and a command line
// Windows could not split reads as none.
TEST(WindowArgumentsTest, TheProgramsNameIsNotAnArgument) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--simulate=image"}}) {
    const WindowArguments read = ReadWindowArguments(arguments);
    EXPECT_EQ(read.Device.Name, "auto");
    EXPECT_FALSE(read.Device.Paced);
    EXPECT_TRUE(read.Ignored.empty());
  }
}

}  // namespace
}  // namespace vestrel::testing
