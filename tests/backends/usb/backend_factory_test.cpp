// The one backend factory: every way of reaching chips by its name, and the
// `auto` choice's fallback from a way that cannot open the chip to the next.

#include <string>

#include <gtest/gtest.h>

#include "backends/factory/fallback_backend.h"
#include "backends/factory/select_backend.h"
#include "backends/sim/sim_backend.h"
#include "link/commands.h"
#include "link/usbtbp.h"
#include "support/environment_variable.h"
#include "support/scratch_folder.h"

namespace vestrel {
namespace {

// Checks how a backend name becomes something a chip can be opened through, and what the caller is
// told when it cannot. MakeBackend gives either a backend with a note or a status with a reason,
// while OpenBackend folds both outcomes into a channel and a note. The D2XX cases steer the
// factory through environment variables, which must be set before it is called. The fallback cases
// need no library: they join two backends and judge the result by what is listed, by whether
// Usbtbp opens, and by the texts the port keeps.
constexpr const char* FakeLibrary = VESTREL_FAKE_D2XX;
#if defined(_WIN32)
// Tests search the reason for this exact text, so a failed load has to name the path it tried, and
// nothing may exist there.
constexpr const char* MissingLibrary = "C:\\nonexistent\\vestrel\\ftd2xx.dll";
#else
constexpr const char* MissingLibrary = "/nonexistent/vestrel/libftd2xx.so";
#endif

using testing_support::EnvironmentVariable;

// Sets the name alone. The other fields keep their defaults, so a test that cares which D2XX file
// is loaded uses VESTREL_D2XX_LIBRARY.
BackendChoice Named(const std::string& name) {
  BackendChoice choice;
  choice.Name = name;
  return choice;
}

// What was chosen and why, or why nothing could be.
std::string NoteOf(const Result<ChosenBackend>& made) {
  // The text sits in a different place on success and on failure; reading it here lets one check
  // serve builds with libusb and builds without.
  return made ? made->Note : made.Reason();
}

TEST(BackendFactory, AutoTakesD2xxWhenItLoadsWithLibusbBesideIt) {
  EnvironmentVariable variable("VESTREL_D2XX_LIBRARY", FakeLibrary);
  Result<ChosenBackend> automatic = MakeBackend(Named("auto"));
  ASSERT_TRUE(automatic) << automatic.Reason();
  EXPECT_NE(automatic->Note.find(FakeLibrary), std::string::npos) << automatic->Note;
#if VESTREL_TEST_HAVE_LIBUSB
  // With a second way to fall back on, the backend goes by the name of the choice; with D2XX alone
  // it keeps the name "d2xx".
  EXPECT_EQ(automatic->Backend->Name(), "auto");
  EXPECT_NE(automatic->Note.find("else libusb"), std::string::npos) << automatic->Note;
#else
  EXPECT_EQ(automatic->Backend->Name(), "d2xx");
#endif
  Result<ChosenBackend> d2xx = MakeBackend(Named("d2xx"));
  ASSERT_TRUE(d2xx) << d2xx.Reason();
  EXPECT_EQ(d2xx->Backend->Name(), "d2xx");
}

// FTDI's library where it cannot work (no usbfs): its listing fails. The
// stand-in crashes the program, as FTDI's library does, if it is then asked
// to open a chip.
TEST(BackendFactory, AutoPassesOverAD2xxLibraryThatCannotWorkAndSaysWhy) {
  EnvironmentVariable variable("VESTREL_D2XX_LIBRARY", FakeLibrary);
  // Must be in place before OpenBackend runs, because `auto` tries the listing while it is still
  // choosing. The 18 comes back in the note as "FT_OTHER_ERROR (18)".
  EnvironmentVariable failing("VESTREL_FAKE_D2XX_LIST_STATUS", "18");
  OpenedBackend automatic = OpenBackend(Named("auto"));
  EXPECT_NE(automatic.Note.find("was passed over: FT_CreateDeviceInfoList: FT_OTHER_ERROR (18)"), std::string::npos)
      << automatic.Note;
#if VESTREL_TEST_HAVE_LIBUSB
  ASSERT_NE(automatic.Backend, nullptr) << automatic.Note;
  EXPECT_EQ(automatic.Backend->Name(), "libusb");
#else
  // Nothing is left to choose once D2XX is passed over, yet the note checked above still has to
  // say why.
  EXPECT_EQ(automatic.Backend, nullptr);
#endif
  // Asked for by name, the same library is not passed over: a backend is made, and the failed
  // listing shows only when the link is opened, through the port's error text.
  OpenedBackend d2xx = OpenBackend(Named("d2xx"));
  ASSERT_NE(d2xx.Backend, nullptr) << d2xx.Note;
  Usbtbp link(*d2xx.Channel.Port, *d2xx.Channel.Sleeper);
  EXPECT_FALSE(link.OpenLink());
  EXPECT_NE(d2xx.Channel.Port->LastErrorText().find("FT_OTHER_ERROR (18)"), std::string::npos)
      << d2xx.Channel.Port->LastErrorText();
}

TEST(BackendFactory, WithoutD2xxAutoTakesLibusbAndSaysWhy) {
  EnvironmentVariable variable("VESTREL_D2XX_LIBRARY", MissingLibrary);
  Result<ChosenBackend> automatic = MakeBackend(Named("auto"));
  // Checked ahead of the build switch since the path must be named either way: in the note when
  // libusb takes over, in the reason when nothing can.
  EXPECT_NE(NoteOf(automatic).find(MissingLibrary), std::string::npos) << NoteOf(automatic);
#if VESTREL_TEST_HAVE_LIBUSB
  ASSERT_TRUE(automatic) << automatic.Reason();
  EXPECT_EQ(automatic->Backend->Name(), "libusb");
  Result<ChosenBackend> named = MakeBackend(Named("libusb"));
  ASSERT_TRUE(named) << named.Reason();
  EXPECT_EQ(named->Backend->Name(), "libusb");
#else
  EXPECT_EQ(automatic.Code(), StatusCode::Unavailable);
  // Unavailable, not InvalidArgument: the name is a known one even where this backend cannot be
  // had.
  EXPECT_EQ(MakeBackend(Named("libusb")).Code(), StatusCode::Unavailable);
#endif
  Result<ChosenBackend> d2xx = MakeBackend(Named("d2xx"));
  EXPECT_EQ(d2xx.Code(), StatusCode::Unavailable);
  EXPECT_NE(d2xx.Reason().find(MissingLibrary), std::string::npos) << d2xx.Reason();
}

TEST(BackendFactory, NamesNoneOfItsOwnAreRefusedWithTheList) {
  // Besides unknown words, these cover an empty name, an empty list after the colon, a trailing
  // comma that leaves an empty item, a kind with a letter too many, and a word that merely starts
  // with "sim".
  for (const char* name : {"serial", "libftdi", "", "sim:", "sim:block,", "sim:blocks", "simulate"}) {
    Result<ChosenBackend> made = MakeBackend(Named(name));
    EXPECT_EQ(made.Code(), StatusCode::InvalidArgument) << name;
    EXPECT_FALSE(made.Reason().empty()) << name;
  }
  const Status named = IsBackendName("libftdi");
  EXPECT_FALSE(named.Ok());
  // Bound by reference, so the status it came from is kept in a variable that outlives the
  // searches below.
  const std::string& why = named.Reason();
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
  const Result<std::vector<ChipInfo>> chips = backend.Enumerate(DeviceDescription);
  // ASSERT macros cannot be used in a function that returns a value. An empty list reports the
  // failure instead, and it matches no expected list, as each of those has at least one version.
  if (!chips) return {};
  for (const ChipInfo& chip : *chips) {
    // Declared before the link so that it is destroyed after it: the link works on this channel's
    // port and sleeper. The chip's own key keeps several chips apart.
    PortChannel channel = backend.MakeChannel(KeyOf(chip));
    Usbtbp link(*channel.Port, *channel.Sleeper);
    if (!link.OpenLink() || link.ProbeLoaderVersion() != rcOk) return {};
    versions.push_back(link.DeviceLink.Version);
    link.CloseLink();
  }
  return versions;
}

TEST(BackendFactory, SimulatedChipsAreABackendLikeAnyOther) {
  struct Case {
    const char* Name;
    std::vector<int> Expected;
  };
  // Plain "sim" gives one block loader, version 11. In the last case the versions 11, 12, 11
  // follow the order of the list, so a chip's place in the name is its place in the listing.
  for (const Case& c : {Case{"sim", {11}}, Case{"sim:image", {12}}, Case{"sim:block,image,block", {11, 12, 11}}}) {
    Result<ChosenBackend> made = MakeBackend(Named(c.Name));
    ASSERT_TRUE(made) << c.Name << ": " << made.Reason();
    Backend& backend = *made->Backend;
    EXPECT_EQ(backend.Name(), "sim");
    EXPECT_EQ(Versions(backend), c.Expected) << c.Name;
    // The simulated chip keeps its own clock; a real chip has none.
    EXPECT_TRUE(static_cast<bool>(backend.DeviceClock(SerialKey("SIM00001")))) << c.Name;
    // The longest list above makes three chips, so no chip has this number and the clock comes
    // back empty.
    EXPECT_FALSE(static_cast<bool>(backend.DeviceClock(SerialKey("SIM00009")))) << c.Name;
  }
}

TEST(BackendFactory, ARefusedStateFileIsToldApartFromAMissingBackend) {
  testing::ScratchFolder scratch;
  const std::string state = (scratch.Path() / "state.bin").string();
  testing::WriteBytes(state, {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'});
  Result<ChosenBackend> made = MakeBackend(BackendChoice{"sim", false, state, {}});
  // The code alone separates the cases: DataLoss for a file that is no state, Unavailable for a
  // library that does not load, InvalidArgument for an unknown name.
  EXPECT_EQ(made.Code(), StatusCode::DataLoss);
  EXPECT_FALSE(made.Reason().empty());
}

TEST(BackendFactory, OpenBackendAlwaysGivesAChannelAndTheReasonWhenThereIsNoBackend) {
  OpenedBackend simulated = OpenBackend(Named("sim:image"));
  ASSERT_NE(simulated.Backend, nullptr) << simulated.Note;
  Usbtbp link(*simulated.Channel.Port, *simulated.Channel.Sleeper);
  ASSERT_TRUE(link.OpenLink());
  ASSERT_EQ(link.ProbeLoaderVersion(), rcOk);
  EXPECT_EQ(link.DeviceLink.Version, 12);
  link.CloseLink();

  OpenedBackend none = OpenBackend(Named("serial"));
  EXPECT_EQ(none.Backend, nullptr);
  // ASSERT rather than EXPECT, as both pointers are dereferenced just below. Callers may build a
  // link without checking for a backend first; the open then fails with the note as its error
  // text.
  ASSERT_NE(none.Channel.Port, nullptr);
  ASSERT_NE(none.Channel.Sleeper, nullptr);
  Usbtbp nothing(*none.Channel.Port, *none.Channel.Sleeper);
  EXPECT_FALSE(nothing.OpenLink());
  EXPECT_EQ(none.Channel.Port->LastErrorText(), none.Note);
}

// Two simulated backends stand for D2XX and libusb: the first has no chip
// (as D2XX with ftdi_sio bound to the chip), the second has it.
std::unique_ptr<Backend> SimulatedChips(std::size_t count) {
  sim::SimBackendConfig config;
  // One chip per default loader. A count of 0 gives a backend whose listing succeeds and is empty,
  // which is not the same as a listing that fails.
  config.Loaders = std::vector<sim::LoaderConfig>(count);
  return std::make_unique<sim::SimBackend>(std::move(config));
}

// Both sides number their chips from SIM00001, so (1, 1) stands for one chip seen both ways and
// (0, 1) for a chip only the second can reach.
std::unique_ptr<FallbackBackend> Fallback(std::size_t firstChips, std::size_t secondChips) {
  return std::make_unique<FallbackBackend>(SimulatedChips(firstChips), SimulatedChips(secondChips));
}

TEST(FallbackBackend, AChipTheFirstCannotOpenIsOpenedThroughTheSecondWhichSaysWhy) {
  auto backend = Fallback(0, 1);
  const std::vector<ChipInfo> chips = backend->Enumerate(DeviceDescription).Value();
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0].Serial, "SIM00001");

  PortChannel channel = backend->MakeChannel({});
  Usbtbp link(*channel.Port, *channel.Sleeper);
  ASSERT_TRUE(link.OpenLink()) << channel.Port->LastErrorText();
  EXPECT_EQ(link.ProbeLoaderVersion(), rcOk);
  const std::string note = channel.Port->OpenNote();
  // Both backends are called "sim": here the name means the first, and in the "opened through"
  // part the second.
  EXPECT_NE(note.find("sim could not open the chip (no simulated chip"), std::string::npos) << note;
  EXPECT_NE(note.find("opened through sim"), std::string::npos) << note;
  link.CloseLink();
}

TEST(FallbackBackend, AChipTheFirstOpensNeverReachesTheSecond) {
  auto backend = Fallback(1, 1);
  EXPECT_EQ(backend->Enumerate(DeviceDescription).Value().size(), 1u) << "one serial number, listed once";
  PortChannel channel = backend->MakeChannel({});
  Usbtbp link(*channel.Port, *channel.Sleeper);
  ASSERT_TRUE(link.OpenLink());
  EXPECT_TRUE(channel.Port->OpenNote().empty()) << channel.Port->OpenNote();
  // Copied before CloseLink so that a handle which was once valid can be presented after the
  // close.
  const FT_HANDLE handle = link.DeviceLink.Handle;
  link.CloseLink();
  // Closed: nothing goes anywhere until the next open.
  std::uint32_t rx = 7;
  EXPECT_EQ(channel.Port->FT_GetStatus(handle, &rx, nullptr, nullptr), FT_INVALID_HANDLE);
}

std::unique_ptr<sim::SimBackend> Unnumbered(std::size_t count) {
  sim::SimBackendConfig config;
  config.Loaders = std::vector<sim::LoaderConfig>(count);
  // One empty serial number per chip, in place of the usual SIM00001 numbering.
  config.Serials = std::vector<std::string>(count);
  return std::make_unique<sim::SimBackend>(std::move(config));
}

// Chips without serial numbers, seen by both: each is listed once, by the
// second, and opened by its location through the second alone, never as
// "the first chip" of either.
TEST(FallbackBackend, AChipWithoutASerialNumberIsOpenedWhereItWasListedAndNowhereElse) {
  auto first = Unnumbered(1);
  auto second = Unnumbered(2);
  // Taken before the moves below. Moving a unique_ptr leaves the object where it is, so these stay
  // valid as long as the fallback backend lives.
  sim::SimBackend& firstChips = *first;
  sim::SimBackend& secondChips = *second;
  FallbackBackend backend(std::move(first), std::move(second));
  const std::vector<ChipInfo> chips = backend.Enumerate(DeviceDescription).Value();
  // One chip from the first and two from the second make two entries, not three. The entry at
  // "sim-2" exists in the second backend only.
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[1].Location, "sim-2");

  PortChannel channel = backend.MakeChannel(KeyOf(chips[1]));
  Usbtbp link(*channel.Port, *channel.Sleeper);
  ASSERT_TRUE(link.OpenLink()) << channel.Port->LastErrorText();
  EXPECT_EQ(link.ProbeLoaderVersion(), rcOk);
  link.CloseLink();
  // The call logs show where the open went: neither backend's first chip was touched, only the one
  // at the location asked for.
  EXPECT_TRUE(firstChips.Chips()[0]->Calls().empty());
  EXPECT_TRUE(secondChips.Chips()[0]->Calls().empty());
  EXPECT_FALSE(secondChips.Chips()[1]->Calls().empty());

  PortChannel nowhere = backend.MakeChannel(LocationKey("sim-9"));
  Usbtbp none(*nowhere.Port, *nowhere.Sleeper);
  EXPECT_FALSE(none.OpenLink());
  EXPECT_EQ(nowhere.Port->LastErrorText(), "no chip was listed at sim-9");
}

// A way of reaching chips that cannot list them (D2XX without FT_CreateDeviceInfoList, say).
class Unlisting final : public Backend {
 public:
  explicit Unlisting(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  Result<std::vector<ChipInfo>> Enumerate(const std::string& /*description*/) override {
    // The text leaves out the backend's name; the fallback puts it in front, giving "d2xx: cannot
    // list".
    return Failure{"cannot list"};
  }
  // An empty channel will do, since the test using this class only lists chips and never opens
  // one.
  PortChannel MakeChannel(const ChipKey& /*chip*/) override { return {}; }

 private:
  std::string name_;
};

TEST(FallbackBackend, ListsWhatEitherListsAndFailsOnlyWhenBothFail) {
  struct Case {
    const char* Name;
    std::unique_ptr<Backend> First;
    std::unique_ptr<Backend> Second;
    std::size_t Chips;   // when listed
    const char* Reason;  // when not
  };
  // The cases own their backends through unique_ptr and cannot be copied, hence a plain array and
  // a loop by non-const reference that moves them out.
  Case cases[] = {
      {"first fails", std::make_unique<Unlisting>("d2xx"), SimulatedChips(2), 2, nullptr},
      {"second fails", SimulatedChips(1), std::make_unique<Unlisting>("libusb"), 1, nullptr},
      {"one fails, the other lists none", std::make_unique<Unlisting>("d2xx"), SimulatedChips(0), 0, nullptr},
      {"both fail", std::make_unique<Unlisting>("d2xx"), std::make_unique<Unlisting>("libusb"), 0,
       "d2xx: cannot list; libusb: cannot list"},
  };
  for (Case& c : cases) {
    FallbackBackend backend(std::move(c.First), std::move(c.Second));
    const Result<std::vector<ChipInfo>> chips = backend.Enumerate(DeviceDescription);
    // Decided by the reason and not by a count of 0, because one failed listing beside an empty
    // one still counts as success with no chips.
    if (c.Reason != nullptr) {
      ASSERT_FALSE(chips) << c.Name;
      EXPECT_EQ(chips.Reason(), c.Reason) << c.Name;
      continue;
    }
    ASSERT_TRUE(chips) << c.Name << ": " << chips.Reason();
    EXPECT_EQ(chips->size(), c.Chips) << c.Name;
  }
}

TEST(FallbackBackend, WhenNeitherOpensBothReasonsAreGiven) {
  auto backend = Fallback(0, 0);
  PortChannel channel = backend->MakeChannel({});
  Usbtbp link(*channel.Port, *channel.Sleeper);
  EXPECT_FALSE(link.OpenLink());
  const std::string reason = channel.Port->LastErrorText();
  // The reasons stand in the order tried, each after its backend's name, joined by "; ".
  EXPECT_EQ(reason, "sim: no simulated chip with that serial number; sim: no simulated chip with that serial number");
}

}  // namespace
}  // namespace vestrel
