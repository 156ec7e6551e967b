/*
 * Converts the chips' memories to one flat byte image and back, and moves that image to and from
 * disk. Reading gathers the bytes and hands them to DecodeState, which checks size, magic and hash
 * before it parses a field, then walks the rest with a bounded Cursor. Writing encodes everything
 * in memory first, then goes through create, write, flush, close and rename in that order.
 * EncodeState and DecodeState must agree on field order and widths, so a layout change touches
 * both.
 */
#include "backends/sim/state_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include "files/file_system.h"

namespace vestrel::sim {

namespace {

// Spelled as single characters so that there is no terminating NUL: `sizeof(Magic)` is 8, and the
// size sums, the copy and the compare rely on that.
constexpr char Magic[8] = {'V', 'S', 'T', 'R', 'L', 'S', 'I', 'M'};
constexpr std::size_t HashBytes = 4;
// Largest file that can be ours: header, hash, and every chip at its largest.
constexpr std::size_t MaxStateFileSize =
    sizeof(Magic) + 8 + HashBytes +
    MaxStateChips * (2 + MaxSerialLength + 8 + LoaderModel::ImageProgramMemorySize + LoaderModel::SettingsMemorySize);

// The multiplication is meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
std::uint32_t Fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 16777619u;
  }
  return hash;
}

// Shifting makes the byte order independent of the host: 2048 (0x800) goes out as 00 08 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

void PutBytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Bounded reader over the file's bytes: every take checks what is left.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Left() const { return size_ - pos_; }
  // Compares with what is left instead of adding to `pos_`, so a huge count cannot wrap. A refused
  // take moves nothing.
  bool Take(std::size_t count, const std::uint8_t*& at) {
    if (count > Left()) return false;
    at = data_ + pos_;
    pos_ += count;
    return true;
  }
  bool U8(std::uint8_t& value) {
    const std::uint8_t* at = nullptr;
    if (!Take(1, at)) return false;
    value = at[0];
    return true;
  }
  bool U32(std::uint32_t& value) {
    const std::uint8_t* at = nullptr;
    if (!Take(4, at)) return false;
    value = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
            (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
    return true;
  }
  // A length-prefixed block of exactly `expected` bytes.
  bool Block(std::size_t expected, std::vector<std::uint8_t>& out) {
    std::uint32_t length = 0;
    const std::uint8_t* at = nullptr;
    // The length must match before anything is taken or allocated, so a wrong prefix cannot cause
    // a large allocation.
    if (!U32(length) || length != expected || !Take(length, at)) return false;
    out.assign(at, at + length);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

Failure Fail(const char* reason) {
  return Failure{reason};
}

}  // namespace

std::vector<std::uint8_t> EncodeState(const std::vector<ChipMemories>& chips) {
  std::vector<std::uint8_t> out(Magic, Magic + sizeof(Magic));
  PutU32(out, StateFormatVersion);
  PutU32(out, static_cast<std::uint32_t>(chips.size()));
  for (const ChipMemories& chip : chips) {
    // Keeps the length within its single byte and the decoder's limit: a serial of 70 characters
    // is stored as its first 64.
    const std::size_t serialLength = std::min(chip.Serial.size(), MaxSerialLength);
    out.push_back(static_cast<std::uint8_t>(serialLength));
    out.insert(out.end(), chip.Serial.begin(), chip.Serial.begin() + static_cast<std::ptrdiff_t>(serialLength));
    out.push_back(chip.Kind == LoaderKind::Block ? 0 : 1);
    PutBytes(out, chip.Program);
    PutBytes(out, chip.Settings);
  }
  // The hash is computed before PutU32 appends it, so it does not cover itself.
  PutU32(out, Fnv1a(out.data(), out.size()));
  return out;
}

Result<std::vector<ChipMemories>> DecodeState(const std::uint8_t* data, std::size_t size) {
  // The minimum is 8 + 8 + 4 = 20 bytes, exactly a file with no chips, which is valid.
  if (data == nullptr || size < sizeof(Magic) + 8 + HashBytes) return Fail("state file too short");
  if (size > MaxStateFileSize) return Fail("state file too large");
  if (std::memcmp(data, Magic, sizeof(Magic)) != 0) return Fail("not a simulator state file");
  Cursor hashCursor(data + size - HashBytes, HashBytes);
  std::uint32_t hash = 0;
  hashCursor.U32(hash);
  if (hash != Fnv1a(data, size - HashBytes)) return Fail("state file damaged (hash mismatch)");

  // Leaves out the magic and the hash, so Left() reaches 0 exactly after the last chip.
  Cursor in(data + sizeof(Magic), size - sizeof(Magic) - HashBytes);
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!in.U32(version) || version != StateFormatVersion) return Fail("unsupported state file version");
  if (!in.U32(count) || count > MaxStateChips) return Fail("bad chip count in state file");
  // The count was capped above, so this allocates at most 64 entries.
  std::vector<ChipMemories> parsed(count);
  for (ChipMemories& chip : parsed) {
    std::uint8_t serialLength = 0;
    std::uint8_t kind = 0;
    const std::uint8_t* serial = nullptr;
    if (!in.U8(serialLength) || serialLength == 0 || serialLength > MaxSerialLength || !in.Take(serialLength, serial))
      return Fail("bad serial number in state file");
    chip.Serial.assign(reinterpret_cast<const char*>(serial), serialLength);
    if (!in.U8(kind) || kind > 1) return Fail("bad loader kind in state file");
    chip.Kind = kind == 0 ? LoaderKind::Block : LoaderKind::Image;
    // The kind decides the one program length accepted, which is why it is stored ahead of the
    // memory.
    const std::size_t programSize =
        chip.Kind == LoaderKind::Block ? LoaderModel::BlockProgramMemorySize : LoaderModel::ImageProgramMemorySize;
    if (!in.Block(programSize, chip.Program)) return Fail("bad program memory in state file");
    if (!in.Block(LoaderModel::SettingsMemorySize, chip.Settings)) return Fail("bad settings memory in state file");
  }
  if (in.Left() != 0) return Fail("unexpected bytes at the end of the state file");
  return parsed;
}

Result<std::vector<ChipMemories>> ReadStateFile(const std::string& path) {
  std::ifstream file(files::PathFromUtf8(path), std::ios::binary);
  if (!file) return Fail("cannot open the state file");
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  // Stops soon after the limit is passed, so an oversized file is not loaded whole; DecodeState
  // then refuses it by size.
  while (file && bytes.size() <= MaxStateFileSize) {
    file.read(buffer, sizeof(buffer));
    // The last read usually comes up short and sets the fail bit, yet its bytes still count.
    const auto got = static_cast<std::size_t>(file.gcount());
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (got == 0) break;
  }
  // Only `bad()` signals an error here, since reaching the end also sets the fail bit.
  if (file.bad()) return Fail("cannot read the state file");
  return DecodeState(bytes.data(), bytes.size());
}

Status WriteStateFile(const std::string& path, const std::vector<ChipMemories>& chips,
                      const std::function<void(const std::string&)>& made) {
  const std::vector<std::uint8_t> bytes = EncodeState(chips);
  std::random_device entropy;
  // Starts as a failure so that the loop below makes its first attempt.
  Result<files::File> created = Failure{};
  std::string temporary;
  // Each attempt draws a new name, for example ".0000002a.tmp" for 42; any failure to create it
  // uses up one of the 16 tries.
  for (int attempt = 0; attempt < 16 && !created; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
    temporary = path + suffix;
    created = files::CreateNewFile(temporary);
  }
  if (!created) return Failure{"cannot create a temporary file beside the state file: " + created.Reason()};
  if (made) made(temporary);
  files::File& file = *created;
  Status written;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) written = Failure{std::strerror(errno)};
  // Flushed before the rename, so that the target's name does not come to stand for content that
  // has not reached the disk.
  if (written) written = files::FlushToStorage(file.get());
  // Closed even after a failure, so that the temporary can be removed.
  if (Status closed = files::Close(file); written && !closed) written = std::move(closed);
  // Until this step the old state file is untouched, and any earlier failure skips it.
  if (written) written = files::MoveIntoPlace(temporary, path);
  if (!written) {
    // The `error_code` overload does not throw on a failed removal, so the caller still gets the
    // reason the write failed.
    std::error_code ec;
    std::filesystem::remove(files::PathFromUtf8(temporary), ec);
    return Failure{"cannot write the state file: " + written.Reason()};
  }
  return {};
}

}  // namespace vestrel::sim
