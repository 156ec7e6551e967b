// The read-back procedure against the simulated loaders of both generations.

#include "procedures/read_back.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "link/commands.h"
#include "procedures/upload.h"
#include "support/sim_fixture.h"

namespace vestrel {
namespace {

using sim::Fault;
using sim::FaultKind;
using testing::Bytes;
using testing::FaultAt;
using testing::ImageFile;
using testing::Pattern;

// Runs the read-back procedure against a simulated block loader and image loader, and judges it by
// the saved file, the recorded window and the returned outcome. A test attaches a loader, fills
// its memory or plants a fault, then in most cases goes through the fixture's helper, which sets
// the window's answers and hands back the saved bytes. The loader has to be attached first,
// because memory and faults belong to the attached chip. A saved file is an 8-byte header followed
// by the chosen parts; the failure cases check that no file is written.
class ReadBack : public testing::SimDeviceTest {
 protected:
  Bytes Run(bool program, bool settings) {
    const std::string out = (dir / "out.p572").string();
    // Removing the old file keeps an earlier run's result from being taken for this one. A run
    // that saves nothing then gives empty bytes, which the test without a link relies on.
    std::filesystem::remove(out);
    window.SaveAnswer = out;
    // The first two choices belong to the upload; the last two pick what is read back.
    window.Choose(true, false, program, settings);
    (void)RunReadBack(*device, window);
    return ReadFile(out);
  }
};

struct Combo {
  bool Program, Settings;
  std::size_t Length;
  // The progress maximum equals the file length for the block loader. For the image loader with
  // the program chosen it is one less, 122631 against 122632, because the two 16-bit header
  // lengths add up to 120575 for an image of 120576 bytes.
  int Max;
  TImageHeader Header;
};

TEST_F(ReadBack, BlockLoaderEveryChoiceOfParts) {
  // Lengths add up from the parts: 8 + 25600 + 34304 + 2048 = 61960, and 59912 without the
  // settings. A part that is not chosen gets length 0 in the header, so with nothing chosen the
  // file is the bare 8-byte header.
  const Combo combos[] = {{true, true, 61960, 61960, {11, 25600, 34304, 2048}},
                          {true, false, 59912, 59912, {11, 25600, 34304, 0}},
                          {false, true, 2056, 2056, {11, 0, 0, 2048}},
                          {false, false, 8, 8, {11, 0, 0, 0}}};
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.Length);
    AttachBlock();
    // A fresh recording, so that a status or position left by the previous round cannot satisfy
    // this round's checks.
    window = {};
    auto& mem = chip->Loader().ProgramMemory();
    const Bytes tables = Pattern(25600, 1), program = Pattern(34304, 2), settings = Pattern(2048, 3);
    // Tables lie at 0x1000 and the program directly after them, since 0x1000 + 25600 = 0x7400.
    std::copy(tables.begin(), tables.end(), mem.begin() + 0x1000);
    std::copy(program.begin(), program.end(), mem.begin() + 0x7400);
    chip->Loader().SettingsMemory() = settings;

    const Bytes file = Run(c.Program, c.Settings);
    ASSERT_EQ(file.size(), c.Length);
    EXPECT_EQ(DecodeHeader(file.data()), c.Header);
    std::vector<Bytes> sections;
    // One choice covers both tables and program; settings come last in the file.
    if (c.Program) sections = {tables, program};
    if (c.Settings) sections.push_back(settings);
    const TImageHeader& h = c.Header;
    EXPECT_EQ(file, ImageFile({h.Version, h.TableLength, h.ProgramLength, h.SettingsLength}, sections));
    EXPECT_EQ(window.Max, c.Max);
    EXPECT_EQ(window.Status, "Чтение закончено");
    EXPECT_EQ(window.Position, 0);
    EXPECT_EQ(device->CurrentHeader, c.Header);
  }
}

TEST_F(ReadBack, BlockLoaderProgressRunsToTheMaximumThenBackToZero) {
  AttachBlock();
  Run(true, true);
  const auto& p = window.Positions;
  // Guards the index p.size() - 2 below, which would wrap around on an empty list.
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(p.front(), 8);
  // The position counts file bytes: 8 for the header, 8 + 25600 = 25608 after the tables, 25608 +
  // 34304 = 59912 after the program.
  EXPECT_NE(std::find(p.begin(), p.end(), 25608), p.end());
  EXPECT_NE(std::find(p.begin(), p.end(), 59912), p.end());
  EXPECT_EQ(p[p.size() - 2], 61960);
  EXPECT_EQ(p.back(), 0);
  // The last entry is left out because the final reset to 0 would break the rising order.
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end() - 1));
  // Reads carry up to 128 bytes: 25600 / 128 = 200 for the tables plus 34304 / 128 = 268 for the
  // program, and 2048 / 128 = 16 for the settings.
  EXPECT_EQ(CountRequests(cmdReadProgram), 468u);
  EXPECT_EQ(CountRequests(cmdReadSettings), 16u);
}

TEST_F(ReadBack, ImageLoaderEveryChoiceOfParts) {
  const Combo combos[] = {{true, true, 122632, 8 + 55040 + 65535 + 2048, {12, 65535, 55040, 2048}},
                          {true, false, 8 + 120576, 8 + 55040 + 65535, {12, 65535, 55040, 0}},
                          {false, true, 2056, 2056, {12, 0, 0, 2048}},
                          {false, false, 8, 8, {12, 0, 0, 0}}};
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.Length);
    AttachImage();
    window = {};
    const Bytes image = Pattern(120576, 5), settings = Pattern(2048, 6);
    chip->Loader().ProgramMemory() = image;
    chip->Loader().SettingsMemory() = settings;
    const Bytes file = Run(c.Program, c.Settings);
    ASSERT_EQ(file.size(), c.Length);
    EXPECT_EQ(DecodeHeader(file.data()), c.Header);
    if (c.Program) {
      EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 8));
    }
    if (c.Settings) {
      EXPECT_TRUE(std::equal(settings.begin(), settings.end(), file.end() - 2048));
    }
    EXPECT_EQ(window.Max, c.Max);
    // Nothing moves the bar between the header's 8 and the final 0. Writing the bound as i + 1 <
    // size leaves out that last entry and also holds for an empty list, where size - 1 would wrap.
    for (std::size_t i = 0; i + 1 < window.Positions.size(); ++i) EXPECT_EQ(window.Positions[i], 8);
    EXPECT_EQ(window.Position, 0);
  }
}

TEST_F(ReadBack, ImageProgramOnlyFileStartsWithItsHeader) {
  AttachImage();
  const Bytes file = Run(true, false);
  ASSERT_GE(file.size(), 8u);
  // Fields are 16-bit, low byte first: 12, 65535, 0xD700 = 55040 and 0. The image length 120576 is
  // 0x1D700 and does not fit one field, so the third field holds its low 16 bits and the second
  // holds 65535.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x0C, 0x00, 0xFF, 0xFF, 0x00, 0xD7, 0x00, 0x00}));
}

struct FailCase {
  const char* Name;
  bool Image;
  bool Program, Settings;
  sim::Fault Fault;
  const char* Status;
};

class ReadBackStops : public testing::SimDeviceTest, public ::testing::WithParamInterface<FailCase> {};

// The output name points at an existing file of known content, so a procedure that opened or
// emptied it before the read had succeeded would be caught, as would one that showed the save
// dialog after a failure.
TEST_P(ReadBackStops, WithItsTextAndWritesNoFile) {
  const FailCase& c = GetParam();
  if (c.Image)
    AttachImage();
  else
    AttachBlock();
  chip->Loader().Faults().Add(c.Fault);
  const std::string out = WriteFile("existing.p572", Bytes(100, 0x42));
  window.SaveAnswer = out;
  window.Choose(true, false, c.Program, c.Settings);
  (void)RunReadBack(*device, window);
  EXPECT_EQ(window.Status, c.Status);
  EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "save"), 0);
  EXPECT_EQ(ReadFile(out), Bytes(100, 0x42));
  // Nothing after the failing exchange.
  const auto& last = chip->Loader().Requests().back();
  // Byte 1 of a request is its command, as in 80 2A 55. The last request being the faulty one
  // shows that the procedure sent nothing afterwards.
  EXPECT_EQ(last[1], c.Fault.Command);
}

// The fault's number picks the part. The tables take 200 reads of 128 bytes, so the 100th program
// read falls in the tables and the 201st is the first of the program. The image loader reads a
// part in one request, hence number 1. Device codes are shown as signed bytes: 200 becomes 200 -
// 256 = -56.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadBackStops,
    ::testing::Values(
        FailCase{"Tables", false, true, true, FaultAt(FaultKind::LongRefusal, cmdReadProgram, 100, std::nullopt, 200),
                 "Ошибка при чтении таблиц -56"},
        FailCase{"Program", false, true, true, FaultAt(FaultKind::Silent, cmdReadProgram, 201),
                 "Ошибка при чтении программы 32"},
        FailCase{"SettingsSilent", false, true, true, FaultAt(FaultKind::Silent, cmdReadSettings, 1),
                 "Ошибка при чтении настроек 32 0 0"},
        FailCase{"ImageProgram", true, true, true, FaultAt(FaultKind::Silent, cmdReadProgram, 1),
                 "Ошибка при чтении программы  32"},
        FailCase{"ImageProgramRefused", true, true, true,
                 FaultAt(FaultKind::Refuse, cmdReadProgram, 1, std::nullopt, 9), "Ошибка при чтении программы  2"},
        FailCase{"ImageSettings", true, true, true, FaultAt(FaultKind::Refuse, cmdReadSettings, 1, std::nullopt, 9),
                 "Ошибка при чтении настроек  32"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// The settings failure text carries what the failing exchange received and
// the 8-bit sum of those bytes. Worked by hand: the fifth settings read asks
// for address 0x0200; its reply is A7 72 00 02, 128 zero bytes and the check
// byte 0xFF - (0xA7 + 0x72 + 0x00 + 0x02) = 0xFF - 0x1B = 0xE4 (mod 256),
// which the fault flips to 0xE4 ^ 0x5A = 0xBE. 133 bytes, summing to
// 0x1B + 0xBE = 0xD9 = 217.
TEST_F(ReadBack, SettingsFailureShowsReceivedBytesAndTheirSum) {
  AttachBlock();
  // With zero data only the reply's head and its check byte add to the sum.
  std::fill(chip->Loader().SettingsMemory().begin(), chip->Loader().SettingsMemory().end(), 0x00);
  chip->Loader().Faults().Add(FaultAt(FaultKind::BadCheckByte, cmdReadSettings, 5));
  Run(false, true);
  EXPECT_EQ(window.Status, "Ошибка при чтении настроек 33 133 217");
}

// The link is opened without the start-up probe, so the version is still 0 and the first run asks
// for it once. The answer, 11, stays in the current header, which is why the second run does not
// ask again.
TEST_F(ReadBack, ProbesOnlyWhenTheVersionIsUnknown) {
  AttachBlock(/*connect=*/false);
  device->Link.OpenLink();
  Run(false, true);
  EXPECT_EQ(CountRequests(cmdGetVersion), 1u);
  EXPECT_EQ(device->CurrentHeader.Version, 11);
  Run(false, true);
  EXPECT_EQ(CountRequests(cmdGetVersion), 1u);
}

TEST_F(ReadBack, NoLinkStopsWithTheExchangeCode) {
  AttachBlock(/*connect=*/false);
  const Bytes file = Run(true, false);
  EXPECT_EQ(window.Status, "Ошибка обмена 31");
  EXPECT_TRUE(file.empty());
}

TEST_F(ReadBack, FollowsTheGenerationOfTheLastUploadedFile) {
  AttachBlock();
  window.OpenAnswer = WriteFile("v12.p572", ImageFile({12, 0, 0, 2048}, {Pattern(2048, 1)}));
  // Neither part is chosen for upload, so the device is not written, yet the current header takes
  // version 12 from the file. The read-back then speaks the image loader's commands to a block
  // loader.
  window.Choose(false, false, true, false);
  ASSERT_TRUE(RunUpload(*device, window).Done());
  ASSERT_EQ(window.Status, "Запись и проверка закончена");
  chip->ClearLog();
  Run(true, false);
  // The whole-image read (80 2A 55) is not a block loader's command: it
  // waits for the rest of a block request and never answers.
  EXPECT_EQ(device->CurrentHeader.Version, 12);
  EXPECT_EQ(window.Status, "Ошибка при чтении программы  32");
  // The host purged after the failure, but a purge empties the chip's
  // buffers only: the three bytes stay with the loader, still waiting.
  EXPECT_EQ(chip->Loader().PendingInput(), 3u);
}

TEST_F(ReadBack, SaveProblemsKeepTheReadDoneText) {
  AttachBlock();
  // No answer from the save dialog stands for a cancelled one. It ends the run without a message,
  // while a file that cannot be created gives exactly one.
  window.SaveAnswer.reset();
  window.Choose(true, false, false, true);
  Outcome o = RunReadBack(*device, window);  // cancelled: nothing written
  EXPECT_EQ(o.Kind(), OutcomeKind::Cancelled);
  EXPECT_EQ(o.Step(), Step::Save);
  EXPECT_EQ(window.Status, "Чтение закончено");
  EXPECT_TRUE(window.Messages.empty());
  window.SaveAnswer = dir.string();  // a folder cannot be created as a file
  o = RunReadBack(*device, window);
  EXPECT_EQ(o.Kind(), OutcomeKind::SaveFailed);
  EXPECT_EQ(o.Step(), Step::Save);
  EXPECT_EQ(window.Messages, std::vector<std::string>{"Файл не удается создать"});
  EXPECT_EQ(window.Status, "Чтение закончено");
}

TEST_F(ReadBack, OutcomesCarryTheFileLengthOrWhereItStopped) {
  AttachBlock();
  window.SaveAnswer = (dir / "out.p572").string();
  window.Choose(true, false, true, true);
  Outcome o = RunReadBack(*device, window);
  EXPECT_EQ(o.Kind(), OutcomeKind::Done);
  EXPECT_EQ(o.Procedure(), Procedure::ReadBack);
  EXPECT_EQ(o.Bytes(), 61960u);

  // No reply at all: code 32, nothing received, sum 0.
  chip->Loader().Faults().Add(FaultAt(FaultKind::Silent, cmdReadSettings, 3));
  o = RunReadBack(*device, window);
  EXPECT_EQ(o.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(o.Step(), Step::ReadSettings);
  EXPECT_EQ(o.Code(), rcReadFailed);
  EXPECT_EQ(o.Received(), 0u);
  EXPECT_EQ(o.FrameSum(), 0);
  EXPECT_FALSE(o.Address().has_value());
  EXPECT_EQ(window.Status, "Ошибка при чтении настроек 32 0 0");
}

TEST_F(ReadBack, UploadThenReadBackGivesTheFileBack) {
  for (bool image : {false, true}) {
    SCOPED_TRACE(image);
    if (image)
      AttachImage();
    else
      AttachBlock();
    window = {};
    const Bytes settings = Pattern(2048, 8);
    const Bytes file = image ? testing::FullImageFile(Pattern(120576, 7), settings)
                             : testing::FullBlockFile(Pattern(25600, 5), Pattern(34304, 6), settings);
    window.OpenAnswer = WriteFile("in.p572", file);
    window.Choose(true, true, true, true);
    ASSERT_TRUE(RunUpload(*device, window).Done());
    ASSERT_EQ(window.Status, "Запись и проверка закончена");
    Bytes back = Run(true, true);
    ASSERT_EQ(back.size(), file.size());
    // The block loader never writes settings addresses 0 to 9.
    const std::size_t settingsAt = file.size() - 2048;
    if (!image) {
      EXPECT_EQ(Bytes(back.begin() + settingsAt, back.begin() + settingsAt + 10), Bytes(10, 0xFF));
      // Those ten bytes read back as 0xFF instead of the file's values. Once they are checked, the
      // file's own are put in their place, so that the comparison below can cover the whole file,
      // header included.
      std::copy(file.begin() + settingsAt, file.begin() + settingsAt + 10, back.begin() + settingsAt);
    }
    EXPECT_EQ(back, file);
  }
}

}  // namespace
}  // namespace vestrel
