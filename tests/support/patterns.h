#pragma once
// Recognisable test data.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vestrel::testing {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes that are never 0xFF (erased flash), never equal to their
// neighbour, and differ at every offset from the bytes of any other seed
// (seeds taken modulo 251): steps of 7 modulo the prime 251, shifted by one
// more every 251 bytes so that no block size of the device lines up with a
// period.
inline Bytes Pattern(std::size_t size, unsigned seed = 1) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + std::size_t{seed} * 13 + i / 251) % 251);
  return bytes;
}

}  // namespace vestrel::testing
