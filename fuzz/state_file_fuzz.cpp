// Fuzz target: arbitrary bytes as the simulated devices' state file.
//
// Each input is decoded twice: as it is, and with its last four bytes
// replaced by the hash of the rest, so that the parser behind the hash check
// is reached too. Oracle (besides the sanitizers): a state that is accepted
// encodes back to exactly the bytes it was read from, and a refusal names
// its reason.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/sim/state_file.h"

namespace {

using namespace vestrel::sim;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "state_file_fuzz: %s\n", what);
  std::abort();
}

void Check(const std::uint8_t* data, std::size_t size) {
  const vestrel::Result<std::vector<ChipMemories>> chips = DecodeState(data, size);
  if (!chips) {
    if (chips.Reason().empty()) Fail("a refusal without a reason");
    return;
  }
  const std::vector<std::uint8_t> again = EncodeState(*chips);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data))
    Fail("an accepted state does not encode back to its own bytes");
}

// FNV-1a, as the state file's trailing hash.
std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(data, size);
  if (size < 4) return 0;
  std::vector<std::uint8_t> sealed(data, data + size);
  const std::uint32_t hash = Hash(sealed.data(), size - 4);
  for (int i = 0; i < 4; ++i) sealed[size - 4 + i] = static_cast<std::uint8_t>(hash >> (8 * i));
  Check(sealed.data(), size);
  return 0;
}
