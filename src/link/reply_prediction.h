#pragma once
// What the next reply's last byte (its check byte) will be, where the host
// can know it before it asks. Used only to set the chip's event character:
// a wrong guess costs the latency timer's wait, nothing more; no reply is
// ever taken or judged by it.
//
//  - A plain acknowledgement is lead byte, command | 0x40, check byte. The
//    lead byte is not interpreted, but a loader sends the same one each
//    time: it is learned per reply code from acknowledgements received,
//    and from the version reply (the first reply of a run) for codes not
//    seen yet.
//  - A version reply repeats the last one.
//  - A read returns bytes the host may know: those it wrote in this run
//    (MemoryShadow). A block read's bytes 2 and 3 are not interpreted
//    either; with its lead byte they are learned per reply code from block
//    reads received: either the same two bytes each time, or the request's
//    address word repeated, whichever the last reply showed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vestrel {

// The reply forms whose check byte can be foreseen.
enum class ReplyForm {
  Version,    // lead, 0x60, version, check
  Ack,        // lead, code, check
  BlockRead,  // lead, code, two bytes, data, check
  ImageRead,  // lead, code, data, check
};

// What the reply of a command under way will be like: its form, and the
// sum of its data bytes when the host knows them (0 for none).
struct ReplyForesight {
  ReplyForm Form = ReplyForm::Ack;
  std::optional<std::uint8_t> DataSum = std::uint8_t{0};
  std::uint16_t Address = 0;  // a block read's address word
};

class ReplyPredictor {
 public:
  // A reply taken whole with a good check byte, to the request `asked`.
  void Learn(const ReplyForesight& asked, std::span<const std::uint8_t> reply);
  // The check byte of the next reply with reply code `code` to the request
  // `asked` (its data sum known); nothing when it cannot be told.
  [[nodiscard]] std::optional<std::uint8_t> Expect(const ReplyForesight& asked, std::uint8_t code) const;
  void Forget() { *this = ReplyPredictor{}; }

 private:
  static constexpr std::size_t Codes = 128;  // reply codes are command | 0x40, below 0x80
  // Per reply code: the sum of the bytes that are not interpreted.
  std::array<std::optional<std::uint8_t>, Codes> ackLead_{};
  struct BlockHead {
    std::uint8_t Lead = 0;
    std::uint8_t Byte2 = 0;
    std::uint8_t Byte3 = 0;
    bool EchoesAddress = false;
  };
  std::array<std::optional<BlockHead>, Codes> blockHead_{};
  std::array<std::optional<std::uint8_t>, Codes> imageLead_{};
  std::optional<std::uint8_t> anyLead_;       // the last lead byte of any reply
  std::optional<std::uint8_t> versionCheck_;  // the last version reply's check byte
};

// What this run wrote into the loader's two memories (block addresses) and
// the sums of the whole images it wrote, for foreseeing read replies. A
// write that failed and every erase make the bytes concerned unknown again.
class MemoryShadow {
 public:
  enum Space { Program = 0, Settings = 1 };

  void Wrote(Space space, std::uint16_t address, std::span<const std::uint8_t> data);
  void Forget(Space space, std::uint16_t address, std::size_t count);
  void ForgetAll(Space space);
  // The sum modulo 256 of `count` bytes from `address` (wrapping at 64 KiB)
  // when every one of them is known.
  [[nodiscard]] std::optional<std::uint8_t> Sum(Space space, std::uint16_t address, std::size_t count) const;

  void WroteImage(Space space, std::span<const std::uint8_t> image);
  void ForgetImage(Space space) { imageSum_[space].reset(); }
  [[nodiscard]] std::optional<std::uint8_t> ImageSum(Space space) const { return imageSum_[space]; }

 private:
  static constexpr std::size_t SpaceSize = 0x10000;
  struct Memory {
    std::vector<std::uint8_t> Bytes;
    std::vector<bool> Known;
  };
  Memory& Of(Space space);
  std::array<Memory, 2> memory_;
  std::array<std::optional<std::uint8_t>, 2> imageSum_{};
};

}  // namespace vestrel
