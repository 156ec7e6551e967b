// Saving when the disk refuses the bytes halfway (a file size limit stands in
// for a full disk; POSIX only).

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "image/image_file.h"
#include "image/image_files_fixture.h"

namespace vestrel {
namespace {

TEST_F(ImageFiles, FailedSaveLeavesTheOldFileIntact) {
  const auto path = dir_ / "old.p572";
  const Bytes old(61960, 0x5A);
  ASSERT_TRUE(SaveImageFile(path.string(), old.data(), old.size()).Ok());

  // Writes past 4096 bytes fail (for root too), in the middle of the image.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Bytes fresh(61960, 0xA5);
  const Status r = SaveImageFile(path.string(), fresh.data(), fresh.size());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(r.Ok());
  EXPECT_FALSE(r.Reason().empty());
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "temporary left behind";

  // A target that is a folder cannot be replaced either.
  std::filesystem::create_directory(dir_ / "folder.p572");
  EXPECT_FALSE(SaveImageFile((dir_ / "folder.p572").string(), fresh.data(), fresh.size()).Ok());
}

}  // namespace
}  // namespace vestrel
