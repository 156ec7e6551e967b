// The loader's memory commands, one operation per command form.
//
//  code  command          loader  arguments        request    reply      read ms  write ms
//  0x24  EraseAll         image   -                3          3          1000     100
//  0x26  CheckAllErased   image   -                3          3          40000    100
//  0x26  CheckErased      block   address, length  7          3          1000     32
//  0x28  WriteProgramImage image  - + 120576 data  120579     3          40000    40000
//  0x28  WriteProgramBlock block  address, count   count+7    3          1000     100
//  0x2A  ReadProgramImage image   -                3          120579     12000    100   (bulk)
//  0x2A  ReadProgramBlock block   address, count   7          count+5    1000     100
//  0x2E  EraseSector      block   address          5          3          1000     32
//  0x32  ReadSettingsImage image  -                3          2051       12000    100
//  0x32  ReadSettingsBlock block  address, count   7          count+5    1000     100
//  0x34  WriteSettingsImage image - + 2048 data    2051       3          40000    40000
//  0x34  WriteSettingsBlock block address, count   count+7    3          1000     100

#include "link/usbtbp.h"

namespace vestrel {

namespace {
constexpr std::int32_t AckLength = 3;
constexpr std::int32_t FrameOverhead = 3;  // start, code, check byte
}  // namespace

ResultCode Usbtbp::Transact(std::uint8_t command, std::uint32_t readMs, std::uint32_t writeMs, bool bulk) {
  CloseFrame();
  port_.FT_SetTimeouts(DeviceLink.Handle, readMs, writeMs);
  return bulk ? ExchangeBulk(command) : Exchange(command);
}

ResultCode Usbtbp::SimpleCommand(std::uint8_t command, std::int32_t replyLength, std::uint32_t readMs,
                                 std::uint32_t writeMs) {
  StartFrame(command, replyLength);
  return Transact(command, readMs, writeMs, false);
}

ResultCode Usbtbp::ImageWrite(std::uint8_t command, const std::uint8_t* data, std::uint32_t length) {
  StartFrame(command, AckLength);
  PutBytes(data, length);
  return Transact(command, 40000, 40000, false);
}

ResultCode Usbtbp::BlockWrite(std::uint8_t command, const std::uint8_t* data, std::uint16_t address,
                              std::uint16_t count) {
  StartFrame(command, AckLength);
  PutWord(address);
  PutWord(count);
  PutBytes(data, count);
  return Transact(command, 1000, 100, false);
}

ResultCode Usbtbp::BlockRead(std::uint8_t command, std::uint16_t address, std::uint16_t count) {
  StartFrame(command, static_cast<std::int32_t>(count) + 5);
  PutWord(address);
  PutWord(count);
  return Transact(command, 1000, 100, false);
}

ResultCode Usbtbp::EraseAll() { return SimpleCommand(cmdEraseAll, AckLength, 1000, 100); }

ResultCode Usbtbp::CheckAllErased() { return SimpleCommand(cmdCheckErased, AckLength, 40000, 100); }

ResultCode Usbtbp::WriteProgramImage(const std::uint8_t* data) {
  return ImageWrite(cmdWriteProgram, data, ProgramImageLength);
}

ResultCode Usbtbp::WriteSettingsImage(const std::uint8_t* data) {
  return ImageWrite(cmdWriteSettings, data, SettingsImageLength);
}

ResultCode Usbtbp::ReadProgramImage() {
  StartFrame(cmdReadProgram, static_cast<std::int32_t>(ProgramImageLength) + FrameOverhead);
  return Transact(cmdReadProgram, 12000, 100, true);
}

ResultCode Usbtbp::ReadSettingsImage() {
  return SimpleCommand(cmdReadSettings, static_cast<std::int32_t>(SettingsImageLength) + FrameOverhead, 12000, 100);
}

ResultCode Usbtbp::EraseSector(std::uint16_t address) {
  StartFrame(cmdEraseSector, AckLength);
  PutWord(address);
  return Transact(cmdEraseSector, 1000, 32, false);
}

ResultCode Usbtbp::CheckErased(std::uint16_t address, std::uint16_t length, std::uint16_t& failingAddress) {
  StartFrame(cmdCheckErased, AckLength);
  PutWord(address);
  PutWord(length);
  const ResultCode rc = Transact(cmdCheckErased, 1000, 32, false);
  // Tested on the reply byte whatever the result, as the loader's refusal
  // carries 11 there followed by the address.
  const auto& reply = FrameBuffers.Reply;
  if (reply[2] == rcNotErased)
    failingAddress = static_cast<std::uint16_t>(reply[3] | (static_cast<unsigned>(reply[4]) << 8));
  return rc;
}

ResultCode Usbtbp::WriteProgramBlock(const std::uint8_t* data, std::uint16_t address, std::uint16_t count) {
  return BlockWrite(cmdWriteProgram, data, address, count);
}

ResultCode Usbtbp::ReadProgramBlock(std::uint16_t address, std::uint16_t count) {
  return BlockRead(cmdReadProgram, address, count);
}

ResultCode Usbtbp::WriteSettingsBlock(const std::uint8_t* data, std::uint16_t address, std::uint16_t count) {
  return BlockWrite(cmdWriteSettings, data, address, count);
}

ResultCode Usbtbp::ReadSettingsBlock(std::uint16_t address, std::uint16_t count) {
  return BlockRead(cmdReadSettings, address, count);
}

}  // namespace vestrel
