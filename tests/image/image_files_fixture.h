#pragma once
// A fresh folder for each image-file test.

#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace vestrel {

using Bytes = std::vector<std::uint8_t>;

class ImageFiles : public ::testing::Test {
 protected:
  static Bytes Read(const std::filesystem::path& p) { return testing::ReadBytes(p); }
  testing::ScratchFolder scratch_;
  const std::filesystem::path& dir_ = scratch_.Path();
};

}  // namespace vestrel
