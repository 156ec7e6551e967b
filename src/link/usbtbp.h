#pragma once
// The device link of one device: its port, link record and frame buffers,
// with the frame codec, the two exchanges, the connection sequence and the
// loader's memory commands. Every operation reports through a ResultCode;
// nothing here throws, logs or shows anything.

#include <cstdint>
#include <span>

#include "link/commands.h"
#include "link/device_link.h"
#include "link/frame_buffers.h"
#include "link/frame_observer.h"
#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"
#include "link/result_code.h"
#include "link/timeouts.h"

namespace vestrel {

class Usbtbp {
 public:
  Usbtbp(D2xxPort& port, Sleeper& sleeper) : port_(port), sleeper_(sleeper) {}
  Usbtbp(const Usbtbp&) = delete;
  Usbtbp& operator=(const Usbtbp&) = delete;

  TDeviceLink DeviceLink;
  TFrameBuffers FrameBuffers;

  D2xxPort& Port() { return port_; }
  void SetObserver(FrameObserver* observer) { observer_ = observer; }
  // The latency timer OpenLink sets on the chip (16 ms unless a front end asks otherwise).
  void SetLatencyTimer(std::uint8_t ms) { latencyMs_ = ms; }

  // ---- Frame codec ----
  void StartFrame(std::uint8_t command, std::int32_t expectedReplyLength);
  // Stores one byte; past the end of Request it stores nothing and marks the
  // frame as overflowed, so that the exchange refuses to send it.
  void PutByte(std::uint8_t byte);
  void PutWord(std::uint16_t value);
  // All of `bytes` at once, exactly as one PutByte call per byte would put them.
  void PutBytes(std::span<const std::uint8_t> bytes);
  void CloseFrame();
  // The sum modulo 256 of the bytes (0 for none).
  static std::uint8_t FrameSum(std::span<const std::uint8_t> bytes);
  // The request frame as assembled, and the reply bytes received (both bound by their buffers).
  std::span<const std::uint8_t> RequestFrame() const;
  std::span<const std::uint8_t> ReceivedReply() const;

  // ---- Exchanges ----
  ResultCode Exchange(std::uint8_t command);
  ResultCode ExchangeBulk(std::uint8_t command);

  // ---- Connection ----
  bool OpenLink();
  ResultCode ReadLoaderVersion();
  ResultCode ProbeLoaderVersion();
  void SendDisconnect();
  void CloseLink();

  // ---- Memory commands, image loader ----
  ResultCode EraseAll();
  ResultCode CheckAllErased();
  ResultCode WriteProgramImage(std::span<const std::uint8_t, ProgramImageLength> image);
  ResultCode WriteSettingsImage(std::span<const std::uint8_t, SettingsImageLength> image);
  ResultCode ReadProgramImage();   // data in Reply from offset 2
  ResultCode ReadSettingsImage();  // data in Reply from offset 2

  // ---- Memory commands, block loader ----
  ResultCode EraseSector(std::uint16_t address);
  ResultCode CheckErased(std::uint16_t address, std::uint16_t length, std::uint16_t& failingAddress);
  // Blocks carry their count in a 16-bit word: longer data is never sent (rcWriteFailed).
  ResultCode WriteProgramBlock(std::span<const std::uint8_t> data, std::uint16_t address);
  ResultCode ReadProgramBlock(std::uint16_t address, std::uint16_t count);  // data in Reply from 4
  ResultCode WriteSettingsBlock(std::span<const std::uint8_t> data, std::uint16_t address);
  ResultCode ReadSettingsBlock(std::uint16_t address, std::uint16_t count);  // data in Reply from 4

  // Where reply data starts.
  static constexpr std::uint32_t BlockDataOffset = 4;
  static constexpr std::uint32_t ImageDataOffset = 2;

 private:
  ResultCode Finish(ResultCode result);
  bool SendRequest();
  bool ReadExpectedReply();
  void SetTimeouts(CommandTimeouts timeouts);
  ResultCode Transact(std::uint8_t command, CommandTimeouts timeouts, bool bulk);
  ResultCode SimpleCommand(std::uint8_t command, std::int32_t replyLength, CommandTimeouts timeouts);
  ResultCode BlockWrite(std::uint8_t command, std::span<const std::uint8_t> data, std::uint16_t address);
  ResultCode BlockRead(std::uint8_t command, std::uint16_t address, std::uint16_t count);
  ResultCode ImageWrite(std::uint8_t command, std::span<const std::uint8_t> image);

  D2xxPort& port_;
  Sleeper& sleeper_;
  FrameObserver* observer_ = nullptr;
  std::uint8_t latencyMs_ = LatencyTimerMs;
};

}  // namespace vestrel
