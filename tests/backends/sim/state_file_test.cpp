// Keeping the simulated memories between runs, and refusing files that are
// not a whole state of ours.

#include <gtest/gtest.h>

#include <filesystem>

#include "backends/sim/sim_backend.h"
#include "backends/sim/state_file.h"
#include "sim_link.h"
#include "support/scratch_folder.h"

namespace vestrel::sim::test {
namespace {

namespace fs = std::filesystem;

class SimStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (fs::path(::testing::TempDir()) /
            (std::string("vestrel_sim_state_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove(path);
  }
  void TearDown() override { fs::remove(path); }

  SimBackendConfig Config() const {
    SimBackendConfig config;
    config.Loaders = {BlockLoader(kReplyLead), ImageLoader(kReplyLead)};
    config.StateFile = path;
    return config;
  }
  std::vector<std::uint8_t> FileBytes() const { return testing::ReadBytes(path); }
  void WriteBytes(const std::vector<std::uint8_t>& bytes) const { testing::WriteBytes(path, bytes); }

  std::string path;
};

TEST_F(SimStateFile, MemoriesSurviveARestart) {
  const auto program = Pattern(LoaderModel::ImageProgramMemorySize, 2);
  const auto settings = Pattern(LoaderModel::SettingsMemorySize, 9);
  {
    SimBackend backend(Config());
    EXPECT_FALSE(backend.StateLoaded());
    EXPECT_TRUE(backend.StateError().empty());
    backend.Chips()[0]->Loader().ProgramMemory()[0x7400] = 0x5A;
    backend.Chips()[1]->Loader().ProgramMemory() = program;
    backend.Chips()[1]->Loader().SettingsMemory() = settings;
  }
  ASSERT_TRUE(fs::exists(path));
  SimBackend again(Config());
  EXPECT_TRUE(again.StateLoaded()) << again.StateError();
  EXPECT_EQ(again.Chips()[0]->Loader().ProgramMemory()[0x7400], 0x5A);
  EXPECT_EQ(again.Chips()[0]->Loader().ProgramMemory()[0x7401], 0xFF);
  EXPECT_EQ(again.Chips()[1]->Loader().ProgramMemory(), program);
  EXPECT_EQ(again.Chips()[1]->Loader().SettingsMemory(), settings);
}

// A front end that saved the state itself is not followed by a second write
// from the destructor (which a second Ctrl+C could cut short).
TEST_F(SimStateFile, SavedOnceWhenTheFrontEndSavedIt) {
  {
    SimBackend backend(Config());
    const Status saved = backend.SaveState();
    ASSERT_TRUE(saved.Ok()) << saved.Reason();
    fs::remove(path);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(StateFileTemporary(path)));
}

TEST_F(SimStateFile, AChipOfAnotherKindKeepsFreshMemories) {
  {
    SimBackend backend(Config());
    backend.Chips()[0]->Loader().SettingsMemory()[0] = 0x00;
  }
  SimBackendConfig swapped = Config();
  swapped.Loaders = {ImageLoader(kReplyLead)};  // SIM00001 is now an image loader
  SimBackend again(swapped);
  EXPECT_TRUE(again.StateLoaded());
  EXPECT_EQ(again.Chips()[0]->Loader().SettingsMemory()[0], 0xFF);
}

TEST_F(SimStateFile, DamagedOrForeignFilesAreRefusedWholeAndLeftAlone) {
  {
    SimBackend backend(Config());
    backend.Chips()[0]->Loader().ProgramMemory()[0x1000] = 0x00;
  }
  const std::vector<std::uint8_t> good = FileBytes();
  ASSERT_GT(good.size(), 100u);

  std::vector<std::vector<std::uint8_t>> bad;
  for (std::size_t cut :
       {std::size_t{0}, std::size_t{7}, std::size_t{12}, std::size_t{21}, good.size() / 2, good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  auto flipped = good;
  flipped[good.size() / 3] ^= 0x01;
  bad.push_back(flipped);
  auto longer = good;
  longer.push_back(0x00);
  bad.push_back(longer);
  bad.push_back({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0});

  for (std::size_t i = 0; i < bad.size(); ++i) {
    WriteBytes(bad[i]);
    {
      SimBackend backend(Config());
      EXPECT_FALSE(backend.StateLoaded()) << i;
      EXPECT_FALSE(backend.StateError().empty()) << i;
      EXPECT_EQ(backend.Chips()[0]->Loader().ProgramMemory()[0x1000], 0xFF) << i;
    }
    EXPECT_EQ(FileBytes(), bad[i]) << "a refused file must not be overwritten, case " << i;
  }
}

// Re-seals a hand-made state so that only the structure is wrong.
std::vector<std::uint8_t> Sealed(std::vector<std::uint8_t> body) {
  std::uint32_t hash = 2166136261u;
  for (std::uint8_t b : body) {
    hash ^= b;
    hash *= 16777619u;
  }
  for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<std::uint8_t>((hash >> shift) & 0xFF));
  return body;
}

TEST(SimStateDecode, StructuralLiesAreRefusedEvenWithAValidHash) {
  const std::vector<std::uint8_t> head = {'V', 'S', 'T', 'R', 'L', 'S', 'I', 'M', 1, 0, 0, 0};
  auto withCount = [&](std::uint32_t count, std::vector<std::uint8_t> rest) {
    auto body = head;
    for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<std::uint8_t>((count >> shift) & 0xFF));
    body.insert(body.end(), rest.begin(), rest.end());
    return Sealed(body);
  };
  const std::vector<std::vector<std::uint8_t>> cases = {
      withCount(0xFFFFFFFFu, {}),                               // absurd chip count
      withCount(1, {}),                                         // a chip promised, none there
      withCount(1, {0}),                                        // empty serial
      withCount(1, {200, 'S'}),                                 // serial longer than the file
      withCount(1, {1, 'S', 7}),                                // unknown loader kind
      withCount(1, {1, 'S', 0, 0xFF, 0xFF, 0xFF, 0x7F}),        // program length 2 GiB
      withCount(1, {1, 'S', 0, 0x00, 0x00, 0x01, 0x00, 0xAA}),  // right length, bytes missing
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Result<std::vector<ChipMemories>> decoded = DecodeState(cases[i].data(), cases[i].size());
    EXPECT_FALSE(decoded.Ok()) << i;
    EXPECT_FALSE(decoded.Reason().empty()) << i;
  }
  auto versionTwo = head;
  versionTwo[8] = 2;
  versionTwo.insert(versionTwo.end(), {0, 0, 0, 0});
  const auto sealed = Sealed(versionTwo);
  EXPECT_FALSE(DecodeState(sealed.data(), sealed.size()).Ok());
  // The smallest valid state: no chips.
  const auto empty = withCount(0, {});
  const Result<std::vector<ChipMemories>> none = DecodeState(empty.data(), empty.size());
  ASSERT_TRUE(none.Ok()) << none.Reason();
  EXPECT_TRUE(none->empty());
}

TEST(SimStateDecode, EncodeDecodeRoundTrip) {
  std::vector<ChipMemories> chips(2);
  chips[0] = {"SIM00001", LoaderKind::Block, Pattern(LoaderModel::BlockProgramMemorySize, 1),
              Pattern(LoaderModel::SettingsMemorySize, 2)};
  chips[1] = {"SIM00002", LoaderKind::Image, Pattern(LoaderModel::ImageProgramMemorySize, 3),
              Pattern(LoaderModel::SettingsMemorySize, 4)};
  const auto bytes = EncodeState(chips);
  const Result<std::vector<ChipMemories>> decoded = DecodeState(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded.Ok()) << decoded.Reason();
  const std::vector<ChipMemories>& back = *decoded;
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].Serial, chips[i].Serial);
    EXPECT_EQ(back[i].Kind, chips[i].Kind);
    EXPECT_EQ(back[i].Program, chips[i].Program);
    EXPECT_EQ(back[i].Settings, chips[i].Settings);
  }
}

}  // namespace
}  // namespace vestrel::sim::test
