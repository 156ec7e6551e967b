// Loading FTDI's D2XX library at run time, against a stand-in library that
// forwards the D2XX functions to a simulated chip.

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>

#include <filesystem>

#include "files/file_system.h"
#include "support/scratch_folder.h"
#else
#include <dlfcn.h>
#endif

#include "backends/d2xx/d2xx_backend.h"
#include "backends/d2xx/dynamic_library.h"
#include "backends/sim/loaders.h"
#include "backends/sim/sim_chip.h"
#include "link/commands.h"
#include "link/port/chip_watch.h"
#include "link/usbtbp.h"
#include "support/environment_variable.h"

namespace vestrel {
namespace {

constexpr const char* FakeLibrary = VESTREL_FAKE_D2XX;
constexpr const char* IncompleteLibrary = VESTREL_FAKE_D2XX_INCOMPLETE;
#if defined(_WIN32)
constexpr const char* MissingLibrary = "C:\\nonexistent\\vestrel\\ftd2xx.dll";
constexpr const char* UsualName = "ftd2xx.dll";
#else
constexpr const char* MissingLibrary = "/nonexistent/vestrel/libftd2xx.so";
constexpr const char* UsualName = "libftd2xx.so";
#endif

// Sets VESTREL_D2XX_LIBRARY for one test.
class LibraryVariable : public testing_support::EnvironmentVariable {
 public:
  explicit LibraryVariable(const char* value) : EnvironmentVariable(D2xxLibraryVariable, value) {}
};

// The simulated chip, attached to the stand-in library that the backend has
// loaded (the same loaded copy: dlopen and LoadLibrary hand out one per file).
class D2xxBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<D2xxBackend>> made = MakeD2xxBackend(FakeLibrary);
    ASSERT_TRUE(made) << made.Reason();
    backend_ = std::move(made).Value();
    Result<std::unique_ptr<d2xx::DynamicLibrary>> opened = d2xx::DynamicLibrary::Open(FakeLibrary);
    ASSERT_TRUE(opened) << opened.Reason();
    library_ = std::move(opened).Value();
    const Result<void*> symbol = library_->Symbol("vestrel_fake_d2xx_attach");
    ASSERT_TRUE(symbol) << symbol.Reason();
    void* attach = symbol.Value();
    static_assert(sizeof attach_ == sizeof attach);
    std::memcpy(&attach_, &attach, sizeof attach_);
    attach_(&chip_, "USB TBP-572", "SIM00001");
  }
  void TearDown() override {
    if (attach_ != nullptr) attach_(nullptr, nullptr, nullptr);
    if (library_ != nullptr) FailListing(0);
  }
  template <typename Fn>
  Fn Function(const char* name) {
    const Result<void*> symbol = library_->Symbol(name);
    EXPECT_TRUE(symbol) << symbol.Reason();
    Fn function = nullptr;
    if (symbol) std::memcpy(&function, &symbol.Value(), sizeof function);
    return function;
  }
  // The stand-in's listing fails with `status` from now on (0: it works).
  void FailListing(std::uint32_t status) {
    Function<void (*)(std::uint32_t)>("vestrel_fake_d2xx_fail_listing")(status);
  }
  int OpensAfterFailedListing() { return Function<int (*)()>("vestrel_fake_d2xx_opens_after_failed_listing")(); }

  using AttachFn = void (*)(D2xxPort*, const char*, const char*);
  sim::SimChip chip_{sim::ChipConfig{"USB TBP-572", "SIM00001", true}, sim::BlockLoader()};
  std::unique_ptr<D2xxBackend> backend_;
  std::unique_ptr<d2xx::DynamicLibrary> library_;
  AttachFn attach_ = nullptr;
};

TEST_F(D2xxBackendTest, TheLinkRunsThroughTheLoadedLibrary) {
  EXPECT_EQ(backend_->Name(), "d2xx");
  EXPECT_EQ(backend_->LibraryPath(), FakeLibrary);

  auto channel = backend_->MakeChannel({});
  Usbtbp link(*channel.Port, chip_);
  ASSERT_TRUE(link.OpenLink()) << channel.Port->LastErrorText();
  ASSERT_EQ(link.ProbeLoaderVersion(), rcOk);
  EXPECT_EQ(link.DeviceLink.Version, 11);
  EXPECT_EQ(link.DeviceLink.Latency, 16);
  ASSERT_FALSE(chip_.Calls().empty());
  EXPECT_EQ(chip_.Calls().front().Name, "FT_OpenEx");

  // A refusal longer than the expected reply: its tail is found through
  // FT_GetStatus and read with FT_Read, both through the library.
  chip_.Loader().ProgramMemory()[0x2345] = 0x00;
  std::uint16_t failing = 0;
  EXPECT_EQ(link.CheckErased(0x1000, 0xEA00, failing), rcNotErased);
  EXPECT_EQ(failing, 0x2345);

  const FT_HANDLE handle = link.DeviceLink.Handle;
  link.CloseLink();
  EXPECT_FALSE(chip_.IsOpen());

  // A closed handle never reaches the library.
  const auto calls = chip_.Calls().size();
  std::uint8_t byte = 0;
  std::uint32_t count = 7;
  EXPECT_EQ(channel.Port->FT_Read(handle, &byte, 1, &count), FT_INVALID_HANDLE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(channel.Port->FT_Close(handle), FT_INVALID_HANDLE);
  EXPECT_EQ(chip_.Calls().size(), calls);
}

TEST_F(D2xxBackendTest, ListsChipsAndNarrowsTheOpenBySerialNumber) {
  const auto chips = backend_->Enumerate("USB TBP-572");
  ASSERT_TRUE(chips) << chips.Reason();
  ASSERT_EQ(chips->size(), 1u);
  EXPECT_EQ(chips->at(0).Serial, "SIM00001");
  const auto others = backend_->Enumerate("USB TBP-5720");
  ASSERT_TRUE(others) << others.Reason();
  EXPECT_TRUE(others->empty());

  {
    auto channel = backend_->MakeChannel(SerialKey("SIM00002"));
    Usbtbp link(*channel.Port, chip_);
    EXPECT_FALSE(link.OpenLink());
    EXPECT_EQ(link.DeviceLink.LastStatus, FT_DEVICE_NOT_FOUND);
    EXPECT_NE(channel.Port->LastErrorText().find("SIM00002"), std::string::npos) << channel.Port->LastErrorText();
    EXPECT_FALSE(chip_.IsOpen());
  }
  auto channel = backend_->MakeChannel(SerialKey("SIM00001"));
  Usbtbp link(*channel.Port, chip_);
  EXPECT_TRUE(link.OpenLink()) << channel.Port->LastErrorText();
  EXPECT_TRUE(chip_.IsOpen());
  link.CloseLink();
}

TEST_F(D2xxBackendTest, ASerialNumberOpensOnlyAChipWithTheDescriptionToo) {
  // Another product with the serial number asked for: D2XX would open it by
  // serial number alone.
  sim::SimChip other{sim::ChipConfig{"USB OTHER", "SIM00001", true}, sim::LoaderConfig{}};
  attach_(&other, "USB OTHER", "SIM00001");
  auto channel = backend_->MakeChannel(SerialKey("SIM00001"));
  Usbtbp link(*channel.Port, other);
  EXPECT_FALSE(link.OpenLink());
  EXPECT_EQ(link.DeviceLink.LastStatus, FT_DEVICE_NOT_FOUND);
  EXPECT_FALSE(other.IsOpen());
  EXPECT_TRUE(other.Calls().empty()) << "nothing reached the chip";
  EXPECT_NE(channel.Port->LastErrorText().find("another description"), std::string::npos)
      << channel.Port->LastErrorText();
}

TEST_F(D2xxBackendTest, AChipWithoutASerialNumberIsOpenedByItsLocation) {
  attach_(&chip_, "USB TBP-572", "");
  const auto chips = backend_->Enumerate("USB TBP-572");
  ASSERT_TRUE(chips) << chips.Reason();
  ASSERT_EQ(chips->size(), 1u);
  EXPECT_EQ(chips->at(0).Serial, "");
  EXPECT_EQ(chips->at(0).Location, "0x11");
  {
    auto elsewhere = backend_->MakeChannel(LocationKey("0x12"));
    Usbtbp link(*elsewhere.Port, chip_);
    EXPECT_FALSE(link.OpenLink());
    EXPECT_NE(elsewhere.Port->LastErrorText().find("at location 0x12"), std::string::npos)
        << elsewhere.Port->LastErrorText();
    EXPECT_FALSE(chip_.IsOpen());
  }
  auto channel = backend_->MakeChannel(KeyOf(chips->at(0)));
  Usbtbp link(*channel.Port, chip_);
  ASSERT_TRUE(link.OpenLink()) << channel.Port->LastErrorText();
  EXPECT_EQ(link.ProbeLoaderVersion(), rcOk);
  link.CloseLink();
}

// FTDI's library on a machine without usbfs: its listing fails, and an
// FT_OpenEx after that crashes inside it. The stand-in counts such opens.
TEST_F(D2xxBackendTest, ALibraryWhoseListingFailsIsPassedOverAndNeverOpens) {
  FailListing(18);
  const auto chips = backend_->Enumerate("USB TBP-572");
  ASSERT_FALSE(chips);
  EXPECT_NE(chips.Reason().find("FT_CreateDeviceInfoList: FT_OTHER_ERROR (18)"), std::string::npos) << chips.Reason();
  const Status works = backend_->CanWork();
  EXPECT_FALSE(works);
  EXPECT_EQ(works.Reason(), chips.Reason());
  for (const ChipKey& key : {ChipKey{}, SerialKey("SIM00001")}) {
    auto channel = backend_->MakeChannel(key);
    Usbtbp link(*channel.Port, chip_);
    EXPECT_FALSE(link.OpenLink()) << key.Serial;
    EXPECT_NE(channel.Port->LastErrorText().find("FT_OTHER_ERROR (18)"), std::string::npos)
        << channel.Port->LastErrorText();
  }
  EXPECT_EQ(OpensAfterFailedListing(), 0);
  EXPECT_FALSE(chip_.IsOpen());
  EXPECT_FALSE(backend_->WatchChips("USB TBP-572"));
}

// "+SERIAL" or "-SERIAL", or "none" when nothing comes within `ms`.
std::string NextEvent(ChipWatch& watch, std::uint32_t ms) {
  const auto event = watch.Next(ms);
  if (!event) return "none";
  return (event->Kind == ChipEventKind::Arrived ? "+" : "-") + event->Chip.Serial;
}

TEST_F(D2xxBackendTest, TheWatchTakesAChipListedOpenWithoutItsStringsForTheChipLastSeenAtItsPlace) {
  // Long enough for the watch to list the chips once more.
  constexpr std::uint32_t OnePoll = PollingChipWatch::DefaultPollMs + 100;
  {
    // Open before the watch began: which chip it is cannot be known until it is closed.
    auto channel = backend_->MakeChannel(SerialKey("SIM00001"));
    Usbtbp link(*channel.Port, chip_);
    ASSERT_TRUE(link.OpenLink()) << channel.Port->LastErrorText();
    const auto watch = backend_->WatchChips("USB TBP-572");
    ASSERT_TRUE(watch) << watch.Reason();
    EXPECT_EQ(NextEvent(**watch, OnePoll), "none");
    link.CloseLink();
    EXPECT_EQ(NextEvent(**watch, OnePoll), "+SIM00001");
  }

  const auto watched = backend_->WatchChips("USB TBP-572");
  ASSERT_TRUE(watched) << watched.Reason();
  ChipWatch& watch = **watched;
  EXPECT_EQ(NextEvent(watch, OnePoll), "+SIM00001");
  {
    // The unit being programmed: neither gone nor, once closed, a new unit.
    auto channel = backend_->MakeChannel(SerialKey("SIM00001"));
    Usbtbp link(*channel.Port, chip_);
    ASSERT_TRUE(link.OpenLink()) << channel.Port->LastErrorText();
    EXPECT_EQ(NextEvent(watch, OnePoll), "none");
    link.CloseLink();
    EXPECT_EQ(NextEvent(watch, OnePoll), "none");
  }
  attach_(nullptr, nullptr, nullptr);
  EXPECT_EQ(NextEvent(watch, OnePoll), "-SIM00001");
}

TEST(D2xxLibraryLoading, AMissingLibraryIsReportedWithTheSystemLoadersOwnText) {
  const auto made = MakeD2xxBackend(MissingLibrary);
  ASSERT_FALSE(made);
  const std::string& reason = made.Reason();
#if defined(_WIN32)
  // ERROR_MOD_NOT_FOUND, with the system's text for it.
  EXPECT_NE(reason.find("(Windows error 126)"), std::string::npos) << reason;
#else
  EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
#endif
  EXPECT_NE(reason.find(MissingLibrary), std::string::npos) << reason;
}

TEST(D2xxLibraryLoading, ALibraryLackingAFunctionIsRefusedByItsName) {
  const auto made = MakeD2xxBackend(IncompleteLibrary);
  ASSERT_FALSE(made);
  const std::string& reason = made.Reason();
  EXPECT_NE(reason.find("FT_GetStatus"), std::string::npos) << reason;
  EXPECT_NE(reason.find(IncompleteLibrary), std::string::npos) << reason;
}

#if !defined(_WIN32) && VESTREL_TEST_HAVE_LIBUSB
TEST(D2xxLibraryLoading, TheLibraryCallsItsOwnLibusbNotTheProgramsOne) {
  if (!d2xx::DynamicLibrary::BindsOwnSymbolsFirst()) GTEST_SKIP() << "a sanitizer's run-time refuses RTLD_DEEPBIND";
  ASSERT_NE(dlsym(RTLD_DEFAULT, "libusb_get_version"), nullptr) << "the program holds the system's libusb";
  const auto library = d2xx::DynamicLibrary::Open(FakeLibrary);
  ASSERT_TRUE(library) << library.Reason();
  const Result<void*> probe = library.Value()->Symbol("vestrel_fake_d2xx_binds_own_libusb");
  ASSERT_TRUE(probe) << probe.Reason();
  int (*bindsOwn)() = nullptr;
  std::memcpy(&bindsOwn, &probe.Value(), sizeof bindsOwn);
  EXPECT_EQ(bindsOwn(), 1);
}
#endif

#if defined(_WIN32)
// The folder this test program was started from, where the stand-in library is.
std::filesystem::path ProgramFolder() {
  std::wstring name(MAX_PATH, L'\0');
  name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return std::filesystem::path(name).parent_path();
}

// A copy of the stand-in library in a folder named with Cyrillic letters.
class LibraryCopy {
 public:
  explicit LibraryCopy(const wchar_t* name) : file_(scratch_.Path() / L"Библиотека D2XX" / name) {
    std::filesystem::create_directory(file_.parent_path());
    std::filesystem::copy_file(ProgramFolder() / FakeLibrary, file_);
  }
  const std::filesystem::path& File() const { return file_; }

 private:
  testing::ScratchFolder scratch_;
  std::filesystem::path file_;
};

TEST(D2xxLibraryLoading, ACyrillicPathInTheVariableLoadsAndIsNamedAsLoaded) {
  LibraryCopy copy(L"ftd2xx.dll");
  // Set in UTF-16, as Windows keeps it: no local code page holds every name.
  ASSERT_EQ(_wputenv_s(L"VESTREL_D2XX_LIBRARY", copy.File().c_str()), 0);
  const auto made = MakeD2xxBackend({});
  testing_support::SetVariable(D2xxLibraryVariable, nullptr);
  ASSERT_TRUE(made) << made.Reason();
  const D2xxBackend* backend = made.Value().get();
  const std::string expected = files::Utf8FromPath(copy.File());
  EXPECT_EQ(backend->LibraryPath(), expected);
  EXPECT_TRUE(std::filesystem::equivalent(files::PathFromUtf8(backend->LibraryFile()), copy.File()))
      << backend->LibraryFile();
  EXPECT_NE(backend->LibraryFile().find("Библиотека D2XX"), std::string::npos) << backend->LibraryFile();
}

TEST(D2xxLibraryLoading, ABareNameIsNeverTakenFromTheCurrentFolder) {
  LibraryCopy planted(L"vestrel_planted_d2xx.dll");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(planted.File().parent_path());
  const auto bare = MakeD2xxBackend("vestrel_planted_d2xx.dll");
  // Named by a path, the same file loads: the user asked for that one.
  const auto named = MakeD2xxBackend(".\\vestrel_planted_d2xx.dll");
  std::filesystem::current_path(before);
  ASSERT_FALSE(bare);
  EXPECT_NE(bare.Reason().find("(Windows error 126)"), std::string::npos) << bare.Reason();
  ASSERT_TRUE(named) << named.Reason();
  EXPECT_TRUE(std::filesystem::equivalent(files::PathFromUtf8(named.Value()->LibraryFile()), planted.File()))
      << named.Value()->LibraryFile();
}

// Run by its own ctest entry with a Russian user locale (LANG=ru_RU.UTF-8
// under wine): the system's texts come in Russian, and must come as UTF-8.
TEST(D2xxLibraryLoading, TheSystemsRussianTextComesAsUtf8) {
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_RUSSIAN) GTEST_SKIP() << "the user's language is not Russian";
  const auto made = MakeD2xxBackend(MissingLibrary);
  ASSERT_FALSE(made);
  const std::string& reason = made.Reason();
  // ERROR_MOD_NOT_FOUND in Russian; the local code page (1251) would give other bytes.
  EXPECT_NE(reason.find("(Windows error 126)"), std::string::npos) << reason;
  EXPECT_NE(reason.find("Модуль"), std::string::npos) << reason;
}
#endif

TEST(D2xxLibraryLoading, TheFileComesFromTheArgumentThenTheVariableThenTheUsualName) {
  testing_support::SetVariable(D2xxLibraryVariable, nullptr);
  EXPECT_EQ(D2xxLibraryPath({}), UsualName);
  LibraryVariable variable(FakeLibrary);
  EXPECT_EQ(D2xxLibraryPath({}), FakeLibrary);
  EXPECT_EQ(D2xxLibraryPath("/opt/ftdi/libftd2xx.so"), "/opt/ftdi/libftd2xx.so");
}

}  // namespace
}  // namespace vestrel
