// Keeping the simulated memories between runs, and refusing files that are
// not a whole state of ours.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "backends/sim/sim_backend.h"
#include "backends/sim/state_file.h"
#include "sim_link.h"
#include "support/scratch_folder.h"

namespace vestrel::sim::test {
namespace {

namespace fs = std::filesystem;

class SimStateFile : public ::testing::Test {
 protected:
  // A folder of the test's own: nothing a test leaves behind meets another.
  void SetUp() override { path = (folder.Path() / "state.bin").string(); }

  SimBackendConfig Config() const {
    SimBackendConfig config;
    config.Loaders = {BlockLoader(ReplyLead), ImageLoader(ReplyLead)};
    config.StateFile = path;
    return config;
  }
  std::vector<std::uint8_t> FileBytes() const { return testing::ReadBytes(path); }
  // What stands beside the state file under names that begin with its own
  // (a temporary left behind would).
  std::vector<std::string> Beside() const {
    const fs::path p(path);
    const std::string prefix = p.filename().string() + ".";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(p.parent_path()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void WriteBytes(const std::vector<std::uint8_t>& bytes) const { testing::WriteBytes(path, bytes); }

  testing::ScratchFolder folder;
  std::string path;
};

TEST_F(SimStateFile, MemoriesSurviveARestart) {
  const auto program = Pattern(LoaderModel::ImageProgramMemorySize, 2);
  const auto settings = Pattern(LoaderModel::SettingsMemorySize, 9);
  {
    SimBackend backend(Config());
    EXPECT_FALSE(backend.StateLoaded());
    EXPECT_TRUE(backend.StateRead().Ok());
    backend.Chips()[0]->Loader().ProgramMemory()[0x7400] = 0x5A;
    backend.Chips()[1]->Loader().ProgramMemory() = program;
    backend.Chips()[1]->Loader().SettingsMemory() = settings;
  }
  ASSERT_TRUE(fs::exists(path));
  SimBackend again(Config());
  EXPECT_TRUE(again.StateLoaded()) << again.StateRead().Reason();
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
  EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// Every save goes through a temporary of its own beside the file: a link
// planted where a fixed temporary would be (FILE.tmp) is neither followed
// nor touched, each save takes a new name, told to the front end as soon as
// the file exists, and none is left once the state is in place.
TEST_F(SimStateFile, TheTemporaryIsANewFileOfItsOwnEachTime) {
  const fs::path victim = path + "-victim";
  testing::WriteBytes(victim, {'v'});
  // A plain file stands for the link where links cannot be made (Windows without the right).
  std::error_code noLinks;
  fs::create_symlink(victim, path + ".tmp", noLinks);
  if (noLinks) testing::WriteBytes(path + ".tmp", {'p'});
  SimBackendConfig config = Config();
  std::vector<std::string> made;
  config.StateTemporaryMade = [&made](const std::string& temporary) { made.push_back(temporary); };
  for (int save = 0; save < 2; ++save) {
    SimBackend backend(config);
    const Status saved = backend.SaveState();
    ASSERT_TRUE(saved.Ok()) << saved.Reason();
  }
  EXPECT_EQ(testing::ReadBytes(victim), std::vector<std::uint8_t>{'v'});
  if (noLinks) {
    EXPECT_EQ(testing::ReadBytes(path + ".tmp"), std::vector<std::uint8_t>{'p'});
  } else {
    EXPECT_TRUE(fs::is_symlink(path + ".tmp"));
  }
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0], made[1]);
  for (const std::string& temporary : made) {
    EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(path).parent_path()) << temporary;
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << temporary;
  }
  EXPECT_EQ(Beside(), std::vector<std::string>{fs::path(path).filename().string() + ".tmp"});
  EXPECT_TRUE(SimBackend(Config()).StateLoaded());
}

#ifndef _WIN32
// A write that fails part-way (a full disk; the file size limit stands in
// for it) says why and leaves neither a temporary nor a state file.
TEST_F(SimStateFile, AFailedWriteSaysWhyAndLeavesNothing) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    const std::vector<ChipMemories> chips = {{"SIM00001", LoaderKind::Block,
                                              Pattern(LoaderModel::BlockProgramMemorySize, 1),
                                              Pattern(LoaderModel::SettingsMemorySize, 2)}};
    const Status written = WriteStateFile(path, chips);
    ::_exit(written.Ok() ? 1 : written.Reason().empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved in spite of the limit, 2: no reason, 3: no limit";
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(Beside(), std::vector<std::string>{});
}
#endif

TEST_F(SimStateFile, AChipOfAnotherKindKeepsFreshMemories) {
  {
    SimBackend backend(Config());
    backend.Chips()[0]->Loader().SettingsMemory()[0] = 0x00;
  }
  SimBackendConfig swapped = Config();
  swapped.Loaders = {ImageLoader(ReplyLead)};  // SIM00001 is now an image loader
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
      EXPECT_EQ(backend.StateRead().Code(), StatusCode::DataLoss) << i;
      EXPECT_FALSE(backend.StateRead().Reason().empty()) << i;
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
