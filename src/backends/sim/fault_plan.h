#pragma once
// Scripted faults of the simulated device, for tests and demonstrations.
//
// A fault fires on the `occurrence`-th complete request frame carrying
// `command` (and, when `address` is set, whose first argument word equals it;
// requests without arguments never match an address). Each fault fires once.
// Refuse, LongRefusal, Silent and DropOffBus leave the request unexecuted
// (memories unchanged). ShortAnswer, BadCheckByte and TrailingBytes execute
// the request and damage only its reply, as a line fault would. LateReply
// and SplitReply execute the request and send its correct reply, held back.

#include <cstdint>
#include <optional>
#include <vector>

namespace vestrel::sim {

enum class FaultKind {
  Refuse,         // refusal frame 0x7F with `code` (a complete, correctly summed frame)
  LongRefusal,    // refusal carrying `code` plus detail bytes, longer than the reply the host expects
  Silent,         // no reply at all
  ShortAnswer,    // only the first `count` bytes of the correct reply (default: half of it)
  BadCheckByte,   // the correct reply with its check byte wrong
  TrailingBytes,  // the correct reply followed by `count` extra bytes (default 3)
  DropOffBus,     // the chip vanishes: this and every later port operation fails
  LateReply,      // the correct reply, sent `delayMs` after the request (0: just past the host's read time-out)
  SplitReply,     // the correct reply: its first `count` bytes (default: half), then, `delayMs` later
                  // (0: two latency periods), the rest
};

struct Fault {
  FaultKind Kind = FaultKind::Refuse;
  std::uint8_t Command = 0;              // command code the fault applies to
  int Occurrence = 1;                    // the Nth exchange of that command (1-based), counting only
                                         // exchanges that match `address` when it is set
  std::optional<std::uint16_t> Address;  // block commands: only at this address argument
  std::uint8_t Code = 0;                 // device result code for Refuse / LongRefusal
  std::uint32_t Count = 0;               // ShortAnswer / TrailingBytes / SplitReply byte count (0: default)
  std::uint32_t DelayMs = 0;             // LateReply / SplitReply delay (0: default)
  bool Fired = false;
  int Seen = 0;  // matching exchanges counted so far
};

// A fault of `kind` on the `occurrence`-th exchange of `command`, other fields at their defaults.
inline Fault MakeFault(FaultKind kind, std::uint8_t command, int occurrence = 1) {
  Fault fault;
  fault.Kind = kind;
  fault.Command = command;
  fault.Occurrence = occurrence;
  return fault;
}

class FaultPlan {
 public:
  void Add(const Fault& fault) { faults_.push_back(fault); }
  void Clear() { faults_.clear(); }
  const std::vector<Fault>& Faults() const { return faults_; }
  std::vector<Fault>& Faults() { return faults_; }

 private:
  std::vector<Fault> faults_;
};

}  // namespace vestrel::sim
