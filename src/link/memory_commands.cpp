// The loader's memory commands, one operation per command form (their
// time-outs: link/timeouts.h).
//
//  code  command          loader  arguments        request    reply
//  0x24  EraseAll         image   -                3          3
//  0x26  CheckAllErased   image   -                3          3
//  0x26  CheckErased      block   address, length  7          3
//  0x28  WriteProgramImage image  - + 120576 data  120579     3
//  0x28  WriteProgramBlock block  address, count   count+7    3
//  0x2A  ReadProgramImage image   -                3          120579   (bulk)
//  0x2A  ReadProgramBlock block   address, count   7          count+5
//  0x2E  EraseSector      block   address          5          3
//  0x32  ReadSettingsImage image  -                3          2051
//  0x32  ReadSettingsBlock block  address, count   7          count+5
//  0x34  WriteSettingsImage image - + 2048 data    2051       3
//  0x34  WriteSettingsBlock block address, count   count+7    3

#include "link/timeouts.h"
#include "link/usbtbp.h"

namespace vestrel {

namespace {
constexpr std::int32_t AckLength = 3;
constexpr std::int32_t FrameOverhead = 3;      // start, code, check byte
constexpr std::int32_t BlockReadOverhead = 5;  // start, code, address word, check byte
// Lead byte, refusal code, 11, address word, check byte.
constexpr std::uint32_t NotErasedRefusalLength = 6;
}  // namespace

void Usbtbp::SetTimeouts(CommandTimeouts t) {
  readTimeoutMs_ = t.ReadMs;
  port_.FT_SetTimeouts(DeviceLink.Handle, t.ReadMs, t.WriteMs);
}

ResultCode Usbtbp::Transact(std::uint8_t command, CommandTimeouts timeouts, bool bulk, ReplyForesight foresight) {
  CloseFrame();
  SetTimeouts(timeouts);
  AimEventChar(command, foresight);
  const ResultCode rc = bulk ? ExchangeBulk(command) : Exchange(command);
  if (rc == rcOk) LearnFromReply(foresight);
  return rc;
}

namespace {
MemoryShadow::Space SpaceOf(std::uint8_t command) {
  return command == cmdReadSettings || command == cmdWriteSettings ? MemoryShadow::Settings : MemoryShadow::Program;
}
}  // namespace

ResultCode Usbtbp::SimpleCommand(std::uint8_t command, std::int32_t replyLength, CommandTimeouts timeouts) {
  StartFrame(command, replyLength);
  return Transact(command, timeouts, false);
}

ResultCode Usbtbp::ImageWrite(std::uint8_t command, std::span<const std::uint8_t> image) {
  StartFrame(command, AckLength);
  PutBytes(image);
  const ResultCode rc = Transact(command, timeouts::WriteImage, false);
  if (rc == rcOk)
    shadow_.WroteImage(SpaceOf(command), image);
  else
    shadow_.ForgetImage(SpaceOf(command));
  return rc;
}

ResultCode Usbtbp::BlockWrite(std::uint8_t command, std::span<const std::uint8_t> data, std::uint16_t address) {
  StartFrame(command, AckLength);
  PutWord(address);
  PutWord(static_cast<std::uint16_t>(data.size()));
  PutBytes(data);
  // A count that its word cannot hold would go out wrong: the frame is not sent.
  if (data.size() > 0xFFFF) FrameBuffers.Overflow = true;
  const ResultCode rc = Transact(command, timeouts::Block, false);
  if (rc == rcOk)
    shadow_.Wrote(SpaceOf(command), address, data);
  else
    shadow_.Forget(SpaceOf(command), address, data.size());
  return rc;
}

ResultCode Usbtbp::BlockRead(std::uint8_t command, std::uint16_t address, std::uint16_t count) {
  StartFrame(command, static_cast<std::int32_t>(count) + BlockReadOverhead);
  PutWord(address);
  PutWord(count);
  return Transact(command, timeouts::Block, false,
                  {ReplyForm::BlockRead, shadow_.Sum(SpaceOf(command), address, count), address});
}

ResultCode Usbtbp::EraseAll() {
  shadow_.ForgetImage(MemoryShadow::Program);
  shadow_.ForgetImage(MemoryShadow::Settings);
  return SimpleCommand(cmdEraseAll, AckLength, timeouts::EraseAll);
}

ResultCode Usbtbp::CheckAllErased() {
  return SimpleCommand(cmdCheckErased, AckLength, timeouts::CheckAllErased);
}

ResultCode Usbtbp::WriteProgramImage(std::span<const std::uint8_t, ProgramImageLength> image) {
  return ImageWrite(cmdWriteProgram, image);
}

ResultCode Usbtbp::WriteSettingsImage(std::span<const std::uint8_t, SettingsImageLength> image) {
  return ImageWrite(cmdWriteSettings, image);
}

ResultCode Usbtbp::ReadProgramImage() {
  StartFrame(cmdReadProgram, static_cast<std::int32_t>(ProgramImageLength) + FrameOverhead);
  return Transact(cmdReadProgram, timeouts::ReadImage, true,
                  {ReplyForm::ImageRead, shadow_.ImageSum(MemoryShadow::Program)});
}

ResultCode Usbtbp::ReadSettingsImage() {
  StartFrame(cmdReadSettings, static_cast<std::int32_t>(SettingsImageLength) + FrameOverhead);
  return Transact(cmdReadSettings, timeouts::ReadImage, false,
                  {ReplyForm::ImageRead, shadow_.ImageSum(MemoryShadow::Settings)});
}

ResultCode Usbtbp::EraseSector(std::uint16_t address) {
  // Sectors differ in size: the whole program memory is taken as unknown.
  shadow_.ForgetAll(MemoryShadow::Program);
  StartFrame(cmdEraseSector, AckLength);
  PutWord(address);
  return Transact(cmdEraseSector, timeouts::EraseSector, false);
}

ResultCode Usbtbp::CheckErased(std::uint16_t address, std::uint16_t length, std::uint16_t& failingAddress) {
  StartFrame(cmdCheckErased, AckLength);
  PutWord(address);
  PutWord(length);
  const ResultCode rc = Transact(cmdCheckErased, timeouts::CheckErased, false);
  // The loader's refusal carries 11 followed by the address. Only a refusal
  // this exchange brought whole names an address: bytes an earlier reply
  // left in Reply say nothing about this range.
  const auto& reply = FrameBuffers.Reply;
  if (rc == rcNotErased && FrameBuffers.BytesRead >= NotErasedRefusalLength)
    failingAddress = static_cast<std::uint16_t>(reply[3] | (static_cast<unsigned>(reply[4]) << 8));
  return rc;
}

ResultCode Usbtbp::WriteProgramBlock(std::span<const std::uint8_t> data, std::uint16_t address) {
  return BlockWrite(cmdWriteProgram, data, address);
}

ResultCode Usbtbp::ReadProgramBlock(std::uint16_t address, std::uint16_t count) {
  return BlockRead(cmdReadProgram, address, count);
}

ResultCode Usbtbp::WriteSettingsBlock(std::span<const std::uint8_t> data, std::uint16_t address) {
  return BlockWrite(cmdWriteSettings, data, address);
}

ResultCode Usbtbp::ReadSettingsBlock(std::uint16_t address, std::uint16_t count) {
  return BlockRead(cmdReadSettings, address, count);
}

}  // namespace vestrel
