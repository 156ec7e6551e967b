#include "backends/usb/emulated_ftdi.h"

#include <algorithm>

namespace vestrel::usbtest {

namespace {
constexpr std::size_t PacketSize = 64;
constexpr std::size_t StatusBytes = 2;
constexpr std::size_t PacketData = PacketSize - StatusBytes;

// FTDI vendor requests.
constexpr std::uint8_t SioReset = 0x00;
constexpr std::uint8_t SioPollModemStatus = 0x05;
constexpr std::uint8_t SioSetEventChar = 0x06;
constexpr std::uint16_t EventCharEnabled = 0x100;
constexpr std::uint8_t SioSetLatency = 0x09;
constexpr std::uint8_t SioGetLatency = 0x0A;
constexpr std::uint8_t SioReadPins = 0x0C;
constexpr std::uint8_t SioReadEeprom = 0x90;
// wValue of SioReset.
constexpr std::uint16_t ResetSio = 0;
constexpr std::uint16_t PurgeRx = 1;  // the chip's transmit side (host to line)
constexpr std::uint16_t PurgeTx = 2;  // the chip's receive side (line to host)

constexpr std::uint8_t GetDescriptor = 0x06;

std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
}  // namespace

EmulatedFtdi::EmulatedFtdi(sim::LoaderModel& loader, ChipStrings strings)
    : loader_(loader), strings_(std::move(strings)) {}

std::vector<std::uint8_t> EmulatedFtdi::Descriptors() {
  return {
      // Device: USB 2.0, vendor 0403, product 6001, bcdDevice 0600 (FT232R),
      // strings 1 manufacturer, 2 product, 3 serial; one configuration.
      0x12,
      0x01,
      0x00,
      0x02,
      0x00,
      0x00,
      0x00,
      0x40,
      0x03,
      0x04,
      0x01,
      0x60,
      0x00,
      0x06,
      0x01,
      0x02,
      0x03,
      0x01,
      // Configuration 1: 32 bytes in all, one interface, bus powered 90 mA.
      0x09,
      0x02,
      0x20,
      0x00,
      0x01,
      0x01,
      0x00,
      0xA0,
      0x2D,
      // Interface 0: two endpoints, vendor class.
      0x09,
      0x04,
      0x00,
      0x00,
      0x02,
      0xFF,
      0xFF,
      0xFF,
      0x02,
      // Bulk IN 0x81 and bulk OUT 0x02, 64 bytes each.
      0x07,
      0x05,
      0x81,
      0x02,
      0x40,
      0x00,
      0x00,
      0x07,
      0x05,
      0x02,
      0x02,
      0x40,
      0x00,
      0x00,
  };
}

std::optional<std::size_t> EmulatedFtdi::Control(const std::uint8_t* setup, std::uint8_t* data, std::size_t room) {
  const std::uint8_t kind = setup[0] & 0x60;
  if (kind == 0x00) return Standard(setup, data, room);
  if (kind == 0x40) return Vendor(setup, data, room);
  return std::nullopt;
}

std::optional<std::size_t> EmulatedFtdi::Standard(const std::uint8_t* setup, std::uint8_t* data, std::size_t room) {
  if (setup[0] != 0x80 || setup[1] != GetDescriptor) return std::nullopt;
  const std::uint16_t value = Word(setup + 2);
  const std::size_t wanted = std::min<std::size_t>(Word(setup + 6), room);
  std::vector<std::uint8_t> reply;
  const auto type = static_cast<std::uint8_t>(value >> 8);
  const auto index = static_cast<std::uint8_t>(value & 0xFF);
  const auto all = Descriptors();
  if (type == 1) {
    reply.assign(all.begin(), all.begin() + 18);
  } else if (type == 2 && index == 0) {
    reply.assign(all.begin() + 18, all.end());
  } else if (type == 3) {
    if (index == 0) {
      reply = {4, 3, 0x09, 0x04};  // US English only
    } else {
      const std::string* text = index == 1   ? &strings_.Manufacturer
                                : index == 2 ? &strings_.Product
                                : index == 3 ? &strings_.Serial
                                             : nullptr;
      if (text == nullptr) return std::nullopt;
      reply.push_back(static_cast<std::uint8_t>(2 + 2 * text->size()));
      reply.push_back(3);
      for (char c : *text) {
        reply.push_back(static_cast<std::uint8_t>(c));
        reply.push_back(0);
      }
    }
  } else {
    return std::nullopt;
  }
  const std::size_t n = std::min(wanted, reply.size());
  std::copy_n(reply.begin(), n, data);
  return n;
}

std::optional<std::size_t> EmulatedFtdi::Vendor(const std::uint8_t* setup, std::uint8_t* data, std::size_t room) {
  const std::uint8_t request = setup[1];
  const std::uint16_t value = Word(setup + 2);
  const bool in = (setup[0] & 0x80) != 0;
  if (!in) {
    switch (request) {
      case SioReset:
        // The chip's buffers only; the loader keeps what it is doing.
        TakeDue(Clock::now());
        if (value == ResetSio) {
          ++resets_;
          toHost_.clear();
          flushBytes_ = 0;
        } else if (value == PurgeRx) {
          ++purgesRx_;  // bytes for the loader never wait in the chip here
        } else if (value == PurgeTx) {
          ++purgesTx_;
          toHost_.clear();
          flushBytes_ = 0;
        } else {
          return std::nullopt;
        }
        return 0;
      case SioSetEventChar:
        TakeDue(Clock::now());  // what came before is judged by the old setting
        eventChar_ = value;
        return 0;
      case SioSetLatency:
        if ((value & 0xFF) == 0) return std::nullopt;
        latency_ = static_cast<std::uint8_t>(value & 0xFF);
        return 0;
      default:
        // Modem control, flow control, baud rate, line settings, event and
        // error characters, bit mode: accepted and of no consequence here.
        return request <= 0x0B ? std::optional<std::size_t>(0) : std::nullopt;
    }
  }
  switch (request) {
    case SioGetLatency:
      if (room < 1) return std::nullopt;
      data[0] = latency_;
      return 1;
    case SioPollModemStatus:
      if (room < 2) return std::nullopt;
      data[0] = 0x01;
      data[1] = 0x60;
      return 2;
    case SioReadPins:
      if (room < 1) return std::nullopt;
      data[0] = 0xFF;
      return 1;
    case SioReadEeprom:
      if (room < 2) return std::nullopt;
      data[0] = 0xFF;
      data[1] = 0xFF;
      return 2;
    default:
      return std::nullopt;
  }
}

void EmulatedFtdi::HoldWrites(std::size_t acceptBytes, std::chrono::milliseconds duration) {
  heldAfter_ = acceptBytes;
  heldUntil_ = Clock::now() + duration;
}

std::size_t EmulatedFtdi::BulkOut(const std::uint8_t* data, std::size_t length, Clock::time_point now) {
  if (now < heldUntil_) {
    length = std::min(length, heldAfter_);
    heldAfter_ -= length;
  }
  if (length == 0) return 0;
  std::vector<std::uint8_t> out;
  std::vector<sim::LoaderReply> replies;
  loader_.Receive(data, length, out, &replies);
  std::size_t from = 0;
  for (const sim::LoaderReply& reply : replies) {
    // One request at a time: a reply leaves after the one before it.
    Clock::time_point at = std::max(now, loaderFree_);
    if (reply.Late)
      at = std::max(at, now + (reply.LateMs > 0 ? std::chrono::milliseconds(reply.LateMs) : DefaultDelay));
    const auto first = out.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = out.begin() + static_cast<std::ptrdiff_t>(reply.End);
    from = reply.End;
    loaderFree_ = at;
    if (first == last) continue;
    if (reply.PauseAt > 0 && reply.PauseAt < static_cast<std::size_t>(last - first)) {
      const auto cut = first + static_cast<std::ptrdiff_t>(reply.PauseAt);
      fromLoader_.push_back(Timed{{first, cut}, at});
      at += reply.PauseMs > 0 ? std::chrono::milliseconds(reply.PauseMs) : DefaultDelay;
      fromLoader_.push_back(Timed{{cut, last}, at});
    } else {
      fromLoader_.push_back(Timed{{first, last}, at});
    }
    loaderFree_ = at;
  }
  TakeDue(now);
  return length;
}

void EmulatedFtdi::TakeDue(Clock::time_point now) {
  while (!fromLoader_.empty() && fromLoader_.front().At <= now) {
    for (const std::uint8_t byte : fromLoader_.front().Bytes) {
      // The character as the first byte in an empty chip does nothing.
      const bool event = (eventChar_ & EventCharEnabled) != 0 && byte == (eventChar_ & 0xFF) && !toHost_.empty();
      toHost_.push_back(byte);
      if (event) flushBytes_ = toHost_.size();
    }
    fromLoader_.pop_front();
  }
}

void EmulatedFtdi::PutPacket(std::uint8_t* out, std::size_t dataBytes) {
  out[0] = 0x01;  // modem status: the chip's fixed low nibble
  out[1] = 0x60;  // line status: transmitter empty
  std::copy_n(toHost_.begin(), dataBytes, out + StatusBytes);
  toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(dataBytes));
  flushBytes_ -= std::min(flushBytes_, dataBytes);
}

bool EmulatedFtdi::BulkIn(std::uint8_t* buffer, std::size_t room, std::size_t& filled, Clock::time_point now) {
  TakeDue(now);
  // Full packets whenever 62 bytes wait.
  while (room - filled >= PacketSize && toHost_.size() >= PacketData) {
    PutPacket(buffer + filled, PacketData);
    filled += PacketSize;
    lastPacket_ = now;
  }
  if (room - filled < PacketSize) return true;  // the buffer is full
  // What an event character asked for goes at once.
  if (flushBytes_ > 0) {
    const std::size_t n = std::min(flushBytes_, toHost_.size());
    PutPacket(buffer + filled, n);
    filled += StatusBytes + n;
    lastPacket_ = now;
    return true;
  }
  // A short packet (maybe status alone) once the latency timer has run out.
  if (now - lastPacket_ >= std::chrono::milliseconds(latency_)) {
    if (quietWhenIdle_ && toHost_.empty()) return false;
    const std::size_t n = std::min(toHost_.size(), PacketData - 1);
    PutPacket(buffer + filled, n);
    filled += StatusBytes + n;
    lastPacket_ = now;
    return true;
  }
  return false;
}

}  // namespace vestrel::usbtest
