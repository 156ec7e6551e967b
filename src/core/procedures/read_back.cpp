/*
 * Reads the chosen parts of the device into one memory image and offers it for saving. RunReadBack
 * settles the loader version first, because the version decides both the lengths put in the header
 * and which of the two readers runs. The reader appends its sections behind the header and returns
 * the number of bytes to save; 0 means it has already put a failure text on the status line.
 */
#include "core/procedures/read_back.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "image/image_file.h"
#include "transfer/block_transfers.h"
#include "core/procedures/procedure_steps.h"
#include "core/texts.h"

namespace vestrel {

namespace {

// Block loader: tables, program and settings in 128-byte blocks. Returns the
// fill length, or 0 after a failure (its text set).
std::size_t ReadFromBlockLoader(Device& device, WindowOps& window, std::uint8_t* image, bool program,
                                bool settings) {
  Usbtbp& link = device.Link;
  // A reference to the link's own result, so the texts below show the code it holds at the moment
  // of failure.
  const ResultCode& last = link.DeviceLink.LastResult;
  const TImageHeader& h = device.CurrentHeader;
  // The caller has already encoded the header, so the sections start behind it. With neither part
  // chosen this is also the return value, and a header alone gets saved.
  std::size_t fill = HeaderSize;
  if (program) {
    Show(window, "Чтение программы");
    if (ReadProgramRange(link, window, image + fill, TableBase, h.TableLength) == 0) {
      window.SetStatus("Ошибка при чтении таблиц " + CodeText(last));
      return 0;
    }
    // Sections are packed end to end in the image, whatever gap lies between TableBase and
    // ProgramBase in the device.
    fill += h.TableLength;
    if (ReadProgramRange(link, window, image + fill, ProgramBase, h.ProgramLength) == 0) {
      window.SetStatus("Ошибка при чтении программы " + CodeText(last));
      return 0;
    }
    fill += h.ProgramLength;
  }
  if (settings) {
    Show(window, "Чтение настроек");
    if (ReadSettingsRange(link, window, image + fill, 0, h.SettingsLength) == 0) {
      const auto& fb = link.FrameBuffers;
      // The received count is capped before it serves as the length for FrameSum, so the sum never
      // runs past FrameBufferSize bytes.
      const std::uint32_t received = std::min(fb.BytesRead, FrameBufferSize);
      window.SetStatus("Ошибка при чтении настроек " + CodeText(last) + " " + std::to_string(received) + " " +
                       std::to_string(Usbtbp::FrameSum(fb.Reply.data(), received)));
      return 0;
    }
    fill += h.SettingsLength;
  }
  return fill;
}

// Image loader: the whole program image and the whole settings, one frame each.
std::size_t ReadFromImageLoader(Device& device, WindowOps& window, std::uint8_t* image, bool program,
                                bool settings) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  // Both images are taken from this one place in the reply buffer, so the program must be copied
  // out before the settings are requested.
  const std::uint8_t* data = link.FrameBuffers.Reply.data() + Usbtbp::ImageDataOffset;
  std::size_t fill = HeaderSize;
  if (program) {
    Show(window, "Чтение программы");
    last = link.ReadProgramImage();
    if (last != rcOk) {
      window.SetStatus("Ошибка при чтении программы  " + CodeText(last));
      return 0;
    }
    std::memcpy(image + fill, data, ProgramImageLength);
    // Advances by the bytes copied, not by the header's lengths, which hold marker values for this
    // loader.
    fill += ProgramImageLength;
  }
  if (settings) {
    Show(window, "Чтение настроек");
    last = link.ReadSettingsImage();
    if (last != rcOk) {
      window.SetStatus("Ошибка при чтении настроек  " + CodeText(last));
      return 0;
    }
    std::memcpy(image + fill, data, SettingsImageLength);
    fill += SettingsImageLength;
  }
  return fill;
}

}  // namespace

void RunReadBack(Device& device, WindowOps& window) {
  Usbtbp& link = device.Link;
  ResultCode& last = link.DeviceLink.LastResult;
  TImageHeader& h = device.CurrentHeader;

  // Version 0 means not yet known. A version found at start-up skips this exchange.
  if (h.Version == 0) {
    last = link.ReadLoaderVersion();
    if (last != rcOk) return window.SetStatus("Ошибка обмена " + CodeText(last));
    h.Version = link.DeviceLink.Version;
  }

  // CurrentHeader may still hold the lengths of an earlier read or of an uploaded file. A part
  // left unchosen must be declared with length 0.
  h.ProgramLength = 0;
  h.TableLength = 0;
  h.SettingsLength = 0;
  window.SetProgressMax(static_cast<int>(HeaderSize));
  const bool imageLoader = IsImageLoader(h.Version);
  const bool program = window.IsChecked(CheckBox::ReadProgram);
  const bool settings = window.IsChecked(CheckBox::ReadSettings);
  if (program) {
    h.ProgramLength = imageLoader ? ImageProgramMarker : ProgramRegionLength;
    RaiseProgressMax(window, h.ProgramLength);
    h.TableLength = imageLoader ? ImageTableMarker : TableRegionLength;
    RaiseProgressMax(window, h.TableLength);
  }
  if (settings) {
    h.SettingsLength = SettingsImageLength;
    RaiseProgressMax(window, h.SettingsLength);
  }

  auto image = std::make_unique<std::uint8_t[]>(ImageBufferSize);
  // Must follow the length assignments above: nothing encodes the header again before the save.
  EncodeHeader(h, image.get());
  window.SetProgressPosition(static_cast<int>(HeaderSize));
  window.RepaintWindow();

  const std::size_t fill = imageLoader ? ReadFromImageLoader(device, window, image.get(), program, settings)
                                       : ReadFromBlockLoader(device, window, image.get(), program, settings);
  if (fill == 0) return;

  window.SetStatus(TextReadDone);
  window.SetProgressPosition(0);

  if (!window.ExecuteSaveDialog(CurrentDirectory())) return;
  // Only the first `fill` bytes are handed over, not the whole zeroed buffer.
  if (!SaveImageFile(window.SaveDialogFileName(), image.get(), fill).saved)
    window.ShowMessage("Файл не удается создать");
}

}  // namespace vestrel
