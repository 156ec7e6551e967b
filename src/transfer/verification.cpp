#include "transfer/verification.h"

#include <memory>

#include "image/image_header.h"
#include "image/upload_checks.h"
#include "transfer/block_transfers.h"
#include "core/texts.h"

namespace vestrel {

namespace {

using RangeReader = int (*)(Usbtbp&, WindowOps&, std::uint8_t*, std::uint16_t, std::uint16_t);

int VerifyRange(Usbtbp& link, WindowOps& window, RangeReader read, const std::uint8_t* expected,
                std::uint16_t address, std::uint16_t count, const std::string& readFailedText,
                const std::string& mismatchText) {
  // Ranges longer than the scratch buffer are refused by the upload before
  // anything is written; this guard keeps the buffer bound regardless, and
  // names the file's section, not the link, as the cause.
  if (count > VerifyBufferSize) {
    window.SetStatus(TextSectionTooLong);
    return 0;
  }
  auto scratch = std::make_unique<std::uint8_t[]>(VerifyBufferSize);
  if (read(link, window, scratch.get(), address, count) == 0) {
    window.SetStatus(readFailedText + CodeText(link.DeviceLink.LastResult));
    return 0;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (scratch[i] != expected[i]) {
      window.SetStatus(mismatchText + AddressText(static_cast<std::uint16_t>(address + i)));
      return 0;
    }
  }
  return 1;
}

}  // namespace

int VerifyProgramRange(Usbtbp& link, WindowOps& window, const std::uint8_t* expected, std::uint16_t address,
                       std::uint16_t count, const std::string& label) {
  return VerifyRange(link, window, &ReadProgramRange, expected, address, count,
                     "Ошибка чтения при контроле записи " + label, "Сбойный адрес " + label);
}

int VerifySettingsRange(Usbtbp& link, WindowOps& window, const std::uint8_t* expected, std::uint16_t address,
                        std::uint16_t count) {
  return VerifyRange(link, window, &ReadSettingsRange, expected, address, count,
                     "Ошибка чтения при контроле записи настроек ", "Сбойный адрес настроек ");
}

}  // namespace vestrel
