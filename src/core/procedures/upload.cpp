/*
 * Takes an image file from the open dialog to the device. RunUpload loads the file and makes its
 * header the current one, and the version in that header picks one of two upload paths. Both paths
 * check the image before they change device memory, then stop at the first failing step.
 * LastResult in the link is shared by reference, so the code in a failure text is the one the link
 * holds.
 */
#include "core/procedures/upload.h"

#include <memory>

#include "image/image_file.h"
#include "image/upload_checks.h"
#include "transfer/block_transfers.h"
#include "transfer/erase_plan.h"
#include "transfer/verification.h"
#include "core/procedures/procedure_steps.h"
#include "core/texts.h"

namespace vestrel {

namespace {

// Block loader: erase, erase check, then write and read back each chosen part.
void UploadToBlockLoader(Device& device, WindowOps& window, const std::uint8_t* image, std::size_t bytesRead,
                         bool program, bool settings) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  const TImageHeader h = device.CurrentHeader;
  // A start of 0 means there is nothing to erase. Only the program branch sets a range, so a
  // settings-only upload skips both the erase and its check.
  std::uint16_t eraseStart = 0;
  std::uint16_t eraseEnd = 0;

  if (program) {
    if (h.ProgramLength == 0) return window.SetStatus("Выбранный файл не содержит кода программы");
    eraseStart = TableBase;
    eraseEnd = EraseEnd;
    // Counted twice because the section is written and then read back: 1000 bytes of program add
    // 2000 to the maximum.
    RaiseProgressMax(window, 2 * h.ProgramLength);
  }
  if (settings) {
    if (h.SettingsLength == 0) return window.SetStatus("Выбранный файл не содержит данных настройки");
    RaiseProgressMax(window, 2 * h.SettingsLength);
  }
  // Has to come before the erase, so that a refused file leaves the device's memory as it was.
  if (const std::string problem = CheckUploadImage(h, bytesRead, program, settings); !problem.empty())
    return window.SetStatus(problem);

  if (eraseStart != 0) {
    Show(window, "Стирание памяти");
    // Keeps the start of the range, because eraseStart goes into EraseRange and afterwards
    // supplies the address for the failure text. The check below needs the original start again.
    const std::uint16_t rangeStart = eraseStart;
    if (EraseRange(link, eraseStart, eraseEnd) == 0)
      return window.SetStatus("Ошибка стирания " + CodeText(last) + " Адрес " + AddressText(eraseStart));

    Show(window, "Контроль стирания");
    eraseStart = rangeStart;
    std::uint16_t checkAddress = rangeStart;
    // The second argument is a length, not an end address. checkAddress is separate from
    // eraseStart so that the failure text can name where the check stopped.
    last = link.CheckErased(eraseStart, static_cast<std::uint16_t>(eraseEnd - eraseStart), checkAddress);
    if (last != rcOk)
      return window.SetStatus("Контроль стирания " + CodeText(last) + " Адрес " + AddressText(checkAddress));
  }

  const ImageLayout layout = LocateSections(h);
  if (program) {
    Show(window, "Загрузка программы");
    const std::uint8_t* tables = image + layout.tables.offset;
    if (WriteProgramRange(link, window, tables, TableBase, h.TableLength) == 0)
      return window.SetStatus("Ошибка при записи таблиц " + CodeText(last));
    // A failure returns without setting a text here; the verifier gets the window and a label for
    // its own report. The program is not written until the tables have passed.
    if (VerifyProgramRange(link, window, tables, TableBase, h.TableLength, LabelTables) == 0) return;
    const std::uint8_t* code = image + layout.program.offset;
    if (WriteProgramRange(link, window, code, ProgramBase, h.ProgramLength) == 0)
      return window.SetStatus("Ошибка при записи программы " + CodeText(last));
    if (VerifyProgramRange(link, window, code, ProgramBase, h.ProgramLength, LabelProgram) == 0) return;
  }
  if (settings) {
    Show(window, "Загрузка настроек");
    // Settings addresses 0 to 9 are never written: the section goes from its byte 10.
    const std::uint8_t* data = image + layout.settings.offset + SettingsWriteStart;
    // Relies on SettingsLength being at least SettingsWriteStart. With the start at 10, a length
    // of 300 gives 290, while a length of 4 would wrap to 65530 in 16 bits.
    const auto count = static_cast<std::uint16_t>(h.SettingsLength - SettingsWriteStart);
    if (WriteSettingsRange(link, window, data, SettingsWriteStart, count) == 0)
      return window.SetStatus("Ошибка при записи настроек " + CodeText(last));
    if (VerifySettingsRange(link, window, data, SettingsWriteStart, count) == 0) return;
  }
  // Reached only when no chosen part has failed, since the failures above return early and leave
  // their own text in place.
  window.SetStatus(TextUploadDone);
  window.SetProgressPosition(0);
}

// Image loader: whole-memory erase and check, then whole images; nothing is read back.
void UploadToImageLoader(Device& device, WindowOps& window, const std::uint8_t* image, std::size_t bytesRead,
                         bool program, bool settings) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  const TImageHeader h = device.CurrentHeader;

  if (program && h.ProgramLength == 0) return window.SetStatus("Выбранный файл не содержит кода программы");
  if (const std::string problem = CheckUploadImage(h, bytesRead, program, settings); !problem.empty())
    return window.SetStatus(problem);

  const ImageLayout layout = LocateSections(h);
  if (program) {
    Show(window, "Стирание памяти");
    // The whole-memory erase belongs to the program part alone; a settings-only upload goes
    // straight to writing the settings. These calls hand back no address, so the failure texts
    // carry just the code.
    last = link.EraseAll();
    if (last != rcOk) return window.SetStatus("Ошибка стирания " + CodeText(last));
    Show(window, "Контроль стирания");
    last = link.CheckAllErased();
    if (last != rcOk) return window.SetStatus("Контроль стирания " + CodeText(last));
    Show(window, "Загрузка программы");
    // Only a start pointer is passed, with no length from the header. Tables have no write of
    // their own on this path.
    last = link.WriteProgramImage(image + layout.program.offset);
    if (last != rcOk) return window.SetStatus("Ошибка при записи программы " + CodeText(last));
  }
  if (settings) {
    if (h.SettingsLength == 0) return window.SetStatus("Выбранный файл не содержит данных настройки");
    RaiseProgressMax(window, 2 * h.SettingsLength);
    Show(window, "Загрузка настроек");
    last = link.WriteSettingsImage(image + layout.settings.offset);
    if (last != rcOk) return window.SetStatus("Ошибка при записи настроек " + CodeText(last));
  }
  window.SetStatus(TextUploadDone);
  window.SetProgressPosition(0);
}

}  // namespace

// Runs as the dialog's callback. The flag it sets is how RunUpload tells a confirmed file from a
// cancelled dialog; canClose is always true, so no choice is turned down here.
void OpenDialog1CanClose(Device& device, bool& canClose) {
  device.FileAccepted = true;
  canClose = true;
}

void RunUpload(Device& device, WindowOps& window) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;

  // Link test, only while no version is known.
  if (device.CurrentHeader.Version == 0) {
    // The version read here is not copied into CurrentHeader; the exchange shows that the device
    // answers, and the header is taken from the file further down.
    last = link.ReadLoaderVersion();
    if (last != rcOk) return window.SetStatus("Ошибка обмена " + CodeText(last));
  }

  // Cleared before the dialog opens, or a file confirmed in an earlier run would make a cancelled
  // dialog look accepted.
  device.FileAccepted = false;
  window.ExecuteOpenDialog(CurrentDirectory(), [&device] {
    bool canClose = true;
    OpenDialog1CanClose(device, canClose);
  });
  if (!device.FileAccepted) return window.ShowMessage("Файл не выбран");

  auto image = std::make_unique<std::uint8_t[]>(ImageBufferSize);  // zeroed
  const LoadResult loaded = LoadImageFile(window.OpenDialogFileName(), image.get(), ImageBufferSize);
  // A file that opens but cannot be read whole (a folder, an I/O error) is no more use than one that does not open.
  if (!loaded.opened || !loaded.error.empty()) return window.ShowMessage("Файл не удается открыть");
  // A file without a whole header is refused before it becomes the current image.
  if (loaded.bytesRead < HeaderSize) return window.SetStatus(TextFileShorterThanHeader);

  window.RepaintWindow();
  window.SetProgressMax(static_cast<int>(HeaderSize));
  // Replaces the whole current header, version included, so the choice of loader path below
  // follows what the file declares.
  device.CurrentHeader = DecodeHeader(image.get());
  RaiseProgressMax(window, 2 * device.CurrentHeader.TableLength);

  const bool program = window.IsChecked(CheckBox::UploadProgram);
  const bool settings = window.IsChecked(CheckBox::UploadSettings);
  if (IsImageLoader(device.CurrentHeader.Version))
    UploadToImageLoader(device, window, image.get(), loaded.bytesRead, program, settings);
  else
    UploadToBlockLoader(device, window, image.get(), loaded.bytesRead, program, settings);
}

}  // namespace vestrel
