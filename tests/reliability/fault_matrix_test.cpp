// Fault-injection matrix: every fault kind of the simulated device at every
// exchange of the upload and the read-back, for both loader generations, with
// both parts selected. The block-loader upload has over a thousand exchanges;
// there the first and last exchange of each step and a spread between them
// are taken.
//
// A clean run first records the exchanges (the loader's request log); each
// case then injects one fault at one of them and checks:
//  - the run stops at the faulted exchange: the loader's request log is the
//    clean log up to and including it, and no further write reaches the port;
//  - the status text is the one that step shows, with the code the fault
//    produces on that exchange (derived below from the reply the host expects);
//  - the end text is never set; a read-back opens no save dialog and leaves
//    the file that was there before untouched.
//
// Three kinds of damage can legitimately leave an exchange successful:
//  - TrailingBytes: the reply is correct and read whole; the stray bytes
//    wait in the receive queue and are dropped before the next request goes
//    out (they cannot answer it), so the run ends normally.
//  - BadCheckByte on the image loader's whole-program read, whose check byte
//    is not tested by design.
//  - SplitReply: the reply comes whole, in two parts well within the read
//    time-out. (LateReply, after the read time-out, fails the exchange like
//    silence; the reply then lands after the purge, and nothing may follow.)
// How much of a longer reply has arrived when the exchange looks for its tail
// depends on where the chip's latency ticks fall while the reply enters it;
// the matrix takes that count from the FT_GetStatus the exchange made and
// checks that the exchange made of those bytes what it must.
// A run that ends normally must have put exactly the image into the device
// (upload) or exactly the device's memory into the file (read-back), through
// the same exchanges as the clean run: success is never reported wrongly.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image_header.h"
#include "link/commands.h"
#include "procedures/read_back.h"
#include "procedures/upload.h"
#include "support/frames.h"
#include "support/sim_fixture.h"

namespace vestrel {
namespace {

using sim::FaultKind;
using testing::Bytes;
using testing::FaultAt;
using testing::Pattern;

enum class Procedure { UploadBlock, UploadImage, ReadBackBlock, ReadBackImage };

bool IsImage(Procedure p) {
  return p == Procedure::UploadImage || p == Procedure::ReadBackImage;
}
bool IsUpload(Procedure p) {
  return p == Procedure::UploadBlock || p == Procedure::UploadImage;
}

const char* Name(Procedure p) {
  switch (p) {
    case Procedure::UploadBlock:
      return "UploadBlock";
    case Procedure::UploadImage:
      return "UploadImage";
    case Procedure::ReadBackBlock:
      return "ReadBackBlock";
    case Procedure::ReadBackImage:
      return "ReadBackImage";
  }
  return "?";
}

const char* Name(FaultKind k) {
  switch (k) {
    case FaultKind::Refuse:
      return "Refuse";
    case FaultKind::LongRefusal:
      return "LongRefusal";
    case FaultKind::Silent:
      return "Silent";
    case FaultKind::ShortAnswer:
      return "ShortAnswer";
    case FaultKind::BadCheckByte:
      return "BadCheckByte";
    case FaultKind::TrailingBytes:
      return "TrailingBytes";
    case FaultKind::DropOffBus:
      return "DropOffBus";
    case FaultKind::LateReply:
      return "LateReply";
    case FaultKind::SplitReply:
      return "SplitReply";
  }
  return "?";
}

// Device codes the refusals carry: 200 shows as -56; 9 is no code of the
// erase check's address-carrying refusal (11).
constexpr std::uint8_t RefuseCode = 200;
constexpr std::uint8_t LongRefusalCode = 9;
constexpr std::uint8_t TrailingFill = 0xAA;  // what the simulated chip appends
constexpr std::uint32_t TrailingCount = 3;
constexpr std::uint8_t CheckFlip = 0x5A;  // how it spoils a check byte

// Block-loader image: every section full.
const Bytes TablesBytes = Pattern(25600, 11), ProgramBytes = Pattern(34304, 12), SettingsBytes = Pattern(2048, 13);
const Bytes ImageBytes = Pattern(120576, 14);

// One exchange of a clean run.
struct Exchange {
  Bytes Request;
  std::uint8_t Command = 0;
  std::uint16_t Address = 0;      // first argument word (block commands), else 0
  std::uint32_t ReplyLength = 0;  // what the host reads for it
  bool Bulk = false;              // the whole-program read, which ignores the check byte
};

std::uint16_t Word(const Bytes& r, std::size_t at) {
  return static_cast<std::uint16_t>(r[at] | (r[at + 1] << 8));
}

Exchange Describe(const Bytes& request, bool image) {
  Exchange e;
  e.Request = request;
  e.Command = request[1];
  if (!image && request.size() >= 5) e.Address = Word(request, 2);
  e.ReplyLength = 3;
  if (e.Command == cmdReadProgram || e.Command == cmdReadSettings) {
    if (image)
      e.ReplyLength = (e.Command == cmdReadProgram ? ProgramImageLength : SettingsImageLength) + 3;
    else
      e.ReplyLength = static_cast<std::uint32_t>(Word(request, 4)) + 5;
  }
  e.Bulk = image && e.Command == cmdReadProgram;
  return e;
}

std::string Code(std::uint8_t rc) {
  return std::to_string(static_cast<int>(static_cast<std::int8_t>(rc)));
}

// The text that stops the procedure at exchange `e` with `code`; `received`
// and `sum` only for the block loader's settings read.
std::string StopText(Procedure p, const Exchange& e, std::uint8_t code, std::uint32_t received, std::uint32_t sum) {
  const bool tables = e.Address < ProgramBase;
  switch (p) {
    case Procedure::UploadBlock:
      switch (e.Command) {
        case cmdEraseSector:
          return "Ошибка стирания " + Code(code) + " Адрес " + std::to_string(e.Address);
        case cmdCheckErased:
          return "Контроль стирания " + Code(code) + " Адрес 4096";
        case cmdWriteProgram:
          return (tables ? "Ошибка при записи таблиц " : "Ошибка при записи программы ") + Code(code);
        case cmdReadProgram:
          return std::string("Ошибка чтения при контроле записи ") + (tables ? "таблиц " : "программы ") + Code(code);
        case cmdWriteSettings:
          return "Ошибка при записи настроек " + Code(code);
        case cmdReadSettings:
          return "Ошибка чтения при контроле записи настроек " + Code(code);
      }
      break;
    case Procedure::UploadImage:
      switch (e.Command) {
        case cmdEraseAll:
          return "Ошибка стирания " + Code(code);
        case cmdCheckErased:
          return "Контроль стирания " + Code(code);
        case cmdWriteProgram:
          return "Ошибка при записи программы " + Code(code);
        case cmdWriteSettings:
          return "Ошибка при записи настроек " + Code(code);
      }
      break;
    case Procedure::ReadBackBlock:
      if (e.Command == cmdReadProgram)
        return (tables ? "Ошибка при чтении таблиц " : "Ошибка при чтении программы ") + Code(code);
      if (e.Command == cmdReadSettings)
        return "Ошибка при чтении настроек " + Code(code) + " " + std::to_string(received) + " " + std::to_string(sum);
      break;
    case Procedure::ReadBackImage:
      if (e.Command == cmdReadProgram) return "Ошибка при чтении программы  " + Code(code);
      if (e.Command == cmdReadSettings) return "Ошибка при чтении настроек  " + Code(code);
      break;
  }
  return "unexpected command " + std::to_string(e.Command);
}

std::uint32_t Sum(const Bytes& b, std::size_t n) {
  return testing::ByteSum(std::span(b).first(n));
}

// What the host's exchange makes of the bytes the chip sends for one request,
// following the exchange's steps: read the expected length; a full frame that
// sums to 0xFF is judged by its reply code; otherwise the `queued` bytes that
// FT_GetStatus found waiting are read as a tail. Bytes of an earlier reply
// may sit in front of the frame in `stream`.
struct Effect {
  bool Ok = false;  // the exchange succeeds: the run goes on
  std::uint8_t Code = 0;
  std::uint32_t Received = 0;  // BytesRead afterwards
  std::uint32_t Sum = 0;       // FrameSum(Reply, BytesRead) afterwards
  bool Tail = false;           // the exchange looked for a tail
};

// `reply` starts as the previous exchange's reply buffer.
Effect Condense(const Bytes& stream, const Exchange& e, Bytes reply, std::size_t queued) {
  const std::size_t n = e.ReplyLength;
  reply.resize(std::max(reply.size(), n + stream.size()), 0);
  const std::size_t got = std::min(n, stream.size());
  std::copy(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(got), reply.begin());
  auto result = [&](std::uint8_t code, std::size_t received, bool tail = false) {
    return Effect{code == rcOk, code, static_cast<std::uint32_t>(received), Sum(reply, received), tail};
  };
  if (got < n) {
    if (e.Bulk) return result(reply[1] == RefusalCode ? rcBulkRefused : rcReadFailed, got);
    return result(rcReadFailed, got);
  }
  if (e.Bulk || Sum(reply, n) == 0xFF) return result(reply[1] == AckCode(e.Command) ? rcOk : rcBadReply, n);
  queued = std::min(queued, stream.size() - n);
  if (queued == 0) return result(rcNoTail, n, true);
  std::copy(stream.begin() + static_cast<std::ptrdiff_t>(n), stream.begin() + static_cast<std::ptrdiff_t>(n + queued),
            reply.begin() + static_cast<std::ptrdiff_t>(n));
  if (Sum(reply, n + queued) != 0xFF) return result(rcBadChecksum, n + queued, true);
  return result(reply[1] == RefusalCode ? reply[2] : rcBadReply, n + queued, true);
}

// The frame the simulated chip sends when `kind` hits an exchange whose
// correct reply is `correct` (empty: nothing at all).
Bytes DamagedReply(FaultKind kind, const Exchange& e, const Bytes& correct) {
  // 00 7F code details... check
  auto refusal = [](std::uint8_t lead, std::uint8_t code, std::size_t total, Bytes details) {
    details.resize(total - 4, 0);
    return testing::Refusal(code, details, lead);
  };
  switch (kind) {
    case FaultKind::Refuse:
      return refusal(testing::ReplyLead, RefuseCode, 4, {});
    case FaultKind::LongRefusal: {
      const std::size_t total = std::max<std::size_t>(e.ReplyLength + TrailingCount, 6);
      Bytes details;
      if (e.Request.size() >= 5) details = {e.Request[2], e.Request[3]};  // the request's address
      Bytes f = refusal(testing::ReplyLead, LongRefusalCode, total, details);
      // Its head must not pass for a whole frame.
      if (Sum(f, e.ReplyLength) == 0xFF)
        f = refusal(static_cast<std::uint8_t>(testing::ReplyLead + 1), LongRefusalCode, total, details);
      return f;
    }
    case FaultKind::Silent:
    case FaultKind::DropOffBus:
    case FaultKind::LateReply:
      return {};  // nothing before the read time-out
    case FaultKind::SplitReply:
      return correct;
    case FaultKind::ShortAnswer:
      return Bytes(correct.begin(), correct.begin() + static_cast<std::ptrdiff_t>(correct.size() / 2));
    case FaultKind::BadCheckByte: {
      Bytes f = correct;
      f.back() = static_cast<std::uint8_t>(f.back() ^ CheckFlip);
      return f;
    }
    case FaultKind::TrailingBytes: {
      Bytes f = correct;
      f.insert(f.end(), TrailingCount, TrailingFill);
      return f;
    }
  }
  return {};
}

using MatrixProcedure = Procedure;  // the field below takes the type's name

struct MatrixParam {
  MatrixProcedure Procedure;
  FaultKind Kind;
};

// ctest lists each case by these words rather than by the parameter's bytes.
void PrintTo(const MatrixParam& param, std::ostream* os) {
  *os << Name(param.Procedure) << " " << Name(param.Kind);
}

std::string ParamName(const ::testing::TestParamInfo<MatrixParam>& info) {
  return std::string(Name(info.param.Procedure)) + "_" + Name(info.param.Kind);
}

class FaultMatrix : public testing::SimDeviceTest, public ::testing::WithParamInterface<MatrixParam> {
 protected:
  static constexpr std::size_t SampleAbove = 1000;
  static constexpr std::size_t SpreadStep = 23;

  Procedure P() const { return GetParam().Procedure; }

  void Fresh() {
    if (IsImage(P()))
      AttachImage();
    else
      AttachBlock();
    window = {};
    window.Choose(true, true, true, true);
    if (!IsUpload(P())) FillDevice();
  }

  void FillDevice() {
    auto& mem = chip->Loader().ProgramMemory();
    if (IsImage(P())) {
      std::copy(ImageBytes.begin(), ImageBytes.end(), mem.begin());
    } else {
      std::copy(TablesBytes.begin(), TablesBytes.end(), mem.begin() + TableBase);
      std::copy(ProgramBytes.begin(), ProgramBytes.end(), mem.begin() + ProgramBase);
    }
    chip->Loader().SettingsMemory() = SettingsBytes;
  }

  // The file a read-back must produce, and the file an upload sends.
  Bytes ExpectedFile() const {
    if (IsImage(P())) return testing::FullImageFile(ImageBytes, SettingsBytes);
    return testing::FullBlockFile(TablesBytes, ProgramBytes, SettingsBytes);
  }

  // The correct reply of a read exchange, from the memory the device holds.
  Bytes CorrectReply(const Exchange& e) const {
    Bytes r{testing::ReplyLead, AckCode(e.Command)};
    const Bytes& mem = e.Command == cmdReadProgram ? cleanProgram : cleanSettings;
    if (e.Command == cmdReadProgram || e.Command == cmdReadSettings) {
      std::size_t from = 0;
      std::size_t count = e.ReplyLength - 3;
      if (!IsImage(P())) {
        r.push_back(e.Request[2]);
        r.push_back(e.Request[3]);
        from = e.Address;
        count = e.ReplyLength - 5;
      }
      r.insert(r.end(), mem.begin() + static_cast<std::ptrdiff_t>(from),
               mem.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    return testing::CloseWithCheckByte(r);
  }

  void Run() {
    if (IsUpload(P())) {
      window.OpenAnswer = uploadFile;
      (void)RunUpload(*device, window);
    } else {
      window.SaveAnswer = savedFile;
      (void)RunReadBack(*device, window);
    }
  }

  std::string EndText() const { return IsUpload(P()) ? "Запись и проверка закончена" : "Чтение закончено"; }

  // The receive queue that the last exchange's FT_GetStatus found, if it made one.
  // (Between its read and the purge that ends a failed exchange.)
  std::optional<std::uint32_t> QueueAtLastTailRead() const {
    const auto& calls = chip->Calls();
    auto write =
        std::find_if(calls.rbegin(), calls.rend(), [](const sim::PortCall& c) { return c.Name == "FT_Write"; });
    for (auto it = write.base(); it != calls.end() && it->Name != "FT_Purge"; ++it)
      if (it->Name == "FT_GetStatus") return it->B;
    return std::nullopt;
  }

  std::size_t PortWrites() const {
    return static_cast<std::size_t>(std::count_if(chip->Calls().begin(), chip->Calls().end(),
                                                  [](const sim::PortCall& c) { return c.Name == "FT_Write"; }));
  }

  // Every exchange, or for long runs the first and last of each step and a spread.
  std::vector<std::size_t> Indices(const std::vector<Exchange>& ex) const {
    std::vector<std::size_t> out;
    if (ex.size() <= SampleAbove) {
      for (std::size_t i = 0; i < ex.size(); ++i) out.push_back(i);
      return out;
    }
    auto step = [&](std::size_t i) { return StopText(P(), ex[i], 0, 0, 0); };
    for (std::size_t i = 0; i < ex.size(); ++i) {
      const bool boundary = i == 0 || i + 1 == ex.size() || step(i) != step(i - 1) || step(i) != step(i + 1);
      if (boundary || i % SpreadStep == 0) out.push_back(i);
    }
    return out;
  }

  void CheckDeviceHoldsTheImage() {
    const auto& mem = chip->Loader().ProgramMemory();
    const auto& set = chip->Loader().SettingsMemory();
    if (IsImage(P())) {
      EXPECT_TRUE(std::equal(ImageBytes.begin(), ImageBytes.end(), mem.begin()));
      EXPECT_EQ(set, SettingsBytes);
    } else {
      EXPECT_TRUE(std::equal(TablesBytes.begin(), TablesBytes.end(), mem.begin() + TableBase));
      EXPECT_TRUE(std::equal(ProgramBytes.begin(), ProgramBytes.end(), mem.begin() + ProgramBase));
      EXPECT_TRUE(std::equal(SettingsBytes.begin() + 10, SettingsBytes.end(), set.begin() + 10));
    }
  }

  std::string uploadFile;
  std::string savedFile;
  // The device's memories after the clean run: what every read in a faulted
  // run finds, up to the fault.
  Bytes cleanProgram, cleanSettings;
};

TEST_P(FaultMatrix, StopsAtTheFaultedExchangeWithItsText) {
  const FaultKind kind = GetParam().Kind;
  uploadFile = WriteFile("image.p572", ExpectedFile());
  savedFile = (dir / "saved.p572").string();
  const Bytes previousFile{'o', 'l', 'd'};

  // The clean run: its exchanges in order.
  Fresh();
  if (!IsUpload(P())) WriteFile("saved.p572", previousFile);
  Run();
  ASSERT_EQ(window.Status, EndText());
  std::vector<Exchange> ex;
  for (const Bytes& r : chip->Loader().Requests()) ex.push_back(Describe(r, IsImage(P())));
  ASSERT_GT(ex.size(), 1u);
  cleanProgram = chip->Loader().ProgramMemory();
  cleanSettings = chip->Loader().SettingsMemory();
  std::vector<Bytes> replies;
  for (const Exchange& e : ex) replies.push_back(CorrectReply(e));
  // The reply buffer before the first exchange: the start-up version probe's.
  const std::uint8_t version = IsImage(P()) ? 12 : 11;
  const Bytes probeReply = testing::ReplyFrame(AckCode(cmdGetVersion), {version}, testing::ReplyLead);

  const std::vector<std::size_t> indices = Indices(ex);
  for (const std::size_t i : indices) {
    SCOPED_TRACE("exchange " + std::to_string(i) + " of " + std::to_string(ex.size()) + ", command " +
                 std::to_string(ex[i].Command) + ", address " + std::to_string(ex[i].Address));
    Fresh();
    if (!IsUpload(P())) WriteFile("saved.p572", previousFile);
    const int occurrence =
        static_cast<int>(std::count_if(ex.begin(), ex.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       [&](const Exchange& e) { return e.Command == ex[i].Command; }));
    chip->Loader().Faults().Add(FaultAt(kind, ex[i].Command, occurrence, std::nullopt,
                                        kind == FaultKind::LongRefusal ? LongRefusalCode : RefuseCode));

    // Where the run must stop, and with what. Until then every exchange went
    // as in the clean run, so the reply buffer holds the previous correct reply.
    auto before = [&](std::size_t k) { return k == 0 ? probeReply : replies[k - 1]; };
    // The stream the chip sends for the faulted exchange; the queue the tail
    // read finds is taken after the run (any count gives a failure here).
    Bytes stream = DamagedReply(kind, ex[i], replies[i]);
    std::size_t stop = i;
    Bytes previous = before(i);
    auto condense = [&](std::size_t queued) {
      if (kind == FaultKind::DropOffBus)  // the write fails; the buffers keep the previous reply
        return Effect{false, rcWriteFailed, static_cast<std::uint32_t>(previous.size()),
                      Sum(previous, previous.size())};
      return Condense(stream, ex[stop], previous, queued);
    };
    Effect effect = condense(SIZE_MAX);
    const bool mayPass = kind == FaultKind::TrailingBytes || kind == FaultKind::SplitReply ||
                         (kind == FaultKind::BadCheckByte && ex[i].Bulk);
    ASSERT_FALSE(effect.Ok && !mayPass);

    Run();
    if (effect.Tail) {
      const auto queued = QueueAtLastTailRead();
      ASSERT_TRUE(queued.has_value()) << "the exchange looked for a tail";
      ASSERT_LE(*queued, stream.size() - ex[stop].ReplyLength) << "never more than was sent";
      effect = condense(*queued);
      ASSERT_FALSE(effect.Ok);
    }

    const auto& sent = chip->Loader().Requests();
    if (effect.Ok) {
      // The run goes through, and what it reports must be true.
      ASSERT_EQ(window.Status, EndText());
      ASSERT_EQ(sent.size(), ex.size());
      if (IsUpload(P()))
        CheckDeviceHoldsTheImage();
      else
        EXPECT_EQ(ReadFile(savedFile), ExpectedFile());
      continue;
    }
    for (const auto& line : window.Log) ASSERT_NE(line, "status:" + EndText());
    ASSERT_EQ(sent.size(), stop + 1) << window.Status;
    for (std::size_t k = 0; k <= stop; ++k) ASSERT_EQ(sent[k], ex[k].Request) << "request " << k;
    EXPECT_EQ(PortWrites(), stop + 1);  // nothing after the stop reaches the port either
    EXPECT_EQ(window.Status, StopText(P(), ex[stop], effect.Code, effect.Received, effect.Sum));
    if (!IsUpload(P())) {
      EXPECT_EQ(std::count(window.Log.begin(), window.Log.end(), "save"), 0);
      EXPECT_EQ(ReadFile(savedFile), previousFile);
    }
  }
  std::cout << "[  matrix  ] " << Name(P()) << " " << Name(kind) << ": " << indices.size() << " cases of " << ex.size()
            << " exchanges\n";
}

std::vector<MatrixParam> AllCases() {
  std::vector<MatrixParam> out;
  for (Procedure p :
       {Procedure::UploadBlock, Procedure::UploadImage, Procedure::ReadBackBlock, Procedure::ReadBackImage})
    for (FaultKind k :
         {FaultKind::Refuse, FaultKind::LongRefusal, FaultKind::Silent, FaultKind::ShortAnswer, FaultKind::BadCheckByte,
          FaultKind::TrailingBytes, FaultKind::DropOffBus, FaultKind::LateReply, FaultKind::SplitReply})
      out.push_back({p, k});
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryKindEveryExchange, FaultMatrix, ::testing::ValuesIn(AllCases()), ParamName);

}  // namespace
}  // namespace vestrel
