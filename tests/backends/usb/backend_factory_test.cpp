// The one backend factory: every way of reaching chips by its name, and the
// `auto` choice's fallback from a way that cannot open the chip to the next.

#include <gtest/gtest.h>

#include <string>

#include "backends/factory/fallback_backend.h"
#include "backends/factory/select_backend.h"
#include "backends/sim/sim_backend.h"
#include "link/commands.h"
#include "link/usbtbp.h"
#include "support/environment_variable.h"
#include "support/scratch_folder.h"

namespace vestrel {
namespace {

constexpr const char* FakeLibrary = VESTREL_FAKE_D2XX;
#if defined(_WIN32)
constexpr const char* MissingLibrary = "C:\\nonexistent\\vestrel\\ftd2xx.dll";
#else
constexpr const char* MissingLibrary = "/nonexistent/vestrel/libftd2xx.so";
#endif

using testing_support::EnvironmentVariable;

BackendChoice Named(const std::string& name) {
  BackendChoice choice;
  choice.name = name;
  return choice;
}

TEST(BackendFactory, AutoTakesD2xxWhenItLoadsWithLibusbBesideIt) {
  EnvironmentVariable variable("VESTREL_D2XX_LIBRARY", FakeLibrary);
  MadeBackend automatic = MakeBackend(Named("auto"));
  ASSERT_NE(automatic.backend, nullptr) << automatic.note;
  EXPECT_NE(automatic.note.find(FakeLibrary), std::string::npos) << automatic.note;
#if VESTREL_TEST_HAVE_LIBUSB
  EXPECT_EQ(automatic.backend->Name(), "auto");
  EXPECT_NE(automatic.note.find("else libusb"), std::string::npos) << automatic.note;
#else
  EXPECT_EQ(automatic.backend->Name(), "d2xx");
#endif
  MadeBackend d2xx = MakeBackend(Named("d2xx"));
  ASSERT_NE(d2xx.backend, nullptr) << d2xx.note;
  EXPECT_EQ(d2xx.backend->Name(), "d2xx");
}

TEST(BackendFactory, WithoutD2xxAutoTakesLibusbAndSaysWhy) {
  EnvironmentVariable variable("VESTREL_D2XX_LIBRARY", MissingLibrary);
  MadeBackend automatic = MakeBackend(Named("auto"));
  EXPECT_NE(automatic.note.find(MissingLibrary), std::string::npos) << automatic.note;
#if VESTREL_TEST_HAVE_LIBUSB
  ASSERT_NE(automatic.backend, nullptr) << automatic.note;
  EXPECT_EQ(automatic.backend->Name(), "libusb");
  MadeBackend named = MakeBackend(Named("libusb"));
  ASSERT_NE(named.backend, nullptr) << named.note;
  EXPECT_EQ(named.backend->Name(), "libusb");
#else
  EXPECT_EQ(automatic.backend, nullptr);
  EXPECT_EQ(automatic.failure, BackendFailure::Unavailable);
  EXPECT_EQ(MakeBackend(Named("libusb")).failure, BackendFailure::Unavailable);
#endif
  MadeBackend d2xx = MakeBackend(Named("d2xx"));
  EXPECT_EQ(d2xx.backend, nullptr);
  EXPECT_EQ(d2xx.failure, BackendFailure::Unavailable);
  EXPECT_NE(d2xx.note.find(MissingLibrary), std::string::npos) << d2xx.note;
}

TEST(BackendFactory, NamesNoneOfItsOwnAreRefusedWithTheList) {
  for (const char* name : {"serial", "libftdi", "", "sim:", "sim:block,", "sim:blocks", "simulate"}) {
    MadeBackend made = MakeBackend(Named(name));
    EXPECT_EQ(made.backend, nullptr) << name;
    EXPECT_EQ(made.failure, BackendFailure::UnknownName) << name;
    EXPECT_FALSE(made.note.empty()) << name;
  }
  std::string why;
  EXPECT_FALSE(IsBackendName("libftdi", &why));
  // Only the names this build has.
#ifdef _WIN32
  EXPECT_NE(why.find("(auto, d2xx, sim or sim:LIST)"), std::string::npos) << why;
#else
  EXPECT_NE(why.find("(auto, d2xx, libusb, sim or sim:LIST)"), std::string::npos) << why;
#endif
}

// The chips behind a simulated backend, by the loader version each reports.
std::vector<int> Versions(Backend& backend) {
  std::vector<int> versions;
  for (const ChipInfo& chip : backend.Enumerate(DeviceDescription, nullptr)) {
    PortChannel channel = backend.MakeChannel(chip.serial);
    Usbtbp link(*channel.port, *channel.sleeper);
    if (!link.OpenLink() || link.ProbeLoaderVersion() != rcOk) return {};
    versions.push_back(link.DeviceLink.Version);
    link.CloseLink();
  }
  return versions;
}

TEST(BackendFactory, SimulatedChipsAreABackendLikeAnyOther) {
  struct Case {
    const char* name;
    std::vector<int> versions;
  };
  for (const Case& c : {Case{"sim", {11}}, Case{"sim:image", {12}}, Case{"sim:block,image,block", {11, 12, 11}}}) {
    MadeBackend made = MakeBackend(Named(c.name));
    ASSERT_NE(made.backend, nullptr) << c.name << ": " << made.note;
    EXPECT_EQ(made.backend->Name(), "sim");
    EXPECT_EQ(Versions(*made.backend), c.versions) << c.name;
    // The simulated chip keeps its own clock; a real chip has none.
    EXPECT_TRUE(static_cast<bool>(made.backend->DeviceClock("SIM00001"))) << c.name;
    EXPECT_FALSE(static_cast<bool>(made.backend->DeviceClock("SIM00009"))) << c.name;
  }
}

TEST(BackendFactory, ARefusedStateFileIsToldApartFromAMissingBackend) {
  testing::ScratchFolder scratch;
  const std::string state = (scratch.Path() / "state.bin").string();
  testing::WriteBytes(state, {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'});
  MadeBackend made = MakeBackend(BackendChoice{"sim", false, state});
  EXPECT_EQ(made.backend, nullptr);
  EXPECT_EQ(made.failure, BackendFailure::StateFile);
  EXPECT_FALSE(made.note.empty());
}

TEST(BackendFactory, OpenBackendAlwaysGivesAChannelAndTheReasonWhenThereIsNoBackend) {
  OpenedBackend simulated = OpenBackend(Named("sim:image"));
  ASSERT_NE(simulated.backend, nullptr) << simulated.note;
  Usbtbp link(*simulated.channel.port, *simulated.channel.sleeper);
  ASSERT_TRUE(link.OpenLink());
  ASSERT_EQ(link.ProbeLoaderVersion(), rcOk);
  EXPECT_EQ(link.DeviceLink.Version, 12);
  link.CloseLink();

  OpenedBackend none = OpenBackend(Named("serial"));
  EXPECT_EQ(none.backend, nullptr);
  ASSERT_NE(none.channel.port, nullptr);
  ASSERT_NE(none.channel.sleeper, nullptr);
  Usbtbp nothing(*none.channel.port, *none.channel.sleeper);
  EXPECT_FALSE(nothing.OpenLink());
  EXPECT_EQ(none.channel.port->LastErrorText(), none.note);
}

// Two simulated backends stand for D2XX and libusb: the first has no chip
// (as D2XX with ftdi_sio bound to the chip), the second has it.
std::unique_ptr<Backend> SimulatedChips(std::size_t count) {
  sim::SimBackendConfig config;
  config.loaders = std::vector<sim::LoaderConfig>(count);
  return std::make_unique<sim::SimBackend>(std::move(config));
}

std::unique_ptr<FallbackBackend> Fallback(std::size_t firstChips, std::size_t secondChips) {
  return std::make_unique<FallbackBackend>(SimulatedChips(firstChips), SimulatedChips(secondChips));
}

TEST(FallbackBackend, AChipTheFirstCannotOpenIsOpenedThroughTheSecondWhichSaysWhy) {
  auto backend = Fallback(0, 1);
  const auto chips = backend->Enumerate(DeviceDescription, nullptr);
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0].serial, "SIM00001");

  PortChannel channel = backend->MakeChannel({});
  Usbtbp link(*channel.port, *channel.sleeper);
  ASSERT_TRUE(link.OpenLink()) << channel.port->LastErrorText();
  EXPECT_EQ(link.ProbeLoaderVersion(), rcOk);
  const std::string note = channel.port->OpenNote();
  EXPECT_NE(note.find("sim could not open the chip (no simulated chip"), std::string::npos) << note;
  EXPECT_NE(note.find("opened through sim"), std::string::npos) << note;
  link.CloseLink();
}

TEST(FallbackBackend, AChipTheFirstOpensNeverReachesTheSecond) {
  auto backend = Fallback(1, 1);
  EXPECT_EQ(backend->Enumerate(DeviceDescription, nullptr).size(), 1u) << "one serial number, listed once";
  PortChannel channel = backend->MakeChannel({});
  Usbtbp link(*channel.port, *channel.sleeper);
  ASSERT_TRUE(link.OpenLink());
  EXPECT_TRUE(channel.port->OpenNote().empty()) << channel.port->OpenNote();
  const FT_HANDLE handle = link.DeviceLink.Handle;
  link.CloseLink();
  // Closed: nothing goes anywhere until the next open.
  std::uint32_t rx = 7;
  EXPECT_EQ(channel.port->FT_GetStatus(handle, &rx, nullptr, nullptr), FT_INVALID_HANDLE);
}

TEST(FallbackBackend, WhenNeitherOpensBothReasonsAreGiven) {
  auto backend = Fallback(0, 0);
  PortChannel channel = backend->MakeChannel({});
  Usbtbp link(*channel.port, *channel.sleeper);
  EXPECT_FALSE(link.OpenLink());
  const std::string reason = channel.port->LastErrorText();
  EXPECT_EQ(reason, "sim: no simulated chip with that serial number; sim: no simulated chip with that serial number");
}

}  // namespace
}  // namespace vestrel
