#pragma once
// Result of every exchange and memory command. Held as one byte and shown as
// a signed 8-bit number (a device code of 200 shows as -56).

#include <cstdint>

namespace vestrel {

using ResultCode = std::uint8_t;

inline constexpr ResultCode rcOk = 0;
inline constexpr ResultCode rcBulkRefused = 2;      // bulk read short and byte 1 is a refusal
inline constexpr ResultCode rcNotErased = 11;       // device: erase check found a non-blank byte
inline constexpr ResultCode rcBadReply = 30;        // reply code is not the expected one
inline constexpr ResultCode rcWriteFailed = 31;     // write failed or short (also: no link, frame overflow)
inline constexpr ResultCode rcReadFailed = 32;      // read failed or short
inline constexpr ResultCode rcNoTail = 33;          // wrong check byte, nothing more waiting
inline constexpr ResultCode rcTailReadFailed = 34;  // reading the rest of the reply failed
inline constexpr ResultCode rcBadChecksum = 35;     // wrong check byte even with the rest read

// True for the codes the host produces itself; any other non-zero code came
// from the device in a refusal frame.
constexpr bool IsHostCode(ResultCode rc) {
  return rc == rcBulkRefused || (rc >= rcBadReply && rc <= rcBadChecksum);
}

// The code as it is shown: a signed 8-bit number (200 is -56).
constexpr int SignedCode(ResultCode rc) {
  return rc < 128 ? rc : rc - 256;
}

// Short English name for diagnostics ("rcReadFailed", "device code").
const char* ResultCodeName(ResultCode rc);

}  // namespace vestrel
