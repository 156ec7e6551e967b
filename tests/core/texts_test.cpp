// The operator's texts made from outcomes, and the stable words for machines.

#include "core/texts.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/status_texts.h"

namespace vestrel {
namespace {

// Pins the exact wording that outcomes produce for the operator and the words that name them for
// machines. Outcomes are built through the Outcome factories, here or in the tests, and passed to
// StatusText for the status line and MessageText for the dialog; an empty string means that
// channel has nothing to show. WorstCaseStatusTexts is checked separately as the list of widest
// status texts, and the last test fixes OutcomeWord and StepWord.
Outcome Failed(Procedure procedure, Step step, std::optional<ResultCode> code,
               std::optional<std::uint16_t> address = std::nullopt) {
  return Outcome::DeviceFailure(procedure, step, code, address);
}

TEST(OutcomeTexts, EveryFailureReadsAsTheOperatorKnowsIt) {
  // This failure carries three numbers instead of a code and an address. Only the first is shown
  // as a signed byte: 133 in second place stays 133, although a result code of 133 would read
  // -123.
  const Outcome settingsRead = Outcome::SettingsReadFailure(Procedure::ReadBack, 33, 133, 17);
  // Result codes are shown as signed bytes, so 200 reads 200 - 256 = -56 and 255 reads -1.
  // Addresses are shown unsigned in decimal: 0x5A3C reads 23100. The two spaces before the number
  // in the image read texts are part of the expected wording, since the comparison is exact.
  const std::pair<Outcome, const char*> cases[] = {
      {Failed(Procedure::Upload, Step::Version, 31), "Ошибка обмена 31"},
      {Failed(Procedure::Upload, Step::Erase, 5, 0x1200), "Ошибка стирания 5 Адрес 4608"},
      {Failed(Procedure::Upload, Step::Erase, 4), "Ошибка стирания 4"},
      {Failed(Procedure::Upload, Step::EraseCheck, 11, 0x5A3C), "Контроль стирания 11 Адрес 23100"},
      {Failed(Procedure::Upload, Step::WriteTables, 32), "Ошибка при записи таблиц 32"},
      {Failed(Procedure::Upload, Step::VerifyProgram, 200), "Ошибка чтения при контроле записи программы -56"},
      {Failed(Procedure::Upload, Step::CompareSettings, std::nullopt, 110), "Сбойный адрес настроек 110"},
      {Failed(Procedure::Upload, Step::WriteSettings, 130), "Ошибка при записи настроек -126"},
      {Failed(Procedure::ReadBack, Step::ReadTables, 255), "Ошибка при чтении таблиц -1"},
      {settingsRead, "Ошибка при чтении настроек 33 133 17"},
      {Failed(Procedure::ReadBack, Step::ReadProgramImage, 32), "Ошибка при чтении программы  32"},
      {Failed(Procedure::Verify, Step::ReadSettingsImage, 2), "Ошибка при чтении настроек  2"},
      {Failed(Procedure::Startup, Step::OpenLink, std::nullopt), "Устройство не подключено"},
      {Failed(Procedure::Startup, Step::Version, 32), "Не могу прочитать версию загрузчика БОИ"},
  };
  for (const auto& [outcome, text] : cases) {
    EXPECT_EQ(StatusText(outcome), text) << StepWord(outcome.Step());
    // Device failures appear on the status line alone and must not raise a dialog as well.
    EXPECT_EQ(MessageText(outcome), "");
  }
}

TEST(OutcomeTexts, EndsDialogsAndFiles) {
  // The version number holds tenths: 12 reads 1.2, and the largest byte, 255, gives the 25.5 of
  // the worst-case list.
  EXPECT_EQ(StatusText(Outcome::Started(12)), "Устройство USB TBP-572 ver 1.2 подключено");
  EXPECT_EQ(StatusText(Outcome::Completed(Procedure::Upload)), "Запись и проверка закончена");
  EXPECT_EQ(StatusText(Outcome::Completed(Procedure::Verify)), "Чтение закончено");

  // By the save step the reading itself has succeeded, so the status still reports it as finished.
  // Cancelling there is silent, while a failed save adds a dialog.
  const Outcome saveCancelled = Outcome::Cancelled(Procedure::ReadBack, Step::Save);
  EXPECT_EQ(StatusText(saveCancelled), "Чтение закончено");
  EXPECT_EQ(MessageText(saveCancelled), "");
  const Outcome saveFailed = Outcome::SaveFailed(Procedure::ReadBack);
  EXPECT_EQ(StatusText(saveFailed), "Чтение закончено");
  EXPECT_EQ(MessageText(saveFailed), "Файл не удается создать");

  const Outcome notChosen = Outcome::Cancelled(Procedure::Upload, Step::ChooseFile);
  EXPECT_EQ(StatusText(notChosen), "");  // the status line keeps what it had
  EXPECT_EQ(MessageText(notChosen), "Файл не выбран");
  EXPECT_EQ(MessageText(Outcome::FileRefused(Procedure::Upload, Step::OpenFile)), "Файл не удается открыть");
  // A file refused for its contents is explained on the status line with no dialog, the reverse of
  // a file that cannot be opened.
  const Outcome refused = Outcome::FileRefused(Procedure::Upload, Step::CheckFile, UploadRefusal::SectionTooLong);
  EXPECT_EQ(StatusText(refused), "Выбранный файл содержит слишком длинный раздел");
  EXPECT_EQ(MessageText(refused), "");
}

// The list the window's faces measure: every text once, each number at its
// widest (3 start-up texts, 6 step texts, 17 failures, 2 ends, 6 refusals).
TEST(OutcomeTexts, WorstCaseListHoldsEveryStatusTextAtItsWidest) {
  const std::vector<std::string> texts = WorstCaseStatusTexts();
  // The total is 3 + 6 + 17 + 2 + 6 = 34. A new status text has to change this number and the
  // breakdown above it together.
  EXPECT_EQ(texts.size(), 34u);
  // The widest values follow from the number ranges: -128 is the longest signed byte and 65535 the
  // longest 16-bit address.
  for (const char* text : {
           "Устройство USB TBP-572 ver 25.5 подключено",
           "Устройство не подключено",
           "Не могу прочитать версию загрузчика БОИ",
           "Ошибка обмена -128",
           "Ошибка стирания -128 Адрес 65535",
           "Контроль стирания -128 Адрес 65535",
           "Ошибка чтения при контроле записи программы -128",
           "Сбойный адрес таблиц 65535",
           "Ошибка при чтении настроек -128 128000 255",
           "Ошибка при чтении программы  -128",
           "Выбранный файл содержит неполные данные настройки",
           "Выбранный файл короче, чем указано в заголовке",
           "Загрузка настроек",
           "Запись и проверка закончена",
           "Чтение закончено",
       }) {
    // A count of exactly 1 catches a missing text and a repeated one alike. "Чтение закончено"
    // needs this, as several outcomes share it.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
  }
}

// STREQ compares the characters, not the pointers, so a changed spelling fails here before it
// reaches a program that matches on these words.
TEST(OutcomeWords, AreTheDocumentedOnes) {
  EXPECT_STREQ(OutcomeWord(OutcomeKind::Done), "done");
  EXPECT_STREQ(OutcomeWord(OutcomeKind::Cancelled), "cancelled");
  EXPECT_STREQ(OutcomeWord(OutcomeKind::FileRefused), "file_refused");
  EXPECT_STREQ(OutcomeWord(OutcomeKind::DeviceFailed), "device_failed");
  EXPECT_STREQ(OutcomeWord(OutcomeKind::SaveFailed), "save_failed");
  EXPECT_STREQ(OutcomeWord(OutcomeKind::Interrupted), "interrupted");
  EXPECT_STREQ(StepWord(Step::EraseCheck), "erase_check");
  EXPECT_STREQ(StepWord(Step::ReadProgramImage), "read_program_image");
}

}  // namespace
}  // namespace vestrel
