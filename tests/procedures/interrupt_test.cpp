// Runs stopped from outside (the command line's Ctrl+C): the token is set
// from inside a window operation, as a signal would set it mid-run; the
// procedure must send no memory command after that and end Interrupted at
// the step it was at, with the first address it did not send.

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "link/commands.h"
#include "procedures/read_back.h"
#include "procedures/upload.h"
#include "procedures/verify.h"
#include "support/sim_fixture.h"

namespace vestrel {
namespace {

using testing::Bytes;
using testing::FullBlockFile;
using testing::FullImageFile;

// The recording window, cancelling once `when` holds after a status repaint
// or a progress step; notes how many memory commands had gone out by then.
class CancellingWindow : public testing::RecordingWindow {
 public:
  CancellingWindow(CancelToken& token, std::function<bool(const CancellingWindow&)> when,
                   std::function<std::size_t()> memoryCommands)
      : token_(token), when_(std::move(when)), memoryCommands_(std::move(memoryCommands)) {}
  void RepaintStatus() override {
    RecordingWindow::RepaintStatus();
    Check();
  }
  void SetProgressPosition(int value) override {
    RecordingWindow::SetProgressPosition(value);
    Check();
  }
  std::optional<std::size_t> CommandsAtCancel;

 private:
  void Check() {
    if (CommandsAtCancel || !when_(*this)) return;
    CommandsAtCancel = memoryCommands_();
    token_.Cancel();
  }
  CancelToken& token_;
  std::function<bool(const CancellingWindow&)> when_;
  std::function<std::size_t()> memoryCommands_;
};

bool Announced(const CancellingWindow& w, const std::string& text) {
  return w.Log.size() >= 2 && w.Log.back() == "repaintStatus" && w.Status == text;
}

class Interrupt : public testing::SimDeviceTest {
 protected:
  CancellingWindow MakeWindow(std::function<bool(const CancellingWindow&)> when) {
    token = std::make_unique<CancelToken>();
    device->Cancel = token.get();
    return CancellingWindow(*token, std::move(when), [this] { return MemoryCommands(); });
  }
  std::unique_ptr<CancelToken> token;
};

TEST_F(Interrupt, UploadStopsBeforeItsNextMemoryCommandAtEachStep) {
  struct Case {
    const char* Name;
    bool ImageLoader;
    std::function<bool(const CancellingWindow&)> When;
    vestrel::Step Step;
    std::optional<std::uint16_t> Address;
  };
  const std::vector<Case> cases = {
      // Mid-way through the tables (the upload counts from 0): the 11th block is not sent.
      {"tables", false, [](const CancellingWindow& w) { return w.Position >= 10 * 121; }, Step::WriteTables,
       std::uint16_t{0x1000 + 10 * 121}},
      // Once erased, before the erase check.
      {"erase check", false, [](const CancellingWindow& w) { return Announced(w, "Контроль стирания"); },
       Step::EraseCheck, std::uint16_t{0x1000}},
      // In the read-back of the tables.
      {"tables read back", false, [](const CancellingWindow& w) { return w.Position >= 25600 + 5 * 128; },
       Step::VerifyTables, std::uint16_t{0x1000 + 5 * 128}},
      // Image loader: the program image is in, the settings image is not sent.
      {"image settings", true, [](const CancellingWindow& w) { return Announced(w, "Загрузка настроек"); },
       Step::WriteSettings, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.ImageLoader ? AttachImage() : AttachBlock();
    CancellingWindow w = MakeWindow(c.When);
    w.OpenAnswer = WriteFile("image.p572", c.ImageLoader ? FullImageFile() : FullBlockFile());
    w.Choose(true, true, false, false);
    const Outcome o = RunUpload(*device, w);
    ASSERT_TRUE(w.CommandsAtCancel.has_value());
    EXPECT_EQ(MemoryCommands(), *w.CommandsAtCancel);
    EXPECT_EQ(o.Kind(), OutcomeKind::Interrupted);
    EXPECT_EQ(o.Procedure(), Procedure::Upload);
    EXPECT_EQ(o.Step(), c.Step);
    EXPECT_EQ(o.Address(), c.Address);
    EXPECT_FALSE(o.Code().has_value());
    EXPECT_EQ(CountRequests(cmdDisconnect), 0u);  // the front end disconnects, not the procedure
  }
}

TEST_F(Interrupt, ReadBackStoppedWritesNoFileAndVerifyReportsTheStop) {
  AttachBlock();
  CancellingWindow w =
      MakeWindow([](const CancellingWindow& cancelling) { return cancelling.Position >= 8 + 20 * 128; });
  w.SaveAnswer = (dir / "back.p572").string();
  const Outcome read = RunReadBack(*device, w);
  EXPECT_EQ(read.Kind(), OutcomeKind::Interrupted);
  EXPECT_EQ(read.Step(), Step::ReadTables);
  EXPECT_EQ(read.Address(), std::uint16_t{0x1000 + 20 * 128});
  EXPECT_EQ(MemoryCommands(), *w.CommandsAtCancel);
  EXPECT_EQ(std::count(w.Log.begin(), w.Log.end(), "save"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "back.p572"));

  // A token already set: verification sends no read at all.
  chip->ClearLog();
  const Bytes file = FullBlockFile();
  const VerifyReport report = RunVerify(*device, w, file, true, false);
  EXPECT_EQ(report.Outcome.Kind(), OutcomeKind::Interrupted);
  EXPECT_EQ(report.Outcome.Step(), Step::ReadTables);
  EXPECT_EQ(MemoryCommands(), 0u);
}

TEST_F(Interrupt, WithoutATokenTheWindowsRunIsUnchanged) {
  AttachBlock();
  testing::RecordingWindow w;
  w.OpenAnswer = WriteFile("image.p572", FullBlockFile());
  EXPECT_TRUE(RunUpload(*device, w).Done());
  EXPECT_EQ(w.Status, "Запись и проверка закончена");
}

}  // namespace
}  // namespace vestrel
