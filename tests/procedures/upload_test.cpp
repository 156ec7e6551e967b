// The upload procedure against the simulated loaders of both generations.

#include "procedures/upload.h"

#include <gtest/gtest.h>

#include "core/texts.h"
#include "link/commands.h"
#include "procedures/read_back.h"
#include "support/sim_fixture.h"

namespace vestrel {
namespace {

using sim::Fault;
using sim::FaultKind;
using testing::Bytes;
using testing::FaultAt;
using testing::ImageFile;
using testing::Pattern;

// Drives the upload procedure against a simulated block loader and image loader, and checks the
// device memory, the commands sent, the window's texts and the returned outcome. A test attaches a
// loader, plants faults if it needs them, sets the file the dialog will offer and the parts to
// load, then runs the upload. The block loader is erased by sector, written in pieces and read
// back; the image loader takes whole images and is read back only on request. These shared
// patterns serve both as file content and as the memory expected afterwards.
const Bytes TablesBytes = Pattern(25600, 1), ProgramBytes = Pattern(34304, 2), SettingsBytes = Pattern(2048, 3);
const Bytes ImageBytes = Pattern(120576, 4);

Bytes FullBlockFile() {
  return testing::FullBlockFile(TablesBytes, ProgramBytes, SettingsBytes);
}
Bytes FullImageFile() {
  return testing::FullImageFile(ImageBytes, SettingsBytes);
}
// Takes its own copy, so the shared constants stay whole. The cut must not exceed the file's size,
// because the unsigned subtraction would wrap to a huge length.
Bytes CutShort(Bytes file, std::size_t by) {
  file.resize(file.size() - by);
  return file;
}

class Upload : public testing::SimDeviceTest {
 protected:
  void UploadFile(const Bytes& file, bool program, bool settings) {
    window.OpenAnswer = WriteFile("image.p572", file);
    // The first two choices are what the upload loads; the last two belong to the read-back
    // procedure.
    window.Choose(program, settings, true, false);
    (void)RunUpload(*device, window);
  }
  bool MemoryEquals(std::size_t at, const Bytes& want, bool settings = false) {
    const auto& mem = settings ? chip->Loader().SettingsMemory() : chip->Loader().ProgramMemory();
    // Only the start and end of the wanted bytes bound the comparison, so they must fit in the
    // memory from that address on.
    return std::equal(want.begin(), want.end(), mem.begin() + static_cast<std::ptrdiff_t>(at));
  }
};

struct Choice {
  bool Program, Settings;
};

TEST_F(Upload, BlockLoaderEveryChoiceOfParts) {
  for (const Choice c : {Choice{true, true}, Choice{true, false}, Choice{false, true}, Choice{false, false}}) {
    SCOPED_TRACE(std::to_string(c.Program) + std::to_string(c.Settings));
    AttachBlock();
    window = {};
    UploadFile(FullBlockFile(), c.Program, c.Settings);
    EXPECT_EQ(window.Status, "Запись и проверка закончена");
    EXPECT_EQ(window.Position, 0);
    // Each part counts twice, once for writing and once for reading back. The tables count even
    // when the program is not chosen: settings alone give 8 + 51200 + 4096 = 55304.
    EXPECT_EQ(window.Max, 8 + 2 * 25600 + (c.Program ? 2 * 34304 : 0) + (c.Settings ? 2 * 2048 : 0));
    // Comparing with the choice checks both directions: a chosen part must be in the memory, and
    // one not chosen must not have been written.
    EXPECT_EQ(MemoryEquals(0x1000, TablesBytes), c.Program);
    EXPECT_EQ(MemoryEquals(0x7400, ProgramBytes), c.Program);
    EXPECT_EQ(CountRequests(cmdEraseSector), c.Program ? 119u : 0u);
    EXPECT_EQ(CountRequests(cmdCheckErased), c.Program ? 1u : 0u);
    // Settings from address 10 only; 0 to 9 keep what the device had.
    EXPECT_EQ(MemoryEquals(10, Bytes(SettingsBytes.begin() + 10, SettingsBytes.end()), true), c.Settings);
    EXPECT_EQ(chip->Loader().SettingsMemory()[9], 0xFF);
    std::vector<std::string> steps;
    if (c.Program) steps = {"Стирание памяти", "Контроль стирания", "Загрузка программы"};
    if (c.Settings) steps.push_back("Загрузка настроек");
    EXPECT_EQ(window.Announced(), steps);
    // The current header comes from the file whole, whatever parts were chosen.
    EXPECT_EQ(device->CurrentHeader, (TImageHeader{11, 25600, 34304, 2048}));
  }
}

TEST_F(Upload, ImageLoaderEveryChoiceOfParts) {
  for (const Choice c : {Choice{true, true}, Choice{true, false}, Choice{false, true}, Choice{false, false}}) {
    SCOPED_TRACE(std::to_string(c.Program) + std::to_string(c.Settings));
    AttachImage();
    window = {};
    UploadFile(FullImageFile(), c.Program, c.Settings);
    EXPECT_EQ(window.Status, "Запись и проверка закончена");
    // The program's share, twice 65535, is counted even when only the settings are loaded.
    EXPECT_EQ(window.Max, 8 + 2 * 65535 + (c.Settings ? 2 * 2048 : 0));
    EXPECT_EQ(MemoryEquals(0, ImageBytes), c.Program);
    EXPECT_EQ(MemoryEquals(0, SettingsBytes, true), c.Settings);
    // Nothing is read back and the position never moves.
    EXPECT_EQ(CountRequests(cmdReadProgram) + CountRequests(cmdReadSettings), 0u);
    for (int p : window.Positions) EXPECT_EQ(p, 0);
  }
}

TEST_F(Upload, ImageLoaderSettingsOnlyFileTakesSettingsFromOffset8) {
  AttachImage();
  // The header gives a third field of 0 and the file holds no program, so the settings directly
  // follow the 8 header bytes. Looking for them behind a full program image would run past the end
  // of this file.
  UploadFile(ImageFile({12, 0xFFFF, 0, 2048}, {SettingsBytes}), false, true);
  EXPECT_EQ(window.Status, "Запись и проверка закончена");
  EXPECT_TRUE(MemoryEquals(0, SettingsBytes, true));
}

TEST_F(Upload, BlockLoaderSplitsByTheDeclaredLengthsEvenForSettingsOnly) {
  AttachBlock();
  const Bytes t = Pattern(1000, 5), p = Pattern(2000, 6), s = Pattern(2048, 7);
  // The settings start at 8 + 1000 + 2000 = 3008, worked out from the header and not from the
  // usual part sizes, although neither tables nor program are being loaded.
  UploadFile(ImageFile({11, 1000, 2000, 2048}, {t, p, s}), false, true);
  EXPECT_EQ(window.Status, "Запись и проверка закончена");
  EXPECT_TRUE(MemoryEquals(10, Bytes(s.begin() + 10, s.end()), true));
  EXPECT_EQ(MemoryCommands(), 17u + 16u);  // 2038 bytes: 17 writes of up to 121, 16 reads of up to 128
}

struct StopCase {
  const char* Name;
  bool Image;
  Bytes File;
  bool Program, Settings;
  std::optional<sim::Fault> Fault;
  const char* Status;
  // The command that fails is counted too: a refused first erase gives 1.
  std::size_t MemoryCommands;  // sent before the stop
};

class UploadStops : public testing::SimDeviceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UploadStops, WithItsTextAndNothingAfter) {
  const StopCase& c = GetParam();
  if (c.Image)
    AttachImage();
  else
    AttachBlock();
  if (c.Fault) chip->Loader().Faults().Add(*c.Fault);
  window.OpenAnswer = WriteFile("f.p572", c.File);
  window.Choose(c.Program, c.Settings, true, false);
  const Outcome o = RunUpload(*device, window);
  EXPECT_EQ(window.Status, c.Status);
  // The status line is the outcome's own text; a refusal blames the file.
  EXPECT_EQ(StatusText(o), c.Status);
  // A stop at the file check comes from the file's content, and any other stop in this table comes
  // from the device, so the step decides the kind.
  EXPECT_EQ(o.Kind(), o.Step() == Step::CheckFile ? OutcomeKind::FileRefused : OutcomeKind::DeviceFailed);
  EXPECT_EQ(MemoryCommands(), c.MemoryCommands);
  // Searches the whole log, so that a success text shown for a moment and then replaced would also
  // be caught.
  for (const auto& line : window.Log) EXPECT_NE(line, std::string("status:") + "Запись и проверка закончена");
}

// A length of 0 in the header is what marks a part as absent. These constants use the patterns
// defined at the top, and objects in one file are initialised in order of definition, so they must
// stay below them.
const Bytes BlockNoSettings = ImageFile({11, 25600, 34304, 0}, {TablesBytes, ProgramBytes});
const Bytes BlockSettingsOnly = ImageFile({11, 0, 0, 2048}, {SettingsBytes});
const Bytes ImageNoSettings = ImageFile({12, 65535, 55040, 0}, {ImageBytes});

// Command counts follow the order of work: 119 sector erases and 1 erase check make 120, then 212
// table writes of up to 121 bytes, 200 table reads of 128, 284 program writes and the program
// reads. A failure at the 50th table read thus stops after 120 + 212 + 50 = 382. The block
// loader's file is checked for both parts before any erase, giving 0, while the image loader finds
// the settings missing only after erase, check and program write, giving 3.
INSTANTIATE_TEST_SUITE_P(
    Texts, UploadStops,
    ::testing::Values(
        StopCase{"NoProgramInFile", false, BlockSettingsOnly, true, true, std::nullopt,
                 "Выбранный файл не содержит кода программы", 0},
        StopCase{"NoSettingsInFileBeforeAnyErase", false, BlockNoSettings, true, true, std::nullopt,
                 "Выбранный файл не содержит данных настройки", 0},
        StopCase{"ImageNoSettingsAfterProgram", true, ImageNoSettings, true, true, std::nullopt,
                 "Выбранный файл не содержит данных настройки", 3},
        StopCase{"EraseSectorRefused", false, FullBlockFile(), true, false,
                 FaultAt(FaultKind::Refuse, cmdEraseSector, 1, 0x1200, 5), "Ошибка стирания 5 Адрес 4608", 4},
        StopCase{"EraseSectorDevice200", false, FullBlockFile(), true, false,
                 FaultAt(FaultKind::Refuse, cmdEraseSector, 2, std::nullopt, 200), "Ошибка стирания -56 Адрес 4224", 2},
        StopCase{"EraseCheckOtherCode", false, FullBlockFile(), true, false,
                 FaultAt(FaultKind::Refuse, cmdCheckErased, 1, std::nullopt, 7), "Контроль стирания 7 Адрес 4096", 120},
        StopCase{"TableWriteMidway", false, FullBlockFile(), true, true,
                 FaultAt(FaultKind::Silent, cmdWriteProgram, 100), "Ошибка при записи таблиц 32", 120 + 100},
        StopCase{"TableReadBackMidway", false, FullBlockFile(), true, true,
                 FaultAt(FaultKind::LongRefusal, cmdReadProgram, 50, std::nullopt, 3),
                 "Ошибка чтения при контроле записи таблиц 3", 120 + 212 + 50},
        StopCase{"ProgramWriteMidway", false, FullBlockFile(), true, true,
                 FaultAt(FaultKind::BadCheckByte, cmdWriteProgram, 212 + 150), "Ошибка при записи программы 33",
                 120 + 212 + 200 + 150},
        StopCase{"ProgramReadBackMidway", false, FullBlockFile(), true, true,
                 FaultAt(FaultKind::ShortAnswer, cmdReadProgram, 200 + 100),
                 "Ошибка чтения при контроле записи программы 32", 120 + 212 + 200 + 284 + 100},
        StopCase{"SettingsWriteMidway", false, FullBlockFile(), false, true,
                 FaultAt(FaultKind::Refuse, cmdWriteSettings, 9, std::nullopt, 130), "Ошибка при записи настроек -126",
                 9},
        StopCase{"SettingsReadBackMidway", false, FullBlockFile(), false, true,
                 FaultAt(FaultKind::DropOffBus, cmdReadSettings, 8), "Ошибка чтения при контроле записи настроек 31",
                 17 + 8},
        StopCase{"ImageEraseAll", true, FullImageFile(), true, true,
                 FaultAt(FaultKind::Refuse, cmdEraseAll, 1, std::nullopt, 4), "Ошибка стирания 4", 1},
        StopCase{"ImageCheckAll", true, FullImageFile(), true, true,
                 FaultAt(FaultKind::LongRefusal, cmdCheckErased, 1, std::nullopt, 11), "Контроль стирания 11", 2},
        StopCase{"ImageProgramWrite", true, FullImageFile(), true, true, FaultAt(FaultKind::Silent, cmdWriteProgram, 1),
                 "Ошибка при записи программы 32", 3},
        StopCase{"ImageSettingsWrite", true, FullImageFile(), false, true,
                 FaultAt(FaultKind::Refuse, cmdWriteSettings, 1, std::nullopt, 9), "Ошибка при записи настроек 9", 1},
        StopCase{"FileShorterThanHeader", false, Bytes{0x0B, 0, 0}, true, false, std::nullopt,
                 "Выбранный файл короче заголовка образа", 0},
        StopCase{"BlockFileCutShort", false, CutShort(FullBlockFile(), 1), false, true, std::nullopt,
                 "Выбранный файл короче, чем указано в заголовке", 0},
        StopCase{"ImageFileCutShort", true, CutShort(ImageNoSettings, 5), true, false, std::nullopt,
                 "Выбранный файл короче, чем указано в заголовке", 0},
        StopCase{"BlockSettingsUnderTen", false, ImageFile({11, 0, 0, 4}, {Bytes(4, 1)}), false, true, std::nullopt,
                 "Выбранный файл содержит неполные данные настройки", 0}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.Name); });

// What the command line and the window act on: kind, step, code and address.
TEST_F(Upload, OutcomesNameTheStepTheCodeAndTheAddress) {
  struct Case {
    const char* Name;
    std::optional<sim::Fault> Fault;
    OutcomeKind Kind;
    // The type is written with its namespace because the member has the same name, and an
    // unqualified use would change the meaning of that name inside the struct.
    vestrel::Step Step;
    std::optional<ResultCode> Code;
    std::optional<std::uint16_t> Address;
  };
  const Case cases[] = {
      {"done", std::nullopt, OutcomeKind::Done, Step::None, std::nullopt, std::nullopt},
      {"erase", FaultAt(FaultKind::Refuse, cmdEraseSector, 1, 0x1200, 5), OutcomeKind::DeviceFailed, Step::Erase, 5,
       0x1200},
      {"table read-back", FaultAt(FaultKind::LongRefusal, cmdReadProgram, 50, std::nullopt, 3),
       OutcomeKind::DeviceFailed, Step::VerifyTables, 3, std::nullopt},
      {"settings write", FaultAt(FaultKind::Refuse, cmdWriteSettings, 2, std::nullopt, 200), OutcomeKind::DeviceFailed,
       Step::WriteSettings, 200, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AttachBlock();
    if (c.Fault) chip->Loader().Faults().Add(*c.Fault);
    window.OpenAnswer = WriteFile("image.p572", FullBlockFile());
    window.Choose(true, true, true, false);
    const Outcome o = RunUpload(*device, window);
    EXPECT_EQ(o.Kind(), c.Kind);
    EXPECT_EQ(o.Procedure(), Procedure::Upload);
    EXPECT_EQ(o.Step(), c.Step);
    EXPECT_EQ(o.Code(), c.Code);
    // Only the erase failure here carries an address. Failed block reads and writes report the
    // step and the code alone.
    EXPECT_EQ(o.Address(), c.Address);
    // The length is that of the file read, 61960, and is reported for failed runs as well.
    EXPECT_EQ(o.Bytes(), 61960u);
  }
}

TEST_F(Upload, OutcomesOfTheFileDialogAndTheFile) {
  AttachBlock();
  window.OpenAnswer.reset();
  Outcome o = RunUpload(*device, window);
  EXPECT_EQ(o.Kind(), OutcomeKind::Cancelled);
  EXPECT_EQ(o.Step(), Step::ChooseFile);
  EXPECT_EQ(MessageText(o), "Файл не выбран");
  EXPECT_EQ(window.Messages, std::vector<std::string>{"Файл не выбран"});

  window.OpenAnswer = (dir / "missing.p572").string();
  o = RunUpload(*device, window);
  EXPECT_EQ(o.Kind(), OutcomeKind::FileRefused);
  EXPECT_EQ(o.Step(), Step::OpenFile);
  // The message of the cancelled run is still in the list, so only the last one is looked at.
  EXPECT_EQ(window.Messages.back(), "Файл не удается открыть");

  window.OpenAnswer = WriteFile("short.p572", ImageFile({11, 25600, 34304, 0}, {TablesBytes, ProgramBytes}));
  window.Choose(true, true, true, false);
  o = RunUpload(*device, window);
  EXPECT_EQ(o.Kind(), OutcomeKind::FileRefused);
  EXPECT_EQ(o.Step(), Step::CheckFile);
  EXPECT_EQ(o.Refusal(), UploadRefusal::NoSettings);
  // The refusal rests on the file alone, so there is no device code to report.
  EXPECT_FALSE(o.Code().has_value());
}

// A byte the flash did not take: the read-back names its address, and no code.
TEST_F(Upload, OutcomeOfAByteThatReadsBackWrong) {
  AttachBlock();
  chip->Loader().ProgramMemory()[0x7401] = 0x00;
  // A refusal with code 0 reads as success although the sector was not erased. The erase check
  // needs the same treatment, or it would stop the run before the read-back under test.
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdEraseSector, 1, 0x7400, 0));
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdCheckErased, 1, std::nullopt, 0));
  // Writing can clear bits but not set them, so the 0xFF meant for 0x7401 leaves the planted 0x00
  // in place. With a table length of 0, the 100 program bytes follow the header directly.
  window.OpenAnswer = WriteFile("image.p572", ImageFile({11, 0, 100, 0}, {Bytes(100, 0xFF)}));
  window.Choose(true, false, true, false);
  const Outcome o = RunUpload(*device, window);
  EXPECT_EQ(o.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(o.Step(), Step::CompareProgram);
  EXPECT_EQ(o.Address(), 0x7401);
  EXPECT_FALSE(o.Code().has_value());
  EXPECT_EQ(window.Status, "Сбойный адрес программы 29697");
}

// The command line's guard: a file made for the other loader generation than
// the loader that answered, whichever probe that was (the start-up's, or the
// upload's own after ten unanswered start-up probes), sends no memory command
// and leaves the current header as it was.
TEST_F(Upload, GenerationGuardHoldsWhicheverProbeAnswered) {
  struct Case {
    const char* Name;
    bool ImageDevice;
    bool StartupAnswered;
  };
  for (const Case c :
       {Case{"image file to a block loader", false, true}, Case{"block file to an image loader", true, true},
        Case{"block file to an image loader, start-up probes unanswered", true, false}}) {
    SCOPED_TRACE(c.Name);
    c.ImageDevice ? AttachImage(false) : AttachBlock(false);
    // The loop adds nothing when the start-up is to be answered. Otherwise it silences exactly the
    // ten start-up probes, so that the eleventh, sent by the upload itself, gets through.
    for (int attempt = 1; !c.StartupAnswered && attempt <= 10; ++attempt)
      chip->Loader().Faults().Add(FaultAt(FaultKind::Silent, cmdGetVersion, attempt));
    EXPECT_EQ(ConnectAtStartup(*device).Done(), c.StartupAnswered);
    const std::uint16_t headerBefore = device->CurrentHeader.Version;
    window = {};
    window.OpenAnswer = WriteFile("other.p572", c.ImageDevice ? FullBlockFile() : FullImageFile());
    window.Choose(true, true, true, false);
    UploadOptions options;
    // The guard has to be switched on. Without it a version 12 file is accepted by a block loader,
    // as the read-back tests make use of.
    options.CheckGeneration = true;
    const Outcome o = RunUpload(*device, window, options);
    EXPECT_EQ(o.Kind(), OutcomeKind::FileRefused);
    EXPECT_EQ(o.Step(), Step::CheckFile);
    EXPECT_EQ(o.Refusal(), UploadRefusal::OtherGeneration);
    // This is the version the loader answered with, not the one in the file.
    EXPECT_EQ(o.Version(), std::optional<std::uint8_t>(c.ImageDevice ? 12 : 11));
    EXPECT_EQ(window.Status, "Выбранный файл предназначен для другой версии загрузчика");
    EXPECT_EQ(MemoryCommands(), 0u);
    // In the third case the value stays 0, even though the upload's own probe was answered.
    EXPECT_EQ(device->CurrentHeader.Version, headerBefore);
  }
}

// The image loader's read-back after writing, when a front end asks for it:
// each written image read back whole, the first byte that differs named by
// its offset in the image (past 16 bits here), in the operator's words.
TEST_F(Upload, ImageLoaderReadBackAfterWritingNamesTheFirstByteThatDiffers) {
  UploadOptions options;
  options.CheckGeneration = true;
  options.ReadBackImages = true;

  AttachImage();
  window.OpenAnswer = WriteFile("image.p572", FullImageFile());
  window.Choose(true, true, true, false);
  const Outcome same = RunUpload(*device, window, options);
  EXPECT_TRUE(same.Done());
  EXPECT_EQ(window.Status, "Запись и проверка закончена");
  // A whole image comes back in a single read, so each part adds just one request.
  EXPECT_EQ(CountRequests(cmdReadProgram), 1u);
  EXPECT_EQ(CountRequests(cmdReadSettings), 1u);

  // An erase acknowledged but not done leaves a cleared byte the write cannot set.
  AttachImage();
  window = {};
  // If the pattern happened to hold 0x00 here, the planted byte would match it and the test would
  // prove nothing.
  ASSERT_NE(ImageBytes[0x12345], 0x00);
  chip->Loader().ProgramMemory()[0x12345] = 0x00;
  // Both answers are faked with code 0: the erase, so that the planted byte survives, and the
  // check, so that it does not stop the run before the write.
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdEraseAll, 1, std::nullopt, 0));
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdCheckErased, 1, std::nullopt, 0));
  window.OpenAnswer = WriteFile("image.p572", FullImageFile());
  window.Choose(true, true, true, false);
  const Outcome differs = RunUpload(*device, window, options);
  EXPECT_EQ(differs.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(differs.Procedure(), Procedure::Upload);
  EXPECT_EQ(differs.Step(), Step::CompareProgram);
  // 0x12345 = 74565 does not fit a 16-bit address, so it is carried as an offset and the address
  // stays empty.
  EXPECT_EQ(differs.Offset(), std::optional<std::uint32_t>(0x12345));
  EXPECT_FALSE(differs.Address().has_value());
  EXPECT_FALSE(differs.Code().has_value());
  EXPECT_EQ(window.Status, "Сбойный адрес программы 74565");

  // A read that fails stops with the read's own text.
  AttachImage();
  window = {};
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdReadSettings, 1, std::nullopt, 7));
  window.OpenAnswer = WriteFile("image.p572", FullImageFile());
  window.Choose(true, true, true, false);
  const Outcome unread = RunUpload(*device, window, options);
  EXPECT_EQ(unread.Kind(), OutcomeKind::DeviceFailed);
  EXPECT_EQ(unread.Step(), Step::ReadSettingsImage);
  EXPECT_EQ(window.Status, "Ошибка при чтении настроек  32");  // a refused image read ends in a short reply
}

// A sector whose erase was acknowledged but not done: the erase check names
// the first byte left programmed, and nothing is written.
TEST_F(Upload, EraseCheckNamesTheFirstNonBlankAddress) {
  AttachBlock();
  // The byte lies 0x3C into the sector at 0x5A00 whose erase is faked below. The check itself is
  // left to work and reports 0x5A3C = 23100.
  chip->Loader().ProgramMemory()[0x5A3C] = 0x00;
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdEraseSector, 1, 0x5A00, 0));
  UploadFile(FullBlockFile(), true, true);
  EXPECT_EQ(window.Status, "Контроль стирания 11 Адрес 23100");
  EXPECT_EQ(CountRequests(cmdWriteProgram), 0u);
}

// Flash that was not erased keeps its cleared bits: the read-back catches it.
TEST_F(Upload, ReadBackCatchesBytesTheFlashDidNotTake) {
  AttachBlock();
  chip->Loader().ProgramMemory()[0x1000] = 0x00;
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdEraseSector, 1, 0x1000, 0));
  chip->Loader().Faults().Add(FaultAt(FaultKind::Refuse, cmdCheckErased, 1, std::nullopt, 0));
  UploadFile(FullBlockFile(), true, false);
  // The planted 0x00 can only be noticed if the file wants another value there.
  ASSERT_NE(TablesBytes[0], 0x00);
  EXPECT_EQ(window.Status, "Сбойный адрес таблиц 4096");
  EXPECT_EQ(CountRequests(cmdReadProgram), 200u);  // the table range was read back, the program never written
  // 25600 bytes in writes of up to 121 make 212, so these are the table writes alone.
  EXPECT_EQ(CountRequests(cmdWriteProgram), 212u);
}

TEST_F(Upload, LinkTestOnlyWhileNoVersionIsKnown) {
  AttachBlock(/*connect=*/false);
  device->Link.OpenLink();  // open, but the start-up probe never ran: version 0
  window.OpenAnswer = WriteFile("a.p572", FullBlockFile());
  // No part is chosen, so only the probe and the header are exercised. The first run takes version
  // 11 from the file, and a known version spares the second run its probe.
  window.Choose(false, false, true, false);
  (void)RunUpload(*device, window);
  EXPECT_EQ(CountRequests(cmdGetVersion), 1u);
  EXPECT_EQ(device->CurrentHeader.Version, 11);  // from the file
  (void)RunUpload(*device, window);
  EXPECT_EQ(CountRequests(cmdGetVersion), 1u);  // a second click goes straight to the dialog
  EXPECT_EQ(window.Status, "Запись и проверка закончена");
}

TEST_F(Upload, NoLinkStopsBeforeTheDialog) {
  AttachBlock(/*connect=*/false);
  (void)RunUpload(*device, window);
  EXPECT_EQ(window.Status, "Ошибка обмена 31");
  // An open in the log would mean that the operator was asked for a file before the missing link
  // was noticed.
  EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "open"), 0);
}

TEST_F(Upload, CancelledOrUnreadableFileChangesNothing) {
  AttachBlock();
  // A marker text: if it is still there at the end, no run has touched the status line.
  window.Status = "before";
  (void)RunUpload(*device, window);  // cancelled
  EXPECT_EQ(window.Messages, std::vector<std::string>{"Файл не выбран"});
  // Absent; a folder (opens, reads fail); a file whose first read fails with an I/O error.
  std::filesystem::create_directory(dir / "folder.p572");
  // The last path exists on Linux; where there is no /proc it is simply another absent file and
  // gives the same message.
  for (const std::string& path :
       {(dir / "absent.p572").string(), (dir / "folder.p572").string(), std::string("/proc/self/mem")}) {
    SCOPED_TRACE(path);
    // Cleared in each round so that the check below sees exactly one message for each path.
    window.Messages.clear();
    window.OpenAnswer = path;
    (void)RunUpload(*device, window);
    EXPECT_EQ(window.Messages, std::vector<std::string>{"Файл не удается открыть"});
    EXPECT_EQ(window.Status, "before");
    EXPECT_EQ(device->CurrentHeader.Version, 11);
    EXPECT_EQ(MemoryCommands(), 0u);
  }
}

// A front end that has read and checked the file hands the procedure its
// bytes: no dialog is shown and no file is opened (the dialog here would
// offer another file), and what goes into the device is those bytes, at
// most the image buffer's worth of them.
TEST_F(Upload, BytesReadBeforehandAreTheOnesLoadedAndNoFileIsOpened) {
  for (const bool imageLoader : {false, true}) {
    SCOPED_TRACE(imageLoader ? "image loader" : "block loader");
    imageLoader ? AttachImage() : AttachBlock();
    window = {};
    // The dialog's file fits the attached loader, so a procedure that opened it by mistake would
    // succeed and show up only in the log and the memory checks below.
    window.OpenAnswer = WriteFile("other.p572", imageLoader ? FullImageFile() : FullBlockFile());
    window.Choose(true, true, true, false);
    const Bytes tables = Pattern(25600, 7), code = Pattern(34304, 8), image = Pattern(120576, 9);
    Bytes file = imageLoader ? testing::FullImageFile(image, SettingsBytes)
                             : testing::FullBlockFile(tables, code, SettingsBytes);
    file.resize(ImageBufferSize + 100, 0x5A);  // past the image buffer: never used
    UploadOptions options;
    options.CheckGeneration = true;
    options.ReadBackImages = true;
    const Outcome o = RunUpload(*device, window, file, options);
    EXPECT_TRUE(o.Done()) << StatusText(o);
    // The reported length is what was used, not the 100 bytes more that were handed in.
    EXPECT_EQ(o.Bytes(), ImageBufferSize);
    EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "open"), 0);
    if (imageLoader) {
      EXPECT_TRUE(MemoryEquals(0, image));
    } else {
      EXPECT_TRUE(MemoryEquals(0x1000, tables));
      EXPECT_TRUE(MemoryEquals(0x7400, code));
    }
    // The block loader leaves settings addresses 0 to 9 alone, so its comparison starts at 10 in
    // both the memory and the pattern; the image loader writes from 0.
    EXPECT_TRUE(MemoryEquals(imageLoader ? 0 : 10,
                             Bytes(SettingsBytes.begin() + (imageLoader ? 0 : 10), SettingsBytes.end()), true));
  }
}

TEST_F(Upload, LongerFileUsesOnlyTheImageBuffer) {
  AttachImage();
  Bytes file = FullImageFile();
  // The extra bytes follow the settings. The memory check shows that settings are located from the
  // front of the file, at 8 + 120576 = 120584; taking the last 2048 bytes would load the 0x33
  // filler.
  file.resize(file.size() + 5000, 0x33);
  UploadFile(file, true, true);
  EXPECT_EQ(window.Status, "Запись и проверка закончена");
  EXPECT_TRUE(MemoryEquals(0, SettingsBytes, true));
}

}  // namespace
}  // namespace vestrel
