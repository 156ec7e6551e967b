/*
 * Turns outcomes into the operator's Russian texts. StatusText sends start-up outcomes to
 * StartupText and refusals and device failures to FailureText, which picks the wording by step;
 * MessageText covers the modal messages separately. An empty string means there is nothing to
 * show. The functions keep no state, so the same outcome gives the same text each time.
 */
#include "core/texts.h"

namespace vestrel {

namespace {

// An outcome without a code prints the number of rcOk, so the text still ends in a number.
std::string Code(const Outcome& o) {
  return CodeText(o.Code().value_or(rcOk));
}

// " Адрес " and the address, where the outcome carries one.
std::string AtAddress(const Outcome& o) {
  return o.Address() ? " Адрес " + AddressText(*o.Address()) : std::string();
}

// The first byte that read back wrong: a block-loader address, or an offset
// in a whole image.
std::string FailingByte(const Outcome& o) {
  // The offset wins when the outcome carries one; otherwise the address is used, and with neither
  // the text shows 0.
  return o.Offset() ? std::to_string(*o.Offset()) : AddressText(o.Address().value_or(0));
}

std::string StartupText(const Outcome& o) {
  if (o.Done()) return "Устройство USB TBP-572 ver " + VersionText(o.Version().value_or(0)) + " подключено";
  if (o.Step() == Step::OpenLink) return "Устройство не подключено";
  // Any unfinished start-up other than a failed OpenLink ends up here.
  return "Не могу прочитать версию загрузчика БОИ";
}

std::string FailureText(const Outcome& o) {
  switch (o.Step()) {
    case Step::Version:
      return "Ошибка обмена " + Code(o);
    case Step::CheckFile:
      return RefusalText(o.Refusal());
    case Step::Erase:
      // The address is added only when present: code 200 at address 4096 ends in "-56 Адрес 4096",
      // and without an address the text stops at -56.
      return "Ошибка стирания " + Code(o) + AtAddress(o);
    case Step::EraseCheck:
      return "Контроль стирания " + Code(o) + AtAddress(o);
    case Step::WriteTables:
      return "Ошибка при записи таблиц " + Code(o);
    case Step::VerifyTables:
      return "Ошибка чтения при контроле записи таблиц " + Code(o);
    case Step::CompareTables:
      return "Сбойный адрес таблиц " + FailingByte(o);
    case Step::WriteProgram:
      return "Ошибка при записи программы " + Code(o);
    case Step::VerifyProgram:
      return "Ошибка чтения при контроле записи программы " + Code(o);
    case Step::CompareProgram:
      return "Сбойный адрес программы " + FailingByte(o);
    case Step::WriteSettings:
      return "Ошибка при записи настроек " + Code(o);
    case Step::VerifySettings:
      return "Ошибка чтения при контроле записи настроек " + Code(o);
    case Step::CompareSettings:
      return "Сбойный адрес настроек " + FailingByte(o);
    case Step::ReadTables:
      return "Ошибка при чтении таблиц " + Code(o);
    case Step::ReadProgram:
      return "Ошибка при чтении программы " + Code(o);
    case Step::ReadSettings:
      // Three numbers in fixed order: code, bytes received, frame sum. Code 200 with 64 bytes and
      // sum 17 ends in "-56 64 17"; a missing count or sum prints as 0.
      return "Ошибка при чтении настроек " + Code(o) + " " + std::to_string(o.Received().value_or(0)) + " " +
             std::to_string(o.FrameSum().value_or(0));
    // The image loader's read failures have two blanks before the code.
    case Step::ReadProgramImage:
      return "Ошибка при чтении программы  " + Code(o);
    case Step::ReadSettingsImage:
      return "Ошибка при чтении настроек  " + Code(o);
    // These steps have no failure text for the status line. They are listed instead of left to a
    // default, so a compiler that warns about unhandled enumerators can point out a new step.
    case Step::None:
    case Step::OpenLink:
    case Step::ChooseFile:
    case Step::OpenFile:
    case Step::Save:
      break;
  }
  return {};
}

}  // namespace

std::string CodeText(ResultCode rc) {
  return std::to_string(SignedCode(rc));
}

std::string AddressText(std::uint16_t address) {
  return std::to_string(static_cast<unsigned>(address));
}

std::string VersionText(std::uint8_t version) {
  // The last decimal digit is the minor number: 7 gives 0.7 and 255 gives 25.5.
  return std::to_string(version / 10) + "." + std::to_string(version % 10);
}

std::string StepText(Step step) {
  switch (step) {
    case Step::Erase:
      return "Стирание памяти";
    case Step::EraseCheck:
      return "Контроль стирания";
    // Tables and program share one announcement, so the operator sees them as a single step.
    case Step::WriteTables:
    case Step::WriteProgram:
      return "Загрузка программы";
    case Step::WriteSettings:
      return "Загрузка настроек";
    case Step::ReadTables:
    case Step::ReadProgram:
    case Step::ReadProgramImage:
      return "Чтение программы";
    case Step::ReadSettings:
    case Step::ReadSettingsImage:
      return "Чтение настроек";
    default:
      return {};
  }
}

std::string StatusText(const Outcome& o) {
  // Start-up is settled before the switch because its wording depends on the step and the version,
  // not on the kind of outcome.
  if (o.Procedure() == Procedure::Startup) return StartupText(o);
  const bool reading = o.Procedure() == Procedure::ReadBack || o.Procedure() == Procedure::Verify;
  switch (o.Kind()) {
    case OutcomeKind::Done:
      return reading ? "Чтение закончено" : "Запись и проверка закончена";
    // The save dialog comes after the reading has ended.
    case OutcomeKind::Cancelled:
    case OutcomeKind::SaveFailed:
      // Abandoning or failing the save does not undo the reading, so the end text stays. A cancel
      // at another step gives an empty text.
      return o.Step() == Step::Save ? "Чтение закончено" : std::string();
    case OutcomeKind::FileRefused:
    case OutcomeKind::DeviceFailed:
      return FailureText(o);
    case OutcomeKind::Interrupted:
      return {};
  }
  return {};
}

// Complements StatusText: a file that will not open is reported only here, as FailureText is empty
// for OpenFile, while a CheckFile refusal appears only on the status line. Cancelling the save
// dialog brings no message.
std::string MessageText(const Outcome& o) {
  if (o.Kind() == OutcomeKind::Cancelled && o.Step() == Step::ChooseFile) return "Файл не выбран";
  if (o.Kind() == OutcomeKind::FileRefused && o.Step() == Step::OpenFile) return "Файл не удается открыть";
  if (o.Kind() == OutcomeKind::SaveFailed) return "Файл не удается создать";
  return {};
}

// FailureText calls this for the CheckFile step. None gives an empty text, as does a value outside
// the enumeration, which falls through to the last return.
std::string RefusalText(UploadRefusal refusal) {
  switch (refusal) {
    case UploadRefusal::None:
      return {};
    case UploadRefusal::ShorterThanHeader:
      return "Выбранный файл короче заголовка образа";
    case UploadRefusal::NoProgram:
      return "Выбранный файл не содержит кода программы";
    case UploadRefusal::NoSettings:
      return "Выбранный файл не содержит данных настройки";
    case UploadRefusal::ShorterThanDeclared:
      return "Выбранный файл короче, чем указано в заголовке";
    case UploadRefusal::SettingsTooShort:
      return "Выбранный файл содержит неполные данные настройки";
    case UploadRefusal::SectionTooLong:
      return "Выбранный файл содержит слишком длинный раздел";
    case UploadRefusal::OtherGeneration:
      return "Выбранный файл предназначен для другой версии загрузчика";
  }
  return {};
}

}  // namespace vestrel
