#pragma once
// The loader resident in the device, both generations, as a byte-stream
// protocol engine: request bytes in, reply bytes out. It knows nothing of USB;
// the simulated chip (and the emulated USB chip of the end-to-end tests) put
// it behind their own transport.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/fault_plan.h"

namespace vestrel::sim {

enum class LoaderKind { Block, Image };

struct LoaderConfig {
  LoaderKind kind = LoaderKind::Block;
  std::uint8_t version = 11;  // reported by cmdGetVersion
};

class LoaderModel {
 public:
  static constexpr std::size_t BlockProgramMemorySize = 65536;
  static constexpr std::size_t ImageProgramMemorySize = 120576;
  static constexpr std::size_t SettingsMemorySize = 2048;

  explicit LoaderModel(LoaderConfig config);

  const LoaderConfig& Config() const { return config_; }

  // Takes bytes the host sent. Whenever a whole request frame has arrived it
  // is executed and its reply (if any) is appended to `out`. Bytes that do
  // not start a frame are dropped.
  void Receive(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& out);
  // Forgets a partly received request (the host purged its queues).
  void ResetInput();

  // Memories: block loader 65536 bytes of program memory addressed 0..0xFFFF,
  // image loader the 120576-byte program image; settings 2048 bytes. Erased
  // bytes are 0xFF. Fresh memories are erased.
  std::vector<std::uint8_t>& ProgramMemory() { return program_; }
  std::vector<std::uint8_t>& SettingsMemory() { return settings_; }

  FaultPlan& Faults() { return faults_; }
  // True once a DropOffBus fault has fired.
  bool Gone() const { return gone_; }

  // Every complete request frame received, in order.
  const std::vector<std::vector<std::uint8_t>>& Requests() const { return requests_; }
  void ClearLog() { requests_.clear(); }

  // Modelled device-side processing time of the last request, in microseconds
  // (flash erase and write times); the chip adds it to its clock.
  std::uint64_t LastBusyUs() const { return lastBusyUs_; }

 private:
  void Execute(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& out);
  std::size_t RequestLengthFor(const std::vector<std::uint8_t>& head) const;

  LoaderConfig config_;
  std::vector<std::uint8_t> program_;
  std::vector<std::uint8_t> settings_;
  std::vector<std::uint8_t> pending_;
  std::vector<std::vector<std::uint8_t>> requests_;
  FaultPlan faults_;
  bool gone_ = false;
  std::uint64_t lastBusyUs_ = 0;
};

}  // namespace vestrel::sim
