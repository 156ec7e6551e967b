// The end-to-end tests run inside umockdev's preload library.

#include <gtest/gtest.h>

#include "backends/usb/umockdev_preload.h"

int main(int argc, char** argv) {
  if (!vestrel::testing::EnsureUmockdevPreload(argv)) return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
