#pragma once
// The device link of one device: its port, link record and frame buffers,
// with the frame codec, the two exchanges, the connection sequence and the
// loader's memory commands. Every operation reports through a ResultCode;
// nothing here throws, logs or shows anything.

#include <cstdint>
#include <optional>
#include <span>

#include "link/commands.h"
#include "link/device_link.h"
#include "link/frame_buffers.h"
#include "link/frame_observer.h"
#include "link/port/d2xx_port.h"
#include "link/port/sleeper.h"
#include "link/reply_prediction.h"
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

  // ---- Event character (link/event_char.cpp) ----
  // With it in use, the link sets the chip's event character, before each
  // exchange, to the check byte it foresees for the reply, so that the chip
  // sends the reply at once instead of after its latency timer; where it
  // foresees nothing the character is off. It is changed only when the
  // foresight changes. Off unless a front end turns it on; no reply is ever
  // taken or judged by it.
  void UseEventChar(bool on) { eventCharWanted_ = on; }
  bool EventCharUsed() const { return eventCharWanted_; }
  // The requests made to change the character since the link was made.
  std::uint32_t EventCharChanges() const { return eventCharChanges_; }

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

  // The read and write time-outs for the exchanges that follow (each
  // command sets its own).
  void SetTimeouts(CommandTimeouts timeouts);

  // ---- Exchanges ----
  ResultCode Exchange(std::uint8_t command);
  ResultCode ExchangeBulk(std::uint8_t command);
  // False from a failed exchange until one has succeeded on a quiet line
  // (link/resync.cpp).
  bool InStep() const { return inStep_; }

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

  // After a failed exchange, how long the line must stay quiet before it is
  // taken to be in step again: a failed command's reply window, at most
  // LongQuietCapMs; a version request or the check after a success needs
  // only the time a short reply can wait in the chip, with a margin.
  static constexpr std::uint32_t LongQuietCapMs = 1000;
  static constexpr std::uint32_t ShortQuietMarginMs = 100;
  // The line is looked at this often while it is watched, and watched no
  // longer than this past its quiet period when bytes keep coming.
  static constexpr std::uint32_t WatchSliceMs = 10;
  static constexpr std::uint32_t WatchLimitMs = 4000;

  // Where reply data starts.
  static constexpr std::uint32_t BlockDataOffset = 4;
  static constexpr std::uint32_t ImageDataOffset = 2;

 private:
  ResultCode Finish(std::uint8_t command, ResultCode result);
  ResultCode ExchangeOnce(std::uint8_t command);
  ResultCode ExchangeBulkOnce(std::uint8_t command);
  // link/resync.cpp
  void DropStale();
  ResultCode ConfirmInStep(std::uint8_t command, bool bulk);
  void Drain(std::uint8_t command, ResultCode result);
  std::uint32_t ShortQuietMs() const;
  bool SendRequest();
  bool ReadExpectedReply();
  ResultCode Transact(std::uint8_t command, CommandTimeouts timeouts, bool bulk, ReplyForesight foresight = {});
  ResultCode SimpleCommand(std::uint8_t command, std::int32_t replyLength, CommandTimeouts timeouts);
  // link/event_char.cpp
  void AimEventChar(std::uint8_t command, ReplyForesight foresight);
  void LearnFromReply(ReplyForesight foresight);
  void ForgetDevice();
  void EventCharOff();
  ResultCode BlockWrite(std::uint8_t command, std::span<const std::uint8_t> data, std::uint16_t address);
  ResultCode BlockRead(std::uint8_t command, std::uint16_t address, std::uint16_t count);
  ResultCode ImageWrite(std::uint8_t command, std::span<const std::uint8_t> image);

  D2xxPort& port_;
  Sleeper& sleeper_;
  FrameObserver* observer_ = nullptr;
  std::uint8_t latencyMs_ = LatencyTimerMs;
  std::uint32_t readTimeoutMs_ = 0;  // the read time-out last set on the port
  bool inStep_ = true;
  ReplyPredictor predictor_;
  MemoryShadow shadow_;
  bool eventCharWanted_ = false;
  bool eventCharRefused_ = false;             // the port refused it: not asked again on this link
  std::optional<std::uint8_t> eventCharSet_;  // the chip's setting: the character, or off
  std::uint32_t eventCharChanges_ = 0;
};

}  // namespace vestrel
