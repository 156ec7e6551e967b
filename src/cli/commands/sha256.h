#pragma once
// SHA-256 (FIPS 180-4), for the section digests that `inspect` reports.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vestrel::cli {

class Sha256 {
 public:
  Sha256();
  void Update(const std::uint8_t* data, std::size_t length);
  // Finishes the digest; the object must not be updated afterwards.
  std::array<std::uint8_t, 32> Final();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockFill_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// Lower-case hex of a digest.
std::string HexDigest(const std::array<std::uint8_t, 32>& digest);

// Lower-case hex digest of `length` bytes.
std::string Sha256Hex(const std::uint8_t* data, std::size_t length);

}  // namespace vestrel::cli
