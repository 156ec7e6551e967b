// Fuzz target: arbitrary device answers behind the port. The input scripts a
// sequence of link operations (every memory command of both generations, the
// version probe, the block transfers, the verification and the read-back)
// and, for every port call they make, what the port does: write failures,
// short and bogus counts, reply bytes, well-formed frames with chosen codes,
// and receive-queue lengths from 0 to far past the reply buffer.
//
// Oracles (besides the sanitizers):
//  - every port transfer stays inside the request and reply buffers: the port
//    checks each buffer and length it is handed against FrameBuffers, and the
//    device object lives in a heap allocation of its own, so that any access
//    past it is reported;
//  - each exchange's result is one the link can give: 0, the host codes 2
//    (bulk read only) and 30 to 35, or a device code standing in byte 2 of a
//    refusal frame that the exchange accepted; and a success is an
//    acknowledgement of the expected length with a good check byte (or a
//    refusal carrying 0).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "link/commands.h"
#include "procedures/device.h"
#include "procedures/read_back.h"
#include "support/frames.h"
#include "support/patterns.h"
#include "support/recording_window.h"
#include "transfer/block_transfers.h"
#include "transfer/verification.h"

namespace {

using namespace vestrel;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "device_replies_fuzz: %s\n", what);
  std::abort();
}

class FuzzPort final : public D2xxPort, public Sleeper {
 public:
  explicit FuzzPort(FuzzedDataProvider& in) : in_(in) {}
  void Watch(const TFrameBuffers* fb) { fb_ = fb; }
  std::uint8_t lastCommand = 0;

  FT_STATUS FT_OpenEx(const char*, std::uint32_t, FT_HANDLE* handle) override {
    *handle = 7;
    return FT_OK;
  }
  FT_STATUS FT_ResetDevice(FT_HANDLE) override { return FT_OK; }
  FT_STATUS FT_Purge(FT_HANDLE, std::uint32_t) override {
    queue_ = 0;
    return FT_OK;
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t) override { return FT_OK; }
  FT_STATUS FT_GetLatencyTimer(FT_HANDLE, std::uint8_t* ms) override {
    *ms = 16;
    return FT_OK;
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) override { return FT_OK; }
  FT_STATUS FT_SetChars(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) override { return FT_OK; }

  FT_STATUS FT_Write(FT_HANDLE, const void* buffer, std::uint32_t length, std::uint32_t* written) override {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    Inside(p, length, fb_->Request.data(), "write outside Request");
    if (length >= 2) lastCommand = p[1];
    switch (in_.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
        *written = 0;
        return FT_IO_ERROR;
      case 1:
        *written = length / 2;
        return FT_OK;
      case 2:
        *written = length + 1;
        return FT_OK;  // a bogus count
      default:
        *written = length;
        return FT_OK;
    }
  }

  FT_STATUS FT_Read(FT_HANDLE, void* buffer, std::uint32_t length, std::uint32_t* read) override {
    auto* p = static_cast<std::uint8_t*>(buffer);
    Inside(p, length, fb_->Reply.data(), "read outside Reply");
    *read = 0;
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:  // nothing arrives before the time-out
        return FT_OK;
      case 1:  // the link fails
        return FT_IO_ERROR;
      case 2: {  // some bytes straight from the input
        const auto n = in_.ConsumeIntegralInRange<std::uint32_t>(0, length);
        const std::vector<std::uint8_t> bytes = in_.ConsumeBytes<std::uint8_t>(n);
        for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = bytes[i];
        *read = static_cast<std::uint32_t>(bytes.size());
        return FT_OK;
      }
      case 3:  // claims more than it was given room for
        Fill(p, length);
        *read = length + in_.ConsumeIntegralInRange<std::uint32_t>(1, 1u << 20);
        return FT_OK;
      default: {  // a frame of the asked length with a good check byte
        Fill(p, length);
        *read = length;
        return FT_OK;
      }
    }
  }

  FT_STATUS FT_GetStatus(FT_HANDLE, std::uint32_t* rx, std::uint32_t* tx, std::uint32_t* ev) override {
    switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        queue_ = 0;
        break;
      case 1:
        queue_ = in_.ConsumeIntegralInRange<std::uint32_t>(1, 8);
        break;
      case 2:
        queue_ = in_.ConsumeIntegralInRange<std::uint32_t>(1, 140000);
        break;
      default:
        queue_ = in_.ConsumeIntegral<std::uint32_t>();
        break;
    }
    *rx = queue_;
    *tx = 0;
    *ev = 0;
    return FT_OK;
  }
  FT_STATUS FT_Close(FT_HANDLE) override { return FT_OK; }
  void SleepMs(std::uint32_t) override {}

 private:
  void Inside(const std::uint8_t* p, std::uint32_t length, const std::uint8_t* base, const char* what) const {
    if (p < base || p > base + FrameBufferSize || length > static_cast<std::size_t>(base + FrameBufferSize - p))
      Fail(what);
    if (length > 0) {
      volatile std::uint8_t last = p[length - 1];  // the sanitizer checks the far end too
      (void)last;
    }
  }

  // Byte 0 from the input, byte 1 the acknowledgement, a refusal or any
  // byte, byte 2 a result code, a fill, and a check byte that makes the sum
  // 0xFF. The sum is worked out rather than summed: whole-image replies are
  // 120579 bytes long, and a loop over them would cost more than the rest of
  // the input together.
  void Fill(std::uint8_t* p, std::uint32_t length) {
    if (length == 0) return;
    const std::uint8_t code = in_.ConsumeIntegral<std::uint8_t>();
    const std::uint8_t fill = in_.ConsumeIntegral<std::uint8_t>();
    const std::uint32_t body = length - 1;  // every byte but the check byte
    if (body > 0) std::memset(p, fill, body);
    unsigned sum = (body > 3 ? (body - 3) : 0) * static_cast<unsigned>(fill);
    const std::uint8_t head[3] = {
        in_.ConsumeIntegral<std::uint8_t>(),
        [&] {
          const int kind = in_.ConsumeIntegralInRange<int>(0, 2);
          return kind == 0 ? AckCode(lastCommand) : kind == 1 ? RefusalCode : in_.ConsumeIntegral<std::uint8_t>();
        }(),
        code};
    for (std::uint32_t i = 0; i < 3 && i < body; ++i) {
      p[i] = head[i];
      sum += head[i];
    }
    p[length - 1] = static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
    if (in_.ConsumeBool()) p[length - 1] ^= in_.ConsumeIntegral<std::uint8_t>();
  }

  FuzzedDataProvider& in_;
  const TFrameBuffers* fb_ = nullptr;
  std::uint32_t queue_ = 0;
};

void CheckResult(const Usbtbp& link, ResultCode rc, std::uint8_t command, bool bulk) {
  const TFrameBuffers& fb = link.FrameBuffers;
  const bool refusalCarrying = fb.BytesRead >= 3 && fb.Reply[1] == RefusalCode && fb.Reply[2] == rc;
  if (bulk) {
    if (rc != rcOk && rc != rcBulkRefused && rc != rcBadReply && rc != rcWriteFailed && rc != rcReadFailed)
      Fail("bulk exchange gave a code it cannot give");
    if (rc == rcOk &&
        (fb.BytesRead != static_cast<std::uint32_t>(fb.ExpectedReplyLength) || fb.Reply[1] != AckCode(command)))
      Fail("bulk exchange accepted a reply that is not a whole acknowledgement");
    return;
  }
  if (rc == rcOk) {
    const bool goodSum = testing::ByteSum(link.ReceivedReply()) == 0xFF;
    const bool ack =
        fb.BytesRead == static_cast<std::uint32_t>(fb.ExpectedReplyLength) && fb.Reply[1] == AckCode(command);
    if (!goodSum || !(ack || refusalCarrying)) Fail("exchange accepted a reply that is no acknowledgement");
    return;
  }
  if (rc >= rcBadReply && rc <= rcBadChecksum) return;
  if (!refusalCarrying || fb.BytesRead > FrameBufferSize) Fail("a device code that no refusal frame carried");
}

std::unique_ptr<std::uint8_t[]> Bytes(FuzzedDataProvider& in, std::size_t n) {
  static const std::vector<std::uint8_t> pattern = testing::Pattern(65536);
  auto b = std::make_unique_for_overwrite<std::uint8_t[]>(n ? n : 1);
  if (n > 0) {
    std::memcpy(b.get(), pattern.data(), n);
    b[0] = in.ConsumeIntegral<std::uint8_t>();
  }
  return b;
}

}  // namespace

// Freed blocks come back into use soon instead of queueing behind 256 MB of
// others: the read-back and the verification allocate their buffers of up
// to 120 KiB anew on every call, and fresh memory for each costs more than
// the input's own work.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=8";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  FuzzPort port(in);
  // The device lives in a heap block of its own, made once: a fresh Device
  // per input would map and clear a quarter of a megabyte each time. It is
  // built anew in place, so nothing carries over from the last input.
  static void* const storage = ::operator new(sizeof(Device));
  struct Destroy {
    Device* D;
    ~Destroy() { D->~Device(); }
  } const guard{new (storage) Device(port, port)};
  Device* device = guard.D;
  Usbtbp& link = device->Link;
  port.Watch(&link.FrameBuffers);
  if (!link.OpenLink()) return 0;
  testing::RecordingWindow window;
  window.Record = false;
  static const std::vector<std::uint8_t> programImage(ProgramImageLength, 0x3C);
  static const std::vector<std::uint8_t> settingsImage(SettingsImageLength, 0xC3);

  for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
    const auto address = in.ConsumeIntegral<std::uint16_t>();
    switch (in.ConsumeIntegralInRange<int>(0, 18)) {
      case 0:
        CheckResult(link, link.ReadLoaderVersion(), cmdGetVersion, false);
        break;
      case 1:
        CheckResult(link, link.ProbeLoaderVersion(), cmdGetVersion, false);
        break;
      case 2:
        CheckResult(link, link.EraseAll(), cmdEraseAll, false);
        break;
      case 3:
        CheckResult(link, link.CheckAllErased(), cmdCheckErased, false);
        break;
      case 4:
        CheckResult(link, link.WriteProgramImage(std::span(programImage).first<ProgramImageLength>()), cmdWriteProgram,
                    false);
        break;
      case 5:
        CheckResult(link, link.WriteSettingsImage(std::span(settingsImage).first<SettingsImageLength>()),
                    cmdWriteSettings, false);
        break;
      case 6:
        CheckResult(link, link.ReadProgramImage(), cmdReadProgram, true);
        break;
      case 7:
        CheckResult(link, link.ReadSettingsImage(), cmdReadSettings, false);
        break;
      case 8:
        CheckResult(link, link.EraseSector(address), cmdEraseSector, false);
        break;
      case 9: {
        std::uint16_t failing = 0x1000;
        CheckResult(link, link.CheckErased(address, in.ConsumeIntegral<std::uint16_t>(), failing), cmdCheckErased,
                    false);
        break;
      }
      case 10:
      case 12: {
        const auto count = in.ConsumeIntegral<std::uint16_t>();
        const auto bytes = Bytes(in, count);
        const bool program = in.ConsumeBool();
        const std::span<const std::uint8_t> block(bytes.get(), count);
        const ResultCode rc =
            program ? link.WriteProgramBlock(block, address) : link.WriteSettingsBlock(block, address);
        CheckResult(link, rc, program ? cmdWriteProgram : cmdWriteSettings, false);
        break;
      }
      case 11:
      case 13: {
        const auto count = in.ConsumeIntegral<std::uint16_t>();
        const bool program = in.ConsumeBool();
        const ResultCode rc = program ? link.ReadProgramBlock(address, count) : link.ReadSettingsBlock(address, count);
        CheckResult(link, rc, program ? cmdReadProgram : cmdReadSettings, false);
        break;
      }
      case 14:
        link.SendDisconnect();
        break;
      case 15: {  // a block transfer into a buffer of exactly the range's size
        const auto count = in.ConsumeIntegralInRange<std::uint16_t>(0, 2000);
        auto out = std::make_unique<std::uint8_t[]>(count ? count : 1);
        if (in.ConsumeBool())
          ReadProgramRange(link, window, std::span(out.get(), count), address);
        else
          ReadSettingsRange(link, window, std::span(out.get(), count), address);
        break;
      }
      case 16: {
        const auto count = in.ConsumeIntegralInRange<std::uint16_t>(0, 2000);
        const auto expected = Bytes(in, count);
        if (in.ConsumeBool())
          VerifyProgramRange(link, window, std::span<const std::uint8_t>(expected.get(), count), address);
        else
          VerifySettingsRange(link, window, std::span<const std::uint8_t>(expected.get(), count), address);
        break;
      }
      case 17:
      case 18: {  // the read-back of either generation, with chosen parts
        device->CurrentHeader.Version = in.ConsumeIntegral<std::uint8_t>();
        const bool program = in.ConsumeBool();
        const bool settings = in.ConsumeBool();
        window.Choose(program, settings, program, settings);
        static_cast<void>(RunReadBack(*device, window));  // the fuzzer looks for crashes, not outcomes
        break;
      }
    }
  }
  return 0;
}
