// Verification: the device compared with a file, nothing written.

#include <gtest/gtest.h>

#include "procedures/verify.h"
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

class Verify : public testing::SimDeviceTest {
 protected:
  // A block chip holding the file's tables, program and settings.
  Bytes LoadBlockChip() {
    AttachBlock();
    const Bytes tables = Pattern(25600, 1), program = Pattern(34304, 2), settings = Pattern(2048, 3);
    auto& mem = chip->Loader().ProgramMemory();
    std::copy(tables.begin(), tables.end(), mem.begin() + 0x1000);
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
  EXPECT_EQ(r.outcome.kind, OutcomeKind::Done);
  ASSERT_EQ(r.sections.size(), 3u);
  EXPECT_EQ(r.sections[0].part, Step::ReadTables);
  EXPECT_EQ(r.sections[0].deviceStart, 0x1000u);
  EXPECT_EQ(r.sections[0].length, 25600u);
  EXPECT_FALSE(r.sections[0].difference);
  EXPECT_EQ(r.sections[1].difference, 0x7523u);
  EXPECT_EQ(r.sections[2].deviceStart, 10u);
  EXPECT_EQ(r.sections[2].length, 2038u);
  EXPECT_FALSE(r.sections[2].difference);
  EXPECT_FALSE(r.Same());
  EXPECT_EQ(window.Announced(), (std::vector<std::string>{"Чтение программы", "Чтение настроек"}));
  EXPECT_EQ(window.status, "Чтение закончено");
  EXPECT_EQ(window.max, 8 + 25600 + 34304 + 2038);
  EXPECT_EQ(window.position, 0);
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
  ASSERT_EQ(r.sections.size(), 2u);
  EXPECT_EQ(r.sections[0].part, Step::ReadProgramImage);
  EXPECT_EQ(r.sections[0].difference, 70000u);
  EXPECT_EQ(r.sections[1].part, Step::ReadSettingsImage);
  EXPECT_FALSE(r.sections[1].difference);
}

TEST_F(Verify, AReadThatFailsStopsWithTheReadBackText) {
  const Bytes file = LoadBlockChip();
  chip->Loader().Faults().Add(FaultAt(FaultKind::LongRefusal, cmdReadProgram, 201, std::nullopt, 200));
  const VerifyReport r = RunVerify(*device, window, file, true, true);
  EXPECT_EQ(r.outcome.kind, OutcomeKind::DeviceFailed);
  EXPECT_EQ(r.outcome.step, Step::ReadProgram);
  EXPECT_EQ(r.outcome.code, 200);
  EXPECT_EQ(window.status, "Ошибка при чтении программы -56");
  ASSERT_EQ(r.sections.size(), 1u);  // the tables were read in full and compared
  EXPECT_FALSE(r.sections[0].difference);
  EXPECT_FALSE(r.Same());
}

TEST_F(Verify, RefusesWhatAnUploadWouldRefuseBeforeAnyExchange) {
  AttachBlock();
  const VerifyReport r = RunVerify(*device, window, ImageFile({11, 100, 100, 0}, {Bytes(200, 1)}), true, true);
  EXPECT_EQ(r.outcome.kind, OutcomeKind::FileRefused);
  EXPECT_EQ(r.outcome.refusal, UploadRefusal::NoSettings);
  EXPECT_EQ(StatusText(r.outcome), "Выбранный файл не содержит данных настройки");
  EXPECT_TRUE(chip->Loader().Requests().empty());
  const VerifyReport tooShort = RunVerify(*device, window, Bytes{0x0B, 0}, true, false);
  EXPECT_EQ(tooShort.outcome.refusal, UploadRefusal::ShorterThanHeader);
}

}  // namespace
}  // namespace vestrel
