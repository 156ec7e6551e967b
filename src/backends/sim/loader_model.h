#pragma once
// The loader resident in the device, both generations, as a byte-stream
// protocol engine: request bytes in, reply bytes out. It knows nothing of USB;
// the simulated chip (and the emulated USB chip of the end-to-end tests) put
// it behind their own transport.
//
// Replies: byte 0 is the loader's lead byte (LoaderConfig::replyByte0, which
// the host does not interpret); byte 1 is the command code OR 0x40, or 0x7F
// for a refusal; the last byte makes the 8-bit sum of the frame 0xFF.
// A refusal is the 4-byte frame lead 7F code check, except the erase check's,
// which carries the first non-blank address: lead 7F 0B lo hi check.
// (In the tables below the lead byte is written 00.)
//
// Block loader (program memory 65536 bytes of flash, settings 2048 bytes):
//   0x20 version          -> 00 60 version check
//   0x22 disconnect       -> 3-byte acknowledgement, nothing else happens
//   0x26 address, length  -> acknowledgement when blank, else refusal 11 + address
//   0x28 address, count, data  flash write: each byte becomes old AND new
//   0x2A address, count   -> 00 6A address-lo address-hi data check
//   0x2E address          erases the sector containing the address (flash_layout.h)
//   0x32 address, count   -> 00 72 address-lo address-hi data check
//   0x34 address, count, data  settings: plain overwrite, no erase needed
// Image loader (program image 120576 bytes of flash, settings 2048 bytes):
//   0x20, 0x22 as above; 0x24 erases the whole program image (not the
//   settings); 0x26 checks the whole image blank (refusal 11 carries the low
//   16 bits of the image offset); 0x28 + 120576 data: flash write of the image;
//   0x2A -> 00 6A image check; 0x32 -> 00 72 settings check; 0x34 + 2048 data:
//   settings overwrite.
//
// Refusal codes of our own (chosen to stay clear of the host's codes 2 and 30..35):
//   1  the request's check byte is wrong (its 8-bit sum is not 0xFF)
//   3  unknown command for this loader generation
//   4  address range outside the memory (address + count past its end)
//
// Frame lengths: a generation's own commands by the table above. A code that
// only the other generation knows is taken with the other generation's length
// (so that the whole frame is consumed) and refused with 3; any other code is
// taken as a 3-byte frame and refused with 3. Bytes that do not start a frame
// (anything but 0x80 while waiting for a frame) are dropped.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backends/sim/fault_plan.h"

namespace vestrel::sim {

enum class LoaderKind { Block, Image };

struct LoaderConfig {
  LoaderKind Kind = LoaderKind::Block;
  std::uint8_t Version = 11;    // reported by cmdGetVersion
  std::uint8_t ReplyByte0 = 0;  // the first byte of every reply
};

// What became of one complete request: where its reply ends in the output,
// the loader's work before the reply's first byte leaves, and how the reply
// is held back when a fault says so. The transport (the simulated chip, the
// emulated USB chip) turns this into time.
struct LoaderReply {
  std::size_t End = 0;        // one past the reply's last byte in the output (no reply: its start)
  std::uint64_t BusyUs = 0;   // modelled processing time before the reply leaves
  std::size_t PauseAt = 0;    // SplitReply: bytes that leave before the pause (0: no pause)
  std::uint32_t PauseMs = 0;  // SplitReply: the pause; 0 lets the transport choose (past a latency period)
  bool Late = false;          // LateReply: the reply leaves only after `lateMs`
  std::uint32_t LateMs = 0;   // LateReply: delay after the request; 0: just past the host's read time-out
};

// Device result codes of the model's own refusals.
inline constexpr std::uint8_t DeviceBadRequestCheck = 1;
inline constexpr std::uint8_t DeviceUnknownCommand = 3;
inline constexpr std::uint8_t DeviceOutOfRange = 4;
inline constexpr std::uint8_t DeviceNotErased = 11;

// Modelled device processing times, in microseconds (an MSP430-class flash).
struct LoaderTiming {
  static constexpr std::uint64_t RequestUs = 100;           // decode and answer any request
  static constexpr std::uint64_t SectorEraseUs = 15000;     // one sector, any size
  static constexpr std::uint64_t MassEraseUs = 200000;      // image loader: whole program image
  static constexpr std::uint64_t ProgramByteUs = 30;        // flash write, per byte
  static constexpr std::uint64_t SettingsByteUs = 30;       // settings write, per byte
  static constexpr std::uint64_t BlankCheckBytesPerUs = 4;  // erase check reads 4 bytes per µs
};

class LoaderModel {
 public:
  static constexpr std::size_t BlockProgramMemorySize = 65536;
  static constexpr std::size_t ImageProgramMemorySize = 120576;
  static constexpr std::size_t SettingsMemorySize = 2048;

  explicit LoaderModel(LoaderConfig config);

  const LoaderConfig& Config() const { return config_; }

  // Takes bytes the host sent. Whenever a whole request frame has arrived it
  // is executed and its reply (if any) is appended to `out`, and, when
  // `replies` is given, one record per request to it. Bytes that do not
  // start a frame are dropped.
  void Receive(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out,
               std::vector<LoaderReply>* replies = nullptr);
  // Forgets a partly received request (the host purged its queues).
  void ResetInput();
  // Bytes of a partly received request.
  std::size_t PendingInput() const { return pending_.size() - pendingHead_; }

  // Memories: block loader 65536 bytes of program memory addressed 0..0xFFFF,
  // image loader the 120576-byte program image; settings 2048 bytes. Erased
  // bytes are 0xFF. Fresh memories are erased.
  std::vector<std::uint8_t>& ProgramMemory() { return program_; }
  std::vector<std::uint8_t>& SettingsMemory() { return settings_; }
  const std::vector<std::uint8_t>& ProgramMemory() const { return program_; }
  const std::vector<std::uint8_t>& SettingsMemory() const { return settings_; }

  FaultPlan& Faults() { return faults_; }
  // True once a DropOffBus fault has fired.
  bool Gone() const { return gone_; }
  // Powered again after it dropped off the bus: no request pending.
  void PlugIn() {
    gone_ = false;
    ResetInput();
  }

  // Every complete request frame received, in order (faulted and refused ones
  // included). To bound memory in long demonstrations the oldest half is
  // dropped once the log holds more than RequestLogBudget bytes.
  static constexpr std::size_t RequestLogBudget = std::size_t{64} << 20;
  const std::vector<std::vector<std::uint8_t>>& Requests() const { return requests_; }
  void ClearLog() {
    requests_.clear();
    loggedBytes_ = 0;
  }
  // Logging is on from the start; a long-running front end may turn it off.
  void SetLogging(bool on) { logging_ = on; }

  // Modelled device-side processing time of the requests completed by the
  // last Receive call (normally one), in microseconds; the chip adds it to
  // its clock.
  std::uint64_t LastBusyUs() const { return lastBusyUs_; }

  // Length of the reply the command of `request` normally has (what the host
  // expects); 3 for commands the model does not know.
  std::size_t NormalReplyLength(const std::vector<std::uint8_t>& request) const;

 private:
  void Execute(std::vector<std::uint8_t>&& request, std::vector<std::uint8_t>& out, LoaderReply& record);
  void ExecuteFaulted(Fault& fault, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& out,
                      LoaderReply& record);
  // 0 while more bytes are needed to tell the frame's length.
  std::size_t RequestLengthFor(const std::vector<std::uint8_t>& head) const;
  std::size_t RequestLengthAt(const std::uint8_t* head, std::size_t available) const;
  Fault* MatchFault(const std::vector<std::uint8_t>& request);
  // Runs the request; appends the reply to `reply` and returns the busy time.
  std::uint64_t Run(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply);
  std::uint64_t RunBlock(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply);
  std::uint64_t RunImage(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply);
  void LogRequest(std::vector<std::uint8_t>&& request);

  LoaderConfig config_;
  std::vector<std::uint8_t> program_;
  std::vector<std::uint8_t> settings_;
  std::vector<std::uint8_t> pending_;
  std::size_t pendingHead_ = 0;  // bytes of pending_ already taken
  std::vector<std::vector<std::uint8_t>> requests_;
  std::size_t loggedBytes_ = 0;
  bool logging_ = true;
  FaultPlan faults_;
  bool gone_ = false;
  std::uint64_t lastBusyUs_ = 0;
};

}  // namespace vestrel::sim
