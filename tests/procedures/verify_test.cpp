// Verification: the device compared with a file, nothing written.

#include "procedures/verify.h"

#include <gtest/gtest.h>

#include "core/texts.h"
#include "link/commands.h"
#include "support/sim_fixture.h"

namespace vestrel {
namespace {

using sim::FaultKind;
using testing::Bytes;
using testing::FaultAt;
using testing::FullBlockFile;
using testing::FullImageFile;
using testing::ImageFile;
using testing::Pattern;

// Compares a simulated device with an image file through RunVerify and checks the report it
// returns: one section per part read, each with the first address that differs. Each test fills
// the chip and builds the file from the same patterns, so a mismatch comes only from a bit the
// test flips itself. Faults and refused files take the other paths, where the outcome carries the
// step and code or the refusal.
class Verify : public testing::SimDeviceTest {
 protected:
  // A block chip holding the file's tables, program and settings.
  Bytes LoadBlockChip() {
    AttachBlock();
    const Bytes tables = Pattern(25600, 1), program = Pattern(34304, 2), settings = Pattern(2048, 3);
    auto& mem = chip->Loader().ProgramMemory();
    std::copy(tables.begin(), tables.end(), mem.begin() + 0x1000);
    // The program follows the tables without a gap: 0x1000 + 25600 (0x6400) = 0x7400.
    std::copy(program.begin(), program.end(), mem.begin() + 0x7400);
    chip->Loader().SettingsMemory() = settings;
    return FullBlockFile(tables, program, settings);
  }
};

TEST_F(Verify, BlockLoaderSectionsAndTheirFirstDifference) {
  const Bytes file = LoadBlockChip();
  chip->Loader().ProgramMemory()[0x7523] ^= 0x01;
  chip->Loader().ProgramMemory()[0x7600] ^= 0x01;  // only the first one counts
  chip->Loader().SettingsMemory()[3] ^= 0x01;      // below address 10: never compared
  const VerifyReport r = RunVerify(*device, window, file, true, true);
  EXPECT_EQ(r.Outcome.Kind(), OutcomeKind::Done);
  // Asserted, not expected: the indexing below would run past the end of a shorter list.
  ASSERT_EQ(r.Sections.size(), 3u);
  EXPECT_EQ(r.Sections[0].Part, Step::ReadTables);
  EXPECT_EQ(r.Sections[0].DeviceStart, 0x1000u);
  EXPECT_EQ(r.Sections[0].Length, 25600u);
  EXPECT_FALSE(r.Sections[0].Difference);
  // A difference is given as a device address, not as an offset in the section, where it would be
  // 0x123.
  EXPECT_EQ(r.Sections[1].Difference, 0x7523u);
  EXPECT_EQ(r.Sections[2].DeviceStart, 10u);
  // Settings are compared from address 10 to the end: 2048 - 10 = 2038.
  EXPECT_EQ(r.Sections[2].Length, 2038u);
  EXPECT_FALSE(r.Sections[2].Difference);
  EXPECT_FALSE(r.Same());
  EXPECT_EQ(window.Announced(), (std::vector<std::string>{"Чтение программы", "Чтение настроек"}));
  EXPECT_EQ(window.Status, "Чтение закончено");
  EXPECT_EQ(window.Max, 8 + 25600 + 34304 + 2038);
  EXPECT_EQ(window.Position, 0);
  // The counts cannot cancel out, so a zero sum means no write or erase was sent.
  EXPECT_EQ(CountRequests(cmdWriteProgram) + CountRequests(cmdWriteSettings) + CountRequests(cmdEraseSector), 0u);
}

TEST_F(Verify, ImageLoaderOffsetsInTheImage) {
  AttachImage();
  const Bytes image = Pattern(120576, 4), settings = Pattern(2048, 5);
  auto& mem = chip->Loader().ProgramMemory();
  std::copy(image.begin(), image.end(), mem.begin());
  chip->Loader().SettingsMemory() = settings;
  mem[70000] ^= 0x80;
  const VerifyReport r = RunVerify(*device, window, FullImageFile(image, settings), true, true);
  ASSERT_EQ(r.Sections.size(), 2u);
  EXPECT_EQ(r.Sections[0].Part, Step::ReadProgramImage);
  // The image lies at the start of program memory, so its offset and the device address are the
  // same number.
  EXPECT_EQ(r.Sections[0].Difference, 70000u);
  EXPECT_EQ(r.Sections[1].Part, Step::ReadSettingsImage);
  EXPECT_FALSE(r.Sections[1].Difference);
}

TEST_F(Verify, AReadThatFailsStopsWithTheReadBackText) {
  const Bytes file = LoadBlockChip();
  // The 201st read request falls after the last read of the tables, so their section is complete
  // when the program's read fails.
  chip->Loader().Faults().Add(FaultAt(FaultKind::LongRefusal, cmdReadProgram, 201, std::nullopt, 200));
  const VerifyReport r = RunVerify(*device, window, file, true, true);
  EXPECT_EQ(r.Outcome.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(r.Outcome.Step(), Step::ReadProgram);
  EXPECT_EQ(r.Outcome.Code(), 200);
  // The status line shows the code as a signed byte: 200 - 256 = -56.
  EXPECT_EQ(window.Status, "Ошибка при чтении программы -56");
  ASSERT_EQ(r.Sections.size(), 1u);  // the tables were read in full and compared
  EXPECT_FALSE(r.Sections[0].Difference);
  // A read that broke off must not pass as a match, even though the one section compared has no
  // difference.
  EXPECT_FALSE(r.Same());
}

TEST_F(Verify, RefusesWhatAnUploadWouldRefuseBeforeAnyExchange) {
  AttachBlock();
  // The header gives lengths of 100, 100 and 0, so the 200 bytes are all accounted for and only
  // the settings are absent.
  const VerifyReport r = RunVerify(*device, window, ImageFile({11, 100, 100, 0}, {Bytes(200, 1)}), true, true);
  EXPECT_EQ(r.Outcome.Kind(), OutcomeKind::FileRefused);
  EXPECT_EQ(r.Outcome.Refusal(), UploadRefusal::NoSettings);
  EXPECT_EQ(StatusText(r.Outcome), "Выбранный файл не содержит данных настройки");
  EXPECT_TRUE(chip->Loader().Requests().empty());
  const VerifyReport tooShort = RunVerify(*device, window, Bytes{0x0B, 0}, true, false);
  EXPECT_EQ(tooShort.Outcome.Refusal(), UploadRefusal::ShorterThanHeader);
}

}  // namespace
}  // namespace vestrel
